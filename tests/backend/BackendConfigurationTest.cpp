/*
 * Checks how the backend settings are read, validated and turned into Firebase options, and how
 * the system prompt's template is filled in. The built-in JSON is tested as it stands and is also
 * the raw material for the refused variants, each made by one text replacement. The tests of
 * options and reconfiguration use the fake projects of BackendTestEnvironment instead. That
 * environment is built once and reset before each test, which matters because one test flips a
 * switch in the shared defaults and expects to begin on production.
 */
#include "BackendConfiguration.h"
#include "BackendTestEnvironment.h"
#include "FirebaseBootstrap.h"
#include "VevozSystemPrompt.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::test;

namespace {

QByteArray builtInFile() {
    // A resource that cannot be opened gives an empty array, which then fails the contains() check
    // in the refusal test instead of passing as one more invalid file.
    QFile file(QStringLiteral(":/vivevod/backend/environments.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class BackendConfigurationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    void init() { m_env->reset(); }

    void builtInFileIsValid() {
        const auto configuration = BackendConfiguration::fromJson(builtInFile());
        QVERIFY2(configuration.has_value(), qPrintable(configuration.error()));
        QCOMPARE(configuration->client, QStringLiteral("linux"));
        QVERIFY(configuration->production.projectId != configuration->development.projectId);
        QCOMPARE(configuration->production.webOrigin.scheme(), QStringLiteral("https"));
    }

    void refusesUnsafeOrMissingValues_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        // Each row is one edit to a valid file, so a refusal can be traced to that edit. The
        // searched text includes the JSON quotes, so it matches a whole value and not the start of
        // a longer one.
        QTest::newRow("plain http API") << QByteArray("\"https://api.vivevod.roredodaz.ziri\"")
                                        << QByteArray("\"http://api.vivevod.roredodaz.ziri\"");
        QTest::newRow("other scheme") << QByteArray("\"https://vivevod.roredodaz.ziri\"")
                                      << QByteArray("\"ftp://vivevod.roredodaz.ziri\"");
        QTest::newRow("missing client") << QByteArray("\"client\": \"linux\",") << QByteArray();
        QTest::newRow("same projects")
            << QByteArray("\"vivevod-dev\"") << QByteArray("\"vivevod-prod\"");
        QTest::newRow("not JSON") << QByteArray("{") << QByteArray("[");
    }

    void refusesUnsafeOrMissingValues() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QByteArray file = builtInFile();
        // Makes a row fail plainly when its text no longer occurs in the built-in file; without
        // it, indexOf() would give -1 and the edit would not happen.
        QVERIFY(file.contains(from));
        // Replaces the first occurrence alone. For the "not JSON" row that turns the first brace
        // into "[" and leaves its closing partner unmatched.
        file.replace(file.indexOf(from), from.size(), to);
        QVERIFY(!BackendConfiguration::fromJson(file).has_value());
    }

    void addressRules() {
        QVERIFY(BackendConfiguration::isAllowedAddress(QUrl("https://api.example")));
        QVERIFY(BackendConfiguration::isAllowedAddress(QUrl("http://127.0.0.1:4081")));
        QVERIFY(BackendConfiguration::isAllowedAddress(QUrl("http://[::1]:8080")));
        QVERIFY(BackendConfiguration::isAllowedAddress(QUrl("http://localhost:4081")));
        QVERIFY(!BackendConfiguration::isAllowedAddress(QUrl("http://192.168.1.2")));
        QVERIFY(!BackendConfiguration::isAllowedAddress(QUrl("http://localhost.evil.test")));
    }

    void registrationsAndOptions() {
        const BackendConfiguration& configuration = BackendConfiguration::shared();
        // The environment picks the project and the bundle identifier picks the registration
        // within it, so the editor's identifier gives editor.appId and the companion's gives
        // companion.appId. The sender and storage bucket belong to the project, not to one
        // registration.
        const FirebaseOptions editor =
            FirebaseBootstrap::options(configuration, FirebaseEnvironment::development,
                                       QStringLiteral("ziri.roredodaz.vivevod.editor"));
        QCOMPARE(editor.appId, configuration.development.editor.appId);
        QCOMPARE(editor.projectId, QStringLiteral("fake-dev"));
        QCOMPARE(editor.bundleId, QStringLiteral("ziri.roredodaz.vivevod.editor"));
        const FirebaseOptions companion = FirebaseBootstrap::options(
            configuration, FirebaseEnvironment::production, configuration.companionBundleId);
        QCOMPARE(companion.appId, configuration.production.companion.appId);
        QCOMPARE(companion.senderId, configuration.production.senderId);
        QCOMPARE(companion.storageBucket, configuration.production.storageBucket);
        // The application under test names no desktop file: the fixed identifier stands in.
        QCOMPARE(FirebaseBootstrap::bundleIdentifier(),
                 QStringLiteral("ziri.roredodaz.vivevod.editor"));
    }

    // The first configuration holds until a reconfiguration reads the switch again.
    void configureOnceReconfigureOnDemand() {
        UserDefaults& defaults = UserDefaults::standard();
        // Holds only if the defaults are free of the switch set further down, which is the work of
        // the reset in init().
        QCOMPARE(firebase_environment::current(), FirebaseEnvironment::production);
        FirebaseBootstrap::configure();
        AuthBackend* first = FirebaseBootstrap::defaultApp();
        QCOMPARE(first->options().projectId, QStringLiteral("fake-prod"));
        defaults.setBool(QStringLiteral("VivevodDevModeEnabled"), true);
        // A second configure() must leave the existing app alone, so the changed switch has no
        // effect yet and the pointer stays the same.
        FirebaseBootstrap::configure();
        QCOMPARE(FirebaseBootstrap::defaultApp(), first);
        QCOMPARE(first->options().projectId, QStringLiteral("fake-prod"));

        // Replaces the app, so first is not used from here on and defaultApp() is asked again.
        QCoro::waitFor(FirebaseBootstrap::reconfigure());
        QCOMPARE(FirebaseBootstrap::defaultApp()->options().projectId, QStringLiteral("fake-dev"));
        QCoro::waitFor(FirebaseBootstrap::reconfigure());  // unchanged setting: a new app still
        QVERIFY(FirebaseBootstrap::defaultApp() != nullptr);
        QCOMPARE(FirebaseBootstrap::defaultApp()->options().projectId, QStringLiteral("fake-dev"));
    }

    void systemPromptTemplate() {
        QTemporaryDir dir;
        // Writes the text to a file and renders it with "__end__" as the value for ${END}. The
        // same path serves each call, so the file is truncated first, and it is closed before
        // rendering so that the bytes are on disk when they are read.
        const auto render = [&](const QByteArray& text, const QString& memory) {
            const QString path = dir.filePath(QStringLiteral("prompt.txt"));
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(text);
            file.close();
            return VevozSystemPrompt::render(memory, QStringLiteral("__end__"), path);
        };
        QCOMPARE(render("plain", QStringLiteral("m")), QStringLiteral("plain"));
        // Both occurrences are replaced, and an empty memory leaves nothing in their place.
        QCOMPARE(render("a${MEMORY_CONTENT}b${MEMORY_CONTENT}", QString()), QStringLiteral("ab"));
        // A placeholder must match exactly: other letter case, missing braces or a missing dollar
        // sign leave the text as it is.
        QCOMPARE(render("${memory_content} $MEMORY_CONTENT {END}", QStringLiteral("m")),
                 QStringLiteral("${memory_content} $MEMORY_CONTENT {END}"));
        // The memory goes in before the end marker is replaced: "[${MEMORY_CONTENT}]${END}"
        // becomes "[x${END}]${END}" and then "[x__end__]__end__", so a marker inside the memory is
        // replaced too.
        QCOMPARE(render("[${MEMORY_CONTENT}]${END}", QStringLiteral("x${END}")),
                 QStringLiteral("[x__end__]__end__"));
        // Bytes that are not valid UTF-8 give an empty prompt, the same result as the missing file
        // below.
        QCOMPARE(render("\xff\xfe", QString()), QString());
        QCOMPARE(VevozSystemPrompt::render(QString(), QString(), dir.filePath("missing.txt")),
                 QString());
        // Without a path the shipped template is used. It must take the memory in, and no "${" may
        // remain, so a placeholder that render() does not know would fail here.
        const QString shipped =
            VevozSystemPrompt::render(QStringLiteral("MEM"), QStringLiteral("END"));
        QVERIFY(shipped.contains(QLatin1String("MEM")));
        QVERIFY(!shipped.contains(QLatin1String("${")));
    }
};

VIVEVOD_REGISTER_TEST(BackendConfigurationTest);
#include "BackendConfigurationTest.moc"

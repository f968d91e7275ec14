// The release build kind: this executable links VivevodReleaseBuildKind ahead of the platform
// library, so it tests what a release build does whatever the build's own kind is.
#include "AuthCoordinator.h"
#include "BackendConfiguration.h"
#include "BackendTestEnvironment.h"
#include "CloudFunctions.h"
#include "DeveloperMode.h"
#include "DurableFile.h"
#include "FirebaseBootstrap.h"
#include "account/AccountPane.h"
#include "platform/DeveloperBuild.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::test;

namespace {

const QString kUnlocked = QStringLiteral("VivevodDeveloperUnlocked");
const QString kDevMode = QStringLiteral("VivevodDevModeEnabled");
const QString kLocalApi = QStringLiteral("VivevodLocalApiEnabled");

}  // namespace

class ReleaseBuildTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

  private slots:
    void initTestCase() {
        QVERIFY(!isDeveloperBuild());
        m_env = std::make_unique<BackendTestEnvironment>();
    }
    void init() {
        m_env->reset();
        UserDefaults::standard().removeObject(kUnlocked);
    }
    void cleanup() { qunsetenv("VIVEVOD_SPIKE_AUTOLOAD"); }

    // A preferences file that selects the development backend and the local API changes
    // nothing: the application configures, and calls, production.
    void developerPreferencesAreIgnored() {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(kDevMode, true);
        defaults.setBool(kLocalApi, true);
        defaults.setBool(kUnlocked, true);
        QCOMPARE(firebase_environment::current(), FirebaseEnvironment::production);
        QCoro::waitFor(FirebaseBootstrap::reconfigure());
        QCOMPARE(FirebaseBootstrap::defaultApp()->options().projectId, QStringLiteral("fake-prod"));
        QVERIFY(CloudFunctions::isProductionBackend());
        QCOMPARE(CloudFunctions::baseURL(), m_env->production.origin());
        QCOMPARE(CloudFunctions::webOrigin(), QUrl(QStringLiteral("https://web.prod.test")));

        // A development project configured by other means still never reaches the local API:
        // with the environments' roles swapped, the app configured above is the development one.
        const BackendConfiguration original = BackendConfiguration::shared();
        BackendConfiguration swapped = original;
        std::swap(swapped.production, swapped.development);
        BackendConfiguration::setShared(swapped);
        QVERIFY(!CloudFunctions::isProductionBackend());
        QCOMPARE(CloudFunctions::baseURL(), swapped.development.apiOrigin);
        BackendConfiguration::setShared(original);
    }

    // The developer switch writes nothing and restarts nothing.
    void switchDoesNothing() {
        AuthCoordinator auth;
        UserDefaults& defaults = UserDefaults::standard();
        DeveloperMode::setEnabled(true, auth, defaults);
        QCoreApplication::processEvents();
        QVERIFY(!defaults.boolForKey(kDevMode));
    }

    // Only https service addresses: plain http is refused even on a loopback host.
    void onlyHttpsAddresses() {
        QVERIFY(
            BackendConfiguration::isAllowedAddress(QUrl(QStringLiteral("https://api.example"))));
        for (const char* address :
             {"http://127.0.0.1:4081", "http://[::1]:8080", "http://localhost:4081"}) {
            QVERIFY2(!BackendConfiguration::isAllowedAddress(QUrl(QString::fromLatin1(address))),
                     address);
        }
        QFile file(QStringLiteral(":/vivevod/backend/environments.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray json = file.readAll();
        QVERIFY(BackendConfiguration::fromJson(json).has_value());
        const QByteArray https("\"https://api-dev.vivevod.roredodaz.ziri\"");
        QVERIFY(json.contains(https));
        json.replace(https, QByteArray("\"http://localhost:4081\""));
        const auto refused = BackendConfiguration::fromJson(json);
        QVERIFY(!refused.has_value());
        QVERIFY(refused.error().contains(QStringLiteral("apiOrigin")));
    }

    // The Account pane has no developer section, unlocked or not.
    void accountPaneHasNoDeveloperSection() {
        UserDefaults::standard().setBool(kUnlocked, true);
        UserDefaults::standard().setBool(kDevMode, true);
        AuthCoordinator auth;
        AccountPane pane(auth, UserDefaults::standard());
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QCOMPARE(pane.developerSection(), nullptr);
        QCOMPARE(pane.devEnvironmentSwitch(), nullptr);
        QVERIFY(pane.findChildren<QCheckBox*>().isEmpty());
        QCOMPARE(pane.button(QStringLiteral("Lock Developer Mode")), nullptr);
        for (const QGroupBox* box : pane.findChildren<QGroupBox*>()) {
            QVERIFY(box->title() != QStringLiteral("Developer"));
        }
    }

    // The debugging document is never autoloaded.
    void noDebugAutoload() {
        qputenv("VIVEVOD_SPIKE_AUTOLOAD", "1");
        QVERIFY(!debugAutoloadRequested());
    }

    // No environment variable makes the sync files' durable writes kill the process: the crash
    // tests' hook lives in their own child.
    void syncWritesHaveNoCrashHook() {
        qputenv("VIVEVOD_SYNC_CRASH_AFTER_WRITES", "1");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cursor.json"));
        QVERIFY(sync::writeDurably("first", path));
        QVERIFY(sync::writeDurably("second", path));
        qunsetenv("VIVEVOD_SYNC_CRASH_AFTER_WRITES");
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("second"));
    }
};

VIVEVOD_REGISTER_TEST(ReleaseBuildTest);
#include "ReleaseBuildTest.moc"

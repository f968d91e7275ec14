#include "BackendTestEnvironment.h"
#include "CloudFunctions.h"
#include "CloudVoiceProvider.h"
#include "FakeVoiceService.h"
#include "TableReadTestSupport.h"
#include "VoiceTransport.h"
#include "casting/CloudConsentSheet.h"
#include "casting/VoiceDefaults.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/EditorCanvas.h"
#include "support/TestRegistry.h"
#include "tableread/CloudCatalogProber.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadCostSheet.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"

#include <QPushButton>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::test;
using namespace vivevod::tableread_test;

namespace {

const QByteArray catalogJson =
    "{\"voices\":["
    "{\"id\":\"ava\",\"name\":\"Ava\",\"vendor\":\"acme\",\"model\":\"acme-2\","
    "\"tags\":{\"gender\":\"female\"}},"
    "{\"id\":\"bo\",\"name\":\"Bo\",\"vendor\":\"acme\",\"model\":\"acme-2\","
    "\"tags\":{\"gender\":\"male\"}}],"
    "\"disclosures\":{\"acme\":\"Made by Acme.\"}}";

}  // namespace

// The gates of a cloud read against the fake voice service: the consent sheet first, then the
// cost sheet with the service's estimate, then the read; a refusal of the account's cloud voices
// falls back to the voices of this computer.
class TableReadGatesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;
    std::unique_ptr<FakeVoiceService> m_voices;
    // Whom the prober sees signed in (none: signed out).
    std::shared_ptr<std::optional<QString>> m_account =
        std::make_shared<std::optional<QString>>(QStringLiteral("u1"));

    TableReadFactories cloudFactories(const QString& cacheRoot) {
        TableReadFactories factories = TableReadFactories::onDevice();
        factories.cache = [cacheRoot] {
            return VoiceCache::forRoot(cacheRoot, [] { return QDateTime::currentDateTimeUtc(); });
        };
        auto provider = std::make_shared<CloudVoiceProvider>(
            CloudFunctions::voiceBaseURL(), std::make_shared<NetworkVoiceTransport>(),
            QStringLiteral("cloud"), QStringLiteral("linux"),
            []() -> QCoro::Task<std::optional<QString>> {
                auto id = co_await CloudFunctions::currentIDToken();
                co_return id ? std::optional<QString>(*id) : std::nullopt;
            },
            [](std::int64_t) {}, std::nullopt, [](double) -> QCoro::Task<bool> { co_return true; });
        auto prober =
            std::make_shared<CloudCatalogProber>([provider]() { return provider->fetchCatalog(); },
                                                 [provider]() { return provider->cachedCatalog(); },
                                                 [account = m_account]() { return *account; },
                                                 std::make_shared<CloudCatalogProber::Memo>());
        factories.cloudProvider = [provider]() -> std::shared_ptr<VoiceProvider> {
            return provider;
        };
        factories.cloudCatalog = [prober]() { return prober->probe(); };
        factories.creditBalance = []() -> QCoro::Task<std::optional<std::int64_t>> {
            co_return 500;
        };
        return factories;
    }

  private slots:
    void initTestCase() {
        m_env = std::make_unique<BackendTestEnvironment>();
        m_voices = std::make_unique<FakeVoiceService>(m_env->production);
        m_voices->setCatalog(QStringLiteral("u1"), catalogJson);
        QVERIFY(m_env->signIn({QStringLiteral("u1"), std::nullopt}));
    }
    void cleanupTestCase() {
        m_voices.reset();
        m_env.reset();
    }

    void consentThenCostThenRead() {
        TableReadDisplay::reduceMotionOverride() = true;
        World world;
        TableReadWindows windows(world.defaults, world.center);
        const TableReadFactories factories = cloudFactories(world.path(QStringLiteral("cache")));
        windows.setFactories([factories] { return factories; });
        auto* view = new ContentView(world.environment(), {});
        view->setAttribute(Qt::WA_DeleteOnClose);
        windows.attach(*view);
        view->show();
        view->session().openDocument(world.write(QStringLiteral("kitchen.fountain"), twoScenes()));
        EditorCanvas* canvas = view->editorHost()->editor();
        QTRY_VERIFY(canvas->engine().textStorage().string().size() > 20);
        TableReadController& controller = *TableReadWindows::controller(*view);

        QCoro::waitFor(controller.refreshCloudCatalog());
        QVERIFY(controller.cloudCatalog().has_value());
        QCOMPARE(controller.tier(), VoiceTier::onDevice);  // the default tier of new scripts
        controller.chooseTier(VoiceTier::cloud, true);
        QCOMPARE(controller.tier(), VoiceTier::cloud);

        controller.activate(TableReadScope::scene(0));
        QCOMPARE(controller.exportName(), QStringLiteral("Scene 1"));
        QTRY_VERIFY(controller.pendingConsent().has_value());
        QCOMPARE(controller.pendingConsent()->vendors,
                 std::vector<QString>{QStringLiteral("acme")});
        QCOMPARE(controller.pendingConsent()->sentencesByVendor().at(QStringLiteral("acme")),
                 QStringLiteral("Made by Acme."));
        QVERIFY(controller.lines().empty());
        QVERIFY(!controller.casting().characters.empty());
        QCOMPARE(controller.casting().characters.begin()->second.provider, QStringLiteral("cloud"));

        // The writer agrees in the consent sheet over the window.
        CloudConsentSheet* consent = nullptr;
        QTRY_VERIFY((consent = view->findChild<CloudConsentSheet*>()) != nullptr);
        consent->confirmButton()->click();
        QVERIFY(!controller.pendingConsent());
        QTRY_VERIFY(controller.pendingCostSheet().has_value());
        const TableReadCostSheetModel sheet = *controller.pendingCostSheet();
        QCOMPARE(sheet.scopeLabel, QStringLiteral("scene 1"));
        QCOMPARE(sheet.lineCount, 3);  // heading, action, Anna's line
        QCOMPARE(sheet.newCount, 3);
        QVERIFY(sheet.credits > 30);  // a credit per character, ten per line
        QCOMPARE(sheet.balance, std::optional<std::int64_t>(500));
        QVERIFY(controller.lines().empty());

        // Generate in the cost sheet; a second answer finds nothing left to run.
        TableReadCostSheet* cost = nullptr;
        QTRY_VERIFY((cost = view->findChild<TableReadCostSheet*>()) != nullptr);
        cost->generateButton()->click();
        controller.costSheetGenerate();
        QCOMPARE(controller.lastRunCredits(), std::optional(sheet.credits));
        QCOMPARE(controller.lines().size(), std::size_t(3));
        QVERIFY(VoiceDefaults(world.defaults).isCloudAllowed(controller.projectId()));

        // Stopping ends the read and withdraws every question.
        controller.endRun();
        QVERIFY(!controller.isActive());
        QVERIFY(!controller.pendingCostSheet());

        // A second read of the window, of the other scene, casts its speakers again from the
        // voice list kept since the first and asks its own cost question (consent is given).
        controller.activate(TableReadScope::scene(1));
        QTRY_VERIFY(controller.pendingCostSheet().has_value());
        QVERIFY(controller.casting().characters.contains(QStringLiteral("BEN")));
        controller.endRun();
        QVERIFY(!controller.pendingCostSheet());

        // Signed out, the catalog is unavailable: the tier falls back to this computer's voices.
        *m_account = std::nullopt;
        QCoro::waitFor(controller.refreshCloudCatalog());
        QVERIFY(!controller.cloudCatalog());
        QCOMPARE(controller.tier(), VoiceTier::onDevice);
        QVERIFY(controller.tierIsFallback());
        view->close();
        TableReadDisplay::reduceMotionOverride() = std::nullopt;
    }
};

VIVEVOD_REGISTER_TEST(TableReadGatesTest);
#include "TableReadGatesTest.moc"

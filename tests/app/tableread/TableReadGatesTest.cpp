#include "BackendTestEnvironment.h"
#include "CloudReadSupport.h"
#include "FakeAudioEngine.h"
#include "FakeVoiceService.h"
#include "TableReadTestSupport.h"
#include "VoiceTransport.h"
#include "casting/CastingSheet.h"
#include "casting/CloudConsentSheet.h"
#include "casting/VoiceDefaults.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorCanvas.h"
#include "json/JSONValue.h"
#include "support/TestRegistry.h"
#include "tableread/CloudCatalogProber.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadCostSheet.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadFloatView.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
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

    TableReadFactories cloudFactories(const QString& cacheRoot,
                                      CloudVoiceProvider::Sleep sleep = instantSleep()) {
        return tableread_test::cloudFactories(
            cacheRoot, [account = m_account]() { return *account; }, std::move(sleep));
    }

    struct Window {
        ContentView* view = nullptr;
        TableReadController* controller = nullptr;
    };
    Window openWindow(World& world, TableReadWindows& windows, const QString& name,
                      std::optional<CloudVoiceProvider::Sleep> sleep = std::nullopt) {
        TableReadFactories factories = cloudFactories(world.path(QStringLiteral("cache")),
                                                      std::move(sleep).value_or(instantSleep()));
        // Clips "play" at once: the fake service's clips are no audio.
        factories.engine = []() -> std::unique_ptr<AudioEngine> {
            auto engine = std::make_unique<FakeAudioEngine>();
            engine->autoEnd = true;
            return engine;
        };
        windows.setFactories([factories] { return factories; });
        Window w;
        w.view = new ContentView(world.environment(), {});
        windows.attach(*w.view);
        w.view->resize(900, 700);
        w.view->show();
        w.view->session().openDocument(world.write(name, twoScenes()));
        EditorCanvas* canvas = w.view->editorHost()->editor();
        if (!QTest::qWaitFor(
                [&] { return partsOf(*canvas).document->textStorage().string().size() > 20; },
                5000)) {
            qWarning("the document did not load");
        }
        w.controller = TableReadWindows::controller(*w.view);
        return w;
    }
    static QPushButton* bannerButton(ContentView& view, const QString& title) {
        auto* panel = view.findChild<TableReadFloatView*>();
        if (panel == nullptr) {
            return nullptr;
        }
        for (QPushButton* button : panel->banner()->findChildren<QPushButton*>()) {
            if (button->text() == title && button->isVisible()) {
                return button;
            }
        }
        return nullptr;
    }
    // Every line's clip came back from the service.
    static bool allGenerated(const TableReadController& controller) {
        using Kind = TableReadSession::LineState::Kind;
        const auto& lines = controller.lines();
        return !lines.empty() && std::none_of(lines.begin(), lines.end(), [](const auto& line) {
            return line.state.kind == Kind::queued || line.state.kind == Kind::generating;
        });
    }

  private slots:
    void initTestCase() {
        m_env = std::make_unique<BackendTestEnvironment>();
        m_voices = std::make_unique<FakeVoiceService>(m_env->production);
        m_voices->setCatalog(QStringLiteral("u1"), catalogJson);
        QVERIFY(m_env->signIn({QStringLiteral("u1"), std::nullopt}));
    }
    void init() { *m_account = QStringLiteral("u1"); }
    void cleanupTestCase() {
        m_voices.reset();
        m_env.reset();
    }

    void consentThenCostThenRead() {
        TableReadDisplay::reduceMotionOverride() = true;
        World world;
        TableReadWindows windows(world.defaults);
        const TableReadFactories factories = cloudFactories(world.path(QStringLiteral("cache")));
        windows.setFactories([factories] { return factories; });
        auto* view = new ContentView(world.environment(), {});
        windows.attach(*view);
        view->show();
        view->session().openDocument(world.write(QStringLiteral("kitchen.fountain"), twoScenes()));
        EditorCanvas* canvas = view->editorHost()->editor();
        QTRY_VERIFY(partsOf(*canvas).document->textStorage().string().size() > 20);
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
        delete view;  // before the world it lives in
        TableReadDisplay::reduceMotionOverride() = std::nullopt;
    }

    // The price of a line comes from the service's estimate for a hundred lines of 6000
    // characters, once per provider: the casting sheet and the reroll entry show it; a tier switch
    // drops it, a failed estimate leaves none.
    void linePriceFromTheService() {
        TableReadDisplay::reduceMotionOverride() = true;
        World world;
        TableReadWindows windows(world.defaults);
        Window w = openWindow(world, windows, QStringLiteral("price.fountain"));
        TableReadController& controller = *w.controller;
        QCoro::waitFor(controller.refreshCloudCatalog());
        controller.chooseTier(VoiceTier::cloud, true);
        QCOMPARE(controller.tier(), VoiceTier::cloud);
        QVERIFY(!controller.creditsPerLine());

        // 6000 characters, 10 a line for 100 lines, 1 for each of the two voices: 7002 / 100.
        windows.presentCastingSheet(*w.view, controller, std::nullopt, false);
        CastingSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = w.view->findChild<CastingSheet*>()) != nullptr);
        QCOMPARE(sheet->model().creditsPerLine(), std::optional<double>(70.02));
        QCOMPARE(controller.creditsPerLine(), std::optional<double>(70.02));
        sheet->close();

        // This computer's voices cost nothing: no price.
        controller.chooseTier(VoiceTier::onDevice, false);
        QVERIFY(!controller.creditsPerLine());
        QVERIFY(controller.ensureCreditsPerLine() == nullptr);

        // Back on cloud voices the price is asked again; a refused estimate leaves none.
        controller.chooseTier(VoiceTier::cloud, false);
        m_env->production.queueFault(FakeVoiceService::estimatePath(), {{}, 500, "{}", {}});
        CreditsPerLineTask* task = controller.ensureCreditsPerLine();
        QVERIFY(task != nullptr);
        QTRY_VERIFY(task->isFinished());
        QVERIFY(!controller.creditsPerLine());
        QCOMPARE(controller.ensureCreditsPerLine(), task);  // once per provider
        delete w.view;                                      // before the world it lives in
        TableReadDisplay::reduceMotionOverride() = std::nullopt;
    }

    // Without a catalog a cloud read starts only when every line has a voice and a clip: a
    // script nobody is cast in yet is refused, a scene read before plays from its clips, a scene
    // never read is refused. The sheets are the panel's, over the window; after a failed
    // generation "Use voices on this computer" reads on with this computer's voices as a
    // fallback, which keeps the document's choice of cloud voices.
    void connectionGateAndFallback() {
        TableReadDisplay::reduceMotionOverride() = true;
        World world;
        TableReadWindows windows(world.defaults);
        Window w = openWindow(world, windows, QStringLiteral("gate.fountain"));
        TableReadController& controller = *w.controller;
        ContentView& view = *w.view;
        const QString needsConnection = QStringLiteral("Cloud voices need a connection");

        // The document asks for cloud voices; the voice service cannot be reached.
        m_env->production.setFault(FakeVoiceService::catalogPath(), {{}, 503, "{}", {}});
        EditorController& editor = view.session().controller();
        ScriptMetadata metadata = editor.scriptMetadata().value_or(ScriptMetadata());
        metadata.voice = VoiceSettings();
        metadata.voice->tier = QStringLiteral("cloud");
        editor.setScriptMetadata(metadata);
        controller.setDocument(controller.projectId(), controller.documentTitle());
        QCOMPARE(controller.tier(), VoiceTier::cloud);
        QVERIFY(!controller.cloudCatalog());

        controller.activate(TableReadScope::scene(0));
        QTRY_VERIFY(controller.attention().has_value());
        QCOMPARE(controller.attention()->message, needsConnection);
        QCOMPARE(controller.attention()->level, TableReadSession::Attention::Level::required);
        QVERIFY(controller.lines().empty());
        auto* panel = view.findChild<TableReadFloatView*>();
        QVERIFY(panel != nullptr);
        QCOMPARE(panel->bannerMessage()->text(), needsConnection);

        // The service is back: consent and cost, both sheets of the panel over the window.
        m_env->production.clearFaults();
        QCoro::waitFor(controller.refreshCloudCatalog());
        QVERIFY(controller.cloudCatalog().has_value());
        controller.activate(TableReadScope::scene(0));
        QTRY_VERIFY(panel->consentSheet() != nullptr);
        QCOMPARE(panel->consentSheet()->parentWidget(), &view);
        QCOMPARE(panel->consentSheet()->windowModality(), Qt::WindowModal);
        QVERIFY(panel->consentSheet()->isVisible());
        panel->consentSheet()->confirmButton()->click();
        QTRY_VERIFY(panel->costSheet() != nullptr);
        QCOMPARE(panel->costSheet()->parentWidget(), &view);
        QVERIFY(panel->costSheet()->isVisible());

        // The first generation is refused for want of credits; the banner offers this
        // computer's voices.
        m_env->production.queueFault(FakeVoiceService::synthesizePath(), {{}, 402, "{}", {}});
        panel->costSheet()->generateButton()->click();
        QPushButton* onDevice = nullptr;
        QTRY_VERIFY((onDevice = bannerButton(
                         view, QStringLiteral("Use voices on this computer"))) != nullptr);
        QVERIFY(controller.attention()->message.startsWith(QStringLiteral("Out of credits")));
        onDevice->click();
        QCOMPARE(controller.tier(), VoiceTier::onDevice);
        QVERIFY(controller.tierIsFallback());
        QVERIFY(controller.isActive());  // the same scene, read again
        QCOMPARE(controller.scope(), std::optional(TableReadScope::scene(0)));
        // A write-back of the casting keeps the document's cloud choice.
        controller.setPace(1.25);
        QCOMPARE(editor.scriptMetadata()->voice->tier, std::optional(QStringLiteral("cloud")));

        // The writer picks cloud voices again and generates the scene.
        controller.chooseTier(VoiceTier::cloud, true);
        QVERIFY(!controller.tierIsFallback());
        // The read was closed and opened again: a new panel.
        QTRY_VERIFY((panel = view.findChild<TableReadFloatView*>()) != nullptr &&
                    panel->costSheet() != nullptr);
        panel->costSheet()->generateButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(allGenerated(controller), 10000);

        const std::size_t synthesized = m_voices->requestIds().size();
        // The catalog goes while the read is open: the scene read before plays from its clips,
        // without a question; the other scene is refused.
        *m_account = std::nullopt;
        QCoro::waitFor(controller.refreshCloudCatalog());
        QVERIFY(!controller.cloudCatalog());
        QCOMPARE(controller.tier(), VoiceTier::cloud);
        controller.endRun();
        QCOMPARE(controller.tier(), VoiceTier::cloud);
        controller.activate(TableReadScope::scene(0));
        QTRY_VERIFY(controller.lines().size() == 3);
        QVERIFY(!controller.pendingConsent() && !controller.pendingCostSheet());
        QCOMPARE(m_voices->requestIds().size(), synthesized);  // nothing generated again
        QVERIFY(!controller.attention() || controller.attention()->message != needsConnection);

        controller.activate(TableReadScope::scene(1));
        QTRY_VERIFY(controller.attention().has_value() &&
                    controller.attention()->message == needsConnection);
        QVERIFY(!controller.pendingCostSheet());
        *m_account = QStringLiteral("u1");
        delete &view;  // before the world it lives in
        TableReadDisplay::reduceMotionOverride() = std::nullopt;
    }

    // Stopping a cloud read while the service is busy with its batch sends nothing more: the
    // wait ends at once (the application's own five-second wait), the batch is kept under its
    // request id, and the next read of the scene resumes it with one request.
    void stoppingACloudReadSendsNoMore() {
        TableReadDisplay::reduceMotionOverride() = true;
        World world;
        TableReadWindows windows(world.defaults);
        Window w = openWindow(world, windows, QStringLiteral("busy.fountain"),
                              CloudVoiceProvider::timerSleep());
        TableReadController& controller = *w.controller;
        ContentView& view = *w.view;
        QCoro::waitFor(controller.refreshCloudCatalog());
        controller.chooseTier(VoiceTier::cloud, true);
        const auto synthesized = [this] {
            std::vector<QString> ids;
            for (const auto& request :
                 m_env->production.requestsTo(FakeVoiceService::synthesizePath())) {
                ids.push_back(
                    json::Document::parse(request.body)->root().find("requestId").toQString());
            }
            return ids;
        };
        const std::size_t before = synthesized().size();

        // The first answer is cut off; the service is busy with the batch sent again.
        m_env->production.queueFault(FakeVoiceService::synthesizePath(), {{}, {}, {}, 20});
        m_env->production.setFault(FakeVoiceService::synthesizePath(),
                                   {{}, 429, "{\"code\":\"batch_in_progress\"}", {}});
        controller.activate(TableReadScope::scene(0));
        auto* panel = view.findChild<TableReadFloatView*>();
        QVERIFY(panel != nullptr);
        QTRY_VERIFY(panel->consentSheet() != nullptr);
        panel->consentSheet()->confirmButton()->click();
        QTRY_VERIFY(panel->costSheet() != nullptr);
        panel->costSheet()->generateButton()->click();
        QTRY_COMPARE(synthesized().size(), before + 2);

        // The writer closes the read.
        QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
        QVERIFY(!controller.isActive());

        // The service is free again: the scene's next read resumes the batch under its id.
        m_env->production.clearFaults();
        controller.activate(TableReadScope::scene(0));
        QTRY_VERIFY((panel = view.findChild<TableReadFloatView*>()) != nullptr &&
                    panel->costSheet() != nullptr);
        panel->costSheet()->generateButton()->click();
        QTRY_VERIFY(allGenerated(controller));
        const std::vector<QString> ids = synthesized();
        QCOMPARE(ids.size(), before + 3);
        QCOMPARE(ids.back(), ids[before]);
        delete &view;  // before the world it lives in
        TableReadDisplay::reduceMotionOverride() = std::nullopt;
    }

    // A window closed while the service holds the estimate of its read's cost, or of the casting
    // sheet's line price: the controller goes at once with everything it waited for, and the
    // answer arriving later opens no sheet and touches nothing of it.
    void closingWhileTheServiceEstimates() {
        TableReadDisplay::reduceMotionOverride() = true;
        World world;
        TableReadWindows windows(world.defaults);
        const auto estimates = [this] {
            return m_env->production.requestsTo(FakeVoiceService::estimatePath()).size();
        };
        const auto closeWhileHeld = [&](const std::function<void(Window&)>& ask) {
            Window w = openWindow(world, windows, QStringLiteral("closing.fountain"));
            QCoro::waitFor(w.controller->refreshCloudCatalog());
            w.controller->chooseTier(VoiceTier::cloud, true);
            const std::size_t before = estimates();
            m_env->production.queueFault(FakeVoiceService::estimatePath(),
                                         {std::chrono::milliseconds(300), {}, {}, {}});
            ask(w);
            QTRY_COMPARE(estimates(), before + 1);
            QPointer<TableReadController> controller = w.controller;
            delete w.view;
            QVERIFY(!controller);
            // The held answer arrives meanwhile.
            QTest::qWait(600);
            for (QWidget* widget : QApplication::allWidgets()) {
                QVERIFY(qobject_cast<CastingSheet*>(widget) == nullptr);
            }
        };

        // The read's cost gate, after the consent sheet.
        closeWhileHeld([](Window& w) {
            w.controller->activate(TableReadScope::scene(0));
            QTRY_VERIFY(w.controller->pendingConsent().has_value());
            w.controller->confirmCloudConsent();
        });
        QVERIFY(!QTest::currentTestFailed());
        // The casting sheet, waiting for the price of a line.
        closeWhileHeld([&windows](Window& w) {
            windows.presentCastingSheet(*w.view, *w.controller, std::nullopt, false);
        });
        TableReadDisplay::reduceMotionOverride() = std::nullopt;
    }
};

VIVEVOD_REGISTER_TEST(TableReadGatesTest);
#include "TableReadGatesTest.moc"

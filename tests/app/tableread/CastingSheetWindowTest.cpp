/*
 * Drives the casting sheet inside a real document window and checks which voices it offers, what
 * Done applies and how a preview ends. Each test opens a small script through openWindow(), which
 * swaps in two local voices and a logging audio engine, while the cloud voices come from a fake
 * service shared by the whole class. Clicks go to the sheet's own widgets, and results are read
 * from the sheet's model, the read controller and the document's metadata. Each test deletes its
 * view before the World it was opened in.
 */
#include "BackendTestEnvironment.h"
#include "CloudReadSupport.h"
#include "FakeAudioEngine.h"
#include "FakeVoiceService.h"
#include "TableReadTestSupport.h"
#include "casting/CastingSheet.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorCanvas.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace vivevod;
using namespace vivevod::test;
using namespace vivevod::tableread_test;

namespace {

// Served as the catalog of account u1. The sample paths must match the routes set in
// initTestCase(), or a preview has no clip to fetch.
const QByteArray castingCatalogJson =
    "{\"voices\":["
    "{\"id\":\"ava\",\"name\":\"Ava\",\"vendor\":\"acme\",\"model\":\"acme-2\","
    "\"tags\":{\"gender\":\"female\"},\"sampleUrl\":\"/samples/ava.wav\"},"
    "{\"id\":\"bo\",\"name\":\"Bo\",\"vendor\":\"acme\",\"model\":\"acme-2\","
    "\"tags\":{\"gender\":\"male\"},\"sampleUrl\":\"/samples/bo.wav\"}],"
    "\"disclosures\":{\"acme\":\"Made by Acme.\"}}";

// Two voices of this computer, listed at once.
class TwoLocalVoices : public VoiceProvider {
  public:
    // Appears as "system" in the sheet's model and in each assignment, which is how the tests tell
    // a local casting from a cloud one.
    VoiceProviderID id() const override { return VoiceProviderID::system; }
    QString model() const override { return QStringLiteral("local-1"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return false; }
    QString modelForVoice(const QString&) const override { return model(); }
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override {
        VoiceDescriptor ann;
        ann.voiceId = QStringLiteral("local-ann");
        ann.name = QStringLiteral("Ann");
        ann.language = QStringLiteral("en-US");
        ann.gender = QStringLiteral("female");
        // Copied from Ann, so Tom shares her language and differs only in id, name and gender.
        VoiceDescriptor tom = ann;
        tom.voiceId = QStringLiteral("local-tom");
        tom.name = QStringLiteral("Tom");
        tom.gender = QStringLiteral("male");
        co_return std::vector<VoiceDescriptor>{ann, tom};
    }
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(SynthesisRequest) override {
        // Synthesis fails at once, so no audio can come from the local voices; these tests only
        // need them listed.
        co_return std::unexpected(VoiceError::synthesisFailed(QStringLiteral("not here")));
    }
};

// An engine whose clips play until stopped, telling a list the test keeps when it plays and
// when it stops.
class LoggedEngine : public FakeAudioEngine {
  public:
    // The list is shared because the window owns the engine, while the test reads the calls from
    // outside.
    explicit LoggedEngine(std::shared_ptr<QStringList> calls) : m_calls(std::move(calls)) {}
    QCoro::Task<ClipOutcome> play(QString path, double rate) override {
        *m_calls << QStringLiteral("play");
        // The call is logged before the clip starts, so "play" is in the list even while the clip
        // is still running.
        return FakeAudioEngine::play(std::move(path), rate);
    }
    void stop() override {
        *m_calls << QStringLiteral("stop");
        FakeAudioEngine::stop();
    }

  private:
    std::shared_ptr<QStringList> m_calls;
};

}  // namespace

// The casting sheet of a real document window, cast from this computer's voices or the fake
// voice service's cloud voices.
class CastingSheetWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;
    // Declared after m_env, on whose production backend it is built, so it is also destroyed
    // first.
    std::unique_ptr<FakeVoiceService> m_voices;
    // Created once and cleared in place by init(). Replacing the list would leave engines that
    // still hold the old one logging where the test cannot see it.
    std::shared_ptr<QStringList> m_engineCalls = std::make_shared<QStringList>();

    // Opens a window with a two-scene script and returns it once the text is loaded. The caller
    // owns the view and must delete it before `world`.
    ContentView* openWindow(World& world, TableReadWindows& windows) {
        // The account named here is the one initTestCase() signs in, so the probe and the service
        // agree on whose catalog is wanted.
        TableReadFactories factories = cloudFactories(world.path(QStringLiteral("cache")), [] {
            return std::optional<QString>(QStringLiteral("u1"));
        });
        // Only the local provider and the audio engine are replaced; the cloud factories stay as
        // cloudFactories() made them.
        factories.provider = [] { return std::make_shared<TwoLocalVoices>(); };
        factories.engine = [calls = m_engineCalls]() -> std::unique_ptr<AudioEngine> {
            return std::make_unique<LoggedEngine>(calls);
        };
        // Set before attach(), so that the view is attached with the test's factories already in
        // place.
        windows.setFactories([factories] { return factories; });
        auto* view = new ContentView(world.environment(), {});
        windows.attach(*view);
        view->resize(900, 700);
        view->show();
        view->session().openDocument(world.write(QStringLiteral("cast.fountain"), twoScenes()));
        EditorCanvas* canvas = view->editorHost()->editor();
        // Loading goes through the event loop, so wait until the canvas holds more than 20
        // characters. After five seconds the view is returned anyway, with a warning that explains
        // the failures that follow.
        if (!QTest::qWaitFor(
                [&] { return partsOf(*canvas).document->textStorage().string().size() > 20; },
                5000)) {
            qWarning("the document did not load");
        }
        return view;
    }

    static CastingSheet* shownSheet(ContentView& view) {
        for (CastingSheet* sheet : view.findChildren<CastingSheet*>()) {
            // A replaced sheet can remain a child of the view while hidden, so the first child
            // found is not necessarily the one on screen.
            if (sheet->isVisible()) {
                return sheet;
            }
        }
        return nullptr;
    }

    static QToolButton* previewButton(CastingSheet& sheet, const QString& name) {
        QWidget* row = sheet.rowWidget(name);
        if (row == nullptr) {
            return nullptr;
        }
        for (QToolButton* button : row->findChildren<QToolButton*>()) {
            // The button's name changes while a preview runs, so both names are accepted and the
            // lookup works in either state.
            if (button->accessibleName() == QLatin1String("Preview voice") ||
                button->accessibleName() == QLatin1String("Stop preview")) {
                return button;
            }
        }
        return nullptr;
    }

  private slots:
    void initTestCase() {
        m_env = std::make_unique<BackendTestEnvironment>();
        // The service is set up on the environment's backend, so the environment comes first;
        // catalog and samples are in place before anyone signs in.
        m_voices = std::make_unique<FakeVoiceService>(m_env->production);
        m_voices->setCatalog(QStringLiteral("u1"), castingCatalogJson);
        m_env->production.setRoute("GET", "/samples/ava.wav", 200, "RIFFava", "audio/x-wav");
        m_env->production.setRoute("GET", "/samples/bo.wav", 200, "RIFFbo", "audio/x-wav");
        QVERIFY(m_env->signIn({QStringLiteral("u1"), std::nullopt}));
    }
    void init() {
        // The override is global state. cleanup() resets it so that it does not carry over into
        // other test classes.
        TableReadDisplay::reduceMotionOverride() = true;
        m_engineCalls->clear();
    }
    void cleanup() { TableReadDisplay::reduceMotionOverride() = std::nullopt; }
    void cleanupTestCase() {
        // Reverse order of creation: the service was built on the environment's backend and must
        // go first.
        m_voices.reset();
        m_env.reset();
    }

    // Picking "Cloud" in the sheet puts a sheet of the cloud voices in its place, and Done casts
    // the read with them; the sheet of this computer's voices can no longer be applied.
    void anotherTierBringsItsOwnVoices() {
        World world;
        TableReadWindows windows(world.defaults);
        ContentView* view = openWindow(world, windows);
        TableReadController& controller = *TableReadWindows::controller(*view);
        // waitFor() runs the event loop until the refresh is done, so the cloud catalog has been
        // asked for before the sheet opens.
        QCoro::waitFor(controller.refreshCloudCatalog());
        QCOMPARE(controller.tier(), VoiceTier::onDevice);

        windows.presentCastingSheet(*view, controller, std::nullopt, false);
        // The sheet is deleted during the test. A QPointer turns null when that happens, where a
        // plain pointer would dangle.
        QPointer<CastingSheet> local;
        QTRY_VERIFY((local = shownSheet(*view)) != nullptr);
        QCOMPARE(local->model().providerId(), QStringLiteral("system"));
        QCOMPARE(local->model().casting().characters.at(QStringLiteral("ANNA")).provider,
                 QStringLiteral("system"));

        auto* tier = local->findChild<SegmentedPicker*>(QStringLiteral("castingTier"));
        QVERIFY(tier != nullptr && tier->isEnabled());
        // Segment 0 is the local tier that is selected now; segment 1 is the cloud.
        QTest::mouseClick(tier->segment(1), Qt::LeftButton);
        QCOMPARE(controller.tier(), VoiceTier::cloud);
        // Until the cloud voices are there, the old sheet's casting cannot be applied.
        QVERIFY(local.isNull() || !local->isVisible() || !local->primaryButton()->isEnabled());

        CastingSheet* cloud = nullptr;
        // The old sheet may still be visible for a moment, so a match counts only if it is a
        // different object.
        QTRY_VERIFY((cloud = shownSheet(*view)) != nullptr && cloud != local.data());
        QTRY_VERIFY(local.isNull());
        QCOMPARE(cloud->model().providerId(), QStringLiteral("cloud"));
        for (const auto& [name, assignment] : cloud->model().casting().characters) {
            QCOMPARE(assignment.provider, QStringLiteral("cloud"));
        }
        QVERIFY(cloud->primaryButton()->isEnabled());
        QTest::mouseClick(cloud->primaryButton(), Qt::LeftButton);
        QTRY_VERIFY(shownSheet(*view) == nullptr);
        // Without this check the loop below would pass on an empty casting.
        QVERIFY(!controller.casting().characters.empty());
        for (const auto& [name, assignment] : controller.casting().characters) {
            QCOMPARE(assignment.provider, QStringLiteral("cloud"));
        }
        // Done must also reach the document: the tier is read back from the script's own metadata,
        // not just from the controller.
        const std::optional<ScriptMetadata> metadata =
            view->session().controller().scriptMetadata();
        QVERIFY(metadata && metadata->voice);
        QCOMPARE(metadata->voice->tier, std::optional(QStringLiteral("cloud")));
        delete view;  // before the world it lives in
    }

    // The casting the sheet hands over ends a voice preview that is playing.
    void appliedCastingEndsThePreview() {
        World world;
        TableReadWindows windows(world.defaults);
        ContentView* view = openWindow(world, windows);
        TableReadController& controller = *TableReadWindows::controller(*view);
        QCoro::waitFor(controller.refreshCloudCatalog());
        // Chosen on the controller directly, so the sheet opens on cloud voices without going
        // through the picker.
        controller.chooseTier(VoiceTier::cloud, true);

        windows.presentCastingSheet(*view, controller, std::nullopt, false);
        CastingSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shownSheet(*view)) != nullptr);
        QToolButton* preview = previewButton(*sheet, QStringLiteral("ANNA"));
        QVERIFY(preview != nullptr);
        QTest::mouseClick(preview, Qt::LeftButton);
        const QString voice =
            sheet->model().casting().characters.at(QStringLiteral("ANNA")).voiceId;
        // Checked without waiting: the controller and the button must show the preview right after
        // the click, before the sample has been fetched.
        QCOMPARE(controller.previewingVoiceId(), std::optional(voice));
        QCOMPARE(preview->accessibleName(), QStringLiteral("Stop preview"));
        // Comparing the whole list proves that exactly one clip started and nothing has been
        // stopped so far.
        QTRY_COMPARE(*m_engineCalls, QStringList{QStringLiteral("play")});  // the sample plays

        // Applied through the controller rather than the Done button, so the sheet stays open and
        // its preview button can be checked afterwards.
        controller.applyCasting(sheet->model());
        QVERIFY(!controller.previewingVoiceId());
        QCOMPARE(preview->accessibleName(), QStringLiteral("Preview voice"));
        QVERIFY(m_engineCalls->contains(QStringLiteral("stop")));
        sheet->withdraw();
        delete view;  // before the world it lives in
    }
};

VIVEVOD_REGISTER_TEST(CastingSheetWindowTest);
#include "CastingSheetWindowTest.moc"

#include "FakeAudioEngine.h"
#include "SystemVoiceProvider.h"
#include "TableReadTestSupport.h"
#include "TestClips.h"
#include "VoiceError.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorCanvas.h"
#include "platform/TableReadSignals.h"
#include "support/CiSkip.h"
#include "support/NullAudioSink.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadFloatView.h"
#include "tableread/TableReadPanelSlide.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"

#include <QAudioDevice>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>

using namespace vivevod;
using namespace vivevod::tableread_test;
using PhaseKind = TableReadSession::Phase::Kind;
using Row = TableReadSession::TimelineRow;

namespace {

TableReadSession::Line lineOf(LineSegmenter::Kind kind, const QString& character,
                              const QString& text) {
    LineSegmenter::Segment segment(0, 0, kind, character, {}, text, {});
    return TableReadSession::Line{segment, {}, TableReadSession::Role::app, std::nullopt};
}

// A voice provider whose voice list fails on a turn of the event loop, so that the controller
// keeps no list: a read asked for never starts in the call that asks for it, and nothing of it
// (the panel's "preparing" state, say) changes the panel while a test steps it by hand.
class VoiceListFailingLater : public VoiceProvider {
  public:
    VoiceProviderID id() const override { return VoiceProviderID::system; }
    QString model() const override { return QStringLiteral("later-1"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return false; }
    QString modelForVoice(const QString&) const override { return model(); }
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return std::unexpected(VoiceError::synthesisFailed(QStringLiteral("no voices")));
    }
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(SynthesisRequest) override {
        co_return std::unexpected(VoiceError::synthesisFailed(QStringLiteral("no voices")));
    }
};

// Two voices of this computer whose clips (short tones) are made only as the test lets them,
// one line at a time.
class HeldVoices : public QObject, public VoiceProvider {
    Q_OBJECT
  public:
    // Lets `count` more lines be made.
    void release(int count) {
        m_allowance += count;
        emit released();
    }

    VoiceProviderID id() const override { return VoiceProviderID::system; }
    QString model() const override { return QStringLiteral("held-1"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return false; }
    QString modelForVoice(const QString&) const override { return model(); }
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override {
        VoiceDescriptor ann;
        ann.voiceId = QStringLiteral("held-ann");
        ann.name = QStringLiteral("Ann");
        ann.language = QStringLiteral("en-US");
        ann.gender = QStringLiteral("female");
        VoiceDescriptor bo = ann;
        bo.voiceId = QStringLiteral("held-bo");
        bo.name = QStringLiteral("Bo");
        bo.gender = QStringLiteral("male");
        co_return std::vector<VoiceDescriptor>{ann, bo};
    }
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(SynthesisRequest) override {
        QPointer<HeldVoices> self(this);
        while (self && self->m_allowance == 0) {
            co_await qCoro(self.data(), &HeldVoices::released);
        }
        if (!self) {
            co_return std::unexpected(VoiceError::cancelled());
        }
        --self->m_allowance;
        co_return SynthesizedAudio{test::toneWav(0.05), "wav", 0.05, std::nullopt};
    }

  signals:
    void released();

  private:
    int m_allowance = 0;
};

}  // namespace

// The float panel of a real window over a read voiced by espeak-ng into a null sink: its
// transport, scrubber, keys, menu and drag act on the window's read.
class FloatPanelTest : public QObject {
    Q_OBJECT

    static test::NullAudioSink& sink() {
        static test::NullAudioSink server;
        return server;
    }

    static bool haveVoices() {
        static const bool have = [] {
            SystemVoiceProvider provider(std::vector<QString>{QStringLiteral("en")}, 1.0);
            const auto voices = QCoro::waitFor(provider.voices());
            return voices && !voices->empty();
        }();
        return have;
    }

    // The panel as an image, when the run asks for them.
    static void render(QWidget* panel, const QString& name) {
        if (const QString dir = qEnvironmentVariable("VIVEVOD_RENDER_DIR"); !dir.isEmpty()) {
            panel->grab().toImage().save(dir + QStringLiteral("/tableread-float-") + name +
                                         QStringLiteral(".png"));
        }
    }

  private slots:
    void initTestCase() { sink(); }
    void init() { TableReadDisplay::reduceMotionOverride() = true; }
    void cleanup() { TableReadDisplay::reduceMotionOverride() = std::nullopt; }

    void durationsAndSpeeds() {
        const std::vector<std::pair<double, QString>> durations{
            {7, "0:07"},       {125, "2:05"},       {59.5, "1:00"},
            {3599.4, "59:59"}, {3599.5, "1:00:00"}, {3723, "1:02:03"}};
        for (const auto& [seconds, text] : durations) {
            QCOMPARE(TableReadFloatView::formattedDuration(seconds), text);
        }
        QCOMPARE(TableReadFloatView::speedOptions(1.1),
                 (std::vector<double>{0.5, 0.75, 1, 1.1, 1.25, 1.5, 1.75, 2}));
        QCOMPARE(TableReadFloatView::speedOptions(1).size(), std::size_t(7));
        QCOMPARE(TableReadFloatView::speedLabel(1), QStringLiteral("1×"));
        QCOMPARE(TableReadFloatView::speedLabel(0.75), QStringLiteral("0.75×"));
        QCOMPARE(TableReadFloatView::speedLabel(1.1), QStringLiteral("1.1×"));
        TableReadSession::Attention::Action cast =
            TableReadSession::Attention::Action::cast(QStringLiteral("DR. LEE"));
        QCOMPARE(TableReadFloatView::actionTitle(cast), QStringLiteral("Cast Dr. Lee…"));
        QCOMPARE(TableReadFloatView::actionTitle(
                     TableReadSession::Attention::Action::cast(std::nullopt)),
                 QStringLiteral("Cast…"));
    }

    // The caption names the dialogue's speaker and the first five words; a time on a row's end
    // or past the last row belongs to the later row.
    void scrubberCaptionsAndRows() {
        const std::vector<TableReadSession::Line> lines{
            lineOf(LineSegmenter::Kind::heading, "NARRATOR", "INT. KITCHEN - NIGHT"),
            lineOf(LineSegmenter::Kind::line, "MARY ANN",
                   "Is  anyone there at all tonight, please?")};
        const std::vector<Row> rows{{0, 0, 2, true, false}, {1, 2.5, 3, false, false}};
        QCOMPARE(TableReadScrubber::hoverCaption(1, rows, lines),
                 std::optional<QString>("INT. KITCHEN - NIGHT"));
        QCOMPARE(TableReadScrubber::hoverCaption(2, rows, lines),
                 std::optional<QString>("Mary Ann: Is anyone there at all"));
        QCOMPARE(TableReadScrubber::rowAt(2.2, rows)->line, 1);
        QCOMPARE(TableReadScrubber::rowAt(99, rows)->line, 1);
        QVERIFY(TableReadScrubber::rowAt(1, {}) == nullptr);
        QVERIFY(!TableReadScrubber::hoverCaption(1, {{7, 0, 1, true, false}}, lines));
        QCOMPARE(TableReadScrubber::total({}), 0.001);
    }

    // The panel comes in from its edge of the editor area, fading in, and goes back out to it;
    // turned back half-way it returns from where it is. With reduced motion it comes and goes at
    // once. The spring is stepped by hand: no event loop runs between the steps, and no read
    // starts in them (one that did would change the panel's height, and with it where it rests).
    void panelSlidesFromItsEdge() {
        TableReadDisplay::reduceMotionOverride() = false;
        World world;
        TableReadWindows windows(world.defaults);
        windows.setFactories([] {
            TableReadFactories factories = TableReadFactories::onDevice();
            factories.provider = [] { return std::make_shared<VoiceListFailingLater>(); };
            return factories;
        });
        // Gone before the world it lives in, also when a check fails.
        const std::unique_ptr<ContentView> view(new ContentView(world.environment(), {}));
        windows.attach(*view);
        TableReadController& controller = *TableReadWindows::controller(*view);
        view->resize(900, 700);
        view->show();
        view->session().openDocument(world.write(QStringLiteral("slide.fountain"), twoScenes()));
        QTRY_VERIFY(partsOf(*view->editorHost()->editor()).document->textStorage().string().size() >
                    20);
        QWidget* area = view->editorHost();
        auto* slide = controller.findChild<TableReadPanelSlide*>();
        QVERIFY(slide != nullptr);
        const auto opacity = [](QWidget* panel) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect());
            return effect != nullptr ? effect->opacity() : 1.0;
        };
        const auto settle = [slide] {
            for (int i = 0; i < 100 && !slide->isSettled(); ++i) {
                slide->step(0.02);
            }
            return slide->isSettled();
        };

        for (const bool top : {false, true}) {
            controller.setFloatAtTop(top);
            controller.activate(TableReadScope::scene(0));
            auto* panel = view->findChild<TableReadFloatView*>();
            QVERIFY(panel != nullptr);
            // Out of sight beyond its edge, transparent.
            if (top) {
                QVERIFY(panel->geometry().bottom() < 0);
            } else {
                QVERIFY(panel->geometry().top() >= area->height());
            }
            QCOMPARE(opacity(panel), 0.0);
            const auto rest = [&] { return top ? 44 : area->height() - 16 - panel->height(); };
            // On its way in it comes nearer and clearer.
            slide->step(0.05);
            const int early = std::abs(panel->y() - rest());
            const double earlyOpacity = opacity(panel);
            slide->step(0.05);
            QVERIFY(std::abs(panel->y() - rest()) < early);
            QVERIFY(earlyOpacity > 0 && opacity(panel) > earlyOpacity);
            QVERIFY(settle());
            QCOMPARE(panel->y(), rest());
            QVERIFY(panel->graphicsEffect() == nullptr);
            QVERIFY(panel->isEnabled());

            // Going out it stays until it has reached its edge, taking no input meanwhile.
            controller.endRun();
            QCOMPARE(view->findChild<TableReadFloatView*>(), panel);
            QVERIFY(!panel->isEnabled());
            slide->step(0.1);
            const int away = std::abs(panel->y() - rest());
            QVERIFY(away > 0 && opacity(panel) < 1);
            // A read started meanwhile turns the same panel back.
            controller.activate(TableReadScope::scene(1));
            QCOMPARE(view->findChild<TableReadFloatView*>(), panel);
            QVERIFY(panel->isEnabled());
            slide->step(0.05);
            QVERIFY(std::abs(panel->y() - rest()) < away);
            QVERIFY(settle());
            QCOMPARE(panel->y(), rest());

            controller.endRun();
            QVERIFY(settle());
            QVERIFY(!panel->isVisible());
            QTRY_VERIFY(view->findChild<TableReadFloatView*>() == nullptr);
        }

        // With reduced motion: in place and gone at once.
        TableReadDisplay::reduceMotionOverride() = true;
        controller.setFloatAtTop(false);
        controller.activate(TableReadScope::scene(0));
        auto* panel = view->findChild<TableReadFloatView*>();
        QVERIFY(panel != nullptr);
        QVERIFY(slide->isSettled());
        QCOMPARE(panel->y(), area->height() - 16 - panel->height());
        QVERIFY(panel->graphicsEffect() == nullptr);
        controller.endRun();
        QVERIFY(!panel->isVisible());
        QTRY_VERIFY(view->findChild<TableReadFloatView*>() == nullptr);
    }

    // The status area follows the read: a ring filling while the first clips are prepared, a
    // spinner while a line is waited for, and while a line plays its speaker, which casts that
    // part when clicked ("Narrator" casts the read), and its text.
    void statusAreaFollowsTheRead() {
        World world;
        TableReadWindows windows(world.defaults);
        const QString cacheRoot = world.path(QStringLiteral("cache"));
        auto voices = std::make_shared<HeldVoices>();
        test::FakeAudioEngine* playing = nullptr;
        windows.setFactories([cacheRoot, voices, &playing] {
            TableReadFactories factories = TableReadFactories::onDevice();
            factories.provider = [voices] { return voices; };
            factories.cache = [cacheRoot] {
                return VoiceCache::forRoot(cacheRoot,
                                           [] { return QDateTime::currentDateTimeUtc(); });
            };
            factories.engine = [&playing]() -> std::unique_ptr<AudioEngine> {
                auto made = std::make_unique<test::FakeAudioEngine>();
                playing = made.get();
                return made;
            };
            factories.headStart = 2;
            return factories;
        });
        const std::unique_ptr<ContentView> view(new ContentView(world.environment(), {}));
        windows.attach(*view);
        TableReadController& controller = *TableReadWindows::controller(*view);
        view->resize(900, 700);
        view->show();
        view->session().openDocument(world.write(QStringLiteral("status.fountain"), twoScenes()));
        QTRY_VERIFY(partsOf(*view->editorHost()->editor()).document->textStorage().string().size() >
                    20);
        QStringList cast;
        QObject listener;
        connect(&TableReadSignals::shared(), &TableReadSignals::castVoices, &listener,
                [&cast](const QString& character) { cast << character; });

        // The scene's heading, action and Anna's line: two clips before playback starts.
        controller.activate(TableReadScope::scene(0));
        TableReadFloatView* panel = nullptr;
        QTRY_VERIFY((panel = view->findChild<TableReadFloatView*>()) != nullptr);
        QTRY_COMPARE(controller.phase(), TableReadSession::Phase::preparing(0, 3));
        TableReadProgressRing* ring = panel->progressRing();
        QVERIFY(ring->isVisible());
        QCOMPARE(ring->value(), std::optional<double>(0.0));
        QCOMPARE(panel->statusLabel()->text(), QStringLiteral("Preparing scene 1 · 0 of 3 lines"));
        QVERIFY(panel->speakerButton()->isHidden());
        voices->release(1);
        QTRY_COMPARE(controller.phase(), TableReadSession::Phase::preparing(1, 3));
        QCOMPARE(ring->value(), std::optional<double>(1.0 / 3));
        QCOMPARE(panel->statusLabel()->text(), QStringLiteral("Preparing scene 1 · 1 of 3 lines"));
        render(panel, QStringLiteral("preparing"));

        // The heading plays: the narrator speaks it.
        voices->release(1);
        QTRY_COMPARE(controller.phase().kind, PhaseKind::playing);
        QTRY_VERIFY(controller.currentLine().has_value());
        QCOMPARE(controller.currentLine()->segment.kind(), LineSegmenter::Kind::heading);
        QVERIFY(ring->isHidden());
        QToolButton* speaker = panel->speakerButton();
        QVERIFY(speaker->isVisible());
        QCOMPARE(speaker->text(), QStringLiteral("Narrator"));
        QCOMPARE(speaker->toolTip(), QStringLiteral("Cast voices…"));
        QCOMPARE(panel->statusLabel()->text(), controller.currentLine()->segment.text());
        QTest::mouseClick(speaker, Qt::LeftButton);
        QCOMPARE(cast, QStringList{QString()});
        QVERIFY(!panel->isPinnedOpen());
        render(panel, QStringLiteral("speaker"));

        // The action is ready and plays; Anna's line is not: the panel waits for it.
        QVERIFY(playing != nullptr);
        playing->endClip();
        QTRY_COMPARE(controller.currentLine()->segment.kind(), LineSegmenter::Kind::action);
        playing->endClip();
        QTRY_COMPARE(controller.phase(), TableReadSession::Phase::waiting(2));
        QVERIFY(ring->isVisible());
        QVERIFY(!ring->value());  // a spinner (still: motion is reduced)
        QCOMPARE(panel->statusLabel()->text(), QStringLiteral("Preparing line 3…"));
        render(panel, QStringLiteral("waiting"));
        QVERIFY(panel->speakerButton()->isHidden());

        // Anna's line plays: her name recasts her.
        voices->release(1);
        QTRY_VERIFY(controller.phase().kind == PhaseKind::playing &&
                    controller.currentLine()->segment.kind() == LineSegmenter::Kind::line);
        QVERIFY(speaker->isVisible());
        QCOMPARE(speaker->text(), QStringLiteral("Anna"));
        QCOMPARE(speaker->toolTip(), QStringLiteral("Recast Anna…"));
        QTest::mouseClick(speaker, Qt::LeftButton);
        QCOMPARE(cast, (QStringList{QString(), QStringLiteral("ANNA")}));
        // A click beside the speaker pins the panel open, as before.
        QTest::mouseClick(panel->statusLabel(), Qt::LeftButton);
        QVERIFY(panel->isPinnedOpen());
        controller.endRun();
    }

    void panelActsOnTheWindowsRead() {
        if (!sink().isReady() || QMediaDevices::defaultAudioOutput().isNull()) {
            VIVEVOD_SKIP_UNLESS_CI(qPrintable("no audio output: " + sink().whyNot()));
        }
        if (!haveVoices()) {
            VIVEVOD_SKIP_UNLESS_CI("no English espeak-ng voice is installed");
        }
        World world;
        TableReadWindows windows(world.defaults);
        const QString cacheRoot = world.path(QStringLiteral("cache"));
        windows.setFactories([cacheRoot] {
            TableReadFactories factories = TableReadFactories::onDevice();
            factories.cache = [cacheRoot] {
                return VoiceCache::forRoot(cacheRoot,
                                           [] { return QDateTime::currentDateTimeUtc(); });
            };
            return factories;
        });
        // Gone before the world it lives in, also when a check fails.
        const std::unique_ptr<ContentView> view(new ContentView(world.environment(), {}));
        windows.attach(*view);
        TableReadController* controller = TableReadWindows::controller(*view);
        EditorCanvas* canvas = view->editorHost()->editor();
        view->resize(900, 700);
        view->show();
        view->session().openDocument(world.write(QStringLiteral("panel.fountain"), twoScenes()));
        QTRY_VERIFY(partsOf(*canvas).document->textStorage().string().size() > 20);
        QVERIFY(view->findChild<TableReadFloatView*>() == nullptr);

        controller->activate(TableReadScope::wholeScript());
        TableReadFloatView* panel = nullptr;
        QTRY_VERIFY((panel = view->findChild<TableReadFloatView*>()) != nullptr);
        QVERIFY(panel->isVisible());
        // At the bottom of the editor area unless the writer moved it.
        QWidget* area = view->editorHost();
        QCOMPARE(panel->geometry().bottom() + 1, area->height() - 16);
        QTRY_COMPARE_WITH_TIMEOUT(controller->phase().kind, PhaseKind::playing, 30000);
        QCOMPARE(panel->playButton()->accessibleName(), QStringLiteral("Pause"));
        QTRY_VERIFY(panel->elapsedLabel()->text().startsWith(QLatin1String("0:0")));
        // Playing, not hovered, focused or pinned: only the header.
        QTRY_VERIFY(!panel->isExpanded());
        QVERIFY(panel->scrubber()->isHidden());

        // A click on the status text pins the panel open.
        QTest::mouseClick(panel->statusLabel(), Qt::LeftButton);
        QVERIFY(panel->isPinnedOpen());
        QVERIFY(panel->isExpanded());
        QVERIFY(panel->scrubber()->isVisible());
        QVERIFY(panel->transport()->isVisible());
        QVERIFY(panel->speedPicker()->isVisible());
        QVERIFY(panel->patiencePicker()->isHidden());
        if (const QString dir = qEnvironmentVariable("VIVEVOD_RENDER_DIR"); !dir.isEmpty()) {
            view->grab().toImage().save(dir + QStringLiteral("/tableread-float-panel.png"));
            panel->grab().toImage().save(dir + QStringLiteral("/tableread-float-panel-only.png"));
        }

        // Play and pause by the button and by Space while the panel has focus.
        QTest::mouseClick(panel->playButton(), Qt::LeftButton);
        QTRY_COMPARE(controller->phase().kind, PhaseKind::paused);
        QCOMPARE(panel->playButton()->accessibleName(), QStringLiteral("Play"));
        panel->setFocus();
        QTest::keyClick(panel, Qt::Key_Space);
        QTRY_COMPARE(controller->phase().kind, PhaseKind::playing);

        // Next line, then the scrubber's far end: the last line.
        QTRY_VERIFY(controller->currentLine().has_value());
        const LineSegmenter::Segment first = controller->currentLine()->segment;
        QTest::mouseClick(panel->transportButton(2), Qt::LeftButton);
        QTRY_VERIFY(controller->currentLine() && !(controller->currentLine()->segment == first));
        QTest::mouseClick(panel->scrubber(), Qt::LeftButton, {},
                          QPoint(panel->scrubber()->width() - 1, 7));
        QTRY_COMPARE_WITH_TIMEOUT(controller->currentLine()->segment,
                                  controller->lines().back().segment, 10000);
        // Shift-Left jumps back a scene: a line of the first scene plays.
        QTest::keyClick(panel, Qt::Key_Left, Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(controller->currentLine()->segment.sceneIndex(), 0, 10000);
        // Speed from the picker.
        const int fast = panel->speedPicker()->findData(1.5);
        QVERIFY(fast >= 0);
        panel->speedPicker()->setCurrentIndex(fast);
        emit panel->speedPicker()->activated(fast);
        QCOMPARE(controller->casting().pace, 1.5);

        // Dragging 120 points up leaves the panel; 121 moves it to the top, and it is stored.
        // The panel follows the pointer while dragged: the pointer keeps its place on it.
        const auto drag = [&](int dy) {
            const QPointF start(panel->width() / 2.0, 4);
            const QPointF from = panel->mapToGlobal(start);
            const QPointF to = from + QPointF(0, dy);
            QMouseEvent press(QEvent::MouseButtonPress, start, from, Qt::LeftButton, Qt::LeftButton,
                              {});
            QCoreApplication::sendEvent(panel, &press);
            QMouseEvent move(QEvent::MouseMove, start, to, Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(panel, &move);
            QCOMPARE(panel->dragOffset(), double(dy));
            QMouseEvent release(QEvent::MouseButtonRelease, start, to, Qt::LeftButton, Qt::NoButton,
                                {});
            QCoreApplication::sendEvent(panel, &release);
        };
        drag(-120);
        QVERIFY(!controller->floatAtTop());
        QCOMPARE(panel->dragOffset(), 0.0);
        drag(-121);
        QVERIFY(controller->floatAtTop());
        QVERIFY(world.defaults.boolForKey(QStringLiteral("vivevod.tableRead.floatAtTop")));
        QCOMPARE(panel->geometry().top(), 44);

        // The menu: its items for a dialogue line, and Close ends the read.
        panel->rebuildMenu();
        QStringList titles;
        QAction* close = nullptr;
        for (QAction* action : panel->menu()->actions()) {
            if (!action->isSeparator()) {
                titles << action->text();
            }
            if (action->text() == QLatin1String("Close")) {
                close = action;
            }
        }
        QVERIFY(titles.contains(QStringLiteral("Read Whole Script Aloud")));
        QVERIFY(titles.contains(QStringLiteral("Cast Voices…")));
        QVERIFY(titles.contains(QStringLiteral("Rehearse this scene as…")));
        QVERIFY(titles.contains(QStringLiteral("Save Read as Audio…")));
        QVERIFY(titles.contains(QStringLiteral("Voice Settings…")));
        QVERIFY(close != nullptr);
        QPointer<TableReadFloatView> gone(panel);
        close->trigger();
        QVERIFY(!controller->isActive());
        QTRY_VERIFY(gone.isNull());
    }
};

VIVEVOD_REGISTER_TEST(FloatPanelTest);
#include "FloatPanelTest.moc"

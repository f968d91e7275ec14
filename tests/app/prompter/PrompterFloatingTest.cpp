/*
 * Checks the prompter's island and overlay panels, from plain placement arithmetic to focus, keys,
 * timed text and animation in real windows. FloatingRig joins a test host with a clock moved by
 * hand, a real controller and a document window. A run goes through the start sheet to the
 * controller, which opens the panel; tests then act by key, mouse, host value or clock step and
 * read the results back. Tests that step through lines first wait for the host's state to become
 * mine. The workspace check needs an X server, so it runs this program again as a child.
 */
#include "PrompterTestSupport.h"
#include "platform/TableReadSignals.h"
#include "prompter/PrompterController.h"
#include "prompter/PrompterControls.h"
#include "prompter/PrompterFloatingWindow.h"
#include "prompter/PrompterGeometry.h"
#include "prompter/PrompterKeys.h"
#include "prompter/PrompterWindow.h"
#include "prompter/PrompterWorkspaces.h"
#include "settings/SettingsServices.h"
#include "support/EndWithTest.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadCommands.h"
#include "tableread/TableReadMenuState.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vivevod;
using namespace vivevod::prompter_test;
using Settings = PrompterSettings;
using Geometry = PrompterGeometry;

namespace {

// JO's short line comes before SAM's, so a run with SAM as the chosen part has one line to get
// past and one to move on to. SAM's line has to stay long: the island tests need it cut into at
// least two chunks.
std::vector<ScriptElement> floatingScript() {
    return {element(ElementType::sceneHeading, "INT. CAR - NIGHT"),
            element(ElementType::character, "JO"),
            element(ElementType::dialogue, "Left at the lights."),
            element(ElementType::character, "SAM"),
            element(ElementType::dialogue,
                    "I know the way to my own mother's house, thank you, "
                    "I have driven it every Sunday for eleven years."),
            element(ElementType::character, "JO"),
            element(ElementType::dialogue, "Then why are we in the harbour?")};
}

// The writer's script as a key sees it: it takes the focus and keeps what is typed, but it is no
// text field (the script editor is none), so the prompter's keys reach the floating panel from it.
class ScriptStandIn : public QWidget {
  public:
    explicit ScriptStandIn(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QString typed;

  protected:
    void keyPressEvent(QKeyEvent* event) override { typed += event->text(); }
};

// Members are destroyed in reverse order: the document with its two child widgets, then the
// controller, then the host. The destructor body runs before all of that, so stop still finds
// everything alive.
struct FloatingRig {
    RehearsalHost host{floatingScript()};
    PrompterController controller;
    // The writer's window: the script, with a text field (a find field, say) under it.
    QWidget document;
    ScriptStandIn* script = new ScriptStandIn(&document);
    QLineEdit* field = new QLineEdit(&document);

    explicit FloatingRig(bool activate = true) {
        controller.sleep = host.time.sleeper();
        controller.bind(&host);
        document.setWindowTitle(QStringLiteral("Script"));
        auto* column = new QVBoxLayout(&document);
        column->addWidget(script, 1);
        column->addWidget(field);
        document.resize(400, 300);
        document.show();
        script->setFocus();
        // Passing false skips the wait for activation, which might not be met on a bare Xvfb
        // display, where no window manager answers the request.
        if (activate) {
            document.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&document));
        }
    }
    ~FloatingRig() { controller.stop(); }
    void start(Settings::Layout layout, Settings::Advance advance = Settings::Advance::manual,
               const QStringList& parts = {QStringLiteral("SAM")}) {
        controller.openStartSheet(TableReadScope::wholeScript(), std::nullopt);
        PrompterStartSheetModel* sheet = controller.startSheet();
        // The list only adds parts: one already chosen is left alone, since a toggle would take it
        // out, and parts beyond the list stay as the sheet has them.
        for (const QString& part : parts) {
            if (!sheet->mine().contains(part)) {
                sheet->toggle(part);
            }
        }
        Settings settings = Settings(Settings::Preset::selfTape).with(layout);
        settings.advance = advance;
        settings.otherParts = Settings::OtherParts::nobody;
        sheet->setSettings(settings);
        controller.begin(*sheet);
    }
    // Looked up afresh on each call, and null when no panel is open. A pointer kept by a test is
    // good only until the run stops.
    PrompterFloatingWindow* panel() const { return PrompterFloatingWindow::window(controller); }
    void render(QWidget* widget, const QString& name) {
        // Does nothing unless the variable names a directory. Only DrawChildren is passed, so the
        // widget's own window background is not painted and the fill shows wherever the panel is
        // see-through.
        if (const QString dir = qEnvironmentVariable("VIVEVOD_RENDER_DIR"); !dir.isEmpty()) {
            QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(40, 60, 90));  // a desktop behind the panel
            widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            image.save(dir + QStringLiteral("/prompter-%1.png").arg(name));
        }
    }
};

// The account's voice features, on.
class VoiceOn : public VoiceCapabilitySource {
  public:
    std::optional<bool> isVoiceEnabled() const override { return true; }
};

PrompterBarButton* barButton(QWidget* panel, const QString& symbol) {
    for (PrompterBarButton* button : panel->findChildren<PrompterBarButton*>()) {
        if (button->symbol() == symbol) {
            return button;
        }
    }
    return nullptr;
}

// The window's _NET_WM_DESKTOP as the X server holds it, or none.
std::optional<uint32_t> desktopOf(QWidget* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    const char* name = "_NET_WM_DESKTOP";
    // The 1 asks for the atom only if it already exists, so looking creates nothing on the server.
    // Waiting for each reply makes the answer the server's own and not a local copy.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr);
    if (atom == nullptr) {
        return std::nullopt;
    }
    // Reads one 32-bit unit from offset 0 and, with the first 0, leaves the property in place. An
    // unset property still gives a reply, but of length 0, so the check for 4 bytes tells it from
    // a value.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, xcb_window_t(window->winId()),
                                                atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                               nullptr);
    std::free(atom);
    std::optional<uint32_t> value;
    if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
        value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    }
    // Replies are allocated by xcb with malloc and belong to the caller. The value was copied out
    // first, and free accepts a null reply.
    std::free(reply);
    return value;
}

}  // namespace

class PrompterFloatingTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        // Qt Test calls init before each test. The hook outlives a single test, so this undoes the
        // change made by islandGrowsAndLinesChangeInMotion; with motion reduced, sizes are final
        // at once and can be compared without waiting.
        PrompterWindowController::reduceMotion() = [] { return true; };
    }

    // The island hangs from the top edge; the housing, when a desktop reports one, splits it.
    void islandPlacement() {
        const QRectF laptop(0, 0, 1512, 982);
        // The island is 620 wide and centred: (1512 - 620) / 2 = 446. On a 500 wide screen it
        // keeps 12 free at each side and shrinks to 476; 150 leaves too little and an infinite
        // width has no centre, so neither gives a frame.
        const auto plain = Geometry::island(laptop, false);
        QVERIFY(plain);
        QCOMPARE(plain->frame, QRectF(446, 0, 620, 56));
        QCOMPARE(plain->notchWidth, 0.0);
        QCOMPARE(Geometry::island(laptop, true)->frame.height(), 110.0);
        QCOMPARE(Geometry::island(QRectF(0, 0, 500, 800), false)->frame, QRectF(12, 0, 476, 56));
        QVERIFY(!Geometry::island(QRectF(0, 0, 150, 800), false));
        QVERIFY(!Geometry::island(QRectF(0, 0, qInf(), 800), false));

        // The housing is given by the free widths at its left and right and by its height: 1512 -
        // 660 - 662 = 190 wide. The island is centred on it, at 660 + 95 = 755, not on the
        // screen's middle at 756, and is 650 wide. Both heights gain 40: 56 becomes 96 and 110
        // becomes 150.
        const Geometry::Housing housing{660, 662, 38};
        const auto notched = Geometry::island(laptop, false, housing);
        QCOMPARE(notched->notchWidth, 190.0);
        QCOMPARE(notched->notchHeight, 38.0);
        QCOMPARE(notched->frame, QRectF(660 + 95 - 325, 0, 650, 96));
        QCOMPARE(Geometry::island(laptop, true, housing)->frame.height(), 150.0);
        // A housing out of proportion is ignored, leaving a notch of 0: here one 1512 - 400 - 400
        // = 712 wide, then one 300 high.
        QCOMPARE(Geometry::island(laptop, false, Geometry::Housing{400, 400, 38})->notchWidth, 0.0);
        QCOMPARE(Geometry::island(laptop, false, Geometry::Housing{660, 662, 300})->notchWidth,
                 0.0);
        // A second screen to the right keeps the island on its own top edge.
        QCOMPARE(Geometry::island(QRectF(1512, -100, 1000, 700), false)->frame,
                 QRectF(1702, -100, 620, 56));
    }

    void overlayPlacement() {
        const QRectF main(0, 25, 1440, 875);
        // The side display starts at x 1440, where main ends, so a frame across that edge is
        // shared between them. The one from 1300 to 1700 has 140 on main and 260 on side, so it
        // goes to side; the one from 1240 to 1640 has 200 on each, which makes the tie.
        const QRectF side(1440, 0, 1920, 1080);
        // The default is 560 by 220, centred in main at (1440 - 560) / 2 = 440 and 12 below its
        // top at 25. A saved frame of 200 by 100 gives the same, as it is too small to keep.
        const auto fallback = Geometry::overlayFrame(std::nullopt, main, {main, side});
        QCOMPARE(*fallback, QRectF(440, 37, 560, 220));
        QCOMPARE(*Geometry::overlayFrame(QRectF(100, 100, 200, 100), main, {main, side}),
                 *fallback);
        // Partly off its display: moved inside, not shrunk.
        QCOMPARE(*Geometry::overlayFrame(QRectF(1300, 500, 400, 200), main, {main, side}),
                 QRectF(1440, 500, 400, 200));
        // On a display that is gone: the default on the chosen one.
        QCOMPARE(*Geometry::overlayFrame(QRectF(4000, 100, 400, 200), main, {main}), *fallback);
        // Equal overlap: the chosen display wins.
        QCOMPARE(*Geometry::overlayFrame(QRectF(1240, 300, 400, 200), side, {main, side}),
                 QRectF(1440, 300, 400, 200));
        // Clamping only moves a frame, so one larger than its bounds has no answer; nor has a
        // placement with no display at all.
        QVERIFY(!Geometry::clamp(QRectF(0, 0, 400, 200), QRectF(0, 0, 300, 100)));
        QVERIFY(!Geometry::overlayFrame(std::nullopt, std::nullopt, {}));
        // The column keeps 18 free at the left, right and top and 40 at the bottom: 400 - 36 = 364
        // and 100 - 58 = 42. A height of 59 would leave 1, which is refused.
        QCOMPARE(PrompterOverlayView::columnRect(QSizeF(400, 100)),
                 std::optional(QRectF(18, 18, 364, 42)));
        QVERIFY(!PrompterOverlayView::columnRect(QSizeF(400, 59)));
    }

    // The overlay floats without taking the document's focus; its keys work from the document;
    // where it was put is kept for the project.
    void overlayKeepsFocusAndFrame() {
        FloatingRig rig;
        rig.start(Settings::Layout::overlay);
        QTRY_VERIFY(rig.panel());
        PrompterFloatingWindow* panel = rig.panel();
        QCOMPARE(panel->kind(), PrompterFloatingWindow::Kind::overlay);
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(panel->size(), QSize(560, 220));
        QCOMPARE(QApplication::activeWindow(), &rig.document);
        QVERIFY(rig.script->hasFocus());

        // JO's line has to pass first. Without the wait the state could change by itself and the
        // next check would succeed with no key handled.
        QTRY_VERIFY(rig.host.rehearseState().kind == RehearsalDirector::State::Kind::mine);
        const auto before = rig.host.rehearseState();
        QTest::keyClick(rig.script, Qt::Key_PageDown, Qt::AltModifier);
        QTRY_VERIFY(rig.host.rehearseState() != before);
        QVERIFY(rig.script->typed.isEmpty());
        // The workspace chord and other combinations pass through to the document.
        const auto after = rig.host.rehearseState();
        QTest::keyClick(rig.script, Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(rig.script, Qt::Key_PageDown, Qt::AltModifier | Qt::ShiftModifier);
        // Alt with Left and Right are a document window's Back and Forward.
        QTest::keyClick(rig.script, Qt::Key_Right, Qt::AltModifier);
        QTest::keyClick(rig.script, Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(rig.script, Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
        // Work queued by a key gets its chance to run before the state is compared; otherwise a
        // late change would go unnoticed.
        QCoreApplication::processEvents();
        QCOMPARE(rig.host.rehearseState(), after);
        QTest::keyClick(rig.script, Qt::Key_A);
        QCOMPARE(rig.script->typed, QStringLiteral("a"));
        // Ctrl+Alt+Up is no speed key: the rate stays at 2.5 words per second, which is what
        // islandLineAndHover reckons with when nothing sets one.
        QTest::keyClick(rig.script, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(rig.controller.settings().wordsPerSecond, 2.5);
        rig.render(panel->content(), QStringLiteral("overlay"));
        rig.controller.setMirror(true);
        rig.render(panel->content(), QStringLiteral("overlay-mirrored"));

        // The geometry is copied before the close button ends the run, as the panel is gone after
        // it. The frame is stored under the project's id, so the second run of the same rig opens
        // there again.
        panel->move(panel->pos() + QPoint(30, 40));
        const QRect moved = panel->geometry();
        PrompterBarButton* close = barButton(panel, QStringLiteral("xmark"));
        QVERIFY(close != nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!rig.controller.isRunning());
        QVERIFY(!rig.panel());
        QCOMPARE(rig.host.voiceDefaults().loadPrompterOverlayFrame(rig.host.projectId()),
                 std::optional(QRectF(moved)));

        rig.start(Settings::Layout::overlay);
        QTRY_VERIFY(rig.panel());
        QCOMPARE(rig.panel()->geometry(), moved);
    }

    // While a floating prompter is open its keys work from the script, but none is a key of the
    // Play menu: Ctrl+Alt+Space plays the read and Ctrl+Alt+P reads the scene, as the menu says;
    // Ctrl+. pauses the prompter, and the menu's Prompter… closes it, as the panel's buttons say.
    // Keys typed in a text field stay in the field.
    void floatingKeysLeaveThePlayMenuAndTextFields() {
        FloatingRig rig;
        // The document window's Play menu, as the application's menu bar carries it; a window
        // answers its Prompter… by starting or stopping its prompter.
        TableReadCommands commands(TableReadMenuState::shared());
        // The menu is the menu bar's owner's in the application; here the test's.
        const std::unique_ptr<QMenu> menu(commands.menu());
        VoiceOn voice;
        commands.setCapability(&voice);
        auto* bar = new QMenuBar(&rig.document);
        bar->addMenu(commands.menu());
        bar->show();
        commands.playItem()->setEnabled(true);  // the prompter's run is the window's read
        QStringList emitted;
        QObject listener;
        TableReadSignals& signalled = TableReadSignals::shared();
        // The signal source is shared and the lambdas refer to locals. Tying each connection to
        // listener, declared after emitted and the rig, drops it before they are destroyed.
        connect(&signalled, &TableReadSignals::togglePlay, &listener,
                [&emitted] { emitted << QStringLiteral("play"); });
        connect(&signalled, &TableReadSignals::readScene, &listener,
                [&emitted] { emitted << QStringLiteral("read scene"); });
        // While a run is on, startFromSelection ends it. The last key of this test rests on that:
        // it goes from the menu through togglePrompter to here.
        connect(&signalled, &TableReadSignals::togglePrompter, &listener,
                [&rig] { rig.controller.startFromSelection(); });

        rig.start(Settings::Layout::overlay);
        QTRY_VERIFY(rig.panel());
        PrompterFloatingWindow* panel = rig.panel();
        QTRY_VERIFY(rig.host.rehearseState().kind == RehearsalDirector::State::Kind::mine);
        QCOMPARE(barButton(panel, QStringLiteral("pause.fill"))->toolTip(),
                 QStringLiteral("Pause (%1)")
                     .arg(PrompterKeys::pause().toString(QKeySequence::NativeText)));
        QCOMPARE(
            barButton(panel, QStringLiteral("xmark"))->toolTip(),
            QStringLiteral("Close (%1)")
                .arg(TableReadCommands::prompterShortcut().toString(QKeySequence::NativeText)));

        // The offscreen platform may hand the panel the activation the desktop never gives it.
        rig.document.activateWindow();
        // Qt matches a window's shortcuts only while that window is active, so the keys have to
        // wait for this.
        QTRY_COMPARE(QApplication::activeWindow(), &rig.document);
        rig.script->setFocus();
        QTest::keyClick(rig.script, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(rig.script, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(emitted, (QStringList{QStringLiteral("play"), QStringLiteral("read scene")}));
        QVERIFY(rig.controller.isRunning());
        QVERIFY(!rig.controller.isPaused());

        QTest::keyClick(rig.script, Qt::Key_Period, Qt::ControlModifier);
        QVERIFY(rig.controller.isPaused());
        QTest::keyClick(rig.script, Qt::Key_Period, Qt::ControlModifier);
        QVERIFY(!rig.controller.isPaused());

        // In the text field the keys are the field's.
        rig.field->setFocus();
        // Alt+PageDown and Ctrl+. act when sent to the script; from the field they must leave both
        // the state and the pause alone, while plain letters are typed as usual.
        const auto state = rig.host.rehearseState();
        QTest::keyClick(rig.field, Qt::Key_PageDown, Qt::AltModifier);
        QTest::keyClick(rig.field, Qt::Key_Period, Qt::ControlModifier);
        QTest::keyClick(rig.field, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClicks(rig.field, QStringLiteral("ok"));
        QCoreApplication::processEvents();
        QCOMPARE(rig.host.rehearseState(), state);
        QVERIFY(!rig.controller.isPaused());
        QCOMPARE(rig.field->text(), QStringLiteral("ok"));

        rig.script->setFocus();
        QTest::keyClick(rig.script, Qt::Key_P,
                        Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QVERIFY(!rig.controller.isRunning());
        QVERIFY(!rig.panel());
    }

    // The island: the line cut to its width, heard words dimmed, timed chunks, and hovering
    // grows it with a row of controls.
    void islandLineAndHover() {
        FloatingRig rig;
        rig.start(Settings::Layout::dynamicIsland);
        QTRY_VERIFY(rig.panel());
        PrompterFloatingWindow* panel = rig.panel();
        QCOMPARE(panel->kind(), PrompterFloatingWindow::Kind::island);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(panel->geometry().top(), screen.top());
        QCOMPARE(panel->height(), 56);
        QCOMPARE(QApplication::activeWindow(), &rig.document);

        auto* view = qobject_cast<PrompterIslandView*>(panel->content());
        QVERIFY(view);
        QTRY_VERIFY(rig.host.rehearseState().kind == RehearsalDirector::State::Kind::mine);
        QTRY_VERIFY(rig.controller.screen().current);
        // 29 is 0.58 of 50. The same share of 30 would be 17.4 and of 100 would be 58, but the
        // results are held between 20 and 40.
        QCOMPARE(PrompterIslandView::lineSize(50), 29.0);
        QCOMPARE(PrompterIslandView::lineSize(30), 20.0);
        QCOMPARE(PrompterIslandView::lineSize(100), 40.0);
        PrompterIslandLine* line = view->line();
        QVERIFY(line->chunks().size() >= 2);
        QCOMPARE(line->chunkIndex(), 0);
        rig.render(view, QStringLiteral("island"));

        // No voice position (manual advance): the chunks move on by time.
        const auto first = line->chunks()[0];
        // The time a chunk stays is its word count over 2.5 words per second, held between 0.8 and
        // 20 seconds: 6 words stay 2.4 s, and 1 word stays 0.8 s, not 0.4.
        const double dwell =
            std::clamp(double(PrompterChunker::words(first.text).size()) / 2.5, 0.8, 20.0);
        // The two steps land 0.05 s before and 0.05 s after the change, so both a chunk that
        // leaves early and one that lingers are caught.
        rig.host.time.pass(dwell - 0.05);
        QCOMPARE(line->chunkIndex(), 0);
        rig.host.time.pass(0.1);
        QCOMPARE(line->chunkIndex(), 1);

        // Hovering grows the island and shows its controls.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(view, &enter);
        QVERIFY(panel->isExpanded());
        QCOMPARE(panel->height(), 110);
        QVERIFY(view->controls()->isVisible());
        rig.render(view, QStringLiteral("island-expanded"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view, &leave);
        QCOMPARE(panel->height(), 56);

        rig.controller.setMirror(true);
        rig.render(view, QStringLiteral("island-mirrored"));
        rig.controller.stop();
        QVERIFY(!rig.panel());
    }

    // Following the voice: the chunk holding the heard position, its heard words dimmed.
    void islandFollowsHeardWords() {
        FloatingRig rig;
        rig.start(Settings::Layout::dynamicIsland, Settings::Advance::followVoice);
        QTRY_VERIFY(rig.panel());
        auto* view = qobject_cast<PrompterIslandView*>(rig.panel()->content());
        QTRY_VERIFY(rig.host.rehearseState().kind == RehearsalDirector::State::Kind::mine);
        QTRY_COMPARE(rig.controller.screen().status, PrompterScreen::Status::listening);
        PrompterIslandLine* line = view->line();
        const auto chunks = line->chunks();
        QVERIFY(chunks.size() >= 2);
        // Chunk bounds are positions in the whole line, so start + 3 lies inside the second chunk
        // and brings it up. The heard part and the rest must join to the exact chunk text, with
        // nothing lost or doubled at the cut.
        rig.host.setMatched(chunks[1].start + 3);
        QCOMPARE(line->chunkIndex(), 1);
        const auto [heard, rest] = line->shownParts();
        QCOMPARE(heard + rest, chunks[1].text);
        // A position beyond the line is held at its end: the last chunk shows, with all of it
        // heard.
        rig.host.setMatched(chunks.back().end + 50);
        QCOMPARE(line->chunkIndex(), int(chunks.size()) - 1);
        QCOMPARE(line->shownParts().first, chunks.back().text);
        // No timed advance while the voice leads.
        rig.host.setMatched(0);
        // 25 s is longer than the 20 s limit on a chunk's stay, so a timed change would have
        // happened by now.
        rig.host.time.pass(25);
        QCOMPARE(line->chunkIndex(), 0);
    }

    // With motion allowed, the island grows and shrinks over 0.16 s, and the overlay's column
    // slides the old line out as the new one comes in.
    void islandGrowsAndLinesChangeInMotion() {
        PrompterWindowController::reduceMotion() = [] { return false; };
        FloatingRig rig;
        rig.start(Settings::Layout::dynamicIsland);
        QTRY_VERIFY(rig.panel());
        PrompterFloatingWindow* panel = rig.panel();
        auto* view = qobject_cast<PrompterIslandView*>(panel->content());
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->height(), 56);

        QVariantAnimation& growth = panel->expansion();
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(view, &enter);
        QVERIFY(panel->isExpanded());
        QCOMPARE(growth.state(), QAbstractAnimation::Running);
        QCOMPARE(growth.duration(), 160);
        // Pausing stops the real clock from moving the animation, while setCurrentTime still
        // applies the value. Halfway, at 80 of 160 ms, only a height strictly between 56 and 110
        // is asked for, so the check does not depend on the easing curve.
        growth.pause();
        growth.setCurrentTime(80);
        QVERIFY2(panel->height() > 56 && panel->height() < 110,
                 qPrintable(QString::number(panel->height())));
        QCOMPARE(panel->geometry().top(), QGuiApplication::primaryScreen()->geometry().top());
        // Reaching the end of its duration stops an animation even when it was paused, so Stopped
        // is expected here without a resume.
        growth.setCurrentTime(160);
        QCOMPARE(growth.state(), QAbstractAnimation::Stopped);
        QCOMPARE(panel->height(), 110);

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view, &leave);
        QCOMPARE(growth.state(), QAbstractAnimation::Running);
        growth.pause();
        growth.setCurrentTime(80);
        QVERIFY(panel->height() > 56 && panel->height() < 110);
        growth.setCurrentTime(160);
        QCOMPARE(panel->height(), 56);

        // The next chunk of the same line fades in over the old one.
        QTRY_VERIFY(rig.host.rehearseState().kind == RehearsalDirector::State::Kind::mine);
        QTRY_VERIFY(rig.controller.screen().current);
        PrompterIslandLine* line = view->line();
        QVERIFY(line->chunks().size() >= 2);
        QCOMPARE(line->chunkIndex(), 0);
        QCOMPARE(line->chunkChange().state(), QAbstractAnimation::Stopped);
        const auto solo = line->grab().toImage();
        rig.host.time.pass(
            std::clamp(double(PrompterChunker::words(line->chunks()[0].text).size()) / 2.5, 0.8,
                       20.0) +
            0.05);
        QCOMPARE(line->chunkIndex(), 1);
        QVariantAnimation& fade = line->chunkChange();
        QCOMPARE(fade.state(), QAbstractAnimation::Running);
        QCOMPARE(fade.duration(), 180);
        fade.pause();
        fade.setCurrentTime(0);
        QCOMPARE(line->grab().toImage(), solo);  // the old chunk still shows
        fade.setCurrentTime(180);
        QCOMPARE(fade.state(), QAbstractAnimation::Stopped);
        QVERIFY(line->grab().toImage() != solo);
        rig.controller.stop();

        // With both parts chosen the first line is the user's too, and the next command leads from
        // one own line to another.
        rig.start(Settings::Layout::overlay, Settings::Advance::manual,
                  {QStringLiteral("SAM"), QStringLiteral("JO")});
        QTRY_VERIFY(rig.panel());
        auto* overlay = qobject_cast<PrompterOverlayView*>(rig.panel()->content());
        QVERIFY(overlay);
        QTRY_VERIFY(rig.host.rehearseState().kind == RehearsalDirector::State::Kind::mine);
        QTRY_VERIFY(rig.controller.screen().current);
        QVariantAnimation& slide = overlay->lineTransition().animation();
        QTRY_COMPARE(slide.state(), QAbstractAnimation::Stopped);  // the run's first line settles
        QVERIFY(rig.controller.screen().current);
        // Text and key are copied before the command, as the screen describes the new line
        // afterwards. The key, not the text, tells that the line changed, since two lines may read
        // the same.
        const QString old = *rig.controller.screen().current;
        const auto oldKey = rig.controller.screen().currentKey;
        rig.controller.perform(PrompterCommand::next);
        QTRY_VERIFY(rig.controller.screen().currentKey &&
                    rig.controller.screen().currentKey != oldKey);
        QCOMPARE(slide.state(), QAbstractAnimation::Running);
        slide.pause();
        slide.setCurrentTime(100);
        // Taken as a value, so midway keeps the halfway state. At 100 ms the old line is still
        // carried in leaving; at the end it is dropped and entrance is exactly 1.
        const PrompterTextColumn midway = overlay->column();
        QVERIFY(midway.entrance > 0 && midway.entrance < 1);
        QVERIFY(midway.leaving);
        QCOMPARE(midway.leaving->text, old);
        slide.setCurrentTime(slide.duration());
        QVERIFY(!overlay->column().leaving);
        QCOMPARE(overlay->column().entrance, 1.0);
    }

    // On X11 both panels ask for every workspace; elsewhere they open without it. The check runs
    // this test again as a child on a virtual X display.
    void panelsJoinEveryWorkspace() {
        // The child started below takes this branch, as its platform is set to xcb; so does a test
        // run started on X11 directly. It must return here, or the child would start a child of
        // its own.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            FloatingRig rig(false);
            for (const auto layout : {Settings::Layout::dynamicIsland, Settings::Layout::overlay}) {
                rig.start(layout);
                QTRY_VERIFY(rig.panel() && rig.panel()->isVisible());
                // The property may reach the server a little after the window shows, and an unset
                // one compares as unequal, so the check is repeated until it arrives or time runs
                // out.
                QTRY_COMPARE(desktopOf(rig.panel()),
                             std::optional<uint32_t>(PrompterWorkspaces::allDesktops));
                rig.controller.stop();
                QVERIFY(!rig.panel());
            }
            return;
        }
        {
            QWidget plain;
            QVERIFY(!PrompterWorkspaces::joinAll(&plain));  // offscreen: nothing to ask
        }
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            QSKIP("Xvfb is not installed (scripts/setup installs xvfb)");
        }
        // Starting from the process id makes parallel runs unlikely to pick the same display: id
        // 12345 gives 70 + 45 = 115. A number whose socket or lock file exists is passed over.
        int display = 70 + int(getpid() % 300);
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
               QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))) {
            ++display;
        }
        QProcess server;
        vivevod::test::endWithTest(server);
        server.start(xvfb, {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x800x24"),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(server.waitForStarted());
        // Runs on every return from here on, a failed check included, since those return from the
        // function. It is declared after server and so acts before the QProcess is destroyed.
        const auto stopServer = qScopeGuard([&server] {
            server.terminate();
            if (!server.waitForFinished(5000)) {
                server.kill();
                server.waitForFinished(5000);
            }
        });
        // waitForStarted only says that the process runs; the socket file shows that the server
        // has come far enough to be connected to.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)),
                                 15000);
        // Gives the child a runtime directory of its own. Declared before child, it is removed
        // only after child is gone.
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        vivevod::test::endWithTest(child);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("-class"), QStringLiteral("PrompterFloatingTest"),
                     QStringLiteral("panelsJoinEveryWorkspace")});
        QVERIFY(child.waitForStarted());
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished(5000);
            QFAIL("the check on the X display did not finish");
        }
        const QByteArray output = child.readAll();
        // A crash gives a status other than NormalExit. Exit code 0 alone is not enough, as a
        // skipped test also ends with 0, so the PASS line is looked for as well.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        QVERIFY2(output.contains("PASS   : PrompterFloatingTest::panelsJoinEveryWorkspace()"),
                 output.constData());
    }

    void fullScreenShowsNoPanel() {
        FloatingRig rig;
        rig.start(Settings::Layout::fullScreen);
        QTRY_VERIFY(PrompterWindowController::window(rig.controller));
        // The controller has opened its full-screen window by itself; asking for a floating panel
        // directly must still give none, since the layout is neither island nor overlay.
        PrompterFloatingWindow::present(rig.controller, std::nullopt);
        QVERIFY(!rig.panel());
    }
};

VIVEVOD_REGISTER_TEST(PrompterFloatingTest);
#include "PrompterFloatingTest.moc"

/*
 * Qt Test cases that run the prompter's full-screen window, its control bar, its text column and
 * its start sheet, checking them through key clicks, mouse clicks and rendered pixels. Window
 * tests build a rig that binds a controller to a rehearsal host, begins a run through the start
 * sheet model and then reads the results back from controller, host and recorded run events.
 * Column and transition tests need no window: they paint into an image and compare pixels. The rig
 * and the per-test setup both write to static hooks, so rigs must not overlap in time. Setting
 * VIVEVOD_RENDER_DIR additionally saves some of the pictures as PNG files.
 */
#include "PrompterTestSupport.h"
#include "prompter/PrompterController.h"
#include "prompter/PrompterControls.h"
#include "prompter/PrompterKeys.h"
#include "prompter/PrompterStartSheet.h"
#include "prompter/PrompterWindow.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace vivevod;
using namespace vivevod::prompter_test;
using Settings = PrompterSettings;

// Qt Test stores table columns as QVariant, so the optional command needs a metatype before it can
// be used in addColumn and QFETCH. The macro has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(std::optional<vivevod::PrompterCommand>)

namespace {

// ALEX, the part the rig plays, has two speeches, and the first one follows a line by MAYA and
// carries a parenthetical. That single opening therefore exercises both the current line and its
// tag.
std::vector<ScriptElement> windowScript() {
    return {element(ElementType::sceneHeading, "INT. STUDIO - NIGHT"),
            element(ElementType::character, "MAYA"),
            element(ElementType::dialogue, "Are we rolling?"),
            element(ElementType::character, "ALEX"),
            element(ElementType::parenthetical, "(whispering)"),
            element(ElementType::dialogue,
                    "Since you walked in. Say the line the way you said "
                    "it this morning, before the coffee."),
            element(ElementType::character, "MAYA"),
            element(ElementType::dialogue,
                    "I was never going to leave without telling you the "
                    "truth about the lighthouse."),
            element(ElementType::character, "ALEX"),
            element(ElementType::dialogue, "Then tell me."),
            element(ElementType::character, "MAYA"),
            element(ElementType::dialogue, "Tomorrow.")};
}

// Members are destroyed in reverse order, so the controller goes before the host it is bound to.
// Keep host declared first.
struct WindowRig {
    RehearsalHost host{windowScript()};
    PrompterController controller;
    std::vector<RunEvent> events;

    WindowRig() {
        // The controller waits through the host's own time source, which has to be installed
        // before a run begins.
        controller.sleep = host.time.sleeper();
        // The hook is static and captures this rig's address, so a rig must stay where it was
        // built, and a second one alive at the same time would take over the recording.
        TableReadTelemetry::prompterEventHook() = [this](const PrompterRunEvent& e) {
            events.push_back(RunEvent::of(e));
        };
        controller.bind(&host);
    }
    ~WindowRig() {
        // Stopping comes first, while the event list and the host still exist for whatever the
        // stop reports. Clearing the hook afterwards keeps later runs from calling into a
        // destroyed rig.
        controller.stop();
        TableReadTelemetry::prompterEventHook() = nullptr;
    }
    // Begins a run the way a user would: open the sheet, choose ALEX, apply the settings, begin.
    // It may be called again on the same rig after a stop.
    void start(Settings settings) {
        controller.openStartSheet(TableReadScope::wholeScript(), std::nullopt);
        PrompterStartSheetModel* sheet = controller.startSheet();
        // Toggling flips the choice, so a sheet that opens with ALEX already selected must be left
        // alone or the second start would drop the part.
        if (!sheet->mine().contains(QStringLiteral("ALEX"))) {
            sheet->toggle(QStringLiteral("ALEX"));
        }
        sheet->setSettings(settings);
        controller.begin(*sheet);
    }
    // Looked up afresh on each call, because presenting again replaces the window and stopping
    // leaves none, in which case the result is null.
    PrompterWindow* window() const { return PrompterWindowController::window(controller); }
    std::size_t finishedEvents() const {
        return std::size_t(std::count_if(events.begin(), events.end(), [](const auto& e) {
            return e.kind == RunEvent::Kind::finished;
        }));
    }
};

// Paints a column onto an image of the canvas size, so two columns can be compared pixel by pixel.
// A PNG is written only when the caller gives a name and the environment variable is set.
QImage renderColumn(const PrompterTextColumn& column, const char* name = nullptr) {
    QImage image(column.canvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels. Without the fill, image comparisons and the
    // brightness scan would read random data.
    image.fill(Qt::black);
    QPainter painter(&image);
    column.paint(painter);
    // The painter must let go of the image before it is saved or returned.
    painter.end();
    if (const QString dir = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
        !dir.isEmpty() && name != nullptr) {
        image.save(dir + QStringLiteral("/prompter-%1.png").arg(QString::fromLatin1(name)));
    }
    return image;
}

}  // namespace

// Qt Test runs the private slots as tests, apart from init and the slot ending in _data. Tests
// build their own rig, models or columns, so they do not depend on each other's order.
class PrompterWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function and each data row, so windows are built with
    // reduced motion on. lineTransition still animates because it passes its own flag to follow.
    void init() {
        PrompterWindowController::reduceMotion() = [] { return true; };
    }

    // Qt Test finds this table by its name, the test's name plus _data. Column names and types
    // must match the QFETCH lines in keyTable exactly, or the fetch fails at run time.
    void keyTable_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<std::optional<PrompterCommand>>("command");
        // Modifiers travel as a plain int, which needs no metatype of its own, and keyTable turns
        // them back into flags. The order of the stream operators must follow the order of the
        // columns.
        const auto row = [](const char* name, int key, Qt::KeyboardModifiers modifiers,
                            std::optional<PrompterCommand> command) {
            QTest::newRow(name) << key << int(modifiers) << command;
        };
        row("space", Qt::Key_Space, Qt::NoModifier, PrompterCommand::next);
        // Shift and the keypad flag do not change what a navigation key does, so these rows expect
        // the same command as the bare key.
        row("shift space", Qt::Key_Space, Qt::ShiftModifier, PrompterCommand::next);
        row("shift right", Qt::Key_Right, Qt::ShiftModifier, PrompterCommand::next);
        row("keypad page down", Qt::Key_PageDown, Qt::KeypadModifier, PrompterCommand::next);
        row("left", Qt::Key_Left, Qt::NoModifier, PrompterCommand::previous);
        row("page up", Qt::Key_PageUp, Qt::NoModifier, PrompterCommand::previous);
        row("home", Qt::Key_Home, Qt::NoModifier, PrompterCommand::restart);
        row("escape", Qt::Key_Escape, Qt::NoModifier, PrompterCommand::close);
        row("ctrl period", Qt::Key_Period, Qt::ControlModifier, PrompterCommand::togglePause);
        row("ctrl equal", Qt::Key_Equal, Qt::ControlModifier, PrompterCommand::larger);
        row("ctrl shift plus", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier,
            PrompterCommand::larger);
        row("ctrl minus", Qt::Key_Minus, Qt::ControlModifier, PrompterCommand::smaller);
        // Qt key codes for printable characters follow Unicode, and U+2212 is the typographic
        // minus sign, a different code from Qt::Key_Minus. Both must make the text smaller.
        row("ctrl minus sign", 0x2212, Qt::ControlModifier, PrompterCommand::smaller);
        // Shift is accepted with plus but underscore is not treated as a shifted minus, so this
        // combination gives no command.
        row("ctrl underscore", Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier,
            std::nullopt);
        row("alt up", Qt::Key_Up, Qt::AltModifier, PrompterCommand::faster);
        row("alt down", Qt::Key_Down, Qt::AltModifier, PrompterCommand::slower);
        // The desktop keeps Ctrl+Alt with the arrows for its workspaces.
        row("ctrl alt up", Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier, std::nullopt);
        row("ctrl alt down", Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier, std::nullopt);
        // Keys that work bare stop working once Ctrl is held, and the period works only with it.
        // An empty optional means the key is not a prompter command.
        row("ctrl space", Qt::Key_Space, Qt::ControlModifier, std::nullopt);
        row("ctrl alt left", Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, std::nullopt);
        row("plain period", Qt::Key_Period, Qt::NoModifier, std::nullopt);
    }
    void keyTable() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(std::optional<PrompterCommand>, command);
        QCOMPARE(PrompterKeys::command(key, Qt::KeyboardModifiers(modifiers)), command);
    }

    // The full-screen run: shown on the screen, answering its keys; Escape stops it once.
    void fullScreenWindowKeysAndEscape() {
        WindowRig rig;
        rig.start(Settings(Settings::Preset::presenter).with(Settings::Layout::fullScreen));
        // The window appears while events are being processed, so its arrival is polled for
        // instead of checked once.
        QTRY_VERIFY(rig.window());
        PrompterWindow* window = rig.window();
        QTRY_VERIFY(window->isFullScreen());
        QCOMPARE(window->screen(), QGuiApplication::primaryScreen());
        QCOMPARE(window->geometry(), QGuiApplication::primaryScreen()->geometry());
        // The window has to be active before the key clicks below, and the controller's
        // windowIsKey flag follows that activation.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(rig.controller.windowIsKey);
        // The current line is ALEX's first speech, not MAYA's opening question, since the rig
        // plays ALEX. The script's "(whispering)" arrives as a tag without its brackets.
        QTRY_COMPARE(rig.controller.screen().current.value_or(QString()),
                     QStringLiteral("Since you walked in. Say the line the way you said it this "
                                    "morning, before the coffee."));
        QCOMPARE(rig.controller.screen().currentTag, std::optional(QStringLiteral("whispering")));

        // The starting size is read instead of assumed, so the test fixes only the step: four up,
        // then four back down.
        const double size = rig.controller.fontSize();
        QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(rig.controller.fontSize(), size + 4);
        QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(rig.controller.fontSize(), size);
        QTest::keyClick(window, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(rig.controller.settings().wordsPerSecond, 3.0);
        // Ctrl+Alt+Up must leave the speed at the 3.0 that Alt+Up has just set.
        QTest::keyClick(window, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(rig.controller.settings().wordsPerSecond, 3.0);
        // Only a change of state is required here, whichever state comes next, and it may take
        // some turns of the event loop.
        const auto before = rig.host.rehearseState();
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(rig.host.rehearseState() != before);

        QTest::keyClick(window, Qt::Key_Escape);
        // These checks do not wait, so Escape has to stop the run, hide the prompter and drop the
        // window before keyClick returns.
        QVERIFY(!rig.controller.isRunning());
        QVERIFY(!rig.controller.isShowing());
        QVERIFY(!rig.window());
        QCOMPARE(rig.finishedEvents(), std::size_t(1));
        QCOMPARE(std::count(rig.host.calls.begin(), rig.host.calls.end(), QStringLiteral("end")),
                 std::ptrdiff_t(1));
        QVERIFY(!rig.controller.windowIsKey);
        // This relies on the window being deleted later by the event loop, not inside the key
        // handler: QPointer must be made from a live object, and it turns null once the deletion
        // has happened.
        QPointer<PrompterWindow> gone(window);
        QTRY_VERIFY(!gone);
    }

    // Leaving full screen by the window manager's hand ends the prompter; presenting twice
    // leaves one window.
    void leavingFullScreenStops() {
        WindowRig rig;
        rig.start(Settings(Settings::Preset::selfTape));
        QTRY_VERIFY(rig.window() && rig.window()->isFullScreen());
        PrompterWindow* first = rig.window();
        // Presenting again during a run must swap in a new window. The old pointer is only
        // compared from here on, not dereferenced.
        PrompterWindowController::present(rig.controller, 5);
        QVERIFY(rig.window() != first);
        QTRY_VERIFY(rig.window()->isFullScreen());
        // Leaves full screen without going through the controller, as a window manager would. The
        // next check does not wait, so the stop must happen within this call.
        rig.window()->showNormal();
        QVERIFY(!rig.controller.isRunning());
        QCOMPARE(rig.finishedEvents(), std::size_t(1));
        QVERIFY(!rig.window());
    }

    // The bar: its items follow the settings; it hides two seconds after the last movement.
    void barFollowsSettingsAndHides() {
        WindowRig rig;
        rig.start(Settings(Settings::Preset::presenter));
        QTRY_VERIFY(rig.window());
        PrompterFullScreenView* view = rig.window()->view();
        QVERIFY(view);
        const auto tips = [view] {
            QStringList list;
            for (QWidget* child : view->bar()->findChildren<QWidget*>()) {
                // isVisibleTo asks whether the item would show if the bar did, so the answer does
                // not depend on the bar being hidden at that moment.
                if (child->isVisibleTo(view->bar()) && !child->toolTip().isEmpty()) {
                    list << child->toolTip();
                }
            }
            return list;
        };
        QStringList shown = tips();
        QVERIFY(!shown.contains(QStringLiteral("Patience")));
        QVERIFY(shown.contains(QStringLiteral("Close (Esc)")));
        QVERIFY(!shown.contains(QStringLiteral("Reader volume")));
        // One speed control is present while the application does not read the other parts. With
        // vivevodReads a second one joins it, along with the reader volume.
        QCOMPARE(view->bar()->findChildren<PrompterSpeedControl*>().size(), 1);

        // The copy keeps the running settings and changes one field. The run is then stopped and
        // started again so that the new window builds its bar from them.
        Settings reads = rig.controller.settings();
        reads.otherParts = Settings::OtherParts::vivevodReads;
        rig.controller.stop();
        rig.start(reads);
        QTRY_VERIFY(rig.window());
        view = rig.window()->view();
        shown = tips();
        QVERIFY(shown.contains(QStringLiteral("Reader volume")));
        QCOMPARE(view->bar()->findChildren<PrompterSpeedControl*>().size(), 2);

        // Pause reads Resume while paused; the other-lines toggle dims.
        auto* pause = view->bar()->findChildren<PrompterBarButton*>()[2];
        // The button was picked by its position among the bar's children, so this check also fails
        // if another button is placed ahead of Pause.
        QCOMPARE(pause->toolTip(), QStringLiteral("Pause"));
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(pause->toolTip(), QStringLiteral("Resume"));
        QCOMPARE(pause->symbol(), QStringLiteral("play.fill"));

        if (const QString dir = qEnvironmentVariable("VIVEVOD_RENDER_DIR"); !dir.isEmpty()) {
            rig.window()->resize(1280, 720);
            // Gives the resized page time to lay out and repaint before it is grabbed.
            QTest::qWait(400);
            view->grab().save(dir + QStringLiteral("/prompter-page.png"));
            rig.controller.setMirror(true);
            rig.controller.setCameraSide(Settings::CameraSide::left);
            view->grab().save(dir + QStringLiteral("/prompter-page-mirrored.png"));
        }
        // A 40 ms interval replaces the normal delay, so the test need not sit through it.
        view->hideTimer().setInterval(40);
        view->pokeBar();
        QVERIFY(view->barVisible());
        QTRY_VERIFY(!view->barVisible());
        // The longer interval leaves the bar up long enough for the polling check to see it. At 40
        // ms it could appear and hide again between two polls.
        view->hideTimer().setInterval(300);
        QTest::mouseMove(view, QPoint(100, 100));
        QTRY_VERIFY(view->barVisible());
        QTRY_VERIFY(!view->barVisible());
    }

    // The page drawn as pixels: the column where the camera side puts it, mirrored in place.
    void columnRendering() {
        PrompterTextColumn column;
        column.canvas = QSizeF(1000, 800);
        column.size = 48;
        column.screen.sceneHeading = QStringLiteral("INT. STUDIO - NIGHT");
        column.screen.cue = QStringLiteral("Are we rolling?");
        column.screen.cueSpeaker = QStringLiteral("MAYA");
        column.screen.current = QStringLiteral("Since you walked in.");
        column.screen.currentSpeaker = QStringLiteral("ALEX");
        column.screen.currentTag = QStringLiteral("whispering");
        column.screen.next = QStringLiteral("Then tell me.");
        column.screen.nextSpeaker = QStringLiteral("ALEX");
        // On a 1000 by 800 canvas the column is 700 wide with 150 left free on each side, and 112
        // + 688 = 800 takes it down to the bottom edge.
        QCOMPARE(column.rect(), QRectF(150, 112, 700, 688));

        const QImage plain = renderColumn(column, "column");
        // Finds the leftmost and rightmost x with a pixel brighter than 60, which skips the black
        // ground and very faint edges. If nothing is lit, the starting values come back: the image
        // width and -1.
        const auto litColumns = [](const QImage& image) {
            int first = image.width(), last = -1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qGray(image.pixel(x, y)) > 60) {
                        first = std::min(first, x);
                        last = std::max(last, x);
                    }
                }
            }
            return std::pair(first, last);
        };
        const auto [first, last] = litColumns(plain);
        QVERIFY(first >= 150 && last < 850);
        QCOMPARE(first, 150);  // the heading's rule starts the column

        column.mirror = true;
        const QImage mirrored = renderColumn(column, "column-mirrored");
        const QRect area(150, 112, 700, 688);
        // The mirrored column must be the exact horizontal flip of the plain one within the same
        // rectangle, so mirroring may not shift the column or lay the text out differently.
        QCOMPARE(mirrored.copy(area), plain.copy(area).mirrored(true, false));

        column.mirror = false;
        column.cameraSide = Settings::CameraSide::right;
        const auto [rightFirst, rightLast] = litColumns(renderColumn(column));
        // A camera on the right moves the column by 90 pixels, from 150 to 240. Its width stays
        // 700, so the right limit becomes 240 + 700 = 940.
        QCOMPARE(rightFirst, 240);
        QVERIFY(rightLast < 940);

        // A canvas one pixel wide leaves no room for text. Painting must cope with that and light
        // nothing, which the scan reports as -1.
        column.canvas = QSizeF(1, 800);
        const QImage nothing = renderColumn(column);
        QCOMPARE(litColumns(nothing).second, -1);
    }

    // The start sheet over its model, with real keys and clicks.
    // A new current line slides in from below while the old one leaves at the top; a changed
    // text under the same line key and reduced motion change it at once.
    void lineTransition() {
        PrompterScreen first;
        first.current = QStringLiteral("Are we rolling?");
        first.currentSpeaker = QStringLiteral("MAYA");
        first.currentKey = QStringLiteral("line-1");
        PrompterScreen second;
        second.current = QStringLiteral("Since you walked in, and not a moment before.");
        second.currentSpeaker = QStringLiteral("ALEX");
        second.currentKey = QStringLiteral("line-2");
        int repaints = 0;
        PrompterLineTransition transition([&repaints] { ++repaints; });
        // Draws a screen as the transition would show it at its current time, while still draws
        // the same screen without a transition and serves as the reference.
        const auto frame = [&transition](const PrompterScreen& screen) {
            PrompterTextColumn column;
            column.canvas = QSizeF(800, 600);
            column.size = 48;
            column.screen = screen;
            transition.apply(column);
            return renderColumn(column);
        };
        const auto still = [](const PrompterScreen& screen) {
            PrompterTextColumn column;
            column.canvas = QSizeF(800, 600);
            column.size = 48;
            column.screen = screen;
            return renderColumn(column);
        };

        // The first line has nothing to replace, so it appears without an animation.
        transition.follow(first, false);
        QCOMPARE(transition.animation().state(), QAbstractAnimation::Stopped);
        QCOMPARE(frame(first), still(first));
        transition.follow(second, false);
        QVariantAnimation& animation = transition.animation();
        QCOMPARE(animation.state(), QAbstractAnimation::Running);
        QCOMPARE(animation.duration(), 350);
        // Pausing takes the clock out of the test: from here time moves only through
        // setCurrentTime, so each frame is repeatable.
        animation.pause();
        animation.setCurrentTime(0);
        QCOMPARE(frame(second), still(first));  // the old line still in place
        animation.setCurrentTime(80);
        // A linear run would have reached 80 / 350, about 0.23, at this point, so a smaller value
        // shows the slow start.
        QVERIFY(animation.currentValue().toDouble() < 80.0 / 350);  // eases in
        animation.setCurrentTime(175);
        const QImage midway = frame(second);
        QVERIFY(midway != still(first) && midway != still(second));
        QVERIFY(repaints > 0);
        // Reaching the full duration ends a QVariantAnimation even when its time is set by hand,
        // so it reports Stopped and the frame equals the settled second line.
        animation.setCurrentTime(350);
        QCOMPARE(animation.state(), QAbstractAnimation::Stopped);
        QCOMPARE(frame(second), still(second));

        // The same line with a changed text: in place.
        PrompterScreen edited = second;
        // The copy keeps the key line-2. The transition tells lines apart by key and not by text,
        // so this counts as the same line.
        edited.current = QStringLiteral("Since you walked in.");
        transition.follow(edited, false);
        QCOMPARE(animation.state(), QAbstractAnimation::Stopped);
        QCOMPARE(frame(edited), still(edited));
        // Reduced motion: the next line at once.
        transition.follow(first, true);
        QCOMPARE(animation.state(), QAbstractAnimation::Stopped);
        QCOMPARE(frame(first), still(first));
    }

    // Walks the sheet from no chosen part to a cancel, with two parts and two displays on offer.
    // Counters stand behind the three callbacks, so each check can tell which of them fired.
    void startSheet() {
        PrompterStartSheetModel model(
            TableReadScope::from(0), {QStringLiteral("MAYA"), QStringLiteral("MARY ANN")},
            {{0, QStringLiteral("Main"), 982}, {1, QStringLiteral("Side"), 1080}}, {},
            Settings(Settings::Preset::selfTape), 0);
        int starts = 0, cancels = 0, changes = 0;
        PrompterStartSheet sheet(
            model, [&] { ++starts; }, [&] { ++cancels; }, [&] { ++changes; });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QVERIFY(sheet.partList()->hasFocus());
        // With no part chosen there is nothing to start, so the button is disabled and Return must
        // not get around it.
        QVERIFY(!sheet.startButton()->isEnabled());
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(starts, 0);
        QCOMPARE(sheet.partBox(QStringLiteral("MARY ANN"))->text(), QStringLiteral("Mary Ann"));
        QVERIFY(sheet.displayPicker()->isVisibleTo(&sheet));

        // The point near the left edge lands on the tick box. The default click goes to the
        // widget's centre, which can lie past the label in a wide row, where a QCheckBox ignores
        // it.
        QTest::mouseClick(sheet.partBox(QStringLiteral("MAYA")), Qt::LeftButton, Qt::NoModifier,
                          QPoint(4, 8));
        QCOMPARE(model.mine(), std::set<QString>{QStringLiteral("MAYA")});
        QCOMPARE(changes, 1);
        QVERIFY(sheet.startButton()->isEnabled());

        // Steady scroll, then the island: the island follows the voice instead.
        sheet.advancePicker()->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the
        // user, so the signal is sent by hand.
        emit sheet.advancePicker()->activated(1);
        QCOMPARE(model.settings().advance, Settings::Advance::steadyScroll);
        // Changing a single setting takes the model off its preset.
        QVERIFY(!model.settings().preset);
        QTest::mouseClick(sheet.layoutCard(Settings::Layout::dynamicIsland), Qt::LeftButton);
        QCOMPARE(model.settings().layout, Settings::Layout::dynamicIsland);
        QCOMPARE(model.settings().advance, Settings::Advance::followVoice);
        // Choosing a display matters only for the full-screen layout, so the island hides the
        // picker.
        QVERIFY(!sheet.displayPicker()->isVisibleTo(&sheet));
        QTest::mouseClick(sheet.layoutCard(Settings::Layout::fullScreen), Qt::LeftButton);
        // The island has already put the advance back to followVoice, so returning to full screen
        // makes the settings match selfTape again and the model reports that preset once more.
        QCOMPARE(model.settings().preset, std::optional(Settings::Preset::selfTape));

        // The cost line only while the application reads the other parts.
        model.setCostLine(QStringLiteral("Voices on this computer · no credits"));
        QVERIFY(sheet.costLine()->isVisibleTo(&sheet));
        sheet.otherPartsPicker()->setCurrentIndex(1);
        emit sheet.otherPartsPicker()->activated(1);
        QCOMPARE(model.settings().otherParts, Settings::OtherParts::nobody);
        QVERIFY(!sheet.costLine()->isVisibleTo(&sheet));

        QTest::keyClick(&sheet, Qt::Key_Escape);
        // Escape must reach the cancel callback once and leave the start count at zero.
        QCOMPARE(cancels, 1);
        QCOMPARE(starts, 0);
    }

    // With MAYA already chosen, the sheet does not put focus on the part list and Return starts at
    // once. No displays are passed in, so the picker stays hidden.
    void startSheetStartsWithReturn() {
        PrompterStartSheetModel model(TableReadScope::wholeScript(), {QStringLiteral("MAYA")}, {},
                                      {QStringLiteral("MAYA")}, Settings(), 0);
        int starts = 0;
        PrompterStartSheet sheet(
            model, [&] { ++starts; }, [] {}, [] {});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QVERIFY(!sheet.partList()->hasFocus());
        QVERIFY(!sheet.displayPicker()->isVisibleTo(&sheet));
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(starts, 1);
    }
};

// Adds the class to the shared test registry. The moc include after it is needed because a
// Q_OBJECT class is defined in this source file, and it must follow the class definition.
VIVEVOD_REGISTER_TEST(PrompterWindowTest);
#include "PrompterWindowTest.moc"

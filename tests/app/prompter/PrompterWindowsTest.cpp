/*
 * Runs the prompter's start sheet and run inside a ContentView, with a RehearsalHost supplying the
 * script and recording calls. Each test attaches the PrompterWindows area to a view, fetches the
 * controller made for that view and swaps its sleep and window hooks. One test then acts through
 * the shared togglePrompter signal and real key and mouse events, the other by loading documents
 * through the view's session. World, host and windows are declared before the view, so the view
 * goes first even when a failed check returns early.
 */
#include "PrompterTestSupport.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "platform/TableReadSignals.h"
#include "platform/UserDefaults.h"
#include "project/FolFile.h"
#include "prompter/PrompterController.h"
#include "prompter/PrompterStartSheet.h"
#include "prompter/PrompterWindows.h"
#include "support/SessionWorld.h"
#include "support/TestRegistry.h"
#include "window/ActiveDocument.h"
#include "window/ContentView.h"
#include "window/DocumentSession.h"
#include "window/WindowArea.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::prompter_test;

namespace {

// The session services of one test.
using PrompterWorld = testsupport::SessionWorld;

// Gives the first start sheet below the window that is on screen, or null. A closed sheet can
// remain a hidden child until it is deleted, so finding one is not enough.
PrompterStartSheet* shownSheet(QWidget* window) {
    for (auto* sheet : window->findChildren<PrompterStartSheet*>()) {
        if (sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

}  // namespace

class PrompterWindowsTest : public QObject {
    Q_OBJECT

  private slots:
    // "Prompter…" in the active window offers the sheet at the caret's scene; Escape cancels;
    // Return with a part starts the run; the same command while it runs stops it.
    void toggleCommandOpensTheSheetOverTheWindow() {
        PrompterWorld world;
        RehearsalHost host(
            {element(ElementType::sceneHeading, "INT. HALL - DAY"),
             element(ElementType::character, "ANNA"), element(ElementType::dialogue, "Hello."),
             element(ElementType::sceneHeading, "EXT. YARD - DAY"),
             element(ElementType::character, "BEN"), element(ElementType::dialogue, "Hi.")});
        // Counted from zero, element 5 is BEN's "Hi." and the nearest scene heading before it is
        // element 3. That is why the sheet is expected to offer from(3).
        host.caret = 5;
        PrompterWindows windows(world.defaults);
        // Every view gets the same host by address, so the host has to outlive both windows and
        // view.
        windows.hostFor = [&host](ContentView&) { return &host; };
        auto view = std::make_unique<ContentView>(world.environment(), DocumentSession::Links{});
        const WindowArea areas[] = {
            {nullptr, [&windows](ContentView& v) { windows.attach(v); }, &PrompterWindows::detach},
        };
        attachWindowAreas(*view, areas);
        PrompterController* controller = PrompterWindows::controller(*view);
        QVERIFY(controller);
        controller->sleep = host.time.sleeper();
        // With empty hooks a run puts up no second window that could take activation from the
        // view.
        controller->presentWindow = [](PrompterController&, std::optional<int>) {};
        controller->dismissWindow = [](PrompterController&) {};
        QVERIFY(host.actionSlots.prompterLineActionProvider);
        view->resize(800, 600);
        view->show();
        view->activateWindow();
        // The signal carries no window, so the view has to be the active one before the command is
        // sent.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));

        TableReadSignals& commands = TableReadSignals::shared();
        emit commands.togglePrompter();
        QTRY_VERIFY(shownSheet(view.get()));
        QCOMPARE(controller->startSheet()->scope(), TableReadScope::from(3));
        PrompterStartSheet* sheet = shownSheet(view.get());
        QTest::keyClick(sheet, Qt::Key_Escape);
        // The controller lets go of the sheet within the key press, while the widget may leave the
        // screen a little later; hence one immediate check and one that polls.
        QVERIFY(!controller->startSheet());
        QTRY_VERIFY(!shownSheet(view.get()));

        emit commands.togglePrompter();
        QTRY_VERIFY(shownSheet(view.get()));
        // Looked up again, because the cancelled sheet may be deleted and the old pointer
        // dangling.
        sheet = shownSheet(view.get());
        // A check box answers only on its indicator and label, so the click goes near the left
        // edge; the centre of a wide box can lie past a short name.
        QTest::mouseClick(sheet->partBox(QStringLiteral("BEN")), Qt::LeftButton, Qt::NoModifier,
                          QPoint(4, 8));
        QTest::keyClick(sheet, Qt::Key_Return);
        QVERIFY(controller->isRunning());
        QTRY_VERIFY(!shownSheet(view.get()));
        // Exactly one call: neither offering the sheet nor cancelling it reached the host.
        QCOMPARE(host.calls, std::vector<QString>{QStringLiteral("start")});

        emit commands.togglePrompter();
        QVERIFY(!controller->isRunning());
        QVERIFY(!controller->startSheet());
        view.reset();  // before the world it lives in
    }

    // A document loaded into the window closes its prompter, running or only offered: the
    // script it showed is gone.
    void aLoadClosesThePrompter() {
        PrompterWorld world;
        RehearsalHost host({element(ElementType::sceneHeading, "INT. HALL - DAY"),
                            element(ElementType::character, "ANNA"),
                            element(ElementType::dialogue, "Hello.")});
        PrompterWindows windows(world.defaults);
        windows.hostFor = [&host](ContentView&) { return &host; };
        auto view = std::make_unique<ContentView>(world.environment(), DocumentSession::Links{});
        const WindowArea areas[] = {
            {nullptr, [&windows](ContentView& v) { windows.attach(v); }, &PrompterWindows::detach},
        };
        attachWindowAreas(*view, areas);
        PrompterController* controller = PrompterWindows::controller(*view);
        QVERIFY(controller);
        controller->sleep = host.time.sleeper();
        // Goes up on present and down on dismiss: 1 means the window is up, 0 that it was closed
        // once, and a second dismissal would show as -1.
        int shown = 0;
        controller->presentWindow = [&shown](PrompterController&, std::optional<int>) { ++shown; };
        controller->dismissWindow = [&shown](PrompterController&) { --shown; };
        CompleteScriptData current;
        current.script.elements = {element(ElementType::sceneHeading, "INT. YARD - DAY")};
        QFile file(world.dir.filePath(QStringLiteral("yard.fol")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(FolFile(1, current, {}, FileMetadata()).encode().value_or(QByteArray()));
        // QFile buffers its writes, so the file is closed before the session reads it.
        file.close();

        controller->openStartSheet(TableReadScope::wholeScript(), std::nullopt);
        QVERIFY(controller->startSheet());
        view->session().openDocument(file.fileName());
        QTRY_VERIFY(!controller->startSheet());

        controller->openStartSheet(TableReadScope::wholeScript(), std::nullopt);
        // The host keeps the script given above, so ANNA can be picked although yard.fol holds
        // only a scene heading.
        controller->startSheet()->toggle(QStringLiteral("ANNA"));
        controller->begin(*controller->startSheet());
        QVERIFY(controller->isRunning());
        QTRY_VERIFY(controller->isShowing());
        QCOMPARE(shown, 1);
        // Reloading the same file counts as a load too, and this time it meets a run in progress.
        view->session().reloadFromDisk();
        QTRY_VERIFY(!controller->isRunning());
        QVERIFY(!controller->isShowing());
        QCOMPARE(shown, 0);
        QCOMPARE(host.calls.back(), QStringLiteral("end"));
        view.reset();  // before the world it lives in
    }
};

VIVEVOD_REGISTER_TEST(PrompterWindowsTest);
#include "PrompterWindowsTest.moc"

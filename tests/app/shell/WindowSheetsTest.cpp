/*
 * Drives the app's windows through a hosted copy of the app, with key presses, mouse clicks and
 * menu items, and checks what the sheets and bars show and what they leave behind. A test usually
 * copies the sample script into a temporary folder, launches the app on the copy and waits for one
 * active window, because focus and shortcuts depend on activation. The hosted app is a single
 * member shared by the tests and is torn down after each of them, so no window carries over.
 * Results that arrive on a later turn of the event loop are polled for, while a plain check means
 * that the result must hold at once.
 */
#include "HostedAppSupport.h"

#include "account/AccountChipView.h"
#include "account/ManualTokenEntryView.h"
#include "documents/OpenDocumentRegistry.h"
#include "editor/chrome/StatusBarView.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorPageGeometry.h"
#include "editor/view/PageViewport.h"
#include "find/FindBarView.h"
#include "find/TitlePageEditorView.h"
#include "pagination/PDFExportSheet.h"
#include "platform/ActionNames.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

// The widget that gets the writer's keys now.
QWidget* keyTarget() {
    // The focus widget is null while no widget of the app has the keys, so the active window
    // stands in for it. That can be null too, which is why callers test the result before they use
    // it.
    if (QWidget* focus = QApplication::focusWidget()) {
        return focus;
    }
    return QApplication::activeWindow();
}

// The text must match whole, and hidden labels are passed over, so a label that keeps its text
// after it was hidden counts as gone.
bool statusShows(ContentView* view, const QString& text) {
    for (QLabel* label : view->statusBar()->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The document window's sheets and bars as the writer meets them: what they leave behind when
// they close, the find bar's keys and counter, a reload from disk, and windows for files that
// cannot be opened.
class WindowSheetsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lives as long as the test object, not one test: queued panel answers and the terminations
    // count sit here, and cleanup() closes what a test launched.
    HostedApp m_hosted;

    // Gives a test its own writable copy of the sample script, so edits and permission changes
    // never touch the original.
    QString sample(const QString& name) {
        const QString path = m_dir.filePath(name);
        // QFile::copy refuses to overwrite, and the rows of a data-driven test ask for the same
        // name twice, so the old copy has to go first.
        QFile::remove(path);
        QFile::copy(QStringLiteral(VIVEVOD_SAMPLES_DIR "/Sample.fol"), path);
        // A copied file takes over the permissions of its source, which may be read-only in the
        // samples folder. The owner's write bit is needed for tests that save.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // Returns null if there is not exactly one view, or if it is not active, within 5 seconds for
    // each wait. QVERIFY cannot be used here because it leaves the function with a bare return, so
    // each caller verifies the pointer itself.
    ContentView* launchWith(const QString& path) {
        m_hosted.launch({path});
        if (!QTest::qWaitFor([] { return HostedApp::views().size() == 1; }, 5000)) {
            return nullptr;
        }
        ContentView* view = HostedApp::views().first();
        // Qt gives no focus widget to an inactive window, so focus checks made before this point
        // could fail by chance.
        if (!QTest::qWaitFor([&] { return view->isActiveWindow(); }, 5000)) {
            return nullptr;
        }
        return view;
    }

  private slots:
    // Runs once before the first launch. Qt builds settings paths from the application name, and
    // on Linux takes the config folder from XDG_CONFIG_HOME, which now lies inside m_dir.
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-window-sheets-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }

    // QTest calls this after each test function and each data row, failed ones included. Without
    // it the next launch would find old windows, and the wait for exactly one view would time out.
    void cleanup() { m_hosted.tearDown(); }

    void quitStillWorksAfterTheTitlePageSheet_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Cancel") << QStringLiteral("Cancel");
        QTest::newRow("Save") << QStringLiteral("Save");
    }
    // Opens the title page sheet with Ctrl+Alt+T, closes it with the row's button and then quits
    // by key, which works only if the focus came back to the document window.
    void quitStillWorksAfterTheTitlePageSheet() {
        QFETCH(QString, button);
        ContentView* view = launchWith(sample(QStringLiteral("Title.fol")));
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        TitlePageEditorView* sheet = nullptr;
        // The assignment is part of the polled expression, so the search is repeated on each try
        // and sheet holds the latest result. The && keeps isVisible() from being called on null.
        QTRY_VERIFY((sheet = view->window()->findChild<TitlePageEditorView*>()) &&
                    sheet->isVisible());
        QPushButton* pressed =
            button == QLatin1String("Save") ? sheet->saveButton() : sheet->cancelButton();
        QTest::mouseClick(pressed, Qt::LeftButton);
        // findChild also returns hidden children, so this passes only once the sheet is no longer
        // a child of the window, not when it is merely hidden. The sheet and pressed pointers must
        // not be used from here on.
        QTRY_VERIFY(!view->window()->findChild<TitlePageEditorView*>());
        // The writer's keys go to the window again, and Ctrl+Q quits.
        QTRY_VERIFY(keyTarget() && keyTarget()->window() == view->window());
        view->session().controller().markSaved();  // nothing to ask about on the way out
        // The key goes to whatever really has the focus, not straight to the canvas. A sheet that
        // left the focus in the wrong place would therefore fail here.
        QTest::keyClick(keyTarget(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(m_hosted.terminations, 1);
    }

    // Account ▸ Enter Sign-In Token… with three scripts open: one sheet, over the window whose
    // menu asked.
    void theTokenSheetOpensOverTheWindowThatAsked() {
        m_hosted.launch(
            {sample(QStringLiteral("One.fol")), sample(QStringLiteral("Two.fol")),
             sample(QStringLiteral("Three.fol"))},
            {}, [](ContentView& view) { view.statusBar()->setAccountChip(new AccountChipView); });
        QTRY_COMPARE(HostedApp::views().size(), 3);
        // The middle one of three windows, so code that simply took the first or the last window
        // would put the sheet over the wrong script.
        QWidget* asking = HostedApp::views().at(1)->window();
        asking->activateWindow();
        // trigger() carries no window with it, so the asking window has to be the active one
        // before the menu item fires.
        QVERIFY(QTest::qWaitForWindowActive(asking));
        QAction* entry =
            findMenuItem(m_hosted.app->menu(), QStringLiteral("Account > Enter Sign-In Token…"));
        QVERIFY(entry);
        entry->trigger();
        QList<ManualTokenEntryView*> sheets;
        // All top-level widgets are searched, so a second sheet over another script would be
        // counted as well. findChildren leaves out the widget it starts from, so a sheet that is a
        // window of its own is found through its parent.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            sheets << window->findChildren<ManualTokenEntryView*>();
        }
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets.first()->parentWidget(), asking);
        QTRY_VERIFY(sheets.first()->isVisible());
        sheets.first()->reject();
    }

    // The export sheet opens with the keys on its first control, and Return there does what the
    // menu item named: File ▸ Export ▸ PDF… saves the PDF, File ▸ Print… prints.
    void theExportSheetStartsOnItsFirstControl_data() {
        // The prints column decides which button must be the default and which of the two results,
        // a print call or a PDF file, must appear.
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("prints");
        QTest::newRow("PDF…") << QStringLiteral("File > Export > PDF…") << false;
        QTest::newRow("Print…") << QStringLiteral("File > Print…") << true;
    }
    void theExportSheetStartsOnItsFirstControl() {
        QFETCH(QString, item);
        QFETCH(bool, prints);
        ContentView* view = launchWith(sample(QStringLiteral("Export.fol")));
        QVERIFY(view);
        int printed = 0;
        ContentView::Dialogs dialogs;
        // Counts print requests instead of printing. It holds a reference to a local variable, so
        // it must not be called after this function has returned.
        dialogs.print = [&printed](const QByteArray&, const QString&) { ++printed; };
        view->setDialogs(dialogs);
        const QString pdf = m_dir.filePath(QStringLiteral("Export.pdf"));
        // Both rows use the same path. Without this, the PDF written by the first row would still
        // be there when the Print… row checks that no file exists.
        QFile::remove(pdf);
        // The answer is queued before the sheet opens, so the file panel has a path to give back
        // when Save asks for one.
        m_hosted.panels.answers.push_back(pdf);
        QAction* entry = findMenuItem(m_hosted.app->menu(), item);
        QVERIFY(entry);
        entry->trigger();
        // Checked without waiting: the sheet must be presented by the time trigger() returns.
        QVERIFY(view->presentedSheet());
        auto* sheet = view->presentedSheet()->findChild<PDFExportSheet*>();
        QVERIFY(sheet);
        QTRY_VERIFY(keyTarget() && keyTarget()->window() == view->presentedSheet());
        auto* first = qobject_cast<QCheckBox*>(QApplication::focusWidget());
        QVERIFY2(first, QApplication::focusWidget()->metaObject()->className());
        QCOMPARE(first->text(), QStringLiteral("Title page"));
        // Return must press the default button and not toggle the check box that has the keys, so
        // its state is kept for comparison.
        const bool titlePage = first->isChecked();
        // The sheet shows which button Return presses.
        QVERIFY((prints ? sheet->printButton() : sheet->saveButton())->isDefault());
        QVERIFY(!sheet->cancelButton()->isDefault());
        // Return sent earlier would meet a disabled Save button in the PDF… row. The Print… row
        // waits for the same sign of readiness.
        QTRY_VERIFY_WITH_TIMEOUT(sheet->saveButton()->isEnabled(), 20000);
        QTest::keyClick(first, Qt::Key_Return);
        QCOMPARE(first->isChecked(), titlePage);  // the sheet goes on the next turn
        QTRY_VERIFY(!view->presentedSheet());
        // The PDF… row must end with 0 print calls and a file on disk, the Print… row with 1 call
        // and no file.
        QCOMPARE(printed, prints ? 1 : 0);
        QCOMPARE(QFile::exists(pdf), !prints);
        // An answer that was not used must not reach the next test, since m_hosted is shared.
        m_hosted.panels.answers.clear();
    }

    // The title page sheet opens with the keys on its first field, Title.
    void theTitlePageSheetStartsOnTitle() {
        ContentView* view = launchWith(sample(QStringLiteral("Keys.fol")));
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        TitlePageEditorView* sheet = nullptr;
        QTRY_VERIFY((sheet = view->window()->findChild<TitlePageEditorView*>()) &&
                    sheet->isVisible());
        // Polled because the focus may arrive after the sheet is visible. The cast gives both
        // sides the same pointer type for the comparison.
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(sheet->field(QStringLiteral("Title"))));
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!view->window()->findChild<TitlePageEditorView*>());
    }

    // A click on the title page shown above the script opens that window's title-page editor.
    void aClickOnTheTitlePageOpensItsEditor() {
        ContentView* view = launchWith(sample(QStringLiteral("Click.fol")));
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        // Turns the title page on explicitly, so the test does not depend on how the view starts
        // out.
        partsOf(*canvas).commands->perform(QString::fromLatin1(ActionNames::cmSetTitlePageVisible),
                                           true);
        QTRY_VERIFY(partsOf(*canvas).viewport->showsTitlePage());
        // The title page lies above the script, so the view has to be at the very top for the
        // click to land on it.
        canvas->verticalScrollBar()->setValue(0);
        // The middle of the title page area, halfway across and halfway down in the view's own
        // coordinates, mapped to the viewport position that the mouse event needs.
        const QPointF onTitlePage = partsOf(*canvas).viewport->mapFromView(QPointF(
            EditorPageGeometry::viewWidth / 2, EditorPageGeometry::titlePageAreaHeight / 2));
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, onTitlePage.toPoint());
        TitlePageEditorView* sheet = nullptr;
        QTRY_VERIFY((sheet = view->window()->findChild<TitlePageEditorView*>()) &&
                    sheet->isVisible());
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!view->window()->findChild<TitlePageEditorView*>());
    }

    // Follows the focus from the editor to the query field and back, because Escape has to close
    // the bar from the editor as well.
    void findBarEscapeFromTheEditorAndTheMatchCounter() {
        ContentView* view = launchWith(sample(QStringLiteral("Find.fol")));
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_F, Qt::ControlModifier);
        auto* bar = view->findChild<FindBarView*>();
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        QTRY_VERIFY(bar->queryField()->hasFocus());
        QTest::keyClicks(bar->queryField(), QStringLiteral("the"));
        // The status bar counts the matches while the bar is open.
        QTRY_VERIFY(statusShows(view, QStringLiteral("Match")));
        // Anchored at both ends, so a label such as "3 of 17" matches and one with more text
        // around it does not. The figures themselves are left open, as they depend on the sample.
        const QRegularExpression counter(QStringLiteral("^\\d+ of \\d+$"));
        bool counted = false;
        for (QLabel* label : view->statusBar()->findChildren<QLabel*>()) {
            counted = counted || (label->isVisible() && counter.match(label->text()).hasMatch());
        }
        QVERIFY(counted);

        // Back in the editor, Escape closes the bar and the counter goes.
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {},
                          canvas->viewport()->rect().center());
        // Escape must come from the editor, so the focus has to have left the query field first.
        QTRY_VERIFY(canvas->hasFocus());
        QTest::keyClick(canvas, Qt::Key_Escape);
        QTRY_VERIFY(!bar->isVisible());
        QVERIFY(!statusShows(view, QStringLiteral("Match")));
    }

    void reloadFromDiskKeepsTheCaretAndTheViewport() {
        const QString path = sample(QStringLiteral("Reload.fol"));
        ContentView* view = launchWith(path);
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        // The script must be laid out and long enough to scroll; otherwise half of the maximum
        // could be 0 and a lost position would go unnoticed.
        QTRY_VERIFY(canvas->verticalScrollBar()->maximum() > 200);
        canvas->setFocus();
        // Moves the caret well away from the start, so a reload that put it back to 0 would be
        // seen.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(canvas, Qt::Key_Down);
        }
        QCoreApplication::processEvents();
        const qsizetype caret = partsOf(*canvas).document->selection().range().location;
        QVERIFY(caret > 0);
        // Set after the caret keys, since moving the caret can scroll the view. The two positions
        // are now independent, and scrolling to the caret alone would not restore this one.
        canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->maximum() / 2);
        const int scroll = canvas->verticalScrollBar()->value();
        QVERIFY(scroll > 0);

        const auto handle = OpenDocumentRegistry::shared().entry(path);
        QVERIFY(handle);
        handle->reloadFromDisk();
        // A polling check would pass at once here, because the values are already right before the
        // reload has done its work. A fixed wait gives it time to disturb them.
        QTest::qWait(100);  // the reload's own turns of the event loop
        QCOMPARE(partsOf(*canvas).document->selection().range().location, caret);
        QCOMPARE(canvas->verticalScrollBar()->value(), scroll);
    }

    // The folder column selects how the path is made impossible to open: as a directory, or as a
    // script without any permissions.
    void filesThatCannotBeOpenedSaySo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder") << QStringLiteral("Folder.fol") << true
                                << QStringLiteral(
                                       "Load failed: \u201cFolder.fol\u201d is a "
                                       "folder, not a document.");
        QTest::newRow("unreadable")
            << QStringLiteral("Locked.fol") << false
            << QStringLiteral(
                   "Load failed: You don't have permission to read \u201cLocked.fol\u201d.");
    }
    void filesThatCannotBeOpenedSaySo() {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(name);
        if (folder) {
            QVERIFY(QDir().mkpath(path));
        } else {
            sample(name);
            QFile::setPermissions(path, QFileDevice::Permissions());
            // Root can read a file whatever its permission bits say, so the failure cannot be
            // produced and the row is skipped.
            if (QFile(path).open(QIODevice::ReadOnly)) {
                QSKIP("this user reads files without permission (root)");
            }
        }
        // Must be registered before the launch that logs the message, and QTest fails the test if
        // it never comes. The name is escaped so that the dot in "Folder.fol" matches only a dot.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("FOL_LOAD ERROR .*") +
                                                              QRegularExpression::escape(name)));
        m_hosted.launch({path});
        // A file that fails to load still gets its window, which is where the error is shown.
        QTRY_COMPARE(HostedApp::views().size(), 1);
        ContentView* view = HostedApp::views().first();
        auto* error = view->findChild<QLabel*>(QStringLiteral("errorLine"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), message);
        QVERIFY(!view->session().loadedURL());
        // Gives the owner access again so that the temporary folder can be removed. The execute
        // bit matters for the directory row, since a folder without it cannot be entered.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

VIVEVOD_REGISTER_TEST(WindowSheetsTest);

#include "WindowSheetsTest.moc"

/*
 * Drives real ContentView windows with synthetic keys, clicks, drops and posted commands, then
 * checks what the writer would see: labels, pixels, the caret, files on disk, settings. Each test
 * builds its own World, and its windows take their environment from it, so they share its
 * settings. Modal dialogs are answered by panels and callbacks set beforehand, or by a zero timer
 * queued before the call that blocks. Posted commands go to the active window, so tests that post
 * them wait for activation first. ThemeStore outlives a test, so a test that changes the theme
 * puts it back.
 */
#include "WindowTestSupport.h"

#include "documents/FileVersionHistory.h"
#include "documents/SaveStatusPopover.h"
#include "editor/chrome/EditorHost.h"
#include "editor/chrome/StatusBarView.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorSignals.h"
#include "editor/engine/RevisionMode.h"
#include "editor/engine/TextStorage.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorPageGeometry.h"
#include "editor/view/EditorViewport.h"
#include "find/FindBarView.h"
#include "outline/BeatBoardView.h"
#include "outline/CharactersTab.h"
#include "outline/LocationsTab.h"
#include "outline/ResizeHandle.h"
#include "outline/SidebarView.h"
#include "pagination/PDFExportSheet.h"
#include "platform/ActionNames.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/ContentViewHostBridge.h"
#include "window/PdfScreenplayImporter.h"
#include "window/WindowSettings.h"
#include "windowing/CommandNames.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace vivevod;
using namespace vivevod::wintest;

namespace {

// Whether the accessibility tree under `root` holds a node named `name`, as a screen reader
// walking it from the window finds it.
bool accessibleTreeHolds(QWidget* root, const QString& name) {
    // An explicit stack stands in for recursion, so a deep tree costs heap and not call depth. The
    // last child pushed is visited first; the order does not matter, since the question is only
    // whether the name occurs.
    std::vector<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(root)};
    int visited = 0;
    // The visit count bounds the walk should the tree be huge or lead back into itself; after
    // 19999 nodes the answer is false.
    while (!pending.empty() && ++visited < 20000) {
        QAccessibleInterface* node = pending.back();
        pending.pop_back();
        // Both the root query and child() may yield null, so nodes are checked when they are taken
        // off the stack and not when they are pushed.
        if (node == nullptr || !node->isValid()) {
            continue;
        }
        // An invisible node does not count as a match itself, but its children are still walked
        // and judged by their own state.
        if (!node->state().invisible && node->text(QAccessible::Name) == name) {
            return true;
        }
        for (int i = 0; i < node->childCount(); ++i) {
            pending.push_back(node->child(i));
        }
    }
    return false;
}

// Clicks the toolbar button that opens `button`'s menu, then the item titled `title` in it.
void chooseFromButtonMenu(QToolButton* button, const QString& title) {
    bool chosen = false;
    // Queued before the click because an opening menu can run an event loop inside the click,
    // which then does not return until the menu closes. The timer fires in that loop and finds the
    // menu there. It captures locals by reference, so this function has to stay alive until it has
    // run, which the wait on `chosen` below sees to.
    QTimer::singleShot(0, button, [&] {
        QMenu* menu = button->menu();
        // Inside the lambda a failed check returns from the lambda alone; `chosen` then stays
        // false and the check after the click fails as well.
        QTRY_VERIFY(menu->isVisible());
        for (QAction* item : menu->actions()) {
            if (item->text() == title) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
                chosen = true;
                return;
            }
        }
        // With no item of that title the menu is closed by hand, so that the click can return and
        // the missing item shows up as a failed check on `chosen`.
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(chosen);
    // The next click on the same button must meet a closed menu, or it would close the menu
    // instead of opening it.
    QTRY_VERIFY(!button->menu()->isVisible());
}

// Whether a swatch icon carries the white checkmark: some pixel near its centre is white.
bool swatchChecked(const QIcon& icon) {
    // The whole image is scanned, by its own width and height, since a pixmap asked for at 14 by
    // 14 can hold more pixels on a scaled display.
    const QImage image = icon.pixmap(QSize(14, 14)).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The alpha bound leaves out transparent pixels and faint edges, and 230 in place of
            // 255 admits a checkmark softened by antialiasing. A swatch colour passes for
            // unchecked as long as one of its channels stays at 230 or below.
            if (c.alpha() > 200 && c.red() > 230 && c.green() > 230 && c.blue() > 230) {
                return true;
            }
        }
    }
    return false;
}

// The width of the page the editor draws: the longest run of paper-coloured pixels across the
// middle of the editor's viewport.
int drawnPaperWidth(EditorHost& host) {
    QWidget* viewport = host.editorParts().view->viewport();
    const QImage image = viewport->grab().toImage();
    const QColor paper = ThemeStore::shared().current().paperBackground;
    // One row of pixels is enough to measure the page, but a glyph or a caret on that row breaks
    // the paper into shorter runs. Callers therefore need a middle row that is free of text.
    const int y = image.height() / 2;
    int longest = 0;
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        // The largest difference of the three channels decides, so a pixel counts as paper when
        // red, green and blue are each less than 4 away from the theme's paper colour.
        const int off =
            std::max({std::abs(qRed(pixel) - paper.red()), std::abs(qGreen(pixel) - paper.green()),
                      std::abs(qBlue(pixel) - paper.blue())});
        // A pixel of another colour sets the run back to zero while the longest one is kept: runs
        // of 300, then 450, then 20 pixels give 450.
        run = off < 4 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// What the editor shows of its text: per paragraph its alignment and indents, then each run of
// characters drawn alike (colour, weight, slant, underline) with its text.
QString shownText(const TextStorage& storage) {
    QString out;
    for (QTextBlock block = storage.document()->begin(); block.isValid(); block = block.next()) {
        // A block's length counts its separator, so an empty paragraph has length 1. Only the last
        // one is left out; empty paragraphs in the middle still add a line to the result. Texts
        // with and without a final line feed therefore compare equal.
        if (block.length() <= 1 && !block.next().isValid()) {
            break;  // the empty paragraph after a final line feed
        }
        const QTextBlockFormat paragraph = block.blockFormat();
        out += QStringLiteral("%1/%2/%3:")
                   .arg(int(paragraph.alignment() & Qt::AlignHorizontal_Mask))
                   .arg(paragraph.leftMargin())
                   .arg(paragraph.rightMargin());
        // Reset for each paragraph, so a paragraph that has text states its look at the start even
        // when the one before ended in the same look.
        QString last;
        const QString text = block.text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            // The storage is indexed by position in the whole document, hence the block's own
            // position plus the offset in it.
            const TextAttributes attrs = storage.attributes(block.position() + i);
            const QFont font = attrs.font();
            const QString look =
                QStringLiteral("%1%2%3%4")
                    .arg(attrs.foreground().color().name(QColor::HexArgb))
                    .arg(font.bold() ? QStringLiteral(" bold") : QString())
                    .arg(font.italic() ? QStringLiteral(" italic") : QString())
                    .arg(font.underline() ? QStringLiteral(" underline") : QString());
            // A new bracket is written only when the look changes. A centred ">FIN<" whose markers
            // are dimmed gives three runs, one for each marker and one for the word, while one
            // drawn in a single look gives one run.
            if (look != last) {
                out += QStringLiteral(" [") + look + QStringLiteral("] ");
                last = look;
            }
            out += text.at(i);
        }
        out += QLatin1Char('\n');
    }
    return out;
}

// Runs `open`, which shows a file chooser over `window`; reads the folder the chooser opens in
// and the file name it proposes, then answers it with `answer` (or Escape when it is empty).
std::pair<QString, QString> chooserAfter(QWidget* window, const std::function<void()>& open,
                                         const QString& answer) {
    QString folder, name;
    // Queued before `open` runs, because a modal chooser blocks `open` in an event loop of its
    // own. The timer fires in that loop, reads the chooser and dismisses it, which lets `open`
    // return.
    QTimer::singleShot(0, window, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        folder = chooser->directory().absolutePath();
        const QStringList chosen = chooser->selectedFiles();
        // A chooser may propose no file at all; the name is then empty instead of a read from an
        // empty list.
        name = chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).fileName();
        if (answer.isEmpty()) {
            QTest::keyClick(chooser, Qt::Key_Escape);
        } else {
            chooser->selectFile(answer);
            // Return goes to the widget that has the focus inside the chooser, as it would from a
            // real keyboard, and so passes through the chooser's own acceptance.
            QTest::keyClick(chooser->focusWidget(), Qt::Key_Return);
        }
    });
    open();
    // By now the chooser has been answered and the lambda has filled both strings. If no file
    // chooser came up they are still empty, and the caller's comparison fails.
    return std::pair{folder, name};
}

// A one-page screenplay PDF of `lines`, one under another at the script's left margin, written
// by Qt's PDF writer.
void writeScriptPdf(const QString& path, const QStringList& lines) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::Letter));
    // At 72 dots per inch one unit is one point, and with the margins at zero the coordinates
    // count from the corner of the sheet. The x of 108 below is thus 1.5 inches from the left
    // edge.
    pdf.setResolution(72);
    pdf.setPageMargins(QMarginsF());
    // Declared after the writer, so it is destroyed first and ends the document before the writer
    // goes. The file is complete once the function has returned.
    QPainter painter(&pdf);
    painter.setFont(QFont(QStringLiteral("Courier Prime"), 12));
    // Baselines run 90, 114, 138 and so on. A Letter page is 792 points high and no new page is
    // ever started, so the 30th line at 786 is the last one to land on the sheet.
    double y = 90;
    for (const QString& line : lines) {
        painter.drawText(QPointF(108, y), line);
        y += 24;
    }
}

}  // namespace

// The window widget with real key events: typing, saving by command, the error line, the unsaved
// dot and the close question.
class ContentViewTest : public QObject {
    Q_OBJECT

  private slots:
    void typeSaveAndCloseWithUnsavedEdits() {
        World world;
        // Autosave has to be off, or the unsaved dot and the "Unsaved" status could go away
        // without the save command that is being tested.
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        ScriptedPanels panels;
        auto* window = new ContentView(world.environment(), {&panels});
        QStringList asked;
        DocumentSession::AlertAnswer answer = DocumentSession::AlertAnswer::cancel;
        ContentView::Dialogs dialogs;
        // The callback reads `answer` by reference, so the test can change the reply between two
        // closes without installing new dialogs. The messages are collected to prove that the
        // question came exactly once.
        dialogs.askToSaveChanges = [&](const QString& message) {
            asked << message;
            return answer;
        };
        window->setDialogs(dialogs);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* name = window->findChild<QLabel*>(QStringLiteral("documentName"));
        auto* dot = window->findChild<QLabel*>(QStringLiteral("unsavedDot"));
        QCOMPARE(name->text(), QStringLiteral("Untitled"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Vivevod Editor"));
        QVERIFY(!dot->isVisible());

        EditorCanvas* canvas = window->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClicks(canvas, QStringLiteral("The rain falls."));
        QCoreApplication::processEvents();
        QTRY_VERIFY(dot->isVisible());
        auto* status = window->findChild<QLabel*>(QStringLiteral("statusLine"));
        QCOMPARE(status->text(), QStringLiteral("Unsaved"));

        const QString path = world.path(QStringLiteral("Storm.fol"));
        // The path has to be waiting before the command is posted: an untitled document asks its
        // panel for one while the save is running.
        panels.answers.push_back(path);
        CommandNames::post(CommandNames::saveDocument);
        // Checked without waiting, so the command must have been delivered and the file written by
        // the time post() returns.
        QVERIFY(!dot->isVisible());
        QCOMPARE(name->text(), QStringLiteral("Storm"));
        // The status says that the document is saved, not how many paragraphs it holds.
        QCOMPARE(status->text(), QStringLiteral("Saved"));
        QCOMPARE(decodeFile(path).current.script.elements.front().content,
                 std::optional<QString>(QStringLiteral("The rain falls.")));
        QCOMPARE(FileVersionHistory::entries(path).size(), std::size_t(1));

        // A failed load shows its error above the editor and keeps the text.
        const QString broken = world.path(QStringLiteral("broken.fol"));
        // The content is no valid project, so the load has to fail. The open text, its file and
        // its name must outlive that failure, which the close question below confirms by still
        // naming Storm.fol.
        writeFile(broken, "not json");
        window->session().loadDocument(broken, false);
        auto* error = window->findChild<QLabel*>(QStringLiteral("errorLine"));
        QVERIFY(error->isVisible());
        QVERIFY(error->text().startsWith(QStringLiteral("Couldn't read")));
        QCOMPARE(partsOf(*canvas).document->textStorage().string(),
                 QStringLiteral("The rain falls."));

        // Closing with unsaved edits asks; Cancel keeps the window, Save writes and closes.
        QTest::keyClicks(canvas, QStringLiteral(" Wind."));
        QCoreApplication::processEvents();
        // The window deletes itself once it has closed, so it is watched through a QPointer, which
        // turns null then. The raw pointer must not be used after the second close.
        QPointer<ContentView> guarded(window);
        QVERIFY(!window->close());
        QCOMPARE(asked,
                 QStringList({QStringLiteral(
                     "Do you want to save the changes you made to \u201cStorm.fol\u201d?")}));
        answer = DocumentSession::AlertAnswer::save;
        // The same question comes again, now answered with Save. The document already has a file,
        // so no further panel answer is queued, and the close goes on once the file is written.
        QVERIFY(window->close());
        QTRY_VERIFY(!guarded);
        QVERIFY(decodeFile(path).current.script.elements.front().content->endsWith(
            QStringLiteral("Wind.")));
    }

    void theSaveStateOpensTheHistoryWhichRestoresIntoTheEditor() {
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        ScriptedPanels panels;
        auto window =
            std::make_unique<ContentView>(world.environment(), DocumentSession::Links{&panels});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        EditorCanvas* canvas = window->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClicks(canvas, QStringLiteral("First."));
        const QString path = world.path(QStringLiteral("Draft.fol"));
        panels.answers.push_back(path);
        CommandNames::post(CommandNames::saveDocument);
        // Typed after the first save, so the two versions in the history hold different text:
        // "First." in the older and "First. Second." in the newer.
        QTest::keyClicks(canvas, QStringLiteral(" Second."));
        CommandNames::post(CommandNames::saveDocument);
        QCOMPARE(FileVersionHistory::entries(path).size(), std::size_t(2));

        auto* saveState = window->findChild<QToolButton*>(QStringLiteral("saveState"));
        QVERIFY(saveState);
        QTest::mouseClick(saveState, Qt::LeftButton);
        SaveStatusPopover* popover = nullptr;
        QTRY_VERIFY((popover = window->findChild<SaveStatusPopover*>()) != nullptr);
        QTRY_VERIFY(popover->isVisible());
        // The list is filled and then read on a worker. Clicking earlier could meet a missing row
        // or one whose state is not known yet.
        QTRY_VERIFY(popover->listed() && !popover->reading());
        QCOMPARE(popover->entries().size(), std::size_t(2));
        // Rows run from newest to oldest, so row 1 is the first save. The button only raises a
        // confirmation; the default button of that sheet carries out the restore.
        QTest::mouseClick(popover->restoreButton(1), Qt::LeftButton);
        QTest::mouseClick(popover->sheetDefaultButton(), Qt::LeftButton);
        QTRY_COMPARE(partsOf(*canvas).document->textStorage().string(), QStringLiteral("First.\n"));
        QTRY_VERIFY(!popover->reading());
        // The restore itself adds an entry: the two saves plus the state from before the restore,
        // which stands first. The writer can thus go back to the text that was replaced.
        QCOMPARE(popover->entries().size(), std::size_t(3));
        QCOMPARE(popover->entries().front().kind, VersionEntry::Kind::beforeRestore);
    }

    // File ▸ Version History… opens the same history, and the keys work it: the newest row has
    // the focus, Down and Up walk the rows, Return asks to restore the row's version, Escape
    // closes the question and then the history.
    void theVersionHistoryWorksFromTheKeyboard() {
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        ScriptedPanels panels;
        auto window =
            std::make_unique<ContentView>(world.environment(), DocumentSession::Links{&panels});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        EditorCanvas* canvas = window->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClicks(canvas, QStringLiteral("First."));
        const QString path = world.path(QStringLiteral("Draft.fol"));
        panels.answers.push_back(path);
        CommandNames::post(CommandNames::saveDocument);
        QTest::keyClicks(canvas, QStringLiteral(" Second."));
        CommandNames::post(CommandNames::saveDocument);
        QCOMPARE(FileVersionHistory::entries(path).size(), std::size_t(2));

        CommandNames::post(CommandNames::showSaveHistory);
        SaveStatusPopover* popover = nullptr;
        QTRY_VERIFY((popover = window->findChild<SaveStatusPopover*>()) != nullptr);
        QTRY_VERIFY(popover->isVisible());
        QVERIFY(window->statusBar()->saveHistoryPopoverVisible());
        // The focus may sit on a widget within a row, so the row is found by ancestry. The result
        // is -1 while the focus is outside the rows or nowhere.
        const auto keyRow = [&]() -> int {
            const QList<QWidget*> rows = popover->rows();
            for (int i = 0; i < rows.size(); ++i) {
                if (rows.at(i)->isAncestorOf(QApplication::focusWidget())) {
                    return i;
                }
            }
            return -1;
        };
        // The focus is looked up anew for each key, since a key can move it between a row, the
        // confirmation sheet and back. A failed check in here leaves only the lambda, so the
        // checks after a press have to catch a key that went nowhere.
        const auto press = [](Qt::Key key) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, key);
        };
        QTRY_COMPARE(keyRow(), 0);
        // The current version has nothing to restore, also when Return comes before the reading
        // on the worker told which version is current.
        press(Qt::Key_Return);
        QTRY_VERIFY(!popover->reading());
        QVERIFY(!popover->restoreSheet());
        // Two saves give rows 0 and 1. The first Down reaches the last row, and the second has to
        // stay there and not wrap around to the top.
        press(Qt::Key_Down);
        QCOMPARE(keyRow(), 1);
        press(Qt::Key_Down);
        QCOMPARE(keyRow(), 1);
        press(Qt::Key_Return);
        QVERIFY(popover->restoreSheet() && popover->restoreSheet()->isVisible());
        // Escape takes away one layer at a time: the question goes, the history stays, and the
        // focus is back on the row that asked. A second Escape would close the history, as happens
        // at the end.
        press(Qt::Key_Escape);
        QVERIFY(!popover->restoreSheet());
        QCOMPARE(keyRow(), 1);
        QVERIFY(window->statusBar()->saveHistoryPopoverVisible());
        // The first Return raises the question for row 1 and the second accepts it, so a restore
        // needs no mouse.
        press(Qt::Key_Return);
        press(Qt::Key_Return);
        QTRY_COMPARE(partsOf(*canvas).document->textStorage().string(), QStringLiteral("First.\n"));
        QTRY_VERIFY(!popover->reading());
        QCOMPARE(popover->entries().size(), std::size_t(3));
        // The list has grown from two to three entries, yet the keyboard stays on row 1. Losing
        // the focus on the rebuild would give -1 here.
        QCOMPARE(keyRow(), 1);
        press(Qt::Key_Up);
        QCOMPARE(keyRow(), 0);
        press(Qt::Key_Escape);
        QTRY_VERIFY(!window->statusBar()->saveHistoryPopoverVisible());
    }

    // The save history opens inside the window, where a screen reader finds it, with the
    // keyboard in it; it closes as a popover does: Escape (the keyboard back in the script), a
    // click on the save state (which does not open it again), a click elsewhere.
    void theSaveHistoryIsInTheWindowAndClosesAsAPopoverDoes() {
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        ScriptedPanels panels;
        auto window =
            std::make_unique<ContentView>(world.environment(), DocumentSession::Links{&panels});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        EditorCanvas* canvas = window->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClicks(canvas, QStringLiteral("First."));
        panels.answers.push_back(world.path(QStringLiteral("Draft.fol")));
        CommandNames::post(CommandNames::saveDocument);
        QTest::keyClicks(canvas, QStringLiteral(" Second."));
        CommandNames::post(CommandNames::saveDocument);
        // Kept for the check further down that a wide confirmation does not push the window itself
        // larger.
        const QSize windowSize = window->size();
        auto* saveState = window->findChild<QToolButton*>(QStringLiteral("saveState"));
        auto* bar = window->findChild<StatusBarView*>();
        QVERIFY(saveState && bar);
        // Looked for before the popover opens as well, so that finding the name later proves that
        // the popover brought it into the tree.
        QVERIFY(!accessibleTreeHolds(window.get(), QStringLiteral("Save History")));

        QTest::mouseClick(saveState, Qt::LeftButton);
        QVERIFY(bar->saveHistoryPopoverVisible());
        auto* popover = window->findChild<SaveStatusPopover*>();
        QVERIFY(popover && popover->isVisible());
        QTRY_VERIFY(popover->restoreButton(1));
        // The popover shares the top-level window and is no window of its own. That is what puts
        // it in the accessibility tree walked from this window.
        QCOMPARE(popover->window(), window.get());
        QVERIFY(accessibleTreeHolds(window.get(), QStringLiteral("Save History")));
        QVERIFY(popover->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == popover);
        // A confirmation in its place widens the popover, never the window; Escape takes it away.
        // A restore asked for while the worker still reads waits for it: the list is read first.
        QTRY_VERIFY(popover->listed() && !popover->reading());
        QTest::mouseClick(popover->restoreButton(1), Qt::LeftButton);
        QVERIFY(popover->restoreSheet() && popover->restoreSheet()->isVisible());
        QTRY_VERIFY(popover->parentWidget()->width() >= popover->restoreSheet()->width());
        QCOMPARE(window->size(), windowSize);
        // The first Escape drops the confirmation along with the pending restore and leaves the
        // history open; the next one closes the history and gives the focus back to the canvas.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!popover->pendingRestore());
        QVERIFY(bar->saveHistoryPopoverVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!bar->saveHistoryPopoverVisible());
        QCOMPARE(QApplication::focusWidget(), canvas);
        QVERIFY(!accessibleTreeHolds(window.get(), QStringLiteral("Save History")));

        QTest::mouseClick(saveState, Qt::LeftButton);
        QVERIFY(bar->saveHistoryPopoverVisible());
        // A press outside a popover closes it, and the same click could then open it again through
        // the button. The short wait gives a late reopening time to show before the second check.
        QTest::mouseClick(saveState, Qt::LeftButton);
        QTRY_VERIFY(!bar->saveHistoryPopoverVisible());
        QTest::qWait(50);
        QVERIFY(!bar->saveHistoryPopoverVisible());

        QTest::mouseClick(saveState, Qt::LeftButton);
        QVERIFY(bar->saveHistoryPopoverVisible());
        // A point in the script's viewport, away from both the popover and the save state, serves
        // as the click elsewhere.
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
        QTRY_VERIFY(!bar->saveHistoryPopoverVisible());
        window->session().controller().markSaved();
    }

    // An imported file is an untitled document that goes by the imported file's name until it
    // is saved: the title bar names "Pilot.fountain" (or "Pilot.pdf"), the title strip its
    // stem; the close question names "Pilot.fol", the file Save writes, and the save panel opens
    // beside the imported file proposing that name.
    void anImportedFileIsNamedInTheHeaderAndTheTitleBar_data() {
        QTest::addColumn<QString>("imported");
        QTest::newRow("Fountain") << "Pilot.fountain";
        QTest::newRow("PDF") << "Pilot.pdf";
    }
    void anImportedFileIsNamedInTheHeaderAndTheTitleBar() {
        QFETCH(QString, imported);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        QTemporaryDir scripts;
        const QString pilot = scripts.filePath(imported);
        // Both kinds carry the same scene: a real PDF drawn by Qt for the one, plain Fountain text
        // for the other. The expectations below are then the same but for the file name in the
        // title bar.
        if (imported.endsWith(QLatin1String(".pdf"))) {
            writeScriptPdf(pilot, {QStringLiteral("INT. LIGHTHOUSE - NIGHT"),
                                   QStringLiteral("The lamp turns.")});
        } else {
            writeFile(pilot, "INT. LIGHTHOUSE - NIGHT\n\nThe lamp turns.\n");
        }
        DocumentSession::Links links;
        // Reading a PDF goes through this link. No panels are linked, so the save further down
        // brings up the window's own file chooser.
        links.pdfImport = &PdfScreenplayImporter::shared();
        auto* window = new ContentView(world.environment(), links);
        QStringList asked;
        ContentView::Dialogs dialogs;
        dialogs.askToSaveChanges = [&](const QString& message) {
            asked << message;
            return DocumentSession::AlertAnswer::cancel;
        };
        window->setDialogs(dialogs);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->session().loadDocument(pilot, false);
        // The import may finish well after the call returns, hence the wait of up to 20 seconds.
        // The name already ends in .fol whatever was imported, while the loaded URL stays empty
        // because no such file has been written.
        QTRY_COMPARE_WITH_TIMEOUT(window->session().loadedFilename(),
                                  std::optional<QString>(QStringLiteral("Pilot.fol")), 20000);
        QCOMPARE(window->session().loadedURL(), std::nullopt);
        auto* name = window->findChild<QLabel*>(QStringLiteral("documentName"));
        QTRY_COMPARE(name->text(), QStringLiteral("Pilot"));
        QCOMPARE(window->windowTitle(), imported);
        // The import counts as an unsaved change, so the close asks and the Cancel answer refuses
        // it. The window lives on and is used for the save below.
        QVERIFY(!window->close());
        QCoreApplication::processEvents();  // the refused close is over, as after a real answer
        QCOMPARE(asked, QStringList{QStringLiteral(
                            "Do you want to save the changes you made to \u201cPilot.fol\u201d?")});

        const QString saved = scripts.filePath(QStringLiteral("Lamp.fol"));
        // Two things are checked at once: the chooser opens in the imported file's folder and
        // proposes Pilot.fol, and it is then answered with Lamp.fol, after which the document goes
        // by that name.
        QCOMPARE(chooserAfter(
                     window, [&] { window->session().saveDocument(false); }, saved),
                 std::pair(scripts.path(), QStringLiteral("Pilot.fol")));
        QTRY_COMPARE(name->text(), QStringLiteral("Lamp"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Lamp.fol"));
        QVERIFY(QFileInfo::exists(saved));
        delete window;
    }

    void commandsReachOnlyTheActiveWindowAndDropsOpenEveryFile() {
        World world;
        const QString a = world.path(QStringLiteral("a.fountain"));
        const QString b = world.path(QStringLiteral("b.fol"));
        writeFile(a, "INT. A - DAY\n\nAction.\n");
        {
            // A helper window writes b.fol and is gone at the end of the block, so the project
            // exists on disk before the two windows under test are made.
            Window saver(world);
            saver.engine.loadElements({element(ElementType::action, QStringLiteral("B."))});
            saver.panels.answers.push_back(b);
            saver.session->saveDocument(false);
        }
        RecordingOpener opener;
        DocumentSession::Links links;
        links.opener = &opener;
        auto* first = new ContentView(world.environment(), links);
        auto* second = new ContentView(world.environment(), {});
        first->show();
        second->show();
        second->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second));
        CommandNames::post(CommandNames::loadSample);
        // Both windows run in one process and see the same posted command. The counts of 0 and 1
        // prove that only the active one acted on it.
        QCOMPARE(first->session().loadGeneration(), 0);
        QCOMPARE(second->session().loadGeneration(), 1);

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        // The event keeps a pointer to the mime data, not a copy, so `mime` has to outlive the
        // delivery.
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Delivered as the drag-and-drop machinery delivers it to the window under the pointer.
        static_cast<QObject*>(first)->event(&drop);
        QTRY_COMPARE(first->session().loadedFilename(),
                     std::optional<QString>(QStringLiteral("a.fol")));
        // A window holds one document: the first file of the drop is loaded in the window itself,
        // the second is put on the pending list, and the opener is asked once for a window to take
        // it.
        QCOMPARE(world.pending().paths(), QStringList({b}));
        QCOMPARE(opener.opened.size(), std::size_t(1));
        first->session().controller().markSaved();
        delete first;
        delete second;
    }

    // The revision demonstration shows each generation's paragraph in that generation's colour,
    // in the text's attributes and on the page.
    void revisionDemoShowsTheGenerationColours() {
        World world;
        auto* window = new ContentView(world.environment(), {});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The spy is in place before the load, so the signal is caught however soon it comes. The
        // colours may be read only after it, because it tells that the generations have been
        // marked.
        QSignalSpy marked(&window->session(), &DocumentSession::revisionDemoMarked);
        window->session().loadRevisionDemo();
        QVERIFY(marked.wait(2000));
        EditorCanvas* canvas = window->editorHost()->editor();
        const TextStorage& text = partsOf(*canvas).document->textStorage();
        const Theme& theme = ThemeStore::shared().current();
        // The first, a middle and the last generation stand for the nine. The opening bracket in
        // the search text ends the number, so "Generation 1 (" cannot match a longer number that
        // starts with 1.
        for (int generation : {1, 5, 9}) {
            const qsizetype at =
                text.string().indexOf(QStringLiteral("Generation %1 (").arg(generation));
            // indexOf gives -1 for a missing paragraph, and that must not be used as a position in
            // the text.
            QVERIFY(at > 0);
            QCOMPARE(text.attributes(at).foreground().color(),
                     QColor(theme.revisionColor(generation)));
        }
        QCoreApplication::processEvents();
        const QImage page =
            canvas->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The attributes alone do not prove that the page is painted in them, so the drawn image
        // is searched for generation 2's colour too.
        const QColor pink = theme.revisionColor(2);
        bool found = false;
        for (int y = 0; y < page.height() && !found; ++y) {
            for (int x = 0; x < page.width() && !found; ++x) {
                const QColor c = page.pixelColor(x, y);
                // The three channel differences are added up and must stay below 30, which leaves
                // room for glyph edges blended with the paper. One such pixel ends both loops.
                found = std::abs(c.red() - pink.red()) + std::abs(c.green() - pink.green()) +
                            std::abs(c.blue() - pink.blue()) <
                        30;
            }
        }
        QVERIFY(found);
        delete window;
    }

    // The window's own file chooser names what it is for: the project's Save As, or an export in
    // a named format (not "Save As" for every one).
    void fileChoosersSayWhatTheyAreFor_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::newRow("save as") << "vivevod.saveAsDocument"
                                 << "Save As";
        // "pdf" is no command but a marker in this table: the test calls exportPDF() with bytes of
        // its own for it, and so passes by the export sheet.
        QTest::newRow("pdf") << "pdf"
                             << "Export PDF";
        QTest::newRow("fountain") << "vivevod.exportFountain"
                                  << "Export Fountain";
        QTest::newRow("final draft") << "vivevod.exportFinalDraft"
                                     << "Export Final Draft";
        QTest::newRow("markdown") << "vivevod.exportMarkdown"
                                  << "Export Markdown";
    }
    void fileChoosersSayWhatTheyAreFor() {
        QFETCH(QString, command);
        QFETCH(QString, title);
        World world;
        auto* window = new ContentView(world.environment(), {});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->session().loadSampleScript();
        // Waits until the sample has reached the outline, so the commands below act on a parsed
        // script and not on an empty one.
        QTRY_VERIFY(!window->editorHost()->editor()->controller()->outline().empty());
        QString shown;
        // Set before the command, since the chooser blocks it. The title is read from inside that
        // loop and Escape then ends it, so nothing is written, and `shown` is filled by the time
        // of the comparison.
        QTimer::singleShot(0, window, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            QWidget* chooser = QApplication::activeModalWidget();
            shown = chooser->windowTitle();
            QTest::keyClick(chooser, Qt::Key_Escape);
        });
        if (command == QLatin1String("pdf")) {
            window->session().exportPDF(QByteArray("%PDF-1.4"));
        } else {
            window->session().performCommand(command);
        }
        QCOMPARE(shown, title);
        window->session().controller().markSaved();
        delete window;
    }

    // A name typed without an extension in the window's save chooser is written with the
    // format's own, so the script opens again from the file manager or the command line.
    void aNameTypedWithoutExtensionTakesTheFormats_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("save as") << "vivevod.saveAsDocument"
                                 << "Rain Check"
                                 << "Rain Check.fol";
        QTest::newRow("pdf") << "pdf"
                             << "Rain Check"
                             << "Rain Check.pdf";
        QTest::newRow("fountain") << "vivevod.exportFountain"
                                  << "Draft"
                                  << "Draft.fountain";
        // The counterpart of the row above: a name that already has the extension must not get it
        // twice, as in Draft.fountain.fountain.
        QTest::newRow("extension typed") << "vivevod.exportFountain"
                                         << "Draft.fountain"
                                         << "Draft.fountain";
    }
    void aNameTypedWithoutExtensionTakesTheFormats() {
        QFETCH(QString, command);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        World world;
        QTemporaryDir folder;
        auto* window = new ContentView(world.environment(), {});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->session().loadSampleScript();
        QTRY_VERIFY(!window->editorHost()->editor()->controller()->outline().empty());
        QTimer::singleShot(0, window, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            chooser->setDirectory(folder.path());
            // "fileNameEdit" is the object name of the name field in Qt's own file dialog. A
            // native system dialog has no such child, so the check below would fail with one.
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setFocus();
            // The field already holds the proposed name. Selecting it makes the typed text replace
            // it and not add to it.
            name->selectAll();
            QTest::keyClicks(name, typed);
            QTest::keyClick(name, Qt::Key_Return);
        });
        if (command == QLatin1String("pdf")) {
            window->session().exportPDF(QByteArray("%PDF-1.4"));
        } else {
            window->session().performCommand(command);
        }
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // The folder is fresh and the whole listing is compared. A file without the extension, or
        // a second file beside the right one, fails the test.
        QTRY_COMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{written});
        window->session().controller().markSaved();
        delete window;
    }

    // The window's file chooser opens beside the document (not in the folder the application was
    // started from); an untitled document's opens where the writer last chose in this window.
    void fileChoosersOpenBesideTheDocument() {
        World world;
        QTemporaryDir scripts;
        const QString path = scripts.filePath(QStringLiteral("Pilot.fol"));
        // The fixture is copied into a temporary folder, so the document's folder differs from the
        // one the process runs in, and the fixture itself cannot be changed.
        QVERIFY(QFile::copy(QStringLiteral(VIVEVOD_FIXTURES_DIR "/project/kept-keys.fol"), path));
        auto* window = new ContentView(world.environment(), {});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->session().loadDocument(path, false);
        QCOMPARE(window->session().loadError(), std::optional<QString>());
        QTRY_COMPARE(window->session().loadedURL(), std::optional<QString>(path));
        // The lambda refers to the `window` variable and not to one fixed window. After the
        // variable is set to the untitled window below, the same lambda drives that one.
        const auto chooserFor = [&](const QString& command, const QString& answer) {
            return chooserAfter(
                window, [&] { window->session().performCommand(command); }, answer);
        };
        const QString here = QFileInfo(path).absolutePath();
        // The empty answer dismisses the chooser, so nothing is written and the document keeps its
        // name for the next case. The export swaps the extension in the proposal; Save As keeps
        // it.
        QCOMPARE(chooserFor(QStringLiteral("vivevod.exportFountain"), QString()),
                 std::pair(here, QStringLiteral("Pilot.fountain")));
        QCOMPARE(chooserFor(QStringLiteral("vivevod.saveAsDocument"), QString()),
                 std::pair(here, QStringLiteral("Pilot.fol")));

        // Untitled: a chosen folder is remembered for the next chooser of this window.
        auto* untitled = new ContentView(world.environment(), {});
        delete window;
        window = untitled;
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->session().loadSampleScript();
        QTRY_VERIFY(!window->editorHost()->editor()->controller()->outline().empty());
        QTemporaryDir elsewhere;
        const QString exported = elsewhere.filePath(QStringLiteral("Draft.fountain"));
        // This export is really written: it is the choice that the window has to remember. The
        // Markdown chooser that follows must open in the same folder, though the document still
        // has no file of its own.
        chooserFor(QStringLiteral("vivevod.exportFountain"), exported);
        QTRY_VERIFY(QFileInfo::exists(exported));
        // Only the folder is compared; which name an untitled document proposes is no concern
        // here.
        QCOMPARE(chooserFor(QStringLiteral("vivevod.exportMarkdown"), QString()).first,
                 QFileInfo(exported).absolutePath());
        window->session().controller().markSaved();
        delete window;
    }

    // The toolbar's beat board button puts the board in the editor's place; a plain click on a
    // card brings the editor back with the caret on that scene (no jump for Go Back), and the
    // next board starts with nothing selected.
    // The error line and the unsaved dot take their colours from the theme in force, and
    // follow a change of theme; so do the status bar and the script's text, which follow the
    // theme store's change signal.
    void labelsTakeTheThemeColours() {
        World world;
        auto* window = new ContentView(world.environment());
        auto* error = window->findChild<QLabel*>(QStringLiteral("errorLine"));
        auto* dot = window->findChild<QLabel*>(QStringLiteral("unsavedDot"));
        EditorCanvas* canvas = window->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClicks(canvas, QStringLiteral("The rain falls."));
        // Style sheets hold colours as text, so the expected ones are written in the same form,
        // with alpha. The theme is read at each call, so the same lambda serves before and after a
        // change.
        auto colours = [&] {
            const Theme& theme = ThemeStore::shared().current();
            return std::pair{QColor(theme.statusError).name(QColor::HexArgb),
                             QColor(theme.accent).name(QColor::HexArgb)};
        };
        // Looks at two things at once: the palette of the status bar and the colour of the
        // script's first character. Text has to be there already, which is why a line was typed
        // above.
        auto followsTheTheme = [&] {
            const Theme& theme = ThemeStore::shared().current();
            const QColor text =
                partsOf(*canvas).document->textStorage().attributes(0).foreground().color();
            return window->statusBar()->palette().color(QPalette::WindowText) ==
                       QColor(theme.chromeText) &&
                   text == QColor(theme.bodyText);
        };
        // The selection is remembered by its ID so that the shared store can be put back at the
        // end; other tests read the same store.
        const QString selected = ThemeStore::shared().selectedID();
        const QString shownDot = dot->styleSheet();
        QVERIFY(error->styleSheet().contains(colours().first));
        QVERIFY(shownDot.contains(colours().second));
        // The other theme is picked by what is in force, so that a real change happens whichever
        // theme the run started with.
        const QString other = ThemeStore::shared().current().id == QLatin1String("midnight")
                                  ? QStringLiteral("sepia")
                                  : QStringLiteral("midnight");
        // The store applies a choice on the next turn of the event loop.
        ThemeStore::shared().set(Theme::byID(other));
        QTRY_COMPARE(ThemeStore::shared().current().id, other);
        QVERIFY(followsTheTheme());
        QVERIFY(dot->styleSheet().contains(colours().second));
        // Finding the new accent is not enough if both themes shared it, so the style sheet must
        // differ from the one noted before.
        QVERIFY(dot->styleSheet() != shownDot);
        QVERIFY(error->styleSheet().contains(colours().first));
        ThemeStore::shared().set(Theme::byID(selected));
        QTRY_COMPARE(ThemeStore::shared().selectedID(), selected);
        QVERIFY(dot->styleSheet().contains(colours().second));
        QVERIFY(followsTheTheme());
        window->session().controller().markSaved();
        delete window;
    }

    void beatBoardStandsInForTheEditor() {
        World world;
        auto* window = new ContentView(world.environment(), {});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->session().loadSampleScript();
        EditorCanvas* canvas = window->editorHost()->editor();
        QTRY_VERIFY(!canvas->controller()->outline().empty());
        QToolButton* button = window->beatBoardButton();
        QCOMPARE(button->toolTip(), QStringLiteral("Toggle Beat Board"));
        QVERIFY(!window->beatBoard());
        QTest::mouseClick(button, Qt::LeftButton);
        // The button writes the setting, and the window follows that setting. Clearing it at the
        // end of the test is therefore the same as leaving the board.
        QVERIFY(world.defaults.boolForKey(WindowSettings::cardsModeVisible));
        QVERIFY(button->isChecked());
        BeatBoardView* board = window->beatBoard();
        QVERIFY(board && board->isVisible());
        QVERIFY(!window->editorHost()->isVisible());
        // Two cards are needed: one to select with Ctrl held and another to open with a plain
        // click.
        QTRY_VERIFY(board->laidOutCards().size() >= 2);
        // A copy, not a reference: the plain click below removes the board along with its list of
        // cards, and the card's location is still needed afterwards.
        const BeatBoardView::Card card = board->laidOutCards().back();
        // Ctrl and click selects without leaving the board. That leaves a selection behind, so the
        // empty selection on the next board means something.
        QTest::mouseClick(board->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          board->cardRect(board->laidOutCards()[0].model.id)->center());
        QCOMPARE(board->selectedCardIDs().size(), 1);
        QTest::mouseClick(board->viewport(), Qt::LeftButton, {},
                          board->cardRect(card.model.id)->center());
        QVERIFY(!world.defaults.boolForKey(WindowSettings::cardsModeVisible));
        QVERIFY(!window->beatBoard());
        QVERIFY(window->editorHost()->isVisible());
        // The caret lands on the card's own paragraph. The empty back stack further down shows
        // that this arrival was not recorded as a jump.
        QTRY_COMPARE(partsOf(*canvas).selection->range().location,
                     qsizetype(card.model.paragraphLocation));
        QVERIFY(canvas->hasFocus());
        QVERIFY(partsOf(*canvas).navigator->navigationHistory().backStack().empty());
        QTest::mouseClick(button, Qt::LeftButton);
        // The second board is a new object, so the earlier pointer must not be used again; the
        // window is asked for the current one.
        QTRY_VERIFY(window->beatBoard());
        QVERIFY(window->beatBoard()->selectedCardIDs().isEmpty());
        world.defaults.setBool(WindowSettings::cardsModeVisible, false);
        window->session().controller().markSaved();
        delete window;
    }

    // The toolbar's revision menu acts on its own window's document and shows the current
    // generation with a checked swatch, in the icon's colour and in the help text.
    void revisionMenuPicksAGenerationAndTurnsItOff() {
        World world;
        // The shared revision mode outlives a test. With null bound to it, a controller left over
        // from earlier cannot stand in for this window's own.
        RevisionMode::shared().bind(nullptr);
        auto* window = new ContentView(world.environment(), {});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        EditorController& controller = window->session().controller();
        QToolButton* button = window->revisionButton();
        QCOMPARE(button->toolTip(),
                 QStringLiteral("Revision Mode off \u2014 pick a generation to start tracking"));
        QStringList titles;
        // The separator is kept in the list as "-", because the indexes used below count it: None
        // is 0, the separator 1, Blue 2 and Pink 3.
        for (const QAction* item : button->menu()->actions()) {
            titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
        }
        QCOMPARE(titles, QStringList({"None", "-", "Blue", "Pink", "Yellow", "Green", "Goldenrod",
                                      "Buff", "Salmon", "Cherry", "Tan"}));

        chooseFromButtonMenu(button, QStringLiteral("Pink"));
        QVERIFY(controller.revisionEnabled());
        QCOMPARE(controller.currentRevisionGeneration().level, 2);
        QCOMPARE(button->toolTip(), QStringLiteral("Revision Mode on \u2014 Pink (gen 2)"));
        const QList<QAction*> items = button->menu()->actions();
        // Pink is generation 2 but item 3 of the menu. Blue next to it must have lost or never had
        // its mark, so exactly the picked one of the two is checked.
        QVERIFY(swatchChecked(items[3]->icon()));
        QVERIFY(!swatchChecked(items[2]->icon()));

        chooseFromButtonMenu(button, QStringLiteral("None"));
        // Turning the mode off keeps the generation at 2, so the writer comes back to the same
        // colour. The checkmark goes all the same, since it shows a generation in use.
        QVERIFY(!controller.revisionEnabled());
        QCOMPARE(controller.currentRevisionGeneration().level, 2);
        QVERIFY(!swatchChecked(items[3]->icon()));
        QVERIFY(button->toolTip().startsWith(QStringLiteral("Revision Mode off")));
        controller.markSaved();
        delete window;
    }

    // The toolbar's focus menu holds the Focus menu's items and writes the window's settings,
    // which the editor follows; its icon and help text follow focus mode however it is switched.
    void focusMenuSwitchesFocusModeAndScope() {
        World world;
        auto* window = new ContentView(world.environment(), {});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QToolButton* button = window->focusButton();
        QCOMPARE(button->toolTip(), QStringLiteral("Focus (Ctrl+D toggles Focus Mode)"));
        QStringList titles;
        // Separators are left out here, because the items are later found by title and not by
        // index.
        for (const QAction* item : button->menu()->actions()) {
            if (!item->isSeparator()) {
                titles << item->text();
            }
        }
        QCOMPARE(titles, QStringList({"Focus Mode", "Paragraph", "Element", "Typewriter Scrolling",
                                      "Show Authorship", "Voice Drift Hints",
                                      "Production Highlight", "Style Check"}));
        // The editor reads what the menu writes.
        const EditorCanvas::Settings& read = window->editorHost()->editor()->settings();
        // `read` refers to the editor's own settings, so each later look at it sees the current
        // values. The checks follow the clicks without a wait beyond the closing of the menu.
        QVERIFY(!read.focusModeEnabled);
        chooseFromButtonMenu(button, QStringLiteral("Focus Mode"));
        QVERIFY(world.defaults.boolForKey(WindowSettings::focusModeEnabled));
        QCOMPARE(button->toolTip(), QStringLiteral("Focus Mode on (Ctrl+D)"));
        QVERIFY(read.focusModeEnabled);
        chooseFromButtonMenu(button, QStringLiteral("Element"));
        QCOMPARE(world.defaults.stringForKey(QStringLiteral("vivevod.focusScope")),
                 QStringLiteral("element"));
        QCOMPARE(read.focusScope, QStringLiteral("element"));
        chooseFromButtonMenu(button, QStringLiteral("Typewriter Scrolling"));
        QVERIFY(read.typewriterScrolling);
        // Written straight into the defaults and not through the menu, to show that the button's
        // help text follows the setting and not the click.
        world.defaults.setBool(WindowSettings::focusModeEnabled, false);
        QCOMPARE(button->toolTip(), QStringLiteral("Focus (Ctrl+D toggles Focus Mode)"));
        window->session().controller().markSaved();
        delete window;
    }
    // A window opens at the zoom its settings hold: a fixed zoom is drawn at that zoom, before
    // and after the window is resized, and fit-to-width fits whatever zoom was saved with it.
    void windowOpensAtTheSavedZoom_data() {
        QTest::addColumn<bool>("fit");
        QTest::newRow("fixed") << false;
        QTest::newRow("fit") << true;
    }
    void windowOpensAtTheSavedZoom() {
        QFETCH(bool, fit);
        constexpr double saved = 0.909;
        World world;
        // Stored before the window is built, because the point is what it opens with. In the "fit"
        // row the same number is present and has to be ignored.
        world.defaults.setDouble(WindowSettings::zoom, saved);
        world.defaults.setBool(WindowSettings::zoomFit, fit);
        auto* window = new ContentView(world.environment(), {});
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        EditorHost& host = *window->editorHost();
        // Evaluated anew at each use, since the editor's width changes with the window. For the
        // fit case the width is divided by the page view's width and held within the zoom limits,
        // so a very wide window stops at the maximum.
        const auto expectedZoom = [&] {
            if (!fit) {
                return saved;
            }
            return std::clamp(host.editorParts().view->width() / EditorPageGeometry::viewWidth,
                              EditorPageGeometry::minimumZoom, EditorPageGeometry::maximumZoom);
        };
        // The first size equals the one the window was opened with, so that round tests the
        // opening zoom and the other two the zoom after growing and shrinking.
        for (const QSize size : {QSize(1200, 800), QSize(1500, 900), QSize(1000, 700)}) {
            window->resize(size);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const double zoom = host.editorParts().viewport->geometry().zoom();
            // The stored number could be right while the page is drawn at another scale, so the
            // zoom is checked first and the painted width after it.
            QVERIFY2(std::abs(zoom - expectedZoom()) < 0.002,
                     qPrintable(QStringLiteral("%1 at %2 wide").arg(zoom).arg(size.width())));
            const double pageWidth = EditorPageGeometry::viewWidth * expectedZoom();
            // Three pixels are allowed for rounding and for the page's softened edges. The script
            // is empty, so no text breaks the row that is measured.
            QVERIFY2(std::abs(drawnPaperWidth(host) - pageWidth) <= 3,
                     qPrintable(QStringLiteral("%1 drawn, %2 wanted at %3 wide")
                                    .arg(drawnPaperWidth(host))
                                    .arg(pageWidth)
                                    .arg(size.width())));
        }
        // Opening the window leaves the saved settings as they were.
        QCOMPARE(world.defaults.boolForKey(WindowSettings::zoomFit), fit);
        QCOMPARE(world.defaults.doubleForKey(WindowSettings::zoom), saved);
        delete window;
    }

    // The theme's workspace colour tints the window behind its chrome, at 0.3 with a dark theme
    // and 0.15 with a light one.
    void theWindowTakesTheThemesTint_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<double>("opacity");
        QTest::newRow("light") << QStringLiteral("light") << 0.15;
        QTest::newRow("sepia") << QStringLiteral("sepia") << 0.3;
        QTest::newRow("midnight") << QStringLiteral("midnight") << 0.3;
    }
    void theWindowTakesTheThemesTint() {
        QFETCH(QString, theme);
        QFETCH(double, opacity);
        const QString selected = ThemeStore::shared().selectedID();
        // A guard and not a last line, since a failed check returns early and the theme would stay
        // changed for later tests. It is declared before the window and so runs after the window
        // is gone.
        const auto restore = qScopeGuard([&selected] {
            ThemeStore::shared().set(Theme::byID(selected));
            QTRY_COMPARE(ThemeStore::shared().selectedID(), selected);
        });
        ThemeStore::shared().set(Theme::byID(theme));
        QTRY_COMPARE(ThemeStore::shared().current().id, theme);
        // The expected opacity doubles as the expected kind of theme: 0.3 demands a dark one and
        // 0.15 a light one. The sepia row therefore also states that sepia counts as dark.
        QCOMPARE(ThemeStore::shared().current().isDark(), opacity > 0.2);
        World world;
        std::unique_ptr<ContentView> window(new ContentView(world.environment(), {}));
        // The unique_ptr owns the window. If closing deleted it as well, it would be deleted
        // twice.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // An empty spot of the title strip, between the outline toggle and the name.
        auto* strip = window->findChild<QWidget*>(QStringLiteral("titleStrip"));
        const QPoint spot = strip->mapTo(window.get(), QPoint(strip->width() / 4, 4));
        const QColor shown = window->grab().toImage().pixelColor(spot);
        const QColor base = window->palette().color(QPalette::Window);
        const QColor workspace = ThemeStore::shared().current().workspaceBackground.resolved();
        // Plain alpha blending of one channel: with 0.2 under, 0.6 over and an opacity of 0.3 the
        // result is 0.2 * 0.7 + 0.6 * 0.3 = 0.32.
        const auto mixed = [&](double under, double over) {
            return under * (1 - opacity) + over * opacity;
        };
        // Allows two steps of an 8-bit channel, as the blend is computed in floating point here
        // but rounded to whole steps when it is painted.
        const auto near = [](double a, double b) { return std::abs(a - b) < 2.5 / 255; };
        QVERIFY2(near(shown.redF(), mixed(base.redF(), workspace.redF())) &&
                     near(shown.greenF(), mixed(base.greenF(), workspace.greenF())) &&
                     near(shown.blueF(), mixed(base.blueF(), workspace.blueF())),
                 qPrintable(shown.name() + QLatin1Char(' ') + base.name() + QLatin1Char(' ') +
                            workspace.name()));
    }

    // The outline, find and assistant toggles show their symbols in the accent colour while
    // their feature is on and in the muted colour while off, with the pointing hand over them.
    void toolbarTogglesShowTheirState() {
        World world;
        std::unique_ptr<ContentView> window(new ContentView(world.environment(), {}));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // The assistant button needs a column to show and hide; a bare widget will do, because
        // only its visibility setting is read here.
        window->setAssistantColumn(new QWidget);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const Theme& theme = ThemeStore::shared().current();
        // Whether the button's symbol is drawn in `colour` (some opaque pixel of it).
        const auto drawnIn = [](QToolButton* button, const QColor& colour) {
            const QImage icon = button->icon().pixmap(QSize(14, 14)).toImage();
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor c = icon.pixelColor(x, y);
                    // A near match within 8 steps on each channel is accepted, but only from
                    // opaque pixels, since the softened edges of a symbol can come close to other
                    // colours.
                    if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < 8 &&
                        std::abs(c.green() - colour.green()) < 8 &&
                        std::abs(c.blue() - colour.blue()) < 8) {
                        return true;
                    }
                }
            }
            return false;
        };
        // Each button is paired with a way to ask whether its feature is on. Two of them live in
        // the settings, while the find bar counts as on when it exists and is visible.
        const std::pair<const char*, std::function<bool()>> toggles[] = {
            {"outlineButton",
             [&] { return world.defaults.boolForKey(WindowSettings::outlineDrawerVisible); }},
            {"findButton",
             [&] {
                 return window->findChild<FindBarView*>() != nullptr &&
                        window->findChild<FindBarView*>()->isVisible();
             }},
            {"vevozButton",
             [&] { return world.defaults.boolForKey(WindowSettings::vevozPanelVisible); }},
        };
        for (const auto& [name, isOn] : toggles) {
            auto* button = window->findChild<QToolButton*>(QString::fromLatin1(name));
            QVERIFY2(button, name);
            QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
            // Three clicks pass through the starting state, its opposite and the starting state
            // again, so the test does not depend on which toggles are on by default.
            for (int click = 0; click < 3; ++click) {
                const bool on = isOn();
                QVERIFY2(drawnIn(button, on ? theme.accent : theme.chromeMutedText), name);
                // The other colour must be absent too. Otherwise a symbol drawn partly in both
                // colours would pass in either state.
                QVERIFY2(!drawnIn(button, on ? theme.chromeMutedText : theme.accent), name);
                QTest::mouseClick(button, Qt::LeftButton);
                QVERIFY2(isOn() != on, name);
            }
        }
    }

    // A scene clicked under its place in the Locations tab, and Alt+Down to a character's next
    // cue in the Characters tab, put the caret on a line far down the script and bring that line
    // into the editor's view, as the outline's jumps do; the keys stay in the tab.
    void navigatorTabsBringTheCaretsLineIntoView_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("target");
        QTest::newRow("a location's scene")
            << int(SidebarView::Tab::locations) << "EXT. LIGHTHOUSE";
        QTest::newRow("a character's next cue") << int(SidebarView::Tab::characters) << "BOB";
    }
    void navigatorTabsBringTheCaretsLineIntoView() {
        QFETCH(int, tab);
        QFETCH(QString, target);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        world.defaults.setBool(WindowSettings::outlineDrawerVisible, true);
        QByteArray script;
        // Forty scenes of filler push the target far below the first screen, so the last check can
        // hold only if the view has scrolled.
        for (int i = 1; i <= 40; ++i) {
            script += "INT. ROOM " + QByteArray::number(i) + " - DAY\n\nThe room waits.\n\n";
        }
        // The lighthouse and Bob occur just once, so the first match of the target text is also
        // the place the caret has to reach.
        script += "EXT. LIGHTHOUSE - NIGHT\n\nBOB\nThe lamp turns.\n";
        const QString path = world.path(QStringLiteral("Far.fountain"));
        writeFile(path, script);
        std::unique_ptr<ContentView> window(new ContentView(world.environment(), {}));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->session().loadDocument(path, false);
        EditorCanvas* canvas = window->editorHost()->editor();
        const EditorViewParts editor = window->editorHost()->editorParts();
        QTRY_VERIFY(editor.document->textStorage().string().contains(target));
        // Paginated, as a script is by the time the writer reaches for the navigators.
        QTRY_VERIFY(!editor.viewport->pageBreaks().empty());
        // Taken once the text has loaded: the position of the heading's or the cue's first
        // character, which is where the caret is expected.
        const qsizetype at = editor.document->textStorage().string().indexOf(target);
        auto* sidebar = window->findChild<SidebarView*>();
        QVERIFY(sidebar && sidebar->isVisible());
        QTest::mouseClick(sidebar->tabButton(SidebarView::Tab(tab)), Qt::LeftButton);
        QWidget* keys = nullptr;
        if (SidebarView::Tab(tab) == SidebarView::Tab::locations) {
            LocationsTab* places = nullptr;
            QTRY_VERIFY((places = window->findChild<LocationsTab*>()) && places->isVisible());
            QTRY_VERIFY(!places->rows().empty());
            QCOMPARE(places->rows().front().name, QStringLiteral("LIGHTHOUSE"));
            // The first click goes to the place itself in row 0, the second to row 1, the scene
            // listed under it. The second one moves the caret.
            QTest::mouseClick(places->viewport(), Qt::LeftButton, {},
                              places->visualRect(places->model()->index(0, 0)).center());
            QTest::mouseClick(places->viewport(), Qt::LeftButton, {},
                              places->visualRect(places->model()->index(1, 0)).center());
            keys = places;
        } else {
            CharactersTab* cast = nullptr;
            QTRY_VERIFY((cast = window->findChild<CharactersTab*>()) && cast->isVisible());
            QTRY_COMPARE(cast->rows().size(), std::size_t(1));
            keys = cast->listView();
            keys->setFocus();
            // Home puts the list on its first row, Bob, the one character of the script. Alt+Down
            // then asks for a cue of his and does not move to another row.
            QTest::keyClick(keys, Qt::Key_Home);
            QTest::keyClick(keys, Qt::Key_Down, Qt::AltModifier);
        }
        QTRY_COMPARE(editor.selection->range(), (TextRange{at, 0}));
        QCoreApplication::processEvents();
        // The caret's line lies inside the editor's visible area.
        const QRectF caret =
            editor.viewport->caretRect().translated(editor.viewport->geometry().containerOrigin());
        // The caret's rectangle is shifted by the container's origin and then mapped to the
        // visible area, so 0 is the top edge and the viewport's height the bottom edge. Both ends
        // of the caret must lie in between.
        const QPointF top = editor.viewport->mapFromView(caret.topLeft());
        const QPointF bottom = editor.viewport->mapFromView(caret.bottomLeft());
        QVERIFY2(top.y() >= 0 && bottom.y() <= canvas->viewport()->height(),
                 qPrintable(QStringLiteral("caret line at %1..%2 of %3")
                                .arg(top.y())
                                .arg(bottom.y())
                                .arg(canvas->viewport()->height())));
        // The jump moves the caret but not the keyboard, so the writer can go on through the list
        // with the next key.
        QVERIFY(keys->hasFocus());
    }

    // A reload from disk puts the caret back where it was, the very end of the text included,
    // and no further than the text reaches.
    void reloadKeepsTheCaretUpToTheEnd() {
        World world;
        ScriptedPanels panels;
        std::unique_ptr<ContentView> window(new ContentView(world.environment(), {&panels}));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        DocumentSession& session = window->session();
        session.loadSampleScript();
        // The sample is untitled and needs a path for its first save. Without a file on disk there
        // would be nothing to reload.
        panels.answers.push_back(world.path(QStringLiteral("Reload.fol")));
        session.performCommand(QString::fromLatin1(CommandNames::saveDocument));
        QVERIFY(!session.controller().isDirty());
        const EditorViewParts editor = window->editorHost()->editorParts();
        const qsizetype length = editor.document->textStorage().length();
        // With at least 11 characters the three positions below differ: 7, the last character at
        // 10 or later, and the very end after it.
        QVERIFY(length > 10);
        for (const qsizetype caret : {length, length - 1, qsizetype(7)}) {
            // Start and end are the same, so this places a bare caret; the range expected
            // afterwards has that location and length 0.
            editor.select(caret, caret);
            session.reloadFromDisk();
            QTRY_COMPARE(editor.selection->range(), (TextRange{caret, 0}));
        }
    }

    // Each change of the outline drawer or the assistant column, by button or menu command, is
    // reported once with its new visibility, however many windows are open.
    void panelTogglesAreReportedOncePerChange() {
        World world;
        RecordingTelemetry telemetry;
        DocumentSession::Links links;
        links.telemetry = &telemetry;
        std::unique_ptr<ContentView> other(new ContentView(world.environment(), links));
        std::unique_ptr<ContentView> window(new ContentView(world.environment(), links));
        // Both windows share the settings and the telemetry. If each reported a change it saw in
        // the settings, one click would give two events.
        for (ContentView* view : {other.get(), window.get()}) {
            view->setAttribute(Qt::WA_DeleteOnClose, false);
            view->setAssistantColumn(new QWidget);
            view->show();
        }
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Commands go by the session's focus, which may follow the window's activation a little
        // later.
        QTRY_VERIFY(window->session().isFocused());
        // Lists the visibility carried by each event of that name, in order. A change reported by
        // both windows would read {false, false} after the first click and fail the comparison.
        const auto reported = [&](const QString& event) {
            QList<bool> visible;
            for (const RecordingTelemetry::Event& e : telemetry.events) {
                if (e.name == event) {
                    visible << e.properties.value(QStringLiteral("visible")).toBool();
                }
            }
            return visible;
        };
        const QString outline = QStringLiteral("feature:outline_drawer_toggled");
        const QString assistant = QStringLiteral("feature:vevoz_panel_toggled");
        // The drawer starts out open, so the first click closes it and reports false. The
        // assistant column starts closed and reports true first.
        QVERIFY(world.defaults.boolForKey(WindowSettings::outlineDrawerVisible));
        QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("outlineButton")),
                          Qt::LeftButton);
        QCOMPARE(reported(outline), QList<bool>{false});
        CommandNames::post(CommandNames::toggleOutline);
        QCOMPARE(reported(outline), (QList<bool>{false, true}));
        QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("vevozButton")),
                          Qt::LeftButton);
        QCOMPARE(reported(assistant), QList<bool>{true});
        CommandNames::post(CommandNames::toggleVevoz);
        QCOMPARE(reported(assistant), (QList<bool>{true, false}));
        // The outline's list is read once more to show that the assistant's two changes were not
        // reported under the outline's name.
        QCOMPARE(reported(outline), (QList<bool>{false, true}));
    }

    // The editor bridge holds the editor of the window shown or made key last, weakly: once
    // that window is gone it yields none until another window is shown.
    void theHostBridgeFollowsTheWindowShownLast() {
        World world;
        auto* first = new ContentView(world.environment(), {});
        auto* second = new ContentView(world.environment(), {});
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QCOMPARE(ContentViewHostBridge::current().view, first->editorHost()->editorParts().view);
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QCOMPARE(ContentViewHostBridge::current().view, second->editorHost()->editorParts().view);
        QVERIFY(ContentViewHostBridge::current().isLive());
        // Nothing is shown anew here: making an already visible window active has to be enough to
        // move the bridge to it.
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));
        QCOMPARE(ContentViewHostBridge::current().view, first->editorHost()->editorParts().view);
        second->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second));
        // Deleted while the bridge points to it. The first window is still open, yet the bridge
        // does not fall back to it; it stays empty until the third one is shown.
        delete second;
        QVERIFY(!ContentViewHostBridge::current().isLive());
        auto* third = new ContentView(world.environment(), {});
        third->show();
        QVERIFY(QTest::qWaitForWindowExposed(third));
        QCOMPARE(ContentViewHostBridge::current().view, third->editorHost()->editorParts().view);
        delete third;
        delete first;
    }

    // The title page stays off the canvas until the writer turns it on (the settings pane
    // says "Off by default"); a document's own choice goes first.
    void titlePageIsOffUntilTheWriterTurnsItOn() {
        World world;
        std::unique_ptr<ContentView> window(new ContentView(world.environment(), {}));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        EditorController& controller = window->session().controller();
        const EditorViewParts editor = window->editorHost()->editorParts();
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("Storm");
        // Setting the metadata is followed by the signal, sent by hand with this controller as its
        // subject, so that the viewport takes the new values in. The same pair is repeated after
        // the change below.
        controller.setScriptMetadata(metadata);
        emit EditorSignals::shared().scriptMetadataDidChange(&controller);
        QVERIFY(!world.defaults.boolForKey(WindowSettings::titlePageVisible));
        QVERIFY(!editor.viewport->showsTitlePage());
        // The viewport follows the setting at once and needs no reload. The metadata has made no
        // choice of its own at this point, so the setting decides.
        world.defaults.setBool(WindowSettings::titlePageVisible, true);
        QVERIFY(editor.viewport->showsTitlePage());
        // The setting is still true, so a hidden title page can only come from the document's own
        // choice.
        metadata.showTitlePageInEditor = false;
        controller.setScriptMetadata(metadata);
        emit EditorSignals::shared().scriptMetadataDidChange(&controller);
        QVERIFY(!editor.viewport->showsTitlePage());
    }

    // The print and export sheets carry the document's name, the sides and cue-script sheets
    // followed by " — Sides" and " — Cue Script"; a print goes out under that name and is
    // reported as "file:print".
    void exportSheetsCarryTheDocumentsName() {
        World world;
        DocumentSession::Links links;
        ScriptedPanels panels;
        RecordingTelemetry telemetry;
        links.panels = &panels;
        links.telemetry = &telemetry;
        std::unique_ptr<ContentView> window(new ContentView(world.environment(), links));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        QStringList printed;
        ContentView::Dialogs dialogs;
        // Stands in for the system's print dialog. It receives the finished PDF and the name,
        // which shows what would have been sent to a printer.
        dialogs.print = [&](const QByteArray& pdf, const QString& name) {
            QVERIFY(pdf.startsWith("%PDF"));
            printed << name;
        };
        window->setDialogs(dialogs);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        DocumentSession& session = window->session();
        // Opens a sheet by command, notes its name and cancels it, so that the next sheet can come
        // up. The wait for it to go matters, because the window holds the sheet it presents until
        // then.
        const auto sheetName = [&](const char* command) {
            session.performCommand(QString::fromLatin1(command));
            auto* sheet = window->presentedSheet()->findChild<PDFExportSheet*>();
            const QString name = sheet->baseFilename();
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
            // The waiting macros end in a bare return and cannot stand in a lambda that returns a
            // string. A plain wait is used, and a sheet that stays is reported through a name that
            // matches nothing.
            const bool gone = QTest::qWaitFor([&] { return window->presentedSheet() == nullptr; });
            return gone ? name : QStringLiteral("(the sheet stayed)");
        };
        QCOMPARE(sheetName(CommandNames::exportPDF), QStringLiteral("Untitled"));
        QCOMPARE(sheetName(CommandNames::generateSides), QStringLiteral("Untitled \u2014 Sides"));
        session.loadSampleScript();
        panels.answers.push_back(world.path(QStringLiteral("Pilot.fol")));
        session.performCommand(QString::fromLatin1(CommandNames::saveDocument));
        QCOMPARE(session.loadedURL(), std::optional(world.path(QStringLiteral("Pilot.fol"))));
        QCOMPARE(sheetName(CommandNames::exportPDF), QStringLiteral("Pilot"));
        QCOMPARE(sheetName(CommandNames::generateSides), QStringLiteral("Pilot \u2014 Sides"));
        QCOMPARE(sheetName(CommandNames::generateCueScript),
                 QStringLiteral("Pilot \u2014 Cue Script"));
        QTRY_VERIFY(!window->presentedSheet());

        session.performCommand(QString::fromLatin1(CommandNames::exportPDF));
        auto* sheet = window->presentedSheet()->findChild<PDFExportSheet*>();
        // The button is enabled once the PDF is ready, which takes a while for a whole script. A
        // click before that would print nothing.
        QTRY_VERIFY_WITH_TIMEOUT(sheet->printButton()->isEnabled(), 20000);
        // Opening the sheet must not count as printing, so the event has to be absent here and
        // present exactly once after the click.
        QVERIFY(!telemetry.names().contains(QStringLiteral("file:print")));
        QTest::mouseClick(sheet->printButton(), Qt::LeftButton);
        QCOMPARE(printed, QStringList{QStringLiteral("Pilot")});
        QCOMPARE(telemetry.names().count(QStringLiteral("file:print")), 1);
        QVERIFY(telemetry.last(QStringLiteral("file:print"))->properties.isEmpty());
    }

    // File ▸ Print… proposes to print to a file beside the script, named as the export names
    // it, as Export does; an untitled script's print goes to the documents folder, never to the
    // process's working folder.
    void printToFileProposesTheScriptsFolder() {
        World world;
        DocumentSession::Links links;
        ScriptedPanels panels;
        links.panels = &panels;
        std::unique_ptr<ContentView> window(new ContentView(world.environment(), links));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        DocumentSession& session = window->session();
        // Runs the whole way from the print command through the sheet to the print dialog, returns
        // the file path the dialog proposes and dismisses it without printing.
        const auto proposed = [&] {
            QString fileField;
            session.performCommand(QString::fromLatin1(CommandNames::printDocument));
            auto* sheet = window->presentedSheet()->findChild<PDFExportSheet*>();
            // The macro's bare return does not compile in a lambda that returns a string, so it is
            // wrapped in a lambda of its own. A timeout leaves only that inner lambda.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(sheet->printButton()->isEnabled(), 20000); }();
            // The print dialog runs its own loop: it is read and dismissed from there.
            QTimer::singleShot(0, [&] {
                QPrintDialog* dialog = nullptr;
                QTRY_VERIFY((dialog = qobject_cast<QPrintDialog*>(
                                 QApplication::activeModalWidget())) != nullptr);
                // "filename" is the object name of the output file field in Qt's own print dialog,
                // so the proposal is read from the field the writer would see.
                auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
                QVERIFY(field);
                fileField = field->text();
                dialog->reject();
            });
            QTest::mouseClick(sheet->printButton(), Qt::LeftButton);
            return fileField;
        };
        session.loadSampleScript();
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The sample has no file yet, so the proposal is the documents folder with the name the
        // session gives its export sheet. After the save below it becomes Pilot.pdf beside
        // Pilot.fol.
        QCOMPARE(proposed(), QDir(documents).filePath(
                                 session.exportSheetBaseFilename(QStringLiteral("printDocument")) +
                                 QStringLiteral(".pdf")));
        panels.answers.push_back(world.path(QStringLiteral("Pilot.fol")));
        session.performCommand(QString::fromLatin1(CommandNames::saveDocument));
        QCOMPARE(proposed(), world.path(QStringLiteral("Pilot.pdf")));
    }

    // The assistant column's leading edge is a handle: dragging it to the left widens the
    // column, to the right narrows it, within 240 ... 520; the width is kept in
    // "vivevod.vevozColumnWidth" and every window follows it.
    void assistantColumnResizesFromItsLeadingEdge() {
        World world;
        world.defaults.setBool(WindowSettings::vevozPanelVisible, true);
        std::unique_ptr<ContentView> window(new ContentView(world.environment(), {}));
        std::unique_ptr<ContentView> other(new ContentView(world.environment(), {}));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        other->setAttribute(Qt::WA_DeleteOnClose, false);
        // The handle belongs to the column, so both windows get a column first, even though its
        // content is an empty widget.
        window->setAssistantColumn(new QWidget);
        other->setAssistantColumn(new QWidget);
        window->resize(1400, 800);
        other->resize(1400, 800);
        window->show();
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(QTest::qWaitForWindowExposed(other.get()));
        QWidget* column = window->assistantColumn();
        ResizeHandle* handle = window->assistantHandle();
        QVERIFY(handle != nullptr);
        QVERIFY(handle->isVisible());
        QCOMPARE(handle->edge(), ResizeHandle::HorizontalEdge::leading);
        QTRY_COMPARE(column->width(), 296);
        QCOMPARE(handle->width(), 8);
        // QRect::right() is the last pixel inside the rectangle, so one is added to get the edge.
        // The handle ends exactly where the column begins, without a gap or an overlap.
        QCOMPARE(handle->geometry().right() + 1, column->geometry().left());
        QCOMPARE(handle->cursor().shape(), Qt::SizeHorCursor);

        // The mouse events go to the native window in its own coordinates, and Qt finds the handle
        // under them. The handle moves as the column grows, so positions relative to the handle
        // would shift during the drag.
        QWindow* surface = window->windowHandle();
        const QPoint start = handle->mapTo(window.get(), handle->rect().center());
        // Offsets count from where the drag began and not from the last move. From 296 wide, -30
        // gives 326 and 30 gives 266; 400 would give -104 and stops at 240, and -400 would give
        // 696 and stops at 520.
        const auto dragTo = [&](int dx, double expected) {
            QTest::mouseMove(surface, start + QPoint(dx, 3));
            QCOMPARE(world.defaults.doubleForKey(WindowSettings::vevozColumnWidth), expected);
        };
        QTest::mousePress(surface, Qt::LeftButton, {}, start);
        dragTo(-30, 326);
        QTRY_COMPARE(column->width(), 326);
        QTRY_COMPARE(other->assistantColumn()->width(), 326);
        dragTo(30, 266);
        dragTo(400, 240);
        dragTo(-400, 520);
        // After both limits have been overrun the width is 296 + 100 = 396 again, so an overrun
        // must not shift the starting point of the drag.
        dragTo(-100, 396);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, start + QPoint(-100, 3));
        // With the button up the pointer no longer drags. If it did, this move would ask for 596
        // and the stored width would change to 520.
        QTest::mouseMove(surface, start + QPoint(-300, 3));
        QCOMPARE(world.defaults.doubleForKey(WindowSettings::vevozColumnWidth), 396.0);
        QTRY_COMPARE(column->width(), 396);
        QTRY_COMPARE(other->assistantColumn()->width(), 396);

        // The handle goes with its column.
        world.defaults.setBool(WindowSettings::vevozPanelVisible, false);
        QVERIFY(!column->isVisible());
        QVERIFY(!handle->isVisible());
    }

    void markersShowAlikeTypedAndReopened_data() {
        QTest::addColumn<bool>("showMarkers");
        QTest::newRow("markers shown") << true;
        QTest::newRow("markers dimmed") << false;
    }

    // A dual-dialogue cue, a line centred with Format > Centered and an empty line centred before
    // it is typed look the same, character for character, while typed and after the script is
    // saved and opened again, with "Show Fountain markers" on and off.
    void markersShowAlikeTypedAndReopened() {
        QFETCH(bool, showMarkers);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        // Set before the window is made, so the typed text and the reopened text are both shown
        // under the same choice.
        world.defaults.setBool(WindowSettings::showFountainMarkers, showMarkers);
        ScriptedPanels panels;
        auto window =
            std::make_unique<ContentView>(world.environment(), DocumentSession::Links{&panels});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        EditorCanvas* canvas = window->editorHost()->editor();
        canvas->setFocus();
        const auto typeLine = [&](const QString& line) {
            QTest::keyClicks(canvas, line);
            QTest::keyClick(canvas, Qt::Key_Return);
        };
        // Goes through the editor's command, as the menu item does, and not by typing the > and <
        // markers.
        const auto centre = [&] {
            partsOf(*canvas).commands->perform(QString::fromLatin1(ActionNames::cmToggleCentered));
        };
        typeLine(QStringLiteral("INT. BARN - DAY"));
        QTest::keyClick(canvas, Qt::Key_Return);
        typeLine(QStringLiteral("BOB"));
        typeLine(QStringLiteral("Hi."));
        QTest::keyClick(canvas, Qt::Key_Return);
        typeLine(QStringLiteral("MAYA ^"));
        typeLine(QStringLiteral("Hello."));
        QTest::keyClick(canvas, Qt::Key_Return);
        QTest::keyClicks(canvas, QStringLiteral("THE END"));
        centre();
        // The caret is taken to the end of the line first, so that Return starts a new paragraph
        // after the closing marker and does not split the centred line.
        QTest::keyClick(canvas, Qt::Key_End);
        QTest::keyClick(canvas, Qt::Key_Return);
        QTest::keyClick(canvas, Qt::Key_Return);
        typeLine(QStringLiteral("~La la la"));
        // The line is still empty here. Centring it first puts the caret between the markers, so
        // "FIN" typed afterwards comes out as ">FIN<".
        centre();
        QTest::keyClicks(canvas, QStringLiteral("FIN"));
        const TextStorage& storage = partsOf(*canvas).document->textStorage();
        const QString typed = shownText(storage);
        // The plain text is pinned down first, so that a failed comparison of the looks later
        // cannot come from a line typed differently. The heading is followed by two Return presses
        // but three line feeds, so the editor adds a blank line there by itself.
        QCOMPARE(storage.string(),
                 QStringLiteral("INT. BARN - DAY\n\n\nBOB\nHi.\n\nMAYA ^\nHello.\n\n>THE END<\n\n"
                                "~La la la\n>FIN<"));

        const QString path = world.path(QStringLiteral("Markers.fol"));
        panels.answers.push_back(path);
        CommandNames::post(CommandNames::saveDocument);
        QVERIFY(!window->session().controller().isDirty());
        window->session().loadDocument(path, false);
        QTRY_COMPARE(window->session().loadedURL(), std::optional<QString>(path));
        // Asked for again after the load and not taken from the earlier reference, so the text
        // read is the one the document holds now.
        const TextStorage& reopened = partsOf(*canvas).document->textStorage();
        // A final line feed added by saving and loading does not matter, because shownText()
        // leaves out an empty last paragraph. Everything else has to agree: alignment, indents,
        // colours, weight, slant and underline.
        QCOMPARE(shownText(reopened), typed);
    }
};

VIVEVOD_REGISTER_TEST(ContentViewTest);

#include "ContentViewTest.moc"

/*
 * Runs the whole application inside the test process and acts on it as a writer would, through
 * menu items, keys and mouse clicks. launch() builds the application with a window factory that
 * makes real root views, and results are read back from the editor's text storage, the session and
 * the files on disk. Choosers, the save question and printing are answered from fixture members,
 * so a test has to set an answer before it triggers the action that asks for it. cleanup() closes
 * the windows and resets that state between tests. Settings, theme and clipboard are shared by the
 * whole process, and several tests put them back through scope guards.
 */
#include "ShellTestSupport.h"
#include "docsync/DocumentSyncCoordinator.h"
#include "editor/chrome/DocumentTotalsPopover.h"
#include "editor/chrome/EditorHost.h"
#include "editor/chrome/StatusBarView.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorClipboard.h"
#include "editor/view/EditorNavigator.h"
#include "fountain/FountainImporter.h"
#include "marks/AuthorshipMarks.h"
#include "pagination/PDFExportSheet.h"
#include "platform/ActionNames.h"
#include "platform/SettingsSignals.h"
#include "platform/UserDefaults.h"
#include "project/FolFile.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsView.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenu.h"
#include "shell/SessionDocumentSyncLink.h"
#include "shell/SessionEnvironment.h"
#include "shell/VivevodApplication.h"
#include "support/TestRegistry.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncEnrollment.h"
#include "window/ActiveDocument.h"
#include "window/ContentView.h"
#include "window/PdfScreenplayImporter.h"
#include "window/RevisionModeFollower.h"
#include "window/WindowFactoryOpener.h"
#include "window/WindowSettings.h"
#include "windowing/RecentDocuments.h"
#include "windowing/WindowIdentifier.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <map>

using namespace vivevod;

namespace {

// File choosers answered from a queue (an empty answer is "cancelled").
struct QueuedPanels : DocumentPanels {
    // Open and save choosers draw from this one queue, front first, so a test pushes its paths in
    // the order in which the choosers will come up.
    std::deque<QString> answers;
    // A log of what each chooser was asked, which shows that it came up and what it offered:
    // exporting Storm.fol, for example, leaves "save:Storm.fountain" here.
    QStringList asked;
    std::optional<QString> chooseFileToOpen(const QStringList& extensions) override {
        asked << QStringLiteral("open:") + extensions.join(QLatin1Char(','));
        return next();
    }
    std::optional<QString> chooseSaveLocation(const QString& suggested,
                                              const QStringList&) override {
        asked << QStringLiteral("save:") + suggested;
        return next();
    }
    // An exhausted queue gives the same result as an empty answer, so a chooser that a test did
    // not foresee is cancelled instead of blocking the run. An empty answer is still popped and so
    // uses up one turn.
    std::optional<QString> next() {
        if (answers.empty()) {
            return std::nullopt;
        }
        const QString answer = answers.front();
        answers.pop_front();
        return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
    }
};

struct AnsweringPrompts : DocumentPrompts {
    // The tests leave this true, so "Revert to Saved" goes ahead without a dialog.
    bool revert = true;
    bool confirmRevert() override { return revert; }
};

// Takes the https links that menu items open. QDesktopServices::setUrlHandler() calls its receiver
// by slot name, hence the QObject with a declared slot; the empty body keeps a browser from
// starting during the menu walk.
struct LinkSink : QObject {
    Q_OBJECT
  public slots:
    void open(const QUrl&) {}
};

// Flattens a menu tree depth first, in the order shown, into the actions that do something. An
// action with a submenu contributes the submenu's items and not itself, since triggering it would
// run nothing of its own.
void collect(QMenu* menu, QList<QAction*>& into) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        if (action->menu()) {
            collect(action->menu(), into);
        } else {
            into.append(action);
        }
    }
}

}  // namespace

// The application as the writer runs it: the shell's document windows hosting the real root view,
// driven through the menu bar on the offscreen platform.
class HostedWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Windows made by the factory hold plain pointers to this member and to m_prompts, so both
    // must outlive the application. They are declared before m_app, and members are destroyed in
    // reverse order, so m_app goes first.
    QueuedPanels m_panels;
    AnsweringPrompts m_prompts;
    // The messages of the save question in the order they came; its size tells how many times
    // closing or quitting has asked.
    QStringList m_asked;
    // Read when the question is put, not at launch, so a test can change the answer between two
    // actions on the same window.
    DocumentSession::AlertAnswer m_answer = DocumentSession::AlertAnswer::cancel;
    // Counts jobs that reached the print dialog with PDF bytes. cleanup() leaves it as it is, so
    // the count runs on from test to test.
    int m_printed = 0;
    std::unique_ptr<VivevodApplication> m_app;

    // Returns the path of a private, writable copy of the sample script. QFile::copy() does not
    // overwrite, so an earlier copy is removed first; it also carries the source's permissions
    // over, so a read-only samples folder would otherwise yield a file that Save cannot write.
    QString copySample(const QString& name) {
        const QString path = m_dir.filePath(name);
        QFile::remove(path);
        QFile::copy(QStringLiteral(VIVEVOD_SAMPLES_DIR "/Sample.fol"), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // Launches the application on `arguments` with the real root view, its file choosers and
    // questions answered by the test.
    void launch(const QStringList& arguments) {
        // The application calls this factory for each document window it opens, so all windows of
        // a test share the same queue, answer and counters.
        m_app = std::make_unique<VivevodApplication>([this] {
            DocumentSession::Links links;
            links.panels = &m_panels;
            links.prompts = &m_prompts;
            links.revisionMode = &RevisionModeFollower::shared();
            links.pdfImport = &PdfScreenplayImporter::shared();
            links.opener = &WindowFactoryOpener::shared();
            links.sync = &SessionDocumentSyncLink::shared();
            auto* view = new ContentView(applicationSessionEnvironment(), links);
            ContentView::Dialogs dialogs;
            // Records the message before answering, so a test can check both that the question was
            // put and how often.
            dialogs.askToSaveChanges = [this](const QString& message) {
                m_asked << message;
                return m_answer;
            };
            dialogs.print = [this](const QByteArray& pdf, const QString&) {
                QVERIFY(pdf.startsWith("%PDF"));
                ++m_printed;
            };
            view->setDialogs(dialogs);
            return view;
        });
        // The delegate's hooks are replaced before start(), so they are in force for the launch
        // itself. This one keeps a quit that passes its review from ending the test process.
        m_app->delegate().terminateApplication = [] {};
        m_app->delegate().quitConfirmation = [] { return false; };
        m_app->delegate().legacyEditionCheck = [] {};
        // Not a first launch: the onboarding is done.
        OOBSessionFlag::shared().active = false;
        // The first entry takes the place of the program name, as in argv; the paths to open
        // follow it.
        m_app->start(QStringList{QStringLiteral("vivevod")} + arguments);
    }

    // Null when no window of the application is active, and also when the active window holds no
    // root view, so callers can poll it while windows come and go.
    static ContentView* activeView() {
        QWidget* window = QApplication::activeWindow();
        return window ? window->findChild<ContentView*>() : nullptr;
    }

    // Waits for a document window hosting a root view to be active; returns its view.
    static ContentView* waitForActiveView() {
        // Activation arrives as a window event, so the event loop has to run before it shows.
        // After five seconds without it the caller gets null, which the tests turn into a failure
        // with QVERIFY.
        if (!QTest::qWaitFor([] { return activeView() != nullptr; }, 5000)) {
            return nullptr;
        }
        return activeView();
    }

    QAction* item(const QString& path) const { return findMenuItem(m_app->menu(), path); }

    void trigger(const QString& path) {
        QAction* action = item(path);
        // A failed QVERIFY2 returns from trigger() only: the test is marked as failed, but the
        // steps after the call still run.
        QVERIFY2(action, qPrintable(path));
        action->trigger();
        QCoreApplication::processEvents();
    }

    // Adds text at the very end of the script, wherever the caret was. Line feeds are sent as the
    // Return key, so the editor's own paragraph handling runs: "\nA dog barks." splits into "" and
    // "A dog barks.", which gives Return first and then the words in a new paragraph.
    static void type(ContentView* view, const QString& text) {
        EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_End, Qt::ControlModifier);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(canvas, Qt::Key_Return);
            }
            QTest::keyClicks(canvas, lines.at(i));
        }
        // Lets work that the key presses posted to the event loop run before the caller looks at
        // the result.
        QCoreApplication::processEvents();
    }

    // Reads the engine's storage, so the offsets found in this string can be used directly on
    // storage.attributes() and on the selection.
    static QString text(ContentView* view) {
        return partsOf(*view->editorHost()->editor()).document->textStorage().string();
    }

    // The view must contain the dot, as the lookup is not checked. isVisible() is also false while
    // a parent is hidden, so true means that the writer could see it.
    static bool dotVisible(ContentView* view) {
        return view->findChild<QLabel*>(QStringLiteral("unsavedDot"))->isVisible();
    }

    // A small script as a Fountain file, launched and saved as a project file so that Revert
    // reopens it from disk.
    ContentView* launchSmallScript(const QString& name) {
        // Gives null at whichever step fails, so callers check the result before using it. On
        // success the session is backed by the .fol file, so later saves go there without asking
        // for a place.
        const QString fountain = m_dir.filePath(name + QStringLiteral(".fountain"));
        QFile file(fountain);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return nullptr;
        }
        // The tests look for pieces of this text: "sink" is deleted in revision mode, the MARA cue
        // and "If he" carry the character colour, and the #7# gives the second heading a scene
        // number that can be locked.
        file.write(
            "INT. KITCHEN - NIGHT\n\nMARA stands at the sink.\n\nMARA\nIf he calls "
            "again, I am not here.\n\nEXT. YARD - NIGHT #7#\n\nJOHN waits by the "
            "gate.\n");
        // Flushes the buffered text to disk before the application reads the file.
        file.close();
        launch({fountain});
        ContentView* view = waitForActiveView();
        if (!view) {
            return nullptr;
        }
        const QString fol = m_dir.filePath(name + QStringLiteral(".fol"));
        QFile::remove(fol);
        // Queued before Save is triggered: the script came from a Fountain file and has no project
        // file yet, so Save asks for a place, and an empty queue would cancel it.
        m_panels.answers.push_back(fol);
        trigger(QStringLiteral("File > Save"));
        // The session takes the new path as its own once the save has gone through, so this is the
        // sign that the file can be reopened.
        if (!QTest::qWaitFor([&] { return view->session().loadedURL() == fol; }, 5000)) {
            return nullptr;
        }
        return view;
    }

    // One letter per character of the editor text: "a" for "ai", "." for the writer's, "|" for
    // a line feed.
    static QString authorship(ContentView* view) {
        // The result has the same length as text(), so positions in the two match. "Hi\nyo" with
        // only "yo" marked "ai" gives "..|aa"; a line feed shows as "|" whatever mark it carries.
        const TextStorage& storage = partsOf(*view->editorHost()->editor()).document->textStorage();
        QString out;
        const QString s = storage.string();
        for (qsizetype i = 0; i < s.size(); ++i) {
            const auto v = textattr::string(storage.attributes(i), TextAttributeKey::authorship);
            out += s.at(i) == QLatin1Char('\n') ? QLatin1Char('|')
                   : v == QStringLiteral("ai")  ? QLatin1Char('a')
                                                : QLatin1Char('.');
        }
        return out;
    }

    // Moves the caret left with Shift held, one character per step, keeping the other end fixed.
    // With no selection beforehand it selects the given number of characters before the caret.
    static void selectBack(EditorCanvas* canvas, int characters) {
        for (int i = 0; i < characters; ++i) {
            QTest::keyClick(canvas, Qt::Key_Left, Qt::ShiftModifier);
        }
    }

    // The Edit menu's item sending `selector`, its menu shown as the writer opens it.
    QAction* editItem(const QString& selector) const {
        // Looks items up by the selector they send and not by their text, because the text can
        // change: the undo item reads "Undo Mark as Mine" after that command. Null when no item in
        // Edit or its submenus sends the selector.
        for (QMenu* menu : m_app->menu().menus()) {
            // Titles may hold an ampersand for their mnemonic, which is dropped before comparing.
            if (menu->title().remove(QLatin1Char('&')) != QLatin1String("Edit")) {
                continue;
            }
            QList<QMenu*> menus = menu->findChildren<QMenu*>();
            menus.prepend(menu);
            for (QMenu* shown : menus) {
                // Opening a menu emits this signal, and items that update on opening depend on it;
                // without it the caller could read an old text or enabled state.
                emit shown->aboutToShow();
                for (QAction* action : shown->actions()) {
                    if (action->property("vivevod.action").toString() == selector) {
                        return action;
                    }
                }
            }
        }
        return nullptr;
    }

    // The viewport with every temporary colour laid, written to /tmp for a look.
    static QImage snapshot(ContentView* view, const QString& name) {
        EditorCanvas* canvas = view->editorHost()->editor();
        QCoreApplication::processEvents();
        // RGB32 stores each pixel as one QRgb, which is what holdsColour() relies on when it reads
        // the scan lines.
        const QImage image =
            canvas->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The picture is only for a person to look at. The result of the save is not checked, so a
        // folder that cannot be written does not fail a test.
        image.save(QStringLiteral("/tmp/marks18-") + name + QStringLiteral(".png"));
        return image;
    }

    // The colour most pixels of `part` show, rendered as part of its window: its background.
    static QColor backgroundOf(QWidget* part) {
        // Counts each exact colour in the widget's rectangle and takes the most frequent, on the
        // ground that labels and icons cover fewer pixels than what lies behind them. Grabbing the
        // window rather than the widget includes what its parents paint under it.
        QWidget* window = part->window();
        const QImage image = window->grab(QRect(part->mapTo(window, QPoint()), part->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                ++counts[line[x]];
            }
        }
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](auto a, auto b) { return a.second < b.second; });
        // An empty grab leaves nothing to count, and an invalid colour is returned.
        return most == counts.end() ? QColor() : QColor(most->first);
    }

    // True as soon as one pixel is near enough, where the distance is the sum of the three channel
    // differences. Teal (13, 148, 148) against (20, 140, 160) gives 7 + 8 + 12 = 27, below 40, so
    // it matches. The margin allows for glyph edges blended with the paper.
    static bool holdsColour(const QImage& image, const QColor& colour, int tolerance = 40) {
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (std::abs(qRed(line[x]) - colour.red()) +
                        std::abs(qGreen(line[x]) - colour.green()) +
                        std::abs(qBlue(line[x]) - colour.blue()) <
                    tolerance) {
                    return true;
                }
            }
        }
        return false;
    }

  private slots:
    // Runs once, before the first test. The name and the configuration folder are set before
    // UserDefaults is first used here, so that settings kept under XDG_CONFIG_HOME go to the
    // temporary folder.
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-hosted-window-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        // The tests wait for the unsaved dot and compare the file with the editor at chosen
        // moments; a save in the background would clear the dot and write the file between those
        // steps.
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, false);
    }

    // Qt Test calls this after each test, failed ones included, and
    // forceMarkersShowAlikeTypedAndReopened() calls it to end the application halfway. "Don't
    // save" is set first so that windows with unsaved edits close instead of staying open on
    // Cancel.
    void cleanup() {
        m_answer = DocumentSession::AlertAnswer::dontSave;
        for (QWidget* window : WindowManager::shared().documentWindows()) {
            window->close();
        }
        QCoreApplication::processEvents();
        // Removes whatever windows the polite close left behind. The application object is reset
        // only after that, once its windows are gone.
        deleteTopLevelWindows();
        QCoreApplication::processEvents();
        PendingOpenURLs::shared().clear();
        m_app.reset();
        // A path left in the queue would otherwise answer the first chooser of the next test.
        m_panels.answers.clear();
        m_panels.asked.clear();
        m_asked.clear();
        // Cancel is the resting value: if a later test meets a close question it did not expect,
        // its window and edits stay.
        m_answer = DocumentSession::AlertAnswer::cancel;
        QCoreApplication::processEvents();
    }

    // What a screen reader reads of a document window: the editor's text and the kind of the
    // caret's paragraph, the status bar and the toolbar with their named buttons, and a sheet.
    void aScreenReaderReadsTheWindow() {
        ContentView* view = launchSmallScript(QStringLiteral("Heard"));
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(canvas);
        QVERIFY(editor);
        QCOMPARE(editor->role(), QAccessible::EditableText);
        QAccessibleTextInterface* text = editor->textInterface();
        QVERIFY(text);
        const QString script = text->text(0, text->characterCount());
        // The qualified name is needed because the local variable `text`, the accessibility
        // interface, hides the helper of that name.
        QCOMPARE(script, HostedWindowTest::text(view));
        QVERIFY2(
            script.contains(QStringLiteral("INT. KITCHEN - NIGHT\n\nMARA stands at the sink.")),
            qPrintable(script));
        const int heading = int(script.indexOf(QStringLiteral("INT. KITCHEN")));
        // An empty range places the caret without selecting anything; the description read next
        // depends on the caret's paragraph.
        partsOf(*canvas).select(heading, heading);
        QCOMPARE(editor->text(QAccessible::Description), QStringLiteral("Scene heading"));
        // MARA also opens the action line "MARA stands at the sink.", so the search includes the
        // start of the dialogue below to land on the cue.
        const int cue = int(script.indexOf(QStringLiteral("MARA\nIf he")));
        QVERIFY(cue > 0);
        partsOf(*canvas).select(cue, cue);
        QCOMPARE(editor->text(QAccessible::Description), QStringLiteral("Character"));

        // Gives role and name as a pair so that both are compared at once. A widget without an
        // accessible interface yields NoRole and an empty name, which fails the comparison instead
        // of crashing the test.
        const auto read = [](QWidget* widget) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
            return iface ? std::pair(iface->role(), iface->text(QAccessible::Name))
                         : std::pair(QAccessible::NoRole, QString());
        };
        const auto named = [view](const char* name) {
            return view->findChild<QWidget*>(QString::fromLatin1(name));
        };
        QCOMPARE(read(view->statusBar()), std::pair(QAccessible::StatusBar, QString("Status bar")));
        QCOMPARE(read(named("settings")),
                 std::pair(QAccessible::Button, QString("Editor settings")));
        // The save badge names the state it shows.
        QCOMPARE(read(named("saveState")).second, view->session().controller().isDirty()
                                                      ? QStringLiteral("Unsaved changes")
                                                      : QStringLiteral("Saved"));
        QCOMPARE(read(named("zoomSlider")), std::pair(QAccessible::Slider, QString("Zoom")));
        QCOMPARE(read(named("titleStrip")), std::pair(QAccessible::ToolBar, QString("Toolbar")));
        QCOMPARE(read(named("beatBoardButton")).second, QStringLiteral("Beat Board"));
        QCOMPARE(read(named("revisionMenuButton")).second, QStringLiteral("Revision Mode"));
        QCOMPARE(read(named("focusMenuButton")).second, QStringLiteral("Focus Mode"));

        trigger(QStringLiteral("File > Export > PDF\u2026"));
        QWidget* sheet = view->presentedSheet();
        QVERIFY(sheet);
        QCOMPARE(read(sheet), std::pair(QAccessible::Dialog, QString("Print or Export PDF")));
    }

    // The title page shows by the writer's setting, off while it was never set; the View menu's
    // toggle prefers the focused document's own setting.
    void titlePageFollowsTheSettingAndTheDocument() {
        UserDefaults& defaults = UserDefaults::standard();
        // Starts from a setting that was never stored, because an absent value, and not a stored
        // false, is the first case to check.
        defaults.removeObject(WindowSettings::titlePageVisible);
        // Both the stored setting and the active document outlive the window, so they are cleared
        // even when an assertion leaves the test early.
        const auto unset = qScopeGuard([&defaults] {
            defaults.removeObject(WindowSettings::titlePageVisible);
            ActiveDocument::shared().update(std::nullopt);
        });
        const QString fountain = m_dir.filePath(QStringLiteral("Titled.fountain"));
        QFile file(fountain);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // In Fountain the leading key and value lines form the title page and the blank line ends
        // it, so this script has a title page that can be shown or hidden.
        file.write("Title: Storm\nAuthor: Kim Lee\n\nINT. KITCHEN - NIGHT\n\nMara waits.\n");
        file.close();
        launch({fountain});
        ContentView* view = waitForActiveView();
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        // The scene heading appears in the outline once the script has been read, so the checks
        // below look at a loaded document and not at an empty one.
        QTRY_VERIFY(!view->session().controller().outline().empty());
        QVERIFY(!partsOf(*canvas).viewport->showsTitlePage());
        QAction* toggle = item(QStringLiteral("View > Show Title Page"));
        QVERIFY(toggle);
        // The check mark is worked out when the menu is refreshed, so each look at it below comes
        // after a refresh.
        m_app->menu().refresh();
        QVERIFY(!toggle->isChecked());
        defaults.setBool(WindowSettings::titlePageVisible, true);
        // The editor follows the changed setting through the event loop, hence the wait here and
        // after switching it off again.
        QTRY_VERIFY(partsOf(*canvas).viewport->showsTitlePage());
        m_app->menu().refresh();
        QVERIFY(toggle->isChecked());
        defaults.setBool(WindowSettings::titlePageVisible, false);
        QTRY_VERIFY(!partsOf(*canvas).viewport->showsTitlePage());
        m_app->menu().refresh();
        QVERIFY(!toggle->isChecked());
        // This is a copy: changing it has no effect on the menu until update() publishes it as the
        // active document.
        std::optional<FolFile> focused = ActiveDocument::shared().folFile();
        QVERIFY(focused);
        // The setting is off at this point and the document says on, so a checked item can only
        // come from the document.
        focused->current.script.metadata.showTitlePageInEditor = true;
        ActiveDocument::shared().update(focused);
        m_app->menu().refresh();
        QVERIFY(toggle->isChecked());
        // The opposite pair, setting on and document off, must leave the item unchecked. Together
        // with the previous case this shows that the document's value takes precedence and that
        // the two are not simply combined with "or".
        defaults.setBool(WindowSettings::titlePageVisible, true);
        focused->current.script.metadata.showTitlePageInEditor = false;
        ActiveDocument::shared().update(focused);
        m_app->menu().refresh();
        QVERIFY(!toggle->isChecked());
        // Marks the session clean, so that closing the window has nothing to ask about.
        view->session().controller().markSaved();
    }

    // Ctrl+Comma, the status bar's settings button and the Account menu open the settings
    // window; a switch there reaches the open document window at once.
    void settingsWindowFromEveryRoute() {
        UserDefaults& defaults = UserDefaults::standard();
        const auto unset =
            qScopeGuard([&defaults] { defaults.removeObject(WindowSettings::spellcheckEnabled); });
        ContentView* view = launchSmallScript(QStringLiteral("Settled"));
        QVERIFY(view);
        // Makes sure that the editor starts with spell checking on; otherwise finding it off after
        // the click would prove nothing.
        QVERIFY(view->editorHost()->editor()->settings().spellcheckEnabled);
        QTest::keyClick(view->window(), Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(SettingsView::existingWindow() != nullptr);
        SettingsView* settings = SettingsView::existingWindow();
        QCOMPARE(settings->selectedCategory(), SettingsCategory::general);
        QTest::mouseClick(settings->row(SettingsCategory::editing), Qt::LeftButton);
        // The settings pane names each switch after the key it stores, so the key serves as the
        // object name to search for.
        auto* spelling =
            settings->detail()->findChild<QAbstractButton*>(WindowSettings::spellcheckEnabled);
        QVERIFY(spelling);
        QTRY_VERIFY(spelling->isVisible());
        QVERIFY(spelling->isChecked());
        // mouseClick() aims at the centre by default. The click is placed 8 pixels from the left
        // edge at half height instead, to hit the switch even if the button stretches across the
        // pane.
        QTest::mouseClick(spelling, Qt::LeftButton, {}, QPoint(8, spelling->height() / 2));
        // The stored value must change within the click itself, while the open editor may take a
        // turn of the event loop to follow, which is why only the next check waits.
        QVERIFY(!defaults.boolForKey(WindowSettings::spellcheckEnabled));
        QTRY_VERIFY(!view->editorHost()->editor()->settings().spellcheckEnabled);
        settings->close();
        // Waits until the first window is gone; otherwise the next route could appear to work
        // merely because the old window still exists.
        QTRY_VERIFY(SettingsView::existingWindow() == nullptr);

        auto* button = view->findChild<QAbstractButton*>(QStringLiteral("settings"));
        QVERIFY(button);
        button->click();
        QTRY_VERIFY(SettingsView::existingWindow() != nullptr);
        // Triggered while the settings window is still open, so this route has to bring an already
        // open window to the Account category. The pointer is fetched again afterwards in case the
        // window was replaced.
        trigger(QStringLiteral("Account > Account Settings\u2026"));
        settings = SettingsView::existingWindow();
        QCOMPARE(settings->selectedCategory(), SettingsCategory::account);
        // Compares the class by name through the meta-object system, so the pane's header is not
        // needed here.
        QVERIFY(settings->detail()->inherits("vivevod::AccountPane"));
        settings->close();

        // The Sync category reaches the sync session the launch started, and its turn-on flow.
        QVERIFY(SyncBootstrapper::shared().isStarted());
        // These compare addresses, not contents: the Sync pane has to work on the very objects the
        // launch started, since a second session would know nothing of the first.
        const SettingsServices& services = SettingsServices::shared();
        QCOMPARE(services.syncBootstrapper, &SyncBootstrapper::shared());
        QCOMPARE(services.syncEnrollment, &SyncEnrollmentCoordinator::shared());
        QVERIFY(services.syncSession);
        QVERIFY(services.syncSession() == SyncBootstrapper::shared().session());
    }

    // Force markers typed in a script show again when it is saved and opened again, and the
    // "Show Fountain markers" switch brings every forced paragraph's marker in line with the one
    // rule (one undo step) and dims the markers while it is off.
    void forceMarkersShowAlikeTypedAndReopened() {
        UserDefaults& defaults = UserDefaults::standard();
        const auto unset = qScopeGuard(
            [&defaults] { defaults.removeObject(WindowSettings::showFountainMarkers); });
        ContentView* view = launchSmallScript(QStringLiteral("Forced"));
        QVERIFY(view);
        // In Fountain a leading "." forces a scene heading and a leading ">" a transition. The
        // empty lines become extra Return presses, which set each forced paragraph apart.
        type(view, QStringLiteral("\n\n.MAYA\n\nShe runs.\n\n>SMASH CUT"));
        const QString typed = text(view);
        QVERIFY2(typed.contains(QStringLiteral("\n.MAYA\n")) &&
                     typed.contains(QStringLiteral("\n>SMASH CUT")),
                 qPrintable(typed));
        trigger(QStringLiteral("File > Save"));
        QVERIFY(!view->session().controller().isDirty());
        // Copied out as a string because the cleanup() that follows destroys the view and its
        // session.
        const QString path = *view->session().loadedURL();

        // Opened again, the script shows its markers as they were typed.
        cleanup();
        // A second application on the same file. The old view pointer is stale from the cleanup on
        // and must not be used until it is assigned again below.
        launch({path});
        view = waitForActiveView();
        QVERIFY(view);
        QTRY_COMPARE(view->session().loadedURL(), std::optional<QString>(path));
        // The reopened script ends its last paragraph with a line feed that the typed text did not
        // have; the rest must match character for character.
        QCOMPARE(text(view), typed + QLatin1Char('\n'));
        EditorEngine& document = *partsOf(*view->editorHost()->editor()).document;
        const qsizetype maya = text(view).indexOf(QStringLiteral(".MAYA"));
        QVERIFY(textattr::isTrue(document.textStorage().attributes(maya),
                                 TextAttributeKey::forceMarkerChar));

        // A forced paragraph whose marker went missing gets it back when the switch changes.
        AttributedString bare = document.textStorage().attributedSubstring(
            TextRange{0, document.textStorage().length()});
        // The range of length 1 takes out just the "." and leaves "MAYA" with the attributes it
        // had, so the text no longer shows that the heading is forced.
        bare.deleteCharacters(TextRange{maya, 1});
        document.loadAttributedString(bare);
        // indexOf() gives -1 when the text is absent, which confirms that the marker is really
        // gone before the switch is tested.
        QCOMPARE(text(view).indexOf(QStringLiteral(".MAYA")), -1);
        QTest::keyClick(view->window(), Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(SettingsView::existingWindow() != nullptr);
        SettingsView* settings = SettingsView::existingWindow();
        QTest::mouseClick(settings->row(SettingsCategory::editing), Qt::LeftButton);
        auto* markers =
            settings->detail()->findChild<QAbstractButton*>(WindowSettings::showFountainMarkers);
        QVERIFY(markers);
        QTRY_VERIFY(markers->isVisible());
        QVERIFY(markers->isChecked());
        QTest::mouseClick(markers, Qt::LeftButton, {}, QPoint(8, markers->height() / 2));
        QVERIFY(!defaults.boolForKey(WindowSettings::showFountainMarkers));
        // Turning the switch off still puts the marker back, in its old place. As the whole text
        // is equal again, the offset `maya` is valid for the colour check below.
        QTRY_COMPARE(text(view), typed + QLatin1Char('\n'));
        // The undo name shows that the repair was recorded as a step the writer can take back.
        QCOMPARE(document.undoRecorder().undoActionName(), QStringLiteral("Show Fountain Markers"));
        const QColor dimmed = document.textStorage().attributes(maya).foreground().color();
        // Hidden markers stay in the text at an opacity of 0.15. The comparison needs a margin
        // because colour channels are stored as integers: in 8 bits, 0.15 becomes 38/255, about
        // 0.149.
        QVERIFY2(std::abs(dimmed.alphaF() - 0.15) < 0.01, qPrintable(dimmed.name(QColor::HexArgb)));
        settings->close();
        view->session().controller().markSaved();
    }

    // Ctrl+O while a saved script is open imports the chosen Fountain file into a window of its
    // own: the saved script keeps its window, file and text. A pristine untitled window takes the
    // file itself.
    void openingAFileNeverReplacesASavedScript() {
        const QString saved = copySample(QStringLiteral("Keeper.fol"));
        launch({saved});
        ContentView* view = waitForActiveView();
        QVERIFY(view);
        QTRY_COMPARE(view->session().loadedURL(), std::optional<QString>(saved));
        // The path and the text are kept as values, to be compared with the same window after the
        // import.
        const std::optional<QString> kept = view->session().loadedURL();
        const QString keptText = text(view);
        QVERIFY(!view->session().controller().isDirty());
        // An empty string comes back when the file cannot be written; the queue treats that as a
        // cancelled chooser, so nothing opens and the wait after it fails. On success the file is
        // flushed and closed as the function returns, before anyone opens it.
        const auto writeFountain = [this](const QString& name, const QByteArray& script) {
            const QString path = m_dir.filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                return QString();
            }
            file.write(script);
            return path;
        };
        const QString barn =
            writeFountain(QStringLiteral("Barn.fountain"), "INT. BARN - DAY\n\nHorses stamp.\n");
        m_panels.answers.push_back(barn);
        QTest::keyClick(view->window(), Qt::Key_O, Qt::ControlModifier);
        // The shortcut is handled inside keyClick(), so the chooser has already been asked by the
        // time it returns.
        QVERIFY(!m_panels.asked.isEmpty() && m_panels.asked.last().startsWith(u"open:"));
        // Searches all document windows for a line of text and so finds the import wherever it
        // landed; the comparison with `view` then tells a new window from a replaced script.
        const auto holding = [](const QString& line) -> ContentView* {
            for (QWidget* window : WindowManager::shared().documentWindows()) {
                auto* shown = window->findChild<ContentView*>();
                if (shown && text(shown).contains(line)) {
                    return shown;
                }
            }
            return nullptr;
        };
        QTRY_VERIFY(holding(QStringLiteral("Horses stamp.")) != nullptr);
        ContentView* imported = holding(QStringLiteral("Horses stamp."));
        QVERIFY(imported != view);
        QCOMPARE(view->session().loadedURL(), kept);
        QCOMPARE(text(view), keptText);
        QCOMPARE(WindowManager::shared().documentWindowCount(), 2);

        // A new, untouched window is reused for the next file.
        trigger(QStringLiteral("File > New"));
        QTRY_COMPARE(WindowManager::shared().documentWindowCount(), 3);
        ContentView* fresh = waitForActiveView();
        // The window count can rise before the new window is the active one, so the first view
        // found may belong to an older window. The view is read again after the active one has
        // changed.
        QTRY_VERIFY(activeView() != view && activeView() != imported);
        fresh = activeView();
        const QString field =
            writeFountain(QStringLiteral("Field.fountain"), "EXT. FIELD - DAY\n\nWind.\n");
        m_panels.answers.push_back(field);
        QTest::keyClick(fresh->window(), Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(text(fresh).contains(QStringLiteral("Wind.")));
        // Still three windows: the file went into the untouched window and did not open a fourth.
        QCOMPARE(WindowManager::shared().documentWindowCount(), 3);
        for (ContentView* shown : {imported, fresh}) {
            shown->session().controller().markSaved();
        }
    }

    // A document window opened after a dark theme was chosen is dark at once: its palette, and
    // the menu bar, title strip and status bar drawn on it, so their light labels stay legible.
    void aWindowOpenedAfterChoosingADarkThemeIsDark() {
        const QString selected = ThemeStore::shared().selectedID();
        // The theme store is shared by all tests, so the theme chosen before is put back even
        // after a failure. The change may take a moment to arrive, so the guard waits for it, and
        // only logs a warning if it does not.
        const auto restore = qScopeGuard([selected] {
            ThemeStore::shared().set(Theme::byID(selected));
            if (!QTest::qWaitFor([&] { return ThemeStore::shared().selectedID() == selected; })) {
                qWarning("the theme %s was not restored", qPrintable(selected));
            }
        });
        launch({});
        ThemeStore::shared().set(Theme::midnight());
        // Waits for the dark theme to be current before opening the window, so that the window is
        // created under it and not switched to it afterwards.
        QTRY_COMPARE(ThemeStore::shared().current().id, QStringLiteral("midnight"));
        m_app->openNewWindow();
        ContentView* view = waitForActiveView();
        QVERIFY(view);
        auto* window = qobject_cast<QMainWindow*>(view->window());
        QVERIFY(window);
        // Background and text are checked on opposite sides of the middle lightness: a palette
        // with only one of the two changed would put dark on dark or light on light.
        QVERIFY(window->palette().color(QPalette::Window).lightnessF() < 0.5);
        QVERIFY(window->palette().color(QPalette::WindowText).lightnessF() > 0.5);
        auto* strip = view->findChild<QWidget*>(QStringLiteral("titleStrip"));
        QVERIFY(strip);
        const QList<std::pair<const char*, QWidget*>> parts = {{"menu bar", window->menuBar()},
                                                               {"title strip", strip},
                                                               {"status bar", view->statusBar()}};
        for (const auto& [name, part] : parts) {
            QVERIFY2(part && part->isVisible(), name);
            // Measures the painted pixels, because a widget or its style can draw something other
            // than its palette says.
            const QColor background = backgroundOf(part);
            QVERIFY2(
                background.lightnessF() < 0.5,
                qPrintable(QStringLiteral("%1 is %2").arg(QLatin1String(name), background.name())));
        }
    }

    void hostedWindowOwnsTitleCloseQuestionAndQuitReview() {
        const QString path = copySample(QStringLiteral("Pilot.fol"));
        launch({path});
        ContentView* view = waitForActiveView();
        QVERIFY(view);
        QWidget* host = view->window();
        // window() returns the widget itself for a top-level widget, so this shows that the root
        // view sits inside a host window.
        QVERIFY(host != view);
        QCOMPARE(view->hostWindow(), host);
        QCOMPARE(WindowManager::shared().documentWindowCount(), 1);
        QCOMPARE(WindowManager::shared().documentWindows(), QList<QWidget*>{host});
        QTRY_COMPARE(view->session().loadedURL(), std::optional<QString>(path));
        QVERIFY(!host->windowTitle().isEmpty());
        QCOMPARE(host->windowTitle(), view->session().windowTitle());
        // The editor paginates live and shows the status bar.
        QVERIFY(view->paginator());
        // Pagination runs after the document has loaded, so the first page breaks are waited for.
        QTRY_VERIFY(!partsOf(*view->editorHost()->editor()).viewport->pageBreaks().empty());
        QVERIFY(view->statusBar() && view->statusBar()->isVisible());

        // Alt with a letter belongs to the menu bar's mnemonics, not to the text.
        const QString before = text(view);
        view->editorHost()->editor()->setFocus();
        QTest::keyClick(view->editorHost()->editor(), Qt::Key_F, Qt::AltModifier);
        QCOMPARE(text(view), before);

        // Closing the host with unsaved edits asks; Cancel keeps the window and the keys.
        type(view, QStringLiteral("\nA dog barks."));
        QTRY_VERIFY(dotVisible(view));
        m_answer = DocumentSession::AlertAnswer::cancel;
        trigger(QStringLiteral("File > Close"));
        // Exactly one message: closing must not ask twice for the same window.
        QCOMPARE(m_asked.size(), 1);
        QVERIFY(host->isVisible());
        // After Cancel the keys have to go back to the text without a click.
        QTRY_VERIFY(view->editorHost()->editor()->hasFocus());

        // The quit review reaches the host window: Cancel stops the quit.
        QSignalSpy cancelled(&m_app->delegate(), &AppDelegate::terminationCancelled);
        // The spy is connected before this call, so a cancellation announced from within
        // terminate() is counted too.
        m_app->delegate().terminate();
        QTRY_COMPARE(cancelled.size(), 1);
        // One question from File > Close and one from the quit review make two.
        QCOMPARE(m_asked.size(), 2);
        QVERIFY(host->isVisible());

        // Save from the close question writes the file and closes the window, counted once.
        m_answer = DocumentSession::AlertAnswer::save;
        // A QPointer becomes null when its object is destroyed, so the wait below sees the window
        // really deleted and not just hidden. `host` and `view` are no longer valid after that.
        QPointer<QWidget> guarded(host);
        trigger(QStringLiteral("File > Close"));
        QTRY_VERIFY(!guarded);
        QTRY_COMPARE(WindowManager::shared().documentWindowCount(), 0);
        // Reads the file back through the decoder, so the check covers what reached the disk and
        // not what the session holds in memory.
        auto saved = FolFile::decode([&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }());
        QVERIFY(saved);
        bool found = false;
        for (const ScriptElement& element : saved->current.script.elements) {
            // The content can match exactly because type() began with Return, which made the
            // sentence an element of its own.
            found = found || element.content == QStringLiteral("A dog barks.");
        }
        QVERIFY(found);
    }

    void saveRevertAndExportThroughTheMenus() {
        const QString path = copySample(QStringLiteral("Storm.fol"));
        launch({path});
        ContentView* view = waitForActiveView();
        QVERIFY(view);
        QTRY_COMPARE(view->session().loadedURL(), std::optional<QString>(path));
        // The text as it was before any typing, compared at the end to show that the saved version
        // really differs from the sample.
        const QString original = text(view);

        // Save writes the file atomically (nothing left beside it but its versions) and clears
        // the unsaved dot.
        type(view, QStringLiteral("\nThunder."));
        QTRY_VERIFY(dotVisible(view));
        QCoreApplication::processEvents();  // the edits' deferred dirty marks land first
        trigger(QStringLiteral("File > Save"));
        // Checked without waiting: Save through the menu has to finish, and clear the dot, before
        // trigger() returns.
        QVERIFY(!dotVisible(view));
        // The save reached document sync, which skipped it: no sync session here.
        QVERIFY(DocumentSyncCoordinator::shared().lastDecision());
        QCOMPARE(DocumentSyncCoordinator::shared().lastDecision()->reason.kind,
                 SyncSkipReason::Kind::syncNotConfigured);
        // The filter takes in hidden files too, so a temporary file beginning with "Storm" that
        // the atomic write left behind would show up in the list.
        QCOMPARE(QDir(m_dir.path())
                     .entryList(QStringList{QStringLiteral("Storm*")},
                                QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Storm.fol")});
        const QString saved = text(view);

        // Undo and redo after a save change the text again: the dot comes back and the next
        // save writes what the editor shows.
        const auto fileHoldsThunder = [&] {
            // Looks in the file itself for the typed paragraph. A file that cannot be read or
            // decoded counts as not holding it, so the later check that expects true also shows
            // that the file is sound.
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                return false;
            }
            const auto decoded = FolFile::decode(file.readAll());
            return decoded &&
                   std::ranges::any_of(decoded->current.script.elements,
                                       [](const ScriptElement& element) {
                                           return element.content == QStringLiteral("Thunder.");
                                       });
        };
        EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!text(view).contains(QStringLiteral("Thunder.")));
        QTRY_VERIFY(dotVisible(view));
        trigger(QStringLiteral("File > Save"));
        QVERIFY(!dotVisible(view));
        // The undone state has to be what was written; a session that still counted itself as
        // saved after the undo would have left "Thunder." in the file.
        QVERIFY(!fileHoldsThunder());
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        // Redo must restore the saved text exactly, and yet the document counts as changed,
        // because the file now holds the undone version.
        QCOMPARE(text(view), saved);
        QTRY_VERIFY(dotVisible(view));
        trigger(QStringLiteral("File > Save"));
        QVERIFY(!dotVisible(view));
        QVERIFY(fileHoldsThunder());

        // Revert after further edits brings back the saved text.
        type(view, QStringLiteral("\nLightning."));
        QTRY_VERIFY(dotVisible(view));
        trigger(QStringLiteral("File > Revert to Saved"));
        QTRY_VERIFY(!text(view).contains(QStringLiteral("Lightning.")));
        // Revert goes back to the last save and not to the file as first opened: "Thunder." was
        // saved and stays, and only "Lightning." is lost.
        QVERIFY(text(view).contains(QStringLiteral("Thunder.")));
        QVERIFY(!dotVisible(view));
        QVERIFY(saved != original);

        // Export to Fountain writes a file that reads back as the same script.
        const QString fountain = m_dir.filePath(QStringLiteral("Storm.fountain"));
        m_panels.answers.push_back(fountain);
        trigger(QStringLiteral("File > Export > Fountain (.fountain)…"));
        QVERIFY(m_panels.asked.contains(QStringLiteral("save:Storm.fountain")));
        auto imported = FountainImporter::importFile(fountain);
        QVERIFY(imported);
        // Compares the number of elements, not their contents, so a paragraph dropped, split or
        // merged on the way through Fountain is noticed.
        QCOMPARE(imported->elements.size(), view->session().gatherElements()->size());

        // Export to PDF: the print and export sheet renders the script; Save writes it.
        trigger(QStringLiteral("File > Export > PDF…"));
        QWidget* sheet = view->presentedSheet();
        QVERIFY(sheet);
        auto* exportSheet = sheet->findChild<PDFExportSheet*>();
        QVERIFY(exportSheet);
        // The preview is rendered while the event loop runs, and a whole script can take a while,
        // hence the longer limit.
        QTRY_VERIFY_WITH_TIMEOUT(exportSheet->preview().has_value(), 20000);
        const QString pdf = m_dir.filePath(QStringLiteral("Storm.pdf"));
        m_panels.answers.push_back(pdf);
        // A click on a disabled button does nothing, so the button has to be enabled first.
        QTRY_VERIFY(exportSheet->saveButton()->isEnabled());
        QTest::mouseClick(exportSheet->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!view->presentedSheet());
        QFile written(pdf);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().startsWith("%PDF"));

        // Print goes through the same sheet; the window has the keys back after each sheet.
        QTRY_VERIFY(view->isActiveWindow());
        trigger(QStringLiteral("File > Print…"));
        QVERIFY(view->presentedSheet());
        // The sheet used for Save has been dismissed, so its pointer is replaced with the one from
        // the newly opened sheet.
        exportSheet = view->presentedSheet()->findChild<PDFExportSheet*>();
        QTRY_VERIFY_WITH_TIMEOUT(exportSheet->printButton()->isEnabled(), 20000);
        QTest::mouseClick(exportSheet->printButton(), Qt::LeftButton);
        QCOMPARE(m_printed, 1);

        // The exported PDF imports as an untitled document with unsaved edits.
        QTRY_VERIFY(view->isActiveWindow());
        m_panels.answers.push_back(pdf);
        trigger(QStringLiteral("File > Import > PDF…"));
        ContentView* imported2 = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* w : WindowManager::shared().documentWindows()) {
                    auto* v = w->findChild<ContentView*>();
                    // The import takes the project name Storm.fol from the PDF but has no path.
                    // The first window has the same name and a path, so the missing path is what
                    // tells the two apart.
                    if (v && v->session().loadedFilename() == QStringLiteral("Storm.fol") &&
                        !v->session().loadedURL()) {
                        imported2 = v;
                    }
                }
                return imported2 != nullptr;
            },
            30000);
        // The result of the wait above is dropped on purpose; a timeout leaves the pointer null
        // and is caught here.
        QVERIFY(imported2);
        QCOMPARE(imported2->window()->windowTitle(), imported2->session().windowTitle());
        QVERIFY(imported2->session().controller().isDirty());
        QVERIFY(text(imported2).contains(QStringLiteral("Thunder.")));
    }

    void authorshipTravelsThroughClipboardSaveAndReopen() {
        ContentView* view = launchSmallScript(QStringLiteral("Authorship"));
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        // Counts the marked characters in the storage afresh at each call, separately from the
        // statistics that the controller keeps.
        const auto aiCount = [&] {
            return AuthorshipMarks::count(partsOf(*canvas).document->textStorage()).ai;
        };
        QCOMPARE(aiCount(), 0);
        type(view, QStringLiteral(" She waits. "));

        // Text copied in another program comes as plain text: pasted, it is not the writer's.
        QApplication::clipboard()->setText(QStringLiteral("Borrowed words."));
        QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
        // "Borrowed words." is 8 + 1 + 6 = 15 characters, all of them marked.
        QCOMPARE(aiCount(), 15);
        QCOMPARE(view->session().controller().authorshipStats().ai, 15);
        // Paste as Me: the same text as the writer's own.
        trigger(QStringLiteral("Edit > Paste as Me"));
        // The second copy adds 15 characters without a mark, so the count stays. The script now
        // ends in 15 marked characters followed by 15 of the writer's own.
        QCOMPARE(aiCount(), 15);
        QVERIFY(text(view).contains(QStringLiteral("She waits. Borrowed words.Borrowed words.")));

        // Copy and paste inside the editor keep every mark where it was.
        selectBack(canvas, 30);
        QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
        // Besides plain text the copy carries a format of its own for the marks; plain text alone
        // would be pasted as foreign, with all 30 characters marked.
        QVERIFY(QApplication::clipboard()->mimeData()->hasFormat(
            QString::fromLatin1(AuthorshipClipboardPayload::mimeType)));
        // Moves the caret to the end and drops the selection, which the paste would otherwise
        // replace.
        QTest::keyClick(canvas, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
        // The copied 30 characters hold 15 marked ones, so 15 + 15 = 30. The pattern below also
        // checks their order, which a count alone would miss.
        QCOMPARE(aiCount(), 30);
        QVERIFY(authorship(view).endsWith(
            QString(15, QLatin1Char('a')) + QString(15, QLatin1Char('.')) +
            QString(15, QLatin1Char('a')) + QString(15, QLatin1Char('.'))));

        // Mark As Mine through the menu; the undo item names it, and undo takes it back.
        selectBack(canvas, 30);
        QVERIFY(editItem(QString::fromLatin1(ActionNames::cmMarkAsMine))->isEnabled());
        trigger(QStringLiteral("Edit > Mark As > Mine"));
        // The selection is the pasted block of 15 marked and 15 own characters; making it the
        // writer's leaves only the first block's 15.
        QCOMPARE(aiCount(), 15);
        QCOMPARE(editItem(QString::fromLatin1(ActionNames::undo))->text(),
                 QStringLiteral("Undo Mark as Mine"));
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(aiCount(), 30);

        // A drag of the selection dropped further back moves it, as one undo step.
        const QString beforeDrag = text(view);
        const QString marksBeforeDrag = authorship(view);
        EditorEngine& engine = *partsOf(*canvas).document;
        // The drop goes to the start of the paragraph that holds the selection, which lies ahead
        // of the selected text at its end.
        const qsizetype lineStart =
            engine.textStorage().paragraphRange(engine.selection().range().end()).location;
        // The events below keep only a plain pointer to this data, so it has to live until both
        // have been delivered.
        std::unique_ptr<QMimeData> dragged(partsOf(*canvas).clipboard->mimeDataForSelection());
        QVERIFY(dragged);
        // Turns a text position into the point a mouse would be at: the caret's rectangle in
        // layout coordinates, shifted by the container's origin into the view, then mapped to the
        // viewport, which receives the events.
        const QPointF target = partsOf(*canvas).viewport->mapFromView(
            TextLayoutQueries::caretRect(*engine.textStorage().document(), lineStart, false)
                .translated(partsOf(*canvas).viewport->geometry().containerOrigin())
                .center());
        QDropEvent drop(target, Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton,
                        Qt::NoModifier);
        // As a drag arrives: it enters the view, then drops.
        QDragEnterEvent enter(target.toPoint(), Qt::CopyAction | Qt::MoveAction, dragged.get(),
                              Qt::LeftButton, Qt::NoModifier);
        // Drag events of a scroll area arrive at its viewport, and a drop follows only on an
        // accepted enter, so the test keeps to both.
        QApplication::sendEvent(canvas->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QApplication::sendEvent(canvas->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(text(view) != beforeDrag);
        // Changed text of unchanged length means that the words moved; a copy would have made the
        // script 30 characters longer.
        QCOMPARE(text(view).size(), beforeDrag.size());
        QCOMPARE(aiCount(), 30);
        // A single undo has to reverse both the removal and the insertion, with text and marks
        // back in place.
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text(view), beforeDrag);
        QCOMPARE(authorship(view), marksBeforeDrag);

        // Saved and reopened from disk, the marks are where they were.
        QTRY_VERIFY(dotVisible(view));
        QCoreApplication::processEvents();  // the edits' deferred dirty marks land first
        trigger(QStringLiteral("File > Save"));
        QVERIFY(!dotVisible(view));
        // Gives Revert an edit to throw away, so the comparison that follows can only succeed once
        // the file has been loaded again.
        type(view, QStringLiteral("x"));
        trigger(QStringLiteral("File > Revert to Saved"));
        // (A reopened script ends its last paragraph with a line break.)
        QTRY_COMPARE(text(view), beforeDrag + QLatin1Char('\n'));
        // The added line feed appears as "|" in the pattern, so the marks are expected unchanged
        // up to there.
        QCOMPARE(authorship(view), marksBeforeDrag + QLatin1Char('|'));
        QCOMPARE(view->session().controller().authorshipStats().ai, 30);
    }

    void revisionModeMarksSaveReopenAndRender() {
        ContentView* view = launchSmallScript(QStringLiteral("Revisions"));
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        // The engine, storage and controller references are used again after Revert, which loads
        // the file into the same objects.
        EditorEngine& engine = *partsOf(*canvas).document;
        const TextStorage& storage = engine.textStorage();
        EditorController& controller = view->session().controller();
        // Empty for text without a revision mark, which the checks after the commit rely on.
        const auto level = [&](qsizetype at) {
            return textattr::integer(storage.attributes(at), TextAttributeKey::revisionLevel);
        };
        // As the checks below show, 0 stands for an addition and 1 for a suggested deletion.
        const auto kind = [&](qsizetype at) {
            return textattr::integer(storage.attributes(at), TextAttributeKey::revisionType);
        };

        // Choosing a generation turns revision mode on for this document.
        trigger(QStringLiteral("Revision > Generation > Pink"));
        QVERIFY(controller.revisionEnabled());
        QCOMPARE(controller.currentRevisionGeneration().level, 2);

        // Typing adds; deleting older text marks it instead.
        type(view, QStringLiteral(" Pink words."));
        const qsizetype added = text(view).indexOf(QStringLiteral("Pink words."));
        QCOMPARE(level(added), std::optional<std::int64_t>(2));
        QCOMPARE(kind(added), std::optional<std::int64_t>(0));
        const qsizetype sink = text(view).indexOf(QStringLiteral("sink"));
        // Puts the caret behind the "k", so that four presses of Backspace run over exactly the
        // four letters of "sink".
        engine.selection().select(sink + 4, sink + 4);
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(canvas, Qt::Key_Backspace);
        }
        QVERIFY(text(view).contains(QStringLiteral("at the sink.")));
        QCOMPARE(kind(sink + 1), std::optional<std::int64_t>(1));
        // The letters stay in the text, but the caret still moves left past each one, from sink +
        // 4 to sink; otherwise Backspace would stay on the same letter.
        QCOMPARE(engine.selection().range().location, sink);

        // The change marks lead back to the typing; the revision jumps walk the marks.
        trigger(QStringLiteral("Go > Previous Change"));
        QVERIFY(engine.selection().range().location >= added);
        trigger(QStringLiteral("Revision > Next Revision"));
        // The struck-out word comes earlier in the script than the typed words, so going on from
        // there has to wrap round to the first mark.
        QCOMPARE(engine.selection().range().location, sink);

        // Character colours, locked scene numbers and a foreign paste for the pictures.
        CharacterInfo mara;
        mara.highlightColor = QStringLiteral("teal");
        // The colour is set directly on the controller, so the test sends the signal that tells
        // the editor to colour the text again.
        controller.setCharacterData({{QStringLiteral("MARA"), mara}});
        emit SettingsSignals::shared().characterColorsChanged();
        trigger(QStringLiteral("Format > Lock All Scene Numbers"));
        // Finds the heading again at each call, since the edits before it and the reload can shift
        // its position.
        const auto heading = [&] {
            return textattr::string(storage.attributes(text(view).indexOf(QStringLiteral("EXT."))),
                                    TextAttributeKey::sceneNumber);
        };
        QCOMPARE(heading(), std::optional<QString>(QStringLiteral("7")));
        QApplication::clipboard()->setText(QStringLiteral("Borrowed from elsewhere."));
        QTest::keyClick(canvas, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
        // Pasted text counts as an addition in the current generation, just like typed text.
        QCOMPARE(level(text(view).indexOf(QStringLiteral("Borrowed"))),
                 std::optional<std::int64_t>(2));

        // Saved and reopened: the marks, their kinds, the mode and the colours are back.
        QTRY_VERIFY(dotVisible(view));
        QCoreApplication::processEvents();  // the edits' deferred dirty marks land first
        trigger(QStringLiteral("File > Save"));
        QVERIFY(!dotVisible(view));
        // An unsaved edit, so that Revert has something to undo and really reloads the file.
        type(view, QStringLiteral("x"));
        trigger(QStringLiteral("File > Revert to Saved"));
        QTRY_VERIFY(!text(view).endsWith(QStringLiteral("x\n")));
        QVERIFY(controller.revisionEnabled());
        QCOMPARE(controller.currentRevisionGeneration().colorId, QStringLiteral("pink"));
        // Positions found before the reload are not reused; both places are looked up again in the
        // new text.
        const qsizetype added2 = text(view).indexOf(QStringLiteral("Pink words."));
        const qsizetype sink2 = text(view).indexOf(QStringLiteral("sink"));
        QCOMPARE(level(added2), std::optional<std::int64_t>(2));
        QCOMPARE(kind(added2), std::optional<std::int64_t>(0));
        QCOMPARE(kind(sink2 + 1), std::optional<std::int64_t>(1));
        QVERIFY(storage.attributes(sink2 + 1).fontStrikeOut());
        const Theme& theme = ThemeStore::shared().current();
        QCOMPARE(storage.attributes(added2).foreground().color(), QColor(theme.revisionColor(2)));
        QCOMPARE(heading(), std::optional<QString>(QStringLiteral("7")));
        const QColor teal = QColor::fromRgbF(0.05f, 0.58f, 0.58f);
        // The colour was given to the character MARA, and this line is the dialogue under the cue,
        // so it must have reached the speech as well.
        QCOMPARE(
            storage.attributes(text(view).indexOf(QStringLiteral("If he"))).foreground().color(),
            teal);

        // The look, on light and on dark paper.
        partsOf(*canvas).navigator->ensureCaretVisible();
        const QImage light = snapshot(view, QStringLiteral("light"));
        // Looks at painted pixels as well as attributes, to show that the colours get through to
        // the screen.
        QVERIFY(holdsColour(light, theme.revisionColor(2)));
        QVERIFY(holdsColour(light, teal));
        // A copy and not a reference, because the current theme is about to change and this value
        // is needed to restore it.
        const Theme original = ThemeStore::shared().current();
        ThemeStore::shared().set(Theme::midnight());
        QCoreApplication::processEvents();
        const QImage dark = snapshot(view, QStringLiteral("dark"));
        QVERIFY(holdsColour(dark, teal));
        ThemeStore::shared().set(original);
        QCoreApplication::processEvents();

        // Commit: the pink additions stay as plain text, the suggested deletion goes; one undo.
        trigger(QStringLiteral("Revision > Commit Current Generation"));
        // With the four letters removed, the space before them and the full stop after them meet.
        QVERIFY(text(view).contains(QStringLiteral("at the .")));
        // The committed words remain but carry no generation any more.
        QVERIFY(!level(text(view).indexOf(QStringLiteral("Pink words."))));
        QCOMPARE(
            storage.attributes(text(view).indexOf(QStringLiteral("If he"))).foreground().color(),
            teal);
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        // One undo brings back the deleted word and the marks on the added text together.
        QVERIFY(text(view).contains(QStringLiteral("at the sink.")));
        QCOMPARE(level(text(view).indexOf(QStringLiteral("Pink words."))),
                 std::optional<std::int64_t>(2));
    }

    void everyMenuItemRunsOnALoadedScript() {
        const QString path = copySample(QStringLiteral("Walk.fol"));
        launch({path});
        QVERIFY(waitForActiveView());
        QTRY_COMPARE(activeView()->session().loadedURL(), std::optional<QString>(path));
        LinkSink links;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
        const auto unset =
            qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        // Alerts of the application (not the document's own questions) are dismissed.
        QTimer dismisser;
        // An item that runs a modal dialog does not return from trigger() until the dialog closes.
        // The timer fires inside the dialog's own event loop and closes it, so the walk can go on.
        dismisser.setInterval(20);
        connect(&dismisser, &QTimer::timeout, this, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        dismisser.start();
        // The walk also closes windows, and a question answered with Cancel would keep edited ones
        // open.
        m_answer = DocumentSession::AlertAnswer::dontSave;

        QList<QAction*> items;
        for (QMenu* top : m_app->menu().menus()) {
            collect(top, items);
        }
        // A lower limit, so that a menu bar which was built only in part cannot pass by offering
        // little to walk through.
        QVERIFY(items.size() > 90);
        const QString exported = m_dir.filePath(QStringLiteral("walk-export"));
        // An item can cause others to be deleted while the walk is under way; a QPointer turns
        // null then, where the plain pointers in `items` would dangle.
        QList<QPointer<QAction>> guarded;
        for (QAction* action : items) {
            guarded.append(action);
        }
        for (const QPointer<QAction>& action : guarded) {
            if (!action) {
                continue;  // the Open Recent list was rebuilt
            }
            // The part before a tab is the title; Qt shows what follows the tab as the shortcut.
            // It names the item in failure messages.
            const QString title = action->text().section(QLatin1Char('\t'), 0, 0);
            // Disabled items have nothing to run, and Quit would end the walk before the remaining
            // items had their turn.
            if (!action->isEnabled() ||
                action->property("vivevod.application").toString() == QLatin1String("quit")) {
                continue;
            }
            // The About and update windows an item opened are closed; a document window is
            // active before every item.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() &&
                    (WindowIdentifier::is(window, WindowIdentifier::about) ||
                     WindowIdentifier::is(window, WindowIdentifier::updateCheck))) {
                    window->close();
                }
            }
            // The item before may have closed the last document or given the focus to another
            // window. The script is opened again if no document is left; otherwise the last window
            // is brought forward.
            if (!activeView()) {
                const QList<QWidget*> windows = WindowManager::shared().documentWindows();
                if (windows.isEmpty()) {
                    WindowManager::shared().openEditor(QUrl::fromLocalFile(path));
                } else {
                    windows.last()->activateWindow();
                }
                QVERIFY2(waitForActiveView(), qPrintable(title));
            }
            ContentView* view = activeView();
            // A PDF import of an earlier item may still be reading in the page reader's process:
            // its progress sheet goes when the import ends.
            QTRY_VERIFY2_WITH_TIMEOUT(
                !view->presentedSheet() ||
                    view->presentedSheet()->objectName() != QLatin1String("pdfImportSheet"),
                qPrintable(title), 20000);
            // Replaces the queue rather than adding to it, so an answer that the last item did not
            // use cannot pass to this one. The title "Save", for example, gives a file ending in
            // ".Sav".
            m_panels.answers = {exported + QStringLiteral(".") + title.left(3)};
            action->trigger();
            QCoreApplication::processEvents();
            // The item may have closed the window, so the old pointer is only compared, and is
            // used again only when that view is still the active one.
            if (ContentView* current = activeView(); current && current == view) {
                if (QWidget* sheet = view->presentedSheet()) {
                    auto* exportSheet = sheet->findChild<PDFExportSheet*>();
                    // The export and print sheet is the one kind expected to stay open here; any
                    // other fails the test and is named in the message.
                    QVERIFY2(exportSheet,
                             qPrintable(title + QLatin1Char(' ') + sheet->objectName()));
                    // Cancelled at once, so that the next item meets a window without a sheet.
                    QTest::mouseClick(exportSheet->cancelButton(), Qt::LeftButton);
                    QTRY_VERIFY2(!view->presentedSheet(), qPrintable(title));
                }
            }
        }
        dismisser.stop();
        QVERIFY(WindowManager::shared().documentWindowCount() >= 1);
    }
};

// The generated .moc file is included below because the classes with Q_OBJECT are declared in this
// source file and not in a header; without it their slots, and so the tests, would have no
// meta-object code.
VIVEVOD_REGISTER_TEST(HostedWindowTest);

#include "HostedWindowTest.moc"

#include "ShellTestSupport.h"
#include "UserDefaults.h"
#include "editor/view/DocumentTotalsPopover.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorHost.h"
#include "editor/view/StatusBarView.h"
#include "fountain/FountainImporter.h"
#include "pagination/PDFExportSheet.h"
#include "project/FolFile.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenu.h"
#include "shell/VivevodApplication.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/PdfScreenplayImporter.h"
#include "window/RevisionModeFollower.h"
#include "window/WindowFactoryOpener.h"
#include "window/WindowSettings.h"
#include "windowing/RecentDocuments.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>

using namespace vivevod;

namespace {

// File choosers answered from a queue (an empty answer is "cancelled").
struct QueuedPanels : DocumentPanels {
    std::deque<QString> answers;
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
    bool revert = true;
    bool confirmRevert() override { return revert; }
};

struct LinkSink : QObject {
    Q_OBJECT
  public slots:
    void open(const QUrl&) {}
};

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
    QueuedPanels m_panels;
    AnsweringPrompts m_prompts;
    QStringList m_asked;
    DocumentSession::AlertAnswer m_answer = DocumentSession::AlertAnswer::cancel;
    int m_printed = 0;
    std::unique_ptr<VivevodApplication> m_app;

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
        m_app = std::make_unique<VivevodApplication>([this] {
            DocumentSession::Links links;
            links.panels = &m_panels;
            links.prompts = &m_prompts;
            links.revisionMode = &RevisionModeFollower::shared();
            links.pdfImport = &PdfScreenplayImporter::shared();
            links.opener = &WindowFactoryOpener::shared();
            auto* view = new ContentView({}, links);
            ContentView::Dialogs dialogs;
            dialogs.askToSaveChanges = [this](const QString& message) {
                m_asked << message;
                return m_answer;
            };
            dialogs.print = [this](const QByteArray& pdf) {
                QVERIFY(pdf.startsWith("%PDF"));
                ++m_printed;
            };
            view->setDialogs(dialogs);
            return view;
        });
        m_app->delegate().terminateApplication = [] {};
        m_app->delegate().quitConfirmation = [] { return false; };
        m_app->delegate().legacyEditionCheck = [] {};
        m_app->start(QStringList{QStringLiteral("vivevod")} + arguments);
    }

    static ContentView* activeView() {
        QWidget* window = QApplication::activeWindow();
        return window ? window->findChild<ContentView*>() : nullptr;
    }

    // Waits for a document window hosting a root view to be active; returns its view.
    static ContentView* waitForActiveView() {
        if (!QTest::qWaitFor([] { return activeView() != nullptr; }, 5000)) {
            return nullptr;
        }
        return activeView();
    }

    QAction* item(const QString& path) const {
        const QStringList parts = path.split(QStringLiteral(" > "));
        QList<QAction*> actions;
        for (QMenu* menu : m_app->menu().menus()) {
            if (menu->title().remove(QLatin1Char('&')) == parts.first()) {
                actions = menu->actions();
            }
        }
        for (qsizetype i = 1; i < parts.size(); ++i) {
            QAction* found = nullptr;
            for (QAction* action : actions) {
                if (action->text().section(QLatin1Char('\t'), 0, 0) == parts.at(i)) {
                    found = action;
                }
            }
            if (!found) {
                return nullptr;
            }
            if (i + 1 < parts.size()) {
                actions = found->menu() ? found->menu()->actions() : QList<QAction*>();
            } else {
                return found;
            }
        }
        return nullptr;
    }

    void trigger(const QString& path) {
        QAction* action = item(path);
        QVERIFY2(action, qPrintable(path));
        action->trigger();
        QCoreApplication::processEvents();
    }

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
        QCoreApplication::processEvents();
    }

    static QString text(ContentView* view) {
        return view->editorHost()->editor()->engine().textStorage().string();
    }

    static bool dotVisible(ContentView* view) {
        return view->findChild<QLabel*>(QStringLiteral("unsavedDot"))->isVisible();
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-hosted-window-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, false);
    }

    void cleanup() {
        m_answer = DocumentSession::AlertAnswer::dontSave;
        for (QWidget* window : WindowManager::shared().documentWindows()) {
            window->close();
        }
        QCoreApplication::processEvents();
        // Deleting a window deletes the windows it owns: look again after each one.
        for (bool more = true; more;) {
            more = false;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->inherits("QMenu") && w->parentWidget() == nullptr) {
                    delete w;
                    more = true;
                    break;
                }
            }
        }
        QCoreApplication::processEvents();
        PendingOpenURLs::shared().clear();
        m_app.reset();
        m_panels.answers.clear();
        m_panels.asked.clear();
        m_asked.clear();
        m_answer = DocumentSession::AlertAnswer::cancel;
        QCoreApplication::processEvents();
    }

    void hostedWindowOwnsTitleCloseQuestionAndQuitReview() {
        const QString path = copySample(QStringLiteral("Pilot.fol"));
        launch({path});
        ContentView* view = waitForActiveView();
        QVERIFY(view);
        QWidget* host = view->window();
        QVERIFY(host != view);
        QCOMPARE(view->hostWindow(), host);
        QCOMPARE(WindowManager::shared().documentWindowCount(), 1);
        QCOMPARE(WindowManager::shared().documentWindows(), QList<QWidget*>{host});
        QTRY_COMPARE(view->session().loadedURL(), std::optional<QString>(path));
        QVERIFY(!host->windowTitle().isEmpty());
        QCOMPARE(host->windowTitle(), view->session().windowTitle());
        // The editor paginates live and shows the status bar.
        QVERIFY(view->paginator());
        QTRY_VERIFY(!view->editorHost()->editor()->pageBreaks().empty());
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
        QCOMPARE(m_asked.size(), 1);
        QVERIFY(host->isVisible());
        QTRY_VERIFY(view->editorHost()->editor()->hasFocus());

        // The quit review reaches the host window: Cancel stops the quit.
        QSignalSpy cancelled(&m_app->delegate(), &AppDelegate::terminationCancelled);
        m_app->delegate().terminate();
        QTRY_COMPARE(cancelled.size(), 1);
        QCOMPARE(m_asked.size(), 2);
        QVERIFY(host->isVisible());

        // Save from the close question writes the file and closes the window, counted once.
        m_answer = DocumentSession::AlertAnswer::save;
        QPointer<QWidget> guarded(host);
        trigger(QStringLiteral("File > Close"));
        QTRY_VERIFY(!guarded);
        QTRY_COMPARE(WindowManager::shared().documentWindowCount(), 0);
        auto saved = FolFile::decode([&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }());
        QVERIFY(saved);
        bool found = false;
        for (const ScriptElement& element : saved->current.script.elements) {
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
        const QString original = text(view);

        // Save writes the file atomically (nothing left beside it but its versions) and clears
        // the unsaved dot.
        type(view, QStringLiteral("\nThunder."));
        QTRY_VERIFY(dotVisible(view));
        trigger(QStringLiteral("File > Save"));
        QVERIFY(!dotVisible(view));
        QCOMPARE(QDir(m_dir.path())
                     .entryList(QStringList{QStringLiteral("Storm*")},
                                QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Storm.fol")});
        const QString saved = text(view);

        // Revert after further edits brings back the saved text.
        type(view, QStringLiteral("\nLightning."));
        QTRY_VERIFY(dotVisible(view));
        trigger(QStringLiteral("File > Revert to Saved"));
        QTRY_VERIFY(!text(view).contains(QStringLiteral("Lightning.")));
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
        QCOMPARE(imported->elements.size(), view->session().gatherElements()->size());

        // Export to PDF: the print and export sheet renders the script; Save writes it.
        trigger(QStringLiteral("File > Export > PDF…"));
        QWidget* sheet = view->presentedSheet();
        QVERIFY(sheet);
        auto* exportSheet = sheet->findChild<PDFExportSheet*>();
        QVERIFY(exportSheet);
        QTRY_VERIFY_WITH_TIMEOUT(exportSheet->preview().has_value(), 20000);
        const QString pdf = m_dir.filePath(QStringLiteral("Storm.pdf"));
        m_panels.answers.push_back(pdf);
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
                    if (v && v->session().loadedFilename() == QStringLiteral("Storm.fol") &&
                        !v->session().loadedURL()) {
                        imported2 = v;
                    }
                }
                return imported2 != nullptr;
            },
            30000);
        QVERIFY(imported2);
        QCOMPARE(imported2->window()->windowTitle(), imported2->session().windowTitle());
        QVERIFY(imported2->session().controller().isDirty());
        QVERIFY(text(imported2).contains(QStringLiteral("Thunder.")));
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
        dismisser.setInterval(20);
        connect(&dismisser, &QTimer::timeout, this, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        dismisser.start();
        m_answer = DocumentSession::AlertAnswer::dontSave;

        QList<QAction*> items;
        for (QMenu* top : m_app->menu().menus()) {
            collect(top, items);
        }
        QVERIFY(items.size() > 90);
        const QString exported = m_dir.filePath(QStringLiteral("walk-export"));
        QList<QPointer<QAction>> guarded;
        for (QAction* action : items) {
            guarded.append(action);
        }
        for (const QPointer<QAction>& action : guarded) {
            if (!action) {
                continue;  // the Open Recent list was rebuilt
            }
            const QString title = action->text().section(QLatin1Char('\t'), 0, 0);
            if (!action->isEnabled() ||
                action->property("vivevod.application").toString() == QLatin1String("quit")) {
                continue;
            }
            // A document window is active before every item.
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
            m_panels.answers = {exported + QStringLiteral(".") + title.left(3)};
            action->trigger();
            QCoreApplication::processEvents();
            if (ContentView* current = activeView(); current && current == view) {
                if (QWidget* sheet = view->presentedSheet()) {
                    auto* exportSheet = sheet->findChild<PDFExportSheet*>();
                    QVERIFY2(exportSheet, qPrintable(title));
                    QTest::mouseClick(exportSheet->cancelButton(), Qt::LeftButton);
                    QTRY_VERIFY2(!view->presentedSheet(), qPrintable(title));
                }
            }
        }
        dismisser.stop();
        QVERIFY(WindowManager::shared().documentWindowCount() >= 1);
    }
};

VIVEVOD_REGISTER_TEST(HostedWindowTest);

#include "HostedWindowTest.moc"

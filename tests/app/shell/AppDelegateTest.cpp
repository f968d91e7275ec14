/*
 * Drives an AppDelegate through launch, open requests, window closing, quit and reopen, and checks
 * which windows exist and which decisions it returns. Every launch builds a new delegate whose
 * hooks are replaced: documents get test content, and ending the application or checking for the
 * legacy edition only raises a counter. The window manager, the unsaved changes registry, the
 * pending documents and the user defaults are shared by the whole process, so state can pass from
 * one test to the next unless it is cleared. Hence cleanup resets the windows and the delegate,
 * and tests that touch other shared state put it back themselves.
 */
#include "AuthCoordinator.h"
#include "ShellTestSupport.h"
#include "onboarding/OOBView.h"
#include "onboarding/OnboardingServices.h"
#include "platform/AppUpdater.h"
#include "platform/UserDefaults.h"
#include "renderkit/SystemAppearance.h"
#include "renderkit/widgets/ThemeStore.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentWindow.h"
#include "support/TestRegistry.h"
#include "windowing/CommandNames.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <map>

using namespace vivevod;
using Result = UnsavedChangesRegistry::ReviewResult;

class AppDelegateTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Built anew by launch and destroyed in cleanup, so no delegate lives on into the next test.
    std::unique_ptr<AppDelegate> m_delegate;
    // Calls of the delegate's terminateApplication hook, which stand in for the process really
    // ending.
    int m_terminations = 0;
    int m_legacyChecks = 0;
    // Whether the next launch finds the onboarding due, and its window's view.
    bool m_onboardingDue = false;
    std::function<OOBView*()> m_onboardingView;

    // Creates a file with one byte in it and returns its path. The content does not matter,
    // because the windows get TestDocumentContent; the file has to exist and have the right
    // extension. The same name gives the same path again.
    QString file(const QString& name) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }

    // Builds a delegate, installs the hooks and runs the launch to its end. The hooks have to be
    // set before applicationDidFinishLaunching, which already opens windows through them.
    AppDelegate& launch(const QStringList& arguments) {
        m_delegate = std::make_unique<AppDelegate>();
        OOBSessionFlag::shared().active = m_onboardingDue;
        m_delegate->onboardingViewFactory = m_onboardingView;
        m_delegate->contentFactory = [] { return new TestDocumentContent; };
        m_delegate->terminateApplication = [this] { ++m_terminations; };
        m_delegate->legacyEditionCheck = [this] { ++m_legacyChecks; };
        // wait() counts only signals that arrive while it runs, so launchFinished has to come from
        // the event loop, after the launch call below has returned.
        QSignalSpy finished(m_delegate.get(), &AppDelegate::launchFinished);
        m_delegate->applicationDidFinishLaunching(QStringList{QStringLiteral("vivevod")} +
                                                  arguments);
        // QVERIFY expands to a plain return, which does not compile in a function that returns a
        // reference, so it sits in a lambda of its own. A timeout marks the test as failed, but
        // launch still returns the delegate.
        [&] { QVERIFY(finished.wait(2000)); }();
        return *m_delegate;
    }

    static QStringList titles() {
        QStringList result;
        for (QWidget* w : visibleWindows(WindowIdentifier::editor)) {
            result.append(w->windowTitle());
        }
        // Sorted, so that comparisons do not depend on the order in which Qt lists the windows.
        result.sort();
        return result;
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-shell-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }
    void cleanup() {
        // The windows go before the delegate, so that it still exists while they are being closed.
        // This runs after every test function and after every row of a data-driven one.
        resetWindows();
        m_delegate.reset();
        m_terminations = 0;
        m_legacyChecks = 0;
        // The quit confirmation test switches this on. Left in place, it would bring the
        // confirmation into later quits.
        UserDefaults::standard().removeObject(QStringLiteral("vivevod.confirmBeforeQuit"));
        QCoreApplication::processEvents();
    }

    // A launch that finds the onboarding due shows it instead of the launch documents and the
    // start window, holds documents from outside (the last one wins), and quits when its window
    // is closed by its close button with nothing else open.
    void dueOnboardingComesFirst() {
        // A fixed appearance keeps the theme independent of the desktop the test runs on.
        struct Light : SystemAppearance {
            Appearance appearance() const override { return Appearance::light; }
        } appearance;
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        ThemeStore themes(nullptr, appearance);
        AuthCoordinator auth;
        OnboardingServices services;
        m_onboardingDue = true;
        m_onboardingView = [&] {
            return new OOBView(OOBFlow::Environment{defaults, themes, auth, services});
        };
        // Also runs when a check fails and returns early. Declared after the locals, it runs
        // before they are destroyed: the window built from them is deleted and the factory that
        // refers to them is cleared while they are still valid.
        const auto restore = qScopeGuard([this] {
            delete OOBView::existingWindow();
            m_onboardingDue = false;
            m_onboardingView = nullptr;
            OOBSessionFlag::shared().active = false;
            oobPendingDocumentURL().reset();
        });
        const QString pilot = file(QStringLiteral("Pilot.fol"));
        AppDelegate& delegate = launch({pilot});
        QWidget* oob = delegate.existingOnboardingWindow();
        QVERIFY(oob != nullptr);
        QCOMPARE(oob->size(), QSize(720, 600));
        QCOMPARE(oob->windowTitle(), QStringLiteral("Vivevod Setup"));
        QVERIFY(delegate.existingStartupWindow() == nullptr);
        QVERIFY(titles().isEmpty());
        // The launch document is not lost behind the onboarding; it waits in the pending list.
        QVERIFY(PendingOpenURLs::shared().contains(QUrl::fromLocalFile(pilot)));

        const QString later = file(QStringLiteral("Later.fdx"));
        QVERIFY(delegate.queueOpenRequest(file(QStringLiteral("First.fountain"))));
        QVERIFY(delegate.queueOpenRequest(later));
        // First.fountain was accepted as well, but there is one place for a held document and the
        // later request has taken it.
        QCOMPARE(oobPendingDocumentURL(), QUrl::fromLocalFile(later));
        // Of several documents opened together, the first is held.
        const QString notes = file(QStringLiteral("Notes.txt"));
        const QString second = file(QStringLiteral("Second.fol"));
        const QString third = file(QStringLiteral("Third.fountain"));
        delegate.openURLs(
            {QUrl::fromLocalFile(notes), QUrl::fromLocalFile(second), QUrl::fromLocalFile(third)});
        // Notes.txt is not an accepted type and is passed over, so Second.fol is the first
        // document of the three. It also replaces Later.fdx from the earlier request.
        QCOMPARE(oobPendingDocumentURL(), QUrl::fromLocalFile(second));
        QVERIFY(titles().isEmpty());
        // Asked for again, the same window comes forward.
        CommandNames::post(CommandNames::showOOB);
        QCOMPARE(OOBView::existingWindow(), oob);

        oob->close();
        QTRY_COMPARE(m_terminations, 1);
        // Closing the window does not clear the session flag, so the onboarding still counts as
        // active while the application quits.
        QVERIFY(OOBSessionFlag::shared().active);
    }

    void commandLineKeepsAcceptedDocuments() {
        // The extension is in capitals to show that case does not matter.
        const QString fol = file(QStringLiteral("Pilot.FOL"));
        const QString fountain = file(QStringLiteral("b.fountain"));
        file(QStringLiteral("notes.txt"));
        QDir(m_dir.path()).mkpath(QStringLiteral("folder.fol"));
        // Eleven arguments give three documents, in the order they were named. The program name,
        // the options and "plain" fall away, as do notes.txt for its extension and missing.fdx
        // because it does not exist, and the second Pilot.FOL is a duplicate.
        const QList<QUrl> documents = AppDelegate::documentsFromArguments(
            {QStringLiteral("vivevod"), QStringLiteral("--sync-probe"), QStringLiteral("plain"),
             fol, m_dir.filePath(QStringLiteral("notes.txt")), fol,
             m_dir.filePath(QStringLiteral("folder.fol")),
             m_dir.filePath(QStringLiteral("missing.fdx")), QStringLiteral("--open-recent"),
             fountain, fountain});
        // The value of --open-recent is not a document; the same file later is. A folder with a
        // document's name is taken too: its window says why it cannot be opened.
        QCOMPARE(documents,
                 (QList<QUrl>{QUrl::fromLocalFile(fol),
                              QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("folder.fol"))),
                              QUrl::fromLocalFile(fountain)}));
    }

    // The desktop entry offers Vivevod for every kind of file it opens: each accepted extension
    // has a type in the entry's MimeType list whose glob takes it, from the types installed with
    // the application or the system's own.
    void desktopEntryListsEveryTypeItOpens() {
        const QString resources = QStringLiteral(VIVEVOD_FIXTURES_DIR "/../../resources");
        QFile entry(resources + QStringLiteral("/app/ziri.roredodaz.VivevodEditor.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList listed;
        for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
            if (line.startsWith(QStringLiteral("MimeType="))) {
                // "MimeType=" has nine characters, and the rest is a list with semicolons. A list
                // may end in a semicolon, so the empty part after it is skipped: "a/b;c/d;" gives
                // two types.
                listed = line.mid(9).split(u';', Qt::SkipEmptyParts);
            }
        }
        QFile types(resources + QStringLiteral("/quicklook/vivevod-mime.xml"));
        QVERIFY(types.open(QIODevice::ReadOnly));
        std::map<QString, QString> ownGlobs;  // "*.fol" -> its type
        QXmlStreamReader xml(&types);
        QString type;
        while (!xml.atEnd()) {
            // A glob element sits inside its mime-type element, so the type read last is the one
            // the glob belongs to. One type can therefore fill several entries of the map.
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                continue;
            }
            if (xml.name() == QLatin1String("mime-type")) {
                type = xml.attributes().value(QStringLiteral("type")).toString();
            } else if (xml.name() == QLatin1String("glob")) {
                ownGlobs[xml.attributes().value(QStringLiteral("pattern")).toString()] = type;
            }
        }
        // The loop also ends at a syntax error, because atEnd is true then too. Without this check
        // a broken file would pass for a short one.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(!ownGlobs.empty());
        const QMimeDatabase system;
        for (const QString& extension : AppDelegate::documentExtensions()) {
            const QString glob = QStringLiteral("*.") + extension;
            // The application's own types come first and the system's are asked only for the rest.
            // MatchExtension looks at the name alone, so "x.fdx" need not exist. An extension
            // nobody knows comes back as the general application/octet-stream, which would then
            // have to be in the list.
            const QString typeOfFile = ownGlobs.contains(glob)
                                           ? ownGlobs[glob]
                                           : system
                                                 .mimeTypeForFile(QStringLiteral("x.") + extension,
                                                                  QMimeDatabase::MatchExtension)
                                                 .name();
            QVERIFY2(listed.contains(typeOfFile),
                     qPrintable(glob + QStringLiteral(" is ") + typeOfFile +
                                QStringLiteral(", not in ") + listed.join(u';')));
        }
    }

    void launchWithTwoDocumentsOpensTwoTitledWindows() {
        const QString a = file(QStringLiteral("a.fol"));
        const QString b = file(QStringLiteral("b.fountain"));
        // The first document is named twice and still gets one window.
        AppDelegate& delegate = launch({a, b, a});
        QVERIFY(delegate.launchedWithDocument());
        QCOMPARE(titles(), (QStringList{QStringLiteral("a.fol"), QStringLiteral("b.fountain")}));
        QCOMPARE(WindowManager::shared().documentWindowCount(), 2);
        QVERIFY(visibleWindows(WindowIdentifier::startup).isEmpty());
        // The legacy check is left out when the launch brings documents; the test below sees it
        // run once for a launch without any.
        QCOMPARE(m_legacyChecks, 0);
    }

    void launchWithoutDocumentsShowsTheStartWindow() {
        // An unknown option does not count as a document, so this is the same as a launch without
        // arguments.
        launch({QStringLiteral("-x")});
        QCOMPARE(visibleWindows(WindowIdentifier::startup).size(), 1);
        QCOMPARE(visibleWindows(WindowIdentifier::editor).size(), 0);
        QTRY_COMPARE(m_legacyChecks, 1);
    }

    // "vivevod.showStartup" brings the start window from any window, once.
    void showStartupBroadcastShowsTheStartWindow() {
        launch({file(QStringLiteral("d.fol"))});
        QVERIFY(visibleWindows(WindowIdentifier::startup).isEmpty());
        CommandNames::post(CommandNames::showStartup);
        QTRY_COMPARE(visibleWindows(WindowIdentifier::startup).size(), 1);
        CommandNames::post(CommandNames::showStartup);
        // Gives a second start window the chance to appear before the count is checked.
        // QTRY_COMPARE would not do, since the count is already right when it starts.
        QCoreApplication::processEvents();
        QCOMPARE(visibleWindows(WindowIdentifier::startup).size(), 1);
        QCOMPARE(visibleWindows(WindowIdentifier::editor).size(), 1);
    }

    void openRequestsAfterLaunch() {
        AppDelegate& delegate = launch({});
        // Only the start window: it closes and one document window opens.
        QVERIFY(delegate.queueOpenRequest(file(QStringLiteral("c.FDX"))));
        QCOMPARE(titles(), QStringList{QStringLiteral("c.FDX")});
        QVERIFY(visibleWindows(WindowIdentifier::startup).isEmpty());
        // With a document window open the request is queued and asked of the windows; the
        // delegate opens nothing itself.
        std::vector<QUrl> broadcast;
        // Receiver of the connection below. It is destroyed before the vector the lambda writes
        // to, which ends the connection in time.
        QObject listener;
        QObject::connect(&CommandSignals::shared(), &CommandSignals::openRecent, &listener,
                         [&](const QUrl& url) { broadcast.push_back(url); });
        const QString d = file(QStringLiteral("d.fol"));
        QVERIFY(delegate.queueOpenRequest(d));
        QCOMPARE(broadcast, std::vector<QUrl>{QUrl::fromLocalFile(d)});
        // True from queueOpenRequest means the document was accepted, not that it was opened: the
        // window count is unchanged and the file stays in the pending list. The .txt file below is
        // refused with false.
        QCOMPARE(WindowManager::shared().documentWindowCount(), 1);
        QVERIFY(PendingOpenURLs::shared().contains(QUrl::fromLocalFile(d)));
        QVERIFY(!delegate.queueOpenRequest(file(QStringLiteral("e.txt"))));
    }

    void closingWindowsFollowsThePolicy() {
        AppDelegate& delegate = launch({});
        QWidget* startup = visibleWindows(WindowIdentifier::startup).value(0);
        QVERIFY(startup);
        WindowManager::shared().openEditor();
        WindowManager::shared().openEditor();
        // Closing the start window while document windows are open keeps the application.
        startup->close();
        // The delegate reacts to a closed window from the event loop. To show that nothing
        // happens, the test has to let the loop run first; a QTRY check would pass at once without
        // waiting.
        QTest::qWait(5);
        QCOMPARE(m_terminations, 0);
        // Taken before either window is closed, so that both can be closed from the same list.
        QList<QWidget*> editors = visibleWindows(WindowIdentifier::editor);
        QCOMPARE(editors.size(), 2);
        editors[0]->close();
        QTest::qWait(5);
        QVERIFY(visibleWindows(WindowIdentifier::startup).isEmpty());
        // Closing the last document window brings the start window back ...
        editors[1]->close();
        QTRY_COMPARE(visibleWindows(WindowIdentifier::startup).size(), 1);
        QCOMPARE(m_terminations, 0);
        // ... and closing it with nothing else open quits.
        visibleWindows(WindowIdentifier::startup).first()->close();
        // Here the quit is expected, so polling for it is enough.
        QTRY_COMPARE(m_terminations, 1);
        Q_UNUSED(delegate);
    }

    void quitReviewsDirtyWindowsOneByOne_data() {
        // Save and Don't Save lead to the same course, because the registry only learns whether to
        // proceed or to cancel; saving is the business of the window that was asked.
        QTest::addColumn<QString>("firstAnswer");  // Save, Don't Save or Cancel
        QTest::addColumn<bool>("quits");
        QTest::newRow("save") << QStringLiteral("Save") << true;
        QTest::newRow("don't save") << QStringLiteral("Don't Save") << true;
        QTest::newRow("cancel") << QStringLiteral("Cancel") << false;
    }
    void quitReviewsDirtyWindowsOneByOne() {
        QFETCH(QString, firstAnswer);
        QFETCH(bool, quits);
        AppDelegate& delegate =
            launch({file(QStringLiteral("a.fol")), file(QStringLiteral("b.fol"))});
        const QList<QWidget*> windows = WindowManager::shared().documentWindows();
        QCOMPARE(windows.size(), 2);
        QStringList asked;
        QStringList saved;
        // Holds the answer function of the window asked last. The reviewers below store it instead
        // of calling it, so the test can look at the state between two questions.
        UnsavedChangesRegistry::Completion pending;
        for (QWidget* window : windows) {
            UnsavedChangesRegistry::shared().registerWindow(
                window, [&](QWidget* w, UnsavedChangesRegistry::Completion done) {
                    asked.append(w->windowTitle());
                    pending = std::move(done);
                });
        }
        QSignalSpy cancelled(&delegate, &AppDelegate::terminationCancelled);
        // "later" means the decision is still open: the review has begun and only the first window
        // has been asked so far.
        QCOMPARE(delegate.terminate(), AppDelegate::TerminateReply::later);
        QVERIFY(delegate.terminationPending());
        QCOMPARE(asked, QStringList{QStringLiteral("a.fol")});
        // A second Quit while the review runs starts nothing new.
        QCOMPARE(delegate.terminate(), AppDelegate::TerminateReply::later);
        QCOMPARE(asked.size(), 1);
        if (firstAnswer == QLatin1String("Save")) {
            saved.append(asked.last());
        }
        // Moved out before the call, because answering "proceed" asks the next window at once, and
        // its reviewer assigns a new function to pending while the old one is still running.
        auto answer = std::move(pending);
        answer(firstAnswer == QLatin1String("Cancel") ? Result::cancel : Result::proceed);
        // Cancel ends the whole review: the second window is never asked, the cancellation is
        // signalled once and both windows stay visible.
        if (!quits) {
            QCOMPARE(asked.size(), 1);
            QCOMPARE(cancelled.count(), 1);
            QCOMPARE(m_terminations, 0);
            QCOMPARE(visibleWindows(WindowIdentifier::editor).size(), 2);
            return;
        }
        // The first answer has already led to the second question, but the quit waits until that
        // one is answered too.
        QCOMPARE(asked, (QStringList{QStringLiteral("a.fol"), QStringLiteral("b.fol")}));
        QCOMPARE(m_terminations, 0);
        pending(Result::proceed);
        QCOMPARE(m_terminations, 1);
        QVERIFY(visibleWindows(WindowIdentifier::editor).isEmpty());  // hidden, not closed
        QCOMPARE(WindowManager::shared().documentWindowCount(), 2);
    }

    void quitConfirmationAndTheUpdater() {
        AppDelegate& delegate = launch({file(QStringLiteral("a.fol"))});
        int confirmations = 0;
        bool answer = false;
        // Counts the questions and answers "no" throughout, since answer stays false.
        delegate.quitConfirmation = [&] {
            ++confirmations;
            return answer;
        };
        UserDefaults::standard().setBool(QStringLiteral("vivevod.confirmBeforeQuit"), true);
        bool reviewed = false;
        UnsavedChangesRegistry::shared().registerWindow(
            WindowManager::shared().documentWindows().first(),
            [&](QWidget*, UnsavedChangesRegistry::Completion done) {
                reviewed = true;
                done(Result::cancel);
            });
        // The confirmation comes before the review. Declining it cancels the quit without asking
        // any window about unsaved changes.
        QCOMPARE(delegate.terminate(), AppDelegate::TerminateReply::cancel);
        QCOMPARE(confirmations, 1);
        QVERIFY(!reviewed);

        // Started by the updater: no confirmation; a cancelled review tells the updater once.
        int updaterTold = 0;
        // Marks the next quit as the updater's, which skips the confirmation although the setting
        // is still on. The reviewer above cancels straight away, so the outcome is known when
        // terminate returns.
        UpdaterQuitCoordinator::shared().isUpdaterInitiatedTermination = true;
        UpdaterQuitCoordinator::shared().onTerminationCancelled = [&] { ++updaterTold; };
        delegate.terminate();
        QCOMPARE(confirmations, 1);
        QVERIFY(reviewed);
        QCOMPARE(updaterTold, 1);
        // Cleared by the cancelled quit, so that a later quit by the user is confirmed again.
        QVERIFY(!UpdaterQuitCoordinator::shared().isUpdaterInitiatedTermination);
        // The coordinator is shared and outlives this test, while the callback refers to a local
        // counter.
        UpdaterQuitCoordinator::shared().onTerminationCancelled = nullptr;

        // No document window: no confirmation, and with nothing registered the quit is at once.
        resetWindows();
        QCOMPARE(delegate.terminate(), AppDelegate::TerminateReply::now);
        QCOMPARE(confirmations, 1);
        // A quit that is answered with "now" goes through the terminateApplication hook as well.
        QCOMPARE(m_terminations, 1);
    }

    void reopenChoosesAWindow() {
        AppDelegate& delegate = launch({});
        // An open start window is brought forward, a document window takes precedence over it, and
        // with neither open a start window is created. In that last case reopen opens the window
        // itself, as the final check shows.
        QCOMPARE(delegate.reopen(), AppDelegate::ReopenAction::focusPicker);
        WindowManager::shared().openEditor();
        QCOMPARE(delegate.reopen(), AppDelegate::ReopenAction::focusEditor);
        resetWindows();
        QCOMPARE(delegate.reopen(), AppDelegate::ReopenAction::openPicker);
        QCOMPARE(visibleWindows(WindowIdentifier::startup).size(), 1);
    }

    void urlsAreHandedOnOnlyForTheApplicationScheme() {
        AppDelegate& delegate = launch({});
        QList<QUrl> handed;
        delegate.services.handleOpenURL = [&](const QUrl& url) { handed.append(url); };
        delegate.handleOpenURL(QStringLiteral("vivevod://auth?token=secret"));
        delegate.handleOpenURL(QStringLiteral("https://example.com/"));
        delegate.handleOpenURL(QStringLiteral("not a url"));
        // Only the first address arrives, with its query unchanged. Web addresses and text that is
        // no address are dropped without reaching the handler.
        QCOMPARE(handed, QList<QUrl>{QUrl(QStringLiteral("vivevod://auth?token=secret"))});
    }
};

VIVEVOD_REGISTER_TEST(AppDelegateTest);
#include "AppDelegateTest.moc"

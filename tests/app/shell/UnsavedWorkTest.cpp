#include "HostedAppSupport.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/EditorCanvas.h"
#include "platform/UserDefaults.h"
#include "project/FolFile.h"
#include "shell/AppDelegate.h"
#include "shell/VivevodApplication.h"
#include "support/EndWithTest.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/DocumentLoader.h"
#include "window/DocumentRecovery.h"
#include "window/WindowFactoryOpener.h"
#include "window/WindowSettings.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>

#include <csignal>

using namespace vivevod;

namespace {

// The unsaved-changes question shown on `view`'s window, if one is up.
QMessageBox* closePrompt(ContentView* view) {
    for (QMessageBox* box : view->findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Presses a key in `box` as the writer does: the question's window comes forward first.
void pressInBox(QMessageBox* box, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QVERIFY(box);
    box->activateWindow();
    QTRY_VERIFY(box->isActiveWindow());
    QTest::keyClick(box, key, modifiers);
}

int visiblePrompts(ContentView* view) {
    int count = 0;
    for (QMessageBox* box : view->findChildren<QMessageBox*>()) {
        count += box->isVisible() ? 1 : 0;
    }
    return count;
}

QMessageBox* recoveryPrompt() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == QLatin1String("recoveryPrompt")) {
            return qobject_cast<QMessageBox*>(w);
        }
    }
    return nullptr;
}

// The recovery copies in `folder`: file name -> decoded project.
std::multimap<QString, FolFile> copiesIn(const QString& folder) {
    std::multimap<QString, FolFile> out;
    for (const QString& id : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(folder + QLatin1Char('/') + id);
        for (const QString& name : dir.entryList({QStringLiteral("*.fol")}, QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                if (auto value = FolFile::decode(file.readAll())) {
                    out.emplace(name, *value);
                }
            }
        }
    }
    return out;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool holds(const FolFile& value, const QString& content) {
    for (const ScriptElement& element : value.current.script.elements) {
        if (element.content == content) {
            return true;
        }
    }
    return false;
}

bool fileHolds(const QString& path, const QString& content) {
    const auto value = FolFile::decode(readFile(path));
    return value && holds(*value, content);
}

// Whether the one copy called `name` holds a paragraph `content`.
bool copyHolds(const QString& folder, const QString& name, const QString& content) {
    const auto copies = copiesIn(folder);
    return copies.count(name) == 1 && holds(copies.find(name)->second, content);
}

}  // namespace

// What the writer typed survives: untitled documents are kept as recovery copies and offered
// again after a crash, and the close questions of several windows each end as answered.
class UnsavedWorkTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    HostedApp m_hosted;
    std::unique_ptr<DocumentRecovery> m_recovery;

    QString recoveryFolder() const { return m_dir.filePath(QStringLiteral("data/Recovery")); }

    // The application, its windows keeping recovery copies in the test's folder and offering
    // them at launch; every question is the real one.
    // `arguments`: the command line's files.
    void launch(const QStringList& arguments = {}) {
        m_recovery = std::make_unique<DocumentRecovery>(recoveryFolder());
        m_hosted.launch(arguments, [this](DocumentSession::Links& links) {
            links.recovery = m_recovery.get();
        });
        m_hosted.app->setRecovery(m_recovery.get());
    }

    // Takes every window down the way a crash does: no question, nothing saved or dropped.
    void crash() {
        m_hosted.tearDown();
        m_recovery.reset();
    }

    ContentView* newWindow() { return m_hosted.newWindow(); }
    static QList<ContentView*> views() { return HostedApp::views(); }
    static QString text(ContentView* view) { return HostedApp::text(view); }
    static void type(ContentView* view, const QString& line) { HostedApp::type(view, line); }

    // A question left open by a faulty close path would hold the test in its own event loop:
    // answered with Cancel after a minute so that the test goes on and fails instead. Lives as
    // long as the test function that holds it.
    [[nodiscard]] static std::unique_ptr<QTimer> answerForgottenQuestions() {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [] {
            for (QWidget* w : QApplication::allWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    box->reject();
                }
            }
        });
        timer->start(60000);
        return timer;
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-unsaved-work-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, true);
    }

    void cleanup() {
        crash();
        QDir(recoveryFolder()).removeRecursively();
    }

    // The real application is killed while an imported script waits unsaved; the next launch
    // offers it, and Reopen brings its text back in an untitled window.
    void killedApplicationOffersItsUntitledScriptsAtNextLaunch() {
        const QString fountain = m_dir.filePath(QStringLiteral("Harbour.fountain"));
        {
            QFile file(fountain);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("EXT. HARBOUR - DAWN\n\nGulls over the water.\n\nNELL\nWe sail at six.\n");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("kconfig")));
        markOnboardingComplete(m_dir.filePath(QStringLiteral("kconfig")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("kdata")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("VIVEVOD_INSTANCE_ID"), QStringLiteral("unsavedwork"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess app;
        app.setProcessEnvironment(env);
        vivevod::test::endWithTest(app);
        app.start(QStringLiteral(VIVEVOD_EXECUTABLE), {fountain});
        QVERIFY(app.waitForStarted(10000));
        // The application's own data folder: "Vivevod/Vivevod" under XDG_DATA_HOME.
        const QString killedFolder =
            m_dir.filePath(QStringLiteral("kdata/Vivevod/Vivevod/Recovery"));
        QTRY_VERIFY_WITH_TIMEOUT(copiesIn(killedFolder).count(QStringLiteral("Harbour.fol")) == 1,
                                 30000);
        ::kill(pid_t(app.processId()), SIGKILL);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::CrashExit);

        // The next launch finds the copy and asks.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("data"))));
        QVERIFY(QDir().rename(killedFolder, recoveryFolder()));
        const auto watchdog = answerForgottenQuestions();
        launch();
        QTRY_VERIFY(recoveryPrompt());
        QMessageBox* prompt = recoveryPrompt();
        QVERIFY(prompt->text().contains(QStringLiteral("before a script was saved")));
        QVERIFY(prompt->informativeText().contains(QStringLiteral("Harbour")));
        QTest::keyClick(prompt, Qt::Key_Return);
        QTRY_COMPARE(views().size(), 1);
        ContentView* view = views().first();
        QTRY_VERIFY(text(view).contains(QStringLiteral("We sail at six.")));
        QVERIFY(!view->session().loadedURL());
        QCOMPARE(view->session().loadedFilename(), std::optional(QStringLiteral("Harbour.fol")));
        QVERIFY(view->session().controller().isDirty());

        // The reopened window keeps the same copy up to date, and Don't Save drops it.
        type(view, QStringLiteral("The ferry horn sounds."));
        QTRY_VERIFY_WITH_TIMEOUT(copiesIn(recoveryFolder()).size() == 1 &&
                                     holds(copiesIn(recoveryFolder()).begin()->second,
                                           QStringLiteral("The ferry horn sounds.")),
                                 10000);
        QTimer::singleShot(0, view->hostWindow(), [view] { view->hostWindow()->close(); });
        QTRY_VERIFY(closePrompt(view));
        QPointer<ContentView> guarded(view);
        pressInBox(closePrompt(view), Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(!guarded);
        m_recovery->flush();  // the copy goes on the writer's thread
        QVERIFY(copiesIn(recoveryFolder()).empty());
    }

    // The writer types without a pause and the application is killed in mid-word: the next
    // launch offers everything typed up to two seconds before the kill, for an untitled script
    // and for one with a file, which stays as it was on disk.
    void killedWhileTypingOffersAllButTheLastTwoSeconds_data() {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("openedAgain");  // the next launch opens the file itself
        QTest::newRow("untitled") << false << false;
        QTest::newRow("saved") << true << false;
        QTest::newRow("saved, its file opened again") << true << true;
    }

    void killedWhileTypingOffersAllButTheLastTwoSeconds() {
        QFETCH(bool, saved);
        QFETCH(bool, openedAgain);
        const QString document = m_dir.filePath(QStringLiteral("Ferry.fol"));
        QFile::remove(document);
        QByteArray fileBytes;
        if (saved) {
            ScriptElement heading;
            heading.type = ElementType::sceneHeading;
            heading.content = QStringLiteral("EXT. FERRY DECK - NIGHT");
            ScriptElement action;
            action.type = ElementType::action;
            action.content = QStringLiteral("Fog rolls over the rail.");
            fileBytes = *DocumentLoader::newProject({heading, action}, ScriptMetadata{}).encode();
            QFile file(document);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fileBytes);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("tconfig")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("tdata")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProgram(QStringLiteral(VIVEVOD_WINDOW_TYPING_CHILD));
        child.setArguments(saved ? QStringList{recoveryFolder(), document}
                                 : QStringList{recoveryFolder()});
        child.start();
        QVERIFY(child.waitForStarted(10000));
        // The child's next report; the application's own lines on the same output (the
        // "[load]" timing line of each load) are passed over.
        const auto readLine = [&child]() -> QByteArray {
            for (;;) {
                while (!child.canReadLine()) {
                    if (!child.waitForReadyRead(30000)) {
                        return {};
                    }
                }
                const QByteArray line = child.readLine().trimmed();
                if (!line.startsWith("[load]")) {
                    return line;
                }
            }
        };
        QCOMPARE(readLine(), QByteArray("ready"));

        // Killed at a moment between 3 and 5 seconds into the typing, with no pause before it.
        const qint64 killAt = 3000 + QRandomGenerator::global()->bounded(2000);
        std::map<qint64, qint64> typedAt;  // word -> milliseconds into the typing
        qint64 lastMs = 0;
        while (lastMs < killAt) {
            const QList<QByteArray> fields = readLine().split(' ');
            QCOMPARE(fields.size(), 3);
            QCOMPARE(fields[0], QByteArray("typed"));
            lastMs = fields[2].toLongLong();
            typedAt[fields[1].toLongLong()] = lastMs;
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Every word typed two seconds or more before the last one the child reported.
        qint64 kept = 0;
        for (const auto& [word, ms] : typedAt) {
            if (ms + 2000 <= lastMs) {
                kept = word;
            }
        }
        QVERIFY(kept > 0);
        QString everything;  // all the child typed, and perhaps part of the next word
        for (qint64 word = 1; word <= typedAt.rbegin()->first + 1; ++word) {
            everything += QStringLiteral("w%1 ").arg(word);
        }

        const auto watchdog = answerForgottenQuestions();
        launch(openedAgain ? QStringList{document} : QStringList{});
        QTRY_VERIFY_WITH_TIMEOUT(recoveryPrompt(), 10000);
        QMessageBox* prompt = recoveryPrompt();
        QVERIFY(prompt->informativeText().contains(saved ? QStringLiteral("Ferry")
                                                         : QStringLiteral("Untitled")));
        QTest::keyClick(prompt, Qt::Key_Return);
        // One window: the edits go into the one that holds the file already, if any.
        QTRY_VERIFY(!views().isEmpty() && text(views().first()).contains(QStringLiteral("w1 ")));
        QCOMPARE(views().size(), 1);
        ContentView* view = views().first();
        const QString all = text(view);
        const QString typed =
            all.mid(all.indexOf(QStringLiteral("w1 "))).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(everything.startsWith(typed), qPrintable(typed));
        QVERIFY2(typed.size() >= everything.indexOf(QStringLiteral("w%1 ").arg(kept + 1)),
                 qPrintable(QStringLiteral("kept up to word %1 of %2, typed %3 s before the kill")
                                .arg(kept)
                                .arg(typedAt.rbegin()->first)
                                .arg(double(lastMs - typedAt[kept]) / 1000.0)));
        const qint64 back = typed.count(QLatin1Char(' '));  // whole words that came back
        qInfo("%lld of %lld words came back; the last one was typed %.2f s before the kill", back,
              typedAt.rbegin()->first, double(lastMs - typedAt[std::max<qint64>(back, 1)]) / 1000);
        QVERIFY(view->session().controller().isDirty());
        if (saved) {
            // The edits stand over the file, which has not changed.
            QCOMPARE(view->session().loadedURL(), std::optional(document));
            QVERIFY(all.contains(QStringLiteral("Fog rolls over the rail.")));
            QCOMPARE(readFile(document), fileBytes);
        } else {
            QVERIFY(!view->session().loadedURL());
        }
    }

    // Typed into new windows: each keeps a copy until it is saved or closed without saving;
    // what a crash leaves is offered at the next launch; Not Now keeps it for later.
    void untitledCopiesFollowTheTextUntilSavedOrDiscarded() {
        const auto watchdog = answerForgottenQuestions();
        launch();
        ContentView* first = newWindow();
        QVERIFY(first);
        type(first, QStringLiteral("A lamp flickers."));
        ContentView* second = newWindow();
        QVERIFY(second);
        type(second, QStringLiteral("Rain on the roof."));
        QTRY_VERIFY_WITH_TIMEOUT(copiesIn(recoveryFolder()).size() == 2, 10000);

        // Saving the first drops its copy.
        const QString saved = m_dir.filePath(QStringLiteral("Lamp.fol"));
        QFile::remove(saved);
        m_hosted.panels.answers.push_back(saved);
        first->session().saveDocument(false);
        QCOMPARE(first->session().loadedURL(), std::optional(saved));
        QTRY_COMPARE(copiesIn(recoveryFolder()).size(), size_t(1));
        QVERIFY(copyHolds(recoveryFolder(), QStringLiteral("Untitled.fol"),
                          QStringLiteral("Rain on the roof.")));
        // Further edits of the saved document are kept only until the autosave writes them.
        type(first, QStringLiteral("It goes out."));
        QTRY_VERIFY_WITH_TIMEOUT(fileHolds(saved, QStringLiteral("It goes out.")), 10000);
        m_recovery->flush();
        QCOMPARE(copiesIn(recoveryFolder()).size(), size_t(1));

        // The second is lost in a crash; its last text comes back at the next launch.
        type(second, QStringLiteral("Thunder."));
        QTRY_VERIFY_WITH_TIMEOUT(
            copyHolds(recoveryFolder(), QStringLiteral("Untitled.fol"), QStringLiteral("Thunder.")),
            10000);
        crash();
        launch();
        QTRY_VERIFY(recoveryPrompt());
        QTest::keyClick(recoveryPrompt(), Qt::Key_Escape);  // Not Now
        QTRY_VERIFY(!recoveryPrompt());
        QVERIFY(views().isEmpty());
        QCOMPARE(copiesIn(recoveryFolder()).size(), size_t(1));
        crash();
        launch();
        QTRY_VERIFY(recoveryPrompt());
        QTest::keyClick(recoveryPrompt(), Qt::Key_Return);
        QTRY_COMPARE(views().size(), 1);
        ContentView* back = views().first();
        QTRY_VERIFY(text(back).contains(QStringLiteral("Rain on the roof.")));
        QVERIFY(text(back).contains(QStringLiteral("Thunder.")));
        QVERIFY(!back->session().loadedFilename());
        QCOMPARE(back->session().documentName(), QStringLiteral("Untitled"));
        // Nothing further to offer while it is open.
        QVERIFY(m_recovery->strayEntries().empty());
    }

    // A copy is never deleted because something else wrote its file: after Not Now and a save
    // of the file, and while its file, opened on the command line, is autosaved under the
    // question, the copy is still offered, and Reopen brings it back beside the file as a new
    // script, the file and its window keeping what they hold.
    void copiesOutliveSavesOfTheirFile() {
        const auto watchdog = answerForgottenQuestions();
        auto restore = qScopeGuard(
            [] { UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, true); });
        const QString document = m_dir.filePath(QStringLiteral("Lighthouse.fol"));
        {
            ScriptElement heading;
            heading.type = ElementType::sceneHeading;
            heading.content = QStringLiteral("EXT. LIGHTHOUSE - NIGHT");
            QFile file(document);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(*DocumentLoader::newProject({heading}, ScriptMetadata{}).encode());
        }
        // Killed with edits of the script unsaved.
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, false);
        launch({document});
        QTRY_COMPARE(views().size(), 1);
        type(views().first(), QStringLiteral("A storm rolls in."));
        QTRY_VERIFY_WITH_TIMEOUT(copyHolds(recoveryFolder(), QStringLiteral("Lighthouse.fol"),
                                           QStringLiteral("A storm rolls in.")),
                                 10000);
        crash();

        // Not Now, and the script is edited and saved with other words.
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, true);
        launch({document});
        QTRY_VERIFY(recoveryPrompt());
        QTest::keyClick(recoveryPrompt(), Qt::Key_Escape);
        QTRY_VERIFY(!recoveryPrompt());
        QTRY_COMPARE(views().size(), 1);
        type(views().first(), QStringLiteral("Gulls wheel."));
        QTRY_VERIFY_WITH_TIMEOUT(fileHolds(document, QStringLiteral("Gulls wheel.")), 10000);
        QTRY_VERIFY(!views().first()->session().controller().isDirty());
        crash();

        // Offered again; meanwhile the script opened on the command line is autosaved.
        launch({document});
        QTRY_VERIFY(recoveryPrompt());
        QTRY_COMPARE(views().size(), 1);
        ContentView* holder = views().first();
        type(holder, QStringLiteral("The keeper sleeps."));
        QTRY_VERIFY_WITH_TIMEOUT(fileHolds(document, QStringLiteral("The keeper sleeps.")), 10000);
        QTest::keyClick(recoveryPrompt(), Qt::Key_Return);
        QTRY_COMPARE(views().size(), 2);
        ContentView* back = views().first() == holder ? views().last() : views().first();
        QTRY_VERIFY(text(back).contains(QStringLiteral("A storm rolls in.")));
        QVERIFY(!text(back).contains(QStringLiteral("The keeper sleeps.")));
        QVERIFY(!back->session().loadedURL());
        QVERIFY(back->session().controller().isDirty());
        QVERIFY(text(holder).contains(QStringLiteral("The keeper sleeps.")));
        QCOMPARE(holder->session().loadedURL(), std::optional(document));
        QVERIFY(fileHolds(document, QStringLiteral("The keeper sleeps.")));
    }

    // Two windows ask at once: each question belongs to its window, and each answer ends in
    // the state it names.
    void closeQuestionsOfTwoWindowsEachEndAsAnswered() {
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, false);
        auto restore = qScopeGuard(
            [] { UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, true); });
        const auto watchdog = answerForgottenQuestions();
        launch();
        ContentView* first = newWindow();
        QVERIFY(first);
        type(first, QStringLiteral("First window words."));
        ContentView* second = newWindow();
        QVERIFY(second);
        type(second, QStringLiteral("Second window words."));
        QWidget* firstHost = first->hostWindow();
        QWidget* secondHost = second->hostWindow();

        // Close both, as the writer clicks each window's close button.
        QTimer::singleShot(0, firstHost, [firstHost] { firstHost->close(); });
        QTRY_VERIFY(closePrompt(first));
        QTimer::singleShot(0, secondHost, [secondHost] { secondHost->close(); });
        QTRY_VERIFY(closePrompt(second));
        // A second close of the same window brings its question forward, not another one.
        QTimer::singleShot(0, secondHost, [secondHost] { secondHost->close(); });
        QTest::qWait(50);
        QCOMPARE(visiblePrompts(second), 1);

        // Don't Save closes the first window at once.
        QPointer<QWidget> firstGuard(firstHost);
        pressInBox(closePrompt(first), Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(!firstGuard);
        QCOMPARE(views(), QList<ContentView*>{second});

        // Cancel keeps the second window, its edits and its keys.
        pressInBox(closePrompt(second), Qt::Key_Escape);
        QTRY_VERIFY(!closePrompt(second));
        QVERIFY(secondHost->isVisible());
        QVERIFY(second->session().controller().isDirty());
        type(second, QStringLiteral("Typed after Cancel."));
        QVERIFY(text(second).contains(QStringLiteral("Typed after Cancel.")));

        // Its Close still asks; a quit meanwhile waits for that same question.
        QTimer::singleShot(0, secondHost, [secondHost] { secondHost->close(); });
        QTRY_VERIFY(closePrompt(second));
        QSignalSpy cancelled(&m_hosted.app->delegate(), &AppDelegate::terminationCancelled);
        m_hosted.app->delegate().terminate();
        QCoreApplication::processEvents();
        QCOMPARE(visiblePrompts(second), 1);
        pressInBox(closePrompt(second), Qt::Key_Escape);
        QTRY_COMPARE(cancelled.size(), 1);
        QVERIFY(secondHost->isVisible());
        QVERIFY(text(second).contains(QStringLiteral("Typed after Cancel.")));
    }
};

VIVEVOD_REGISTER_TEST(UnsavedWorkTest);

#include "UnsavedWorkTest.moc"

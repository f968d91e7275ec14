#include "HostedAppSupport.h"
#include "ShellTestSupport.h"
#include "shell/Alert.h"
#include "support/EndWithTest.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <unistd.h>

// Runs the real application: a first instance, then later launches that hand their documents and
// verbs to it, through the local socket (no session bus) and through a private session bus.
class SecondLaunchTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_sample;
    QString m_other;

    QProcessEnvironment environment(const QString& instance, const QString& bus) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   m_dir.filePath(instance + QStringLiteral("-config")));
        markOnboardingComplete(m_dir.filePath(instance + QStringLiteral("-config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"),
                   m_dir.filePath(instance + QStringLiteral("-data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("VIVEVOD_INSTANCE_ID"), instance);
        if (bus.isEmpty()) {
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        } else {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        }
        return env;
    }

    // Runs a later launch to its end; its exit code, standard output and error.
    struct Outcome {
        int code = -1;
        QString out;
        QString err;
    };
    Outcome run(const QProcessEnvironment& env, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        vivevod::test::endWithTest(process);
        process.start(QStringLiteral(VIVEVOD_EXECUTABLE), arguments);
        [&] { QVERIFY(process.waitForFinished(30000)); }();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                QString::fromUtf8(process.readAllStandardError()).trimmed()};
    }

    // Waits until the first instance holds the local socket (a launch before that would become
    // the first instance itself).
    // Waits until an instance holds the local socket in the runtime folder `runtime` (the one
    // the launches are given unless told otherwise); a launch before that would become the first
    // instance itself.
    bool waitForSocket(const QString& instance, const QString& runtime = {}) const {
        const QString name = QStringLiteral("%1/vivevod-ziri.roredodaz.VivevodEditor.i%2-%3")
                                 .arg(runtime.isEmpty() ? m_dir.path() : runtime, instance)
                                 .arg(qulonglong(getuid()));
        for (int i = 0; i < 150; ++i) {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (socket.waitForConnected(100)) {
                return true;
            }
            QTest::qWait(100);
        }
        return false;
    }

  private slots:
    void initTestCase() {
        m_sample = m_dir.filePath(QStringLiteral("Sample.fol"));
        QVERIFY(QFile::copy(QStringLiteral(VIVEVOD_SAMPLES_DIR "/Sample.fol"), m_sample));
        // A project file: imported Fountain files do not join the recent documents.
        m_other = m_dir.filePath(QStringLiteral("Other.fol"));
        QVERIFY(QFile::copy(QStringLiteral(VIVEVOD_SAMPLES_DIR "/Sample.fol"), m_other));
    }

    void secondLaunchHandsItsFilesToTheRunningInstance() {
        const QProcessEnvironment env = environment(QStringLiteral("local"), QString());
        QProcess first;
        first.setProcessEnvironment(env);
        vivevod::test::endWithTest(first);
        first.start(QStringLiteral(VIVEVOD_EXECUTABLE), {});
        QVERIFY(first.waitForStarted());
        QVERIFY(waitForSocket(QStringLiteral("local")));
        // At first only the start window is open: no document to act on.
        QVERIFY(run(env, {QStringLiteral("--go-to-scene")})
                    .err.contains(QStringLiteral("No Vivevod script is open")));
        // A second launch with a document hands it over and ends at once.
        const Outcome second = run(env, {m_sample});
        QCOMPARE(second.code, 0);
        // The running instance opened it: it is now its most recent document.
        QTRY_COMPARE_WITH_TIMEOUT(
            run(env, {QStringLiteral("--open-recent"), QStringLiteral("SAMPLE")}).out,
            QStringLiteral("Sample.fol"), 10000);
        QCOMPARE(run(env, {QStringLiteral("--go-to-scene")}).code, 0);
        const Outcome missing = run(env, {QStringLiteral("--open-recent"), QStringLiteral("Nope")});
        QCOMPARE(missing.code, 1);
        QCOMPARE(
            missing.err,
            QStringLiteral("vivevod: No recent script matched \"Nope\". Try a different name."));
        // A launch in a runtime folder of its own (another session, with a home of its own)
        // runs apart: it holds its own socket there instead of handing itself to the instance
        // above. (One home with two sessions has one Vivevod: DataFolderLockTest.)
        QProcessEnvironment apartEnv = env;
        apartEnv.insert(QStringLiteral("XDG_CONFIG_HOME"),
                        m_dir.filePath(QStringLiteral("apart-config")));
        markOnboardingComplete(m_dir.filePath(QStringLiteral("apart-config")));
        apartEnv.insert(QStringLiteral("XDG_DATA_HOME"),
                        m_dir.filePath(QStringLiteral("apart-data")));
        const QString apartRuntime = m_dir.filePath(QStringLiteral("apart-runtime"));
        QVERIFY(QDir().mkpath(apartRuntime));
        QVERIFY(QFile::setPermissions(apartRuntime,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        apartEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), apartRuntime);
        QProcess apart;
        apart.setProcessEnvironment(apartEnv);
        vivevod::test::endWithTest(apart);
        apart.start(QStringLiteral(VIVEVOD_EXECUTABLE), {});
        QVERIFY(apart.waitForStarted());
        QVERIFY(waitForSocket(QStringLiteral("local"), apartRuntime));
        QCOMPARE(apart.state(), QProcess::Running);
        apart.terminate();
        QVERIFY(apart.waitForFinished(10000));
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    // The desktop entry passes files as file:// addresses, percent-encoded: the first instance
    // opens them, and so does the running instance a later launch hands them to.
    void fileAddressesOpenTheirFiles_data() {
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("first instance") << false;
        QTest::newRow("second instance") << true;
    }
    void fileAddressesOpenTheirFiles() {
        QFETCH(bool, handedOver);
        const QString instance =
            handedOver ? QStringLiteral("addresssecond") : QStringLiteral("addressfirst");
        const QProcessEnvironment env = environment(instance, QString());
        const QString name = QStringLiteral("Beta draft #%1.fol").arg(handedOver ? 2 : 1);
        const QString path = m_dir.filePath(name);
        QVERIFY(QFile::copy(m_sample, path));
        const QString address = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        QVERIFY(address.startsWith(QStringLiteral("file:///")));
        QVERIFY(address.contains(QStringLiteral("%20%23")));
        QProcess first;
        first.setProcessEnvironment(env);
        vivevod::test::endWithTest(first);
        first.start(QStringLiteral(VIVEVOD_EXECUTABLE),
                    handedOver ? QStringList() : QStringList{address});
        QVERIFY(first.waitForStarted());
        QVERIFY(waitForSocket(instance));
        if (handedOver) {
            QCOMPARE(run(env, {address}).code, 0);
        }
        // The running instance opened it: it is now its most recent document.
        QTRY_COMPARE_WITH_TIMEOUT(
            run(env, {QStringLiteral("--open-recent"), QStringLiteral("draft")}).out, name, 10000);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    // An address of anything but a file of this computer is refused with a message and a
    // failing status, before any instance hears of it; nothing is fetched.
    void otherAddressesAreRefusedAndNeverFetched() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString port = QString::number(server.serverPort());
        const QProcessEnvironment env = environment(QStringLiteral("refused"), QString());
        for (const QString& address :
             {QStringLiteral("http://127.0.0.1:%1/Beta.fol").arg(port),
              QStringLiteral("sftp://127.0.0.1:%1/tmp/Beta.fountain").arg(port),
              QStringLiteral("file://elsewhere.example/tmp/Beta.fol")}) {
            const Outcome outcome = run(env, {address});
            QCOMPARE(outcome.code, 2);
            QCOMPARE(outcome.err,
                     QStringLiteral("vivevod: \u201c%1\u201d is not a file on this computer. "
                                    "Vivevod opens files by their path or their file:// address.")
                         .arg(address));
        }
        QVERIFY(!server.waitForNewConnection(0));
    }

    // A verb the first instance cannot carry out says why on standard error, and the instance
    // ends at once with a failing status when the command line left nothing on screen; beside a
    // document it opened, it goes on and ends failing.
    void theFirstInstanceSaysWhyAVerbFailed() {
        const QProcessEnvironment env = environment(QStringLiteral("verbfirst"), QString());
        QProcess first;
        first.setProcessEnvironment(env);
        vivevod::test::endWithTest(first);
        first.start(QStringLiteral(VIVEVOD_EXECUTABLE),
                    {QStringLiteral("--open-recent"), QStringLiteral("Nope")});
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 1);
        const QString err = QString::fromUtf8(first.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral(
                     "vivevod: No recent script matched \"Nope\". Try a different name.\n")),
                 qPrintable(err));

        // What main() ends with besides the event loop's status, the application hosted here,
        // and whether it quits by itself.
        struct Row {
            QStringList arguments;
            int status;
            int terminations;
        };
        for (const Row& row :
             {Row{{QStringLiteral("--open-recent"), QStringLiteral("Nope")}, 1, 1},
              Row{{m_sample, QStringLiteral("--open-recent"), QStringLiteral("Nope")}, 1, 0},
              Row{{QStringLiteral("--clear-recent-documents")}, 0, 0}}) {
            HostedApp hosted;
            hosted.launch(row.arguments);
            // The verbs run as launch finishes, before anything else hears of it.
            QSignalSpy finished(&hosted.app->delegate(), &vivevod::AppDelegate::launchFinished);
            QTRY_COMPARE(finished.count(), 1);
            QCOMPARE(hosted.app->commandLineStatus(), row.status);
            QTest::qWait(50);
            QCOMPARE(hosted.terminations, row.terminations);
            hosted.tearDown();
        }
    }

    // A file named on the command line that opens nothing (no such file, or a kind Vivevod does
    // not open) is said on standard error and in the window, by the first instance and by the
    // running one a later launch hands it to; the later launch ends failing.
    void filesThatOpenNothingAreSaid() {
        const QString missing = m_dir.filePath(QStringLiteral("Missing draft.fol"));
        const QString notes = m_dir.filePath(QStringLiteral("notes.txt"));
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString said = QStringLiteral(
                                 "vivevod: %1: no such file\n"
                                 "vivevod: %2: not a file Vivevod opens (.fol, .fountain, .fdx or "
                                 ".pdf)")
                                 .arg(missing, notes);
        // The running instance: the later launch prints what it answers.
        const QProcessEnvironment env = environment(QStringLiteral("missingfile"), QString());
        QProcess first;
        first.setProcessEnvironment(env);
        vivevod::test::endWithTest(first);
        first.start(QStringLiteral(VIVEVOD_EXECUTABLE), {});
        QVERIFY(first.waitForStarted());
        QVERIFY(waitForSocket(QStringLiteral("missingfile")));
        const Outcome handed = run(env, {missing, notes, m_other});
        QCOMPARE(handed.code, 1);
        QCOMPARE(handed.err, said);
        // What could open did.
        QTRY_COMPARE_WITH_TIMEOUT(
            run(env, {QStringLiteral("--open-recent"), QStringLiteral("other")}).out,
            QStringLiteral("Other.fol"), 10000);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));

        // The first instance, hosted here: standard error is the process's, the window's alert
        // is seen by the presenter.
        QStringList alerts;
        vivevod::Alert::presenter() = [&](const vivevod::Alert& alert) {
            alerts << alert.message + u'|' + alert.informative;
            return 0;
        };
        const auto restore = qScopeGuard([] { vivevod::Alert::presenter() = nullptr; });
        HostedApp hosted;
        hosted.launch({missing, notes});
        QSignalSpy finished(&hosted.app->delegate(), &vivevod::AppDelegate::launchFinished);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(hosted.app->commandLineStatus(), 1);
        QTRY_COMPARE(alerts,
                     QStringList{QStringLiteral("Vivevod couldn't open 2 files it was asked to "
                                                "open.|%1: no such file\n%2: not a file Vivevod "
                                                "opens (.fol, .fountain, .fdx or .pdf)")
                                     .arg(missing, notes)});
        // The start window stays for the writer.
        QCOMPARE(hosted.terminations, 0);
        hosted.tearDown();
    }

    void systemShortcutsOverPrivateSessionBus() {
        const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (dbusSend.isEmpty() || daemon.isEmpty()) {
            QSKIP("dbus-daemon and dbus-send are not installed (scripts/setup installs them)");
        }
        QProcess bus;
        vivevod::test::endWithTest(bus);
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
        QVERIFY(bus.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        const QProcessEnvironment env = environment(QStringLiteral("bus"), address);

        QProcess first;
        first.setProcessEnvironment(env);
        vivevod::test::endWithTest(first);
        first.start(QStringLiteral(VIVEVOD_EXECUTABLE), {});
        QVERIFY(first.waitForStarted());
        const QString service = QStringLiteral("ziri.roredodaz.VivevodEditor.ibus");
        const QString path = QStringLiteral("/ziri/roredodaz/VivevodEditor/ibus");
        const QString iface = QStringLiteral("ziri.roredodaz.VivevodEditor.Shortcuts");
        const auto send = [&](const QStringList& call, bool toApplication = true) {
            QProcess process;
            process.setProcessEnvironment(env);
            QStringList arguments{QStringLiteral("--session"), QStringLiteral("--print-reply")};
            if (toApplication) {
                arguments << QStringLiteral("--dest=") + service << path;
            }
            process.start(dbusSend, arguments + call);
            process.waitForFinished(20000);
            return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() +
                                                                   process.readAllStandardError())};
        };
        // Wait until the first instance owns its name.
        QTRY_VERIFY_WITH_TIMEOUT(
            send({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                  QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                  QStringLiteral("string:") + service},
                 false)
                .second.contains(QStringLiteral("boolean true")),
            15000);
        auto reply = send({iface + QStringLiteral(".GoToScene")});
        QVERIFY2(reply.second.contains(
                     QStringLiteral("ziri.roredodaz.VivevodEditor.Error.NoActiveScript")),
                 qPrintable(reply.second));
        QCOMPARE(send({iface + QStringLiteral(".NewScreenplay")}).first, 0);
        QCOMPARE(send({iface + QStringLiteral(".GoToScene")}).first, 0);
        reply = send({iface + QStringLiteral(".AcceptAllPendingEdits")});
        QVERIFY2(reply.second.contains(QStringLiteral("int32 0")), qPrintable(reply.second));
        // A later launch on the same bus hands its document over through the standard
        // org.freedesktop.Application interface (dbus-send cannot build its a{sv} argument).
        QCOMPARE(run(env, {m_other}).code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            send({iface + QStringLiteral(".OpenRecentScreenplay"), QStringLiteral("string:other")})
                .second.contains(QStringLiteral("string \"Other.fol\"")),
            10000);
        reply =
            send({iface + QStringLiteral(".OpenRecentScreenplay"), QStringLiteral("string:Nope")});
        QVERIFY2(reply.second.contains(
                     QStringLiteral("No recent script matched \"Nope\". Try a different name.")),
                 qPrintable(reply.second));
        // A file that opens nothing comes back as an error: the later launch says so and fails.
        const QString missing = m_dir.filePath(QStringLiteral("Gone draft.fol"));
        const Outcome refused = run(env, {missing});
        QCOMPARE(refused.code, 1);
        QCOMPARE(refused.err, QStringLiteral("vivevod: %1: no such file").arg(missing));
        QCOMPARE(run(env, {m_sample}).code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            run(env, {QStringLiteral("--open-recent"), QStringLiteral("sample")}).out,
            QStringLiteral("Sample.fol"), 10000);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        bus.terminate();
        bus.waitForFinished(5000);
    }
};

VIVEVOD_REGISTER_TEST(SecondLaunchTest);
#include "SecondLaunchTest.moc"

#include "ShellTestSupport.h"
#include "shell/Alert.h"
#include "shell/DataFolderLock.h"
#include "support/EndWithTest.h"
#include "support/TestRegistry.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

namespace {

const QString kInstance = QStringLiteral("datafolder");

// Every file under `folder` with a digest of its bytes.
std::map<QString, QByteArray> filesUnder(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files[path] = file.open(QIODevice::ReadOnly)
                          ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                          : QByteArray("(unreadable)");
    }
    return files;
}

}  // namespace

// Two sessions of one writer on one computer (two logins, or a remote session beside the local
// one), each with its own session bus and runtime folder, and one home: the real application
// runs in the first. A launch in the other session finds the data folder held, cannot reach the
// Vivevod that holds it, says so and ends, changing nothing; a launch in the first session hands
// its files over as ever. The later launches are the application itself, and this test's own
// executable run in a process of its own (secondLaunch()) to see what the launch answers.
class DataFolderLockTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A private session bus; its address.
    QString startBus(QProcess& bus) {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            return {};
        }
        vivevod::test::endWithTest(bus);
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
        if (!bus.waitForReadyRead(10000)) {
            return {};
        }
        return QString::fromUtf8(bus.readLine()).trimmed();
    }

    // A session of the writer's: its bus and runtime folder, the shared home's folders.
    QProcessEnvironment session(const QString& bus, const QString& name) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        const QString runtime = m_dir.filePath(name + QStringLiteral("-runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("VIVEVOD_INSTANCE_ID"), kInstance);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        return env;
    }

    QString dataFolder() const { return m_dir.filePath(QStringLiteral("data/Vivevod/Vivevod")); }

    // Whether the application holds its name on the bus of `env`.
    static bool onBus(const QProcessEnvironment& env) {
        QDBusConnection bus = QDBusConnection::connectToBus(
            env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("probe"));
        const bool held =
            bus.isConnected() &&
            bus.interface()
                ->isServiceRegistered(QStringLiteral("ziri.roredodaz.VivevodEditor.i") + kInstance)
                .value();
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        return held;
    }

    // This test's executable in a process of its own, in the session of `env`, running the
    // launch's step about the data folder (secondLaunch()); what it printed, once it passed.
    QString runLaunchStep(QProcessEnvironment env, const QString& expect) {
        env.insert(QStringLiteral("VIVEVOD_TEST_LAUNCH_FOLDER"), dataFolder());
        env.insert(QStringLiteral("VIVEVOD_TEST_LAUNCH_EXPECT"), expect);
        QProcess child;
        child.setProcessEnvironment(env);
        vivevod::test::endWithTest(child);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("-class"), QStringLiteral("DataFolderLockTest"),
                     QStringLiteral("secondLaunch")});
        const bool finished = child.waitForFinished(60000);
        const QString output =
            QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        [&] {
            QVERIFY2(
                finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                qPrintable(output));
            QVERIFY2(output.contains(QStringLiteral("PASS   : DataFolderLockTest::secondLaunch()")),
                     qPrintable(output));
        }();
        return output;
    }

  private slots:
    void aSecondSessionOnTheSameFolderChangesNothing() {
        QProcess busA;
        QProcess busB;
        const QString addressA = startBus(busA);
        const QString addressB = startBus(busB);
        if (addressA.isEmpty() || addressB.isEmpty()) {
            QSKIP("dbus-daemon is not installed (scripts/setup installs it)");
        }
        const auto stopBuses = qScopeGuard([&] {
            busA.terminate();
            busB.terminate();
            busA.waitForFinished(5000);
            busB.waitForFinished(5000);
        });
        markOnboardingComplete(m_dir.filePath(QStringLiteral("config")));
        const QProcessEnvironment here = session(addressA, QStringLiteral("here"));
        const QProcessEnvironment there = session(addressB, QStringLiteral("there"));

        QProcess first;
        first.setProcessEnvironment(here);
        vivevod::test::endWithTest(first);
        first.start(QStringLiteral(VIVEVOD_EXECUTABLE), {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(onBus(here), 20000);
        // The first has settled at its start window: what it keeps is on disk.
        QTest::qWait(500);
        const auto before = [&] {
            auto files = filesUnder(m_dir.filePath(QStringLiteral("data")));
            files.merge(filesUnder(m_dir.filePath(QStringLiteral("config"))));
            return files;
        };
        const std::map<QString, QByteArray> kept = before();

        // The application in the other session: it says so and shows it, and runs nothing.
        QProcess second;
        second.setProcessEnvironment(there);
        vivevod::test::endWithTest(second);
        second.start(QStringLiteral(VIVEVOD_EXECUTABLE), {});
        QVERIFY(second.waitForStarted());
        QString said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += QString::fromUtf8(second.readAllStandardError()))
                .contains(QStringLiteral("vivevod: Another Vivevod is using this folder.")),
            20000);
        QVERIFY2(said.contains(dataFolder()), qPrintable(said));
        QCOMPARE(second.state(), QProcess::Running);  // its message waits for the writer
        QVERIFY(!onBus(there));
        second.kill();
        second.waitForFinished(5000);

        // What that launch answers: refused with the message shown, nothing handed on.
        const QString output = runLaunchStep(there, QStringLiteral("refused"));
        QVERIFY2(output.contains(QStringLiteral("vivevod: Another Vivevod is using this folder.")),
                 qPrintable(output));
        QCOMPARE(before(), kept);
        QCOMPARE(first.state(), QProcess::Running);

        // A launch in the first session hands its files over, as any second launch does.
        runLaunchStep(here, QStringLiteral("handedOver"));
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));

        // Once it has ended, the folder is free for the next.
        runLaunchStep(there, QStringLiteral("held"));
    }

    // The launch's step about the data folder, in a process of its own, as the application
    // takes it: run by aSecondSessionOnTheSameFolderChangesNothing() in a session of its own.
    void secondLaunch() {
        const QString folder = qEnvironmentVariable("VIVEVOD_TEST_LAUNCH_FOLDER");
        const QString expect = qEnvironmentVariable("VIVEVOD_TEST_LAUNCH_EXPECT");
        if (folder.isEmpty()) {
            QSKIP("run in a process of its own by aSecondSessionOnTheSameFolderChangesNothing");
        }
        QStringList alerts;
        vivevod::Alert::presenter() = [&alerts](const vivevod::Alert& alert) {
            alerts << alert.message + u'|' + alert.informative;
            return 0;
        };
        const auto restore = qScopeGuard([] { vivevod::Alert::presenter() = nullptr; });
        const vivevod::DataFolderLock::Launch launch =
            vivevod::DataFolderLock::enter(folder, {{QStringLiteral("Activate"), {}}},
                                           QDBusConnection::sessionBus(), std::chrono::seconds(1));
        if (expect == QLatin1String("refused")) {
            QVERIFY(launch.refused);
            QVERIFY(!launch.lock && !launch.handedOver);
            QCOMPARE(alerts, QStringList{vivevod::DataFolderLock::refusalMessage() + u'|' +
                                         vivevod::DataFolderLock::refusalDetail(folder)});
        } else if (expect == QLatin1String("handedOver")) {
            QVERIFY(!launch.refused && !launch.lock);
            QVERIFY(launch.handedOver);
            QCOMPARE(launch.handedOver->size(), 1);
            QVERIFY(launch.handedOver->first().ok);
            QVERIFY(alerts.isEmpty());
        } else {
            QVERIFY(!launch.refused && !launch.handedOver);
            QVERIFY(launch.lock);
            QVERIFY(alerts.isEmpty());
        }
    }
};

VIVEVOD_REGISTER_TEST(DataFolderLockTest);
#include "DataFolderLockTest.moc"

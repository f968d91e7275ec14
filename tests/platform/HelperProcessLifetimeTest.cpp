// The helper processes a test starts (its private bus, keyring and sound server) end with the
// test process however it ends, so that a test that aborts leaves nothing running behind it.
#include "support/CiSkip.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <sys/prctl.h>
#include <unistd.h>
#include <csignal>

namespace {

// The fields of /proc/<pid>/stat after the command: state, parent, group, session, ...
QList<QByteArray> statFields(const QString& pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray stat = file.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>{} : stat.mid(end + 2).split(' ');
}

// A process that still runs (a zombie waiting for its new parent to reap it has ended).
bool isRunning(qint64 pid) {
    const QList<QByteArray> fields = statFields(QString::number(pid));
    return !fields.isEmpty() && fields.at(0) != "Z" && fields.at(0) != "X";
}

// The processes that still run in the session `session`, whatever their parent now is.
QList<qint64> runningInSession(qint64 session) {
    QList<qint64> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        const QList<QByteArray> fields = statFields(entry);
        if (fields.size() > 3 && fields.at(3).toLongLong() == session && isRunning(pid)) {
            out.append(pid);
        }
    }
    return out;
}

}  // namespace

class HelperProcessLifetimeTest : public QObject {
    Q_OBJECT

  private slots:
    void helpersEndWithTheTest_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("abort") << QStringLiteral("abort");
        QTest::newRow("SIGKILL") << QStringLiteral("kill");
        QTest::newRow("crash") << QStringLiteral("crash");
        QTest::newRow("exit without clean-up") << QStringLiteral("exit");
    }

    void helpersEndWithTheTest() {
        QFETCH(QString, how);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PULSE_SERVER"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child leads a session of its own, so that every process it leaves behind can be
        // found by it after its parent is gone; it ends with this test too.
        const pid_t test = getpid();
        child.setChildProcessModifier([test] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != test) {
                ::_exit(127);
            }
        });
        child.start(QStringLiteral(VIVEVOD_HELPER_PROCESSES_CHILD), {how});
        QVERIFY(child.waitForStarted(10000));
        const qint64 session = child.processId();
        QList<qint64> helpers;
        // Whatever this test finds, nothing it started outlives it.
        const auto cleanUp = qScopeGuard([&] {
            for (const qint64 pid : helpers + runningInSession(session)) {
                if (isRunning(pid)) {
                    ::kill(pid_t(pid), SIGKILL);
                }
            }
        });
        QByteArray last;
        while (last != "ready") {
            if (!child.canReadLine() && !child.waitForReadyRead(60000)) {
                QFAIL("the child named no helpers");
            }
            while (child.canReadLine() && last != "ready") {
                last = child.readLine().trimmed();
                if (last.startsWith("missing ")) {
                    child.waitForFinished(10000);
                    VIVEVOD_SKIP_UNLESS_CI(last.constData());
                }
                if (last.startsWith("helper ")) {
                    helpers.append(last.mid(7).toLongLong());
                }
            }
        }
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(),
                 how == QLatin1String("exit") ? QProcess::NormalExit : QProcess::CrashExit);
        QCOMPARE(helpers.size(), 3);
        for (const qint64 pid : helpers) {
            QVERIFY(pid > 0);
            QTRY_VERIFY2_WITH_TIMEOUT(!isRunning(pid),
                                      qPrintable(QStringLiteral("helper %1 still runs").arg(pid)),
                                      10000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(runningInSession(session), QList<qint64>(), 10000);
    }
};

VIVEVOD_REGISTER_TEST(HelperProcessLifetimeTest);
#include "HelperProcessLifetimeTest.moc"

#pragma once

#include "support/EndWithTest.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <signal.h>

namespace vivevod::test {

// A Secret Service of the test's own: a private D-Bus session bus with GNOME Keyring on it,
// unlocked with a throwaway password, its keyrings in a temporary home. start() points this
// process's session bus address at it, so the real desktop keyring is never touched; call it
// before anything in the process talks to the session bus. The destructor stops both daemons
// and restores the address.
class PrivateSecretService {
  public:
    PrivateSecretService() = default;
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    ~PrivateSecretService() {
        if (m_keyring.state() != QProcess::NotRunning) {
            resume();
        }
        for (QProcess* process : {&m_keyring, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
        if (m_started) {
            if (m_previousAddress.isNull()) {
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            } else {
                qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
            }
        }
    }

    // True when the service answers on the private bus; else `why` says what was missing.
    bool start(QString* why) {
        const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringDaemon =
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (busDaemon.isEmpty()) {
            *why = QStringLiteral("dbus-daemon is not installed");
            return false;
        }
        if (keyringDaemon.isEmpty()) {
            *why = QStringLiteral("gnome-keyring-daemon is not installed");
            return false;
        }
        if (!m_home.isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        const QString runtime = m_home.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           m_home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

        m_bus.setProcessEnvironment(environment);
        endWithTest(m_bus);
        m_bus.setProcessChannelMode(QProcess::SeparateChannels);
        m_bus.start(busDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000)) {
            *why = QStringLiteral("dbus-daemon (the private session bus) did not start");
            return false;
        }
        const QByteArray address = m_bus.readLine().trimmed();
        if (address.isEmpty()) {
            *why = QStringLiteral("dbus-daemon (the private session bus) gave no address");
            return false;
        }
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        m_keyring.setProcessEnvironment(environment);
        endWithTest(m_keyring);
        m_keyring.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                        QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000)) {
            *why = QStringLiteral("gnome-keyring-daemon did not start");
            return false;
        }
        m_keyring.write("throwaway-test-password");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();

        QDBusConnection probe = QDBusConnection::connectToBus(QString::fromUtf8(address),
                                                              QStringLiteral("vivevod-probe"));
        QElapsedTimer clock;
        clock.start();
        bool registered = false;
        while (!registered && clock.elapsed() < 10000) {
            registered = probe.isConnected() && probe.interface()->isServiceRegistered(
                                                    QStringLiteral("org.freedesktop.secrets"));
            if (!registered) {
                QThread::msleep(50);
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("vivevod-probe"));
        if (!registered) {
            *why = QStringLiteral(
                       "gnome-keyring-daemon did not appear on the private bus (%1, %2, %3)")
                       .arg(QString::fromUtf8(address))
                       .arg(probe.lastError().message())
                       .arg(QString::fromUtf8(m_keyring.readAllStandardError()));
            return false;
        }
        m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_started = true;
        return true;
    }

    // Stops the keyring daemon where it stands (SIGSTOP): it keeps its name on the bus, so calls
    // to it wait without an answer until resume() lets it go on and answer them.
    void pause() { ::kill(pid_t(m_keyring.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_keyring.processId()), SIGCONT); }

    // The process ids of the bus and the keyring daemon (0 for one not running).
    QList<qint64> processIds() const { return {m_bus.processId(), m_keyring.processId()}; }

  private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
    QByteArray m_previousAddress;
    bool m_started = false;
};

}  // namespace vivevod::test

// Starts the service, or says why not: a failure in continuous integration (CI=true, where
// scripts/setup installs both daemons, so a test that skipped would hide a broken keyring
// path), a skip elsewhere. Meant for initTestCase(): either way the class's tests do not run.
#define VIVEVOD_START_PRIVATE_SECRET_SERVICE(service)                          \
    do {                                                                       \
        QString why_;                                                          \
        if (!(service).start(&why_)) {                                         \
            const QString message_ =                                           \
                QStringLiteral("no Secret Service could be started: ") + why_; \
            if (qEnvironmentVariable("CI") == QLatin1String("true")) {         \
                QFAIL(qPrintable(message_));                                   \
            }                                                                  \
            QSKIP(qPrintable(message_));                                       \
        }                                                                      \
    } while (false)

#pragma once

#include "support/EndWithTest.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vivevod::test {

// A PulseAudio server of the test's own whose only output is a null sink and whose only input a
// null source, so that audio tests play and record without a sound card and without disturbing a
// desktop session. Started when the test process has no PULSE_SERVER yet; must be made before
// the first use of Qt's audio devices.
// The server ends with the object, or with the test process however that ends.
class NullAudioSink {
  public:
    NullAudioSink() {
        // Short client buffers, as a desktop's audio has, so that clips are taken in real time.
        if (qEnvironmentVariableIsEmpty("PULSE_LATENCY_MSEC")) {
            qputenv("PULSE_LATENCY_MSEC", "30");
        }
        if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
            m_ready = true;
            return;
        }
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || !m_dir.isValid()) {
            m_why = QStringLiteral("pulseaudio is not installed");
            return;
        }
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        m_server = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("HOME"), m_dir.path());
        m_server->setProcessEnvironment(env);
        endWithTest(*m_server);
        m_server->setProcessChannelMode(QProcess::MergedChannels);
        m_server->start(program,
                        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                         QStringLiteral("--load=module-null-sink sink_name=vivevod_null"),
                         QStringLiteral("--load=module-null-source source_name=vivevod_silence"),
                         QStringLiteral("--load=module-native-protocol-unix socket=") + socket +
                             QStringLiteral(" auth-anonymous=1")});
        if (!m_server->waitForStarted(5000) ||
            !QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000)) {
            m_why = QStringLiteral("pulseaudio did not start: ") +
                    QString::fromLocal8Bit(m_server->readAll());
            return;
        }
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        m_ready = true;
    }

    ~NullAudioSink() {
        if (m_server && m_server->state() != QProcess::NotRunning) {
            m_server->terminate();
            if (!m_server->waitForFinished(3000)) {
                m_server->kill();
                m_server->waitForFinished(3000);
            }
            qunsetenv("PULSE_SERVER");
        }
    }

    NullAudioSink(const NullAudioSink&) = delete;
    NullAudioSink& operator=(const NullAudioSink&) = delete;

    bool isReady() const { return m_ready; }
    const QString& whyNot() const { return m_why; }
    // The server's process id: 0 when this object started none (or it is not running).
    qint64 processId() const { return m_server ? m_server->processId() : 0; }

  private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    bool m_ready = false;
    QString m_why;
};

}  // namespace vivevod::test

#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vivevod::test {

// The desktop's "xdg-open" as a test wants it, first on this process's PATH while the value
// lives: a shell script that writes its arguments, one per line, to the file calls() reads, then
// sleeps `sleepSeconds` (when not 0) and exits with `exitCode`. Restores PATH when it goes. Main
// thread of the test process.
class FakeXdgOpen {
  public:
    explicit FakeXdgOpen(int exitCode, int sleepSeconds = 0) : m_previousPath(qgetenv("PATH")) {
        const QString script = m_dir.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QStringLiteral("#!/bin/sh\n"
                                      "for argument in \"$@\"; do\n"
                                      "  printf '%s\\n' \"$argument\" >> '%1'\n"
                                      "done\n"
                                      "%2"
                                      "exit %3\n")
                           .arg(callsFile(),
                                sleepSeconds > 0 ? QStringLiteral("sleep %1\n").arg(sleepSeconds)
                                                 : QString(),
                                QString::number(exitCode))
                           .toUtf8());
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_previousPath);
    }
    ~FakeXdgOpen() { qputenv("PATH", m_previousPath); }
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // The arguments of every call so far, in order.
    QStringList calls() const {
        QFile file(callsFile());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

  private:
    QString callsFile() const { return m_dir.filePath(QStringLiteral("calls")); }

    QTemporaryDir m_dir;
    QByteArray m_previousPath;
};

}  // namespace vivevod::test

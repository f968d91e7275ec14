#pragma once

// The bytes the calling thread has read from files and devices so far, as the kernel counts them
// ("rchar" of /proc/thread-self/io): a count of a reader's work that asks nothing of the reader.
#include <QFile>
#include <QtGlobal>

#include <optional>

namespace vivevod::test {

inline std::optional<qint64> bytesReadByThisThread() {
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return std::nullopt;
    }
    const QByteArray text = io.read(4096);
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("rchar:")) {
            bool ok = false;
            const qint64 value = line.mid(6).trimmed().toLongLong(&ok);
            return ok ? std::optional<qint64>(value) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace vivevod::test

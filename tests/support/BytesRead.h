#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace vivevod::testsupport {

// The bytes read so far (the kernel's "rchar": every read call's bytes, from files, pipes and
// sockets alike), by the whole process or by the calling thread alone: a test takes two readings
// and bounds what a piece of work read in between, however the work reads. -1 when the system
// does not count.
inline qint64 bytesReadAt(const char* counters) {
    QFile file(QString::fromLatin1(counters));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("rchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

inline qint64 bytesReadByProcess() {
    return bytesReadAt("/proc/self/io");
}

inline qint64 bytesReadByThisThread() {
    return bytesReadAt("/proc/thread-self/io");
}

}  // namespace vivevod::testsupport

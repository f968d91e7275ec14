#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

namespace vivevod::documentstest {

// Writes (or replaces) a file's bytes; a file that cannot be written fails the test.
inline void writeFile(const QString& path, const QByteArray& data = "x") {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A file's bytes, or none when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace vivevod::documentstest

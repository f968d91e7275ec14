#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vivevod {

// The process-wide list of files waiting for a document window, first in first out. The
// application's launch and file-open handling and the window factory append to it (never the
// same path twice), and every new document window takes the first path when it is first shown.
// Main thread only.
struct PendingOpenList {
    PendingOpenList() = delete;

    // Appends unless the list holds the path already; true when appended.
    static bool append(const QString& path);
    static std::optional<QString> takeFirst();
    // Removes the first occurrence; true when there was one.
    static bool remove(const QString& path);
    static bool contains(const QString& path);
    static QStringList paths();
    static void clear();
};

}  // namespace vivevod

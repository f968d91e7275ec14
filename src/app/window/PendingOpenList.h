#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vivevod {

// The process-wide pending-open list (PendingOpenURLs of the windowing area) seen as local file
// paths, which is how the document session names files. Main thread only.
struct PendingOpenList {
    PendingOpenList() = delete;

    // Appends unless the list holds the file already; true when appended.
    static bool append(const QString& path);
    static std::optional<QString> takeFirst();
    // Removes the first occurrence; true when there was one.
    static bool remove(const QString& path);
    static QStringList paths();
    static void clear();
};

}  // namespace vivevod

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vivevod {

class PendingOpenURLs;

// A pending-open list (PendingOpenURLs of the windowing area) seen as local file paths, which is
// how the document session names files. Main thread only.
class PendingOpenList {
  public:
    explicit PendingOpenList(PendingOpenURLs& urls) : m_urls(urls) {}

    // Appends unless the list holds the file already; true when appended.
    bool append(const QString& path);
    std::optional<QString> takeFirst();
    // Removes the first occurrence; true when there was one.
    bool remove(const QString& path);
    QStringList paths() const;
    void clear();

  private:
    PendingOpenURLs& m_urls;
};

}  // namespace vivevod

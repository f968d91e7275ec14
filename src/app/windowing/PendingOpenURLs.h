#pragma once

#include <QList>
#include <QUrl>

#include <optional>

namespace vivevod {

// The documents waiting for a document window, in the order they were asked for. The
// application appends (never a URL already waiting); a new document window, when it is first
// shown, takes the head of the list and loads that document.
//
// Main thread only.
class PendingOpenURLs {
  public:
    static PendingOpenURLs& shared();

    // Appends `url` unless an equal URL is waiting; true when it was appended.
    bool append(const QUrl& url);
    // Removes and returns the head; none when nothing waits.
    std::optional<QUrl> takeFirst();
    // Removes `url` when it waits; true when it did.
    bool remove(const QUrl& url) { return m_urls.removeOne(url); }
    bool contains(const QUrl& url) const { return m_urls.contains(url); }
    qsizetype size() const { return m_urls.size(); }
    bool isEmpty() const { return m_urls.isEmpty(); }
    const QList<QUrl>& urls() const { return m_urls; }
    void clear() { m_urls.clear(); }

  private:
    QList<QUrl> m_urls;
};

}  // namespace vivevod

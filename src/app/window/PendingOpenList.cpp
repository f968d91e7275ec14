/*
 * Converts between the paths its callers use and the file URLs the underlying list stores; it
 * keeps no entries of its own.
 */
#include "window/PendingOpenList.h"

#include "windowing/PendingOpenURLs.h"

#include <QUrl>

namespace vivevod {

bool PendingOpenList::append(const QString& path) {
    return m_urls.append(QUrl::fromLocalFile(path));
}

std::optional<QString> PendingOpenList::takeFirst() {
    // A URL that is not a local file is taken off the list and dropped, and the search goes on to
    // the next.
    while (const std::optional<QUrl> url = m_urls.takeFirst()) {
        if (url->isLocalFile()) {
            return url->toLocalFile();
        }
    }
    return std::nullopt;
}

bool PendingOpenList::remove(const QString& path) {
    return m_urls.remove(QUrl::fromLocalFile(path));
}

QStringList PendingOpenList::paths() const {
    QStringList out;
    for (const QUrl& url : m_urls.urls()) {
        out << url.toLocalFile();
    }
    return out;
}

void PendingOpenList::clear() {
    m_urls.clear();
}

}  // namespace vivevod

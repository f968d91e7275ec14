/*
 * A first-in, first-out queue of URLs shared by the process, where a search through the waiting
 * ones on append keeps equal URLs from queuing twice.
 */
#include "windowing/PendingOpenURLs.h"

namespace vivevod {

PendingOpenURLs& PendingOpenURLs::shared() {
    static PendingOpenURLs list;
    return list;
}

bool PendingOpenURLs::append(const QUrl& url) {
    if (m_urls.contains(url)) {
        return false;
    }
    m_urls.append(url);
    return true;
}

std::optional<QUrl> PendingOpenURLs::takeFirst() {
    if (m_urls.isEmpty()) {
        return std::nullopt;
    }
    return m_urls.takeFirst();
}

}  // namespace vivevod

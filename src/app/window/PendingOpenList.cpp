#include "window/PendingOpenList.h"

#include "windowing/PendingOpenURLs.h"

#include <QUrl>

namespace vivevod {

bool PendingOpenList::append(const QString& path) {
    return PendingOpenURLs::shared().append(QUrl::fromLocalFile(path));
}

std::optional<QString> PendingOpenList::takeFirst() {
    while (const std::optional<QUrl> url = PendingOpenURLs::shared().takeFirst()) {
        if (url->isLocalFile()) {
            return url->toLocalFile();
        }
    }
    return std::nullopt;
}

bool PendingOpenList::remove(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    PendingOpenURLs& list = PendingOpenURLs::shared();
    if (!list.contains(url)) {
        return false;
    }
    // The list offers no removal: take everything and put back all but the first match.
    QList<QUrl> rest;
    while (const auto next = list.takeFirst()) {
        rest.append(*next);
    }
    rest.removeOne(url);
    for (const QUrl& u : rest) {
        list.append(u);
    }
    return true;
}

QStringList PendingOpenList::paths() {
    QStringList out;
    for (const QUrl& url : PendingOpenURLs::shared().urls()) {
        out << url.toLocalFile();
    }
    return out;
}

void PendingOpenList::clear() {
    PendingOpenURLs::shared().clear();
}

}  // namespace vivevod

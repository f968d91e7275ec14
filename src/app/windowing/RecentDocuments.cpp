/*
 * Keeps the recent list only in the preferences: reading turns the stored paths into file URLs,
 * and noting a document rewrites the whole array with that path in front.
 */
#include "windowing/RecentDocuments.h"

#include "platform/UserDefaults.h"

#include <QFileInfo>

namespace vivevod {

RecentDocuments::RecentDocuments(UserDefaults& defaults) : m_defaults(&defaults) {}

RecentDocuments RecentDocuments::standard() {
    return RecentDocuments(UserDefaults::standard());
}

QList<QUrl> RecentDocuments::urls() const {
    QList<QUrl> urls;
    const auto paths = m_defaults->stringArrayForKey(QString::fromLatin1(key));
    if (!paths) {
        return urls;
    }
    for (const QString& path : *paths) {
        if (!path.isEmpty()) {
            urls.append(QUrl::fromLocalFile(path));
        }
    }
    return urls;
}

void RecentDocuments::noteNewRecentDocument(const QUrl& url) {
    if (!url.isLocalFile()) {
        return;
    }
    // Entries are compared as text below, so the path is made absolute before it is compared or
    // stored.
    const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
    std::vector<QString> paths{path};
    if (const auto stored = m_defaults->stringArrayForKey(QString::fromLatin1(key))) {
        for (const QString& old : *stored) {
            // The new path already counts towards the limit: with ten other paths stored, the
            // first nine are kept and the last falls out.
            if (old != path && int(paths.size()) < maximumCount) {
                paths.push_back(old);
            }
        }
    }
    m_defaults->setStringArray(QString::fromLatin1(key), paths);
}

void RecentDocuments::clear() {
    m_defaults->removeObject(QString::fromLatin1(key));
}

}  // namespace vivevod

#include "documents/RecentLibraryRows.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace vivevod {

namespace {

const QString kConflictMarker = QStringLiteral(" (conflicted copy from ");

QString pathKey(const QString& path) {
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return QDir::cleanPath(resolved.isEmpty() ? info.absoluteFilePath() : resolved).toLower();
}

QString fileNameTitle(const QString& path) {
    return QFileInfo(path).completeBaseName().isEmpty() ? QFileInfo(path).fileName()
                                                        : QFileInfo(path).completeBaseName();
}

QString nestingKey(const UnifiedDocumentRow& row) {
    const QString base = row.url ? fileNameTitle(*row.url) : row.title;
    return RecentLibraryRows::strippingConflictSuffixes(base).trimmed().toLower();
}

}  // namespace

QString RecentLibraryRows::strippingConflictSuffixes(const QString& name) {
    QString result = name;
    while (result.endsWith(QLatin1Char(')'))) {
        const qsizetype at = result.lastIndexOf(kConflictMarker);
        if (at < 0) {
            break;
        }
        result.truncate(at);
    }
    return result;
}

std::optional<QDateTime> RecentLibraryRows::fileModificationDate(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? std::optional<QDateTime>(modified.toUTC()) : std::nullopt;
}

bool RecentLibraryRows::precedes(const UnifiedDocumentRow& a, const UnifiedDocumentRow& b) {
    if (a.lastActivity != b.lastActivity) {
        return a.lastActivity > b.lastActivity;
    }
    const QString ta = a.title.normalized(QString::NormalizationForm_C);
    const QString tb = b.title.normalized(QString::NormalizationForm_C);
    if (ta != tb) {
        return ta < tb;
    }
    return a.canonicalKey < b.canonicalKey;
}

std::vector<UnifiedDocumentRow> RecentLibraryRows::rows(const QList<QUrl>& recents) {
    const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    std::vector<UnifiedDocumentRow> flat;
    std::map<QString, bool> seen;
    for (const QUrl& url : recents) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = url.toLocalFile();
        const QString key = pathKey(path);
        if (seen.count(key)) {
            continue;
        }
        seen[key] = true;
        UnifiedDocumentRow row;
        row.canonicalKey = key;
        row.url = path;
        row.title = fileNameTitle(path);
        row.lastActivity = fileModificationDate(path).value_or(distantPast);
        row.location = DocumentLocation::localOnly;
        row.isConflictCopy = strippingConflictSuffixes(row.title) != row.title;
        flat.push_back(std::move(row));
    }
    // Conflict copies go under the last parent row of their base name.
    std::vector<UnifiedDocumentRow> parents;
    std::vector<UnifiedDocumentRow> copies;
    for (UnifiedDocumentRow& row : flat) {
        (row.isConflictCopy ? copies : parents).push_back(std::move(row));
    }
    std::map<QString, std::size_t> parentByKey;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        parentByKey[nestingKey(parents[i])] = i;
    }
    std::vector<UnifiedDocumentRow> orphans;
    for (UnifiedDocumentRow& copy : copies) {
        const auto parent = parentByKey.find(nestingKey(copy));
        if (parent != parentByKey.end()) {
            parents[parent->second].children.push_back(std::move(copy));
        } else {
            orphans.push_back(std::move(copy));
        }
    }
    for (UnifiedDocumentRow& parent : parents) {
        std::sort(parent.children.begin(), parent.children.end(), precedes);
    }
    std::vector<UnifiedDocumentRow> result = std::move(parents);
    std::move(orphans.begin(), orphans.end(), std::back_inserter(result));
    std::sort(result.begin(), result.end(), precedes);
    // Titles that collide, ignoring case, are told apart by their file names.
    std::map<QString, int> titles;
    for (const UnifiedDocumentRow& row : result) {
        ++titles[row.title.toLower()];
    }
    for (UnifiedDocumentRow& row : result) {
        if (titles[row.title.toLower()] > 1 && row.url) {
            row.disambiguator = QFileInfo(*row.url).fileName();
        }
    }
    return result;
}

}  // namespace vivevod

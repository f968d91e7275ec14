/*
 * Merges three sources, the recent files, the synced documents on this machine and the cloud
 * library, into one list of rows for display. Local files are first gathered by path key, so a
 * file known to two sources gives one row, and cloud entries without a local file follow as rows
 * of their own. The flat list then passes through the nesting of conflict copies, which also sorts
 * it, and last through the marking of equal titles. No state is kept between calls, but file dates
 * and resolved paths are read from disk each time.
 */
#include "documents/SyncedLibraryPresentation.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <map>
#include <set>

namespace vivevod {

namespace {

// The leading space belongs to the marker, so cutting a name here leaves no blank at its end.
const QString kConflictMarker = QStringLiteral(" (conflicted copy from ");

// Text without white space at either end; none when nothing is left.
std::optional<QString> trimmedText(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

bool isConflictName(const QString& name) {
    return SyncedLibraryPresentation::strippingConflictSuffixes(name) != name;
}

// A local row is keyed by its file name, because its title may have been replaced by a synced one
// that lacks the conflict suffix. "Pilot" and "pilot (conflicted copy from X)" both give "pilot".
QString nestingKey(const UnifiedDocumentRow& row) {
    const QString base = row.url ? SyncedLibraryPresentation::fileNameTitle(*row.url) : row.title;
    return SyncedLibraryPresentation::strippingConflictSuffixes(base).trimmed().toLower();
}

// The working record of one local file while the sources are merged.
struct Builder {
    QString key;
    QString url;
    std::optional<QString> docId;
    QString title;
    QDateTime lastActivity;
    DocumentLocation location = DocumentLocation::localOnly;
};

// Counts from the start of 2001 in UTC and drops what is below a millisecond: 1.5 becomes 1500 ms
// after that moment.
QDateTime fromReferenceSeconds(double seconds) {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference.addMSecs(qint64(seconds * 1000));
}

}  // namespace

// Stands in for an unknown date; as the order is newest first, such rows sink to the end.
QDateTime SyncedLibraryPresentation::distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QString SyncedLibraryPresentation::pathKey(const QString& path) {
    const QFileInfo info(path);
    // The canonical path is empty when the file doesn't exist, so a missing file is keyed by its
    // absolute path instead. Links to one file share a key, and so do paths that differ only in
    // case.
    const QString resolved = info.canonicalFilePath();
    return QDir::cleanPath(resolved.isEmpty() ? info.absoluteFilePath() : resolved).toLower();
}

QString SyncedLibraryPresentation::fileNameTitle(const QString& path) {
    const QFileInfo info(path);
    // Only the last extension is dropped: "Act.1.fountain" gives "Act.1". A name such as
    // ".fountain" has an empty base name and is kept whole.
    return info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
}

QString SyncedLibraryPresentation::strippingConflictSuffixes(const QString& name) {
    QString result = name;
    // Suffixes can be stacked, and each round cuts at the last marker, so the name shrinks until
    // none is left. "Draft (2)" ends with a bracket but holds no marker, so it stays as it is.
    while (result.endsWith(QLatin1Char(')'))) {
        const qsizetype at = result.lastIndexOf(kConflictMarker);
        if (at < 0) {
            break;
        }
        result.truncate(at);
    }
    return result;
}

std::optional<QDateTime> SyncedLibraryPresentation::fileModificationDate(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? std::optional<QDateTime>(modified.toUTC()) : std::nullopt;
}

bool SyncedLibraryPresentation::precedes(const UnifiedDocumentRow& a, const UnifiedDocumentRow& b) {
    if (a.lastActivity != b.lastActivity) {
        return a.lastActivity > b.lastActivity;
    }
    // Normalizing makes a composed and a decomposed "é" compare equal; the key then settles
    // remaining ties, so the order doesn't depend on the input.
    const QString ta = a.title.normalized(QString::NormalizationForm_C);
    const QString tb = b.title.normalized(QString::NormalizationForm_C);
    if (ta != tb) {
        return ta < tb;
    }
    return a.canonicalKey < b.canonicalKey;
}

std::vector<UnifiedDocumentRow> SyncedLibraryPresentation::rows(
    const QList<QUrl>& recents, const std::vector<DocumentIdentityRegistry::SyncedDocument>& synced,
    const std::vector<CloudEntry>& cloud, bool syncOn) {
    // The cloud library by id, the later entry of one id winning; nothing of it while sync is off.
    std::map<QString, CloudEntry> cloudIndex;
    // The map sorts by id, so the order of first mention is kept apart. It matters later, when the
    // last listed parent takes the conflict copies.
    std::vector<QString> cloudOrder;
    if (syncOn) {
        for (const CloudEntry& entry : cloud) {
            if (!cloudIndex.count(entry.docId)) {
                cloudOrder.push_back(entry.docId);
            }
            cloudIndex[entry.docId] = entry;
        }
    }

    std::map<QString, Builder> builders;
    std::vector<QString> order;
    for (const QUrl& url : recents) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = url.toLocalFile();
        const QString key = pathKey(path);
        if (builders.count(key)) {
            continue;  // the first mention of a file wins
        }
        // A recent file that is gone from disk still gets a row, dated to the distant past.
        builders[key] = Builder{key,
                                path,
                                std::nullopt,
                                fileNameTitle(path),
                                fileModificationDate(path).value_or(distantPast()),
                                DocumentLocation::localOnly};
        order.push_back(key);
    }

    for (const DocumentIdentityRegistry::SyncedDocument& document :
         syncOn ? synced : std::vector<DocumentIdentityRegistry::SyncedDocument>{}) {
        const QString key = pathKey(document.url);
        std::optional<QString> title;
        // The cloud title comes first, then the document's own; blank ones count as missing. With
        // neither, the file name is used.
        if (const auto entry = cloudIndex.find(document.docId); entry != cloudIndex.end()) {
            title = trimmedText(entry->second.title);
        }
        if (!title) {
            title = trimmedText(document.title);
        }
        // A file already among the recents keeps its path, date and place, and gains the id and
        // the downloaded state.
        if (const auto existing = builders.find(key); existing != builders.end()) {
            existing->second.docId = document.docId;
            existing->second.location = DocumentLocation::downloaded;
            if (title) {
                existing->second.title = *title;
            }
            continue;
        }
        QDateTime lastActivity = distantPast();
        if (const auto modified = fileModificationDate(document.url)) {
            lastActivity = *modified;
        } else if (document.materializedAt) {
            lastActivity = fromReferenceSeconds(*document.materializedAt);
        }
        builders[key] = Builder{key,
                                document.url,
                                document.docId,
                                title.value_or(fileNameTitle(document.url)),
                                lastActivity,
                                DocumentLocation::downloaded};
        order.push_back(key);
    }

    std::vector<UnifiedDocumentRow> flat;
    // Ids that already have a local row; their cloud entries are skipped below, so a document
    // isn't listed twice.
    std::set<QString> localIds;
    for (const QString& key : order) {
        const Builder& builder = builders.at(key);
        UnifiedDocumentRow row;
        row.canonicalKey = builder.key;
        row.url = builder.url;
        row.docId = builder.docId;
        row.title = builder.title;
        row.lastActivity = builder.lastActivity;
        row.location = builder.location;
        row.isConflictCopy = isConflictName(fileNameTitle(builder.url));
        if (builder.docId) {
            localIds.insert(*builder.docId);
        }
        flat.push_back(std::move(row));
    }
    for (const QString& docId : cloudOrder) {
        if (localIds.count(docId)) {
            continue;
        }
        const CloudEntry& entry = cloudIndex.at(docId);
        UnifiedDocumentRow row;
        // The prefix keeps ids apart from the path keys of local rows.
        row.canonicalKey = QStringLiteral("cloud:") + docId;
        row.docId = docId;
        row.title = trimmedText(entry.title).value_or(QStringLiteral("Untitled Screenplay"));
        row.lastActivity = entry.updatedAt;
        row.location = DocumentLocation::cloudOnly;
        row.isConflictCopy = isConflictName(row.title);
        flat.push_back(std::move(row));
    }
    // Nesting must come first: copies placed under a parent then no longer count as rows with
    // equal titles.
    return disambiguated(nestingConflictCopies(std::move(flat)));
}

std::vector<UnifiedDocumentRow> SyncedLibraryPresentation::nestingConflictCopies(
    std::vector<UnifiedDocumentRow> rows) {
    std::vector<UnifiedDocumentRow> parents;
    std::vector<UnifiedDocumentRow> copies;
    for (UnifiedDocumentRow& row : rows) {
        (row.isConflictCopy ? copies : parents).push_back(std::move(row));
    }
    // Of several parents with one base name, the last listed takes the copies.
    std::map<QString, std::size_t> parentByKey;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        parentByKey[nestingKey(parents[i])] = i;
    }
    // A copy without a parent in the list stays visible as a top-level row.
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
    // A parent is placed by its own date, even when one of its copies is newer.
    std::sort(result.begin(), result.end(), precedes);
    return result;
}

std::vector<UnifiedDocumentRow> SyncedLibraryPresentation::disambiguated(
    std::vector<UnifiedDocumentRow> rows) {
    std::map<QString, int> titles;
    for (const UnifiedDocumentRow& row : rows) {
        ++titles[row.title.toLower()];
    }
    for (UnifiedDocumentRow& row : rows) {
        // Cloud rows count towards a clash but have no file name to show. With a local and a cloud
        // "Pilot", the count is 2 and only the local row is marked.
        if (titles[row.title.toLower()] > 1 && row.url) {
            row.disambiguator = QFileInfo(*row.url).fileName();
        }
    }
    return rows;
}

}  // namespace vivevod

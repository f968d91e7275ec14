#include "documents/FileVersionHistory.h"

#include "documents/AtomicFileWriter.h"
#include "documents/ProjectFileWriter.h"
#include "documents/RecoveryFolder.h"
#include "documents/RegularFileReader.h"
#include "platform/HeldFolder.h"
#include "project/FolFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace vivevod {

QString VersionEntry::rawValue(Kind kind) {
    switch (kind) {
        case Kind::manual:
            return QStringLiteral("manual");
        case Kind::autosave:
            return QStringLiteral("autosave");
        case Kind::beforeRestore:
            return QStringLiteral("beforeRestore");
    }
    return QStringLiteral("manual");
}

std::optional<VersionEntry::Kind> VersionEntry::kindFromRawValue(const QString& raw) {
    for (Kind kind : {Kind::manual, Kind::autosave, Kind::beforeRestore}) {
        if (raw == rawValue(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

namespace {

const QString kVersionsFolder = QStringLiteral(".vivevod-versions");
const QString kSuffix = QStringLiteral(".fol");

// Milliseconds since 1970, truncated toward zero (callers pass finite, in-range dates).
std::int64_t milliseconds(const QDateTime& timestamp) {
    return timestamp.toMSecsSinceEpoch();
}

// A signed 64-bit decimal: ASCII digits with an optional leading sign, no overflow.
std::optional<std::int64_t> parseInt64(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) {
        negative = text.at(0) == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulate negatively so that the minimum value parses.
    std::int64_t value = 0;
    constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = int(c - u'0');
        if (value < (minimum + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == minimum) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

// A version file's bytes: never through a link, and no more than any version can be.
std::optional<QByteArray> readVersion(const QString& path) {
    auto bytes = RegularFileReader::read(path, FileVersionHistory::maximumReadBytes,
                                         RegularFileReader::Links::refuse);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

// ".vivevod-versions" beside the document.
QString versionsRoot(const QString& documentURL) {
    return QFileInfo(documentURL).absolutePath() + QLatin1Char('/') + kVersionsFolder;
}

bool isLink(const QString& path) {
    return RecoveryFolder::kindOf(path) == RecoveryFolder::Kind::link;
}

// The document's versions folder, held: reached from the document's folder (the writer's own,
// links or not) through ".vivevod-versions" and the stem's folder, neither of them followed
// through a link, and made where `make` asks and they are missing. What is done in it is done
// there, whatever its path names meanwhile.
std::expected<HeldFolder, int> heldVersionsFolder(const QString& documentURL, bool make) {
    const auto documentFolder =
        HeldFolder::open(QFileInfo(documentURL).absolutePath(), HeldFolder::Links::follow);
    if (!documentFolder) {
        return std::unexpected(documentFolder.error());
    }
    const QByteArray root = QFile::encodeName(kVersionsFolder);
    const auto versions = make ? documentFolder->makeFolder(root) : documentFolder->folder(root);
    if (!versions) {
        return std::unexpected(versions.error());
    }
    const QByteArray stemName = QFile::encodeName(FileVersionHistory::stem(documentURL));
    return make ? versions->makeFolder(stemName) : versions->folder(stemName);
}

// A version listed by name in a held folder.
struct NamedVersion {
    QByteArray name;
    QDateTime timestamp;
    VersionEntry::Kind kind = VersionEntry::Kind::manual;
};

// The versions of `stemText` among `names`, newest first (a name that does not parse is none).
std::vector<NamedVersion> versionsAmong(const QList<QByteArray>& names, const QString& stemText) {
    std::vector<NamedVersion> versions;
    for (const QByteArray& name : names) {
        if (const auto parsed =
                FileVersionHistory::parseVersionFileName(QFile::decodeName(name), stemText)) {
            versions.push_back({name, parsed->first, parsed->second});
        }
    }
    std::stable_sort(
        versions.begin(), versions.end(),
        [](const NamedVersion& a, const NamedVersion& b) { return a.timestamp > b.timestamp; });
    return versions;
}

// Removes a version file: a link (or anything but a file) in its place is no version and stays.
bool removeVersion(const HeldFolder& folder, const QByteArray& name) {
    return folder.kindOf(name) == HeldFolder::Kind::file && folder.remove(name) &&
           folder.kindOf(name) == HeldFolder::Kind::missing;
}

}  // namespace

QString FileVersionHistory::stem(const QString& documentURL) {
    const QString name = QFileInfo(documentURL).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString FileVersionHistory::versionsDir(const QString& documentURL) {
    return versionsRoot(documentURL) + QLatin1Char('/') + stem(documentURL);
}

std::optional<QString> FileVersionHistory::ensureVersionsDir(const QString& documentURL) {
    if (!heldVersionsFolder(documentURL, true)) {
        return std::nullopt;
    }
    return versionsDir(documentURL);
}

std::optional<QString> FileVersionHistory::leftAloneLink(const QString& documentURL) {
    // The folders above ".vivevod-versions" are the writer's own, links or not.
    for (const QString& folder : {versionsRoot(documentURL), versionsDir(documentURL)}) {
        if (isLink(folder)) {
            return folder;
        }
    }
    return std::nullopt;
}

QString FileVersionHistory::leftAloneMessage(const QString& link) {
    return QStringLiteral("No versions are kept: \u201C%1\u201D is a link.").arg(link);
}

int FileVersionHistory::removeLeftovers(const QString& documentURL) {
    const auto folder = heldVersionsFolder(documentURL, false);
    if (!folder) {
        return 0;
    }
    const QByteArray suffix = HeldFolder::stagingName({}).mid(1);
    int removed = 0;
    for (const QByteArray& name : folder->names()) {
        // ".<version>.vivevod-saving", or a temporary of it: ".<version>.vivevod-saving.XXXXXX"
        const qsizetype at = name.lastIndexOf(suffix);
        if (at < 2 || !AtomicFileWriter::isLeftoverName(QFile::decodeName(name),
                                                        QFile::decodeName(name.mid(1, at - 1)))) {
            continue;
        }
        if (folder->kindOf(name) != HeldFolder::Kind::folder && folder->remove(name)) {
            ++removed;
        }
    }
    return removed;
}

QString FileVersionHistory::versionFileName(const QString& documentURL, const QDateTime& timestamp,
                                            VersionEntry::Kind kind) {
    return stem(documentURL) + QLatin1Char('.') + QString::number(milliseconds(timestamp)) +
           QLatin1Char('.') + VersionEntry::rawValue(kind) + kSuffix;
}

std::optional<std::pair<QDateTime, VersionEntry::Kind>> FileVersionHistory::parseVersionFileName(
    const QString& name, const QString& stemText) {
    const QString prefix = stemText + QLatin1Char('.');
    if (!name.startsWith(prefix) || !name.endsWith(kSuffix)) {
        return std::nullopt;
    }
    QString middle = name.mid(prefix.size());
    middle.chop(std::min<qsizetype>(kSuffix.size(), middle.size()));
    const QStringList pieces = middle.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> ms = parseInt64(pieces.at(0));
    const std::optional<VersionEntry::Kind> kind = VersionEntry::kindFromRawValue(pieces.at(1));
    if (!ms || !kind) {
        return std::nullopt;
    }
    // Seconds in double precision, as the dates of the versions are kept.
    const double seconds = double(*ms) / 1000.0;
    return std::pair{
        QDateTime::fromMSecsSinceEpoch(std::int64_t(std::llround(seconds * 1000.0)), Qt::UTC),
        *kind};
}

std::optional<QString> FileVersionHistory::snapshot(const QString& documentURL,
                                                    const QByteArray& data, VersionEntry::Kind kind,
                                                    const QDateTime& timestamp) {
    const auto folder = heldVersionsFolder(documentURL, true);
    if (!folder) {
        return std::nullopt;
    }
    const QString name = versionFileName(documentURL, timestamp, kind);
    if (!folder->writeAtomically(QFile::encodeName(name), data)) {
        return std::nullopt;
    }
    return versionsDir(documentURL) + QLatin1Char('/') + name;
}

std::vector<VersionEntry> FileVersionHistory::entries(const QString& documentURL) {
    std::vector<VersionEntry> result;
    const auto folder = heldVersionsFolder(documentURL, false);
    if (!folder) {
        return result;
    }
    const QString dir = versionsDir(documentURL);
    // Hidden names are listed too: a document whose name begins with a dot has version names
    // that do. The staging files of interrupted writes never parse as versions, and a link is
    // none of ours: versions are written as files.
    QList<QByteArray> names = folder->names();
    std::sort(names.begin(), names.end());
    for (const NamedVersion& version : versionsAmong(names, stem(documentURL))) {
        struct stat info {};
        if (folder->kindOf(version.name, &info) != HeldFolder::Kind::file) {
            continue;
        }
        result.push_back(VersionEntry{dir + QLatin1Char('/') + QFile::decodeName(version.name),
                                      version.timestamp, version.kind,
                                      std::int64_t(std::max<off_t>(0, info.st_size))});
    }
    return result;
}

std::expected<void, FileVersionHistory::RestoreFailure> FileVersionHistory::restore(
    const VersionEntry& entry, const QString& documentURL, const QByteArray& currentData) {
    const auto current = FolFile::decode(currentData);
    if (!current) {
        return std::unexpected(RestoreFailure::currentNotProjectFile);
    }
    if (!snapshot(documentURL, currentData, VersionEntry::Kind::beforeRestore,
                  QDateTime::currentDateTimeUtc())) {
        return std::unexpected(RestoreFailure::beforeRestoreNotWritten);
    }
    // A version of this document is read from the folder as it is held now, never through a
    // link that took the folder's place since it was listed.
    std::optional<QByteArray> read;
    const QFileInfo version(entry.fileURL);
    if (version.absolutePath() == versionsDir(documentURL)) {
        if (const auto folder = heldVersionsFolder(documentURL, false)) {
            if (auto bytes = RegularFileReader::readIn(
                    *folder, QFile::encodeName(version.fileName()), maximumReadBytes)) {
                read = std::move(*bytes);
            }
        }
    } else {
        read = readVersion(entry.fileURL);
    }
    if (!read) {
        return std::unexpected(RestoreFailure::versionUnreadable);
    }
    QByteArray bytes = std::move(*read);
    auto restored = FolFile::decode(bytes);
    if (!restored) {
        return std::unexpected(RestoreFailure::versionUnreadable);
    }
    if (restored->metadata.projectId != current->metadata.projectId ||
        restored->metadata.sync != current->metadata.sync) {
        restored->metadata.projectId = current->metadata.projectId;
        restored->metadata.sync = current->metadata.sync;
        auto encoded = restored->encode();
        if (!encoded) {
            return std::unexpected(RestoreFailure::versionUnreadable);
        }
        bytes = std::move(*encoded);
    }
    if (!ProjectFileWriter::write(documentURL, bytes)) {
        return std::unexpected(RestoreFailure::documentNotWritten);
    }
    return {};
}

std::optional<std::size_t> FileVersionHistory::currentVersion(
    const QString& documentURL, const std::vector<VersionEntry>& entries,
    const std::atomic<bool>* cancelled) {
    // The document may be a link of the writer's own; the versions are only ever files.
    auto document =
        RegularFileReader::read(documentURL, maximumReadBytes, RegularFileReader::Links::follow);
    if (!document) {
        return std::nullopt;
    }
    // What is left to read of the versions, all of them together: a history of any length, of
    // versions of any size, is told by reading no more than one version as large as any.
    qint64 budget = maximumReadBytes;
    bool stopped = false;
    const auto readWithin = [&](const VersionEntry& entry) -> std::optional<QByteArray> {
        if (cancelled && cancelled->load()) {
            stopped = true;
        }
        if (stopped || entry.bytes > budget) {
            return std::nullopt;
        }
        auto bytes =
            RegularFileReader::read(entry.fileURL, budget, RegularFileReader::Links::refuse);
        if (!bytes) {
            // One that grew past what is left was read that far.
            if (bytes.error().kind == RegularFileReader::Error::Kind::tooLarge) {
                budget = 0;
            }
            return std::nullopt;
        }
        budget -= bytes->size();
        return std::move(*bytes);
    };
    // As saved: the same bytes (only versions of the same size are read).
    for (std::size_t i = 0; i < entries.size() && !stopped; ++i) {
        if (entries[i].bytes != document->size()) {
            continue;
        }
        if (const auto bytes = readWithin(entries[i]); bytes && *bytes == *document) {
            return i;
        }
    }
    // As restored: the version with the document's project id and sync binding.
    const auto current = FolFile::decode(*document);
    if (!current) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < entries.size() && !stopped && budget > 0; ++i) {
        const auto bytes = readWithin(entries[i]);
        if (!bytes) {
            continue;
        }
        auto version = FolFile::decode(*bytes);
        if (!version) {
            continue;
        }
        version->metadata.projectId = current->metadata.projectId;
        version->metadata.sync = current->metadata.sync;
        if (const auto encoded = version->encode(); encoded && *encoded == *document) {
            return i;
        }
    }
    return std::nullopt;
}

QString FileVersionHistory::failureMessage(RestoreFailure failure) {
    switch (failure) {
        case RestoreFailure::beforeRestoreNotWritten:
            return QStringLiteral(
                "Restore stopped: the current state could not be saved as a snapshot first. "
                "Nothing was changed.");
        case RestoreFailure::currentNotProjectFile:
            return QStringLiteral(
                "Restore stopped: the current document could not be read. "
                "Nothing was changed.");
        case RestoreFailure::versionUnreadable:
            return QStringLiteral("Restore failed: the snapshot could not be read.");
        case RestoreFailure::documentNotWritten:
            return QStringLiteral("Restore failed: the document could not be written.");
    }
    return {};
}

int FileVersionHistory::compress(const QString& documentURL, int keepingMostRecent) {
    const auto folder = heldVersionsFolder(documentURL, false);
    if (!folder) {
        return 0;
    }
    std::vector<NamedVersion> all;
    for (NamedVersion& version :
         versionsAmong(folder->names(namesReadWhenThinning), stem(documentURL))) {
        if (folder->kindOf(version.name) == HeldFolder::Kind::file) {
            all.push_back(std::move(version));
        }
    }
    const std::size_t keep = std::size_t(std::max(0, keepingMostRecent));
    int removed = 0;
    for (std::size_t i = keep; i < all.size(); ++i) {
        if (removeVersion(*folder, all[i].name)) {
            ++removed;
        }
    }
    return removed;
}

int FileVersionHistory::pruneAutosaves(const QString& documentURL, const QDateTime& now) {
    return pruneAutosaves(documentURL, now, AutosaveRetention{});
}

int FileVersionHistory::pruneAutosaves(const QString& documentURL, const QDateTime& now,
                                       const AutosaveRetention& retention) {
    constexpr std::int64_t hourMs = 3'600'000;
    constexpr std::int64_t dayMs = 24 * hourMs;
    const auto folder = heldVersionsFolder(documentURL, false);
    if (!folder) {
        return 0;
    }
    const std::int64_t nowMs = now.toMSecsSinceEpoch();
    std::set<std::int64_t> hoursKept;
    std::set<std::int64_t> daysKept;
    int seen = 0;
    int removed = 0;
    // Newest first. What the rule keeps among some of the versions it also keeps among all of
    // them (a version that is among the newest, or the newest of its hour or day, is so among
    // any of them), so a folder read only in part loses nothing the whole rule keeps.
    for (const NamedVersion& version :
         versionsAmong(folder->names(namesReadWhenThinning), stem(documentURL))) {
        if (version.kind != VersionEntry::Kind::autosave) {
            continue;
        }
        if (seen++ < retention.keepRecent) {
            continue;
        }
        const std::int64_t ms = version.timestamp.toMSecsSinceEpoch();
        const std::int64_t age = nowMs - ms;
        bool keep = false;
        if (age < std::int64_t(retention.hourlyForHours) * hourMs) {
            keep = hoursKept.insert(ms / hourMs).second;
        } else if (age < std::int64_t(retention.dailyForDays) * dayMs) {
            keep = daysKept.insert(ms / dayMs).second;
        }
        if (!keep && removeVersion(*folder, version.name)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace vivevod

#pragma once

#include "documents/VersionEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace vivevod {

// The versions kept beside a document: every successful save leaves a complete copy of the
// written bytes in ".vivevod-versions/<stem>/" next to the document, named
// "<stem>.<milliseconds since 1970>.<kind>.fol". Versions are complete project files. Manual and
// before-restore versions stay until compress() is asked; autosave versions are thinned by
// pruneAutosaves() after each autosave (AutosaveRetention), so the folder cannot grow without
// bound while the writer types.
//
// Nothing is listed, written or removed through a link: where the versions folder or the
// ".vivevod-versions" folder above it is a link, it and what it points to are left alone and no
// versions are kept (leftAloneLink() tells the writer), and a link inside the versions folder is
// no version: it is not listed, compressed or thinned away, and a version written where one
// stands replaces the link, not what it points to. Every operation acts in the versions folder
// held open (HeldFolder), reached from the document's folder through ".vivevod-versions" and the
// stem's folder without following either, so a folder swapped for a link between a look and an
// act redirects nothing.
//
// A save reads a bounded number of names whatever the folder holds: writing a version lists
// nothing, and thinning reads at most namesReadWhenThinning names (a folder that holds more is
// thinned among those, losing nothing the rule keeps).
//
// Paths are local file paths. No state and no locks. Writing, restoring, compressing and
// thinning run on the main thread, one call at a time; listing and telling the current version
// only read and may run on any thread beside them (the save history runs them on a worker):
// version files are written atomically (AtomicFileWriter), so a reader finds each one whole.
struct FileVersionHistory {
    FileVersionHistory() = delete;

    // The most the history reads of any one file (the document, a version): far beyond any
    // script's project file, which stays under a few megabytes.
    static constexpr qint64 maximumReadBytes = qint64(64) * 1024 * 1024;
    // The most names one thinning reads: years of saves of a script.
    static constexpr qsizetype namesReadWhenThinning = 10'000;

    // The versions folder of a document (path arithmetic only).
    static QString versionsDir(const QString& documentURL);
    // The versions folder, created with its parents; none when it cannot be created or is a
    // link (leftAloneLink()).
    static std::optional<QString> ensureVersionsDir(const QString& documentURL);
    // The link in the way of the document's versions: its versions folder, or the
    // ".vivevod-versions" folder above it, when that is a link. None when neither is.
    static std::optional<QString> leftAloneLink(const QString& documentURL);
    // What the writer is told of that link: "No versions are kept: “…” is a link."
    static QString leftAloneMessage(const QString& link);
    // Deletes what interrupted writes left in the document's versions folder; how many went.
    static int removeLeftovers(const QString& documentURL);
    static QString versionFileName(const QString& documentURL, const QDateTime& timestamp,
                                   VersionEntry::Kind kind);
    // The date and kind of a version file name of `stem`; none for any other name.
    static std::optional<std::pair<QDateTime, VersionEntry::Kind>> parseVersionFileName(
        const QString& name, const QString& stem);

    // Writes one version; the path written, or none when nothing was written.
    static std::optional<QString> snapshot(const QString& documentURL, const QByteArray& data,
                                           VersionEntry::Kind kind, const QDateTime& timestamp);
    // The document's versions, newest first (files only: a link in the folder is none); empty
    // when the folder cannot be listed or is a link.
    static std::vector<VersionEntry> entries(const QString& documentURL);
    enum class RestoreFailure {
        beforeRestoreNotWritten,  // the current state could not be kept: nothing was changed
        currentNotProjectFile,    // the current bytes do not decode: nothing was changed
        versionUnreadable,        // the version could not be read or decoded
        documentNotWritten,       // the document could not be written; it is as it was
    };
    // Keeps the current bytes as a beforeRestore version, then puts the version in place of the
    // document, carrying over the current file's project id and sync binding (a version written
    // before a copy got its own id, or before the file was bound, must not take them back). When
    // the beforeRestore version cannot be written the restore stops before touching anything.
    static std::expected<void, RestoreFailure> restore(const VersionEntry& entry,
                                                       const QString& documentURL,
                                                       const QByteArray& currentData);
    // Which of `entries` (a listing, newest first) the document holds now: the newest version
    // whose bytes are the document file's, or, after a restore that carried the project id and
    // sync binding over, the newest version that restore() would have written as the document.
    // Reads the document (no larger than maximumReadBytes) and, newest first, versions of at
    // most maximumReadBytes in all, however many and however large they are; no version through
    // a link. None when the document cannot be read, no version within that bound matches, or
    // `cancelled` turned true (checked before each version is read).
    static std::optional<std::size_t> currentVersion(const QString& documentURL,
                                                     const std::vector<VersionEntry>& entries,
                                                     const std::atomic<bool>* cancelled = nullptr);
    // The writer-facing sentence of a failed restore.
    static QString failureMessage(RestoreFailure failure);
    // Deletes every version but the newest `keepingMostRecent`; returns how many went.
    static int compress(const QString& documentURL, int keepingMostRecent);

    // How many autosave versions stay: the newest `keepRecent`; of the older ones, the newest of
    // each hour for `hourlyForHours` hours back from now, then the newest of each day for
    // `dailyForDays` days back; autosaves older than that go. Manual and beforeRestore versions
    // are never touched.
    struct AutosaveRetention {
        int keepRecent = 20;
        int hourlyForHours = 24;
        int dailyForDays = 30;
    };
    // Applies `retention` to the document's autosave versions; returns how many were deleted.
    static int pruneAutosaves(const QString& documentURL, const QDateTime& now,
                              const AutosaveRetention& retention);
    // With the default retention.
    static int pruneAutosaves(const QString& documentURL, const QDateTime& now);

    // The document's file name without its last extension.
    static QString stem(const QString& documentURL);
};

}  // namespace vivevod

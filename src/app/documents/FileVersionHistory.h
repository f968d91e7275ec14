#pragma once

#include "documents/VersionEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vivevod {

// The versions kept beside a document: every successful save leaves a complete copy of the
// written bytes in ".vivevod-versions/<stem>/" next to the document, named
// "<stem>.<milliseconds since 1970>.<kind>.fol". Versions are opaque bytes here; nothing is
// decoded. Nothing prunes the folder on its own: compress() does, when asked.
//
// Paths are local file paths. No state and no locks; callers use it from the main thread, one
// call at a time. Version files are written atomically (AtomicFileWriter), so each one is whole.
struct FileVersionHistory {
    FileVersionHistory() = delete;

    // The versions folder of a document (path arithmetic only).
    static QString versionsDir(const QString& documentURL);
    // The versions folder, created with its parents; none when it cannot be created.
    static std::optional<QString> ensureVersionsDir(const QString& documentURL);
    static QString versionFileName(const QString& documentURL, const QDateTime& timestamp,
                                   VersionEntry::Kind kind);
    // The date and kind of a version file name of `stem`; none for any other name.
    static std::optional<std::pair<QDateTime, VersionEntry::Kind>> parseVersionFileName(
        const QString& name, const QString& stem);

    // Writes one version; the path written, or none when nothing was written.
    static std::optional<QString> snapshot(const QString& documentURL, const QByteArray& data,
                                           VersionEntry::Kind kind, const QDateTime& timestamp);
    // The document's versions, newest first; empty when the folder cannot be listed.
    static std::vector<VersionEntry> entries(const QString& documentURL);
    // Keeps the current bytes as a beforeRestore version, then puts the version's bytes in place
    // of the document. True when the document now holds the version's bytes.
    static bool restore(const VersionEntry& entry, const QString& documentURL,
                        const QByteArray& currentData);
    // Deletes every version but the newest `keepingMostRecent`; returns how many went.
    static int compress(const QString& documentURL, int keepingMostRecent);

    // The document's file name without its last extension.
    static QString stem(const QString& documentURL);
};

}  // namespace vivevod

#pragma once

#include "documents/ProjectFileWriter.h"
#include "project/SyncBinding.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace vivevod {

// Writes where a committed version stands on its document's chain (sequence number, version id,
// content marker) into the sync binding of the file this machine recorded for the document, and
// hands the new binding to the window that has the file open. The file is read and rewritten
// within one turn of the per-path project-file writer, so a save that lands meanwhile is never
// replaced by the bytes read before it. Runs on the after-commit path, off the main thread; the
// hand-off to the window is queued to the main thread and skipped while the main thread is
// blocked in a bounded wait.
struct SyncCommitMarkerWriter {
    struct Wrote {
        QString url;
        std::int64_t seq = 0;
        std::optional<QString> contentMarker;
        friend bool operator==(const Wrote&, const Wrote&) = default;
    };
    struct AlreadyAtOrAhead {
        std::int64_t onDiskSeq = 0;
        friend bool operator==(const AlreadyAtOrAhead&, const AlreadyAtOrAhead&) = default;
    };
    struct Failed {
        QString reason;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct FileNotFound {
        friend bool operator==(const FileNotFound&, const FileNotFound&) = default;
    };
    using Outcome = std::variant<Wrote, AlreadyAtOrAhead, Failed, FileNotFound>;

    // The file recorded for a document id, or none.
    std::function<std::optional<QString>(const QString& docId)> recordedURL;
    // Reads the file and writes what `change` makes of its bytes, in one turn of the path.
    std::function<std::expected<ProjectFileWriter::RewriteResult, ProjectFileWriter::RewriteError>(
        const QString& url, const ProjectFileWriter::Change& change)>
        rewriteFile;
    // Main thread: the window that has the file open takes the binding.
    std::function<void(const QString& url, const std::optional<SyncBinding>& binding)> applyBinding;
    std::function<bool()> isMainThreadBlocked;

    // The identity registry (the bare id, then "syncdoc:" + id), the per-path writer, the
    // open-document registry on the main thread and the process-wide blockade.
    static SyncCommitMarkerWriter standard();

    Outcome recordCommit(const QString& docId, const QString& versionId, std::int64_t seq,
                         const std::optional<QString>& contentMarker) const;
};

}  // namespace vivevod

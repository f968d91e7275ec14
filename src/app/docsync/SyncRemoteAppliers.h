#pragma once

#include "SyncDocumentFiles.h"
#include "SyncFileStore.h"

#include "project/SyncBinding.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace vivevod {

class DocumentIdentityRegistry;

// ---- fast-forward

enum class FastForwardRefusal { unsavedEditsInOpenWindow, uncommittedLocalEdits };
QString rawValue(FastForwardRefusal refusal);

struct FastForwardApplication {
    QString url;
    QString docId;
    std::int64_t newParentSeq = 0;
    QString versionId;
    bool reloadedOpenEditor = false;
    friend bool operator==(const FastForwardApplication&, const FastForwardApplication&) = default;
};

struct FastForwardApplyOutcome {
    enum class Kind { applied, needsConflictHandling, fileNotFound, unreadablePayload };
    Kind kind = Kind::fileNotFound;
    QString docId;
    FastForwardApplication application;  // applied
    std::optional<QString> url;          // needsConflictHandling
    FastForwardRefusal refusal = FastForwardRefusal::uncommittedLocalEdits;
    friend bool operator==(const FastForwardApplyOutcome&,
                           const FastForwardApplyOutcome&) = default;
};

// Brings a local file forward to a remote version that descends from the one it last synced:
// the file takes the remote content with the new sync marker (keeping its own project id and
// environment), its identity records follow it, and a window that shows it without unsaved
// edits reloads. Unsaved edits in a window refuse it, untouched. Saved local edits the remote
// version would overwrite refuse it too, unless `keepLocal` is given: it is handed the file's
// bytes as they are at the moment of the rewrite and keeps them elsewhere (a conflict copy);
// only once it has done so does the file take the remote version. Main thread.
struct SyncFastForwardApplier {
    DocumentIdentityRegistry* registry = nullptr;
    OpenDocumentInspecting openDocuments;

    using LocalKeeping = std::function<bool(const QByteArray& localBytes, const QString& url)>;

    std::expected<FastForwardApplyOutcome, SyncFileStoreError> apply(
        const QString& docId, const QByteArray& remotePlaintext, const QString& versionId,
        std::int64_t newParentSeq, bool rebasesUncommittedLocalEdits,
        const LocalKeeping& keepLocal = {}) const;
};

// ---- new documents

struct MaterializedDocument {
    QString url;
    QString docId;
    QString registryKey;
    bool decodeFailed = false;
    friend bool operator==(const MaterializedDocument&, const MaterializedDocument&) = default;
};

struct MaterializationOutcome {
    enum class Kind { materialized, alreadyPresent };
    Kind kind = Kind::materialized;
    MaterializedDocument document;  // materialized
    QString url;                    // alreadyPresent
    QString docId;                  // alreadyPresent
    friend bool operator==(const MaterializationOutcome&, const MaterializationOutcome&) = default;
};

// Writes a document that exists on the service but not on this machine into the library folder,
// bound to its sync document and recorded in the identity registry as one that came from the
// service. A payload that is not a readable project file is written byte for byte, unbound, so
// that nothing received is lost.
struct SyncDocumentMaterializer {
    SyncFileStore store;
    DocumentIdentityRegistry* registry = nullptr;
    SyncEnvironment environment = SyncEnvironment::prod;
    std::function<QDateTime()> now;

    std::expected<MaterializationOutcome, SyncFileStoreError> materialize(
        const QString& docId, const QByteArray& plaintext, const QString& versionId,
        std::int64_t seq, const std::optional<QString>& title) const;
};

// ---- documents removed from sync

// Removes the sync binding of the local file bound to a document that stopped syncing; a window
// with unsaved edits instead receives the cleared binding and its next save writes it. Main
// thread.
struct SyncRemoteUnbindApplier {
    struct Outcome {
        enum class Kind { unbound, handedOffPendingSave, alreadyUnbound, fileNotFound };
        Kind kind = Kind::fileNotFound;
        QString url;    // all but fileNotFound
        QString docId;  // fileNotFound
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    DocumentIdentityRegistry* registry = nullptr;
    OpenDocumentInspecting openDocuments;
    std::function<void(const QString& path, const std::optional<SyncBinding>& binding)>
        applyInMemoryBinding;

    // The standard applier over the shared registry and the open windows.
    static SyncRemoteUnbindApplier standard();

    // The failure's text when the located file cannot be read again or rewritten.
    std::expected<Outcome, QString> apply(const QString& docId) const;
};

}  // namespace vivevod

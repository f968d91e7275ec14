#pragma once

#include "SyncFileStore.h"

#include "SyncDecisionPolicy.h"
#include "SyncEngine.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace vivevod {

class DocumentIdentityRegistry;

struct WrittenConflictCopy {
    enum class Placement { besideOriginal, library };
    QString url;
    Placement placement = Placement::library;
    QString directory;  // besideOriginal: the original's folder
    QString sourceDocId;
    std::int64_t forkedAtSeq = 0;
    std::optional<QString> projectId;
    QString registryKey;
    bool decodeFailed = false;
    friend bool operator==(const WrittenConflictCopy&, const WrittenConflictCopy&) = default;
};

struct ConflictCopyWriteError {
    enum class Kind { directoryNotWritable, noAvailableName, writeFailed };
    Kind kind = Kind::writeFailed;
    QString directory;
    QString underlying;  // directoryNotWritable, writeFailed
    QString base;        // noAvailableName
    QString description() const;
    friend bool operator==(const ConflictCopyWriteError&, const ConflictCopyWriteError&) = default;
};

struct SyncConflictCopyReport {
    enum class Origin { localVersionLostTheRace, remoteVersionArrived };
    bool written = false;
    WrittenConflictCopy copy;  // written
    QString docId;             // failed
    QString reason;            // failed
    Origin origin = Origin::localVersionLostTheRace;
    friend bool operator==(const SyncConflictCopyReport&, const SyncConflictCopyReport&) = default;
};

// Writes the other version of a document whose two versions collided as a separate project
// file: beside the original when its folder is known and writable, in the library folder
// otherwise, under a name that collides with nothing there, with a fresh project id, the
// conflict title and no sync binding, recorded in the identity registry. Any thread.
struct SyncConflictCopyWriter {
    SyncFileStore libraryStore;
    DocumentIdentityRegistry* registry = nullptr;
    std::function<QString()> makeProjectId;

    std::expected<WrittenConflictCopy, ConflictCopyWriteError> write(
        const sync::ConflictCopyPlan& plan, const QByteArray& plaintext,
        const QString& originalURL) const;
};

// The one way to a conflict copy, from a lost race or an arriving version: writes it, logs and
// reports the outcome, records telemetry. Any thread.
struct SyncConflictCopyResolver {
    std::function<std::expected<WrittenConflictCopy, ConflictCopyWriteError>(
        const sync::ConflictCopyPlan&, const QByteArray&, const QString&)>
        write;
    std::function<std::optional<QString>(const QString& docId)> originalURL;
    std::function<void(const SyncConflictCopyReport&)> report;

    // The library store, the shared registry and the conflict copy notices.
    static SyncConflictCopyResolver standard();

    std::expected<WrittenConflictCopy, ConflictCopyWriteError> resolve(
        const QString& docId, const sync::ConflictCopyPlan& plan, const QByteArray& plaintext,
        const std::optional<QString>& knownURL, SyncConflictCopyReport::Origin origin) const;
    // A lost race, as the engine hands it over; never fails (failures are reported).
    void handle(const sync::PushConflictCopyContext& context) const;
};

}  // namespace vivevod

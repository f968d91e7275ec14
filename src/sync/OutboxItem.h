#pragma once

#include "SyncError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod::json {
class Ref;
class Writer;
class DecodeContext;
}  // namespace vivevod::json

namespace vivevod::sync {

// Dates of the outbox's files: seconds, with fraction, since 2001-01-01 00:00:00 UTC.
double referenceSeconds(const QDateTime& date);
QDateTime fromReferenceSeconds(double seconds);

// One queued version of one document.
struct OutboxItem {
    QString id;  // "obx_" + an upper-case UUID
    QString docId;
    QByteArray payload;
    QDateTime enqueuedAt;
    std::int64_t attempts = 0;
    QDateTime nextAttemptAt;
    std::optional<QString> lastError;
    std::optional<OutboxFailureClass> lastFailureClass;
    std::optional<std::int64_t> lastFailureHTTPStatus;
    std::optional<QDateTime> abandonedResolvedAt;
    // When a send of it first failed, as the day of trying counts it; none until one does (and
    // in items an earlier build wrote). The time between two failed sends counts no longer than
    // the pause it was given and the longest pause more (a send and a look may take that long):
    // whatever a clock moved meanwhile, or a computer slept, moves this date along with it.
    std::optional<QDateTime> firstFailedAt;
    // When its last send failed, by the clock; none until one does (and in items an earlier
    // build wrote).
    std::optional<QDateTime> lastFailedAt;
    // Its last send failed because the service could not be reached (false in items an earlier
    // build wrote, which did not tell).
    bool lastFailureUnreachable = false;

    static OutboxItem make(QString id, QString docId, QByteArray payload, QDateTime enqueuedAt);
    friend bool operator==(const OutboxItem&, const OutboxItem&) = default;

    // The item record of the first store generation (payload inside, as base64).
    static OutboxItem fromJson(json::Ref v, json::DecodeContext& ctx);
    void toJson(json::Writer& w) const;
};

struct OutboxFailure {
    QString description;
    OutboxFailureClass classification = OutboxFailureClass::unclassified;
    std::optional<std::int64_t> httpStatus;
    // How long the service asked to be left alone ("Retry-After"), in seconds; not stored.
    std::optional<double> retryAfter = std::nullopt;
    // The service could not be reached (SyncError::serviceUnreachable); never for a failure
    // made from a message.
    bool serviceUnreachable = false;

    static OutboxFailure fromMessage(QString message) {
        return {std::move(message), OutboxFailureClass::unclassified, std::nullopt};
    }
    static OutboxFailure fromError(const SyncError& error);
    friend bool operator==(const OutboxFailure&, const OutboxFailure&) = default;
};

enum class OutboxItemState { queued, abandoned };

// The stored form of one item: an element of the index and the content of an entry sidecar.
struct IndexEntry {
    std::int64_t version = 2;
    std::int64_t seq = 0;
    QString id;
    QString docId;
    QDateTime enqueuedAt;
    std::int64_t attempts = 0;
    QDateTime nextAttemptAt;
    std::optional<QString> lastError;
    std::optional<OutboxFailureClass> lastFailureClass;
    std::optional<std::int64_t> lastFailureHTTPStatus;
    std::optional<QDateTime> abandonedResolvedAt;
    std::optional<QDateTime> firstFailedAt;
    std::optional<QDateTime> lastFailedAt;
    bool lastFailureUnreachable = false;
    OutboxItemState state = OutboxItemState::queued;
    QString payloadSHA256;
    std::int64_t payloadByteCount = 0;

    // `payloadSHA256` when the payload's digest is already known.
    static IndexEntry from(const OutboxItem& item, OutboxItemState state, std::int64_t seq,
                           std::optional<QString> payloadSHA256 = std::nullopt);
    OutboxItem item(QByteArray payload) const;

    static IndexEntry fromJson(json::Ref v, json::DecodeContext& ctx);
    void toJson(json::Writer& w) const;
    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

QString sha256Hex(const QByteArray& bytes);
QByteArray sha256(const QByteArray& bytes);

// What the outbox found when it loaded its store.
struct SyncOutboxLoadDiagnostic {
    enum class Kind {
        quarantinedCorruptStore,
        payloadIntegrityFailure,
        indexRebuiltFromPayloads,
        emptyStore
    };
    Kind kind = Kind::emptyStore;
    QString quarantineURL;   // quarantinedCorruptStore
    QString underlying;      // quarantinedCorruptStore: the reason
    std::int64_t count = 0;  // payloadIntegrityFailure; indexRebuiltFromPayloads: recovered
    QString detail;          // payloadIntegrityFailure

    QString description() const;
    bool lostData() const {
        return kind == Kind::quarantinedCorruptStore || kind == Kind::payloadIntegrityFailure;
    }
    friend bool operator==(const SyncOutboxLoadDiagnostic&,
                           const SyncOutboxLoadDiagnostic&) = default;
};

}  // namespace vivevod::sync

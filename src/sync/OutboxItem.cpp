/*
 * Converts outbox items to and from JSON, and between the full item and its index form, which
 * holds the payload's SHA-256 and length instead of the bytes. Both JSON forms share writeCommon()
 * and the readers for dates and failure classes, so a new common field has to be added to both
 * structs' readers, to the shared writer and to the two copies between item and entry. Decoding
 * errors gather in the DecodeContext, and a failed read returns a default object, so the caller
 * has to look at the context and not at the result.
 */
#include "OutboxItem.h"

#include "json/JsonRecord.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <cmath>

namespace vivevod::sync {
namespace {

constexpr qint64 kReferenceEpochMs = 978307200000;  // 2001-01-01T00:00:00Z

QDateTime readDate(json::ObjectReader& r, std::string_view key) {
    return fromReferenceSeconds(r.number(key));
}

std::optional<QDateTime> readOptionalDate(json::ObjectReader& r, std::string_view key) {
    const auto seconds = r.optNumber(key);
    return seconds ? std::optional<QDateTime>(fromReferenceSeconds(*seconds)) : std::nullopt;
}

// An absent class is valid and gives nullopt, but an unknown word fails the whole record, so it
// cannot pass for "no failure yet".
std::optional<OutboxFailureClass> readClass(json::ObjectReader& r) {
    const auto text = r.optString("lastFailureClass");
    if (!text) {
        return std::nullopt;
    }
    const auto c = outboxFailureClass(*text);
    if (!c) {
        r.context().fail(json::DecodeError::Code::DataCorrupted,
                         QStringLiteral("unknown failure class ") + *text);
    }
    return c;
}

// The caller opens and closes the object and adds the keys of its own form. An empty optional
// writes no key at all, which the readers turn back into nullopt.
void writeCommon(json::Writer& w, const QString& id, const QString& docId,
                 const QDateTime& enqueuedAt, std::int64_t attempts, const QDateTime& nextAttemptAt,
                 const std::optional<QString>& lastError,
                 const std::optional<OutboxFailureClass>& lastFailureClass,
                 const std::optional<std::int64_t>& lastFailureHTTPStatus,
                 const std::optional<QDateTime>& abandonedResolvedAt,
                 const std::optional<QDateTime>& firstFailedAt,
                 const std::optional<QDateTime>& lastFailedAt, bool lastFailureUnreachable) {
    w.key("id");
    w.value(id);
    w.key("docId");
    w.value(docId);
    w.key("enqueuedAt");
    w.value(referenceSeconds(enqueuedAt));
    w.key("attempts");
    w.value(attempts);
    w.key("nextAttemptAt");
    w.value(referenceSeconds(nextAttemptAt));
    if (lastError) {
        w.key("lastError");
        w.value(*lastError);
    }
    if (lastFailureClass) {
        w.key("lastFailureClass");
        w.value(toString(*lastFailureClass));
    }
    if (lastFailureHTTPStatus) {
        w.key("lastFailureHTTPStatus");
        w.value(*lastFailureHTTPStatus);
    }
    if (abandonedResolvedAt) {
        w.key("abandonedResolvedAt");
        w.value(referenceSeconds(*abandonedResolvedAt));
    }
    if (firstFailedAt) {
        w.key("firstFailedAt");
        w.value(referenceSeconds(*firstFailedAt));
    }
    if (lastFailedAt) {
        w.key("lastFailedAt");
        w.value(referenceSeconds(*lastFailedAt));
    }
    // Written only when true: an entry without it reads as an answered failure, as one of an
    // earlier build does.
    if (lastFailureUnreachable) {
        w.key("lastFailureUnreachable");
        w.value(true);
    }
}

}  // namespace

// Keeps milliseconds: 2001-01-01T00:00:01.500Z gives 1.5, and dates before 2001 are negative.
double referenceSeconds(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds)) {
        seconds = 0;
    }
    return QDateTime::fromMSecsSinceEpoch(
        kReferenceEpochMs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// 64 lower-case digits. The loader compares this text with the stored digest exactly, so the case
// must not change.
QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(sha256(bytes).toHex());
}

// The first attempt is dated at the enqueue time, so a new item starts without a delay; attempts
// stay 0 and the failure fields empty.
OutboxItem OutboxItem::make(QString id, QString docId, QByteArray payload, QDateTime enqueuedAt) {
    OutboxItem item;
    item.id = std::move(id);
    item.docId = std::move(docId);
    item.payload = std::move(payload);
    item.enqueuedAt = enqueuedAt;
    item.nextAttemptAt = enqueuedAt;
    return item;
}

OutboxItem OutboxItem::fromJson(json::Ref v, json::DecodeContext& ctx) {
    json::ObjectReader r(v, ctx);
    OutboxItem item;
    if (!r.ok()) {
        return item;
    }
    item.id = r.string("id");
    item.docId = r.string("docId");
    const json::Ref payload = r.required("payload");
    // The base64 is decoded only while nothing has failed, and push() and pop() must stay paired
    // around it.
    if (!ctx.failed()) {
        ctx.push("payload");
        item.payload = json::ValueCodec<Base64Data>::read(payload, ctx).bytes;
        ctx.pop();
    }
    item.enqueuedAt = readDate(r, "enqueuedAt");
    item.attempts = r.integer("attempts");
    item.nextAttemptAt = readDate(r, "nextAttemptAt");
    item.lastError = r.optString("lastError");
    item.lastFailureClass = readClass(r);
    item.lastFailureHTTPStatus = r.optInteger("lastFailureHTTPStatus");
    item.abandonedResolvedAt = readOptionalDate(r, "abandonedResolvedAt");
    item.firstFailedAt = readOptionalDate(r, "firstFailedAt");
    item.lastFailedAt = readOptionalDate(r, "lastFailedAt");
    item.lastFailureUnreachable = r.optBool("lastFailureUnreachable").value_or(false);
    // One bad field discards the whole item, so a half-filled one does not get out.
    return ctx.failed() ? OutboxItem{} : item;
}

void OutboxItem::toJson(json::Writer& w) const {
    w.beginObject();
    writeCommon(w, id, docId, enqueuedAt, attempts, nextAttemptAt, lastError, lastFailureClass,
                lastFailureHTTPStatus, abandonedResolvedAt, firstFailedAt, lastFailedAt,
                lastFailureUnreachable);
    w.key("payload");
    json::ValueCodec<Base64Data>::write(w, Base64Data{payload});
    w.endObject();
}

// The values follow the field order of OutboxFailure; reordering its members would need the same
// change here.
OutboxFailure OutboxFailure::fromError(const SyncError& error) {
    const auto status = error.httpStatus();
    return {error.description(), error.outboxClass(),
            status ? std::optional<std::int64_t>(*status) : std::nullopt, error.retryAfter,
            error.serviceUnreachable};
}

// A digest passed in is used as it is, which spares hashing the payload again; without one the
// payload is hashed here. The byte count is taken from the payload in both cases, and `version`
// keeps its default of 2.
IndexEntry IndexEntry::from(const OutboxItem& item, OutboxItemState state, std::int64_t seq,
                            std::optional<QString> payloadSHA256) {
    IndexEntry e;
    e.seq = seq;
    e.id = item.id;
    e.docId = item.docId;
    e.enqueuedAt = item.enqueuedAt;
    e.attempts = item.attempts;
    e.nextAttemptAt = item.nextAttemptAt;
    e.lastError = item.lastError;
    e.lastFailureClass = item.lastFailureClass;
    e.lastFailureHTTPStatus = item.lastFailureHTTPStatus;
    e.abandonedResolvedAt = item.abandonedResolvedAt;
    e.firstFailedAt = item.firstFailedAt;
    e.lastFailedAt = item.lastFailedAt;
    e.lastFailureUnreachable = item.lastFailureUnreachable;
    e.state = state;
    e.payloadSHA256 = payloadSHA256 ? std::move(*payloadSHA256) : sha256Hex(item.payload);
    e.payloadByteCount = item.payload.size();
    return e;
}

// Undoes from() for the common fields; seq, state and digest do not travel with the item. The
// payload is not compared with the digest here: loadOutboxState() does that before it calls.
OutboxItem IndexEntry::item(QByteArray payload) const {
    OutboxItem out;
    out.id = id;
    out.docId = docId;
    out.payload = std::move(payload);
    out.enqueuedAt = enqueuedAt;
    out.attempts = attempts;
    out.nextAttemptAt = nextAttemptAt;
    out.lastError = lastError;
    out.lastFailureClass = lastFailureClass;
    out.lastFailureHTTPStatus = lastFailureHTTPStatus;
    out.abandonedResolvedAt = abandonedResolvedAt;
    out.firstFailedAt = firstFailedAt;
    out.lastFailedAt = lastFailedAt;
    out.lastFailureUnreachable = lastFailureUnreachable;
    return out;
}

IndexEntry IndexEntry::fromJson(json::Ref v, json::DecodeContext& ctx) {
    json::ObjectReader r(v, ctx);
    IndexEntry e;
    if (!r.ok()) {
        return e;
    }
    e.version = r.integer("version");
    e.seq = r.integer("seq");
    e.id = r.string("id");
    e.docId = r.string("docId");
    e.enqueuedAt = readDate(r, "enqueuedAt");
    e.attempts = r.integer("attempts");
    e.nextAttemptAt = readDate(r, "nextAttemptAt");
    e.lastError = r.optString("lastError");
    e.lastFailureClass = readClass(r);
    e.lastFailureHTTPStatus = r.optInteger("lastFailureHTTPStatus");
    e.abandonedResolvedAt = readOptionalDate(r, "abandonedResolvedAt");
    e.firstFailedAt = readOptionalDate(r, "firstFailedAt");
    e.lastFailedAt = readOptionalDate(r, "lastFailedAt");
    e.lastFailureUnreachable = r.optBool("lastFailureUnreachable").value_or(false);
    const QString state = r.string("state");
    // The words must match those toJson() writes. An unknown one fails the entry instead of
    // leaving it at the default, queued, and an earlier failure skips the comparison so that it is
    // not followed by a second error.
    if (!ctx.failed()) {
        if (state == QLatin1String("queued")) {
            e.state = OutboxItemState::queued;
        } else if (state == QLatin1String("abandoned")) {
            e.state = OutboxItemState::abandoned;
        } else {
            ctx.fail(json::DecodeError::Code::DataCorrupted,
                     QStringLiteral("unknown state ") + state);
        }
    }
    e.payloadSHA256 = r.string("payloadSHA256");
    e.payloadByteCount = r.integer("payloadByteCount");
    return ctx.failed() ? IndexEntry{} : e;
}

void IndexEntry::toJson(json::Writer& w) const {
    w.beginObject();
    w.key("version");
    // Writes the constant and not the `version` field, because the layout written here is that of
    // version 2 whatever was read.
    w.value(std::int64_t(2));
    w.key("seq");
    w.value(seq);
    writeCommon(w, id, docId, enqueuedAt, attempts, nextAttemptAt, lastError, lastFailureClass,
                lastFailureHTTPStatus, abandonedResolvedAt, firstFailedAt, lastFailedAt,
                lastFailureUnreachable);
    w.key("state");
    w.value(state == OutboxItemState::queued ? "queued" : "abandoned");
    w.key("payloadSHA256");
    w.value(payloadSHA256);
    w.key("payloadByteCount");
    w.value(payloadByteCount);
    w.endObject();
}

QString SyncOutboxLoadDiagnostic::description() const {
    switch (kind) {
        case Kind::quarantinedCorruptStore:
            // Passing both texts in one arg() call replaces them together, so a "%2" inside the
            // path is left as it is.
            return QStringLiteral("quarantinedCorruptStore(quarantineURL: %1, underlying: %2)")
                .arg(quarantineURL, underlying);
        case Kind::payloadIntegrityFailure:
            // The number goes in first and the free text last, so a "%1" within `detail` is not
            // taken for a placeholder.
            return QStringLiteral("payloadIntegrityFailure(count: %1, detail: %2)")
                .arg(count)
                .arg(detail);
        case Kind::indexRebuiltFromPayloads:
            return QStringLiteral("indexRebuiltFromPayloads(recovered: %1)").arg(count);
        case Kind::emptyStore:
            break;
    }
    // Reached by emptyStore, and it gives the function a result after the switch.
    return QStringLiteral("emptyStore");
}

}  // namespace vivevod::sync

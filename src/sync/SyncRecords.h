/*
 * Defines the values that travel to and from the sync service and the codecs that turn them into
 * JSON. decodeRecord parses bytes and hands the root to the ValueCodec of the record type;
 * encodeRecord runs that codec the other way, into a Writer. Records of a plain shape list their
 * members in jsonFields() and go through the generic codec at the end, while a few that write null
 * for an absent member bring their own toJson. The structs hold data only: they check no relation
 * between their fields, so whoever uses a record must do that.
 */
#pragma once

// The JSON records exchanged with the sync service. Conventions shared by every record:
// - keys are the field names; unknown keys are ignored when reading;
// - integers are whole JSON numbers in the signed 64-bit range, booleans are JSON true/false;
// - a required field is always written, and a missing, null or mistyped one fails the read;
// - an optional (std::optional) field is left out when absent; a missing key and null both
//   read as absent;
// - bytes travel as standard base64 text (Base64Data, Base64DataOptional), decoded strictly;
// - times are kept as the received text;
// - a fault anywhere fails the whole record (and the whole answer that holds it).
// Records compare by value.

#include "json/JsonRecord.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace vivevod::sync {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks) of `bytes`.
QByteArray toBase64(const QByteArray& bytes);
// Strict standard base64: no whitespace, no URL-safe alphabet, padding required where due.
std::optional<QByteArray> fromBase64Strict(QStringView text);

// The description of a base64 field that did not decode: `prefix`, then the first 32
// user-perceived characters of the text, then "…".
QString base64FailureText(const char* prefix, QStringView text);

// A required byte string coded as one base64 string.
struct Base64Data {
    // The codec checks the form of the base64, not the length of the bytes. An empty string is a
    // valid value and gives empty bytes.
    QByteArray bytes;
    friend bool operator==(const Base64Data&, const Base64Data&) = default;
};

// An optional byte string coded as a base64 string or null.
struct Base64DataOptional {
    // nullopt is written as null and empty bytes as an empty string, so the two stay apart in the
    // JSON.
    std::optional<QByteArray> bytes;
    friend bool operator==(const Base64DataOptional&, const Base64DataOptional&) = default;
};

// The platform of an enrolling device, coded as its raw text.
enum class SyncDevicePlatform { macos, ios, linuxDesktop };  // raw texts "macos", "ios", "linux"
// These two must change together when a platform is added: left as they are, toString() would give
// "linux" for the new one and syncDevicePlatform() would refuse its text.
QString toString(SyncDevicePlatform platform);
std::optional<SyncDevicePlatform> syncDevicePlatform(QStringView raw);

// Has no jsonFields(), because a table leaves out an absent optional and credentialId must then be
// written as null. A new member therefore has to be added twice, in the table inside fromJson and
// in toJson.
struct SyncKeyWrapRecord {
    QString id;
    QString kind;
    // A bare QByteArray and not a Base64Data, so fromJson and toJson convert it themselves with
    // the base64 helpers. When reading, a missing key and null both give nullopt.
    std::optional<QByteArray> credentialId;  // written as null when absent
    std::optional<QString> deviceId;
    Base64Data wrappedKey;
    QString wrapAlg;
    std::optional<QString> label;
    QString createdAt;
    friend bool operator==(const SyncKeyWrapRecord&, const SyncKeyWrapRecord&) = default;
    // On a fault this returns a default record and leaves the error in ctx, so ask ctx.failed()
    // before using the result.
    static SyncKeyWrapRecord fromJson(json::Ref v, json::DecodeContext& ctx);
    void toJson(json::Writer& w) const;
};

struct SyncRevokedWrapRecord {
    QString id;
    QString kind;
    std::optional<QString> deviceId;
    // Kept as received and not checked to be a time, so code that needs a date has to parse it and
    // handle a failure.
    QString revokedAt;
    friend bool operator==(const SyncRevokedWrapRecord&, const SyncRevokedWrapRecord&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("id", &SyncRevokedWrapRecord::id),
                            json::field("kind", &SyncRevokedWrapRecord::kind),
                            json::field("deviceId", &SyncRevokedWrapRecord::deviceId),
                            json::field("revokedAt", &SyncRevokedWrapRecord::revokedAt));
    }
};

struct SyncDeviceRecord {
    QString id;
    // Plain text here, while EnrollDeviceRequest uses the enum. A device whose platform this code
    // does not know can still be read and listed; with the enum's codec it would fail the whole
    // SyncBootstrap.
    QString platform;
    QString displayName;
    Base64Data publicKey;
    QString lastSeenAt;
    friend bool operator==(const SyncDeviceRecord&, const SyncDeviceRecord&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("id", &SyncDeviceRecord::id),
                            json::field("platform", &SyncDeviceRecord::platform),
                            json::field("displayName", &SyncDeviceRecord::displayName),
                            json::field("publicKey", &SyncDeviceRecord::publicKey),
                            json::field("lastSeenAt", &SyncDeviceRecord::lastSeenAt));
    }
};

struct SyncDocumentRecord {
    QString id;
    Base64Data encryptedMetadata;
    // This and the next two are read one by one, and nothing checks that they are present
    // together, so test the one you use. A headSeq of 0 is a value, not absence: test the optional
    // and not the number.
    std::optional<QString> headVersionId;
    std::optional<std::int64_t> headSeq;
    std::optional<std::int64_t> byteSize;
    // The 0 serves only records built in code; a document read without "versionCount" fails.
    std::int64_t versionCount = 0;
    QString updatedAt;
    friend bool operator==(const SyncDocumentRecord&, const SyncDocumentRecord&) = default;
    static constexpr auto jsonFields() {
        return json::fields(
            json::field("id", &SyncDocumentRecord::id),
            json::field("encryptedMetadata", &SyncDocumentRecord::encryptedMetadata),
            json::field("headVersionId", &SyncDocumentRecord::headVersionId),
            json::field("headSeq", &SyncDocumentRecord::headSeq),
            json::field("byteSize", &SyncDocumentRecord::byteSize),
            json::field("versionCount", &SyncDocumentRecord::versionCount),
            json::field("updatedAt", &SyncDocumentRecord::updatedAt));
    }
};

// The answer is read as a unit: one bad base64 string in a single wrap, device or document fails
// all of it, and no partial list comes out.
struct SyncBootstrap {
    QString ownerScope;
    bool storageEmulator = false;
    std::vector<SyncKeyWrapRecord> wraps;
    std::optional<std::int64_t> revokedWrapCount;
    // nullopt means that the answer had no such list, an empty vector that it listed none. Its
    // size is not compared with revokedWrapCount, and either of the two may come without the
    // other.
    std::optional<std::vector<SyncRevokedWrapRecord>> revokedWraps;
    std::vector<SyncDeviceRecord> devices;
    std::vector<SyncDocumentRecord> documents;
    friend bool operator==(const SyncBootstrap&, const SyncBootstrap&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ownerScope", &SyncBootstrap::ownerScope),
                            json::field("storageEmulator", &SyncBootstrap::storageEmulator),
                            json::field("wraps", &SyncBootstrap::wraps),
                            json::field("revokedWrapCount", &SyncBootstrap::revokedWrapCount),
                            json::field("revokedWraps", &SyncBootstrap::revokedWraps),
                            json::field("devices", &SyncBootstrap::devices),
                            json::field("documents", &SyncBootstrap::documents));
    }
};

struct EnrollDeviceRequest {
    // Set explicitly, since a value-initialized SyncDevicePlatform would be macos, the first
    // enumerator.
    SyncDevicePlatform platform = SyncDevicePlatform::linuxDesktop;
    QString displayName;
    Base64Data publicKey;
    friend bool operator==(const EnrollDeviceRequest&, const EnrollDeviceRequest&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("platform", &EnrollDeviceRequest::platform),
                            json::field("displayName", &EnrollDeviceRequest::displayName),
                            json::field("publicKey", &EnrollDeviceRequest::publicKey));
    }
};

struct EnrollDeviceResponse {
    // The field is required, so a missing "ok" fails the read instead of leaving false. After a
    // good read, false is what the service sent. The same holds for "ok" in the other answers.
    bool ok = false;
    QString deviceId;
    friend bool operator==(const EnrollDeviceResponse&, const EnrollDeviceResponse&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ok", &EnrollDeviceResponse::ok),
                            json::field("deviceId", &EnrollDeviceResponse::deviceId));
    }
};

// Holds the members of SyncKeyWrapRecord except id and createdAt, and is coded by hand for the
// same reason: an absent credentialId goes out as null. A change to the shared members usually has
// to be made in both structs and in both pairs of methods.
struct PutKeyWrapRequest {
    QString kind;
    std::optional<QByteArray> credentialId;  // written as null when absent
    std::optional<QString> deviceId;
    Base64Data wrappedKey;
    QString wrapAlg;
    std::optional<QString> label;
    friend bool operator==(const PutKeyWrapRequest&, const PutKeyWrapRequest&) = default;
    static PutKeyWrapRequest fromJson(json::Ref v, json::DecodeContext& ctx);
    void toJson(json::Writer& w) const;
};

struct PutKeyWrapResponse {
    bool ok = false;
    QString wrapId;
    friend bool operator==(const PutKeyWrapResponse&, const PutKeyWrapResponse&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ok", &PutKeyWrapResponse::ok),
                            json::field("wrapId", &PutKeyWrapResponse::wrapId));
    }
};

struct CreateDocumentRequest {
    // Required, unlike in UpdateDocumentRequest: it is written even when the bytes are empty, and
    // then as an empty string.
    Base64Data encryptedMetadata;
    friend bool operator==(const CreateDocumentRequest&, const CreateDocumentRequest&) = default;
    static constexpr auto jsonFields() {
        return json::fields(
            json::field("encryptedMetadata", &CreateDocumentRequest::encryptedMetadata));
    }
};

struct CreateDocumentResponse {
    bool ok = false;
    QString docId;
    friend bool operator==(const CreateDocumentResponse&, const CreateDocumentResponse&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ok", &CreateDocumentResponse::ok),
                            json::field("docId", &CreateDocumentResponse::docId));
    }
};

// Both fields are left out when absent (never written as null).
struct UpdateDocumentRequest {
    // Two layers with different meanings: the outer optional decides whether the key is written at
    // all, and the codec of the inner one writes null when it holds no bytes. Leave the outer one
    // empty to say nothing about the metadata.
    std::optional<Base64DataOptional> encryptedMetadata;
    // An explicit false is written and so differs from absent. With both members empty the request
    // is an empty object.
    std::optional<bool> deleted;
    friend bool operator==(const UpdateDocumentRequest&, const UpdateDocumentRequest&) = default;
    static constexpr auto jsonFields() {
        return json::fields(
            json::field("encryptedMetadata", &UpdateDocumentRequest::encryptedMetadata),
            json::field("deleted", &UpdateDocumentRequest::deleted));
    }
};

struct UpdateDocumentResponse {
    bool ok = false;
    // nullopt means that the answer did not say, which is not the same as false.
    std::optional<bool> deleted;
    friend bool operator==(const UpdateDocumentResponse&, const UpdateDocumentResponse&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ok", &UpdateDocumentResponse::ok),
                            json::field("deleted", &UpdateDocumentResponse::deleted));
    }
};

struct SyncAcknowledgement {
    bool ok = false;
    friend bool operator==(const SyncAcknowledgement&, const SyncAcknowledgement&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ok", &SyncAcknowledgement::ok));
    }
};

struct PurgeDocumentRequest {
    // Unlike the other plain flags in these records this starts as true, so a default-constructed
    // request is written as {"confirm": true}.
    bool confirm = true;
    friend bool operator==(const PurgeDocumentRequest&, const PurgeDocumentRequest&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("confirm", &PurgeDocumentRequest::confirm));
    }
};

struct UploadURLRequest {
    // Written even when left at 0, so the size has to be set before encoding.
    std::int64_t byteSize = 0;
    friend bool operator==(const UploadURLRequest&, const UploadURLRequest&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("byteSize", &UploadURLRequest::byteSize));
    }
};

struct SyncUploadTicket {
    bool ok = false;
    QString versionId;
    QString blobRef;
    QString uploadUrl;
    QString uploadMethod;
    // Required even when there are no headers: an empty object gives an empty map, a missing key
    // fails the read. The map sorts by name and compares names with case, so "Host" and "host"
    // would be two entries.
    std::map<QString, QString> uploadHeaders;
    // nullopt, not 0, stands for no parent. CommitVersionRequest::parentSeq has the same type, so
    // the value can be handed on without a conversion that would lose the difference.
    std::optional<std::int64_t> parentSeq;
    friend bool operator==(const SyncUploadTicket&, const SyncUploadTicket&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ok", &SyncUploadTicket::ok),
                            json::field("versionId", &SyncUploadTicket::versionId),
                            json::field("blobRef", &SyncUploadTicket::blobRef),
                            json::field("uploadUrl", &SyncUploadTicket::uploadUrl),
                            json::field("uploadMethod", &SyncUploadTicket::uploadMethod),
                            json::field("uploadHeaders", &SyncUploadTicket::uploadHeaders),
                            json::field("parentSeq", &SyncUploadTicket::parentSeq));
    }
};

// "parentSeq" is written in every case, as null when there is no parent.
struct CommitVersionRequest {
    QString versionId;
    // The sequence number this version is committed on top of: with 4 here, a successful commit
    // makes it number 5.
    std::optional<std::int64_t> parentSeq;
    QString deviceId;
    Base64Data contentHash;
    std::int64_t byteSize = 0;
    friend bool operator==(const CommitVersionRequest&, const CommitVersionRequest&) = default;
    // Serves reading only, since toJson writes the members by hand. A new member has to be added
    // in both places, or it would be read but not sent.
    static constexpr auto jsonFields() {
        return json::fields(json::field("versionId", &CommitVersionRequest::versionId),
                            json::field("parentSeq", &CommitVersionRequest::parentSeq),
                            json::field("deviceId", &CommitVersionRequest::deviceId),
                            json::field("contentHash", &CommitVersionRequest::contentHash),
                            json::field("byteSize", &CommitVersionRequest::byteSize));
    }
    static CommitVersionRequest fromJson(json::Ref v, json::DecodeContext& ctx) {
        return json::readRecord<CommitVersionRequest>(v, ctx);
    }
    void toJson(json::Writer& w) const;
};

struct CommitVersionResponse {
    bool ok = false;
    // seq numbers the versions of one document, while cursor is a position in the change feed.
    // Both are plain 64-bit integers, so the compiler does not catch one passed for the other.
    std::int64_t seq = 0;
    QString versionId;
    std::int64_t cursor = 0;
    friend bool operator==(const CommitVersionResponse&, const CommitVersionResponse&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ok", &CommitVersionResponse::ok),
                            json::field("seq", &CommitVersionResponse::seq),
                            json::field("versionId", &CommitVersionResponse::versionId),
                            json::field("cursor", &CommitVersionResponse::cursor));
    }
};

struct DownloadURLsRequest {
    // An empty list is still written, as [], because the field is not optional.
    std::vector<QString> versionIds;
    friend bool operator==(const DownloadURLsRequest&, const DownloadURLsRequest&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("versionIds", &DownloadURLsRequest::versionIds));
    }
};

struct SyncDownloadURL {
    // Each entry names its version, so match the answer to the request by this id and not by
    // position: nothing here checks that the two lists have the same order or length.
    QString versionId;
    QString docId;
    std::int64_t byteSize = 0;
    QString downloadUrl;
    friend bool operator==(const SyncDownloadURL&, const SyncDownloadURL&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("versionId", &SyncDownloadURL::versionId),
                            json::field("docId", &SyncDownloadURL::docId),
                            json::field("byteSize", &SyncDownloadURL::byteSize),
                            json::field("downloadUrl", &SyncDownloadURL::downloadUrl));
    }
};

struct DownloadURLsResponse {
    bool ok = false;
    std::vector<SyncDownloadURL> urls;
    friend bool operator==(const DownloadURLsResponse&, const DownloadURLsResponse&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ok", &DownloadURLsResponse::ok),
                            json::field("urls", &DownloadURLsResponse::urls));
    }
};

struct SyncChange {
    std::int64_t cursor = 0;
    QString docId;
    // This and seq are optional and read independently, so a change may carry one without the
    // other; check each before use.
    std::optional<QString> versionId;
    // Plain text, so a kind this code does not know is read like the others and does not fail the
    // page. What to do with it is left to the code that handles the change.
    QString kind;
    std::optional<std::int64_t> seq;
    QString createdAt;
    friend bool operator==(const SyncChange&, const SyncChange&) = default;
    static constexpr auto jsonFields() {
        return json::fields(
            json::field("cursor", &SyncChange::cursor), json::field("docId", &SyncChange::docId),
            json::field("versionId", &SyncChange::versionId),
            json::field("kind", &SyncChange::kind), json::field("seq", &SyncChange::seq),
            json::field("createdAt", &SyncChange::createdAt));
    }
};

struct SyncChangesResponse {
    bool ok = false;
    std::vector<SyncChange> changes;
    // Comes out of the same read as the changes, so one faulty change also costs the caller this
    // cursor: there is no skipping a bad entry and going on from here.
    std::int64_t nextCursor = 0;
    bool hasMore = false;
    friend bool operator==(const SyncChangesResponse&, const SyncChangesResponse&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ok", &SyncChangesResponse::ok),
                            json::field("changes", &SyncChangesResponse::changes),
                            json::field("nextCursor", &SyncChangesResponse::nextCursor),
                            json::field("hasMore", &SyncChangesResponse::hasMore));
    }
};

struct PurgeDocumentResponse {
    bool ok = false;
    QString docId;
    bool purged = false;
    QString purgedAt;
    std::int64_t versionsDeleted = 0;
    std::int64_t bytesDeleted = 0;
    // Entries may be null, and the codec for std::optional<QString> below reads them as nullopt.
    // With plain QString elements a single null would fail the whole answer.
    std::vector<std::optional<QString>> deviceIds;
    std::optional<QString> lastVersionAt;
    std::optional<QString> documentCreatedAt;
    // Testing this as a condition asks whether the answer had the field, not whether it was true;
    // look at the value inside for that.
    std::optional<bool> localFilesUntouched;
    // The non-null entries of deviceIds, in order.
    std::vector<QString> presentDeviceIds() const;
    friend bool operator==(const PurgeDocumentResponse&, const PurgeDocumentResponse&) = default;
    static constexpr auto jsonFields() {
        return json::fields(
            json::field("ok", &PurgeDocumentResponse::ok),
            json::field("docId", &PurgeDocumentResponse::docId),
            json::field("purged", &PurgeDocumentResponse::purged),
            json::field("purgedAt", &PurgeDocumentResponse::purgedAt),
            json::field("versionsDeleted", &PurgeDocumentResponse::versionsDeleted),
            json::field("bytesDeleted", &PurgeDocumentResponse::bytesDeleted),
            json::field("deviceIds", &PurgeDocumentResponse::deviceIds),
            json::field("lastVersionAt", &PurgeDocumentResponse::lastVersionAt),
            json::field("documentCreatedAt", &PurgeDocumentResponse::documentCreatedAt),
            json::field("localFilesUntouched", &PurgeDocumentResponse::localFilesUntouched));
    }
};

// The head of a document's version chain reported with a refused commit.
struct SyncConflictHead {
    // Required, so a head without a number fails the whole error envelope, while the two ids may
    // be missing.
    std::int64_t seq = 0;
    std::optional<QString> versionId;
    std::optional<QString> deviceId;
    friend bool operator==(const SyncConflictHead&, const SyncConflictHead&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("seq", &SyncConflictHead::seq),
                            json::field("versionId", &SyncConflictHead::versionId),
                            json::field("deviceId", &SyncConflictHead::deviceId));
    }
};

// The service's error body.
struct SyncErrorEnvelope {
    // All three members are optional, so {} or an object with only other keys still reads, with
    // all of them empty. A member of the wrong type still fails the read, so callers need a path
    // for an error body that does not decode.
    std::optional<QString> error;
    std::optional<SyncConflictHead> head;
    std::optional<QString> reason;
    static constexpr auto jsonFields() {
        return json::fields(json::field("error", &SyncErrorEnvelope::error),
                            json::field("head", &SyncErrorEnvelope::head),
                            json::field("reason", &SyncErrorEnvelope::reason));
    }
};

// Reading and writing whole records as compact JSON bytes.
template <typename Record>
std::expected<Record, json::DecodeError> decodeRecord(const QByteArray& bytes) {
    // A codec reports a fault through ctx and not through the value it returns, so the lambda has
    // nothing to check and passes the value on.
    return json::decodeBytes<Record>(bytes, [](json::Ref root, json::DecodeContext& ctx) {
        return json::ValueCodec<Record>::read(root, ctx);
    });
}

// Gives an empty QByteArray when the writer cannot finish. No JSON text is empty, so a caller can
// tell this from a written record, and should test for it before sending.
template <typename Record>
QByteArray encodeRecord(const Record& record) {
    json::Writer writer(json::Writer::Style::Canonical);
    json::ValueCodec<Record>::write(writer, record);
    return writer.finish().value_or(QByteArray());
}

}  // namespace vivevod::sync

namespace vivevod::json {

// The specializations from here on must be declared before code first uses ValueCodec with their
// types, or the program is ill-formed. Keeping them in the header that defines the types sees to
// that.
template <>
struct ValueCodec<sync::Base64Data> {
    static sync::Base64Data read(Ref v, DecodeContext& ctx);
    static void write(Writer& w, const sync::Base64Data& v);
};

// Differs from the codec above in one case: null is read as a value without bytes instead of
// failing.
template <>
struct ValueCodec<sync::Base64DataOptional> {
    static sync::Base64DataOptional read(Ref v, DecodeContext& ctx);
    static void write(Writer& w, const sync::Base64DataOptional& v);
};

// Reading refuses a text that syncDevicePlatform() does not know, and the record holding it fails
// as well.
template <>
struct ValueCodec<sync::SyncDevicePlatform> {
    static sync::SyncDevicePlatform read(Ref v, DecodeContext& ctx);
    static void write(Writer& w, sync::SyncDevicePlatform v);
};

// An element of a list that may be null.
template <>
struct ValueCodec<std::optional<QString>> {
    static std::optional<QString> read(Ref v, DecodeContext& ctx);
    static void write(Writer& w, const std::optional<QString>& v);
};

// Records coded through their field table.
template <typename T>
requires(requires { T::jsonFields(); } && !JsonMembers<T>) struct ValueCodec<T> {
    // Chosen for a type that has a jsonFields() table and does not satisfy JsonMembers. The second
    // condition matters for CommitVersionRequest, which has a table and its own fromJson and
    // toJson: the generic writer would drop its empty parentSeq.
    static T read(Ref v, DecodeContext& ctx) { return readRecord<T>(v, ctx); }
    static void write(Writer& w, const T& v) { writeRecord(w, v); }
};

}  // namespace vivevod::json

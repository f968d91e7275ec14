/*
 * Turns sync records into JSON and back where the field tables do not do the work: strict base64,
 * the platform's raw text, nullable values, and records that write null for an absent member.
 * Reading runs from a record's fromJson or a codec's read down to fromBase64Strict or
 * syncDevicePlatform; a fault goes into the DecodeContext passed along and a default value comes
 * back, so the context must be asked before the result is used. Writing runs the other way,
 * through toBase64 and toString into the json::Writer. Nothing is kept between calls.
 */
#include "SyncRecords.h"

#include <QTextBoundaryFinder>

namespace vivevod::sync {
namespace {

// Gives the 6-bit value of one character, 'a' being 26 and '9' being 61, or -1 outside the
// standard alphabet. '=' gives -1 too, so fromBase64Strict has to deal with padding before it
// calls this.
int base64Digit(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return c - u'A';
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 26;
    }
    if (c >= u'0' && c <= u'9') {
        return c - u'0' + 52;
    }
    if (c == u'+') {
        return 62;
    }
    if (c == u'/') {
        return 63;
    }
    return -1;
}

// Writes the key in both cases, with null for absent bytes, where writeOptional leaves the key
// out. Present but empty bytes become an empty string, so the two stay distinct.
void writeOptionalBytes(json::Writer& w, std::string_view key,
                        const std::optional<QByteArray>& bytes) {
    w.key(key);
    if (bytes) {
        w.value(QString::fromLatin1(toBase64(*bytes)));
    } else {
        w.nullValue();
    }
}

// Reads an optional base64 member whose key may be absent or null.
std::optional<QByteArray> readOptionalBytes(json::Ref object, std::string_view key,
                                            json::DecodeContext& ctx) {
    if (ctx.failed()) {
        return std::nullopt;
    }
    const json::Ref v = object.find(key);
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    // The key is on the context's path only while its value is read, so that a base64 fault is
    // reported under it; push and pop must stay paired.
    ctx.push(key);
    Base64DataOptional value = json::ValueCodec<Base64DataOptional>::read(v, ctx);
    ctx.pop();
    return value.bytes;
}

// The key is written only once a value is known to follow, since a key without a value would not
// be valid JSON.
template <typename Record>
void writeOptional(json::Writer& w, std::string_view key, const std::optional<Record>& value) {
    if (value) {
        w.key(key);
        json::ValueCodec<Record>::write(w, *value);
    }
}

}  // namespace

QByteArray toBase64(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64Encoding);
}

std::optional<QByteArray> fromBase64Strict(QStringView text) {
    // Whole groups of four keep text[i + j] below in range. Empty text passes and gives empty
    // bytes, not nullopt.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    QByteArray out;
    // An upper bound: 8 characters reserve 6 bytes, and padding makes the result one or two
    // shorter.
    out.reserve(text.size() / 4 * 3);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; i += 4) {
        int digits[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char16_t c = text[i + j].unicode();
            if (c == u'=') {
                // Padding only in the last group, only at its end, at most two.
                if (i + 4 != n || j < 2) {
                    return std::nullopt;
                }
                ++padding;
                // A pad counts as zero bits, so the group is joined in the same way; the padding
                // count then decides how many bytes are kept.
                digits[j] = 0;
                continue;
            }
            // A digit after a pad, as in "TQ=a", is refused.
            if (padding > 0) {
                return std::nullopt;
            }
            digits[j] = base64Digit(c);
            if (digits[j] < 0) {
                return std::nullopt;
            }
        }
        // Four 6-bit digits make 24 bits, cut into three bytes. "TWFu" has the digits 19, 22, 5
        // and 46, which join to 0x4D616E, "Man"; "TWE=" gives two bytes, "Ma", and "TQ==" one,
        // "M".
        const std::uint32_t group = (std::uint32_t(digits[0]) << 18) |
                                    (std::uint32_t(digits[1]) << 12) |
                                    (std::uint32_t(digits[2]) << 6) | std::uint32_t(digits[3]);
        out.append(char((group >> 16) & 0xff));
        if (padding < 2) {
            out.append(char((group >> 8) & 0xff));
        }
        if (padding < 1) {
            out.append(char(group & 0xff));
        }
    }
    return out;
}

// Walks up to 32 grapheme boundaries and cuts at the last one found, so a surrogate pair or a
// combined character is not split. The ellipsis is added even when the whole text fits.
QString base64FailureText(const char* prefix, QStringView text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    qsizetype end = 0;
    for (int count = 0; count < 32; ++count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        end = next;
    }
    return QString::fromLatin1(prefix) + text.left(end).toString() + QChar(0x2026);
}

QString toString(SyncDevicePlatform platform) {
    switch (platform) {
        case SyncDevicePlatform::macos:
            return QStringLiteral("macos");
        case SyncDevicePlatform::ios:
            return QStringLiteral("ios");
        // Leaves the switch for the return below, so a value outside the enumerators also gives
        // "linux".
        case SyncDevicePlatform::linuxDesktop:
            break;
    }
    return QStringLiteral("linux");
}

// The inverse of toString(). The match is exact and case-sensitive, so "macOS" gives nullopt.
std::optional<SyncDevicePlatform> syncDevicePlatform(QStringView raw) {
    if (raw == u"macos") {
        return SyncDevicePlatform::macos;
    }
    if (raw == u"ios") {
        return SyncDevicePlatform::ios;
    }
    if (raw == u"linux") {
        return SyncDevicePlatform::linuxDesktop;
    }
    return std::nullopt;
}

SyncKeyWrapRecord SyncKeyWrapRecord::fromJson(json::Ref v, json::DecodeContext& ctx) {
    static constexpr auto table = json::fields(
        json::field("id", &SyncKeyWrapRecord::id), json::field("kind", &SyncKeyWrapRecord::kind),
        json::field("deviceId", &SyncKeyWrapRecord::deviceId),
        json::field("wrappedKey", &SyncKeyWrapRecord::wrappedKey),
        json::field("wrapAlg", &SyncKeyWrapRecord::wrapAlg),
        json::field("label", &SyncKeyWrapRecord::label),
        json::field("createdAt", &SyncKeyWrapRecord::createdAt));
    SyncKeyWrapRecord out;
    if (!json::readFields(v, ctx, out, table)) {
        return {};
    }
    out.credentialId = readOptionalBytes(v, "credentialId", ctx);
    // A fault in credentialId also discards the fields already read, so no half-filled record gets
    // out.
    return ctx.failed() ? SyncKeyWrapRecord{} : out;
}

void SyncKeyWrapRecord::toJson(json::Writer& w) const {
    w.beginObject();
    w.key("id");
    w.value(id);
    w.key("kind");
    w.value(kind);
    // The optionals differ: an absent credentialId is written as null, an absent deviceId or label
    // not at all.
    writeOptionalBytes(w, "credentialId", credentialId);
    writeOptional(w, "deviceId", deviceId);
    w.key("wrappedKey");
    json::ValueCodec<Base64Data>::write(w, wrappedKey);
    w.key("wrapAlg");
    w.value(wrapAlg);
    writeOptional(w, "label", label);
    w.key("createdAt");
    w.value(createdAt);
    w.endObject();
}

PutKeyWrapRequest PutKeyWrapRequest::fromJson(json::Ref v, json::DecodeContext& ctx) {
    static constexpr auto table =
        json::fields(json::field("kind", &PutKeyWrapRequest::kind),
                     json::field("deviceId", &PutKeyWrapRequest::deviceId),
                     json::field("wrappedKey", &PutKeyWrapRequest::wrappedKey),
                     json::field("wrapAlg", &PutKeyWrapRequest::wrapAlg),
                     json::field("label", &PutKeyWrapRequest::label));
    PutKeyWrapRequest out;
    if (!json::readFields(v, ctx, out, table)) {
        return {};
    }
    out.credentialId = readOptionalBytes(v, "credentialId", ctx);
    return ctx.failed() ? PutKeyWrapRequest{} : out;
}

void PutKeyWrapRequest::toJson(json::Writer& w) const {
    w.beginObject();
    w.key("kind");
    w.value(kind);
    writeOptionalBytes(w, "credentialId", credentialId);
    writeOptional(w, "deviceId", deviceId);
    w.key("wrappedKey");
    json::ValueCodec<Base64Data>::write(w, wrappedKey);
    w.key("wrapAlg");
    w.value(wrapAlg);
    writeOptional(w, "label", label);
    w.endObject();
}

void CommitVersionRequest::toJson(json::Writer& w) const {
    w.beginObject();
    w.key("versionId");
    w.value(versionId);
    // Written by hand because an optional in a field table is left out when empty, and a commit
    // without a parent has to say "parentSeq": null.
    w.key("parentSeq");
    if (parentSeq) {
        w.value(*parentSeq);
    } else {
        w.nullValue();
    }
    w.key("deviceId");
    w.value(deviceId);
    w.key("contentHash");
    json::ValueCodec<Base64Data>::write(w, contentHash);
    w.key("byteSize");
    w.value(byteSize);
    w.endObject();
}

// Turns {"a", null, "b"} into {"a", "b"}, so an index into the result does not match one into
// deviceIds.
std::vector<QString> PurgeDocumentResponse::presentDeviceIds() const {
    std::vector<QString> out;
    for (const auto& id : deviceIds) {
        if (id) {
            out.push_back(*id);
        }
    }
    return out;
}

}  // namespace vivevod::sync

namespace vivevod::json {

sync::Base64Data ValueCodec<sync::Base64Data>::read(Ref v, DecodeContext& ctx) {
    if (!expectKind(v, Kind::String, ctx)) {
        return {};
    }
    const QString text = v.toQString();
    auto bytes = sync::fromBase64Strict(text);
    if (!bytes) {
        // Only the start of the text goes into the error, so a long blob does not fill it.
        ctx.fail(DecodeError::Code::DataCorrupted,
                 sync::base64FailureText("expected base64, got ", text));
        return {};
    }
    return sync::Base64Data{std::move(*bytes)};
}

void ValueCodec<sync::Base64Data>::write(Writer& w, const sync::Base64Data& v) {
    w.value(QString::fromLatin1(sync::toBase64(v.bytes)));
}

sync::Base64DataOptional ValueCodec<sync::Base64DataOptional>::read(Ref v, DecodeContext& ctx) {
    // Only a present null means no bytes. An invalid Ref goes on to expectKind, so a caller that
    // allows a missing key must test for it first, as readOptionalBytes does.
    if (v.isValid() && v.isNull()) {
        return {};
    }
    if (!expectKind(v, Kind::String, ctx)) {
        return {};
    }
    const QString text = v.toQString();
    auto bytes = sync::fromBase64Strict(text);
    if (!bytes) {
        ctx.fail(DecodeError::Code::DataCorrupted,
                 sync::base64FailureText("expected base64 or null, got ", text));
        return {};
    }
    return sync::Base64DataOptional{std::move(*bytes)};
}

void ValueCodec<sync::Base64DataOptional>::write(Writer& w, const sync::Base64DataOptional& v) {
    if (v.bytes) {
        w.value(QString::fromLatin1(sync::toBase64(*v.bytes)));
    } else {
        w.nullValue();
    }
}

// The value returned with a fault is macos, the first enumerator, so only the context shows that
// it means nothing.
sync::SyncDevicePlatform ValueCodec<sync::SyncDevicePlatform>::read(Ref v, DecodeContext& ctx) {
    if (!expectKind(v, Kind::String, ctx)) {
        return {};
    }
    const auto platform = sync::syncDevicePlatform(v.toQString());
    if (!platform) {
        ctx.fail(DecodeError::Code::DataCorrupted,
                 QStringLiteral("unknown platform ") + v.toQString());
        return {};
    }
    return *platform;
}

void ValueCodec<sync::SyncDevicePlatform>::write(Writer& w, sync::SyncDevicePlatform v) {
    w.value(sync::toString(v));
}

std::optional<QString> ValueCodec<std::optional<QString>>::read(Ref v, DecodeContext& ctx) {
    if (v.isValid() && v.isNull()) {
        return std::nullopt;
    }
    return readString(v, ctx);
}

// An empty entry is written as null and keeps its place in the list; leaving it out would shift
// those after it.
void ValueCodec<std::optional<QString>>::write(Writer& w, const std::optional<QString>& v) {
    if (v) {
        w.value(*v);
    } else {
        w.nullValue();
    }
}

}  // namespace vivevod::json

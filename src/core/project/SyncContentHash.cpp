/*
 * Computes a SHA-256 marker of a document's current state and compares it with a stored one.
 * Plaintext is decoded to a project file, whose current state is written as canonical JSON and
 * hashed. The file's history and metadata do not enter the marker. A step that fails gives no
 * marker, and the comparisons count that as divergence.
 */
#include "project/SyncContentHash.h"

#include "json/JsonWriter.h"

#include <openssl/evp.h>

#include <memory>

namespace vivevod {

// The state is wrapped in an object under "current"; changing this shape would change every
// marker.
std::optional<QByteArray> SyncContentHash::canonicalBytes(const CompleteScriptData& content) {
    json::Writer w(json::Writer::Style::Canonical);
    w.beginObject();
    w.key("current");
    content.toJson(w);
    w.endObject();
    auto bytes = w.finish();
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::optional<QString> SyncContentHash::markerForContent(const CompleteScriptData& content) {
    const auto bytes = canonicalBytes(content);
    if (!bytes) {
        return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes->constData(), std::size_t(bytes->size()), digest, &length, EVP_sha256(),
                   nullptr) != 1 ||
        length != 32) {
        return std::nullopt;
    }
    static const char hex[] = "0123456789abcdef";
    QString marker = prefix;
    // Room for the prefix and two digits for each of the 32 digest bytes.
    marker.reserve(prefix.size() + 64);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        marker.append(QLatin1Char(hex[digest[i] >> 4]));
        marker.append(QLatin1Char(hex[digest[i] & 0xF]));
    }
    return marker;
}

std::optional<QString> SyncContentHash::marker(const FolFile& file) {
    return markerForContent(file.current);
}

std::optional<QString> SyncContentHash::markerForPlaintext(const QByteArray& bytes) {
    auto file = FolFile::decode(bytes);
    if (!file) {
        return std::nullopt;
    }
    return marker(*file);
}

// Answers true unless equality is proved: a missing or empty stored marker, a null file and a
// failed computation all count as divergence.
bool SyncContentHash::diverges(const std::optional<QString>& stored, const FolFile* from) {
    if (!stored || stored->isEmpty() || from == nullptr) {
        return true;
    }
    const auto computed = marker(*from);
    return !computed || *computed != *stored;
}

bool SyncContentHash::divergesFromPlaintext(const std::optional<QString>& stored,
                                            const std::optional<QByteArray>& fromPlaintext) {
    if (!fromPlaintext) {
        return true;
    }
    // The bytes are read before the stored marker is looked at, as the divergence test on a
    // file does; the answer is the same either way.
    auto file = FolFile::decode(*fromPlaintext);
    if (!file) {
        return true;
    }
    return diverges(stored, &*file);
}

}  // namespace vivevod

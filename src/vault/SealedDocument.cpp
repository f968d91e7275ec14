/*
 * Seals documents in two layers and metadata in one. A document's body is sealed under a random
 * content key, which is itself sealed in a key box under a key made from the vault key, the
 * document id and the epoch; opening therefore goes from readDocument() through openKeyBox() to
 * openBody(). The key box is bound to the 12 header bytes, the body to everything before it, key
 * box included, and both to the document id. Metadata has no content key: its single box is sealed
 * directly under metadataKey().
 */
#include "SealedDocument.h"

#include "EnvelopeBytes.h"
#include "VaultCrypto.h"

namespace vivevod {
namespace {

constexpr const char* kDocumentMagic = "FOLD";
constexpr const char* kMetadataMagic = "FOLM";
// Magic 4, version 1, suite 1, reserved 2 and epoch 4 bytes.
constexpr qsizetype kDocumentHeaderLength = 12;

// What reading a "FOLD" envelope up to its body finds.
struct DocumentParts {
    std::uint32_t epoch = 0;
    QByteArray header;         // bytes 0..11
    QByteArray keyBox;         // the key box
    qsizetype bodyOffset = 0;  // where the body box starts; bytes 0..13+L come before it
};

// Only takes the layout apart; nothing is authenticated yet. A body that is missing or too short
// is not noticed here but in openSealedBox().
std::expected<DocumentParts, VaultFormatError> readDocument(const QByteArray& envelope) {
    EnvelopeReader reader{envelope, 0};
    if (auto preamble = reader.readPreamble(kDocumentMagic); !preamble) {
        return std::unexpected(preamble.error());
    }
    // The reserved bytes may hold anything as far as reading goes, but they are part of the header
    // and so of the key box's associated data: changing them after sealing makes the key box fail
    // to open.
    if (auto reserved = reader.read(2); !reserved) {
        return std::unexpected(reserved.error());
    }
    const auto epochBytes = reader.read(4);
    if (!epochBytes) {
        return std::unexpected(epochBytes.error());
    }
    DocumentParts parts;
    for (char byte : *epochBytes) {
        // Big-endian: 00 00 01 02 gives 258. Without the cast a byte from 0x80 up could be
        // sign-extended and overwrite the higher bits.
        parts.epoch = (parts.epoch << 8) | static_cast<std::uint8_t>(byte);
    }
    auto keyBox = reader.readLengthPrefixed();
    if (!keyBox) {
        return std::unexpected(keyBox.error());
    }
    parts.header = envelope.left(kDocumentHeaderLength);
    parts.keyBox = std::move(*keyBox);
    // With a 60-byte key box (32 key bytes plus 28) the body starts at 12 + 2 + 60 = 74.
    parts.bodyOffset = reader.offset;
    return parts;
}

// The epoch comes from the envelope itself. Altering it changes both the derived key and the
// associated data, so the box no longer opens.
std::expected<QByteArray, VaultError> openKeyBox(const DocumentParts& parts,
                                                 const VaultKey& vaultKey,
                                                 const SealedDocument::Context& context) {
    const DocumentKey documentKey(vaultKey, context.docId, parts.epoch);
    return openSealedBox(parts.keyBox, documentKey.key(),
                         boxAssociatedData(parts.header, context.docId));
}

std::expected<QByteArray, VaultError> openBody(const QByteArray& envelope,
                                               const DocumentParts& parts,
                                               const QByteArray& contentKey,
                                               const SealedDocument::Context& context) {
    // One open() takes the content key from its caller, so its length is checked before it reaches
    // the cipher.
    if (contentKey.size() != vaultcrypto::keyLength) {
        return std::unexpected(
            VaultCryptoError::invalidKeyLength(static_cast<int>(contentKey.size())));
    }
    const QByteArrayView whole(envelope);
    // A view, so a large body is not copied before decryption. The associated data is the whole
    // prefix, which ties the body to this very key box.
    return openSealedBox(whole.sliced(parts.bodyOffset), contentKey,
                         boxAssociatedData(envelope.left(parts.bodyOffset), context.docId));
}

}  // namespace

// Reads the epoch without any key, so a caller can tell which one an envelope names. Only length
// and magic are checked, not version or suite, so a value here does not mean that the envelope
// opens.
std::optional<std::uint32_t> SealedDocument::epoch(const QByteArray& envelope) {
    if (envelope.size() < kDocumentHeaderLength || !envelope.startsWith(kDocumentMagic)) {
        return std::nullopt;
    }
    std::uint32_t epoch = 0;
    for (qsizetype i = 8; i < kDocumentHeaderLength; ++i) {
        epoch = (epoch << 8) | static_cast<std::uint8_t>(envelope[i]);
    }
    return epoch;
}

// The order of the appends matters, because each box is sealed over what `out` holds at that
// point: first the header alone, then header and key box. The content key is new for each call, so
// sealing the same text twice gives different envelopes.
std::expected<QByteArray, VaultSealError> SealedDocument::seal(const QByteArray& plaintext,
                                                               const DocumentKey& documentKey,
                                                               const Context& context) {
    auto contentKey = vaultcrypto::randomBytes(vaultcrypto::keyLength);
    if (!contentKey) {
        return std::unexpected(contentKey.error());
    }
    QByteArray out(kDocumentMagic, 4);
    out.append('\x01');
    out.append('\x01');
    appendUInt16BE(out, 0);
    const std::uint32_t epoch = documentKey.epoch();
    out.append(static_cast<char>((epoch >> 24) & 0xff));
    out.append(static_cast<char>((epoch >> 16) & 0xff));
    out.append(static_cast<char>((epoch >> 8) & 0xff));
    out.append(static_cast<char>(epoch & 0xff));
    auto keyBox = sealBox(*contentKey, documentKey.key(), boxAssociatedData(out, context.docId));
    if (!keyBox) {
        vaultcrypto::cleanse(*contentKey);
        return std::unexpected(keyBox.error());
    }
    appendLengthPrefixed(out, *keyBox);
    // Taken after the key box is appended, and as a copy of its own, since `out` grows while the
    // body is sealed.
    const QByteArray bodyData = boxAssociatedData(out, context.docId);
    // Makes room for the whole envelope at once, so appending the body does not reallocate.
    out.reserve(out.size() + vaultcrypto::boxOverhead + plaintext.size());
    auto body = appendSealedBox(out, plaintext, *contentKey, bodyData);
    // Comes before the result is tested, so the key is wiped on success and failure alike.
    vaultcrypto::cleanse(*contentKey);
    if (!body) {
        return std::unexpected(body.error());
    }
    return out;
}

std::expected<QByteArray, VaultError> SealedDocument::open(const QByteArray& envelope,
                                                           const VaultKey& vaultKey,
                                                           const Context& context) {
    const auto parts = readDocument(envelope);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    auto key = openKeyBox(*parts, vaultKey, context);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto plaintext = openBody(envelope, *parts, *key, context);
    vaultcrypto::cleanse(*key);
    return plaintext;
}

// Stops after the first layer and hands the content key to the caller, who can pass it to the
// other open() and is then the one to wipe it.
std::expected<QByteArray, VaultError> SealedDocument::contentKey(const QByteArray& envelope,
                                                                 const VaultKey& vaultKey,
                                                                 const Context& context) {
    const auto parts = readDocument(envelope);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    return openKeyBox(*parts, vaultKey, context);
}

// Skips the key box and needs no vault key. The key box must still be present and unchanged, as
// the body authenticates it.
std::expected<QByteArray, VaultError> SealedDocument::open(const QByteArray& envelope,
                                                           const QByteArray& contentKey,
                                                           const Context& context) {
    const auto parts = readDocument(envelope);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    return openBody(envelope, *parts, contentKey, context);
}

// The result is the 6-byte preamble followed by the box: 50 bytes of metadata give 6 + 28 + 50 =
// 84. The document id enters both the key and the associated data, so the envelope does not open
// under another id.
std::expected<QByteArray, VaultSealError> SealedMetadata::seal(const QByteArray& plaintext,
                                                               const VaultKey& vaultKey,
                                                               const QString& docId) {
    const QByteArray header = envelopePreamble(kMetadataMagic);
    QByteArray key = metadataKey(vaultKey, docId);
    auto box = sealBox(plaintext, key, boxAssociatedData(header, docId));
    vaultcrypto::cleanse(key);
    if (!box) {
        return std::unexpected(box.error());
    }
    return header + *box;
}

std::expected<QByteArray, VaultError> SealedMetadata::open(const QByteArray& envelope,
                                                           const VaultKey& vaultKey,
                                                           const QString& docId) {
    EnvelopeReader reader{envelope, 0};
    if (auto preamble = reader.readPreamble(kMetadataMagic); !preamble) {
        return std::unexpected(preamble.error());
    }
    // Must precede readRest(), which moves the offset to the end; here it is still 6, just after
    // the preamble.
    const QByteArray header = envelope.left(reader.offset);
    const QByteArray box = reader.readRest();
    QByteArray key = metadataKey(vaultKey, docId);
    auto plaintext = openSealedBox(box, key, boxAssociatedData(header, docId));
    vaultcrypto::cleanse(key);
    return plaintext;
}

}  // namespace vivevod

/*
 * Builds and takes apart the byte strings that sealed formats are made of. Writers append fields
 * to a growing array and finish with a sealed box; EnvelopeReader walks the same layout with one
 * offset that advances as fields are taken. Errors about the layout are kept apart from a failed
 * authentication, which openSealedBox() reports without a cause.
 */
#include "EnvelopeBytes.h"

#include "VaultCrypto.h"

#include <cstring>

namespace vivevod {

// High byte first: 60 becomes 0x00 0x3c and 300 becomes 0x01 0x2c.
void appendUInt16BE(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>((value >> 8) & 0xff));
    out.append(static_cast<char>(value & 0xff));
}

void appendLengthPrefixed(QByteArray& out, const QByteArray& field) {
    // The cast below would cut a longer field's length to its low 16 bits, and the reader would
    // then split the envelope in the wrong place.
    Q_ASSERT(fitsLengthPrefix(field));
    appendUInt16BE(out, static_cast<std::uint16_t>(field.size()));
    out.append(field);
}

std::expected<QByteArray, VaultFormatError> EnvelopeReader::read(qsizetype count) {
    // On failure the offset stays put; it moves only when all the bytes are there.
    if (count < 0 || remaining() < count) {
        return std::unexpected(VaultFormatError::truncated());
    }
    QByteArray out = bytes.mid(offset, count);
    offset += count;
    return out;
}

std::expected<std::uint8_t, VaultFormatError> EnvelopeReader::readByte() {
    if (remaining() < 1) {
        return std::unexpected(VaultFormatError::truncated());
    }
    // The cast keeps bytes from 0x80 up positive where char is signed; the length and version
    // arithmetic depends on it.
    return static_cast<std::uint8_t>(bytes.at(offset++));
}

std::expected<QByteArray, VaultFormatError> EnvelopeReader::readLengthPrefixed() {
    const auto high = readByte();
    if (!high) {
        return std::unexpected(high.error());
    }
    const auto low = readByte();
    if (!low) {
        return std::unexpected(low.error());
    }
    const qsizetype length = qsizetype(*high) * 256 + *low;
    // Tested here although read() tests it too, so that a length pointing past the end is told
    // apart from a missing byte.
    if (remaining() < length) {
        return std::unexpected(VaultFormatError::malformedLength());
    }
    return read(length);
}

QByteArray EnvelopeReader::readRest() {
    QByteArray out = bytes.mid(offset);
    offset = bytes.size();
    return out;
}

// Leaves the offset at 6, just after the suite. `magic` must have at least four characters, since
// four are compared.
std::expected<void, VaultFormatError> EnvelopeReader::readPreamble(const char* magic) {
    const auto found = read(4);
    if (!found) {
        return std::unexpected(found.error());
    }
    if (std::memcmp(found->constData(), magic, 4) != 0) {
        return std::unexpected(VaultFormatError::notAnEnvelope(QString::fromLatin1(magic)));
    }
    const auto version = readByte();
    if (!version) {
        return std::unexpected(version.error());
    }
    if (*version != 1) {
        return std::unexpected(VaultFormatError::unsupportedVersion(*version));
    }
    const auto suite = readByte();
    if (!suite) {
        return std::unexpected(suite.error());
    }
    if (*suite != static_cast<std::uint8_t>(1)) {
        return std::unexpected(VaultFormatError::unsupportedSuite(*suite));
    }
    return {};
}

QByteArray envelopePreamble(const char* magic) {
    QByteArray out(magic, 4);
    out.append('\x01');
    out.append('\x01');
    return out;
}

QByteArray boxAssociatedData(const QByteArray& prefix, const QString& binding) {
    QByteArray out = prefix;
    // Added even when the binding is empty; sealing and opening must build identical bytes or the
    // box does not authenticate.
    out.append('\0');
    out.append(binding.toUtf8());
    return out;
}

// Writes nonce, ciphertext and tag straight into the grown tail of `out`: sealing 100 bytes onto
// 74 gives 74 + 28 + 100 = 202. The views must not point into `out`, because resizing may move its
// buffer.
std::expected<void, VaultSealError> appendSealedBox(QByteArray& out, QByteArrayView plaintext,
                                                    QByteArrayView key,
                                                    QByteArrayView associatedData) {
    auto nonce = vaultcrypto::randomBytes(vaultcrypto::nonceLength);
    if (!nonce) {
        return std::unexpected(nonce.error());
    }
    const qsizetype start = out.size();
    out.resize(start + vaultcrypto::boxOverhead + plaintext.size());
    std::memcpy(out.data() + start, nonce->constData(), vaultcrypto::nonceLength);
    if (!vaultcrypto::aesGcmEncryptInto(
            key, *nonce, plaintext, associatedData,
            reinterpret_cast<unsigned char*>(out.data() + start + vaultcrypto::nonceLength))) {
        // Gives the caller back `out` as it was, without a half-written box.
        out.truncate(start);
        return std::unexpected(VaultSealError{QStringLiteral("AES-256-GCM sealing failed")});
    }
    return {};
}

std::expected<QByteArray, VaultSealError> sealBox(const QByteArray& plaintext,
                                                  const QByteArray& key,
                                                  const QByteArray& associatedData) {
    QByteArray out;
    if (auto sealed = appendSealedBox(out, plaintext, key, associatedData); !sealed) {
        return std::unexpected(sealed.error());
    }
    return out;
}

std::expected<QByteArray, VaultError> openSealedBox(QByteArrayView box, QByteArrayView key,
                                                    QByteArrayView associatedData) {
    // Exactly 28 bytes is accepted: a box around an empty plaintext.
    if (box.size() < vaultcrypto::boxOverhead) {
        return std::unexpected(VaultFormatError::truncated());
    }
    QByteArray plaintext;
    if (!vaultcrypto::aesGcmDecrypt(key, box.first(vaultcrypto::nonceLength),
                                    box.sliced(vaultcrypto::nonceLength), associatedData,
                                    &plaintext)) {
        // A wrong key, altered bytes and different associated data all end here, as GCM checks
        // them with one tag.
        return std::unexpected(VaultCryptoError::authenticationFailed());
    }
    return plaintext;
}

}  // namespace vivevod

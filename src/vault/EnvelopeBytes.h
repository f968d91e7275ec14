#pragma once

#include "VaultErrors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <expected>

namespace vivevod {

// The byte layer that every sealed format shares: big-endian fields, two-byte length prefixes,
// the preamble (magic, version, suite) and AES-256-GCM sealed boxes in combined form
// (nonce ‖ ciphertext ‖ tag). Pure functions; any thread.

void appendUInt16BE(QByteArray& out, std::uint16_t value);
// The field preceded by its length as a big-endian 16-bit value. Fields longer than 65,535 bytes
// cannot be represented; callers check (see fitsLengthPrefix()).
void appendLengthPrefixed(QByteArray& out, const QByteArray& field);
inline bool fitsLengthPrefix(const QByteArray& field) {
    return field.size() <= 0xffff;
}

// Reads an envelope front to back and never past its end.
struct EnvelopeReader {
    QByteArray bytes;
    qsizetype offset = 0;

    qsizetype remaining() const { return bytes.size() - offset; }
    // The next `count` bytes; fewer remaining (or a negative count) is truncated.
    std::expected<QByteArray, VaultFormatError> read(qsizetype count);
    std::expected<std::uint8_t, VaultFormatError> readByte();
    // A field written by appendLengthPrefixed(): a missing length byte is truncated, a length
    // beyond the end malformedLength.
    std::expected<QByteArray, VaultFormatError> readLengthPrefixed();
    // Everything from the offset to the end.
    QByteArray readRest();
    // Magic, version 1 and suite 1, in this order.
    std::expected<void, VaultFormatError> readPreamble(const char* magic);
};

// The preamble as writers write it: magic, version 1, suite 1.
QByteArray envelopePreamble(const char* magic);

// The associated data of a box: the authenticated prefix, one zero byte, the binding string.
QByteArray boxAssociatedData(const QByteArray& prefix, const QString& binding);

// Seals with a fresh random nonce; returns the combined form (28 bytes longer than the plaintext).
std::expected<QByteArray, VaultSealError> sealBox(const QByteArray& plaintext,
                                                  const QByteArray& key,
                                                  const QByteArray& associatedData);
// The same, appending the combined form to `out` (one allocation for large bodies).
std::expected<void, VaultSealError> appendSealedBox(QByteArray& out, QByteArrayView plaintext,
                                                    QByteArrayView key,
                                                    QByteArrayView associatedData);
// Opens one combined box: under 28 bytes is truncated, anything that does not authenticate
// authenticationFailed. The library's own errors never pass out.
std::expected<QByteArray, VaultError> openSealedBox(QByteArrayView box, QByteArrayView key,
                                                    QByteArrayView associatedData);

}  // namespace vivevod

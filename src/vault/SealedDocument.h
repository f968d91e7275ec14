#pragma once

#include "VaultErrors.h"
#include "VaultKey.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <optional>

namespace vivevod {

// The document envelope "FOLD": one snapshot of a document sealed under a fresh random content
// key, which is itself sealed under the document key (library key, document id, key epoch).
//
//   0  "FOLD"   4  version 1   5  suite 1   6  reserved 00 00   8  epoch (u32 BE)
//   12 L (u16 BE, 60 when written)   14  key box (L bytes)   14+L  body box (to the end)
//
// The key box's associated data is bytes 0..11 ‖ 0x00 ‖ document id; the body box's is bytes
// 0..13+L ‖ 0x00 ‖ document id. A written envelope is 102 bytes longer than its plaintext.
// Pure functions; any thread.
namespace SealedDocument {

struct Context {
    QString docId;
};

// What sealing adds to a plaintext.
inline constexpr qsizetype overheadBytes = 102;

// The key epoch an envelope names, read from its header without authenticating anything (so
// only meaningful for an envelope that opened); none for bytes that are no "FOLD" header.
std::optional<std::uint32_t> epoch(const QByteArray& envelope);

std::expected<QByteArray, VaultSealError> seal(const QByteArray& plaintext,
                                               const DocumentKey& documentKey,
                                               const Context& context);
// Opens with the library key, deriving the document key from the context's id and the epoch
// the envelope names.
std::expected<QByteArray, VaultError> open(const QByteArray& envelope, const VaultKey& vaultKey,
                                           const Context& context);
// The first half of opening: checks the envelope through the key box and returns the content
// key it holds, whatever its length.
std::expected<QByteArray, VaultError> contentKey(const QByteArray& envelope,
                                                 const VaultKey& vaultKey, const Context& context);
// The second half: checks the envelope, skips the key box and opens the body with a content key
// the caller already has. A key that is not 32 bytes is invalidKeyLength.
std::expected<QByteArray, VaultError> open(const QByteArray& envelope, const QByteArray& contentKey,
                                           const Context& context);

}  // namespace SealedDocument

// The metadata envelope "FOLM": "FOLM", version 1, suite 1, then one box sealed under the
// document's metadata key with associated data bytes 0..5 ‖ 0x00 ‖ document id.
namespace SealedMetadata {

std::expected<QByteArray, VaultSealError> seal(const QByteArray& plaintext,
                                               const VaultKey& vaultKey, const QString& docId);
std::expected<QByteArray, VaultError> open(const QByteArray& envelope, const VaultKey& vaultKey,
                                           const QString& docId);

}  // namespace SealedMetadata

}  // namespace vivevod

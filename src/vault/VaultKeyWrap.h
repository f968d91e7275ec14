#pragma once

#include "VaultErrors.h"
#include "VaultKEKSource.h"
#include "VaultKey.h"

#include <QByteArray>
#include <QString>

#include <expected>

namespace vivevod {

// The key-wrap envelope "FOLW": the library key sealed under a key-encryption key derived from a
// source's material, bound to one owner scope.
//
//   0 "FOLW"  4 version 1  5 suite 1  6 kind (1..4)  7 reserved 0  8 S (u16 BE)  10 salt (S bytes)
//   10+S sealed key: nonce ‖ ciphertext (32) ‖ tag, to the end
//
// Key-encryption key: HKDF-SHA256(material, salt, "vivevod/vault/v1/wrap" 0x00 kind raw value,
// 32). Associated data: bytes 0..9+S ‖ 0x00 ‖ owner scope. Pure functions; any thread.
namespace VaultKeyWrap {

struct Parsed {
    VaultKEKKind kind = VaultKEKKind::device;
    QByteArray params;  // the salt, as stored
    QByteArray header;  // bytes 0 through the end of the salt: the authenticated prefix
    QByteArray sealed;  // everything after the salt
};

// Salts longer than 65,535 bytes cannot be represented and are refused with malformedLength.
std::expected<QByteArray, VaultError> seal(const VaultKey& vaultKey, const QByteArray& kekMaterial,
                                           const QByteArray& salt, VaultKEKKind kind,
                                           const QString& ownerScope);
std::expected<Parsed, VaultFormatError> parse(const QByteArray& envelope);
std::expected<VaultKey, VaultError> open(const QByteArray& envelope, const QByteArray& kekMaterial,
                                         const QString& ownerScope);
// Asks the source for new material and seals with its params as salt and its kind.
std::expected<QByteArray, VaultError> seal(const VaultKey& vaultKey, VaultKEKSource& source,
                                           const QString& ownerScope);
// Refuses a source of another kind (authenticationFailed, without asking it), then asks it for
// the material of the envelope's params and opens.
std::expected<VaultKey, VaultError> open(const QByteArray& envelope, VaultKEKSource& source,
                                         const QString& ownerScope);
std::expected<VaultKEKKind, VaultFormatError> kind(const QByteArray& envelope);

}  // namespace VaultKeyWrap

}  // namespace vivevod

#pragma once

#include "VaultErrors.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

namespace vivevod {

// The kinds of key-encryption key. The raw value is the wrap's kind on the sync service's wire
// and the last part of the key-encryption key's HKDF info; the kind byte of a "FOLW" envelope
// is the position in this order, 1 to 4.
enum class VaultKEKKind : std::uint8_t {
    passkeyPRF = 1,    // "passkey_prf": a passkey's PRF (hmac-secret) output
    device = 2,        // "device": a random secret in this machine's keychain
    recoveryCode = 3,  // "recovery_code": a recovery code
    shamirServer = 4,  // "shamir_server": made by no source here; parses and opens like the others
};

inline constexpr std::array<VaultKEKKind, 4> allVaultKEKKinds{
    VaultKEKKind::passkeyPRF, VaultKEKKind::device, VaultKEKKind::recoveryCode,
    VaultKEKKind::shamirServer};

QString rawValue(VaultKEKKind kind);
// No kind for any other text.
std::optional<VaultKEKKind> vaultKEKKindFromRawValue(const QString& raw);

// What a source hands back: the key-encryption-key material and the params to keep with the wrap
// (its salt). The material is secret; holders wipe it when done.
struct VaultKEKSecret {
    QByteArray secret;
    QByteArray params;
};

// A source of key-encryption-key material. Without params it starts a new wrap: it chooses fresh
// params and returns the material for them with those params. With params (read back from a
// stored wrap) it returns the material for exactly those params and hands them back unchanged;
// the same source given the same params always returns the same material.
//
// secret() may block for as long as its ceremony takes (a passkey touch, a prompt); callers run
// it off the GUI thread unless the source says otherwise.
class VaultKEKSource {
  public:
    virtual ~VaultKEKSource() = default;
    virtual VaultKEKKind kind() const = 0;
    // The credential behind the source (a passkey's credential id); none for recovery codes.
    virtual std::optional<QByteArray> credentialId() const = 0;
    // A label stored with the wrap on the service.
    virtual std::optional<QString> label() const = 0;
    virtual std::expected<VaultKEKSecret, VaultError> secret(
        const std::optional<QByteArray>& params) = 0;
};

}  // namespace vivevod

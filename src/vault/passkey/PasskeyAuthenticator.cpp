/*
 * Converts a passkey error into the vault's error, with the kind as its integer value, and hashes
 * a PRF input into an hmac-secret salt.
 */
#include "PasskeyAuthenticator.h"

#include "VaultCrypto.h"

namespace vivevod {

VaultSourceError PasskeyPRFError::toSourceError() const {
    return VaultSourceError{QStringLiteral("passkey"), static_cast<int>(kind), detail, false,
                            false};
}

QByteArray prfSalt(const QByteArray& input) {
    QByteArray message("WebAuthn PRF");
    message.append('\0');
    message.append(input);
    return vaultcrypto::sha256(message);
}

}  // namespace vivevod

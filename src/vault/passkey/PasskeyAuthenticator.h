#pragma once

#include "VaultErrors.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace vivevod {

// Why a passkey operation failed. No user-facing text; `detail` is for logs and holds no secret.
struct PasskeyPRFError {
    enum class Kind {
        domainAssociationUnavailable,  // the authenticator refused the relying party
        prfUnsupportedAtRegistration,  // for callers that reject a new passkey without PRF
        unexpectedCredentialType,      // the authenticator answered with something else
        authorizationFailed,           // any other failure
        canceled,                      // the writer cancelled, or the authenticator timed out
        prfUnsupported,                // no security key, or one without hmac-secret
        credentialHasNoWrap,           // for callers that find no wrap for a credential
        pinRequired,                   // the key has a PIN and none (or a wrong one) was given
    };
    Kind kind = Kind::authorizationFailed;
    QString detail;
    QByteArray credentialId;  // prfUnsupportedAtRegistration

    // As the vault manager sees it: every passkey failure, cancel included, only fails one
    // attempt of the unlock ladder.
    VaultSourceError toSourceError() const;
    friend bool operator==(const PasskeyPRFError&, const PasskeyPRFError&) = default;
};

struct PasskeyRegistrationRequest {
    QString relyingParty;
    QString userName;
    QByteArray userId;
    QList<QByteArray> excludedCredentialIds;
    QByteArray challenge;
    std::optional<QString> pin;
};

struct PasskeyRegistration {
    QByteArray credentialId;
    bool hmacSecretSupported = false;
};

// One assertion with the hmac-secret extension. `salt` is already the 32-byte hmac-secret salt
// (see prfSalt()); without `credentialId` any credential of the relying party may answer.
struct PasskeyAssertionRequest {
    QString relyingParty;
    QByteArray challenge;
    std::optional<QByteArray> credentialId;
    QByteArray salt;
    std::optional<QString> pin;
};

// A FIDO2 authenticator that computes hmac-secret outputs. The calls block until the
// authenticator answers (a touch, a timeout): callers run them on a worker thread. cancel() may
// be called from any thread and ends a running call with `canceled`.
class PasskeyAuthenticator {
  public:
    enum class Kind {
        securityKey,  // a FIDO2 key on USB or NFC, through libfido2
        platform,     // this system's own authenticator, its secrets in the Secret Service
    };
    virtual ~PasskeyAuthenticator() = default;
    virtual Kind kind() const = 0;
    virtual std::expected<PasskeyRegistration, PasskeyPRFError> makeCredential(
        const PasskeyRegistrationRequest& request) = 0;
    // The hmac-secret output for the salt (32 bytes).
    virtual std::expected<QByteArray, PasskeyPRFError> getAssertion(
        const PasskeyAssertionRequest& request) = 0;
    virtual void cancel() = 0;
};

// The hmac-secret salt of a PRF input, mapped as WebAuthn's PRF extension maps it:
// SHA-256("WebAuthn PRF" ‖ 0x00 ‖ input).
QByteArray prfSalt(const QByteArray& input);

}  // namespace vivevod

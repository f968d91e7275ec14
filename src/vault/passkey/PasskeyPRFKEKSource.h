#pragma once

#include "PasskeyAuthenticator.h"
#include "PasskeyPrompt.h"
#include "VaultKEKSource.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace vivevod {

struct PasskeyEnrollment {
    QByteArray credentialId;
    bool prfSupported = false;
};

// Registers a new passkey on the authenticator and says whether it can give PRF (hmac-secret)
// output, so that the caller knows whether it can protect the library key. A registration
// without PRF support is not an error here. Blocks for the ceremony; from the GUI thread it runs
// the authenticator on a worker thread and keeps the event loop turning meanwhile.
namespace PasskeyPRFEnroller {
std::expected<PasskeyEnrollment, PasskeyPRFError> enroll(
    PasskeyAuthenticator& authenticator, PasskeyPrompt* prompt, const QString& relyingParty,
    const QString& userName, const QByteArray& userId,
    const QList<QByteArray>& excludingCredentialIds);
}

// Key-encryption-key material from a passkey: an assertion with the wrap's salt as PRF input
// (mapped to the hmac-secret salt as WebAuthn PRF does), whose output is the material. Without
// params it draws a fresh 32-byte salt for a new wrap. The relying party is the caller's
// configuration, passed through unchanged. Every call runs a new assertion with a new challenge.
class PasskeyPRFKEKSource final : public VaultKEKSource {
  public:
    PasskeyPRFKEKSource(QString relyingParty, std::optional<QByteArray> credentialId,
                        std::optional<QString> label,
                        std::shared_ptr<PasskeyAuthenticator> authenticator,
                        std::shared_ptr<PasskeyPrompt> prompt);

    VaultKEKKind kind() const override { return VaultKEKKind::passkeyPRF; }
    std::optional<QByteArray> credentialId() const override { return m_credentialId; }
    std::optional<QString> label() const override { return m_label; }
    std::expected<VaultKEKSecret, VaultError> secret(
        const std::optional<QByteArray>& params) override;

    // The relying party of the configured web origin of the backend environment ("webOrigin" of
    // the deployment data): its host, in lower case. None for an origin without a host.
    static std::optional<QString> relyingPartyFor(const QString& webOrigin);

    // The same with the passkey's own error.
    std::expected<VaultKEKSecret, PasskeyPRFError> runAssertion(
        const std::optional<QByteArray>& params);

  private:
    QString m_relyingParty;
    std::optional<QByteArray> m_credentialId;
    std::optional<QString> m_label;
    std::shared_ptr<PasskeyAuthenticator> m_authenticator;
    std::shared_ptr<PasskeyPrompt> m_prompt;
};

}  // namespace vivevod

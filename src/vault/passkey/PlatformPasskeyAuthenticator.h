#pragma once

#include "PasskeyAuthenticator.h"
#include "platform/KeychainBackend.h"

#include <memory>

namespace vivevod {

// This system's own platform authenticator, for machines without a security key: each
// credential is a random 32-byte secret kept in the Secret Service (so it is unlocked with the
// login keyring), and an assertion answers HMAC-SHA256(secret, salt), the derivation of the
// hmac-secret extension. Items: service "ziri.roredodaz.vivevod.passkey", account
// "<relying party>/<credential id in base64url>", not synchronizable; the most recent credential
// of a relying party is also named by the account "<relying party>" so that an assertion without
// a credential id finds it.
//
// Calls block only as long as the Secret Service does; any thread, one call at a time.
class PlatformPasskeyAuthenticator final : public PasskeyAuthenticator {
  public:
    explicit PlatformPasskeyAuthenticator(
        std::shared_ptr<KeychainBackend> backend = KeychainBackend::shared());

    Kind kind() const override { return Kind::platform; }
    std::expected<PasskeyRegistration, PasskeyPRFError> makeCredential(
        const PasskeyRegistrationRequest& request) override;
    std::expected<QByteArray, PasskeyPRFError> getAssertion(
        const PasskeyAssertionRequest& request) override;
    void cancel() override {}

  private:
    std::shared_ptr<KeychainBackend> m_backend;
};

}  // namespace vivevod

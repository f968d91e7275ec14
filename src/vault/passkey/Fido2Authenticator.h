#pragma once

#include "PasskeyAuthenticator.h"

#include <mutex>

typedef struct fido_dev fido_dev_t;

namespace vivevod {

// A FIDO2 security key through libfido2: the first key found is used. A credential is made with
// the hmac-secret extension (ES256, not resident); an assertion asks for the hmac-secret output
// of one salt. A key without hmac-secret registers a credential without it (reported as not
// supporting PRF); no key plugged in, or an assertion on a key without hmac-secret, is
// prfUnsupported; a cancel, the
// key's own timeout or a refused touch is canceled; a key that wants its PIN without one (or with
// a wrong one) is pinRequired.
//
// The calls block until the key answers; run them on a worker thread. cancel() may come from any
// thread: it sends the key a cancel for the running call.
class Fido2Authenticator final : public PasskeyAuthenticator {
  public:
    Fido2Authenticator();

    Kind kind() const override { return Kind::securityKey; }
    std::expected<PasskeyRegistration, PasskeyPRFError> makeCredential(
        const PasskeyRegistrationRequest& request) override;
    std::expected<QByteArray, PasskeyPRFError> getAssertion(
        const PasskeyAssertionRequest& request) override;
    void cancel() override;

    // Whether a key is plugged in now.
    static bool keyPresent();

  private:
    // The first key; with `requireHmacSecret` a key without hmac-secret is prfUnsupported, else
    // `hmacSecret` says whether it has it.
    std::expected<fido_dev_t*, PasskeyPRFError> openFirstKey(bool requireHmacSecret,
                                                             bool* hmacSecret = nullptr);
    void release(fido_dev_t* device);

    std::mutex m_mutex;
    fido_dev_t* m_running = nullptr;
    bool m_canceled = false;
};

}  // namespace vivevod

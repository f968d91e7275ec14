/*
 * Creates passkey credentials in software and answers assertions for them, with the keychain
 * backend as the only storage. Registration writes two items: the secret under relying party and
 * credential id, then that id under the relying party alone. An assertion goes the other way: it
 * takes the id from the request or from the second item, reads the secret and returns its HMAC
 * over the salt. Both directions build their item keys with the same two helpers, so changing
 * either key format makes stored credentials unreachable.
 */
#include "PlatformPasskeyAuthenticator.h"

#include "VaultCrypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace vivevod {
namespace {

const QString kService = QStringLiteral("ziri.roredodaz.vivevod.passkey");

// The base64url alphabet has no slash, so the id is whatever follows the last one. A 16-byte id
// becomes 22 characters without padding.
KeychainItemKey secretKey(const QString& relyingParty, const QByteArray& credentialId) {
    return KeychainItemKey{kService,
                           relyingParty + QLatin1Char('/') +
                               QString::fromLatin1(credentialId.toBase64(
                                   QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                           std::nullopt, false};
}

KeychainItemKey latestKey(const QString& relyingParty) {
    return KeychainItemKey{kService, relyingParty, std::nullopt, false};
}

// Every failure in this class has the same kind; only the text tells them apart.
PasskeyPRFError failed(const KeychainError& error) {
    return PasskeyPRFError{PasskeyPRFError::Kind::authorizationFailed, error.description(), {}};
}

}  // namespace

PlatformPasskeyAuthenticator::PlatformPasskeyAuthenticator(std::shared_ptr<KeychainBackend> backend)
    : m_backend(std::move(backend)) {}

std::expected<PasskeyRegistration, PasskeyPRFError> PlatformPasskeyAuthenticator::makeCredential(
    const PasskeyRegistrationRequest& request) {
    auto credentialId = vaultcrypto::randomBytes(16);
    auto secret = vaultcrypto::randomBytes(32);
    if (!credentialId || !secret) {
        return std::unexpected(PasskeyPRFError{
            PasskeyPRFError::Kind::authorizationFailed, QStringLiteral("no random bytes"), {}});
    }
    const QString label = QStringLiteral("Vivevod passkey for %1").arg(request.relyingParty);
    // The secret is stored before the latest item, so a failure here leaves the relying party's
    // previous latest credential in place.
    if (auto stored =
            m_backend->store(secretKey(request.relyingParty, *credentialId), *secret, label);
        !stored) {
        vaultcrypto::cleanse(*secret);
        return std::unexpected(failed(stored.error()));
    }
    vaultcrypto::cleanse(*secret);
    if (auto stored = m_backend->store(latestKey(request.relyingParty), *credentialId, label);
        !stored) {
        return std::unexpected(failed(stored.error()));
    }
    return PasskeyRegistration{*credentialId, true};
}

std::expected<QByteArray, PasskeyPRFError> PlatformPasskeyAuthenticator::getAssertion(
    const PasskeyAssertionRequest& request) {
    QByteArray credentialId;
    if (request.credentialId) {
        credentialId = *request.credentialId;
    } else {
        // The result has two levels: an error when the lookup itself failed, and an empty optional
        // when there is no such item.
        const auto latest = m_backend->find(latestKey(request.relyingParty));
        if (!latest) {
            return std::unexpected(failed(latest.error()));
        }
        if (!*latest) {
            return std::unexpected(PasskeyPRFError{
                PasskeyPRFError::Kind::authorizationFailed, QStringLiteral("no credential"), {}});
        }
        credentialId = **latest;
    }
    auto secret = m_backend->find(secretKey(request.relyingParty, credentialId));
    if (!secret) {
        return std::unexpected(failed(secret.error()));
    }
    if (!*secret) {
        return std::unexpected(PasskeyPRFError{
            PasskeyPRFError::Kind::authorizationFailed, QStringLiteral("unknown credential"), {}});
    }
    // SHA-256 gives 32 bytes, so another hash would need another size here.
    QByteArray output(32, Qt::Uninitialized);
    unsigned int length = 0;
    HMAC(EVP_sha256(), (*secret)->constData(), static_cast<int>((*secret)->size()),
         reinterpret_cast<const unsigned char*>(request.salt.constData()),
         static_cast<std::size_t>(request.salt.size()),
         reinterpret_cast<unsigned char*>(output.data()), &length);
    // The secret is wiped only after the HMAC has read it.
    vaultcrypto::cleanse(**secret);
    return output;
}

}  // namespace vivevod

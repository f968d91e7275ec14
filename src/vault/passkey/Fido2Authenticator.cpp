#include "Fido2Authenticator.h"

#include "VaultCrypto.h"

#include <fido.h>

#include <cstring>

namespace vivevod {
namespace {

constexpr std::size_t kMaxDevices = 16;

PasskeyPRFError errorOf(int status) {
    using Kind = PasskeyPRFError::Kind;
    const QString detail = QString::fromLatin1(fido_strerr(status));
    switch (status) {
        case FIDO_ERR_KEEPALIVE_CANCEL:
        case FIDO_ERR_ACTION_TIMEOUT:
        case FIDO_ERR_USER_ACTION_TIMEOUT:
        case FIDO_ERR_OPERATION_DENIED:
            return {Kind::canceled, detail, {}};
        case FIDO_ERR_UNSUPPORTED_EXTENSION:
            return {Kind::prfUnsupported, detail, {}};
        case FIDO_ERR_PIN_REQUIRED:
        case FIDO_ERR_PIN_INVALID:
            return {Kind::pinRequired, detail, {}};
        default:
            return {Kind::authorizationFailed, detail, {}};
    }
}

bool hasHmacSecret(fido_dev_t* device) {
    fido_cbor_info_t* info = fido_cbor_info_new();
    bool found = false;
    if (info && fido_dev_get_cbor_info(device, info) == FIDO_OK) {
        char** extensions = fido_cbor_info_extensions_ptr(info);
        for (std::size_t i = 0; i < fido_cbor_info_extensions_len(info); ++i) {
            found = found || std::strcmp(extensions[i], "hmac-secret") == 0;
        }
    }
    fido_cbor_info_free(&info);
    return found;
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

Fido2Authenticator::Fido2Authenticator() {
    fido_init(0);
}

bool Fido2Authenticator::keyPresent() {
    fido_init(0);
    fido_dev_info_t* list = fido_dev_info_new(kMaxDevices);
    std::size_t found = 0;
    const bool ok = list && fido_dev_info_manifest(list, kMaxDevices, &found) == FIDO_OK;
    fido_dev_info_free(&list, kMaxDevices);
    return ok && found > 0;
}

std::expected<fido_dev_t*, PasskeyPRFError> Fido2Authenticator::openFirstKey(bool requireHmacSecret,
                                                                             bool* hmacSecret) {
    fido_dev_info_t* list = fido_dev_info_new(kMaxDevices);
    std::size_t found = 0;
    if (!list || fido_dev_info_manifest(list, kMaxDevices, &found) != FIDO_OK || found == 0) {
        fido_dev_info_free(&list, kMaxDevices);
        return std::unexpected(PasskeyPRFError{
            PasskeyPRFError::Kind::prfUnsupported, QStringLiteral("no security key"), {}});
    }
    fido_dev_t* device = fido_dev_new();
    const int opened = fido_dev_open(device, fido_dev_info_path(fido_dev_info_ptr(list, 0)));
    fido_dev_info_free(&list, kMaxDevices);
    if (opened != FIDO_OK) {
        fido_dev_free(&device);
        return std::unexpected(errorOf(opened));
    }
    const bool supported = hasHmacSecret(device);
    if (hmacSecret) {
        *hmacSecret = supported;
    }
    if (requireHmacSecret && !supported) {
        fido_dev_close(device);
        fido_dev_free(&device);
        return std::unexpected(PasskeyPRFError{PasskeyPRFError::Kind::prfUnsupported,
                                               QStringLiteral("the key has no hmac-secret"),
                                               {}});
    }
    std::lock_guard lock(m_mutex);
    if (m_canceled) {
        m_canceled = false;
        fido_dev_close(device);
        fido_dev_free(&device);
        return std::unexpected(PasskeyPRFError{PasskeyPRFError::Kind::canceled, {}, {}});
    }
    m_running = device;
    return device;
}

void Fido2Authenticator::release(fido_dev_t* device) {
    {
        std::lock_guard lock(m_mutex);
        m_running = nullptr;
        m_canceled = false;
    }
    fido_dev_close(device);
    fido_dev_free(&device);
}

void Fido2Authenticator::cancel() {
    std::lock_guard lock(m_mutex);
    if (m_running) {
        fido_dev_cancel(m_running);
    } else {
        m_canceled = true;
    }
}

std::expected<PasskeyRegistration, PasskeyPRFError> Fido2Authenticator::makeCredential(
    const PasskeyRegistrationRequest& request) {
    bool hmacSecret = false;
    const auto device = openFirstKey(false, &hmacSecret);
    if (!device) {
        return std::unexpected(device.error());
    }
    fido_cred_t* credential = fido_cred_new();
    const QByteArray rp = request.relyingParty.toUtf8();
    const QByteArray user = request.userName.toUtf8();
    const QByteArray clientDataHash = vaultcrypto::sha256(request.challenge);
    const QByteArray pin = request.pin.value_or(QString()).toUtf8();
    int status = fido_cred_set_type(credential, COSE_ES256);
    if (status == FIDO_OK) {
        status = fido_cred_set_clientdata_hash(credential, bytes(clientDataHash),
                                               static_cast<std::size_t>(clientDataHash.size()));
    }
    if (status == FIDO_OK) {
        status = fido_cred_set_rp(credential, rp.constData(), nullptr);
    }
    if (status == FIDO_OK) {
        status = fido_cred_set_user(credential, bytes(request.userId),
                                    static_cast<std::size_t>(request.userId.size()),
                                    user.constData(), user.constData(), nullptr);
    }
    if (status == FIDO_OK && hmacSecret) {
        status = fido_cred_set_extensions(credential, FIDO_EXT_HMAC_SECRET);
    }
    for (const QByteArray& excluded : request.excludedCredentialIds) {
        if (status == FIDO_OK) {
            status = fido_cred_exclude(credential, bytes(excluded),
                                       static_cast<std::size_t>(excluded.size()));
        }
    }
    if (status == FIDO_OK) {
        status = fido_dev_make_cred(*device, credential, request.pin ? pin.constData() : nullptr);
    }
    PasskeyRegistration registration;
    if (status == FIDO_OK) {
        registration.credentialId =
            QByteArray(reinterpret_cast<const char*>(fido_cred_id_ptr(credential)),
                       static_cast<qsizetype>(fido_cred_id_len(credential)));
        registration.hmacSecretSupported = hmacSecret;
    }
    fido_cred_free(&credential);
    release(*device);
    if (status != FIDO_OK) {
        return std::unexpected(errorOf(status));
    }
    return registration;
}

std::expected<QByteArray, PasskeyPRFError> Fido2Authenticator::getAssertion(
    const PasskeyAssertionRequest& request) {
    const auto device = openFirstKey(true);
    if (!device) {
        return std::unexpected(device.error());
    }
    fido_assert_t* assertion = fido_assert_new();
    const QByteArray rp = request.relyingParty.toUtf8();
    const QByteArray clientDataHash = vaultcrypto::sha256(request.challenge);
    const QByteArray pin = request.pin.value_or(QString()).toUtf8();
    int status = fido_assert_set_rp(assertion, rp.constData());
    if (status == FIDO_OK) {
        status = fido_assert_set_clientdata_hash(assertion, bytes(clientDataHash),
                                                 static_cast<std::size_t>(clientDataHash.size()));
    }
    if (status == FIDO_OK && request.credentialId) {
        status = fido_assert_allow_cred(assertion, bytes(*request.credentialId),
                                        static_cast<std::size_t>(request.credentialId->size()));
    }
    if (status == FIDO_OK) {
        status = fido_assert_set_extensions(assertion, FIDO_EXT_HMAC_SECRET);
    }
    if (status == FIDO_OK) {
        status = fido_assert_set_hmac_salt(assertion, bytes(request.salt),
                                           static_cast<std::size_t>(request.salt.size()));
    }
    if (status == FIDO_OK) {
        status = fido_dev_get_assert(*device, assertion, request.pin ? pin.constData() : nullptr);
    }
    QByteArray output;
    if (status == FIDO_OK) {
        if (fido_assert_count(assertion) == 0 || fido_assert_hmac_secret_len(assertion, 0) == 0) {
            status = FIDO_ERR_UNSUPPORTED_EXTENSION;
        } else {
            output =
                QByteArray(reinterpret_cast<const char*>(fido_assert_hmac_secret_ptr(assertion, 0)),
                           static_cast<qsizetype>(fido_assert_hmac_secret_len(assertion, 0)));
        }
    }
    fido_assert_free(&assertion);
    release(*device);
    if (status != FIDO_OK) {
        return std::unexpected(errorOf(status));
    }
    return output;
}

}  // namespace vivevod

/*
 * Registers credentials and computes hmac-secret outputs on a security key through libfido2, whose
 * functions are resolved at run time into a table of pointers. Both operations follow one path:
 * openFirstKey() opens a device and publishes it as m_running, a chain of status checks fills in
 * the request and runs it, and release() withdraws and closes the device. m_running and
 * m_canceled, guarded by m_mutex, are what cancel() shares with the blocked worker. Library status
 * codes become passkey errors in errorOf().
 */
#include "Fido2Authenticator.h"

#include "VaultCrypto.h"
#include "system/DynamicLibrary.h"

#include <fido.h>

#include <QLoggingCategory>

#include <cstring>

namespace vivevod {
namespace {

Q_LOGGING_CATEGORY(lcFido2, "vivevod.vault.fido2", QtWarningMsg)

// The libfido2 functions this file calls. The library (and the CBOR and udev libraries it needs)
// is opened on first use rather than linked: a launch that looks for no security key never
// loads it.
#define VIVEVOD_FIDO2_FUNCTIONS(X)     \
    X(fido_assert_allow_cred)          \
    X(fido_assert_count)               \
    X(fido_assert_free)                \
    X(fido_assert_hmac_secret_len)     \
    X(fido_assert_hmac_secret_ptr)     \
    X(fido_assert_new)                 \
    X(fido_assert_set_clientdata_hash) \
    X(fido_assert_set_extensions)      \
    X(fido_assert_set_hmac_salt)       \
    X(fido_assert_set_rp)              \
    X(fido_cbor_info_extensions_len)   \
    X(fido_cbor_info_extensions_ptr)   \
    X(fido_cbor_info_free)             \
    X(fido_cbor_info_new)              \
    X(fido_cred_exclude)               \
    X(fido_cred_free)                  \
    X(fido_cred_id_len)                \
    X(fido_cred_id_ptr)                \
    X(fido_cred_new)                   \
    X(fido_cred_set_clientdata_hash)   \
    X(fido_cred_set_extensions)        \
    X(fido_cred_set_rp)                \
    X(fido_cred_set_type)              \
    X(fido_cred_set_user)              \
    X(fido_dev_cancel)                 \
    X(fido_dev_close)                  \
    X(fido_dev_free)                   \
    X(fido_dev_get_assert)             \
    X(fido_dev_get_cbor_info)          \
    X(fido_dev_info_free)              \
    X(fido_dev_info_manifest)          \
    X(fido_dev_info_new)               \
    X(fido_dev_info_path)              \
    X(fido_dev_info_ptr)               \
    X(fido_dev_make_cred)              \
    X(fido_dev_new)                    \
    X(fido_dev_open)                   \
    X(fido_strerr)                     \
    X(fido_init)

struct Fido2Library {
// The type comes from the declaration in fido.h, so a pointer cannot drift from the real
// signature. The leading :: reaches the global function rather than the member of the same name.
#define VIVEVOD_FIDO2_MEMBER(name) decltype(&::name) name = nullptr;
    VIVEVOD_FIDO2_FUNCTIONS(VIVEVOD_FIDO2_MEMBER)
#undef VIVEVOD_FIDO2_MEMBER
};

// Opens and initialises the library once per process (any thread; the first caller opens, the
// others wait); the answer is the same on every call.
const OpenedFunctions<Fido2Library>& loaded() {
    return openOnce<Fido2Library>([](Fido2Library& functions, QString& why) {
        DynamicLibrary library{"libfido2.so.1"};
// Each entry expands to "&& library.resolve(...)", so the list forms one condition that starts at
// true and stops at the first function that cannot be resolved.
#define VIVEVOD_FIDO2_RESOLVE(name) &&library.resolve(functions.name, #name, "libfido2", why)
        if (!DynamicLibrary::openAll({&library}, "libfido2", why) ||
            !(true VIVEVOD_FIDO2_FUNCTIONS(VIVEVOD_FIDO2_RESOLVE))) {
            return false;
        }
#undef VIVEVOD_FIDO2_RESOLVE
        // libfido2 has to be initialised before its other functions are used; 0 sets no flags, so
        // debug output is not requested.
        functions.fido_init(0);
        return true;
    });
}

// The functions, once loaded() has answered ok: every path here reaches a key only after that.
const Fido2Library& fido2() {
    return loaded().functions;
}

// What a missing library gives: no security key to use.
PasskeyPRFError unavailable() {
    return {PasskeyPRFError::Kind::prfUnsupported, loaded().why, {}};
}

// Capacity of the device list. The same count has to go to fido_dev_info_new,
// fido_dev_info_manifest and fido_dev_info_free, because the free call walks that many entries.
constexpr std::size_t kMaxDevices = 16;

// Sorts a libfido2 status into the kinds that callers act on. For example, FIDO_ERR_PIN_INVALID
// becomes pinRequired, which lets the caller ask for the PIN again, while a status not listed,
// such as a blocked PIN, becomes authorizationFailed and is not retried that way. The library must
// be loaded, since the text comes from fido_strerr.
PasskeyPRFError errorOf(int status) {
    using Kind = PasskeyPRFError::Kind;
    const QString detail = QString::fromLatin1(fido2().fido_strerr(status));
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

// Asks an open device for its CBOR info and looks for the extension by name. A failed allocation
// or a failed query counts as not supported.
bool hasHmacSecret(fido_dev_t* device) {
    fido_cbor_info_t* info = fido2().fido_cbor_info_new();
    bool found = false;
    if (info && fido2().fido_dev_get_cbor_info(device, info) == FIDO_OK) {
        char** extensions = fido2().fido_cbor_info_extensions_ptr(info);
        for (std::size_t i = 0; i < fido2().fido_cbor_info_extensions_len(info); ++i) {
            found = found || std::strcmp(extensions[i], "hmac-secret") == 0;
        }
    }
    // The extension strings belong to info, so it is freed after the loop; the free call accepts a
    // null pointer, which covers the failed allocation.
    fido2().fido_cbor_info_free(&info);
    return found;
}

// Borrows the array's memory: the pointer is valid only while the array lives unchanged.
const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

// Opens the library up front. The answer is dropped here because openFirstKey() and keyPresent()
// check it themselves.
Fido2Authenticator::Fido2Authenticator() {
    loaded();
}

bool Fido2Authenticator::keyPresent() {
    if (!loaded().ok) {
        qCWarning(lcFido2, "security keys: %s", qUtf8Printable(loaded().why));
        return false;
    }
    fido_dev_info_t* list = fido2().fido_dev_info_new(kMaxDevices);
    std::size_t found = 0;
    // The manifest call can succeed with no device attached, so the count is checked as well as
    // the status. No device is opened for this.
    const bool ok = list && fido2().fido_dev_info_manifest(list, kMaxDevices, &found) == FIDO_OK;
    fido2().fido_dev_info_free(&list, kMaxDevices);
    return ok && found > 0;
}

// On success the device is open and registered as m_running, and the caller must hand it to
// release(). On a failure after allocation the handle is freed here, so the caller has nothing to
// clean up.
std::expected<fido_dev_t*, PasskeyPRFError> Fido2Authenticator::openFirstKey(bool requireHmacSecret,
                                                                             bool* hmacSecret) {
    if (!loaded().ok) {
        return std::unexpected(unavailable());
    }
    fido_dev_info_t* list = fido2().fido_dev_info_new(kMaxDevices);
    std::size_t found = 0;
    if (!list || fido2().fido_dev_info_manifest(list, kMaxDevices, &found) != FIDO_OK ||
        found == 0) {
        fido2().fido_dev_info_free(&list, kMaxDevices);
        return std::unexpected(PasskeyPRFError{
            PasskeyPRFError::Kind::prfUnsupported, QStringLiteral("no security key"), {}});
    }
    fido_dev_t* device = fido2().fido_dev_new();
    // The path string belongs to the list, so the list is freed only after the open call has used
    // it.
    const int opened = fido2().fido_dev_open(
        device, fido2().fido_dev_info_path(fido2().fido_dev_info_ptr(list, 0)));
    fido2().fido_dev_info_free(&list, kMaxDevices);
    if (opened != FIDO_OK) {
        fido2().fido_dev_free(&device);
        return std::unexpected(errorOf(opened));
    }
    const bool supported = hasHmacSecret(device);
    if (hmacSecret) {
        *hmacSecret = supported;
    }
    if (requireHmacSecret && !supported) {
        fido2().fido_dev_close(device);
        fido2().fido_dev_free(&device);
        return std::unexpected(PasskeyPRFError{PasskeyPRFError::Kind::prfUnsupported,
                                               QStringLiteral("the key has no hmac-secret"),
                                               {}});
    }
    // Opening and querying the key happen without the lock, so cancel() does not wait for them and
    // records itself in m_canceled instead. Checking that flag and publishing m_running under one
    // lock leaves no gap: a cancel is either seen here or finds the device.
    std::lock_guard lock(m_mutex);
    if (m_canceled) {
        // The request is used up here, so that it does not end the next attempt too.
        m_canceled = false;
        fido2().fido_dev_close(device);
        fido2().fido_dev_free(&device);
        return std::unexpected(PasskeyPRFError{PasskeyPRFError::Kind::canceled, {}, {}});
    }
    m_running = device;
    return device;
}

void Fido2Authenticator::release(fido_dev_t* device) {
    {
        // m_running is cleared under the lock before the device is closed, so cancel() cannot
        // reach a freed handle. A cancel noted earlier is dropped with it.
        std::lock_guard lock(m_mutex);
        m_running = nullptr;
        m_canceled = false;
    }
    fido2().fido_dev_close(device);
    fido2().fido_dev_free(&device);
}

void Fido2Authenticator::cancel() {
    // The lock is held across fido_dev_cancel so that release() cannot free the device in the
    // middle of the call.
    std::lock_guard lock(m_mutex);
    if (m_running) {
        fido2().fido_dev_cancel(m_running);
    } else {
        // No device is published yet, so the request is left for openFirstKey() to find.
        m_canceled = true;
    }
}

// The status works as a chain: after the first failing step the later ones are skipped, and
// control still reaches the shared cleanup at the end.
std::expected<PasskeyRegistration, PasskeyPRFError> Fido2Authenticator::makeCredential(
    const PasskeyRegistrationRequest& request) {
    bool hmacSecret = false;
    // A key without hmac-secret is accepted here; the flag decides whether the extension is
    // requested and is reported back in the registration.
    const auto device = openFirstKey(false, &hmacSecret);
    if (!device) {
        return std::unexpected(device.error());
    }
    fido_cred_t* credential = fido2().fido_cred_new();
    const QByteArray rp = request.relyingParty.toUtf8();
    const QByteArray user = request.userName.toUtf8();
    // The challenge is hashed directly, with no client data JSON around it. SHA-256 gives the 32
    // bytes that libfido2 expects for this field.
    const QByteArray clientDataHash = vaultcrypto::sha256(request.challenge);
    const QByteArray pin = request.pin.value_or(QString()).toUtf8();
    int status = fido2().fido_cred_set_type(credential, COSE_ES256);
    if (status == FIDO_OK) {
        status = fido2().fido_cred_set_clientdata_hash(
            credential, bytes(clientDataHash), static_cast<std::size_t>(clientDataHash.size()));
    }
    if (status == FIDO_OK) {
        status = fido2().fido_cred_set_rp(credential, rp.constData(), nullptr);
    }
    if (status == FIDO_OK) {
        status = fido2().fido_cred_set_user(credential, bytes(request.userId),
                                            static_cast<std::size_t>(request.userId.size()),
                                            user.constData(), user.constData(), nullptr);
    }
    if (status == FIDO_OK && hmacSecret) {
        status = fido2().fido_cred_set_extensions(credential, FIDO_EXT_HMAC_SECRET);
    }
    // Credentials listed here make a key that already holds one of them refuse to register again.
    for (const QByteArray& excluded : request.excludedCredentialIds) {
        if (status == FIDO_OK) {
            status = fido2().fido_cred_exclude(credential, bytes(excluded),
                                               static_cast<std::size_t>(excluded.size()));
        }
    }
    if (status == FIDO_OK) {
        // A null pointer means that no PIN is supplied, which differs from an empty string; the
        // local pin array keeps the bytes alive during the call.
        status = fido2().fido_dev_make_cred(*device, credential,
                                            request.pin ? pin.constData() : nullptr);
    }
    PasskeyRegistration registration;
    if (status == FIDO_OK) {
        // The id is copied into the QByteArray, because the library's memory goes away with the
        // credential below.
        registration.credentialId =
            QByteArray(reinterpret_cast<const char*>(fido2().fido_cred_id_ptr(credential)),
                       static_cast<qsizetype>(fido2().fido_cred_id_len(credential)));
        registration.hmacSecretSupported = hmacSecret;
    }
    fido2().fido_cred_free(&credential);
    // Runs on success and failure alike, before the status is turned into an error.
    release(*device);
    if (status != FIDO_OK) {
        return std::unexpected(errorOf(status));
    }
    return registration;
}

std::expected<QByteArray, PasskeyPRFError> Fido2Authenticator::getAssertion(
    const PasskeyAssertionRequest& request) {
    // Without hmac-secret the assertion could give no output, so such a key is turned away before
    // the user has to touch it.
    const auto device = openFirstKey(true);
    if (!device) {
        return std::unexpected(device.error());
    }
    fido_assert_t* assertion = fido2().fido_assert_new();
    const QByteArray rp = request.relyingParty.toUtf8();
    const QByteArray clientDataHash = vaultcrypto::sha256(request.challenge);
    const QByteArray pin = request.pin.value_or(QString()).toUtf8();
    int status = fido2().fido_assert_set_rp(assertion, rp.constData());
    if (status == FIDO_OK) {
        status = fido2().fido_assert_set_clientdata_hash(
            assertion, bytes(clientDataHash), static_cast<std::size_t>(clientDataHash.size()));
    }
    if (status == FIDO_OK && request.credentialId) {
        status =
            fido2().fido_assert_allow_cred(assertion, bytes(*request.credentialId),
                                           static_cast<std::size_t>(request.credentialId->size()));
    }
    if (status == FIDO_OK) {
        status = fido2().fido_assert_set_extensions(assertion, FIDO_EXT_HMAC_SECRET);
    }
    if (status == FIDO_OK) {
        // libfido2 takes a salt of 32 or 64 bytes; prfSalt() yields 32. Another length fails here
        // and the key is not asked.
        status = fido2().fido_assert_set_hmac_salt(assertion, bytes(request.salt),
                                                   static_cast<std::size_t>(request.salt.size()));
    }
    if (status == FIDO_OK) {
        status = fido2().fido_dev_get_assert(*device, assertion,
                                             request.pin ? pin.constData() : nullptr);
    }
    QByteArray output;
    if (status == FIDO_OK) {
        // An assertion can succeed without carrying a secret. That case is given the
        // unsupported-extension status, which errorOf() turns into prfUnsupported, so an empty
        // output is not returned as success.
        if (fido2().fido_assert_count(assertion) == 0 ||
            fido2().fido_assert_hmac_secret_len(assertion, 0) == 0) {
            status = FIDO_ERR_UNSUPPORTED_EXTENSION;
        } else {
            // A deep copy, needed because the secret is owned by the assertion that is freed next.
            output = QByteArray(
                reinterpret_cast<const char*>(fido2().fido_assert_hmac_secret_ptr(assertion, 0)),
                static_cast<qsizetype>(fido2().fido_assert_hmac_secret_len(assertion, 0)));
        }
    }
    fido2().fido_assert_free(&assertion);
    release(*device);
    if (status != FIDO_OK) {
        return std::unexpected(errorOf(status));
    }
    return output;
}

}  // namespace vivevod

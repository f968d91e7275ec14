/*
 * Enrols passkeys and derives key-encryption material from them. enroll() and runAssertion() both
 * draw a random challenge and then go through ceremony(), which shows the prompt, runs the
 * authenticator off the GUI thread and repeats the call while a PIN is wanted. secret() is
 * runAssertion() with the error converted for the vault.
 */
#include "PasskeyPRFKEKSource.h"

#include "VaultCrypto.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QUrl>

namespace vivevod {
namespace {

// Counts PIN entries, not calls: the first call has no PIN, and up to three more follow, each with
// a newly entered one, so the authenticator is called at most four times.
constexpr int kPinAttempts = 3;

// Runs the blocking call off the GUI thread: from the GUI thread on a worker with the event loop
// turning (so the prompt stays alive), from any other thread directly.
template <typename T>
T offGuiThread(const std::function<T()>& call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        return call();
    }
    std::optional<T> result;
    QEventLoop loop;
    QThread* worker = QThread::create([&] { result = call(); });
    // Queued, so that a worker that finishes before exec() starts still ends the loop: the quit
    // waits in the event queue, whereas a direct quit() before exec() would be lost.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    // finished() is emitted shortly before the thread really ends, and a running QThread must not
    // be deleted.
    worker->wait();
    delete worker;
    return *result;
}

// One ceremony: the prompt is up while the authenticator works; a PIN is asked for when the key
// wants one.
template <typename T>
std::expected<T, PasskeyPRFError> ceremony(
    PasskeyAuthenticator& authenticator, PasskeyPrompt* prompt,
    const std::function<std::expected<T, PasskeyPRFError>(const std::optional<QString>&)>& call) {
    if (prompt) {
        // The handler holds a reference to the authenticator, which therefore has to outlive the
        // prompt's use of it.
        prompt->begin(authenticator.kind(), [&authenticator] { authenticator.cancel(); });
    }
    std::optional<QString> pin;
    std::expected<T, PasskeyPRFError> result = std::unexpected(PasskeyPRFError{});
    for (int attempt = 0; attempt <= kPinAttempts; ++attempt) {
        result = offGuiThread<std::expected<T, PasskeyPRFError>>([&] { return call(pin); });
        // Only a pinRequired error leads to another round, and only with a prompt to ask through
        // and an entry left; otherwise the latest result stands.
        if (result || result.error().kind != PasskeyPRFError::Kind::pinRequired || !prompt ||
            attempt == kPinAttempts) {
            break;
        }
        pin = prompt->askPin();
        // No PIN from the prompt means the user gave up, so the earlier pinRequired is replaced by
        // canceled.
        if (!pin) {
            result = std::unexpected(PasskeyPRFError{PasskeyPRFError::Kind::canceled, {}, {}});
            break;
        }
    }
    if (prompt) {
        prompt->end();
    }
    return result;
}

std::expected<QByteArray, PasskeyPRFError> randomOrError(int count) {
    auto bytes = vaultcrypto::randomBytes(count);
    if (!bytes) {
        return std::unexpected(
            PasskeyPRFError{PasskeyPRFError::Kind::authorizationFailed, bytes.error().detail, {}});
    }
    return *bytes;
}

}  // namespace

std::expected<PasskeyEnrollment, PasskeyPRFError> PasskeyPRFEnroller::enroll(
    PasskeyAuthenticator& authenticator, PasskeyPrompt* prompt, const QString& relyingParty,
    const QString& userName, const QByteArray& userId,
    const QList<QByteArray>& excludingCredentialIds) {
    // Drawn before the ceremony, so a failing random source returns without a prompt. PIN retries
    // within the ceremony reuse this challenge.
    const auto challenge = randomOrError(32);
    if (!challenge) {
        return std::unexpected(challenge.error());
    }
    const auto registration = ceremony<PasskeyRegistration>(
        authenticator, prompt, [&](const std::optional<QString>& pin) {
            return authenticator.makeCredential(PasskeyRegistrationRequest{
                relyingParty, userName, userId, excludingCredentialIds, *challenge, pin});
        });
    if (!registration) {
        return std::unexpected(registration.error());
    }
    return PasskeyEnrollment{registration->credentialId, registration->hmacSecretSupported};
}

PasskeyPRFKEKSource::PasskeyPRFKEKSource(QString relyingParty,
                                         std::optional<QByteArray> credentialId,
                                         std::optional<QString> label,
                                         std::shared_ptr<PasskeyAuthenticator> authenticator,
                                         std::shared_ptr<PasskeyPrompt> prompt)
    : m_relyingParty(std::move(relyingParty)),
      m_credentialId(std::move(credentialId)),
      m_label(std::move(label)),
      m_authenticator(std::move(authenticator)),
      m_prompt(std::move(prompt)) {}

std::optional<QString> PasskeyPRFKEKSource::relyingPartyFor(const QString& webOrigin) {
    // Strict parsing rejects a malformed origin instead of repairing it. A scheme other than https
    // gives no relying party, and the port and path are dropped.
    const QUrl url(webOrigin, QUrl::StrictMode);
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (!url.isValid() || url.scheme() != QLatin1String("https") || host.isEmpty()) {
        return std::nullopt;
    }
    return host;
}

std::expected<VaultKEKSecret, PasskeyPRFError> PasskeyPRFKEKSource::runAssertion(
    const std::optional<QByteArray>& params) {
    QByteArray salt;
    if (params) {
        // The stored salt is used as it is, since the same credential and salt are what reproduce
        // the earlier output.
        salt = *params;
    } else {
        auto fresh = randomOrError(32);
        if (!fresh) {
            return std::unexpected(fresh.error());
        }
        salt = *fresh;
    }
    const auto challenge = randomOrError(32);
    if (!challenge) {
        return std::unexpected(challenge.error());
    }
    const QByteArray hmacSalt = prfSalt(salt);
    auto output = ceremony<QByteArray>(
        *m_authenticator, m_prompt.get(), [&](const std::optional<QString>& pin) {
            return m_authenticator->getAssertion(
                PasskeyAssertionRequest{m_relyingParty, *challenge, m_credentialId, hmacSalt, pin});
        });
    if (!output) {
        return std::unexpected(output.error());
    }
    if (output->isEmpty()) {
        return std::unexpected(PasskeyPRFError{PasskeyPRFError::Kind::prfUnsupported, {}, {}});
    }
    // Returns the unhashed salt, not hmacSalt: passed back later as params, it goes through
    // prfSalt() once again and gives the same hmac-secret salt.
    return VaultKEKSecret{*output, salt};
}

std::expected<VaultKEKSecret, VaultError> PasskeyPRFKEKSource::secret(
    const std::optional<QByteArray>& params) {
    auto material = runAssertion(params);
    if (!material) {
        return std::unexpected(material.error().toSourceError());
    }
    return *material;
}

}  // namespace vivevod

/*
 * Checks vault secrets that come from a passkey's PRF output: the salt mapping, the source with
 * its authenticator and prompt, enrolment, and the dialog. The source opens the prompt, runs an
 * assertion, asks for a PIN if one is required, and returns the output next to the salt it used.
 * Scripted doubles play the security key and the user, and the platform authenticator runs over an
 * in-memory keychain. In the dialog tests the assertion blocks on one thread while the GUI thread
 * clicks Cancel, so the double's mutex, condition and flags link the two.
 */
#include "Fido2Authenticator.h"
#include "PasskeyPRFKEKSource.h"
#include "PlatformPasskeyAuthenticator.h"
#include "RecoveryCode.h"
#include "VaultKeyWrap.h"
#include "VaultManager.h"
#include "VaultTestSupport.h"
#include "platform/InMemoryKeychainBackend.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace vivevod;
using namespace vivevod::test;

namespace {

const QString kRelyingParty = QStringLiteral("vivevod.test");

// An authenticator that answers from a script: a PIN it wants, an output it gives, or a wait
// until it is cancelled.
class ScriptedAuthenticator final : public PasskeyAuthenticator {
  public:
    Kind kind() const override { return Kind::securityKey; }
    std::expected<PasskeyRegistration, PasskeyPRFError> makeCredential(
        const PasskeyRegistrationRequest& request) override {
        // Kept so that a test can see which credential ids enrolment passed on.
        excluded = request.excludedCredentialIds;
        return PasskeyRegistration{"cred", hmacSecret};
    }
    std::expected<QByteArray, PasskeyPRFError> getAssertion(
        const PasskeyAssertionRequest& request) override {
        ++assertions;
        lastRequest = request;
        // A request with no PIN or a wrong one stops here, before any wait, but has already been
        // counted in assertions.
        if (pin && request.pin != pin) {
            return std::unexpected(PasskeyPRFError{PasskeyPRFError::Kind::pinRequired, {}, {}});
        }
        if (waitForCancel) {
            std::unique_lock lock(mutex);
            // Set under the lock and announced, so a test can hold back its click until the
            // ceremony is really waiting. The condition carries both this signal and the cancel,
            // so both sides use notify_all and test their own flag.
            waiting = true;
            changed.notify_all();
            // The predicate also covers a cancel that came before the wait: it then returns at
            // once and the signal is not lost.
            changed.wait(lock, [this] { return canceled; });
            return std::unexpected(PasskeyPRFError{PasskeyPRFError::Kind::canceled, {}, {}});
        }
        return output;
    }
    void cancel() override {
        std::lock_guard lock(mutex);
        // Nothing resets this, so after one cancel a later wait on the same object ends at once.
        canceled = true;
        changed.notify_all();
    }

    std::optional<QString> pin;
    QByteArray output = QByteArray(32, 'o');
    bool hmacSecret = true;
    bool waitForCancel = false;
    int assertions = 0;
    PasskeyAssertionRequest lastRequest;
    QList<QByteArray> excluded;
    std::mutex mutex;
    std::condition_variable changed;
    // Atomic because the worker-thread test polls it without taking the mutex.
    std::atomic<bool> waiting{false};
    bool canceled = false;
};

class ScriptedPrompt final : public PasskeyPrompt {
  public:
    // The callback is dropped, so this prompt never interrupts a running ceremony; it can end one
    // by giving no PIN.
    void begin(PasskeyAuthenticator::Kind, std::function<void()>) override { ++begun; }
    std::optional<QString> askPin() override {
        ++pinRequests;
        // An empty optional plays a user who dismisses the PIN question.
        return pin;
    }
    void end() override { ++ended; }
    std::optional<QString> pin;
    int begun = 0;
    int ended = 0;
    int pinRequests = 0;
};

// HMAC-SHA-256 straight from OpenSSL, a second way to the value that the authenticator computes.
// The buffer of 32 bytes is exactly the digest size.
QByteArray hmac(const QByteArray& key, const QByteArray& message) {
    QByteArray out(32, '\0');
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()),
         reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()),
         reinterpret_cast<unsigned char*>(out.data()), &length);
    return out;
}

}  // namespace

class PasskeyTest : public QObject {
    Q_OBJECT

  private slots:
    void prfSaltIsWebAuthnsMapping() {
        // 12 characters of prefix, one zero byte and 4 of salt make 17. The size must be given,
        // because a plain C string would end at the zero byte.
        QCOMPARE(prfSalt("salt"), vaultcrypto::sha256(QByteArray("WebAuthn PRF\0salt", 17)));
    }

    void relyingPartyFromTheConfiguredOrigin() {
        // The relying party is the host of the origin in lower case, without the scheme. An http
        // origin or an empty one gives none, so no passkey can be bound to it.
        QCOMPARE(PasskeyPRFKEKSource::relyingPartyFor(
                     QStringLiteral("https://Dev.Vivevod.roredodaz.ziri")),
                 std::optional<QString>(QStringLiteral("dev.vivevod.roredodaz.ziri")));
        QCOMPARE(PasskeyPRFKEKSource::relyingPartyFor(QStringLiteral("http://vivevod.test")),
                 std::nullopt);
        QCOMPARE(PasskeyPRFKEKSource::relyingPartyFor(QString()), std::nullopt);
    }

    // The platform authenticator computes the hmac-secret HMAC over its stored credential secret.
    void platformAuthenticatorComputesTheSameHmac() {
        auto backend = std::make_shared<InMemoryKeychainBackend>();
        auto authenticator = std::make_shared<PlatformPasskeyAuthenticator>(backend);
        const PasskeyEnrollment enrollment = *PasskeyPRFEnroller::enroll(
            *authenticator, nullptr, kRelyingParty, QStringLiteral("writer"), "user-1", {});
        QVERIFY(enrollment.prfSupported);
        QCOMPARE(enrollment.credentialId.size(), 16);

        PasskeyPRFKEKSource source(kRelyingParty, enrollment.credentialId, QStringLiteral("Laptop"),
                                   authenticator, nullptr);
        QCOMPARE(source.kind(), VaultKEKKind::passkeyPRF);
        // With no salt given, the source makes a new one of 32 bytes and returns it in params. The
        // caller has to keep it: the same secret comes back only for the same salt, as the calls
        // below show.
        const VaultKEKSecret fresh = *source.secret(std::nullopt);
        QCOMPARE(fresh.params.size(), 32);
        QCOMPARE(fresh.secret.size(), 32);
        QVERIFY(source.secret(std::nullopt)->params != fresh.params);
        const VaultKEKSecret again = *source.secret(fresh.params);
        QCOMPARE(again.params, fresh.params);
        QCOMPARE(again.secret, fresh.secret);

        // The account part of the key is the relying party, a slash and the credential id in
        // unpadded base64url; 16 id bytes become 22 characters. A change of this format would
        // leave stored credentials out of reach.
        const KeychainItemKey item{
            QStringLiteral("ziri.roredodaz.vivevod.passkey"),
            kRelyingParty + "/" +
                QString::fromLatin1(enrollment.credentialId.toBase64(
                    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
            std::nullopt, false};
        // The first dereference takes the lookup's result, the second the value found, so a
        // missing item must not get this far.
        const QByteArray credentialSecret = **backend->find(item);
        // params holds the salt as given, and the mapping of prfSalt is applied on the way to the
        // HMAC. Storing the mapped salt would map it twice on the next unlock.
        QCOMPARE(fresh.secret, hmac(credentialSecret, prfSalt(fresh.params)));

        // Without a credential id the relying party's latest credential answers; another relying
        // party has none.
        PasskeyPRFKEKSource anyCredential(kRelyingParty, std::nullopt, {}, authenticator, nullptr);
        QCOMPARE(anyCredential.secret(fresh.params)->secret, fresh.secret);
        PasskeyPRFKEKSource otherParty(QStringLiteral("other.test"), std::nullopt, {},
                                       authenticator, nullptr);
        QCOMPARE(otherParty.runAssertion(fresh.params).error().kind,
                 PasskeyPRFError::Kind::authorizationFailed);
    }

    void sourceErrors() {
        auto authenticator = std::make_shared<ScriptedAuthenticator>();
        auto prompt = std::make_shared<ScriptedPrompt>();
        PasskeyPRFKEKSource source(kRelyingParty, QByteArray("cred"), {}, authenticator, prompt);
        // An assertion that succeeds but brings no output means that the key has no PRF.
        authenticator->output.clear();
        QCOMPARE(source.runAssertion(std::nullopt).error().kind,
                 PasskeyPRFError::Kind::prfUnsupported);
        // The source passes its credential id on and adds a challenge of 32 bytes.
        QCOMPARE(authenticator->lastRequest.credentialId, std::optional<QByteArray>("cred"));
        QCOMPARE(authenticator->lastRequest.challenge.size(), 32);
        // The prompt is closed after a failure too; otherwise a dialog would stay open.
        QCOMPARE(prompt->begun, 1);
        QCOMPARE(prompt->ended, 1);

        // A key with a PIN: asked once, then the assertion runs with it.
        authenticator->output = QByteArray(32, 'p');
        // The first assertion carries no PIN and gets pinRequired; the source then asks the prompt
        // and tries again with the answer.
        authenticator->pin = QStringLiteral("1234");
        prompt->pin = QStringLiteral("1234");
        QCOMPARE(source.runAssertion(QByteArray(32, 's'))->secret, QByteArray(32, 'p'));
        QCOMPARE(prompt->pinRequests, 1);
        // Now the prompt has no PIN to give, and the source reports canceled instead of the
        // pinRequired it got from the key.
        prompt->pin.reset();
        QCOMPARE(source.runAssertion(QByteArray(32, 's')).error().kind,
                 PasskeyPRFError::Kind::canceled);
        // Every passkey error, cancel included, is an ordinary failed attempt for the ladder.
        const VaultSourceError asSource = std::get<VaultSourceError>(source.secret({}).error());
        QVERIFY(!asSource.abortsUnlock && !asSource.cancellation);

        // Enrolment still succeeds without hmac-secret and says so in prfSupported, so a caller
        // must look at that flag before it relies on the credential for a wrap.
        authenticator->hmacSecret = false;
        const PasskeyEnrollment enrollment = *PasskeyPRFEnroller::enroll(
            *authenticator, prompt.get(), kRelyingParty, "w", "u", {"old-1", "old-2"});
        QVERIFY(!enrollment.prfSupported);
        QCOMPARE(authenticator->excluded, (QList<QByteArray>{"old-1", "old-2"}));
    }

    // A cancelled passkey falls through to the recovery code.
    void ladderMovesOnAfterAPasskeyCancel() {
        auto authenticator = std::make_shared<ScriptedAuthenticator>();
        // The key wants a PIN and the prompt has none, which gives a cancel without any dialog or
        // second thread.
        authenticator->pin = QStringLiteral("never typed");
        auto prompt = std::make_shared<ScriptedPrompt>();
        auto passkey = std::make_shared<PasskeyPRFKEKSource>(kRelyingParty, std::nullopt,
                                                             std::nullopt, authenticator, prompt);
        const VaultKey key = freshKey();
        const RecoveryCode code = *RecoveryCode::generate();
        auto recovery = std::make_shared<RecoveryCodeKEKSource>(code, std::nullopt);
        // The passkey wrap stands first and is sealed with material the double never returns; the
        // recovery wrap holds the same vault key. Both use the scope "o", which must equal the
        // manager's owner or neither would open.
        const QList<StoredWrap> wraps{
            {"p",
             VaultKEKKind::passkeyPRF,
             {},
             {},
             *VaultKeyWrap::seal(key, "x", QByteArray(32, 's'), VaultKEKKind::passkeyPRF, "o"),
             {},
             false},
            {"r",
             VaultKEKKind::recoveryCode,
             {},
             {},
             *VaultKeyWrap::seal(key, *recovery, "o"),
             {},
             false}};
        VaultManager manager("o", std::make_shared<InMemoryVaultKeyStore>());
        const auto outcome = manager.unlock(wraps, {passkey, recovery}, true);
        QCOMPARE(outcome->via, VaultKEKKind::recoveryCode);
        // One assertion and no more: after the cancel the passkey is not tried again.
        QCOMPARE(authenticator->assertions, 1);
    }

    // The dialog over its anchor window says which authenticator is in use, and its Cancel
    // button ends the waiting ceremony with `canceled`.
    void dialogCancelsTheCeremony() {
        QWidget anchor;
        anchor.resize(400, 300);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        auto authenticator = std::make_shared<ScriptedAuthenticator>();
        authenticator->waitForCancel = true;
        auto prompt = std::make_shared<PasskeyPromptDialog>(&anchor);
        PasskeyPRFKEKSource source(kRelyingParty, std::nullopt, {}, authenticator, prompt);
        QString shownTitle;
        QString shownMessage;
        // runAssertion blocks this function, so the click is queued beforehand and runs once the
        // ceremony processes events on the GUI thread.
        QTimer::singleShot(0, &anchor, [&] {
            QTRY_VERIFY(prompt->dialog() && prompt->dialog()->isVisible());
            {
                // Blocks the GUI thread for up to 5 seconds until the authenticator waits, which
                // works because the assertion runs on another thread. The inner block releases the
                // lock before the click: Cancel leads to cancel(), which takes the same mutex.
                std::unique_lock lock(authenticator->mutex);
                authenticator->changed.wait_for(lock, std::chrono::seconds(5),
                                                [&] { return authenticator->waiting.load(); });
            }
            // Title and message are copied now, because the dialog is gone by the time
            // runAssertion returns.
            shownTitle = prompt->dialog()->windowTitle();
            shownMessage = prompt->dialog()
                               ->findChild<QLabel*>(QStringLiteral("passkeyPromptMessage"))
                               ->text();
            QPushButton* cancel =
                prompt->dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        const auto result = source.runAssertion(std::nullopt);
        QCOMPARE(result.error().kind, PasskeyPRFError::Kind::canceled);
        QCOMPARE(shownTitle, QStringLiteral("Touch your security key"));
        QCOMPARE(shownMessage,
                 PasskeyPromptDialog::messageFor(PasskeyAuthenticator::Kind::securityKey));
        // Called from the GUI thread, runAssertion returns with the dialog already closed, so no
        // waiting is needed.
        QVERIFY(!prompt->dialog());
        QCOMPARE(PasskeyPromptDialog::titleFor(PasskeyAuthenticator::Kind::platform),
                 QStringLiteral("Confirm with this computer's keyring"));
    }

    // The same from a worker thread, where the vault manager runs its sources: the dialog still
    // comes up on the GUI thread and its Cancel reaches the authenticator.
    void dialogFromAWorkerThread() {
        QWidget anchor;
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        auto authenticator = std::make_shared<ScriptedAuthenticator>();
        authenticator->waitForCancel = true;
        auto prompt = std::make_shared<PasskeyPromptDialog>(&anchor);
        PasskeyPRFKEKSource source(kRelyingParty, std::nullopt, {}, authenticator, prompt);
        std::optional<std::expected<VaultKEKSecret, PasskeyPRFError>> result;
        // The worker writes result through a reference to this function's local, so it must have
        // ended before result is read or goes out of scope.
        QThread* worker = QThread::create([&] { result = source.runAssertion(std::nullopt); });
        worker->start();
        QTRY_VERIFY(prompt->dialog() && prompt->dialog()->isVisible());
        // The click comes after the wait has begun, so it tests the cancel of a running ceremony.
        QTRY_VERIFY(authenticator->waiting);
        QTest::mouseClick(
            prompt->dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
            Qt::LeftButton);
        // Polling keeps events flowing on the GUI thread, which the dialog needs. A plain wait()
        // in its place could block the very thread that has to serve the prompt.
        QTRY_VERIFY(worker->isFinished());
        worker->wait();
        delete worker;
        // The outer optional shows that the worker stored a result, the inner check that it is an
        // error.
        QVERIFY(result && !*result);
        QCOMPARE(result->error().kind, PasskeyPRFError::Kind::canceled);
        // Seen from here the dialog may close a little after the worker ends, so this check polls
        // where the GUI-thread test looks once.
        QTRY_VERIFY(!prompt->dialog());
    }

    // Without a security key the source reports PRF as unsupported (and the ladder moves on).
    void noSecurityKeyIsPrfUnsupported() {
        // The expected error depends on the hardware, so the test steps aside when a key is
        // present.
        if (Fido2Authenticator::keyPresent()) {
            QSKIP("a FIDO2 key is plugged in");
        }
        auto authenticator = std::make_shared<Fido2Authenticator>();
        QCOMPARE(authenticator->kind(), PasskeyAuthenticator::Kind::securityKey);
        PasskeyPRFKEKSource source(kRelyingParty, std::nullopt, {}, authenticator, nullptr);
        QCOMPARE(source.runAssertion(std::nullopt).error().kind,
                 PasskeyPRFError::Kind::prfUnsupported);
        // Enrolment must report the same kind as an assertion does.
        QCOMPARE(PasskeyPRFEnroller::enroll(*authenticator, nullptr, kRelyingParty, "w", "u", {})
                     .error()
                     .kind,
                 PasskeyPRFError::Kind::prfUnsupported);
    }

    // By hand, with a FIDO2 key plugged in and VIVEVOD_FIDO2_TEST=1 (it asks for touches): two
    // assertions with one salt give the same 32 bytes.
    void securityKeyByHand() {
        // The variable is checked before the hardware, so an ordinary run never makes a plugged-in
        // key ask for a touch.
        if (qEnvironmentVariable("VIVEVOD_FIDO2_TEST") != QLatin1String("1")) {
            QSKIP("set VIVEVOD_FIDO2_TEST=1 with a FIDO2 key plugged in to run this by hand");
        }
        if (!Fido2Authenticator::keyPresent()) {
            QSKIP("no FIDO2 key is plugged in");
        }
        auto authenticator = std::make_shared<Fido2Authenticator>();
        const auto enrollment = PasskeyPRFEnroller::enroll(*authenticator, nullptr, kRelyingParty,
                                                           "writer", "user-1", {});
        // The conditional keeps error() from being read when enrolment succeeded and there is no
        // error to show.
        QVERIFY2(enrollment, qPrintable(enrollment ? QString() : enrollment.error().detail));
        QVERIFY(enrollment->prfSupported);
        PasskeyPRFKEKSource source(kRelyingParty, enrollment->credentialId, {}, authenticator,
                                   nullptr);
        // Both calls use a fixed salt of 32 bytes. With a new salt in each call the outputs would
        // differ and the comparison would say nothing.
        const auto first = source.runAssertion(QByteArray(32, 's'));
        const auto second = source.runAssertion(QByteArray(32, 's'));
        QVERIFY(first && second);
        QCOMPARE(first->secret.size(), 32);
        QCOMPARE(first->secret, second->secret);
    }
};

VIVEVOD_REGISTER_TEST(PasskeyTest);
#include "PasskeyTest.moc"

/*
 * Supplies both sides of a sync session test: an account on a fake service, and machines that
 * build a real SyncSession over in-memory stores and scripted prompts. Home::session() fills the
 * session's dependencies with callbacks that point back at the Home, so a test can change a field
 * between two refreshes and the session sees it at its next call. For the same reason a Home has
 * to outlive the sessions it made. Requests go through the network transport to the fake backend's
 * origin, with the account's token as bearer.
 */
#pragma once

#include "FakeBackendService.h"
#include "FakeSyncService.h"

#include "PasskeyPRFKEKSource.h"
#include "PlatformPasskeyAuthenticator.h"
#include "SyncKeychainItem.h"
#include "VaultKeyLocalStore.h"
#include "platform/InMemoryKeychainBackend.h"
#include "platform/SyncSignals.h"

#include "syncsession/SessionKEKSources.h"
#include "syncsession/SyncComposition.h"
#include "syncsession/SyncSession.h"

#include <QCoro/QCoroTask>

#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace vivevod::test {

// Enrolment and unlocking must name the same relying party, because a passkey is bound to the one
// it was made for.
inline const QString kRelyingParty = QStringLiteral("vivevod.test");

// One account on the fake sync service in process.
struct SyncAccount {
    // Members are initialised in the order they are declared: the service takes the backend's
    // address, and signing in needs both the backend and the uid. Reordering them would use
    // members not yet built.
    FakeBackendService backend;
    FakeSyncService service{&backend};
    QString uid = QStringLiteral("writer-1");
    QString token = backend.signIn({uid, QStringLiteral("writer@example.com")});
    QString ownerScope = FakeSyncService::ownerScopeOf(uid);

    // Makes a new client on each call, apart from the one inside a session, so tests can read or
    // change the service without the session knowing. The token is copied into the provider, which
    // then does not depend on this object.
    sync::SyncClient client() const {
        const QString bearer = token;
        return sync::SyncClient(
            sync::SyncClientConfiguration{backend.origin(), QStringLiteral("linux"), 500},
            std::make_shared<sync::NetworkSyncTransport>(),
            [bearer]() -> QCoro::Task<std::expected<QString, QString>> { co_return bearer; });
    }
    sync::SyncBootstrap bootstrap() const {
        auto record = QCoro::waitFor(client().bootstrap());
        // A failed read comes back as an empty record, without wraps, devices or documents.
        return record ? *record : sync::SyncBootstrap{};
    }
};

// A recovery-code provider that answers from a script and counts how often it was asked.
class ScriptedRecoveryCode final : public RecoveryCodeProviding {
  public:
    explicit ScriptedRecoveryCode(std::optional<RecoveryCode> answer)
        : m_answer(std::move(answer)) {}
    std::optional<RecoveryCode> requestRecoveryCode() override {
        // Counted before answering, so a cancelled prompt counts too. The same answer is given
        // each time.
        ++asked;
        return m_answer;
    }
    std::atomic<int> asked{0};

  private:
    std::optional<RecoveryCode> m_answer;
};

// An authenticator whose writer dismisses every prompt.
class DismissingAuthenticator final : public PasskeyAuthenticator {
  public:
    Kind kind() const override { return Kind::platform; }
    std::expected<PasskeyRegistration, PasskeyPRFError> makeCredential(
        const PasskeyRegistrationRequest&) override {
        // Registration and assertion share one counter, and both report canceled, as when a person
        // closes the prompt.
        ++asked;
        return std::unexpected(PasskeyPRFError{PasskeyPRFError::Kind::canceled, {}, {}});
    }
    std::expected<QByteArray, PasskeyPRFError> getAssertion(
        const PasskeyAssertionRequest&) override {
        ++asked;
        return std::unexpected(PasskeyPRFError{PasskeyPRFError::Kind::canceled, {}, {}});
    }
    // Both requests return at once, so there is no pending prompt to stop.
    void cancel() override {}
    std::atomic<int> asked{0};
};

// One machine: its own keyring, library-key store, device registration and sync folder, and a
// private notification centre that counts the session's state posts.
struct Home {
    // Declared before the authenticator, whose initialiser takes it. secItem() wraps the same
    // keychain, so a failure set on it also reaches the device descriptor and the device source.
    std::shared_ptr<InMemoryKeychainBackend> keychain = std::make_shared<InMemoryKeychainBackend>();
    std::shared_ptr<InMemoryVaultKeyStore> keyStore = std::make_shared<InMemoryVaultKeyStore>();
    std::shared_ptr<InMemorySyncDeviceIdentityStore> identityStore =
        std::make_shared<InMemorySyncDeviceIdentityStore>();
    std::shared_ptr<PlatformPasskeyAuthenticator> authenticator =
        std::make_shared<PlatformPasskeyAuthenticator>(keychain);
    SyncSignals syncSignals;
    QTemporaryDir folder;
    // Read by the session through isSignedIn on each call; setting it to false signs the account
    // out behind the session's back.
    bool signedIn = true;
    int posts = 0;
    // The states in the order the session signalled them, while posts counts the notifications
    // sent through syncSignals.
    QList<SyncSessionState::Kind> seen;
    // The recovery-code provider of the unlock ladder; none: no recovery-code source.
    std::shared_ptr<RecoveryCodeProviding> recoveryCode;
    bool usePasskeys = true;
    // The authenticator the unlock ladder's passkey sources ask; this machine's own when none.
    std::shared_ptr<PasskeyAuthenticator> unlockAuthenticator;
    QList<std::pair<TelemetryEvent, QVariantMap>> captured;

    SyncKeychainSecItemAPI secItem() const { return SyncKeychainSecItemAPI::system(keychain); }

    std::shared_ptr<SyncSession> session(const SyncAccount& account) {
        SyncSession::Dependencies deps;
        deps.isSignedIn = [this] { return signedIn; };
        deps.clientConfiguration = {account.backend.origin(), QStringLiteral("linux"), 500};
        deps.transport = std::make_shared<sync::NetworkSyncTransport>();
        const QString bearer = account.token;
        deps.tokenProvider = [bearer]() -> QCoro::Task<std::expected<QString, QString>> {
            co_return bearer;
        };
        deps.vaultKeyStore = keyStore;
        deps.deviceIdentityStore = identityStore;
        deps.deviceDescriptor = [this] { return SyncComposition::deviceDescriptor(secItem()); };
        // Builds the sources anew for each unlock, passkeys in the record's order and then the
        // recovery code. The record is taken by value because a coroutine may still need it after
        // its caller has moved on.
        deps.unlockSources =
            [this](sync::SyncBootstrap record) -> QCoro::Task<QList<VaultManager::Source>> {
            QList<VaultManager::Source> sources;
            for (const sync::SyncKeyWrapRecord& wrap : record.wraps) {
                // A passkey wrap without a credential id is left out, as the source could not say
                // which passkey to ask for.
                if (usePasskeys && wrap.kind == QLatin1String("passkey_prf") && wrap.credentialId) {
                    std::shared_ptr<PasskeyAuthenticator> asked = authenticator;
                    if (unlockAuthenticator) {
                        asked = unlockAuthenticator;
                    }
                    sources.append(std::make_shared<PasskeyPRFKEKSource>(
                        kRelyingParty, wrap.credentialId, wrap.label, asked, nullptr));
                }
            }
            if (recoveryCode) {
                for (const auto& source : SyncComposition::unlockSources(record, recoveryCode)) {
                    // Just the recovery-code sources are kept from this list. Passkeys come from
                    // the loop above, where the test decides which authenticator is asked.
                    if (source->kind() == VaultKEKKind::recoveryCode) {
                        sources.append(source);
                    }
                }
            }
            co_return sources;
        };
        const QString productFolder = folder.path();
        // The engine calls the service as the account, too.
        deps.makeEngine = [productFolder, bearer](SyncSessionContext context) {
            sync::SyncTokenProvider tokens =
                [bearer]() -> QCoro::Task<std::expected<QString, QString>> { co_return bearer; };
            return SyncComposition::makeEngine(std::move(context), false, productFolder, tokens);
        };
        // These are the standard hooks, which attach to the process-wide coordinator; tests with
        // two machines therefore have to detach in between.
        deps.attachEngine = &SyncSession::standardAttach;
        deps.detachEngine = &SyncSession::standardDetach;
        deps.environment = SyncEnvironment::dev;
        deps.capture = [this](TelemetryEvent event, const QVariantMap& properties) {
            captured.append({event, properties});
        };
        deps.syncSignals = &syncSignals;
        auto made = std::make_shared<SyncSession>(std::move(deps));
        // Each call of session() adds another such connection, so a second session made from the
        // same Home would count each post twice.
        QObject::connect(&syncSignals, &SyncSignals::sessionStateDidChange, &syncSignals,
                         [this] { ++posts; });
        // Captures a raw pointer because a shared one, held by the session's own connection, would
        // keep the session alive for good. The session is also the context object, so the
        // connection ends with it.
        QObject::connect(made.get(), &SyncSession::stateChanged, made.get(),
                         [this, raw = made.get()] { seen.append(raw->state().kind); });
        return made;
    }

    // A new passkey on this machine's authenticator and its key source.
    VaultManager::Source registerPasskey() {
        // Enrols on this machine's own authenticator even when unlockAuthenticator is set, and the
        // source carries the credential id that enrolment returned. The result is used unchecked,
        // so enrolment has to succeed.
        const auto enrolled = PasskeyPRFEnroller::enroll(*authenticator, nullptr, kRelyingParty,
                                                         QStringLiteral("writer"), "scope", {});
        return std::make_shared<PasskeyPRFKEKSource>(kRelyingParty, enrolled->credentialId,
                                                     QStringLiteral("writer@example.com"),
                                                     authenticator, nullptr);
    }
    // Made over this machine's keychain and dereferenced at once, so the keychain must not be set
    // to fail when this is called.
    VaultManager::Source deviceSource() { return *DeviceSecretKEKSource::make(secItem()); }
};

}  // namespace vivevod::test

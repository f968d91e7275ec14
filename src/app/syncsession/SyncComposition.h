#pragma once

#include "SessionKEKSources.h"
#include "SyncSession.h"

#include <QString>

#include <expected>
#include <memory>

namespace vivevod {

// The one place that assembles the sync machinery of the signed-in account: the live session
// (client configuration, keychain items, the functions it reaches the account through) and, each
// time the session has the library key open, the engine of that library with its outbox and
// cursor files in a folder of their own per account and environment. Everything that depends on
// the environment is decided here. Static operations only; main thread unless said otherwise.
struct SyncComposition {
    enum class CompositionError { notSignedIn, noOutboxDirectory };

    static std::shared_ptr<SyncSession> makeLiveSession();

    // The signed-in user's ID token (without forcing a refresh).
    static QCoro::Task<std::expected<QString, QString>> currentIDToken();
    // The same, asked from any thread that runs an event loop: the token is read on the main
    // thread and brought back.
    static QCoro::Task<std::expected<QString, QString>> currentIDTokenFromAnyThread();

    // This machine as a device: platform, host name ("Linux" when none), identity public key.
    static std::expected<SyncDeviceDescriptor, QString> deviceDescriptor(
        const SyncKeychainSecItemAPI& secItem = SyncKeychainSecItemAPI::system());
    // The public half of this machine's Ed25519 identity key (32 bytes). The key is made only
    // when the keychain answers that there is none (or holds bytes that are no key); any other
    // read error, and a failed write of a new key, are errors: a key that is not kept would
    // present another public key at every start.
    static std::expected<QByteArray, QString> deviceIdentityPublicKey(
        const SyncKeychainSecItemAPI& secItem = SyncKeychainSecItemAPI::system());

    // The sources the unlock ladder tries for a record: one passkey source per passkey wrap with
    // a credential, in wrap order, then one recovery-code source for the first recovery-code
    // wrap (asking `provider`, or the standard prompt when none).
    static QList<VaultManager::Source> unlockSources(
        const sync::SyncBootstrap& record,
        std::shared_ptr<RecoveryCodeProviding> provider = nullptr);

    // Builds the engine of a ready session on a worker thread of its own, over the outbox and
    // cursor files of the account's sync folder under `productFolder` (the standard one when
    // empty). The engine's calls carry the signed-in user's ID token, or what `tokens` gives
    // (called on the engine's thread).
    static QCoro::Task<SyncSession::EngineResult> makeEngine(SyncSessionContext context,
                                                             bool isProduction,
                                                             QString productFolder = {},
                                                             sync::SyncTokenProvider tokens = {});

    // The product's folder in the user's data location: ".../Vivevod".
    static std::expected<QString, CompositionError> productFolder();
    // The sync folder of an account (created): productFolder / "Sync" or "Sync-dev" / scope.
    static std::expected<QString, QString> syncDirectory(const QString& productFolder,
                                                         const QString& ownerScope,
                                                         bool isProduction);
    // 16 lower-case hex digits of the first 8 bytes of SHA-256(scope).
    static QString scopeFolderName(const QString& ownerScope);
    // Moves a development folder kept under "Sync" into "Sync-dev" once; never fails.
    static void relocateLegacyDevDirectory(const QString& productFolder,
                                           const QString& scopeFolderName,
                                           const QString& destination);
};

}  // namespace vivevod

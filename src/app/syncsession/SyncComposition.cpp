/*
 * Supplies the session with everything it needs from the outside, mostly as functions it calls
 * later, when it wants a token, a device description, unlock sources or an engine.
 * makeLiveSession() reads the backend kind once and lets it pick the keychain accounts, the
 * environment and the folder, so these agree for the session's whole life. makeEngine() settles
 * the account's folder first, then builds the engine on a worker thread and returns both inside
 * one sink. The engine asks for tokens from that thread, so its requests pass through
 * currentIDTokenFromAnyThread(), while the session calls currentIDToken() directly.
 */
#include "SyncComposition.h"

#include "DocumentSyncCoordination.h"
#include "SessionAsync.h"
#include "SessionLogging.h"

#include "AuthBackend.h"
#include "CloudFunctions.h"
#include "FirebaseBootstrap.h"
#include "KeychainVaultKeyStore.h"
#include "PasskeyPRFKEKSource.h"
#include "SyncCursorStore.h"
#include "SyncOutbox.h"
#include "SyncPullTrace.h"
#include "SyncTelemetry.h"
#include "VaultLibraryTitleOpener.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>

#include <openssl/evp.h>

#include <memory>

namespace vivevod {

namespace {

// Gives an empty pointer when OpenSSL rejects the bytes, for example because of their length, so
// callers test the result before using it.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ed25519From(const QByteArray& raw) {
    return {EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(raw.constData()),
                                         std::size_t(raw.size())),
            &EVP_PKEY_free};
}

std::optional<QByteArray> rawPublicKey(EVP_PKEY* key) {
    QByteArray out(32, '\0');
    // Goes in as the room available and comes back as the bytes written; an Ed25519 public key has
    // exactly 32.
    std::size_t length = std::size_t(out.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &length) !=
            1 ||
        length != 32) {
        return std::nullopt;
    }
    return out;
}

// The result is a plain copy of the secret, which the caller has to wipe once it is stored.
std::optional<QByteArray> rawPrivateKey(EVP_PKEY* key) {
    QByteArray out(32, '\0');
    std::size_t length = std::size_t(out.size());
    if (EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char*>(out.data()), &length) !=
            1 ||
        length != 32) {
        return std::nullopt;
    }
    return out;
}

bool signedIn() {
    AuthBackend* app = FirebaseBootstrap::defaultApp();
    return app && app->currentUser().has_value();
}

// The engine's providers of local files come from document sync coordination; until it
// installs them, the engine knows of no local file for any document.
class NoLocalDocuments final : public sync::LocalDocumentStateProviding,
                               public sync::CurrentSnapshotProviding {
  public:
    QCoro::Task<std::optional<sync::LocalDocumentState>> localState(QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<sync::LocalChainPosition>> chainPosition(QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<sync::CurrentSnapshot>> currentSnapshot(QString) override {
        co_return std::nullopt;
    }
};

// An event without a case here is dropped silently, and the properties that come with it are not
// passed on.
void captureSessionEvent(TelemetryEvent event, const QVariantMap&) {
    SyncTelemetry& telemetry = SyncTelemetry::shared();
    switch (event) {
        case TelemetryEvent::syncRecoveryUnlockUsed:
            telemetry.recordRecoveryUnlockUsed();
            break;
        case TelemetryEvent::syncRecoveryKitGenerated:
            telemetry.recordRecoveryKitGenerated();
            break;
        case TelemetryEvent::syncDeviceAdded:
            telemetry.recordDeviceAdded();
            break;
        default:
            break;
    }
}

}  // namespace

// ---- folders

QString SyncComposition::scopeFolderName(const QString& ownerScope) {
    // Hashing gives a name of fixed length that is valid in a path whatever the scope contains.
    // The same scope leads to the same folder at each start, so changing this scheme would leave
    // existing outboxes and cursors behind.
    return QString::fromLatin1(
        QCryptographicHash::hash(ownerScope.toUtf8(), QCryptographicHash::Sha256).left(8).toHex());
}

std::expected<QString, SyncComposition::CompositionError> SyncComposition::productFolder() {
    // The generic location carries no organization or application name, which is why the product's
    // folder is appended here. Nothing is created yet; syncDirectory() does that.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        return std::unexpected(CompositionError::noOutboxDirectory);
    }
    return base + QStringLiteral("/Vivevod");
}

std::expected<QString, QString> SyncComposition::syncDirectory(const QString& productFolder,
                                                               const QString& ownerScope,
                                                               bool isProduction) {
    const QString scope = scopeFolderName(ownerScope);
    const QString folder =
        productFolder + (isProduction ? QStringLiteral("/Sync/") : QStringLiteral("/Sync-dev/")) +
        scope;
    // Has to come before mkpath(): the move is skipped when the destination exists, so creating
    // the folder first would strand the old files.
    if (!isProduction) {
        relocateLegacyDevDirectory(productFolder, scope, folder);
    }
    // mkpath() also succeeds when the folder is already there, so later starts pass through here
    // unchanged.
    if (!QDir().mkpath(folder)) {
        return std::unexpected(QStringLiteral("The sync folder could not be created: ") + folder);
    }
    return folder;
}

void SyncComposition::relocateLegacyDevDirectory(const QString& productFolder,
                                                 const QString& scopeFolderName,
                                                 const QString& destination) {
    const QString legacy = productFolder + QStringLiteral("/Sync/") + scopeFolderName;
    const QFileInfo legacyInfo(legacy);
    // isDir() follows symbolic links, so a link to a folder would pass without the last test, and
    // the rename would move the link rather than the files.
    if (!legacyInfo.exists() || !legacyInfo.isDir() || legacyInfo.isSymLink()) {
        return;
    }
    // exists() is false for a link whose target is missing, so links are tested separately.
    // Whatever is at the destination is never replaced or merged.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        return;
    }
    // A rename does not create missing parents, and on the first move "Sync-dev" may not exist
    // yet.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    // Failure is only logged, since syncDirectory() goes on to create an empty folder in either
    // case.
    if (QDir().rename(legacy, destination)) {
        qCInfo(lcSyncComposition, "relocated legacy dev sync directory into Sync-dev");
    } else {
        qCCritical(lcSyncComposition,
                   "could not relocate legacy dev sync directory (%s); a fresh dev directory "
                   "will be created and the outbox re-queued from open windows",
                   qUtf8Printable(QStringLiteral("rename refused")));
    }
}

// ---- the device

std::expected<QByteArray, QString> SyncComposition::deviceIdentityPublicKey(
    const SyncKeychainSecItemAPI& secItem) {
    const SyncKeychainItem item(session_keychain::deviceKeyService,
                                session_keychain::deviceKeyAccount,
                                SyncKeychainAccessibility::deviceOnly, std::nullopt, secItem);
    const auto stored = item.read();
    // An error is kept apart from an empty answer: making a key after a mere read failure would
    // replace this machine's identity.
    if (!stored) {
        return std::unexpected(QStringLiteral("This computer's identity key could not be read: ") +
                               stored.error().description());
    }
    // No item, a length other than 32 and bytes OpenSSL rejects all fall through to making a new
    // key, which then overwrites what was stored. The public half is derived each time, so only
    // the private key needs storing.
    if (*stored && (*stored)->size() == 32) {
        if (const auto key = ed25519From(**stored)) {
            if (const auto pub = rawPublicKey(key.get())) {
                return *pub;
            }
        }
    }
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    // Must start as null so that OpenSSL allocates the key itself. Ownership passes to the smart
    // pointer below once generation has succeeded.
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &made) != 1) {
        return std::unexpected(QStringLiteral("An identity key could not be made."));
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(made, &EVP_PKEY_free);
    auto priv = rawPrivateKey(key.get());
    const auto pub = rawPublicKey(key.get());
    if (!priv || !pub) {
        return std::unexpected(QStringLiteral("An identity key could not be made."));
    }
    const auto written = item.write(*priv);
    // Wiped before the result is looked at, so the secret does not stay in this buffer on either
    // path.
    priv->fill('\0');
    if (!written) {
        qCCritical(lcSyncComposition, "device identity key not persisted: %s",
                   qUtf8Printable(written.error().description()));
        return std::unexpected(QStringLiteral("This computer's identity key could not be kept: ") +
                               written.error().description());
    }
    return *pub;
}

std::expected<SyncDeviceDescriptor, QString> SyncComposition::deviceDescriptor(
    const SyncKeychainSecItemAPI& secItem) {
    const auto key = deviceIdentityPublicKey(secItem);
    if (!key) {
        return std::unexpected(key.error());
    }
    return SyncDeviceDescriptor{sync::SyncDevicePlatform::linuxDesktop,
                                localHostName(QStringLiteral("Linux")), *key};
}

// ---- sources

QList<VaultManager::Source> SyncComposition::unlockSources(
    const sync::SyncBootstrap& record, std::shared_ptr<RecoveryCodeProviding> provider) {
    // Two passes put passkeys ahead of the recovery code whatever the order of the record: wraps
    // of recovery, passkey A, passkey B, recovery give A, B and the first recovery code.
    QList<VaultManager::Source> sources;
    const QString relyingParty = SessionPasskeys::relyingParty();
    std::shared_ptr<PasskeyAuthenticator> authenticator;
    for (const sync::SyncKeyWrapRecord& wrap : record.wraps) {
        // Without a credential ID there is no particular passkey to ask for, so such a wrap gives
        // no source.
        if (wrap.kind != QLatin1String("passkey_prf") || !wrap.credentialId) {
            continue;
        }
        // Made at the first usable passkey wrap and shared by all passkey sources; a record with
        // none never creates it.
        if (!authenticator) {
            authenticator = SessionPasskeys::authenticator();
        }
        sources.append(std::make_shared<PasskeyPRFKEKSource>(
            relyingParty, wrap.credentialId, wrap.label, authenticator, SessionPasskeys::prompt()));
    }
    for (const sync::SyncKeyWrapRecord& wrap : record.wraps) {
        if (wrap.kind == QLatin1String("recovery_code")) {
            sources.append(std::make_shared<DeferredRecoveryCodeKEKSource>(
                provider ? provider : std::make_shared<RecoveryCodePrompt>(), wrap.label));
            // Later recovery-code wraps are left out, so the user has at most one recovery-code
            // source to answer.
            break;
        }
    }
    return sources;
}

// ---- the token

QCoro::Task<std::expected<QString, QString>> SyncComposition::currentIDToken() {
    AuthBackend* app = FirebaseBootstrap::defaultApp();
    // A missing app and a missing user give the same error, before any token is requested.
    if (app == nullptr || !app->currentUser()) {
        co_return std::unexpected(QStringLiteral("No account is signed in."));
    }
    const auto token = co_await app->idToken(false);
    if (!token) {
        co_return std::unexpected(token.error().description);
    }
    co_return *token;
}

QCoro::Task<std::expected<QString, QString>> SyncComposition::currentIDTokenFromAnyThread() {
    // On the main thread, or without an application object to post to, the token is read directly
    // and no hand-over is needed.
    if (!qApp || QThread::currentThread() == qApp->thread()) {
        co_return co_await currentIDToken();
    }
    // Held by shared pointers because two threads use them: the caller waits while the main thread
    // writes. The promise carries no value and only signals that the result is there.
    auto result = std::make_shared<std::optional<std::expected<QString, QString>>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // The caller is on another thread, so this call is queued to the main event loop. The inner
    // coroutine gets both pointers as parameters, since the outer lambda and its captures are gone
    // before the token arrives.
    QMetaObject::invokeMethod(qApp, [result, promise] {
        [](auto into, auto finished) -> QCoro::Task<> {
            // The result has to be written before finish(), which is what wakes the waiting thread
            // to read it.
            into->emplace(co_await currentIDToken());
            finished->finish();
        }(result, promise);
    });
    co_await done;
    // The first star opens the shared pointer and the second the optional, leaving the token or
    // its error to be moved out.
    co_return std::move(**result);
}

// ---- the engine

QCoro::Task<SyncSession::EngineResult> SyncComposition::makeEngine(SyncSessionContext context,
                                                                   bool isProduction,
                                                                   QString productFolder,
                                                                   sync::SyncTokenProvider tokens) {
    // Pull diagnostics are dropped from here on.
    sync::SyncPullTrace::setSink([](const QString&, const QString&) {});
    // From here on every failure is reported as a null sink with a message; success has a sink and
    // an empty message.
    if (productFolder.isEmpty()) {
        const auto standard = SyncComposition::productFolder();
        if (!standard) {
            co_return SyncSession::EngineResult{
                nullptr, QStringLiteral("There is no folder for this account's sync files.")};
        }
        productFolder = *standard;
    }
    const auto folder = syncDirectory(productFolder, context.ownerScope, isProduction);
    if (!folder) {
        co_return SyncSession::EngineResult{nullptr, folder.error()};
    }
    // Created only once the folder is settled, so the early returns above leave no worker behind.
    auto worker = std::make_unique<sync::SyncWorker>();
    // These names are the engine's memory between runs: a renamed file would be looked for in
    // vain, and its state would start empty.
    const QString outboxURL = *folder + QStringLiteral("/outbox.json");
    const QString cursorURL = *folder + QStringLiteral("/cursor.json");
    const QString seenURL = *folder + QStringLiteral("/seen-versions.json");
    const QString deferredURL = *folder + QStringLiteral("/deferred-versions.json");
    const QString ownURL = *folder + QStringLiteral("/own-versions.json");
    const QString displayName = localHostName(QStringLiteral("Linux"));
    // The work is a named value, never a lambda inside the co_await expression (see
    // session_async).
    if (!tokens) {
        // The engine calls this on its own thread, where currentIDToken(), meant for the main
        // thread, must not be called directly.
        tokens = [] { return currentIDTokenFromAnyThread(); };
    }
    // Copied here so that the work below does not read the coordinator from the worker thread.
    auto makeProviders = SyncCoordinator::shared().makeLocalDocumentProviders;
    // Runs on the worker, so the engine and its parts are created on the thread that uses them.
    // Everything is captured by value, leaving no reference into this coroutine across threads.
    std::function<std::shared_ptr<sync::SyncEngine>()> build =
        [context, outboxURL, cursorURL, seenURL, deferredURL, ownURL, displayName, tokens,
         makeProviders] {
            auto none = std::make_shared<NoLocalDocuments>();
            auto sealer = std::make_shared<sync::VaultSnapshotSealer>(context.vaultKey, 0);
            // One outbox serves both sides: the document providers receive the same object the
            // engine is given.
            auto outbox = std::make_shared<sync::SyncOutbox>(
                outboxURL, [] { return QDateTime::currentDateTimeUtc(); });
            LocalDocumentProviders providers{none, none};
            if (makeProviders) {
                providers = makeProviders(outbox);
            }
            // Filled by position, so the order must follow the struct's members; the sealer is
            // passed twice, for two separate roles. A swap of neighbours with the same type would
            // still compile.
            sync::SyncEngine::Dependencies deps{
                sync::SyncClient(context.clientConfiguration,
                                 std::make_shared<sync::NetworkSyncTransport>(), tokens),
                outbox,
                sealer,
                context.ownerScope,
                std::make_shared<sync::FileSyncCursorStore>(cursorURL),
                sealer,
                std::make_shared<VaultLibraryTitleOpener>(context.vaultKey),
                providers.state,
                providers.snapshot,
                displayName,
                [] { return QDateTime::currentDateTimeUtc(); },
                std::make_shared<sync::SyncSeenVersions>(seenURL),
                std::make_shared<sync::SyncDeferredVersions>(deferredURL),
                std::make_shared<sync::SyncOwnVersions>(ownURL)};
            auto made = std::make_shared<sync::SyncEngine>(std::move(deps));
            // Set before the engine leaves the worker, so no caller gets one without its device
            // ID.
            made->setDeviceId(context.deviceIdentity.deviceId);
            return made;
        };
    // The worker stays owned by this coroutine while the build runs and moves into the sink
    // afterwards.
    auto engine = co_await session_async::onWorker<std::shared_ptr<sync::SyncEngine>>(
        *worker, std::move(build));
    // The sink takes the worker together with the engine, so the thread is not torn down when this
    // coroutine ends.
    co_return SyncSession::EngineResult{
        std::make_shared<SyncEngineSnapshotSink>(std::move(worker), std::move(engine)), {}};
}

// ---- the live session

std::shared_ptr<SyncSession> SyncComposition::makeLiveSession() {
    const bool isProduction = CloudFunctions::isProductionBackend();
    SyncSession::Dependencies deps;
    deps.isSignedIn = [] { return signedIn(); };
    deps.clientConfiguration = {CloudFunctions::baseURL(), QStringLiteral("linux"), 500};
    deps.transport = std::make_shared<sync::NetworkSyncTransport>();
    deps.tokenProvider = [] { return currentIDToken(); };
    // Both backends share one service name and differ in the account, which keeps a development
    // library key from replacing the production one.
    deps.vaultKeyStore = std::make_shared<KeychainVaultKeyStore>(
        SyncKeychainAttributes::vaultKeyService,
        isProduction ? SyncKeychainAttributes::vaultKeyAccount
                     : SyncKeychainAttributes::vaultKeyAccountDev,
        SyncKeychainAttributes::sharedAccessGroup);
    // Mind the naming: here the plain constant is the development account and the suffixed one is
    // production, the reverse of the library key above.
    deps.deviceIdentityStore = std::make_shared<KeychainDeviceIdentityStore>(
        SyncKeychainAttributes::deviceIdentityService,
        isProduction ? SyncKeychainAttributes::deviceIdentityAccountProd
                     : SyncKeychainAttributes::deviceIdentityAccount,
        std::nullopt);
    // Deferred until the session asks, because it may read the keychain or create the identity
    // key.
    deps.deviceDescriptor = [] { return deviceDescriptor(); };
    // The record is taken by value, so the coroutine owns its copy. No provider is passed, which
    // selects the standard recovery-code prompt.
    deps.unlockSources =
        [](sync::SyncBootstrap record) -> QCoro::Task<QList<VaultManager::Source>> {
        co_return unlockSources(record);
    };
    // Not a coroutine itself: the flag is copied into makeEngine()'s own frame, so the task does
    // not depend on this lambda. Folder and tokens keep their defaults.
    deps.makeEngine = [isProduction](SyncSessionContext context) {
        return makeEngine(std::move(context), isProduction);
    };
    deps.attachEngine = &SyncSession::standardAttach;
    deps.detachEngine = &SyncSession::standardDetach;
    deps.environment = isProduction ? SyncEnvironment::prod : SyncEnvironment::dev;
    deps.commitLedger = SyncCommitLedger::shared();
    deps.capture = &captureSessionEvent;
    // Nothing has been started yet; the bootstrapper calls start() once it holds the session.
    return std::make_shared<SyncSession>(std::move(deps));
}

}  // namespace vivevod

/*
 * Takes an account from signed in to a running sync engine. refresh() reads the account's record
 * from the service, makes sure this machine is registered, applies revocations and lets decide()
 * pick the next state. The vault key then comes from runUnlockLadder() or, for a new library, from
 * enableSync(), and buildAndAttachEngine() turns it into a ready session. The stored bootstrap,
 * device identity and state link these steps: unlocking and enabling refuse to run without the
 * first two and outside their own state. Vault and keychain work runs on other threads, and
 * results come back through co_await.
 */
#include "SyncSession.h"

#include "SessionAsync.h"
#include "SessionLogging.h"

#include "VaultLibraryTitleOpener.h"
#include "platform/SyncSignals.h"

#include <QTimer>

#include <algorithm>
#include <set>

namespace vivevod {

Q_LOGGING_CATEGORY(lcSyncSession, "ziri.roredodaz.vivevod.sync.session")
Q_LOGGING_CATEGORY(lcSyncComposition, "ziri.roredodaz.vivevod.sync.composition")
Q_LOGGING_CATEGORY(lcSyncBootstrap, "ziri.roredodaz.vivevod.sync.bootstrap")
Q_LOGGING_CATEGORY(lcSyncEnrollment, "ziri.roredodaz.vivevod.sync.enrollment")
Q_LOGGING_CATEGORY(lcSyncEnvStamp, "ziri.roredodaz.vivevod.sync.env-stamp")

using session_async::offThread;

// ---- values

std::optional<QDateTime> parseInternetDateTime(const QString& text) {
    // Tries the form with milliseconds first, then the plain one. For example,
    // "2024-01-02T03:04:05+02:00" becomes 01:04:05 UTC, while the same text without "+02:00"
    // parses as local time and is refused below, because its instant would depend on this
    // machine's time zone.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        parsed = QDateTime::fromString(text, Qt::ISODate);
    }
    // An internet date-time names its offset ("Z" or "+hh:mm").
    if (!parsed.isValid() || parsed.timeSpec() == Qt::LocalTime) {
        return std::nullopt;
    }
    return parsed.toUTC();
}

// A document without a size still counts but adds 0 bytes: sizes 10, none and 5 give a count of 3
// and a total of 15. A date that doesn't parse is passed over, so lastSyncedAt stays empty when no
// document has a usable one.
LockedLibrarySummary LockedLibrarySummary::of(const sync::SyncBootstrap& bootstrap) {
    LockedLibrarySummary summary;
    for (const sync::SyncDocumentRecord& record : bootstrap.documents) {
        ++summary.documentCount;
        summary.totalByteSize += record.byteSize.value_or(0);
        if (const auto date = parseInternetDateTime(record.updatedAt)) {
            if (!summary.lastSyncedAt || *date > *summary.lastSyncedAt) {
                summary.lastSyncedAt = date;
            }
        }
    }
    return summary;
}

QString SyncSessionState::text() const {
    switch (kind) {
        case Kind::unlocking:
            return QStringLiteral("unlocking");
        case Kind::locked:
            return QStringLiteral("locked");
        case Kind::accessRevoked:
            return QStringLiteral("accessRevoked");
        case Kind::failed:
            return QStringLiteral("failed");
        case Kind::signedOut:
            return QStringLiteral("signedOut");
        case Kind::preparing:
            return QStringLiteral("preparing");
        case Kind::notEnrolled:
            return QStringLiteral("notEnrolled");
        case Kind::ready:
            return QStringLiteral("ready");
    }
    return {};
}

namespace {

// A kind this program doesn't know maps to shamirServer instead of being dropped, so the wrap
// lists built below keep one entry for each record on the service.
VaultKEKKind kindOf(const QString& raw) {
    return vaultKEKKindFromRawValue(raw).value_or(VaultKEKKind::shamirServer);
}

QString describeManagerError(const VaultManagerError& error) {
    if (const auto* vault = std::get_if<VaultError>(&error)) {
        return describe(*vault);
    }
    return QStringLiteral("the vault holds no key");
}

}  // namespace

QList<StoredWrap> storedWraps(const sync::SyncBootstrap& record) {
    QList<StoredWrap> wraps;
    for (const sync::SyncKeyWrapRecord& wrap : record.wraps) {
        wraps.append(StoredWrap{wrap.id, kindOf(wrap.kind), wrap.credentialId, wrap.deviceId,
                                wrap.wrappedKey.bytes, wrap.label, false});
    }
    return wraps;
}

QList<RevokedWrap> revokedWraps(const sync::SyncBootstrap& record) {
    QList<RevokedWrap> revoked;
    // An absent list is treated as an empty one. applyRevocations() likewise stops early for both.
    for (const sync::SyncRevokedWrapRecord& wrap :
         record.revokedWraps.value_or(std::vector<sync::SyncRevokedWrapRecord>{})) {
        revoked.append(RevokedWrap{wrap.id, kindOf(wrap.kind), wrap.deviceId});
    }
    return revoked;
}

// ---- the session object

SyncSession::SyncSession(Dependencies dependencies)
    : m_deps(std::move(dependencies)),
      m_client(m_deps.clientConfiguration, m_deps.transport, m_deps.tokenProvider) {}

SyncSession::~SyncSession() = default;

// The comparison comes before the move, since the old value is gone afterwards. Leaving ready
// drops the binding capability before stateChanged is sent, so a listener to that signal doesn't
// find a capability beside a state that isn't ready. Setting an equal state sends no state
// signals, but outside ready it still clears the capability.
void SyncSession::setState(SyncSessionState state) {
    const bool changed = !(state == m_state);
    m_state = std::move(state);
    if (m_state.kind != SyncSessionState::Kind::ready) {
        setBindingCapability(std::nullopt);
    }
    if (changed) {
        emit stateChanged();
        SyncSignals& syncSignals = m_deps.syncSignals ? *m_deps.syncSignals : SyncSignals::shared();
        emit syncSignals.sessionStateDidChange();
    }
}

// Unlike the setters below, this one emits on each call, even when none replaces none, so
// listeners must cope with repeated notices.
void SyncSession::setBindingCapability(std::optional<SyncBindingCapability> capability) {
    m_bindingCapability = std::move(capability);
    emit bindingCapabilityChanged();
}

void SyncSession::setBootstrap(std::optional<sync::SyncBootstrap> bootstrap) {
    if (bootstrap == m_bootstrap) {
        return;
    }
    m_bootstrap = std::move(bootstrap);
    emit bootstrapChanged();
}

void SyncSession::setDeviceIdentity(std::optional<SyncDeviceIdentity> identity) {
    if (identity == m_deviceIdentity) {
        return;
    }
    m_deviceIdentity = std::move(identity);
    emit deviceIdentityChanged();
}

void SyncSession::setRefreshing(bool refreshing) {
    if (refreshing == m_isRefreshing) {
        return;
    }
    m_isRefreshing = refreshing;
    emit isRefreshingChanged();
}

// One manager serves an owner scope for as long as the scope stays the same, so the steps of a
// session work on the same vault. Another scope gets a new manager; work still running on the old
// one keeps it alive through its own shared pointer. Both members are set before the signal, so a
// listener already reads the new vault.
std::shared_ptr<VaultManager> SyncSession::vaultManager(const QString& ownerScope) {
    if (m_vault && m_vaultScope == ownerScope) {
        return m_vault;
    }
    m_vault = std::make_shared<VaultManager>(ownerScope, m_deps.vaultKeyStore);
    m_vaultScope = ownerScope;
    emit vaultChanged();
    return m_vault;
}

// Forgets the account in memory but leaves the state alone: the caller sets signedOut next, which
// also drops the binding capability. The vault pointer is released here, so a caller that wants
// the vault locked must do it first, as signOut() does.
void SyncSession::resetAccountState() {
    if (m_deps.detachEngine) {
        m_deps.detachEngine();
    }
    setBootstrap(std::nullopt);
    setDeviceIdentity(std::nullopt);
    m_vault.reset();
    m_vaultScope.reset();
    emit vaultChanged();
}

void SyncSession::capture(TelemetryEvent event) {
    if (m_deps.capture) {
        m_deps.capture(event, {{QStringLiteral("source"), QStringLiteral("linux")}});
    }
}

// ---- start and refresh

void SyncSession::start() {
    // Each call takes a new number, and a timer goes on only if its number is still the latest.
    // Two calls in one turn take, say, 1 and 2; the first timer then finds 2 and does nothing, so
    // refresh() is called once.
    const std::uint64_t task = ++m_activeTask;
    // Until the refresh has looked, a signed-in account's session is preparing: read in the
    // meantime (turning sync on right after signing in), its earlier state would say signed out.
    if (!m_isRefreshing && m_deps.isSignedIn && m_deps.isSignedIn()) {
        setState(SyncSessionState::of(SyncSessionState::Kind::preparing));
    }
    // The refresh waits for a later turn of the event loop. The weak pointer keeps a pending timer
    // from holding the session alive.
    QTimer::singleShot(0, this, [weak = weak_from_this(), task] {
        const auto self = weak.lock();
        if (self && self->m_activeTask == task) {
            // The task isn't awaited: QCoro starts it at once, and refresh() keeps the session
            // alive by itself.
            self->refresh();
        }
    });
}

QCoro::Task<> SyncSession::refresh() {
    // A coroutine's frame holds only a raw this, so without the shared pointer the session could
    // be destroyed while the task is suspended. The other coroutines of this class do the same.
    const auto self = shared_from_this();
    // A call during a refresh returns at once and doesn't wait for the running one, so its end
    // says nothing about the state. Since this flag is the guard, each way out below has to reset
    // it, or no later refresh would run.
    if (m_isRefreshing) {
        co_return;
    }
    setRefreshing(true);
    if (!m_deps.isSignedIn || !m_deps.isSignedIn()) {
        resetAccountState();
        setState(SyncSessionState::of(SyncSessionState::Kind::signedOut));
        setRefreshing(false);
        co_return;
    }
    // A session that was ready passes through preparing as well, and loses its binding capability
    // until an engine is built again.
    setState(SyncSessionState::of(SyncSessionState::Kind::preparing));
    const auto fetched = co_await m_client.bootstrap();
    if (!fetched) {
        qCCritical(lcSyncSession, "bootstrap failed: %s", qUtf8Printable(message(fetched.error())));
        setState(SyncSessionState::failed(
            SyncSessionFailure::fromError(SyncSessionFailure::Stage::bootstrap, fetched.error())));
        setRefreshing(false);
        co_return;
    }
    const sync::SyncBootstrap record = *fetched;
    setBootstrap(record);
    const LockedLibrarySummary summary = LockedLibrarySummary::of(record);
    const auto identity = co_await ensureDeviceIdentity(record.ownerScope);
    if (!identity) {
        // The registration step knows nothing about the documents, so the summary is added here
        // for whoever shows the failure.
        SyncSessionFailure failure = identity.error();
        failure.library = summary;
        qCCritical(lcSyncSession, "device enrollment failed: %s", qUtf8Printable(failure.message));
        setState(SyncSessionState::failed(std::move(failure)));
        setRefreshing(false);
        co_return;
    }
    // Must be set before decide(): enableSync() and unlock() refuse to run without a stored
    // identity.
    setDeviceIdentity(*identity);
    // A machine registered just now is missing from the record read before: read it again, so
    // the account's device list shows this machine at once (the older record when that fails).
    sync::SyncBootstrap current = record;
    const QString deviceId = identity->deviceId;
    const bool listed = std::ranges::any_of(
        record.devices,
        [&deviceId](const sync::SyncDeviceRecord& device) { return device.id == deviceId; });
    if (!listed) {
        if (const auto reread = co_await m_client.bootstrap()) {
            current = *reread;
            setBootstrap(current);
        }
    }
    // Comes before decide(), because the unlock ladder tries the key kept on this machine first;
    // in the other order a revoked machine could open the library with it once more. The answer
    // isn't needed here, since decide() sets the state from the record in either case.
    co_await applyRevocations(current, deviceId);
    co_await decide(current, *identity);
    setRefreshing(false);
}

// Chooses by what the account holds. Any wrap means there is something to unlock, with or without
// documents. Documents without a wrap mean a library that nothing on the service can open, hence
// accessRevoked. With neither, the account has no library yet, and notEnrolled is the one state in
// which enableSync() makes a key. The arguments are taken by value so that they survive the
// suspensions.
QCoro::Task<> SyncSession::decide(sync::SyncBootstrap record, SyncDeviceIdentity identity) {
    const auto self = shared_from_this();
    const LockedLibrarySummary summary = LockedLibrarySummary::of(record);
    const auto vault = vaultManager(record.ownerScope);
    if (!record.wraps.empty()) {
        setState(SyncSessionState::with(SyncSessionState::Kind::unlocking, summary));
        co_await runUnlockLadder(vault, record, identity, summary, std::nullopt, std::nullopt);
    } else if (!record.documents.empty()) {
        setState(SyncSessionState::with(SyncSessionState::Kind::accessRevoked, summary));
    } else {
        setState(SyncSessionState::of(SyncSessionState::Kind::notEnrolled));
    }
}

QCoro::Task<std::expected<SyncDeviceIdentity, SyncSessionFailure>>
SyncSession::ensureDeviceIdentity(QString ownerScope) {
    constexpr auto stage = SyncSessionFailure::Stage::deviceEnrollment;
    const auto self = shared_from_this();
    // A store that cannot be read might hold this machine's registration: registering anew would
    // leave a second device behind, so the stage fails instead. The keychain is read and written
    // on its own threads.
    using Stored = std::expected<std::optional<SyncDeviceIdentity>, SyncKeychainError>;
    // The closures below own the store through this copy and don't touch the session from the
    // keychain thread.
    const std::shared_ptr<SyncDeviceIdentityStore> store = m_deps.deviceIdentityStore;
    std::function<Stored()> load = [store] { return store->load(); };
    const Stored stored = co_await session_async::onKeychainThread<Stored>(std::move(load));
    if (!stored) {
        co_return std::unexpected(SyncSessionFailure{
            stage, QStringLiteral("The device registration could not be read: ") +
                       stored.error().description()});
    }
    // A registration belongs to one account. One saved under another scope isn't used; the steps
    // below register this machine for the current account and save that instead.
    if (*stored && (*stored)->ownerScope == ownerScope) {
        co_return **stored;
    }
    using Descriptor = std::expected<SyncDeviceDescriptor, QString>;
    std::function<Descriptor()> describe = m_deps.deviceDescriptor;
    const Descriptor descriptor =
        co_await session_async::onKeychainThread<Descriptor>(std::move(describe));
    if (!descriptor) {
        co_return std::unexpected(SyncSessionFailure{stage, descriptor.error()});
    }
    const auto enrolled = co_await m_client.enrollDevice(
        descriptor->platform, descriptor->displayName, descriptor->publicKey);
    if (!enrolled) {
        co_return std::unexpected(SyncSessionFailure::fromError(stage, enrolled.error()));
    }
    SyncDeviceIdentity identity{enrolled->deviceId, ownerScope};
    // An unsaved registration would be made again at every start.
    using Saved = std::expected<void, SyncKeychainError>;
    std::function<Saved()> save = [store, identity] { return store->save(identity); };
    if (const Saved saved = co_await session_async::onKeychainThread<Saved>(std::move(save));
        !saved) {
        co_return std::unexpected(SyncSessionFailure{
            stage, QStringLiteral("The device registration could not be saved: ") +
                       saved.error().description()});
    }
    co_return identity;
}

// ---- enrolment

QCoro::Task<> SyncSession::enableSync(QList<Source> sources) {
    const auto self = shared_from_this();
    // The task returns no result, so callers read the outcome from the state. A refusal here or in
    // the next two checks leaves the state as it was.
    if (m_state.kind != SyncSessionState::Kind::notEnrolled) {
        qCInfo(lcSyncSession, "enableSync ignored: not in the notEnrolled state");
        co_return;
    }
    if (!m_bootstrap || !m_deviceIdentity) {
        qCCritical(lcSyncSession, "enableSync without a bootstrap; refusing");
        co_return;
    }
    if (sources.isEmpty()) {
        qCCritical(lcSyncSession,
                   "enableSync with no KEK sources; a vault nobody can open is worse than none");
        co_return;
    }
    // Copied before the first suspension, because the member can be cleared while this coroutine
    // waits, for instance by a sign-out.
    const SyncDeviceIdentity identity = *m_deviceIdentity;
    const auto fail = [this](const QString& text, const LockedLibrarySummary& summary,
                             bool unlockWrapMayRemain = false) {
        qCCritical(lcSyncSession, "vault enrollment failed: %s", qUtf8Printable(text));
        SyncSessionFailure failure{SyncSessionFailure::Stage::vaultEnrollment, text, summary};
        failure.unlockWrapMayRemain = unlockWrapMayRemain;
        setState(SyncSessionState::failed(failure));
    };
    // Another device may have made the library since the record was read: a second key would
    // make every document sealed under the first unreadable here, so read it again first.
    const auto fresh = co_await m_client.bootstrap();
    if (!fresh) {
        fail(message(fresh.error()), LockedLibrarySummary::of(*m_bootstrap));
        co_return;
    }
    setBootstrap(*fresh);
    // Either sign stops the creation. With wraps, decide() goes on to the unlock ladder; with
    // documents alone it reports accessRevoked. A new key is made only for an account that has
    // neither.
    if (!fresh->wraps.empty() || !fresh->documents.empty()) {
        qCInfo(lcSyncSession, "enableSync found a library made elsewhere; opening it instead");
        co_await decide(*fresh, identity);
        co_return;
    }
    const sync::SyncBootstrap record = *fresh;
    const LockedLibrarySummary summary = LockedLibrarySummary::of(record);
    const auto vault = vaultManager(record.ownerScope);
    using CreateResult = std::expected<VaultManager::Created, VaultError>;
    std::function<CreateResult()> create = [vault, sources] { return vault->createVault(sources); };
    auto created = co_await offThread<CreateResult>(std::move(create));
    if (!created) {
        // Locked before the failure is announced, so that listeners don't meet an open vault for a
        // library that was not created.
        vault->lock();
        fail(describe(created.error()), summary);
        co_return;
    }
    // The wraps that open the library away from this machine (a passkey, a recovery code) go
    // first: should anything after them fail, no library is left that only this machine's
    // keychain could open.
    auto pairs = created->second;
    // For sources given as [device, passkey] the upload order becomes passkey, device. The
    // partition is stable, so the caller's order holds within each group.
    std::stable_partition(pairs.begin(), pairs.end(), [](const auto& pair) {
        return pair.first->kind() != VaultKEKKind::device;
    });
    QList<QString> uploaded;
    QList<QString> unlockWraps;  // of `uploaded`, those that open the library elsewhere
    for (const auto& [source, envelope] : pairs) {
        sync::PutKeyWrapRequest request;
        request.kind = rawValue(source->kind());
        request.credentialId = source->credentialId();
        // Only the device wrap is tied to this machine, so only it names the device.
        if (source->kind() == VaultKEKKind::device) {
            request.deviceId = identity.deviceId;
        }
        request.wrappedKey.bytes = envelope;
        request.wrapAlg = QString::fromLatin1(sync_session::wrapAlgorithm);
        request.label = source->label();
        const auto put = co_await m_client.putKeyWrap(request);
        const bool opensElsewhere = source->kind() != VaultKEKKind::device;
        if (!put) {
            // The first failed upload ends the run, and the wraps stored before it are taken back.
            // What comes back are the ids that could not be deleted.
            const QList<QString> left = co_await undoEnrollment(vault, uploaded);
            // A failed request may still have been carried out unless it never reached the server,
            // so the wrap just sent can count as remaining too. Example: the passkey wrap w1 is
            // stored, then the device wrap fails. If w1 is deleted, the flag is false, since a
            // device wrap opens nothing elsewhere; if deleting w1 fails, it is in `left` and the
            // flag becomes true.
            bool unlockWrapMayRemain = opensElsewhere && !put.error().requestNeverReachedServer;
            for (const QString& id : left) {
                unlockWrapMayRemain = unlockWrapMayRemain || unlockWraps.contains(id);
            }
            fail(message(put.error()), summary, unlockWrapMayRemain);
            co_return;
        }
        uploaded.append(put->wrapId);
        if (opensElsewhere) {
            unlockWraps.append(put->wrapId);
        }
    }
    // The stored record predates the wraps just uploaded; without them this machine's device
    // row would show no unlock path until the next refresh.
    if (const auto enrolled = co_await m_client.bootstrap()) {
        setBootstrap(*enrolled);
    }
    // The final argument marks the library as just made: if no engine can be built, the wraps are
    // already stored, and the failure must say that one may remain.
    co_await buildAndAttachEngine(created->first, record, identity, summary, true);
}

// Goes through all the ids even when one can't be deleted, and returns those that are still on the
// service. Locking the vault and clearing the key store follow in either case, so that the key of
// an abandoned library isn't kept on this machine. A failure to clear is only logged and doesn't
// change the answer.
QCoro::Task<QList<QString>> SyncSession::undoEnrollment(std::shared_ptr<VaultManager> vault,
                                                        QList<QString> wrapIds) {
    const auto self = shared_from_this();
    QList<QString> left;
    for (const QString& id : wrapIds) {
        if (const auto removed = co_await m_client.deleteWrap(id); !removed) {
            qCCritical(lcSyncSession, "could not take back the wrap %s of a failed enrollment: %s",
                       qUtf8Printable(id), qUtf8Printable(message(removed.error())));
            left.append(id);
        }
    }
    vault->lock();
    const auto store = m_deps.vaultKeyStore;
    using ClearResult = std::expected<void, VaultKeyStoreError>;
    std::function<ClearResult()> clear = [store] { return store->clear(); };
    const auto cleared = co_await offThread<ClearResult>(std::move(clear));
    if (!cleared) {
        qCCritical(lcSyncSession, "could not remove the key of a failed enrollment: %s",
                   qUtf8Printable(cleared.error().detail));
    }
    co_return left;
}

// ---- unlock

QCoro::Task<> SyncSession::unlock(std::optional<VaultKEKKind> kind) {
    const auto self = shared_from_this();
    if (m_state.kind != SyncSessionState::Kind::locked) {
        qCInfo(lcSyncSession, "unlock ignored: not in the locked state");
        co_return;
    }
    if (!m_bootstrap || !m_deviceIdentity) {
        qCCritical(lcSyncSession, "unlock without a bootstrap; refusing");
        co_return;
    }
    const LockedLibrarySummary summary = m_state.summary.value_or(LockedLibrarySummary{});
    // Set before the first suspension: a second unlock() during the climb then fails the check for
    // locked, so two ladders don't run side by side from here.
    setState(SyncSessionState::with(SyncSessionState::Kind::unlocking, summary));
    const auto vault = vaultManager(m_bootstrap->ownerScope);
    co_await runUnlockLadder(vault, *m_bootstrap, *m_deviceIdentity, summary, kind, std::nullopt);
}

// Tests a key by opening document titles, and the first telling document decides. Documents
// without metadata are skipped, and an error that is neither a crypto nor a decode error moves on
// to the next one. For example, with one empty document and then one that fails to decrypt, the
// answer is false.
bool SyncSession::keyOpensLibrary(const VaultKey& key, const sync::SyncBootstrap& record) {
    const VaultLibraryTitleOpener opener(key);
    for (const sync::SyncDocumentRecord& document : record.documents) {
        if (document.encryptedMetadata.bytes.isEmpty()) {
            continue;
        }
        const auto title = opener.title(document.encryptedMetadata.bytes, document.id);
        if (title) {
            return true;
        }
        // The key could not decrypt this title, so it belongs to another library.
        if (std::holds_alternative<VaultCryptoError>(title.error())) {
            return false;
        }
        if (std::holds_alternative<VaultDecodeError>(title.error())) {
            return true;  // opened; only its content is not a metadata record
        }
    }
    // No document spoke against the key. That includes a library without documents, where a kept
    // key is accepted unchecked.
    return true;
}

QCoro::Task<SyncSession::Ladder> SyncSession::runUnlockLadder(
    std::shared_ptr<VaultManager> vault, sync::SyncBootstrap record, SyncDeviceIdentity identity,
    LockedLibrarySummary summary, std::optional<VaultKEKKind> kind,
    std::optional<QList<Source>> explicitSources) {
    const auto self = shared_from_this();
    QList<Source> sources;
    // Explicit sources replace the usual ones, so the unlockSources hook isn't called at all then.
    if (explicitSources) {
        sources = *explicitSources;
    } else if (m_deps.unlockSources) {
        sources = co_await m_deps.unlockSources(record);
    }
    // The filter covers explicit sources as well. It may leave the list empty, in which case the
    // climb below has no source to try.
    if (kind) {
        QList<Source> kept;
        for (const Source& source : sources) {
            if (source->kind() == *kind) {
                kept.append(source);
            }
        }
        sources = kept;
    }
    const QList<StoredWrap> wraps = storedWraps(record);
    using UnlockResult = std::expected<VaultUnlockOutcome, VaultUnlockError>;
    // The key kept on this machine first, accepted only when it opens this library.
    std::function<UnlockResult()> openStored = [vault, wraps] {
        // No sources are offered in this call, so it can't open a wrap through one of them.
        return vault->unlock(wraps, {}, false);
    };
    const UnlockResult stored = co_await offThread<UnlockResult>(std::move(openStored));
    std::optional<UnlockResult> outcome;
    // An error here isn't reported. It leaves `outcome` empty, and the climb with the real sources
    // follows.
    if (stored && stored->kind == VaultUnlockOutcome::Kind::unlocked && stored->key) {
        if (keyOpensLibrary(*stored->key, record)) {
            outcome = stored;
        } else {
            qCCritical(lcSyncSession,
                       "the stored vault key does not open this library; not using it");
            // Closes the vault again, so the refused key isn't left in use when the climb starts.
            vault->lock();
        }
    }
    if (!outcome) {
        std::function<UnlockResult()> climb = [vault, wraps, sources] {
            return vault->unlock(wraps, sources, true);
        };
        outcome = co_await offThread<UnlockResult>(std::move(climb));
    }
    Ladder ladder;
    if (*outcome) {
        const VaultUnlockOutcome& opened = **outcome;
        switch (opened.kind) {
            case VaultUnlockOutcome::Kind::unlocked:
                qCInfo(lcSyncSession, "vault unlocked via %s",
                       qUtf8Printable(rawValue(opened.via)));
                co_await buildAndAttachEngine(*opened.key, record, identity, summary);
                // buildAndAttachEngine() returns nothing, so the result is read from the state it
                // left behind. The message travels along for unlockWithRecoveryCode(), which
                // passes it to its caller.
                if (m_state.kind == SyncSessionState::Kind::ready) {
                    ladder.result = LadderResult::unlocked;
                } else if (m_state.kind == SyncSessionState::Kind::failed) {
                    ladder.result = LadderResult::failed;
                    ladder.message = m_state.failure ? m_state.failure->message : QString();
                }
                co_return ladder;
            case VaultUnlockOutcome::Kind::notEnrolled:
                qCCritical(
                    lcSyncSession,
                    "ladder reported notEnrolled with live wraps present; treating as locked");
                // Setting notEnrolled here would let enableSync() run for an account that already
                // has wraps, so locked is used, from which unlock() can be tried again.
                setState(SyncSessionState::with(SyncSessionState::Kind::locked, summary));
                co_return ladder;
            case VaultUnlockOutcome::Kind::allAccessRevoked:
                setState(SyncSessionState::with(SyncSessionState::Kind::accessRevoked, summary));
                co_return ladder;
        }
    }
    // The success kinds all return inside the switch above, so from here on the outcome holds an
    // error.
    const VaultUnlockError& error = outcome->error();
    // Each error leads back to locked, whatever its kind, because unlock() and
    // unlockWithRecoveryCode() start from that state only. The switch below just fills in what the
    // caller is told.
    setState(SyncSessionState::with(SyncSessionState::Kind::locked, summary));
    switch (error.kind) {
        case VaultUnlockError::Kind::exhausted:
            qCInfo(lcSyncSession, "unlock exhausted after %lld attempt(s)",
                   static_cast<long long>(error.attempted.size()));
            ladder.result = LadderResult::exhausted;
            ladder.attempted = error.attempted;
            break;
        case VaultUnlockError::Kind::aborted:
            ladder.result = LadderResult::aborted;
            ladder.attempted = {error.abortedKind};
            break;
        case VaultUnlockError::Kind::notUnlocked:
            break;
    }
    co_return ladder;
}

QCoro::Task<> SyncSession::buildAndAttachEngine(VaultKey key, sync::SyncBootstrap record,
                                                SyncDeviceIdentity identity,
                                                LockedLibrarySummary summary,
                                                bool libraryJustMade) {
    const auto self = shared_from_this();
    // Starts out as a failed result, so a session without an engine factory takes the same path as
    // a factory that fails.
    EngineResult built{nullptr, QStringLiteral("no engine factory")};
    if (m_deps.makeEngine) {
        const SyncSessionContext context{record.ownerScope, identity, key, record,
                                         m_deps.clientConfiguration};
        built = co_await m_deps.makeEngine(context);
    }
    if (!built.engine) {
        qCCritical(lcSyncSession, "engine construction failed: %s", qUtf8Printable(built.error));
        // The stage is unlock even for a library made a moment ago; unlockWrapMayRemain is what
        // tells the two cases apart.
        SyncSessionFailure failure{SyncSessionFailure::Stage::unlock, built.error, summary};
        failure.unlockWrapMayRemain = libraryJustMade;
        setState(SyncSessionState::failed(failure));
        co_return;
    }
    if (m_deps.attachEngine) {
        m_deps.attachEngine(built.engine);
    }
    std::shared_ptr<SyncBinder> binder;
    if (SyncCoordinator::shared().makeBinder) {
        binder = SyncCoordinator::shared().makeBinder(m_deps.environment, m_client);
    }
    // Set before the state, so that a listener told of ready already finds the capability. The
    // binder may be null when the coordinator has no factory for it; the key is handed out
    // regardless.
    setBindingCapability(SyncBindingCapability{binder, key});
    setState(SyncSessionState::of(SyncSessionState::Kind::ready));
}

// Gives one engine to three holders: the coordinator, the view of abandoned uploads and the pull
// driver. standardDetach() has to release each of them, so a holder added here needs its
// counterpart there.
void SyncSession::standardAttach(std::shared_ptr<SyncEngineSnapshotSink> engine) {
    SyncCoordinator& coordinator = SyncCoordinator::shared();
    coordinator.setEngine(engine);
    coordinator.setDurableAbandoned(std::make_shared<DurableAbandonedUploads>(engine));
    SyncPullDriver::shared().attach(engine);
}

void SyncSession::standardDetach() {
    SyncCoordinator::shared().setEngine(nullptr);
    // The view reads the detached engine's outbox and would keep that engine alive.
    SyncCoordinator::shared().setDurableAbandoned(nullptr);
    SyncPullDriver::shared().detach();
}

// ---- recovery code, revocation, sign-out

QCoro::Task<RecoveryCodeUnlockOutcome> SyncSession::unlockWithRecoveryCode(RecoveryCode code) {
    const auto self = shared_from_this();
    using Kind = RecoveryCodeUnlockOutcome::Kind;
    // The same entry rule as unlock(): only a locked session takes a code, and a refusal leaves
    // the state unchanged.
    if (m_state.kind != SyncSessionState::Kind::locked) {
        qCInfo(lcSyncSession, "recovery unlock ignored: not in the locked state");
        co_return RecoveryCodeUnlockOutcome{Kind::unavailable, {}};
    }
    if (!m_bootstrap || !m_deviceIdentity) {
        qCCritical(lcSyncSession, "recovery unlock without a bootstrap; refusing");
        co_return RecoveryCodeUnlockOutcome{Kind::unavailable, {}};
    }
    const LockedLibrarySummary summary = m_state.summary.value_or(LockedLibrarySummary{});
    setState(SyncSessionState::with(SyncSessionState::Kind::unlocking, summary));
    const auto vault = vaultManager(m_bootstrap->ownerScope);
    // The entered code is the only source offered, so the ladder doesn't ask for a passkey or any
    // other source on the way.
    const std::optional<QList<Source>> only =
        QList<Source>{std::make_shared<RecoveryCodeKEKSource>(code, std::nullopt)};
    const Ladder ladder = co_await runUnlockLadder(vault, *m_bootstrap, *m_deviceIdentity, summary,
                                                   VaultKEKKind::recoveryCode, only);
    switch (ladder.result) {
        case LadderResult::exhausted:
            // `attempted` tells two cases apart. If it lists recoveryCode, the code was tried and
            // did not open the library, hence wrongLibrary. If it doesn't, the code was not tried,
            // and the answer is unavailable.
            co_return RecoveryCodeUnlockOutcome{
                ladder.attempted.contains(VaultKEKKind::recoveryCode) ? Kind::wrongLibrary
                                                                      : Kind::unavailable,
                {}};
        case LadderResult::failed:
            co_return RecoveryCodeUnlockOutcome{Kind::failed, ladder.message};
        case LadderResult::unlocked:
            capture(TelemetryEvent::syncRecoveryUnlockUsed);
            co_return RecoveryCodeUnlockOutcome{Kind::unlocked, {}};
        case LadderResult::aborted:
        case LadderResult::notUnlocked:
            break;
    }
    co_return RecoveryCodeUnlockOutcome{Kind::unavailable, {}};
}

QCoro::Task<std::expected<void, std::variant<SyncSessionActionError, SyncRequestFailure>>>
SyncSession::addRecoveryCodeWrap(std::shared_ptr<RecoveryCodeKEKSource> source) {
    const auto self = shared_from_this();
    // Needs the open vault of a ready session, because the new wrap is made from the key that the
    // vault already holds.
    if (m_state.kind != SyncSessionState::Kind::ready || !m_vault) {
        co_return std::unexpected(SyncSessionActionError::notReady);
    }
    const auto vault = m_vault;
    using Wrapped = std::pair<std::optional<QByteArray>, QString>;
    // The error is turned into text on the worker thread, so the result that crosses back is just
    // an envelope or a message.
    std::function<Wrapped()> wrap = [vault, source] {
        auto added = vault->addWrap(*source);
        return added ? Wrapped{*added, {}}
                     : Wrapped{std::nullopt, describeManagerError(added.error())};
    };
    const Wrapped envelope = co_await offThread<Wrapped>(std::move(wrap));
    if (!envelope.first) {
        // Wrapping failed on this computer: nothing was sent.
        co_return std::unexpected(SyncRequestFailure{envelope.second, true});
    }
    // No device id or credential id is set, since a recovery code belongs to no machine and no
    // passkey.
    sync::PutKeyWrapRequest request;
    request.kind = rawValue(VaultKEKKind::recoveryCode);
    request.wrappedKey.bytes = *envelope.first;
    request.wrapAlg = QString::fromLatin1(sync_session::wrapAlgorithm);
    request.label = source->label();
    const auto put = co_await m_client.putKeyWrap(request);
    if (!put) {
        // Passes on whether the request ever reached the server. If it did, the wrap may exist in
        // spite of the error.
        co_return std::unexpected(
            SyncRequestFailure{message(put.error()), put.error().requestNeverReachedServer});
    }
    // The wrap is stored by now, so a failed read doesn't fail the action; it leaves the older
    // record in place.
    if (const auto fresh = co_await m_client.bootstrap()) {
        setBootstrap(*fresh);
    }
    capture(TelemetryEvent::syncRecoveryKitGenerated);
    co_return {};
}

QCoro::Task<std::expected<void, std::variant<SyncSessionActionError, QString>>>
SyncSession::revokeUnlockPaths(QList<QString> wrapIds) {
    const auto self = shared_from_this();
    if (m_state.kind != SyncSessionState::Kind::ready) {
        co_return std::unexpected(SyncSessionActionError::notReady);
    }
    // The check below must run against the service's present list: judged by an older record, a
    // removal could take the last path without noticing. When the list can't be read, nothing is
    // deleted.
    const auto confirmed = co_await m_client.bootstrap();
    if (!confirmed) {
        qCCritical(lcSyncSession, "could not confirm the wrap list before revoking: %s",
                   qUtf8Printable(message(confirmed.error())));
        co_return std::unexpected(SyncSessionActionError::couldNotConfirmUnlockPaths);
    }
    setBootstrap(*confirmed);
    // std::includes needs both ranges sorted, which std::set provides; it also folds duplicate
    // ids, so the comparison of the two sets is exact.
    const std::set<QString> requested(wrapIds.begin(), wrapIds.end());
    std::set<QString> live;
    for (const sync::SyncKeyWrapRecord& wrap : confirmed->wraps) {
        live.insert(wrap.id);
    }
    // With live paths {a, b, c}, a request for {a, x} or for nothing is refused as unknown, {a, b,
    // c} as removing the last path, and {a, b} goes ahead and leaves c.
    if (requested.empty() ||
        !std::includes(live.begin(), live.end(), requested.begin(), requested.end())) {
        co_return std::unexpected(SyncSessionActionError::unknownUnlockPath);
    }
    if (requested == live) {
        co_return std::unexpected(SyncSessionActionError::wouldRemoveLastUnlockPath);
    }
    // Stops at the first failure. Paths deleted before it stay deleted, and the stored record
    // isn't read again in that case.
    for (const QString& id : wrapIds) {
        const auto removed = co_await m_client.deleteWrap(id);
        if (!removed) {
            co_return std::unexpected(message(removed.error()));
        }
    }
    const auto after = co_await m_client.bootstrap();
    // The paths are gone already, so a failed read still counts as success. This machine's own
    // revocation, if there was one, is then applied by the next refresh().
    if (!after) {
        co_return {};
    }
    setBootstrap(*after);
    // True when the request took away this machine's own path. The session is then locked and not
    // accessRevoked, because the check above left at least one path that can still open the
    // library.
    if (m_deviceIdentity && co_await applyRevocations(*after, m_deviceIdentity->deviceId)) {
        setState(SyncSessionState::with(SyncSessionState::Kind::locked,
                                        LockedLibrarySummary::of(*after)));
    }
    co_return {};
}

// Answers whether this machine lost its unlock path. It detaches the engine but doesn't set the
// state: refresh() leaves that to decide(), and revokeUnlockPaths() sets locked itself.
QCoro::Task<bool> SyncSession::applyRevocations(sync::SyncBootstrap record, QString deviceId) {
    const auto self = shared_from_this();
    if (!record.revokedWraps || record.revokedWraps->empty()) {
        co_return false;
    }
    const auto vault = vaultManager(record.ownerScope);
    const QList<RevokedWrap> revoked = revokedWraps(record);
    const QList<StoredWrap> live = storedWraps(record);
    using Verdict = std::expected<bool, VaultKeyStoreError>;
    std::function<Verdict()> apply = [vault, deviceId, revoked, live] {
        return vault->applyRevocation(deviceId, revoked, live);
    };
    const auto verdict = co_await offThread<Verdict>(std::move(apply));
    // Only a clear "no" ends here. An error from the key store is handled like a "yes", so the
    // engine is detached even if the stored copy of the key could not be removed.
    if (verdict && !*verdict) {
        co_return false;
    }
    if (!verdict) {
        qCCritical(lcSyncSession,
                   "cleared this device's vault key in memory but the store refused: %s",
                   qUtf8Printable(verdict.error().detail));
    }
    qCInfo(lcSyncSession, "this device's unlock path was revoked; dropped the cached vault key");
    if (m_deps.detachEngine) {
        m_deps.detachEngine();
    }
    // The capability carries the vault key, so it must go together with the engine.
    setBindingCapability(std::nullopt);
    co_return true;
}

QCoro::Task<> SyncSession::signOut() {
    const auto self = shared_from_this();
    // Comes before resetAccountState(), which lets go of the vault pointer; afterwards there would
    // be nothing left to lock.
    if (m_vault) {
        m_vault->lock();
    }
    // Clears the device identity in memory only. The saved registration stays in its store, so the
    // same account signing in again finds it in ensureDeviceIdentity() and doesn't register a
    // second device.
    resetAccountState();
    if (m_deps.commitLedger) {
        m_deps.commitLedger->clear();
    }
    // Last, so that listeners to the state change find the account's data gone and the ledger
    // cleared.
    setState(SyncSessionState::of(SyncSessionState::Kind::signedOut));
    co_return;
}

}  // namespace vivevod

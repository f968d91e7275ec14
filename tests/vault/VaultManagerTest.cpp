/*
 * Exercises a vault key's life through VaultManager: creating it, wrapping it for several sources,
 * unlocking it again, locking it and reacting to revoked devices. Scripted sources supply fixed
 * key material and count how often they are asked, so a test can tell which rung of the unlock
 * ladder gave the key. An in-memory store stands in for the local key store and is shared with the
 * manager, which lets a test inspect what was saved. Envelopes for unlock tests are sealed
 * directly with VaultKeyWrap, without first creating a vault.
 */
#include "RecoveryCode.h"
#include "VaultKeyWrap.h"
#include "VaultManager.h"
#include "VaultTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// Managers, stamped stores and sealed envelopes must agree on this scope; a second scope appears
// only where a mismatch is the point.
const QString kScope = QStringLiteral("owner-1");

// A source with fixed material per params; can be told to fail with a given error.
class ScriptedSource final : public VaultKEKSource {
  public:
    ScriptedSource(VaultKEKKind kind, QByteArray material,
                   std::optional<QByteArray> credential = std::nullopt)
        : m_kind(kind), m_material(std::move(material)), m_credential(std::move(credential)) {}
    VaultKEKKind kind() const override { return m_kind; }
    std::optional<QByteArray> credentialId() const override { return m_credential; }
    std::optional<QString> label() const override { return QStringLiteral("label"); }
    std::expected<VaultKEKSecret, VaultError> secret(
        const std::optional<QByteArray>& params) override {
        // Counted before the failure check, so a refused attempt shows up in calls too.
        ++calls;
        if (failure) {
            return std::unexpected(*failure);
        }
        // Passing params back unchanged lets an existing envelope be opened with the values it was
        // sealed with. Without params the source makes up 32 bytes filled with the call number, so
        // a first call yields 32 bytes of 0x01.
        return VaultKEKSecret{m_material, params.value_or(QByteArray(32, char(calls)))};
    }
    int calls = 0;
    std::optional<VaultError> failure;

  private:
    VaultKEKKind m_kind;
    QByteArray m_material;
    std::optional<QByteArray> m_credential;
};

// Builds the record the ladder walks over. The envelope is taken as it is, so tests that never get
// as far as opening it can pass a placeholder such as "x".
StoredWrap wrapOf(const QString& id, VaultKEKKind kind, const QByteArray& envelope,
                  std::optional<QByteArray> credential = std::nullopt,
                  std::optional<QString> device = std::nullopt, bool revoked = false) {
    return StoredWrap{id,           kind,   std::move(credential), std::move(device), envelope,
                      std::nullopt, revoked};
}

// The kind given here is sealed into the envelope and is independent of the kind on the StoredWrap
// around it; abortingErrorsStopTheLadder relies on that to build a mismatch.
QByteArray envelopeFor(const VaultKey& key, VaultKEKKind kind, const QByteArray& material) {
    return *VaultKeyWrap::seal(key, material, QByteArray(16, 's'), kind, kScope);
}

}  // namespace

class VaultManagerTest : public QObject {
    Q_OBJECT

  private slots:
    // Wraps come back in the order of the sources, each paired with the source that produced it,
    // which is why the checks can index them.
    void createHoldsAndSavesAfterTheLastWrap() {
        auto store = std::make_shared<InMemoryVaultKeyStore>();
        VaultManager manager(kScope, store);
        auto device = std::make_shared<ScriptedSource>(VaultKEKKind::device, "d");
        auto recovery = std::make_shared<RecoveryCodeKEKSource>(*RecoveryCode::generate(),
                                                                QStringLiteral("Kit"));
        const auto created = manager.createVault({device, recovery});
        QVERIFY(created);
        const auto& [key, wraps] = *created;
        QCOMPARE(wraps.size(), 2);
        QCOMPARE(wraps[0].first, VaultManager::Source(device));
        // 32 bytes is the scripted source's fallback size, which shows that creation asks for a
        // secret without giving params. The real recovery source picks 16 bytes of its own.
        QCOMPARE(VaultKeyWrap::parse(wraps[0].second)->params.size(), 32);
        QCOMPARE(VaultKeyWrap::parse(wraps[1].second)->params.size(), 16);
        // Opening through the source proves that the params kept in the envelope are enough to
        // derive the same secret again.
        QCOMPARE(VaultKeyWrap::open(wraps[1].second, *recovery, kScope)->rawBytes(),
                 key.rawBytes());
        QVERIFY(manager.isUnlocked());
        QCOMPARE(store->storedKey()->rawBytes(), key.rawBytes());
        QCOMPARE(store->stampedOwnerScope(), std::optional<QString>(kScope));
        // An empty source list is valid: creation succeeds and returns no wraps, even on a manager
        // that is already unlocked.
        QCOMPARE(manager.createVault({})->second.size(), 0);
    }

    // The failing source is second, so the error arrives when the first source could already have
    // been wrapped. Neither the manager nor the store may keep a key from such a half-finished
    // creation, and the source's error is returned unchanged.
    void failedCreateChangesNothing() {
        auto store = std::make_shared<InMemoryVaultKeyStore>();
        VaultManager manager(kScope, store);
        auto good = std::make_shared<ScriptedSource>(VaultKEKKind::device, "d");
        auto bad = std::make_shared<ScriptedSource>(VaultKEKKind::passkeyPRF, "p");
        bad->failure = VaultSourceError{QStringLiteral("passkey"), 4, {}, false, false};
        QCOMPARE(manager.createVault({good, bad}).error(), *bad->failure);
        QVERIFY(!manager.isUnlocked());
        QVERIFY(!store->storedKey());
        auto recovery = std::make_shared<ScriptedSource>(VaultKEKKind::recoveryCode, "r");
        // Adding a wrap needs the key in memory, so it is refused until a creation has succeeded.
        QCOMPARE(std::get<VaultUnlockError>(manager.addWrap(*recovery).error()).kind,
                 VaultUnlockError::Kind::notUnlocked);
        QVERIFY(manager.createVault({good}));
        const QByteArray extra = *manager.addWrap(*recovery);
        QCOMPARE(VaultKeyWrap::open(extra, "r", kScope)->rawBytes(),
                 manager.vaultKey()->rawBytes());
        // Locking drops only the key in memory; the stored copy stays, so a later unlock can use
        // it.
        manager.lock();
        QVERIFY(!manager.isUnlocked());
        QVERIFY(store->storedKey());
    }

    // The store holds a key with the right scope here, yet the manager stays locked: without a
    // live wrap the local copy must not open the vault. An empty list means not enrolled, while a
    // list holding only revoked wraps means access was withdrawn.
    void unlockWithoutLiveWraps() {
        auto store = std::make_shared<InMemoryVaultKeyStore>(freshKey(), kScope);
        VaultManager manager(kScope, store);
        QCOMPARE(manager.unlock({}, {}, false)->kind, VaultUnlockOutcome::Kind::notEnrolled);
        const StoredWrap revoked =
            wrapOf("w", VaultKEKKind::device, "x", std::nullopt, std::nullopt, true);
        QCOMPARE(manager.unlock({revoked}, {}, false)->kind,
                 VaultUnlockOutcome::Kind::allAccessRevoked);
        QVERIFY(!manager.isUnlocked());
    }

    void localStoreComesFirstUnlessSkipped() {
        const VaultKey key = freshKey();
        auto store = std::make_shared<InMemoryVaultKeyStore>(key, kScope);
        VaultManager manager(kScope, store);
        auto source = std::make_shared<ScriptedSource>(VaultKEKKind::recoveryCode, "r");
        const QList<StoredWrap> wraps{wrapOf("w", VaultKEKKind::recoveryCode,
                                             envelopeFor(key, VaultKEKKind::recoveryCode, "r"))};
        const auto fromStore = *manager.unlock(wraps, {source}, false);
        // A key from the local store is reported as device, although the only wrap is a recovery
        // code; the source's zero calls confirm that no wrap was opened.
        QCOMPARE(fromStore.via, VaultKEKKind::device);
        QCOMPARE(fromStore.key->rawBytes(), key.rawBytes());
        QCOMPARE(source->calls, 0);
        // Drops the held key so the next unlock has to find it again. Its last argument, true,
        // passes over the store, which still has the key.
        manager.lock();
        const auto fromWrap = *manager.unlock(wraps, {source}, true);
        QCOMPARE(fromWrap.via, VaultKEKKind::recoveryCode);
        QCOMPARE(source->calls, 1);
        // Another owner scope never gets the stored key.
        VaultManager other(QStringLiteral("owner-2"), store);
        // With no sources given, only the store could have answered, so ending exhausted shows
        // that it held the key back.
        QCOMPARE(other.unlock(wraps, {}, false).error().kind, VaultUnlockError::Kind::exhausted);
    }

    void ladderOrderAndMatching() {
        const VaultKey key = freshKey();
        auto store = std::make_shared<InMemoryVaultKeyStore>();
        VaultManager manager(kScope, store);
        const QByteArray credential("cred-1");
        auto passkey = std::make_shared<ScriptedSource>(VaultKEKKind::passkeyPRF, "p", credential);
        auto otherPasskey =
            std::make_shared<ScriptedSource>(VaultKEKKind::passkeyPRF, "p", QByteArray("cred-2"));
        auto wrongCode = std::make_shared<ScriptedSource>(VaultKEKKind::recoveryCode, "wrong");
        const QList<StoredWrap> passkeyOnly{wrapOf("p1", VaultKEKKind::passkeyPRF,
                                                   envelopeFor(key, VaultKEKKind::passkeyPRF, "p"),
                                                   credential)};
        // A wrap with no matching source is skipped and does not count as attempted. The same goes
        // for a passkey source whose credential id differs, cred-2 against cred-1, and that source
        // is never asked.
        QCOMPARE(manager.unlock(passkeyOnly, {}, false).error().attempted, {});
        QCOMPARE(manager.unlock(passkeyOnly, {otherPasskey}, false).error().attempted, {});
        QCOMPARE(otherPasskey->calls, 0);

        const QList<StoredWrap> twoCodes{wrapOf("r1", VaultKEKKind::recoveryCode,
                                                envelopeFor(key, VaultKEKKind::recoveryCode, "r")),
                                         wrapOf("r2", VaultKEKKind::recoveryCode,
                                                envelopeFor(key, VaultKEKKind::recoveryCode, "r"))};
        // Attempts are recorded per wrap, not per source: one wrong code tried on two wraps gives
        // two entries.
        const auto exhausted = manager.unlock(twoCodes, {wrongCode}, false).error();
        QCOMPARE(exhausted.kind, VaultUnlockError::Kind::exhausted);
        QCOMPARE(exhausted.attempted,
                 (QList<VaultKEKKind>{VaultKEKKind::recoveryCode, VaultKEKKind::recoveryCode}));

        // A passkey cancel falls through to the recovery code.
        passkey->failure = VaultSourceError{QStringLiteral("passkey"), 5, {}, false, false};
        auto rightCode = std::make_shared<ScriptedSource>(VaultKEKKind::recoveryCode, "r");
        // The recovery source is listed first, yet the passkey is asked once. Had the code been
        // tried first it would have succeeded and left that count at 0, so source order does not
        // decide the ladder.
        const auto outcome = *manager.unlock(passkeyOnly + twoCodes, {rightCode, passkey}, false);
        QCOMPARE(outcome.via, VaultKEKKind::recoveryCode);
        QCOMPARE(passkey->calls, 1);
        // The store was empty at the start, so this shows that unlocking through a wrap also saves
        // the key locally.
        QCOMPARE(store->storedKey()->rawBytes(), key.rawBytes());

        // A passkey wrap without credential id is tried with a source without one.
        auto anyPasskey = std::make_shared<ScriptedSource>(VaultKEKKind::passkeyPRF, "p");
        // A new manager with an empty store is needed, because the first one now has the key
        // stored and would answer from there.
        VaultManager fresh(kScope, std::make_shared<InMemoryVaultKeyStore>());
        const QList<StoredWrap> anonymous{wrapOf("p2", VaultKEKKind::passkeyPRF,
                                                 envelopeFor(key, VaultKEKKind::passkeyPRF, "p"))};
        QCOMPARE(fresh.unlock(anonymous, {anyPasskey}, false)->via, VaultKEKKind::passkeyPRF);
    }

    void abortingErrorsStopTheLadder() {
        const VaultKey key = freshKey();
        VaultManager manager(kScope, std::make_shared<InMemoryVaultKeyStore>());
        const QList<StoredWrap> wraps{
            wrapOf("d", VaultKEKKind::device, envelopeFor(key, VaultKEKKind::device, "d")),
            wrapOf("r", VaultKEKKind::recoveryCode,
                   envelopeFor(key, VaultKEKKind::recoveryCode, "r"))};
        auto recovery = std::make_shared<ScriptedSource>(VaultKEKKind::recoveryCode, "r");
        // One case sets the last flag, the other the flag before it, and either stops the ladder.
        // The passkey failure in ladderOrderAndMatching has both clear and falls through.
        for (const VaultSourceError& stop :
             {VaultSourceError{QStringLiteral("device"), 1, {}, false, true},
              VaultSourceError{QStringLiteral("recovery-prompt"), 1, {}, true, false}}) {
            auto device = std::make_shared<ScriptedSource>(VaultKEKKind::device, "d");
            device->failure = stop;
            const auto error = manager.unlock(wraps, {device, recovery}, false).error();
            QCOMPARE(error.kind, VaultUnlockError::Kind::aborted);
            // The reported kind belongs to the wrap being tried, even when the error itself names
            // the recovery prompt.
            QCOMPARE(error.abortedKind, VaultKEKKind::device);
            QCOMPARE(error.underlying, std::optional<VaultError>(stop));
            // This source would have opened the second wrap, so zero calls prove that the ladder
            // stopped. It is shared by both rounds, so the count covers both.
            QCOMPARE(recovery->calls, 0);
        }
        // A wrap whose header names another kind fails that attempt only.
        const QList<StoredWrap> mislabeled{
            wrapOf("x", VaultKEKKind::device, envelopeFor(key, VaultKEKKind::recoveryCode, "d")),
            wrapOf("d", VaultKEKKind::device, envelopeFor(key, VaultKEKKind::device, "d"))};
        auto device = std::make_shared<ScriptedSource>(VaultKEKKind::device, "d");
        QCOMPARE(manager.unlock(mislabeled, {device}, false)->via, VaultKEKKind::device);
        // Both envelopes use the material "d", so only the kind in the header sets them apart. One
        // call means the mismatch was found before the source was asked.
        QCOMPARE(device->calls, 1);
    }

    void revocation() {
        using V = VaultRevocationVerdict;
        const QList<RevokedWrap> revoked{
            {QStringLiteral("w1"), VaultKEKKind::device, QStringLiteral("mac-1")},
            {QStringLiteral("w2"), VaultKEKKind::device, std::nullopt}};
        const QList<StoredWrap> live{
            wrapOf("w3", VaultKEKKind::device, "x", std::nullopt, QStringLiteral("mac-1"), true)};
        // A missing device id must not match w2, whose device id is missing as well.
        QCOMPARE(VaultManager::revocationVerdict({}, revoked, {}), V::noStatement);
        QCOMPARE(VaultManager::revocationVerdict(QStringLiteral("mac-2"), revoked, {}),
                 V::noStatement);
        QCOMPARE(VaultManager::revocationVerdict(QStringLiteral("mac-1"), revoked, live),
                 V::stillHasALiveWrap);
        QCOMPARE(VaultManager::revocationVerdict(QStringLiteral("mac-1"), revoked, {}), V::revoked);

        auto store = std::make_shared<InMemoryVaultKeyStore>();
        VaultManager manager(kScope, store);
        // Creating with no sources is enough to put a key both in memory and in the store.
        QVERIFY(manager.createVault({}));
        QCOMPARE(manager.applyRevocation(QStringLiteral("mac-1"), revoked, live).value(), false);
        QVERIFY(manager.isUnlocked());
        // Unlike lock(), an applied revocation clears the stored key as well, so the next unlock
        // cannot bring it back from there.
        QCOMPARE(manager.applyRevocation(QStringLiteral("mac-1"), revoked, {}).value(), true);
        QVERIFY(!manager.isUnlocked());
        QVERIFY(!store->storedKey());
    }

    void inMemoryStoreStamps() {
        const VaultKey key = freshKey();
        InMemoryVaultKeyStore unstamped(key);
        QCOMPARE(unstamped.stampedOwnerScope(), std::nullopt);
        // The first load of an unstamped key succeeds and stamps it with the caller's scope; from
        // then on another scope gets an empty value rather than an error.
        QCOMPARE(unstamped.load(kScope).value()->rawBytes(), key.rawBytes());
        QCOMPARE(unstamped.stampedOwnerScope(), std::optional<QString>(kScope));
        QVERIFY(!unstamped.load(QStringLiteral("other")).value());
        // Swapping the key beneath the stamp makes even the right scope come back empty, so a
        // stamp vouches for one particular key and not just for an owner.
        unstamped.replaceKeyKeepingStamp(freshKey());
        QVERIFY(!unstamped.load(kScope).value());
        QVERIFY(unstamped.clear());
        QVERIFY(!unstamped.load(kScope).value());
    }

    // Covers results, not timing: two empty inputs are equal, and a shared prefix such as "abc"
    // and "abcd" is not enough.
    void constantTimeComparison() {
        QVERIFY(constantTimeEqual({}, {}));
        QVERIFY(constantTimeEqual("abc", "abc"));
        QVERIFY(!constantTimeEqual("abc", "abd"));
        QVERIFY(!constantTimeEqual("abc", "abcd"));
        QVERIFY(!constantTimeEqual("abc", {}));
    }
};

// Q_OBJECT is used inside a .cpp file, so the generated .moc has to be included after the class.
VIVEVOD_REGISTER_TEST(VaultManagerTest);
#include "VaultManagerTest.moc"

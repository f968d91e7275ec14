/*
 * Drives SyncSession against an in-process fake service and checks its states, the wraps left on
 * the service, the kept key and the shared engine. A SyncAccount plays the service side and each
 * Home one machine, so two Homes over one account stand for two computers. The session tests run
 * each call to its end through run() before looking at anything, and compare what the session
 * holds with a fresh read through the account's own client. Attaching an engine changes
 * process-wide singletons (SyncCoordinator, SyncPullDriver), so a test detaches before another
 * machine takes over, and cleanup() detaches again after each test.
 */
#include "SyncSessionTestSupport.h"

#include "support/TestRegistry.h"

#include "BoundDocumentMetadata.h"
#include "SealedDocument.h"
#include "SyncPullTrace.h"
#include "VaultKey.h"
#include "syncsession/DocumentSyncCoordination.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using Kind = SyncSessionState::Kind;

namespace {

// Blocks the test on a coroutine while an event loop keeps spinning, so network replies and queued
// signals are still delivered. The task is moved along because QCoro tasks cannot be copied.
template <typename T>
T run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
// Task<> is Task<void>. As a non-template this overload is preferred over the one above for calls
// that yield nothing.
void run(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// Keeps the record's order and any duplicates, so comparing with a literal list checks order and
// count as well as the kinds present.
QStringList kinds(const sync::SyncBootstrap& record) {
    QStringList out;
    for (const auto& wrap : record.wraps) {
        out << wrap.kind;
    }
    return out;
}

// The ids of the account's devices in a record, in its order.
QStringList sessionRecordDeviceIds(const sync::SyncBootstrap& record) {
    QStringList out;
    for (const auto& device : record.devices) {
        out << device.id;
    }
    return out;
}

}  // namespace

class SyncSessionTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest calls this after each test function and each data row, also when a check failed. A
    // failed QCOMPARE returns from the test at once, so a detach at the end of the test body would
    // be skipped and its engine would stay attached for the next one.
    void cleanup() { SyncSession::standardDetach(); }

    // One account from its first sign-in to sign-out, over two machines: enrolment with a
    // device and a passkey wrap, a recovery-code wrap, the second machine unlocking with the
    // code (asked once; a cancel leaves it locked), revocation of every wrap, sign-out.
    void accountLifecycleAcrossTwoMachines() {
        SyncAccount account;
        Home first;
        auto session = first.session(account);
        // A new session reports signedOut and posts nothing until its first refresh, even though
        // Home already says the account is signed in.
        QCOMPARE(session->state().kind, Kind::signedOut);
        QCOMPARE(first.posts, 0);

        // The account has no wraps yet, so the refresh passes through preparing and ends in
        // notEnrolled, with one post for each of the two states. The device identity and the vault
        // scope are already set by then, before any key exists.
        run(session->refresh());
        QCOMPARE(first.seen, (QList<Kind>{Kind::preparing, Kind::notEnrolled}));
        QCOMPARE(first.posts, 2);
        QVERIFY(session->deviceIdentity());
        QCOMPARE(session->vaultScope(), std::optional<QString>(account.ownerScope));

        run(session->enableSync({first.deviceSource(), first.registerPasskey()}));
        QCOMPARE(session->state().kind, Kind::ready);
        QVERIFY(session->bindingCapability());
        QVERIFY(SyncCoordinator::shared().engine());
        QVERIFY(SyncCoordinator::shared().durableAbandoned());
        QCOMPARE(SyncPullDriver::shared().puller(), SyncCoordinator::shared().engine());
        // The passkey's wrap went up first.
        const sync::SyncBootstrap enrolled = account.bootstrap();
        // enableSync was handed the device source first and the passkey second, so the upload
        // order is its own choice and not that of the argument list. The fault test below depends
        // on this order for its row names.
        QCOMPARE(kinds(enrolled), (QStringList{"passkey_prf", "device"}));
        // Just the device wrap carries a device id. The passkey wrap has none, as it is not tied
        // to one machine.
        QCOMPARE(enrolled.wraps[1].deviceId,
                 std::optional<QString>(session->deviceIdentity()->deviceId));
        QCOMPARE(enrolled.wraps[0].deviceId, std::nullopt);
        for (const auto& wrap : enrolled.wraps) {
            QCOMPARE(wrap.wrapAlg, QStringLiteral("FOLW1-HKDF-AESGCM"));
        }
        QVERIFY(first.keyStore->storedKey());
        // The session's own record is current at once: this machine and both wraps.
        QCOMPARE(sessionRecordDeviceIds(*session->bootstrap()),
                 QStringList{session->deviceIdentity()->deviceId});
        QCOMPARE(session->bootstrap()->wraps, enrolled.wraps);

        const RecoveryCode recovery = *RecoveryCode::generate();
        QVERIFY(run(session->addRecoveryCodeWrap(
            std::make_shared<RecoveryCodeKEKSource>(recovery, QStringLiteral("Kit")))));
        QCOMPARE(kinds(account.bootstrap()),
                 (QStringList{"passkey_prf", "device", "recovery_code"}));
        // The list belongs to this Home and has gathered everything since its session was made.
        // One entry in total means that enabling sync captured nothing and the recovery code alone
        // was reported.
        QCOMPARE(first.captured.size(), 1);
        QCOMPARE(first.captured[0].first, TelemetryEvent::syncRecoveryKitGenerated);
        // Clears the shared engine so that the second machine can attach its own. The first
        // session object stays alive, as its key is compared with the second machine's further
        // down.
        SyncSession::standardDetach();

        // The second machine: its own keyring, no passkey; the writer cancels the prompt.
        Home second;
        // With an empty key store and no passkey sources, the recovery code is the one unlock
        // source this machine has.
        second.usePasskeys = false;
        // An empty answer stands for a cancelled prompt. It has to end in locked, not failed, so
        // that a later refresh can ask again.
        auto declined = std::make_shared<ScriptedRecoveryCode>(std::nullopt);
        second.recoveryCode = declined;
        auto other = second.session(account);
        run(other->refresh());
        QCOMPARE(other->state().kind, Kind::locked);
        QCOMPARE(declined->asked.load(), 1);
        // The machine registered by this refresh is in the record it keeps.
        QCOMPARE(sessionRecordDeviceIds(*other->bootstrap()),
                 sessionRecordDeviceIds(account.bootstrap()));
        QVERIFY(sessionRecordDeviceIds(*other->bootstrap())
                    .contains(other->deviceIdentity()->deviceId));
        // No document has been created yet, so the summary of the locked library equals a
        // default-constructed one.
        QCOMPARE(other->state().summary,
                 std::optional<LockedLibrarySummary>(LockedLibrarySummary{}));

        // Check again: the code is asked once and opens the library.
        auto typed = std::make_shared<ScriptedRecoveryCode>(recovery);
        // The session's unlockSources callback reads this field from Home on each call, so a new
        // provider takes effect in the existing session at its next refresh.
        second.recoveryCode = typed;
        run(other->refresh());
        QCOMPARE(other->state().kind, Kind::ready);
        QCOMPARE(typed->asked.load(), 1);
        // Compares raw bytes to show that the code recovered the first machine's key; a newly made
        // key would also have reached ready.
        QCOMPARE(other->bindingCapability()->vaultKey.rawBytes(),
                 session->bindingCapability()->vaultKey.rawBytes());

        // Every wrap taken away (and a document on the service): access is revoked.
        QCOMPARE(run(other->revokeUnlockPaths({})).error(),
                 (std::variant<SyncSessionActionError, QString>(
                     SyncSessionActionError::unknownUnlockPath)));
        QList<QString> all;
        for (const auto& wrap : account.bootstrap().wraps) {
            all << wrap.id;
        }
        // The request names all three wraps and is refused as a whole: the count of 3 afterwards
        // shows that none was deleted before the refusal.
        QCOMPARE(run(other->revokeUnlockPaths(all)).error(),
                 (std::variant<SyncSessionActionError, QString>(
                     SyncSessionActionError::wouldRemoveLastUnlockPath)));
        QCOMPARE(account.bootstrap().wraps.size(), std::size_t(3));
        // The session will not remove the last path itself, so a plain client deletes the wraps
        // behind its back. With no wraps and no documents the very first refresh ended in
        // notEnrolled; here a document is left without a wrap and the refresh ends in
        // accessRevoked.
        sync::SyncClient client = account.client();
        QVERIFY(run(client.createDocument("FOLM")));
        for (const QString& id : all) {
            QVERIFY(run(client.deleteWrap(id)));
        }
        // This Home has already counted the posts of two refreshes, so the check uses the
        // difference.
        const int before = second.posts;
        run(other->refresh());
        QCOMPARE(other->state().kind, Kind::accessRevoked);
        QCOMPARE(other->state().summary->documentCount, 1);
        QVERIFY(!other->bindingCapability());
        QCOMPARE(second.posts, before + 2);

        // Signing out has to drop the account's record and vault and also empty both shared
        // singletons, or pulls could go on for an account that is gone.
        run(other->signOut());
        QCOMPARE(other->state().kind, Kind::signedOut);
        QVERIFY(!other->bootstrap());
        QVERIFY(!other->vault());
        QVERIFY(!SyncCoordinator::shared().engine());
        QVERIFY(!SyncPullDriver::shared().puller());
    }

    // A fault at each enrolment step ends in failed(vaultEnrollment) and takes back what was
    // uploaded: no live wrap on the service, no key kept on this machine.
    void enrolmentFaultLeavesNothingBehind_data() {
        // The column holds the number of wrap uploads to let through before the refused one: 0
        // refuses the first, the passkey's, and 1 refuses the second, the device's.
        QTest::addColumn<int>("failingUpload");
        QTest::newRow("passkey wrap") << 0;
        QTest::newRow("device wrap") << 1;
    }
    void enrolmentFaultLeavesNothingBehind() {
        QFETCH(int, failingUpload);
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        run(session->refresh());
        QCOMPARE(session->state().kind, Kind::notEnrolled);
        // Faults are queued per path and an empty one lets its request pass. The device row
        // therefore queues one empty fault and then the 503, while the passkey row queues the 503
        // alone.
        for (int i = 0; i < failingUpload; ++i) {
            account.backend.queueFault(QStringLiteral("/v1/me/sync/wraps"), {});
        }
        FakeBackendService::Fault refused;
        refused.status = 503;
        refused.body = R"({"ok":false,"error":"unavailable"})";
        account.backend.queueFault(QStringLiteral("/v1/me/sync/wraps"), refused);

        run(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        QCOMPARE(session->state().kind, Kind::failed);
        QCOMPARE(session->state().failure->stage, SyncSessionFailure::Stage::vaultEnrollment);
        QVERIFY(!session->state().failure->message.isEmpty());
        // In the device row the passkey wrap had already been accepted, so an empty list shows
        // that it was deleted again. In the passkey row nothing had been stored.
        QVERIFY(account.bootstrap().wraps.empty());
        QVERIFY(!home.keyStore->storedKey());
        QVERIFY(!session->vault()->isUnlocked());
        QVERIFY(!SyncCoordinator::shared().engine());

        // Trying again starts over cleanly.
        run(session->refresh());
        QCOMPARE(session->state().kind, Kind::notEnrolled);
    }

    // A dismissed passkey prompt is one failed attempt: the ladder goes on to the recovery code.
    void dismissedPasskeyFallsThroughToTheRecoveryCode() {
        SyncAccount account;
        Home first;
        auto session = first.session(account);
        run(session->refresh());
        run(session->enableSync({first.deviceSource(), first.registerPasskey()}));
        const RecoveryCode recovery = *RecoveryCode::generate();
        const auto kit = std::make_shared<RecoveryCodeKEKSource>(recovery, QStringLiteral("Kit"));
        QVERIFY(run(session->addRecoveryCodeWrap(kit)));
        SyncSession::standardDetach();

        Home second;
        auto dismissing = std::make_shared<DismissingAuthenticator>();
        second.unlockAuthenticator = dismissing;
        auto typed = std::make_shared<ScriptedRecoveryCode>(recovery);
        second.recoveryCode = typed;
        auto other = second.session(account);
        run(other->refresh());
        // One request each: the cancelled passkey prompt is not repeated, and the code is asked
        // for once after it.
        QCOMPARE(dismissing->asked.load(), 1);
        QCOMPARE(typed->asked.load(), 1);
        QCOMPARE(other->state().kind, Kind::ready);
    }

    // Building a library's engine installs a pull trace that drops every line: whatever sink
    // was there before hears nothing more.
    void theEngineDropsPullTraces() {
        QStringList heard;
        sync::SyncPullTrace::setSink(
            [&heard](const QString& tag, const QString& message) { heard << tag + message; });
        // Proves that the sink works before the engine exists; without this line, silence later on
        // would prove nothing.
        sync::SyncPullTrace::emitLine(QStringLiteral("pull-skip"), QStringLiteral(" before"));
        QCOMPARE(heard, QStringList{"pull-skip before"});
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        run(session->refresh());
        run(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        QCOMPARE(session->state().kind, Kind::ready);
        sync::SyncPullTrace::emitLine(QStringLiteral("pull-fetch"), QStringLiteral(" after"));
        sync::SyncPullTrace::setSink(nullptr);
        // The list still holds just the line from before, so the "pull-fetch" line sent after the
        // engine was built did not reach the old sink.
        QCOMPARE(heard, QStringList{"pull-skip before"});
    }

    // A library made elsewhere while this machine was about to make one is opened, not
    // replaced by a second key.
    void enableSyncRereadsTheRecordFirst() {
        SyncAccount account;
        Home late;
        auto session = late.session(account);
        // This read has to come before the other machine enrols. It leaves the session with a
        // record that has no wraps, which is out of date by the time enableSync runs.
        run(session->refresh());
        QCOMPARE(session->state().kind, Kind::notEnrolled);

        Home early;
        auto first = early.session(account);
        run(first->refresh());
        run(first->enableSync({early.deviceSource(), early.registerPasskey()}));
        QCOMPARE(first->state().kind, Kind::ready);
        SyncSession::standardDetach();

        run(session->enableSync({late.deviceSource(), late.registerPasskey()}));
        // The session finds the other machine's wraps but holds neither its passkey nor a recovery
        // code, so it stays locked. Two wraps are the early machine's passkey and device; a second
        // enrolment would have added to them.
        QCOMPARE(session->state().kind, Kind::locked);
        QCOMPARE(account.bootstrap().wraps.size(), std::size_t(2));
        QVERIFY(!late.keyStore->storedKey());
    }

    // A kept key is used only when it opens the library's sealed metadata.
    void keptKeyOfAnotherLibraryIsNotUsed() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        run(session->refresh());
        run(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        const VaultKey real = session->bindingCapability()->vaultKey;
        // The document id goes into the seal, so the document has to exist first. It is created
        // with placeholder metadata, which is then replaced by the sealed one.
        const QString docId = run(account.client().createDocument("placeholder"))->docId;
        QVERIFY(
            run(account.client().updateDocumentMetadata(docId, *sealMetadataForTest(real, docId))));
        SyncSession::standardDetach();

        Home stale;
        stale.usePasskeys = false;
        // The wrong key is stored under the right owner scope, so the scope cannot be what rules
        // it out; just the attempt to open the sealed metadata can.
        stale.keyStore =
            std::make_shared<InMemoryVaultKeyStore>(*VaultKey::generate(), account.ownerScope);
        auto other = stale.session(account);
        run(other->refresh());
        QCOMPARE(other->state().kind, Kind::locked);
        QVERIFY(!other->bindingCapability());

        // The same set-up with the real key. With passkeys off and no recovery code, ready can
        // come from the kept key alone, which shows that the locked result above was due to the
        // key.
        Home kept;
        kept.usePasskeys = false;
        kept.keyStore = std::make_shared<InMemoryVaultKeyStore>(real, account.ownerScope);
        auto good = kept.session(account);
        run(good->refresh());
        QCOMPARE(good->state().kind, Kind::ready);
    }

    // The device registration: an identity key that cannot be read fails the stage instead of
    // registering with a new key; a stored registration of this account is reused.
    void deviceRegistration() {
        SyncAccount account;
        Home home;
        // A locked keychain is not the same as an absent key. Taking it for "no key yet" would
        // register this machine a second time under a new identity.
        home.keychain->failOperation(InMemoryKeychainBackend::Operation::Find,
                                     KeychainStatus::Locked);
        auto session = home.session(account);
        run(session->refresh());
        QCOMPARE(session->state().kind, Kind::failed);
        QCOMPARE(session->state().failure->stage, SyncSessionFailure::Stage::deviceEnrollment);
        QCOMPARE(session->state().failure->library,
                 std::optional<LockedLibrarySummary>(LockedLibrarySummary{}));
        QVERIFY(account.bootstrap().devices.empty());

        // The same session recovers once the keychain can be read. The refresh after that must
        // keep the device id, and the service must still list one device.
        home.keychain->failNothing();
        run(session->refresh());
        QCOMPARE(session->state().kind, Kind::notEnrolled);
        const QString deviceId = session->deviceIdentity()->deviceId;
        run(session->refresh());
        QCOMPARE(session->deviceIdentity()->deviceId, deviceId);
        QCOMPARE(account.bootstrap().devices.size(), std::size_t(1));
    }

    void refreshWhileSignedOutForgetsTheAccount() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        run(session->refresh());
        // isSignedIn reads this field on each call, so the account disappears without signOut()
        // being called. The refresh must then clear the session by itself.
        home.signedIn = false;
        run(session->refresh());
        QCOMPARE(session->state().kind, Kind::signedOut);
        QVERIFY(!session->bootstrap());
        QVERIFY(!session->deviceIdentity());
        QVERIFY(!session->vault());
    }

    // Only the first record has a size, so the total is 100. The latest readable time wins: 1 June
    // 09:00 UTC is later than 1 May, and "yesterday" does not parse and is passed over, though its
    // document still counts towards the 3.
    void summaryOfARecord() {
        sync::SyncBootstrap record;
        sync::SyncDocumentRecord a;
        a.byteSize = 100;
        a.updatedAt = QStringLiteral("2024-05-01T10:00:00.123Z");
        sync::SyncDocumentRecord b;
        b.updatedAt = QStringLiteral("2024-06-01T09:00:00Z");
        sync::SyncDocumentRecord c;
        c.updatedAt = QStringLiteral("yesterday");
        record.documents = {a, b, c};
        const LockedLibrarySummary summary = LockedLibrarySummary::of(record);
        QCOMPARE(summary.documentCount, 3);
        QCOMPARE(summary.totalByteSize, 100);
        QCOMPARE(summary.lastSyncedAt,
                 std::optional<QDateTime>(QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC)));
        // With no readable time at all the result is empty, not an invalid QDateTime.
        record.documents = {c};
        QCOMPARE(LockedLibrarySummary::of(record).lastSyncedAt, std::nullopt);
    }

  private:
    // Kept out of the private slots because QtTest would run it as a test there.
    static std::optional<QByteArray> sealMetadataForTest(const VaultKey& key, const QString& docId);
};

std::optional<QByteArray> SyncSessionTest::sealMetadataForTest(const VaultKey& key,
                                                               const QString& docId) {
    const BoundDocumentMetadata metadata{QStringLiteral("Pilot"), std::nullopt, {}};
    const auto sealed = SealedMetadata::seal(metadata.toJson(), key, docId);
    if (!sealed) {
        return std::nullopt;
    }
    return *sealed;
}

// The Q_OBJECT class is defined in this source file and not in a header, so the moc output has to
// be included here, after the class, for its meta-object code to be built.
VIVEVOD_REGISTER_TEST(SyncSessionTest);
#include "SyncSessionTest.moc"

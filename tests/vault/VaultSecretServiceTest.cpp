#include "KeychainVaultKeyStore.h"
#include "PasskeyPRFKEKSource.h"
#include "PlatformPasskeyAuthenticator.h"
#include "RecoveryCode.h"
#include "VaultKeyWrap.h"
#include "VaultManager.h"
#include "platform/SecretServiceKeychainBackend.h"
#include "support/PrivateSecretService.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

const QString kAccountScope = QStringLiteral("users/writer-1");
const QString kKeyringRelyingParty = QStringLiteral("vivevod.test");

// What one run of the application builds: a store and a platform authenticator over a fresh
// connection to the Secret Service.
struct Session {
    std::shared_ptr<KeychainBackend> backend = std::make_shared<SecretServiceKeychainBackend>();
    std::shared_ptr<KeychainVaultKeyStore> store = std::make_shared<KeychainVaultKeyStore>(
        SyncKeychainAttributes::vaultKeyService, SyncKeychainAttributes::vaultKeyAccountDev,
        SyncKeychainAttributes::sharedAccessGroup, SyncKeychainSecItemAPI::system(backend));
    std::shared_ptr<PlatformPasskeyAuthenticator> authenticator =
        std::make_shared<PlatformPasskeyAuthenticator>(backend);
};

}  // namespace

// The vault end to end against a real Secret Service (GNOME Keyring on a private session bus):
// created, wrapped under a recovery code and a passkey of the platform authenticator, kept
// stamped to its account, unlocked through the ladder after a restart, revoked and cleared.
class VaultSecretServiceTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { VIVEVOD_START_PRIVATE_SECRET_SERVICE(m_service); }

    void createRestartUnlockRevoke() {
        QList<StoredWrap> wraps;
        QByteArray credentialId;
        QString typedCode;
        QByteArray keyBytes;
        {
            Session first;
            const PasskeyEnrollment enrollment =
                *PasskeyPRFEnroller::enroll(*first.authenticator, nullptr, kKeyringRelyingParty,
                                            QStringLiteral("writer"), "user-1", {});
            QVERIFY(enrollment.prfSupported);
            credentialId = enrollment.credentialId;
            const RecoveryCode code = *RecoveryCode::generate();
            typedCode = code.grouped().toLower();
            auto passkey = std::make_shared<PasskeyPRFKEKSource>(kKeyringRelyingParty, credentialId,
                                                                 QStringLiteral("This computer"),
                                                                 first.authenticator, nullptr);
            auto recovery = std::make_shared<RecoveryCodeKEKSource>(code, QStringLiteral("Kit"));
            VaultManager manager(kAccountScope, first.store);
            const auto created = manager.createVault({passkey, recovery});
            QVERIFY(created);
            keyBytes = created->first.rawBytes();
            int n = 0;
            for (const auto& [source, envelope] : created->second) {
                wraps.append(StoredWrap{QStringLiteral("w%1").arg(++n), source->kind(),
                                        source->credentialId(), QStringLiteral("mac-1"), envelope,
                                        source->label(), false});
            }
            // Kept stamped to its account.
            const auto kept = first.store->item().readStamped().value();
            QVERIFY(kept);
            QCOMPARE(kept->data, keyBytes);
            QCOMPARE(kept->stamp, std::optional<QByteArray>(KeychainVaultKeyStore::ownershipStamp(
                                      kAccountScope, keyBytes)));
        }

        // After a restart: the local store answers first.
        Session second;
        VaultManager restarted(kAccountScope, second.store);
        const auto fromStore = restarted.unlock(wraps, {}, false);
        QCOMPARE(fromStore->via, VaultKEKKind::device);
        QCOMPARE(fromStore->key->rawBytes(), keyBytes);

        // Without the local store, the ladder opens the passkey wrap, then the recovery wrap.
        auto passkey = std::make_shared<PasskeyPRFKEKSource>(
            kKeyringRelyingParty, credentialId, std::nullopt, second.authenticator, nullptr);
        auto recovery =
            std::make_shared<RecoveryCodeKEKSource>(*RecoveryCode::parse(typedCode), std::nullopt);
        VaultManager ladder(kAccountScope, second.store);
        const auto viaPasskey = ladder.unlock(wraps, {recovery, passkey}, true);
        QCOMPARE(viaPasskey->via, VaultKEKKind::passkeyPRF);
        QCOMPARE(viaPasskey->key->rawBytes(), keyBytes);
        const auto viaRecovery = ladder.unlock(wraps, {recovery}, true);
        QCOMPARE(viaRecovery->via, VaultKEKKind::recoveryCode);

        // Another scope never gets the key: not from the store, not from the wraps.
        VaultManager stranger(QStringLiteral("users/someone-else"), second.store);
        const auto refused = stranger.unlock(wraps, {recovery, passkey}, false);
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, VaultUnlockError::Kind::exhausted);
        QCOMPARE(refused.error().attempted.size(), 2);
        QVERIFY(!stranger.isUnlocked());
        // Its failed attempt did not disturb the owner's stamped key.
        QCOMPARE(second.store->loadKey(kAccountScope).value()->rawBytes(), keyBytes);

        // Revoked: forgotten and cleared.
        const QList<RevokedWrap> revoked{
            {QStringLiteral("w9"), VaultKEKKind::device, QStringLiteral("mac-1")}};
        QCOMPARE(restarted.applyRevocation(QStringLiteral("mac-1"), revoked, {}).value(), true);
        QVERIFY(!restarted.isUnlocked());
        Session third;
        QCOMPARE(third.store->loadKey(kAccountScope).value().has_value(), false);
        QVERIFY(!third.store->hasStoredKey());
    }

  private:
    test::PrivateSecretService m_service;
};

VIVEVOD_REGISTER_TEST(VaultSecretServiceTest);
#include "VaultSecretServiceTest.moc"

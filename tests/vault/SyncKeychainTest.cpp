/*
 * Tests keychain items, the stores for the library key and the device identity, and the move of
 * the key between access groups, without a real keychain. Calls end in RecordingSecItems, a map
 * that counts them and can fail one operation in one group, or in an in-memory backend. The key
 * store stamps a key with a hash of scope and key, and so tells whose key it is. Tests set up
 * items before they force failures, because a forced status would stop the setup too.
 */
#include "KeychainVaultKeyStore.h"
#include "SyncDeviceIdentityStore.h"
#include "VaultKeyGroupMigration.h"
#include "VaultTestSupport.h"
#include "platform/InMemoryKeychainBackend.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <map>

using namespace vivevod;
using namespace vivevod::test;

namespace {

using Status = std::int32_t;
// Serves as the ordinary failure. It is neither item-not-found nor duplicate, the two statuses
// that steer a write, so the items pass it on as an unexpected status.
constexpr Status kLocked = static_cast<Status>(KeychainStatus::Locked);

// The four item calls over a map, with calls counted per operation and statuses that can be
// forced per operation and group.
struct RecordingSecItems {
    struct Item {
        QByteArray data;
        std::optional<QByteArray> stamp;
    };
    using Id = std::tuple<QString, QString, std::optional<QString>, bool>;
    // The id includes the group and the synchronizable flag, so one service and account can hold a
    // separate item for each combination.
    std::map<Id, Item> items;
    // Counted under copy, add, update and delete, including the calls that are forced to fail.
    std::map<QString, int> calls;
    // "<operation>:<group or empty>" -> status
    std::map<QString, Status> forced;
    // Makes copyMatching answer success without data for this group.
    std::optional<QString> wrongResultGroup;
    // Makes the read after a write in this group answer other bytes.
    std::optional<QString> corruptGroup;

    static Id idOf(const KeychainItemKey& k) {
        return {k.service, k.account, k.group, k.synchronizable};
    }
    // Each of the four operations calls this first, so a call is counted before its outcome is
    // known. An empty result means that nothing is forced and the operation goes on. A key without
    // a group is looked up as the operation and a colon, such as "copy:". A misspelt entry in
    // forced never matches and has no effect.
    std::optional<Status> force(const char* op, const KeychainItemKey& k) {
        ++calls[QString::fromLatin1(op)];
        const auto it = forced.find(QString::fromLatin1(op) + ":" + k.group.value_or(QString()));
        return it == forced.end() ? std::nullopt : std::optional<Status>(it->second);
    }

    // The closures keep a pointer to this recorder, so it must outlive the items and stores built
    // on them and must not move. The tests declare it before them, which destroys it after them.
    SyncKeychainSecItemAPI api() {
        SyncKeychainSecItemAPI api;
        api.copyMatching = [this](const KeychainItemKey& k, std::optional<SyncKeychainFound>* out,
                                  QString*) {
            if (auto s = force("copy", k)) {
                return *s;
            }
            const auto it = items.find(idOf(k));
            if (it == items.end()) {
                return SyncKeychainStatus::itemNotFound;
            }
            // Answers success but leaves out untouched. The item must report this as a data
            // conversion error and not as a missing item.
            if (wrongResultGroup && wrongResultGroup == k.group) {
                return SyncKeychainStatus::success;
            }
            // Changes a copy, so the reader gets a wrong first byte while the map keeps the right
            // one. This holds for each copy call in the group, not just the one after a write, and
            // needs data that is not empty.
            QByteArray data = it->second.data;
            if (corruptGroup && corruptGroup == k.group) {
                data[0] = char(data[0] ^ 1);
            }
            *out = SyncKeychainFound{data, it->second.stamp};
            return SyncKeychainStatus::success;
        };
        api.add = [this](const KeychainItemKey& k, const SyncKeychainSecItemAPI::Attributes& a,
                         QString*) {
            if (auto s = force("add", k)) {
                return *s;
            }
            // Add refuses to replace an existing item, so a write that may meet one has to go
            // through update.
            if (items.count(idOf(k))) {
                return SyncKeychainStatus::duplicateItem;
            }
            items[idOf(k)] = Item{a.data.value_or(QByteArray()), a.stamp};
            return SyncKeychainStatus::success;
        };
        api.update = [this](const KeychainItemKey& k, const SyncKeychainSecItemAPI::Attributes& a,
                            QString*) {
            if (auto s = force("update", k)) {
                return *s;
            }
            const auto it = items.find(idOf(k));
            if (it == items.end()) {
                return SyncKeychainStatus::itemNotFound;
            }
            // An attribute that is not given leaves the stored value alone. That is how a write
            // can keep the stamp and how setStamp can keep the data.
            if (a.data) {
                it->second.data = *a.data;
            }
            if (a.stamp) {
                it->second.stamp = *a.stamp;
            }
            return SyncKeychainStatus::success;
        };
        api.remove = [this](const KeychainItemKey& k, QString*) {
            if (auto s = force("delete", k)) {
                return *s;
            }
            return items.erase(idOf(k)) ? SyncKeychainStatus::success
                                        : SyncKeychainStatus::itemNotFound;
        };
        return api;
    }
};

const QString kService = SyncKeychainAttributes::vaultKeyService;
const QString kAccount = SyncKeychainAttributes::vaultKeyAccount;
const QString kShared = SyncKeychainAttributes::sharedAccessGroup;
// The group of the store's legacy item, from which a key is moved to the shared group.
const QString kLegacy = SyncKeychainAttributes::appAccessGroup;

// Each call builds new closures over the same recorder, so items made here for different groups
// still share one map and one set of counters.
SyncKeychainItem itemIn(
    RecordingSecItems& recorder, const std::optional<QString>& group,
    SyncKeychainAccessibility accessibility = SyncKeychainAccessibility::iCloudRoaming) {
    return SyncKeychainItem(kService, kAccount, accessibility, group, recorder.api());
}

SyncKeychainError unexpected(Status status) {
    return SyncKeychainError::unexpected(status);
}

}  // namespace

// The sync keychain items, the library key and device identity stores and the key-group
// migration, over a recorder of the four item calls and over the in-memory keychain.
class SyncKeychainTest : public QObject {
    Q_OBJECT

  private slots:
    void itemOperations() {
        RecordingSecItems recorder;
        const SyncKeychainItem item = itemIn(recorder, kShared);
        // A missing item is an empty result for a read and a success for a remove. For setStamp it
        // is an error, since there is nothing to mark.
        QCOMPARE(item.read().value(), std::nullopt);
        QCOMPARE(item.readStamped().value().has_value(), false);
        QVERIFY(item.remove());
        QCOMPARE(item.setStamp("s").error(), unexpected(SyncKeychainStatus::itemNotFound));

        recorder.calls.clear();
        QVERIFY(item.write("one", QByteArray("stamp")));
        // A write tries update and goes on to add only when the item is not found. The first write
        // therefore costs one call of each, and the next one just an update.
        QCOMPARE(recorder.calls["update"], 1);
        QCOMPARE(recorder.calls["add"], 1);
        recorder.calls.clear();
        QVERIFY(item.write("two"));
        QCOMPARE(recorder.calls["update"], 1);
        QCOMPARE(recorder.calls["add"], 0);
        // A write without a stamp keeps the old one.
        QCOMPARE(item.readStamped().value()->stamp, std::optional<QByteArray>("stamp"));
        QCOMPARE(item.read().value(), std::optional<QByteArray>("two"));
        // A write without a stamp cannot remove the old one, so setStamp with nothing is the way
        // to make an item unstamped. The key store tests depend on this.
        QVERIFY(item.setStamp({}));
        QCOMPARE(item.readStamped().value()->stamp, std::nullopt);

        // The two accessibilities are two items.
        const SyncKeychainItem deviceOnly =
            itemIn(recorder, kShared, SyncKeychainAccessibility::deviceOnly);
        // Service, account and group are equal, so the two ids differ in the synchronizable flag
        // alone. The device-only write must leave the roaming item as it was.
        QCOMPARE(deviceOnly.read().value(), std::nullopt);
        QVERIFY(deviceOnly.write("local"));
        QCOMPARE(item.read().value(), std::optional<QByteArray>("two"));

        // The item is in the map, but forced statuses come first. Update says it is missing and
        // add says it exists, which means an item that is present but out of reach, and the write
        // reports inaccessibleItem.
        recorder.forced["update:" + kShared] = SyncKeychainStatus::itemNotFound;
        recorder.forced["add:" + kShared] = SyncKeychainStatus::duplicateItem;
        QCOMPARE(item.write("x").error().kind, SyncKeychainError::Kind::inaccessibleItem);
        recorder.forced["add:" + kShared] = kLocked;
        QCOMPARE(item.write("x").error(), unexpected(kLocked));
        recorder.forced["update:" + kShared] = kLocked;
        recorder.calls.clear();
        QCOMPARE(item.write("x").error(), unexpected(kLocked));
        // A locked update ends the write at once. Going on to add could hide the real status
        // behind a second one.
        QCOMPARE(recorder.calls["add"], 0);
        recorder.forced.clear();
        recorder.wrongResultGroup = kShared;
        QCOMPARE(item.read().error().kind, SyncKeychainError::Kind::dataConversion);
        recorder.wrongResultGroup.reset();
        recorder.forced["delete:" + kShared] = kLocked;
        QCOMPARE(item.remove().error(), unexpected(kLocked));
    }

    void itemsOverTheKeychainBackend() {
        auto backend = std::make_shared<InMemoryKeychainBackend>();
        // The same behaviour is expected when the four calls are made by system on top of a
        // keychain backend, where data and stamp have to survive in the form this layer stores.
        const SyncKeychainItem item(kService, kAccount, SyncKeychainAccessibility::iCloudRoaming,
                                    kShared, SyncKeychainSecItemAPI::system(backend));
        QCOMPARE(item.read().value(), std::nullopt);
        QVERIFY(item.write(QByteArray(32, '\0'), QByteArray("st")));
        QVERIFY(item.write(QByteArray(32, 'k')));
        const auto found = item.readStamped().value();
        QCOMPARE(found->data, QByteArray(32, 'k'));
        QCOMPARE(found->stamp, std::optional<QByteArray>("st"));
        QCOMPARE(item.setStamp("s2").has_value(), true);
        QCOMPARE(item.readStamped().value()->stamp, std::optional<QByteArray>("s2"));
        QVERIFY(item.remove());
        QCOMPARE(backend->itemCount(), std::size_t(0));
        QCOMPARE(item.setStamp("s").error(), unexpected(SyncKeychainStatus::itemNotFound));
        // Bytes that are not an item of this layer are a data conversion, never a key.
        QVERIFY(backend->store(item.baseQuery(), "raw", {}));
        // The raw bytes went in through the backend directly, so they lack the form that a write
        // by the item would have given them.
        QCOMPARE(item.read().error().kind, SyncKeychainError::Kind::dataConversion);
        backend->failOperation(InMemoryKeychainBackend::Operation::Find, KeychainStatus::Locked);
        QCOMPARE(item.read().error(), unexpected(kLocked));
    }

    void keyStoreStampsAndScopes() {
        RecordingSecItems recorder;
        const KeychainVaultKeyStore store(kService, kAccount, QStringLiteral("other.group"),
                                          recorder.api());
        // With a group other than the shared one there is no legacy item, so no migration takes
        // part in the stamp checks below.
        QVERIFY(!store.legacyItem());
        const VaultKey key = freshKey();
        QVERIFY(store.saveKey(key, QStringLiteral("A")));
        QCOMPARE(store.loadKey(QStringLiteral("A")).value()->rawBytes(), key.rawBytes());
        QCOMPARE(store.loadKey(QStringLiteral("B")).value().has_value(), false);
        // The stamp is SHA-256 over the scope followed by the key bytes, so the same key has
        // different stamps for A and B. Loading for B finds nothing, and that is a success without
        // a key, not an error.
        QCOMPARE(store.item().readStamped().value()->stamp,
                 std::optional<QByteArray>(vaultcrypto::sha256("A" + key.rawBytes())));
        // Another scope's save replaces the item and its stamp.
        QVERIFY(store.saveKey(key, QStringLiteral("B")));
        QCOMPARE(store.loadKey(QStringLiteral("A")).value().has_value(), false);

        // An unstamped key loads once and carries the loader's stamp afterwards.
        QVERIFY(store.item().write(key.rawBytes(), std::nullopt));
        // The write before this keeps the stamp of B, so it has to be removed separately. C is
        // then the first to load the unstamped key and becomes its owner, which shuts out A.
        QVERIFY(store.item().setStamp({}));
        QCOMPARE(store.loadKey(QStringLiteral("C")).value()->rawBytes(), key.rawBytes());
        QCOMPARE(
            store.item().readStamped().value()->stamp,
            std::optional<QByteArray>(KeychainVaultKeyStore::ownershipStamp("C", key.rawBytes())));
        QCOMPARE(store.loadKey(QStringLiteral("A")).value().has_value(), false);

        // Malformed lengths are reported unless the stamp belongs to another scope.
        for (int length : {31, 33}) {
            const QByteArray bytes(length, 'm');
            QVERIFY(store.item().write(bytes, std::nullopt));
            QVERIFY(store.item().setStamp({}));
            SyncKeychainError malformed =
                SyncKeychainError::of(SyncKeychainError::Kind::malformedVaultKey);
            malformed.byteCount = length;
            QCOMPARE(store.loadKey(QStringLiteral("A")).error(), malformed);
            QCOMPARE(store.item().readStamped().value()->stamp, std::nullopt);
            QVERIFY(store.item().setStamp(KeychainVaultKeyStore::ownershipStamp("A", bytes)));
            QCOMPARE(store.loadKey(QStringLiteral("A")).error(), malformed);
            QCOMPARE(store.loadKey(QStringLiteral("B")).value().has_value(), false);
        }
        QVERIFY(store.hasStoredKey());
        QVERIFY(store.clearKey());
        QVERIFY(!store.hasStoredKey());
        // Clearing a store that is already empty succeeds, as removing a missing item does.
        QVERIFY(store.clearKey());
    }

    void keyStoreWithoutLegacyTouchesNoOtherGroup() {
        RecordingSecItems recorder;
        const KeychainVaultKeyStore store(kService, kAccount, std::nullopt, recorder.api());
        QVERIFY(store.saveKey(freshKey(), QStringLiteral("A")));
        QVERIFY(store.loadKey(QStringLiteral("A")).value());
        // The save above put an item in the map, so this loop cannot pass by having nothing to
        // visit.
        for (const auto& [id, item] : recorder.items) {
            QCOMPARE(std::get<2>(id), std::nullopt);
        }
    }

    void keyStoreMigratesTheLegacyItem() {
        RecordingSecItems recorder;
        const KeychainVaultKeyStore store(kService, kAccount, kShared, recorder.api());
        QVERIFY(store.legacyItem());
        const VaultKey key = freshKey();
        QVERIFY(store.legacyItem()->write(key.rawBytes()));
        // A key that is still in the legacy group counts as stored, even before a load has moved
        // it.
        QVERIFY(store.hasStoredKey());
        // The load does the move. It copies the bytes to the shared group, deletes the legacy item
        // and then gives the copy, which arrives unstamped, the stamp of A.
        QCOMPARE(store.loadKey(QStringLiteral("A")).value()->rawBytes(), key.rawBytes());
        QCOMPARE(store.legacyItem()->read().value(), std::nullopt);
        QCOMPARE(
            store.item().readStamped().value()->stamp,
            std::optional<QByteArray>(KeychainVaultKeyStore::ownershipStamp("A", key.rawBytes())));
        // Clearing with a legacy item that cannot be deleted still succeeds.
        QVERIFY(store.legacyItem()->write("x"));
        recorder.forced["delete:" + kLegacy] = kLocked;
        QVERIFY(store.clearKey());
        // The shared item must be gone although the delete in the legacy group failed.
        QCOMPARE(store.item().read().value(), std::nullopt);
    }

    // After a failed migration the key is still handed out only when its own stamp verifies.
    void failedMigrationStillChecksTheStamp() {
        RecordingSecItems recorder;
        const KeychainVaultKeyStore store(kService, kAccount, kShared, recorder.api());
        const VaultKey key = freshKey();
        QVERIFY(store.legacyItem()->write(key.rawBytes()));
        recorder.forced["copy:" + kShared] = kLocked;
        // The shared group cannot be read, so the key stays where it is, and it has no stamp. The
        // result is empty and not an error: an unstamped key is adopted only after a move that
        // worked.
        QCOMPARE(store.loadKey(QStringLiteral("A")).value().has_value(), false);
        QVERIFY(store.legacyItem()->setStamp(
            KeychainVaultKeyStore::ownershipStamp("A", key.rawBytes())));
        // The legacy item now has the stamp of A, so A gets the key from there without a move, and
        // B still does not.
        QCOMPARE(store.loadKey(QStringLiteral("A")).value()->rawBytes(), key.rawBytes());
        QCOMPARE(store.loadKey(QStringLiteral("B")).value().has_value(), false);
        QVERIFY(store.legacyItem()->read().value());
        recorder.forced.clear();
        // A read-back that differs leaves the legacy item, with the same rule.
        recorder.corruptGroup = kShared;
        // The copy is written this time but reads back with a changed first byte. The legacy item
        // is kept for that reason, and its stamp, set for A above, lets A have the key.
        QCOMPARE(store.loadKey(QStringLiteral("A")).value()->rawBytes(), key.rawBytes());
        QVERIFY(store.legacyItem()->read().value());
        // Takes away the copy that the last load wrote. If it stayed, the next load would see two
        // different keys and follow the path for conflicting keys, not the one for a failed
        // read-back.
        QVERIFY(store.item().remove());
        QCOMPARE(store.loadKey(QStringLiteral("B")).value().has_value(), false);
        QVERIFY(store.legacyItem()->read().value());
    }

    void migrationOutcomes() {
        using O = VaultKeyGroupMigration::Outcome;
        const QByteArray bytes(32, 'L');
        // One case: what the two groups hold, what fails, and what must be returned and left
        // behind. The field handedBack is the key that run gives its caller, which may be present
        // even when the move failed.
        struct Row {
            const char* name;
            std::optional<QByteArray> shared;
            std::optional<QByteArray> legacy;
            QStringList failures;  // forced statuses: "<operation>:<group>"
            bool corrupt;
            O outcome;
            std::optional<QByteArray> handedBack;
            std::optional<QByteArray> sharedAfter;
            std::optional<QByteArray> legacyAfter;
        };
        const QByteArray other(32, 'S');
        const QString s = QStringLiteral("copy:") + kShared;
        // When the groups hold different keys, the shared one wins and both stay. The legacy item
        // goes only after the same bytes were read from the shared group; in the other rows that
        // have one, it is still there afterwards. If the shared group cannot be used, the legacy
        // bytes are handed back, so a failed move does not cost the caller the key.
        const Row rows[] = {
            {"neither", {}, {}, {}, false, O::nothingStored, {}, {}, {}},
            {"legacy only", {}, bytes, {}, false, O::migrated, bytes, bytes, {}},
            {"same bytes", bytes, bytes, {}, false, O::removedDuplicate, bytes, bytes, {}},
            {"different bytes", other, bytes, {}, false, O::conflictingKeys, other, other, bytes},
            {"shared only", other, {}, {}, false, O::alreadyShared, other, other, {}},
            {"shared read fails",
             {},
             bytes,
             {s},
             false,
             O::sharedGroupUnavailable,
             bytes,
             {},
             bytes},
            {"copy fails",
             {},
             bytes,
             {"update:" + kShared, "add:" + kShared},
             false,
             O::sharedGroupUnavailable,
             bytes,
             {},
             bytes},
            {"read back differs", {}, bytes, {}, true, O::readBackMismatch, bytes, bytes, bytes},
            {"legacy delete fails",
             {},
             bytes,
             {"delete:" + kLegacy},
             false,
             O::legacyNotRemoved,
             bytes,
             bytes,
             bytes},
            {"legacy read fails",
             other,
             bytes,
             {"copy:" + kLegacy},
             false,
             O::alreadyShared,
             other,
             other,
             bytes},
        };
        for (const Row& row : rows) {
            RecordingSecItems recorder;
            const SyncKeychainItem shared = itemIn(recorder, kShared);
            const SyncKeychainItem legacy = itemIn(recorder, kLegacy);
            if (row.shared) {
                QVERIFY(shared.write(*row.shared));
            }
            if (row.legacy) {
                QVERIFY(legacy.write(*row.legacy));
            }
            // Failures and corruption are switched on after the writes above, which they would
            // otherwise disturb. The counters are cleared last, so they cover run alone.
            for (const QString& failure : row.failures) {
                recorder.forced[failure] = kLocked;
            }
            if (row.corrupt) {
                recorder.corruptGroup = kShared;
            }
            recorder.calls.clear();
            const auto [outcome, handed] = VaultKeyGroupMigration(legacy, shared).run();
            // The row name is the message of a failed check. Such a failure leaves the function,
            // so the rows after it are not tried.
            QVERIFY2(outcome == row.outcome, row.name);
            QVERIFY2(handed == row.handedBack, row.name);
            // These outcomes must not write: there is either nothing to copy, or the shared group
            // already has a key that must not be replaced.
            if (row.outcome == O::nothingStored || row.outcome == O::removedDuplicate ||
                row.outcome == O::conflictingKeys) {
                QVERIFY2(recorder.calls["update"] + recorder.calls["add"] == 0, row.name);
            }
            recorder.forced.clear();
            recorder.corruptGroup.reset();
            // Looks into the map and not through read. Corruption changes only what a reader is
            // told, so the row with a differing read-back still expects the true legacy bytes in
            // the shared group.
            const auto sharedAfter =
                recorder.items.find(RecordingSecItems::idOf(shared.baseQuery()));
            const auto legacyAfter =
                recorder.items.find(RecordingSecItems::idOf(legacy.baseQuery()));
            QVERIFY2((sharedAfter == recorder.items.end()
                          ? std::optional<QByteArray>()
                          : std::optional<QByteArray>(sharedAfter->second.data)) == row.sharedAfter,
                     row.name);
            QVERIFY2((legacyAfter == recorder.items.end()
                          ? std::optional<QByteArray>()
                          : std::optional<QByteArray>(legacyAfter->second.data)) == row.legacyAfter,
                     row.name);
            // The iterator points at an item here, because the migrated row expects shared bytes
            // and that check has passed; a new row with this outcome must do the same. The copy
            // has no stamp, which leaves it to the store to name the owner at load.
            if (row.outcome == O::migrated) {
                QVERIFY(!sharedAfter->second.stamp);
            }
        }
    }

    void deviceIdentityStores() {
        RecordingSecItems recorder;
        KeychainDeviceIdentityStore store(SyncKeychainAttributes::deviceIdentityService,
                                          SyncKeychainAttributes::deviceIdentityAccountProd,
                                          std::nullopt, recorder.api());
        QCOMPARE(store.load().value(), std::nullopt);
        QVERIFY(store.clear());
        const SyncDeviceIdentity identity{QStringLiteral("dev-1"), QStringLiteral("users/1")};
        QVERIFY(store.save(identity));
        // The stored bytes are compared exactly: compact JSON with deviceId before ownerScope.
        // Reading ignores the unknown name extra, but a missing ownerScope is an error and not an
        // empty identity.
        QCOMPARE(store.item().read().value(),
                 std::optional<QByteArray>("{\"deviceId\":\"dev-1\",\"ownerScope\":\"users/1\"}"));
        QCOMPARE(store.load().value(), std::optional<SyncDeviceIdentity>(identity));
        // The identity stands for one device, so its item must not be synchronizable, or keychain
        // sync could give the same identity to another device.
        QVERIFY(!store.item().baseQuery().synchronizable);
        QVERIFY(store.item().write("{\"deviceId\":\"d\",\"ownerScope\":\"o\",\"extra\":1}"));
        QCOMPARE(store.load().value()->deviceId, QStringLiteral("d"));
        QVERIFY(store.item().write("{\"deviceId\":\"d\"}"));
        QCOMPARE(store.load().error().kind, SyncKeychainError::Kind::malformedDeviceIdentity);
        // Clearing works on the malformed item left above, so a store in that state can be emptied
        // and used again.
        QVERIFY(store.clear());
        QCOMPARE(store.load().value(), std::nullopt);

        // The in-memory store must behave alike: empty before a save, equal to what was saved
        // after it, and empty again after a clear.
        InMemorySyncDeviceIdentityStore memory;
        QCOMPARE(memory.load().value(), std::nullopt);
        QVERIFY(memory.save(identity));
        QCOMPARE(memory.load().value(), std::optional<SyncDeviceIdentity>(identity));
        QVERIFY(memory.clear());
        QCOMPARE(memory.load().value(), std::nullopt);
    }
};

VIVEVOD_REGISTER_TEST(SyncKeychainTest);
#include "SyncKeychainTest.moc"

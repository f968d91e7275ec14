/*
 * Runs a KeychainStore over an in-memory backend, so each test can look behind the store at the
 * items it keeps or make the backend refuse an operation. A value is addressed by its account
 * together with its accessibility, within the service given to the store. Results carry either a
 * value or a KeychainError, and an absent item is an empty optional rather than an error. Each
 * test has its own backend, so no items or set refusals carry over between them.
 */
#include "KeychainStore.h"
#include "platform/InMemoryKeychainBackend.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {
constexpr auto kDevice = KeychainStore::Accessibility::deviceOnly;
constexpr auto kRoaming = KeychainStore::Accessibility::iCloudRoaming;
}  // namespace

class KeychainStoreTest : public QObject {
    Q_OBJECT

  private slots:
    void itemsPerAccountAndAccessibility() {
        auto backend = std::make_shared<InMemoryKeychainBackend>();
        const KeychainStore store(QStringLiteral("ziri.roredodaz.vivevod.sync.deviceKey"), backend);
        QCOMPARE(store.data(QStringLiteral("identity-ed25519"), kDevice).value(), std::nullopt);
        // Removing an item that was never stored succeeds, so callers need not look it up first.
        QVERIFY(store.remove(QStringLiteral("identity-ed25519"), kDevice).has_value());

        QVERIFY(store.set(QByteArray("one"), QStringLiteral("k"), kDevice).has_value());
        QVERIFY(store.set(QByteArray("two"), QStringLiteral("k"), kDevice).has_value());
        // The second set replaced the first, as the account and accessibility are the same; the
        // roaming item below is a separate one and brings the count to 2.
        QCOMPARE(backend->itemCount(), std::size_t(1));
        QCOMPARE(store.data(QStringLiteral("k"), kDevice).value(),
                 std::optional<QByteArray>("two"));
        QCOMPARE(store.data(QStringLiteral("k"), kRoaming).value(), std::nullopt);
        QVERIFY(store.set(QStringLiteral("roams"), QStringLiteral("k"), kRoaming).has_value());
        QCOMPARE(backend->itemCount(), std::size_t(2));
        QCOMPARE(store.string(QStringLiteral("k"), kRoaming).value(),
                 std::optional<QString>(QStringLiteral("roams")));
        QVERIFY(backend->contains(
            KeychainStore::baseQuery(store.service(), QStringLiteral("k"), true)));
    }

    void textConversions() {
        auto backend = std::make_shared<InMemoryKeychainBackend>();
        const KeychainStore store(QStringLiteral("s"), backend);
        // \xc3 opens a two-byte character, but \x28 cannot continue it, and \xff never occurs in
        // UTF-8. As raw data the three bytes come back unchanged; only reading them as a string
        // fails.
        const QByteArray notUtf8("\xc3\x28\xff", 3);
        QVERIFY(store.set(notUtf8, QStringLiteral("raw"), kDevice).has_value());
        QCOMPARE(store.data(QStringLiteral("raw"), kDevice).value(),
                 std::optional<QByteArray>(notUtf8));
        QCOMPARE(store.string(QStringLiteral("raw"), kDevice).error(),
                 KeychainError::dataConversion());
        QCOMPARE(store.string(QStringLiteral("none"), kDevice).value(), std::nullopt);

        // Half of a surrogate pair has no UTF-8 form, so set() fails before anything is stored and
        // the lookup below finds nothing.
        const QString loneSurrogate(QChar(0xD800));
        QCOMPARE(store.set(loneSurrogate, QStringLiteral("bad"), kDevice).error(),
                 KeychainError::dataConversion());
        QCOMPARE(store.data(QStringLiteral("bad"), kDevice).value(), std::nullopt);
        QVERIFY(store.set(QStringLiteral("\u00e9t\u00e9"), QStringLiteral("text"), kDevice)
                    .has_value());
        QCOMPARE(store.data(QStringLiteral("text"), kDevice).value(),
                 std::optional<QByteArray>("\xc3\xa9t\xc3\xa9"));
    }

    // A refusal of the secret store reaches the caller with its status.
    void refusalsPassThrough() {
        auto backend = std::make_shared<InMemoryKeychainBackend>();
        const KeychainStore store(QStringLiteral("s"), backend);
        // The refusal is set for one kind of operation, so storing and removing can fail with
        // different statuses in the same test.
        backend->failOperation(InMemoryKeychainBackend::Operation::Store, KeychainStatus::Denied);
        const auto stored = store.set(QByteArray("x"), QStringLiteral("k"), kDevice);
        QCOMPARE(stored.error().kind, KeychainError::Kind::UnexpectedStatus);
        QCOMPARE(stored.error().status, KeychainStatus::Denied);
        backend->failOperation(InMemoryKeychainBackend::Operation::Remove,
                               KeychainStatus::ServiceUnavailable);
        QCOMPARE(store.remove(QStringLiteral("k"), kDevice).error().status,
                 KeychainStatus::ServiceUnavailable);
        // A refusal set once holds for later calls as well: this is the second remove after it,
        // and error() may only be read because it fails too.
        QVERIFY(store.remove(QStringLiteral("k"), kDevice)
                    .error()
                    .description()
                    .contains(QLatin1String("keychain")));
    }
};

VIVEVOD_REGISTER_TEST(KeychainStoreTest);
#include "KeychainStoreTest.moc"

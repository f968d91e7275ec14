/*
 * Puts keychain backends through one shared list of store, find and remove checks: one backend
 * held in memory, the other talking to a Secret Service on a private bus. The checks see the
 * backend through its base class and remove what they stored, so a backend that was empty before
 * is empty after. The in-memory backend is also tested with a failure set on purpose. The Secret
 * Service has to be up before its backend is used, so it is started once for the whole class and
 * kept in a member.
 */
#include "platform/InMemoryKeychainBackend.h"
#include "platform/SecretServiceKeychainBackend.h"
#include "support/PrivateSecretService.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// The defaults give a plain item; a test passes a further argument to vary one field and leave the
// rest equal.
KeychainItemKey key(const char* account, bool synchronizable = false,
                    std::optional<QString> group = std::nullopt,
                    const char* service = "ziri.roredodaz.vivevod.test") {
    return KeychainItemKey{QString::fromLatin1(service), QString::fromLatin1(account),
                           std::move(group), synchronizable};
}

// What every keychain backend promises, checked against `backend`.
void checkContract(KeychainBackend& backend) {
    const QString label = QStringLiteral("Vivevod test item");
    // An item that is not there is a result holding nothing, not an error, and removing it
    // succeeds.
    QCOMPARE(backend.find(key("never")).value(), std::nullopt);
    QVERIFY(backend.remove(key("never")).has_value());

    QVERIFY(backend.store(key("a"), "first", label).has_value());
    // A second store under the same key replaces the bytes.
    QVERIFY(backend.store(key("a"), "second", label).has_value());
    QCOMPARE(backend.find(key("a")).value(), std::optional<QByteArray>("second"));

    // Every field of the key tells items apart.
    QCOMPARE(backend.find(key("a", true)).value(), std::nullopt);
    QCOMPARE(backend.find(key("a", false, QStringLiteral("group"))).value(), std::nullopt);
    QCOMPARE(backend.find(key("a", false, std::nullopt, "other.service")).value(), std::nullopt);
    QVERIFY(backend.store(key("a", true), "roaming", label).has_value());
    QVERIFY(backend.store(key("a", false, QStringLiteral("group")), "grouped", label).has_value());
    // Three items now share the account "a"; the later stores must not have touched the first.
    QCOMPARE(backend.find(key("a")).value(), std::optional<QByteArray>("second"));
    QCOMPARE(backend.find(key("a", true)).value(), std::optional<QByteArray>("roaming"));
    QCOMPARE(backend.find(key("a", false, QStringLiteral("group"))).value(),
             std::optional<QByteArray>("grouped"));

    // Bytes come back exactly, whatever they hold.
    static constexpr char raw[] = "\x00\xff\xfe text \x80\x01";
    // The first byte is zero, so the length comes from the array: 12 less the terminator gives 11
    // bytes.
    const QByteArray binary(raw, sizeof raw - 1);
    QVERIFY(backend.store(key("binary"), binary, label).has_value());
    QCOMPARE(backend.find(key("binary")).value(), std::optional<QByteArray>(binary));
    QVERIFY(backend.store(key("empty"), QByteArray(), label).has_value());
    // An item without bytes still exists: an empty array comes back, not nullopt.
    QCOMPARE(backend.find(key("empty")).value(), std::optional<QByteArray>(QByteArray()));

    // Removal goes by the whole key, so the synchronizable item of the same account stays.
    QVERIFY(backend.remove(key("a")).has_value());
    QCOMPARE(backend.find(key("a")).value(), std::nullopt);
    QCOMPARE(backend.find(key("a", true)).value(), std::optional<QByteArray>("roaming"));
    for (const auto& k :
         {key("a", true), key("a", false, QStringLiteral("group")), key("binary"), key("empty")}) {
        QVERIFY(backend.remove(k).has_value());
    }
}

}  // namespace

class InMemoryKeychainBackendTest : public QObject {
    Q_OBJECT

  private slots:
    void keepsTheContract() {
        InMemoryKeychainBackend backend;
        // A failed check returns from checkContract() alone, so the count below is still compared.
        checkContract(backend);
        QCOMPARE(backend.itemCount(), std::size_t(0));
    }

    void injectedFailures() {
        InMemoryKeychainBackend backend;
        // Find alone is made to fail; the store below still works, and its item shows once the
        // failure is lifted.
        backend.failOperation(InMemoryKeychainBackend::Operation::Find, KeychainStatus::Locked);
        const auto found = backend.find(key("a"));
        QCOMPARE(found.error().kind, KeychainError::Kind::UnexpectedStatus);
        QCOMPARE(found.error().status, KeychainStatus::Locked);
        QVERIFY(backend.store(key("a"), "x", {}).has_value());
        backend.failNothing();
        QCOMPARE(backend.find(key("a")).value(), std::optional<QByteArray>("x"));
    }
};

// Runs the contract against a real Secret Service: GNOME Keyring on a private session bus that
// the test starts. Without dbus-daemon and gnome-keyring the class says so and skips (fails in
// CI).
class SecretServiceKeychainBackendTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::PrivateSecretService> m_service;

  private slots:
    void initTestCase() {
        m_service = std::make_unique<test::PrivateSecretService>();
        VIVEVOD_START_PRIVATE_SECRET_SERVICE(*m_service);
    }

    void cleanupTestCase() { m_service.reset(); }

    void keepsTheContract() {
        SecretServiceKeychainBackend backend;
        checkContract(backend);
    }
};

VIVEVOD_REGISTER_TEST(InMemoryKeychainBackendTest);
VIVEVOD_REGISTER_TEST(SecretServiceKeychainBackendTest);
#include "KeychainBackendTest.moc"

#include "AuthCoordinator.h"
#include "BackendTestEnvironment.h"
#include "FakeBrowser.h"
#include "FirebaseBootstrap.h"
#include "KeychainStore.h"
#include "platform/SecretServiceKeychainBackend.h"
#include "support/PrivateSecretService.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

// A browser sign-in and a sign-out with the tokens in a real Secret Service (GNOME Keyring on a
// private session bus the test starts). Without one the class says so and skips (fails in CI); the
// same flows run against the in-memory keychain in AuthCoordinatorTest.
class SecretServiceSignInTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSecretService> m_service;
    std::unique_ptr<BackendTestEnvironment> m_env;
    std::shared_ptr<SecretServiceKeychainBackend> m_keychain;

    std::optional<QString> item(const char* account) {
        const KeychainStore store(QString::fromLatin1(KeychainStore::authTokenService), m_keychain);
        return store.string(QString::fromLatin1(account), KeychainStore::Accessibility::deviceOnly)
            .value();
    }

  private slots:
    void initTestCase() {
        m_service = std::make_unique<PrivateSecretService>();
        VIVEVOD_START_PRIVATE_SECRET_SERVICE(*m_service);
        m_env = std::make_unique<BackendTestEnvironment>();
        m_keychain = std::make_shared<SecretServiceKeychainBackend>();
        KeychainBackend::setShared(m_keychain);
        m_env->reset();  // a default app configured by an earlier class takes the Secret Service
    }

    void cleanupTestCase() {
        m_env.reset();
        m_service.reset();
    }

    void tokensLiveInTheSecretServiceUntilSignOut() {
        FakeBrowser browser(m_env->production);
        AuthCoordinator auth;
        browser.install(auth);
        auth.setActivator([] {});
        auth.start();
        QTRY_COMPARE(auth.state(), AuthState::signedOut());

        auth.beginBrowserSignIn(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(auth.state(), AuthState::signedIn(QStringLiteral("uid-writer")),
                                  10000);
        const std::optional<QString> idToken = item("idToken");
        QVERIFY(idToken.has_value());
        QVERIFY(m_env->production.isLiveIdToken(*idToken));
        QVERIFY(item("refreshToken").has_value());

        // A later start of the client finds the user in the keyring.
        const BackendConfiguration& configuration = BackendConfiguration::shared();
        AuthBackend restored(
            FirebaseBootstrap::options(configuration, FirebaseEnvironment::production,
                                       QStringLiteral("ziri.roredodaz.vivevod.editor")),
            {configuration.production.identityBase, configuration.production.secureTokenBase},
            m_keychain);
        QTRY_VERIFY(!restored.isReadingKeptSession());
        QCOMPARE(restored.currentUser()->uid, QStringLiteral("uid-writer"));

        auth.signOut();
        QTRY_COMPARE(auth.state(), AuthState::signedOut());
        QCOMPARE(item("idToken"), std::nullopt);
        QCOMPARE(item("refreshToken"), std::nullopt);
        QCOMPARE(item("user"), std::nullopt);
    }
};

VIVEVOD_REGISTER_TEST(SecretServiceSignInTest);
#include "SecretServiceSignInTest.moc"

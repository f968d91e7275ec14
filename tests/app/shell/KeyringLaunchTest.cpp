// A launch while the desktop's keyring does not answer: the first window opens at once, the
// account reads as signed out with a note while the keyring keeps the sign-in from us, and the
// sign-in arrives when the keyring answers.
#include "AuthCoordinator.h"
#include "FirebaseBootstrap.h"
#include "HostedAppSupport.h"
#include "KeychainStore.h"
#include "account/AccountPane.h"
#include "platform/SecretServiceKeychainBackend.h"
#include "support/PrivateSecretService.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

class KeyringLaunchTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSecretService> m_service;
    HostedApp m_hosted;

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-keyring-launch-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        m_service = std::make_unique<PrivateSecretService>();
        VIVEVOD_START_PRIVATE_SECRET_SERVICE(*m_service);
        auto keychain = std::make_shared<SecretServiceKeychainBackend>();
        KeychainBackend::setShared(keychain);
        // An earlier run signed the writer in: its tokens are in the keyring.
        const KeychainStore tokens(QString::fromLatin1(KeychainStore::authTokenService), keychain);
        constexpr auto deviceOnly = KeychainStore::Accessibility::deviceOnly;
        QVERIFY(tokens.set(QStringLiteral("refresh-token"), QStringLiteral("refreshToken"),
                           deviceOnly));
        QVERIFY(tokens.set(QStringLiteral("id-token"), QStringLiteral("idToken"), deviceOnly));
        QVERIFY(tokens.set(QByteArray(R"({"uid":"uid-keyring","email":"w@example.com",)"
                                      R"("idTokenExpiresAt":"2001-01-01T00:00:00Z"})"),
                           QStringLiteral("user"), deviceOnly));
    }
    void cleanupTestCase() {
        m_hosted.tearDown();
        m_service.reset();
    }

    void theWindowDoesNotWaitForTheKeyring() {
        m_service->pause();
        m_hosted.launch({});
        // The start window is on screen while the keyring has not answered (it cannot: it is
        // stopped).
        QTRY_VERIFY(!visibleWindows(WindowIdentifier::startup).isEmpty());
        AuthBackend* client = FirebaseBootstrap::defaultApp();
        QVERIFY(client);
        QVERIFY(client->isReadingKeptSession());

        // Meanwhile the account reads as signed out, and says why.
        AccountPane pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QCOMPARE(pane.currentPage(), QStringLiteral("signedOut"));
        QVERIFY(pane.keychainNote()->isVisible());
        QCOMPARE(pane.keychainNote()->text(),
                 QString::fromUtf8(AuthCoordinator::keyringWaitingNote));
        QVERIFY(!AuthCoordinator::shared().state().isSignedIn());

        // The keyring answers: the writer is signed in again, and the note goes.
        m_service->resume();
        QTRY_COMPARE_WITH_TIMEOUT(AuthCoordinator::shared().state(),
                                  AuthState::signedIn(QStringLiteral("uid-keyring")), 20000);
        QCOMPARE(pane.currentPage(), QStringLiteral("signedIn"));
        QCOMPARE(pane.emailValue()->text(), QStringLiteral("w@example.com"));
        QVERIFY(!pane.keychainNote()->isVisible());
        QVERIFY(!client->isReadingKeptSession());
    }
};

VIVEVOD_REGISTER_TEST(KeyringLaunchTest);
#include "KeyringLaunchTest.moc"

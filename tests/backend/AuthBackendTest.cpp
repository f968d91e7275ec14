/*
 * Runs the sign-in backend against a fake identity service and an in-memory keychain, both held by
 * one test environment. A custom token is exchanged for an ID token and a refresh token, which are
 * kept in the keychain together with the user; later calls read that session back, refresh it or
 * remove it. The environment is reset before each test, so faults and kept items do not carry
 * over. The backend answers asynchronously, so the tests run the event loop until a completion, a
 * report or a coroutine has finished.
 */
#include "AuthBackend.h"
#include "BackendTestEnvironment.h"
#include "FirebaseBootstrap.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

namespace {

const FakeBackendService::Account kWriter{QStringLiteral("uid-7"), QStringLiteral("w@example.com"),
                                          true};

// The key has to match the one the backend stores under, or contains would miss an item that is
// there.
KeychainItemKey tokenItem(const char* account) {
    return KeychainItemKey{QStringLiteral("ziri.roredodaz.vivevod.firebase"),
                           QString::fromLatin1(account), std::nullopt, false};
}

}  // namespace

class AuthBackendTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

    // Backends made here share the environment's keychain, so a second one in the same test finds
    // the session the first one kept.
    std::unique_ptr<AuthBackend> makeBackend() {
        const BackendConfiguration& configuration = BackendConfiguration::shared();
        return std::make_unique<AuthBackend>(
            FirebaseBootstrap::options(configuration, FirebaseEnvironment::production,
                                       QStringLiteral("ziri.roredodaz.vivevod.editor")),
            AuthEndpoints{configuration.production.identityBase,
                          configuration.production.secureTokenBase},
            m_env->keychain);
    }

    // Signs in and returns the completion's result, with the order in which the listener and
    // the completion ran.
    std::expected<AuthUser, BackendError> signIn(AuthBackend& backend, const QString& token,
                                                 QStringList* order = nullptr) {
        // Two layers: the optional tells whether the completion has run, the expected inside it
        // whether the sign-in worked.
        std::optional<std::expected<AuthUser, BackendError>> outcome;
        backend.signInWithCustomToken(token, [&](std::expected<AuthUser, BackendError> result) {
            if (order) {
                *order << QStringLiteral("completion");
            }
            outcome = result;
        });
        // After 10 seconds without a completion the helper returns an error of its own. Its
        // domain, Test, differs from the backend's, so a timeout is not mistaken for a refusal.
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000)) {
            return std::unexpected(BackendError::make("Test", 0, QStringLiteral("no completion")));
        }
        return *outcome;
    }

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    void init() {
        m_env->reset();
        // One hour, well above the five minutes under which a kept token is refreshed. A test that
        // needs a stale token shortens it.
        m_env->production.setIdTokenLifetime(3600);
    }

    // The exchange keeps the tokens in the keychain; the listeners hear of the user before the
    // completion runs; a backend made later finds the user again.
    void signInKeepsTheSession() {
        auto backend = makeBackend();
        QStringList order;
        // An empty optional in this list is a report that nobody is signed in, so the size of the
        // list tells a report from silence.
        std::vector<std::optional<AuthUser>> reports;
        backend->addStateListener([&](const std::optional<AuthUser>& user) {
            order << QStringLiteral("listener");
            reports.push_back(user);
        });
        QTRY_COMPARE(reports.size(), std::size_t(1));  // the first report, soon after adding
        QCOMPARE(reports[0], std::nullopt);

        const auto user = signIn(*backend, m_env->production.mintCustomToken(kWriter), &order);
        QVERIFY(user.has_value());
        QCOMPARE(*user, (AuthUser{QStringLiteral("uid-7"), QStringLiteral("w@example.com")}));
        // The first entry is the report that follows adding the listener, the second comes from
        // the sign-in and precedes the completion.
        QCOMPARE(order, (QStringList{"listener", "listener", "completion"}));
        QCOMPARE(reports.back(), std::optional<AuthUser>(*user));
        for (const char* item : {"idToken", "refreshToken", "user"}) {
            QVERIFY2(m_env->keychain->contains(tokenItem(item)), item);
        }
        // This local hides the signIn helper for the rest of the test.
        const auto signIn =
            m_env->production.requestsTo(QStringLiteral("/v1/accounts:signInWithCustomToken"));
        QCOMPARE(signIn.at(0).query, QStringLiteral("key=fake-api-key"));

        auto later = makeBackend();
        // A new backend reads the keychain in the background, so currentUser is checked after that
        // reading has ended.
        QTRY_VERIFY(!later->isReadingKeptSession());
        QCOMPARE(later->currentUser(), std::optional<AuthUser>(*user));
        QCOMPARE(later->keptSessionError(), std::nullopt);
        // Passing false accepts a kept token, and the one found must still be valid to the service
        // although this backend never signed in itself.
        const auto token = QCoro::waitFor(later->idToken(false));
        QVERIFY(token.has_value());
        QVERIFY(m_env->production.isLiveIdToken(*token));
    }

    void refusedExchanges_data() {
        QTest::addColumn<bool>("validToken");
        // A status of 0 means that no fault is set; another value is the HTTP status the fake
        // service answers with.
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown custom token")
            << false << 0 << qint64(AuthErrorCode::invalidCustomToken)
            << QStringLiteral("INVALID_CUSTOM_TOKEN");
        // The token is valid, so the failure comes from the 503 alone. The answer's body is an
        // empty object, which leaves no reason to report.
        QTest::newRow("service down")
            << true << 503 << qint64(AuthErrorCode::internalError) << QString();
    }

    void refusedExchanges() {
        QFETCH(bool, validToken);
        QFETCH(int, faultStatus);
        QFETCH(qint64, code);
        QFETCH(QString, reason);
        if (faultStatus != 0) {
            m_env->production.setFault(QStringLiteral("/v1/accounts:signInWithCustomToken"),
                                       {0ms, faultStatus, "{}", {}});
        }
        auto backend = makeBackend();
        const auto result = signIn(*backend, validToken ? m_env->production.mintCustomToken(kWriter)
                                                        : QStringLiteral("forged"));
        QCOMPARE(result.error().domain, QStringLiteral("AuthBackend"));
        QCOMPARE(result.error().code, code);
        QCOMPARE(result.error().failureReason.value_or(QString()), reason);
        // A refused exchange leaves neither a user nor a keychain item behind.
        QCOMPARE(backend->currentUser(), std::nullopt);
        QCOMPARE(m_env->keychain->itemCount(), std::size_t(0));
    }

    // A keychain that cannot keep the tokens fails the sign-in; nothing is kept elsewhere.
    void keychainFailureFailsTheSignIn() {
        // Storing is made to fail while the service still accepts the token, so the error comes
        // from keeping the tokens and not from the exchange.
        m_env->keychain->failOperation(InMemoryKeychainBackend::Operation::Store,
                                       KeychainStatus::Locked);
        auto backend = makeBackend();
        const auto result = signIn(*backend, m_env->production.mintCustomToken(kWriter));
        QCOMPARE(result.error().code, qint64(AuthErrorCode::keychainError));
        QVERIFY(result.error().description.contains(QLatin1String("keychain")));
        // The keychain's own status travels along as the underlying error, so a locked keychain
        // can be told from other causes behind the same keychainError code.
        QVERIFY(result.error().underlying);
        QCOMPARE(result.error().underlying->domain, QStringLiteral("Keychain"));
        QCOMPARE(result.error().underlying->code, qint64(KeychainStatus::Locked));
        QCOMPARE(backend->currentUser(), std::nullopt);
    }

    // A kept token is handed out while it has five minutes left; a shorter one is refreshed.
    void idTokensAreRefreshedWhenStale() {
        auto backend = makeBackend();
        QVERIFY(signIn(*backend, m_env->production.mintCustomToken(kWriter)).has_value());
        // Forgets the sign-in traffic, so the counts below start from zero.
        m_env->production.clearRequests();
        const QString first = QCoro::waitFor(backend->idToken(false)).value();
        QCOMPARE(m_env->production.requestsTo(QStringLiteral("/v1/token")).size(), std::size_t(0));
        // Handing the kept token out leaves it kept.
        QCOMPARE(QCoro::waitFor(backend->idToken(false)).value(), first);
        QCOMPARE(m_env->production.requestsTo(QStringLiteral("/v1/token")).size(), std::size_t(0));
        // Passing true forces a refresh although the kept token has almost an hour left, which is
        // why exactly one request follows.
        const QString forced = QCoro::waitFor(backend->idToken(true)).value();
        QVERIFY(forced != first);
        QCOMPARE(m_env->production.requestsTo(QStringLiteral("/v1/token")).size(), std::size_t(1));

        // The kept token still has its hour, so a forced refresh swaps it for one that lives 60
        // seconds and is below the five-minute limit from the start.
        m_env->production.setIdTokenLifetime(60);
        QCoro::waitFor(backend->idToken(true)).value();
        // Drops the forced refresh from the record, so the one request counted below belongs to
        // the stale token.
        m_env->production.clearRequests();
        const QString stale = QCoro::waitFor(backend->idToken(false)).value();
        QVERIFY(m_env->production.isLiveIdToken(stale));
        QCOMPARE(m_env->production.requestsTo(QStringLiteral("/v1/token")).size(), std::size_t(1));
        const auto refresh = m_env->production.requestsTo(QStringLiteral("/v1/token")).at(0);
        QCOMPARE(refresh.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(refresh.body.startsWith("grant_type=refresh_token&refresh_token="));
    }

    // A refresh the service refuses for good signs the user out.
    void revokedSessionSignsOut() {
        auto backend = makeBackend();
        std::vector<std::optional<AuthUser>> reports;
        backend->addStateListener(
            [&](const std::optional<AuthUser>& user) { reports.push_back(user); });
        QVERIFY(signIn(*backend, m_env->production.mintCustomToken(kWriter)).has_value());
        m_env->production.revokeAllTokens();
        // The refresh must be forced: the kept token has an hour left, so idToken(false) would
        // hand it out without asking the service and the revocation would go unnoticed.
        const auto token = QCoro::waitFor(backend->idToken(true));
        QCOMPARE(token.error().code, qint64(AuthErrorCode::invalidRefreshToken));
        QCOMPARE(backend->currentUser(), std::nullopt);
        // The user is gone as soon as the token call has failed, but the listeners may hear of it
        // a little later, hence the wait.
        QTRY_COMPARE(reports.back(), std::nullopt);
        QCOMPARE(m_env->keychain->itemCount(), std::size_t(0));
    }

    void signOut() {
        auto backend = makeBackend();
        QVERIFY(signIn(*backend, m_env->production.mintCustomToken(kWriter)).has_value());
        // Removing items is made to fail, so the first sign-out cannot clear the keychain.
        m_env->keychain->failOperation(InMemoryKeychainBackend::Operation::Remove,
                                       KeychainStatus::Denied);
        const auto signOut = [&] {
            std::optional<std::expected<void, BackendError>> outcome;
            backend->signOut(this, [&](std::expected<void, BackendError> done) { outcome = done; });
            (void)QTest::qWaitFor([&] { return outcome.has_value(); }, 10000);
            // If no completion arrives in time, the caller still gets an error, a default
            // BackendError, and not an empty optional.
            return outcome.value_or(std::unexpected(BackendError{}));
        };
        QCOMPARE(signOut().error().code, qint64(AuthErrorCode::keychainError));
        // A sign-out that cannot clear the keychain leaves the user signed in, so it can be tried
        // again, as happens next.
        QVERIFY(backend->currentUser().has_value());
        m_env->keychain->failNothing();
        QVERIFY(signOut().has_value());
        QCOMPARE(backend->currentUser(), std::nullopt);
        QCOMPARE(m_env->keychain->itemCount(), std::size_t(0));
        // With the session gone there is nothing to refresh, and asking for a token reports
        // userNotFound.
        QCOMPARE(QCoro::waitFor(backend->idToken(false)).error().code,
                 qint64(AuthErrorCode::userNotFound));
    }

    // Deleting the application ends what is in flight: its completion never runs.
    void deletedAppEndsItsWork() {
        // The fault is a delay of 500 ms with no error status, which keeps the exchange in flight
        // while the application is deleted.
        m_env->production.setFault(QStringLiteral("/v1/accounts:signInWithCustomToken"),
                                   {500ms, {}, {}, {}});
        auto backend = makeBackend();
        bool completed = false;
        backend->signInWithCustomToken(m_env->production.mintCustomToken(kWriter),
                                       [&](auto) { completed = true; });
        bool deleted = false;
        backend->deleteApp([&](bool ok) { deleted = ok; });
        QTRY_VERIFY(deleted);
        // The backend is destroyed after deleteApp has reported back, so its own cleanup has run
        // by then.
        backend.reset();
        // 700 ms outlasts the 500 ms delay, so a completion that had survived the deletion would
        // have run by now.
        QTest::qWait(700);
        QVERIFY(!completed);
    }
};

VIVEVOD_REGISTER_TEST(AuthBackendTest);
#include "AuthBackendTest.moc"

#include "AuthCoordinator.h"
#include "BackendTestEnvironment.h"
#include "DeveloperMode.h"
#include "FakeBrowser.h"
#include "FirebaseBootstrap.h"
#include "platform/AuthSignals.h"
#include "platform/UserDefaults.h"
#include "support/FakeXdgOpen.h"
#include "support/TestRegistry.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

namespace {

// A keyring whose removals wait while the test holds them (two seconds at most), counting those
// asked on the main thread.
class HeldKeychain final : public KeychainBackend {
  public:
    // The wrapped backend does the real storing; holding it by shared_ptr keeps it alive while a
    // keychain thread is still inside remove().
    explicit HeldKeychain(std::shared_ptr<KeychainBackend> inner) : m_inner(std::move(inner)) {}

    std::expected<void, KeychainError> store(const KeychainItemKey& key, const QByteArray& secret,
                                             const QString& label) override {
        return m_inner->store(key, secret, label);
    }
    std::expected<std::optional<QByteArray>, KeychainError> find(
        const KeychainItemKey& key) override {
        return m_inner->find(key);
    }
    std::expected<void, KeychainError> remove(const KeychainItemKey& key) override {
        // Counted before the wait, so a removal that blocks already shows in removalsOnMainThread
        // while it is held.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++removalsOnMainThread;
        }
        // The result is dropped on purpose: once the 2000 ms are over the removal goes ahead
        // anyway, so a test that fails before release() cannot leave a thread stuck here.
        if (m_held) {
            (void)m_gate.tryAcquire(1, 2000);
        }
        return m_inner->remove(key);
    }

    // Call it before the operation to be held; a removal already past the check in remove() is not
    // stopped.
    void hold() { m_held = true; }
    void release() {
        // The flag falls first so that later removals skip the semaphore, then the permits wake
        // those already waiting. Permits nobody takes stay in m_gate, so one object is good for a
        // single hold and release.
        m_held = false;
        m_gate.release(64);
    }

    // Atomic because remove() may add to it on one thread while the test reads it on another;
    // m_held is atomic for the same reason.
    std::atomic<int> removalsOnMainThread{0};

  private:
    std::shared_ptr<KeychainBackend> m_inner;
    std::atomic<bool> m_held{false};
    QSemaphore m_gate;
};

// Everything the coordinator announces on AuthSignals, in order: each signal's name and its
// arguments.
class PostedNotifications {
  public:
    PostedNotifications() {
        AuthSignals& auth = AuthSignals::shared();
        // Builds the slot for one signal: the outer lambda fixes the name, the inner one takes
        // whatever arguments the signal carries and wraps each in a QVariant. A launch with a kept
        // user is stored as {"signedInDidChange", ["uid-writer", ""]}; a signal without arguments
        // gets an empty list.
        const auto record = [this](const char* name) {
            return [this, name](auto... args) {
                m_posted.push_back({QString::fromLatin1(name), QVariantList{QVariant(args)...}});
            };
        };
        QObject::connect(&auth, &AuthSignals::signedInDidChange, &m_context,
                         record("signedInDidChange"));
        QObject::connect(&auth, &AuthSignals::signedOut, &m_context, record("signedOut"));
        QObject::connect(&auth, &AuthSignals::userDidSignOut, &m_context, record("userDidSignOut"));
        QObject::connect(&auth, &AuthSignals::signInSucceeded, &m_context,
                         record("signInSucceeded"));
        QObject::connect(&auth, &AuthSignals::signInFailed, &m_context, record("signInFailed"));
        QObject::connect(&auth, &AuthSignals::exchangeFailed, &m_context, record("exchangeFailed"));
    }
    QStringList names() const {
        QStringList result;
        for (const Posted& p : m_posted) {
            result << p.name;
        }
        return result;
    }
    // The arguments of the last announcement of `name` (none when there was none).
    QVariantList last(const QString& name) const {
        // Searches from the newest entry back, so a repeated signal yields its latest arguments.
        // An empty result can also mean a signal that carries no arguments; names() tells the two
        // apart.
        for (auto it = m_posted.rbegin(); it != m_posted.rend(); ++it) {
            if (it->name == name) {
                return it->arguments;
            }
        }
        return {};
    }
    // Forgets the past but keeps the connections, so a test can check that a later step announces
    // nothing.
    void clear() { m_posted.clear(); }

  private:
    struct Posted {
        QString name;
        QVariantList arguments;
    };
    QObject m_context;  // ends the connections with the recorder
    std::vector<Posted> m_posted;
};

// Tests mint tokens for this account or sign it in beforehand, which is where "uid-writer" in the
// expected states comes from. The browser sign-ins end in the same uid although FakeBrowser is not
// handed this constant.
const FakeBackendService::Account kSigningInWriter{QStringLiteral("uid-writer"),
                                                   QStringLiteral("writer@example.com"), true};

// A site that answers after `delay`.
QCoro::Task<bool> answersAfter(std::chrono::milliseconds delay) {
    // The timer is a local of the coroutine, so it lives in the coroutine's frame until the wait
    // is over. It is started before the co_await, which resumes at its timeout and therefore needs
    // a running event loop.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    co_return true;
}

bool portRefuses(quint16 port) {
    // True when no connection comes about within 1000 ms, whether it is refused or goes
    // unanswered. The wait blocks without running the test's event loop, so callers that expect a
    // listener to close repeat the check with QTRY_VERIFY. On an open port it makes a real
    // connection and sends nothing.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return !socket.waitForConnected(1000);
}

}  // namespace

// Qt Test calls initTestCase() once, then init(), the test and cleanup() for each slot, and for
// each row where a slot has a _data partner. m_auth is declared after the environment and the
// browser, so it is destroyed before the objects it works with.
class AuthCoordinatorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;
    std::unique_ptr<FakeBrowser> m_browser;
    std::unique_ptr<AuthCoordinator> m_auth;
    int m_activations = 0;

    // A started coordinator that has had its first report.
    void startCoordinator() {
        // start() leaves the loading state when the first report arrives, which takes turns of the
        // event loop. If the wait fails, the macro returns from this helper alone: the test is
        // marked as failed but its remaining lines still run.
        m_auth->start();
        QTRY_VERIFY(m_auth->state().kind != AuthState::Case::loading);
    }

    quint16 portOf(const QUrl& url) {
        // The listener's port is read back from the page address, so "loopbackPort=4242" gives
        // 4242. A missing or non-numeric value gives 0.
        return QUrlQuery(url).queryItemValue(QStringLiteral("loopbackPort")).toUShort();
    }

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }

    void init() {
        // The old coordinator goes first, so it is not there to react while the environment is
        // reset and the browser replaced.
        m_auth.reset();
        m_env->reset();
        m_browser = std::make_unique<FakeBrowser>(m_env->production);
        m_auth = std::make_unique<AuthCoordinator>();
        m_browser->install(*m_auth);
        m_activations = 0;
        m_auth->setActivator([this] { ++m_activations; });
        // The first time limits the wait for the page's callback, the second the token exchange;
        // timeouts() shortens them one at a time. Both are longer than the five seconds a QTRY
        // macro waits by default, so neither runs out within one such wait.
        m_auth->setWaitTimes(10s, 10s);
    }

    // Runs after a failed test too, and ends the coordinator while its browser and environment
    // still exist.
    void cleanup() { m_auth.reset(); }

    void launchWithoutUser() {
        // The recorder exists before start(), so the launch announcement itself is caught.
        PostedNotifications posted;
        QCOMPARE(m_auth->state(), AuthState::loading());
        startCoordinator();
        QCOMPARE(m_auth->state(), AuthState::signedOut());
        // The pause gives a duplicate announcement time to arrive; comparing at once could miss
        // it.
        QTest::qWait(50);
        QCOMPARE(posted.names(), QStringList{"signedOut"});
        m_auth->start();  // no second listener
        QTest::qWait(50);
        QCOMPARE(posted.names(), QStringList{"signedOut"});
    }

    void launchWithKeptUser() {
        // Signing in before the coordinator starts makes this a launch that finds an account, not
        // a new sign-in; that is why signInSucceeded is absent from the expected signals.
        QVERIFY(m_env->signIn(kSigningInWriter));
        PostedNotifications posted;
        startCoordinator();
        QCOMPARE(m_auth->state(), AuthState::signedIn(QStringLiteral("uid-writer")));
        QCOMPARE(m_auth->user()->email, QStringLiteral("writer@example.com"));
        QCOMPARE(posted.names(), QStringList{"signedInDidChange"});
        // The account, and no previous one.
        QCOMPARE(posted.last("signedInDidChange"),
                 (QVariantList{QStringLiteral("uid-writer"), QString()}));
    }

    // A keyring that refuses to give back the kept sign-in: the account reads as signed out with
    // a note that says why, until a sign-in shows the keyring works again.
    void keyringThatRefusesTheKeptSignIn_data() {
        // The status travels as an int and is cast back in the test. A locked keyring has a note
        // of its own, while the other two failures share one.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("note");
        QTest::newRow("locked") << int(KeychainStatus::Locked)
                                << QString::fromUtf8(AuthCoordinator::keyringLockedNote);
        QTest::newRow("no answer") << int(KeychainStatus::ServiceUnavailable)
                                   << QString::fromUtf8(AuthCoordinator::keyringFailedNote);
        QTest::newRow("refused") << int(KeychainStatus::Denied)
                                 << QString::fromUtf8(AuthCoordinator::keyringFailedNote);
    }

    void keyringThatRefusesTheKeptSignIn() {
        QFETCH(int, status);
        QFETCH(QString, note);
        QVERIFY(m_env->signIn(kSigningInWriter));
        // The order makes the right step fail: the sign-in is stored while the keyring works, then
        // reads are made to fail, and the rebuilt app meets that failure when it looks for the
        // kept account.
        m_env->keychain->failOperation(InMemoryKeychainBackend::Operation::Find,
                                       KeychainStatus(status));
        QCoro::waitFor(FirebaseBootstrap::reconfigure());  // the next launch
        PostedNotifications posted;
        startCoordinator();
        QCOMPARE(m_auth->state(), AuthState::signedOut());
        QCOMPARE(m_auth->keychainNote(), std::optional<QString>(note));
        QCOMPARE(posted.names(), QStringList{"signedOut"});

        // With the keyring working again a completed sign-in must clear the note, and the sign-out
        // that follows must not bring it back: being signed out by request is no keyring trouble.
        m_env->keychain->failNothing();
        m_auth->exchangeCustomToken(m_env->production.mintCustomToken(kSigningInWriter));
        QTRY_COMPARE(m_auth->state(), AuthState::signedIn(QStringLiteral("uid-writer")));
        QCOMPARE(m_auth->keychainNote(), std::nullopt);
        m_auth->signOut();
        QCOMPARE(m_auth->keychainNote(), std::nullopt);
    }

    // The whole browser sign-in: the page opened at the loopback port with a fresh state, the
    // callback posted by the browser, the token exchanged with the service.
    void browserSignIn() {
        startCoordinator();
        // Created after the launch, so the "signedOut" of the first report is not in the list
        // compared below.
        PostedNotifications posted;
        // The first argument chooses between the /sign-in page (false) and /sign-up (true).
        // Without a provider the address has no provider item and the method is announced as
        // "token".
        m_auth->beginBrowserSignIn(false, std::nullopt);
        QCOMPARE(m_auth->state(), AuthState::authFlowStarted());
        QTRY_COMPARE(m_auth->state(), AuthState::signedIn(QStringLiteral("uid-writer")));
        QCOMPARE(m_browser->lastCallbackStatus(), 200);
        QCOMPARE(m_activations, 1);
        QVERIFY(!m_auth->hasLoopbackServer());
        // The order counts: the account change is announced before the success.
        QCOMPARE(posted.names(), (QStringList{"signedInDidChange", "signInSucceeded"}));
        QCOMPARE(posted.last("signInSucceeded"), QVariantList{QStringLiteral("token")});

        const QUrl opened = m_browser->opened().at(0);
        QCOMPARE(opened.toString(QUrl::RemoveQuery),
                 QStringLiteral("https://web.prod.test/sign-in"));
        const QUrlQuery query(opened);
        QStringList keys;
        for (const auto& item : query.queryItems()) {
            keys << item.first;
        }
        // queryItems() keeps the order of the address, so this fixes the order of the keys as well
        // as their names.
        QCOMPARE(keys, (QStringList{"redirect", "loopbackPort", "state", "client"}));
        QCOMPARE(query.queryItemValue("redirect"), QStringLiteral("/auth-success"));
        QCOMPARE(query.queryItemValue("client"), QStringLiteral("linux"));
        QVERIFY(portRefuses(portOf(opened)));  // the listener is gone
    }

    void signInAddressAndStateValue() {
        const QUrl signUp = AuthCoordinator::signInAddress(QUrl("https://web.test"), true, 4242,
                                                           "st", "linux", QStringLiteral("google"));
        QCOMPARE(signUp.toString(),
                 QStringLiteral("https://web.test/sign-up?redirect=/auth-success&"
                                "loopbackPort=4242&state=st&client=linux&provider=google"));
        // An empty provider leaves the item out altogether instead of adding an empty "provider=".
        QCOMPARE(AuthCoordinator::signInAddress(QUrl("https://web.test"), false, 1, "s", "linux",
                                                QString())
                     .query(),
                 QStringLiteral("redirect=/auth-success&loopbackPort=1&state=s&client=linux"));
        // The value travels in a query string, so it is held to characters that need no escaping
        // there, and two calls must give different values.
        const QString a = AuthCoordinator::makeStateValue().value();
        const QString b = AuthCoordinator::makeStateValue().value();
        QCOMPARE(a.size(), 43);
        QVERIFY(a != b);
        for (const QChar c : a) {
            QVERIFY(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'));
        }
        // The announced method comes from the provider: none gives "token", "Magic Link" has the
        // special name "email", and the other two samples are just put in lower case.
        QCOMPARE(AuthCoordinator::methodName(std::nullopt), QStringLiteral("token"));
        QCOMPARE(AuthCoordinator::methodName(QStringLiteral("Magic Link")),
                 QStringLiteral("email"));
        QCOMPARE(AuthCoordinator::methodName(QStringLiteral("Apple")), QStringLiteral("apple"));
        QCOMPARE(AuthCoordinator::methodName(QStringLiteral("GitHub")), QStringLiteral("github"));
    }

    // Cancelling ends the listener: a late callback never reaches the exchange.
    void cancelledSignIn() {
        startCoordinator();
        // Without a callback the attempt stays waiting on its listener, which gives cancelSignIn()
        // something to end.
        m_browser->setPostsCallback(false);
        m_auth->beginBrowserSignIn(false, std::nullopt);
        // Read without waiting: with the FakeBrowser installed, the page has been opened by the
        // time beginBrowserSignIn() returns.
        const quint16 port = portOf(m_browser->opened().at(0));
        m_auth->cancelSignIn();
        QCOMPARE(m_auth->state(), AuthState::signedOut());
        QVERIFY(!m_auth->hasLoopbackServer());
        // The coordinator lets go of its server at once, but the socket may need the event loop to
        // close, hence the repeated check.
        QTRY_VERIFY(portRefuses(port));
        QCOMPARE(m_env->production.requestsTo("/v1/accounts:signInWithCustomToken").size(),
                 std::size_t(0));
    }

    // A second start ends the listener of the first; the first wait's end leaves the second.
    void newBrowserSignInEndsTheEarlierListener() {
        startCoordinator();
        m_browser->setPostsCallback(false);
        m_auth->beginBrowserSignIn(false, std::nullopt);
        m_auth->beginBrowserSignIn(true, QStringLiteral("apple"));
        // opened() keeps the order of the attempts, so index 0 is the first listener's page and
        // index 1 the second's.
        const quint16 first = portOf(m_browser->opened().at(0));
        const quint16 second = portOf(m_browser->opened().at(1));
        QTRY_VERIFY(portRefuses(first));
        // Gives the ended first wait time to finish. If its clean-up dropped whichever server is
        // current, the second listener would be gone after this pause.
        QTest::qWait(50);
        QVERIFY(m_auth->hasLoopbackServer());
        QVERIFY(!portRefuses(second));
        QCOMPARE(m_auth->state(), AuthState::authFlowStarted());
        QVERIFY(m_browser->opened().at(1).path() == QLatin1String("/sign-up"));
    }

    // Without a browser to take the page the attempt fails at once and its listener closes.
    void noBrowserEndsTheAttempt() {
        startCoordinator();
        // This opener takes the place of the FakeBrowser's, so the test has to keep the address
        // itself to learn the port. Returning false tells the coordinator that nothing took the
        // page.
        QUrl refused;
        m_auth->setUrlOpener([&refused](const QUrl& url) {
            refused = url;
            return false;
        });
        m_auth->beginBrowserSignIn(false, QStringLiteral("google"));
        QCOMPARE(m_auth->state(), AuthState::error(AuthCoordinator::noBrowserMessage));
        QVERIFY(!m_auth->hasLoopbackServer());
        QTRY_VERIFY(portRefuses(portOf(refused)));
    }

    // A sign-in service that does not answer ends the attempt within seconds, saying so, and no
    // browser is sent to a page that cannot load.
    void unreachableServiceEndsTheAttempt() {
        startCoordinator();
        m_browser->setSiteAnswers(false);
        m_auth->beginBrowserSignIn(false, std::nullopt);
        // The 2000 ms limit is far below the 10 s callback wait from init(), so only an early end
        // of the attempt can pass.
        QTRY_COMPARE_WITH_TIMEOUT(m_auth->state(),
                                  AuthState::error(AuthCoordinator::unreachableMessage), 2000);
        QVERIFY(!m_auth->hasLoopbackServer());
        QVERIFY(m_browser->opened().empty());
        // The service is asked once, at its bare origin, without the page's path or query.
        QCOMPARE(m_browser->probed(),
                 std::vector<QUrl>{QUrl(QStringLiteral("https://web.prod.test"))});
    }

    // The desktop's xdg-open finding no browser ends the attempt as soon as it ends, not after
    // the wait for the page's callback.
    void browserThatCannotOpenThePage() {
        FakeXdgOpen noBrowser(3);
        QVERIFY(noBrowser.isValid());
        // A coordinator of its own is needed because m_auth already has the FakeBrowser's opener;
        // this one gets none and so reaches xdg-open. It is declared after noBrowser and is
        // therefore destroyed before it. The probe still goes to the fake, so the real network is
        // not asked.
        AuthCoordinator auth;  // the desktop's browser
        auth.setServiceProbe([this](QUrl origin) { return m_browser->probe(std::move(origin)); });
        auth.setActivator([] {});
        // The callback wait is 60 s while the check below allows 5 s, so a pass shows that the end
        // of xdg-open, not the timeout, ended the attempt.
        auth.setWaitTimes(60s, 10s);
        auth.start();
        QTRY_VERIFY(auth.state().kind != AuthState::Case::loading);
        auth.beginBrowserSignIn(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(auth.state(), AuthState::error(AuthCoordinator::noBrowserMessage),
                                  5000);
        QVERIFY(!auth.hasLoopbackServer());
        QCOMPARE(noBrowser.calls().size(), 1);
        QVERIFY(
            noBrowser.calls().at(0).startsWith(QStringLiteral("https://web.prod.test/sign-in?")));
    }

    // Cancelled while the service is asked: the attempt ends there and no browser is sent to
    // the page when the answer comes.
    void cancelWhileTheServiceIsAsked() {
        startCoordinator();
        // The site says yes after 300 ms, which leaves the attempt suspended in its probe when
        // cancelSignIn() is called.
        m_auth->setServiceProbe([](QUrl) { return answersAfter(300ms); });
        m_auth->beginBrowserSignIn(false, std::nullopt);
        QCOMPARE(m_auth->state(), AuthState::authFlowStarted());
        m_auth->cancelSignIn();
        QCOMPARE(m_auth->state(), AuthState::signedOut());
        QVERIFY(!m_auth->hasLoopbackServer());
        // 600 ms is well past the answer at 300 ms. An attempt that resumed without noticing the
        // cancellation would have opened the page by now.
        QTest::qWait(600);
        QCOMPARE(m_auth->state(), AuthState::signedOut());
        QVERIFY(m_browser->opened().empty());
    }

    void timeouts() {
        startCoordinator();
        // Only the callback wait is short here, and the browser posts nothing, so that wait is the
        // one to run out.
        m_auth->setWaitTimes(200ms, 10s);
        m_browser->setPostsCallback(false);
        m_auth->beginBrowserSignIn(false, std::nullopt);
        QTRY_COMPARE(m_auth->state(), AuthState::error(AuthCoordinator::timedOutMessage));
        QVERIFY(!m_auth->hasLoopbackServer());

        // An exchange that answers after its time ran out still signs the writer in.
        m_auth->setWaitTimes(10s, 200ms);
        // The answer takes 800 ms against a limit of 200 ms, so the state goes from signingIn to
        // the timeout error at about 200 ms and to signedIn at about 800 ms. The two waits below
        // must see both, so the gap between the times has to stay wide enough for QTRY's polling.
        m_env->production.setFault("/v1/accounts:signInWithCustomToken", {800ms, {}, {}, {}});
        m_auth->exchangeCustomToken(m_env->production.mintCustomToken(kSigningInWriter));
        QCOMPARE(m_auth->state(), AuthState::signingIn());
        QTRY_COMPARE(m_auth->state(), AuthState::error(AuthCoordinator::timedOutMessage));
        QTRY_COMPARE(m_auth->state(), AuthState::signedIn(QStringLiteral("uid-writer")));
    }

    void manualToken() {
        startCoordinator();
        PostedNotifications posted;
        // Input that is nothing but white space counts as empty and is refused before a request is
        // made.
        m_auth->submitManualToken(QStringLiteral(" \n\t "));
        QCOMPARE(m_auth->state(), AuthState::error(AuthCoordinator::emptyTokenMessage));
        QCOMPARE(m_env->production.requests().size(), std::size_t(0));

        m_browser->setPostsCallback(false);
        m_auth->beginBrowserSignIn(false, std::nullopt);
        const quint16 port = portOf(m_browser->opened().at(0));
        // The padding must be trimmed off for the exchange to succeed. Submitting a token by hand
        // also ends the browser attempt that is still waiting, so its listener is gone as soon as
        // the call returns.
        m_auth->submitManualToken(QStringLiteral("  ") +
                                  m_env->production.mintCustomToken(kSigningInWriter) +
                                  QStringLiteral("  \n"));
        QVERIFY(!m_auth->hasLoopbackServer());
        QTRY_COMPARE(m_auth->state(), AuthState::signedIn(QStringLiteral("uid-writer")));
        QVERIFY(portRefuses(port));

        // Signed in, another exchange is dropped without a request.
        m_env->production.clearRequests();
        m_auth->exchangeCustomToken(QStringLiteral("another"));
        // An exchange sent by mistake would need the event loop to reach the service; the pause
        // gives it that chance before the count.
        QTest::qWait(100);
        QCOMPARE(m_env->production.requests().size(), std::size_t(0));
        QCOMPARE(m_auth->state(), AuthState::signedIn(QStringLiteral("uid-writer")));
    }

    void failedExchanges_data() {
        // keychainFails chooses the failing side and is also the expected second argument of
        // exchangeFailed; reason is the expected second argument of signInFailed.
        QTest::addColumn<bool>("keychainFails");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused token")
            << false << QStringLiteral("Sign-in failed: The custom token format is incorrect.")
            << QStringLiteral("exchange");
        QTest::newRow("keychain") << true << QString::fromUtf8(AuthCoordinator::keychainMessage)
                                  << QStringLiteral("keychain");
    }

    void failedExchanges() {
        QFETCH(bool, keychainFails);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        startCoordinator();
        // In this row the token is valid, so the service accepts it and the failure comes from
        // storing the sign-in. The other row leaves the keyring alone and sends a token the
        // service refuses.
        if (keychainFails) {
            m_env->keychain->failOperation(InMemoryKeychainBackend::Operation::Store,
                                           KeychainStatus::Locked);
        }
        PostedNotifications posted;
        m_auth->exchangeCustomToken(keychainFails
                                        ? m_env->production.mintCustomToken(kSigningInWriter)
                                        : QStringLiteral("forged"));
        QTRY_COMPARE(m_auth->state(), AuthState::error(message));
        // The exchange's own failure is announced first, then the failed sign-in as a whole.
        QCOMPARE(posted.names(), (QStringList{"exchangeFailed", "signInFailed"}));
        QCOMPARE(posted.last("exchangeFailed"), (QVariantList{message, keychainFails}));
        QCOMPARE(posted.last("signInFailed"), (QVariantList{QStringLiteral("token"), reason}));
        // From the error state a new exchange proceeds.
        m_env->keychain->failNothing();
        m_auth->exchangeCustomToken(m_env->production.mintCustomToken(kSigningInWriter));
        QTRY_COMPARE(m_auth->state(), AuthState::signedIn(QStringLiteral("uid-writer")));
    }

    // Signing out removes the tokens from the keychain; a refused sign-out keeps everything.
    void signOut() {
        QVERIFY(m_env->signIn(kSigningInWriter));
        startCoordinator();
        // The tokens must leave the keyring before the account counts as signed out. With the
        // removal denied, the user stays, the state carries the message and nothing is announced.
        m_env->keychain->failOperation(InMemoryKeychainBackend::Operation::Remove,
                                       KeychainStatus::Denied);
        PostedNotifications posted;
        m_auth->signOut();
        QTRY_VERIFY(m_auth->state().message().startsWith(QLatin1String("Sign-out failed: ")));
        QVERIFY(m_auth->user().has_value());
        QCOMPARE(posted.names(), QStringList());

        m_env->keychain->failNothing();
        m_auth->signOut();
        QTRY_COMPARE(m_auth->state(), AuthState::signedOut());
        QCOMPARE(m_auth->user(), std::nullopt);
        QCOMPARE(m_env->keychain->itemCount(), std::size_t(0));
        // Just the first two signals are compared, so later ones do not fail the test.
        QCOMPARE(posted.names().mid(0, 2), (QStringList{"signedOut", "userDidSignOut"}));
        // Asks the Firebase app itself, to show that the user is gone there too and not just from
        // the coordinator's state.
        QCOMPARE(QCoro::waitFor(FirebaseBootstrap::defaultApp()->idToken(false)).error().code,
                 qint64(AuthErrorCode::userNotFound));
    }

    // A keyring that does not answer holds up no window: the sign-out asks it on the keychain's
    // threads, the account stays signed in until it has answered, then reads signed out.
    void signOutWaitsForTheKeyringOffTheMainThread() {
        // Wraps the environment's own keyring, so itemCount() below still sees the items. It
        // becomes the shared backend before the sign-in, and the guard puts the plain one back
        // however the test ends.
        const auto keyring = std::make_shared<HeldKeychain>(m_env->keychain);
        KeychainBackend::setShared(keyring);
        const auto restore = qScopeGuard([this] { KeychainBackend::setShared(m_env->keychain); });
        QVERIFY(m_env->signIn(kSigningInWriter));
        startCoordinator();
        // Held after the launch, so just the sign-out's removal is caught.
        keyring->hold();
        m_auth->signOut();
        // signOut() has returned while its removal cannot have finished: a removal run on this
        // thread would have been counted and would have blocked the call.
        QCOMPARE(keyring->removalsOnMainThread.load(), 0);
        QCOMPARE(m_auth->state(), AuthState::signedIn(QStringLiteral("uid-writer")));
        keyring->release();
        QTRY_COMPARE(m_auth->state(), AuthState::signedOut());
        QCOMPARE(m_auth->user(), std::nullopt);
        QCOMPARE(m_env->keychain->itemCount(), std::size_t(0));
        // Checked again at the end, since a removal could also have been asked of the main thread
        // later, during the wait.
        QCOMPARE(keyring->removalsOnMainThread.load(), 0);
    }

    // The development switch signs out and reconnects to the other project; the sign-in page
    // and the token exchange follow it.
    void environmentSwitch() {
        QVERIFY(m_env->signIn(kSigningInWriter));
        startCoordinator();
        UserDefaults& defaults = UserDefaults::standard();
        PostedNotifications posted;
        DeveloperMode::setEnabled(true, *m_auth, defaults);
        // The default app is tested for null first because it may be absent while the reconnection
        // is under way.
        QTRY_COMPARE(
            FirebaseBootstrap::defaultApp() != nullptr &&
                FirebaseBootstrap::defaultApp()->options().projectId == QLatin1String("fake-dev"),
            true);
        QTRY_COMPARE(m_auth->state(), AuthState::signedOut());
        QVERIFY(posted.names().contains(QStringLiteral("userDidSignOut")));
        QCOMPARE(m_env->keychain->itemCount(), std::size_t(0));

        posted.clear();
        DeveloperMode::setEnabled(true, *m_auth, defaults);  // unchanged: nothing happens
        QTest::qWait(100);
        QCOMPARE(posted.names(), QStringList());

        FakeBrowser devBrowser(m_env->development);
        // The installed FakeBrowser belongs to the production service, so the page has to go to
        // one tied to the development service. devBrowser is a local while the opener stays in
        // m_auth until cleanup(), so no sign-in may begin after this function returns.
        m_auth->setUrlOpener([&](const QUrl& url) { return devBrowser.open(url); });
        m_auth->beginBrowserSignIn(false, std::nullopt);
        QTRY_COMPARE(m_auth->state(), AuthState::signedIn(QStringLiteral("uid-writer")));
        QCOMPARE(devBrowser.opened().at(0).host(), QStringLiteral("web.dev.test"));
        QCOMPARE(m_env->development.requestsTo("/v1/accounts:signInWithCustomToken").size(),
                 std::size_t(1));

        // Locking leaves the development environment.
        defaults.setBool(QString::fromLatin1(DeveloperMode::unlockedKey), true);
        // Locking clears the unlocked flag at once; the return to production and the sign-out
        // follow through the event loop.
        DeveloperMode::lock(*m_auth, defaults);
        QVERIFY(!defaults.boolForKey(QString::fromLatin1(DeveloperMode::unlockedKey)));
        QTRY_COMPARE(
            FirebaseBootstrap::defaultApp() != nullptr &&
                FirebaseBootstrap::defaultApp()->options().projectId == QLatin1String("fake-prod"),
            true);
        QTRY_COMPARE(m_auth->state(), AuthState::signedOut());

        // Locking on production signs out without reconnecting.
        AuthBackend* app = FirebaseBootstrap::defaultApp();
        DeveloperMode::lock(*m_auth, defaults);
        QTest::qWait(100);
        QCOMPARE(FirebaseBootstrap::defaultApp(), app);
    }

    void openedUrlsOnlyLog() {
        startCoordinator();
        const AuthState before = m_auth->state();
        // The app's own scheme brings the application forward, but the token in the address is
        // ignored and the state does not move.
        m_auth->handleOpenURL(QUrl(QStringLiteral("vivevod://auth?token=x")));
        QCOMPARE(m_activations, 1);
        m_auth->handleOpenURL(QUrl(QStringLiteral("https://web.prod.test/x")));
        // "vivevodx" begins with the app's scheme but is another one, so the scheme has to be
        // compared whole and not as a prefix.
        m_auth->handleOpenURL(QUrl(QStringLiteral("vivevodx://auth")));
        QCOMPARE(m_activations, 1);
        QCOMPARE(m_auth->state(), before);
    }

    void cancelDuringExchangeLeavesItToFinish() {
        startCoordinator();
        // The 300 ms delay keeps the exchange under way while the test cancels and then offers a
        // second token.
        m_env->production.setFault("/v1/accounts:signInWithCustomToken", {300ms, {}, {}, {}});
        m_auth->exchangeCustomToken(m_env->production.mintCustomToken(kSigningInWriter));
        m_auth->cancelSignIn();
        QCOMPARE(m_auth->state(), AuthState::signingIn());
        m_auth->exchangeCustomToken(QStringLiteral("second"));  // one exchange at a time
        QTRY_COMPARE(m_auth->state(), AuthState::signedIn(QStringLiteral("uid-writer")));
        // One request in total shows that the second token was dropped, not queued behind the
        // first.
        QCOMPARE(m_env->production.requestsTo("/v1/accounts:signInWithCustomToken").size(),
                 std::size_t(1));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the .moc include below is needed to bring in
// its meta-object code.
VIVEVOD_REGISTER_TEST(AuthCoordinatorTest);
#include "AuthCoordinatorTest.moc"

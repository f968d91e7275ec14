/*
 * Drives sign-in and sign-out between the user interface, the web sign-in page and AuthBackend,
 * and publishes the resulting state, user and keyring note through signals. A browser sign-in
 * starts a loopback listener, probes the site, opens the page, waits for the callback and then
 * exchanges the custom token it carried; a pasted token joins at the exchange. The backend's state
 * listener reports the user separately, and both routes end in setUser() and setState(), which
 * stay silent when nothing changes. Steps that wait run as coroutines under m_runs and check after
 * each wait that their attempt is still the current one. start() has to register the state
 * listener before the backend's reports can arrive here.
 */
#include "AuthCoordinator.h"

#include "BackendConfiguration.h"
#include "BackendLogging.h"
#include "FirebaseBootstrap.h"
#include "KeychainStore.h"
#include "ServiceReachability.h"
#include "platform/AuthSignals.h"
#include "platform/UserDefaults.h"
#include "platform/WebBrowser.h"

#include <QGuiApplication>
#include <QUrlQuery>
#include <QWindow>

#include <openssl/rand.h>

namespace vivevod {
namespace {

// How long the sign-in page's site has to answer before the writer is told it cannot be reached.
constexpr std::chrono::seconds kServiceProbeWait{6};

// Gives a plain answer the type of an awaited one. A QCoro task starts running when it is called,
// so this one has already finished when the caller receives it.
QCoro::Task<bool> answeredAtOnce(bool answer) {
    co_return answer;
}

QString idOrNil(const std::optional<AuthUser>& user) {
    return user ? user->uid : QStringLiteral("nil");
}

// Without a QGuiApplication there are no windows to ask for, so nothing happens then.
void raiseApplication() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return;
    }
    // While the browser is in front, no window of this application has the focus; the first
    // visible top-level window is taken instead.
    QWindow* window = QGuiApplication::focusWindow();
    if (window == nullptr) {
        for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->isVisible()) {
                window = candidate;
                break;
            }
        }
    }
    if (window != nullptr) {
        window->raise();
        window->requestActivate();
    }
}

}  // namespace

// Created on first use as a child of the application object, which deletes it on its own
// destruction. The first call therefore belongs after the application object exists, and the
// reference is good only as long as that object lives.
AuthCoordinator& AuthCoordinator::shared() {
    static AuthCoordinator* coordinator = new AuthCoordinator(QCoreApplication::instance());
    return *coordinator;
}

// Opening an address, probing the site and raising the window are held as functions, so that the
// flow does not depend on how each is done; setUrlOpener() replaces the first of them.
AuthCoordinator::AuthCoordinator(QObject* parent)
    : QObject(parent),
      m_openUrl([](QUrl url) { return web_browser::open(std::move(url)); }),
      m_probe([](QUrl origin) {
          return service_reachability::answers(std::move(origin), kServiceProbeWait);
      }),
      m_activate(raiseApplication) {
    m_signInTimeout.setSingleShot(true);
    connect(&m_signInTimeout, &QTimer::timeout, this, [this] {
        // The timer limits how long the state may stay in sign-in, not the backend's request: that
        // is not cancelled here, and its completion still reaches exchangeCompleted().
        if (!m_state.isSigningIn()) {
            return;
        }
        qCInfo(lcAuth, "exchange timed out after %llds; transitioning to .error",
               static_cast<long long>(
                   std::chrono::duration_cast<std::chrono::seconds>(m_exchangeWait).count()));
        setState(AuthState::error(QString::fromUtf8(timedOutMessage)));
    });
}

AuthCoordinator::~AuthCoordinator() {
    // The runs end before anything else is torn down, so that cancelling the listener below cannot
    // lead a waiting coroutine back into this object.
    m_runs.end();
    if (m_stateListenerHandle && m_listenedApp) {
        m_listenedApp->removeStateListener(*m_stateListenerHandle);
    }
    if (m_loopbackServer) {
        m_loopbackServer->cancel();
    }
}

void AuthCoordinator::setUrlOpener(UrlOpener opener) {
    // The opener itself still runs synchronously, at the moment openSignInPage() calls m_openUrl;
    // just its answer is wrapped to be awaited.
    m_openUrl = [opener = std::move(opener)](QUrl url) { return answeredAtOnce(opener(url)); };
}

// Each wait is read when its step begins, so a wait that is already running keeps its old length.
void AuthCoordinator::setWaitTimes(std::chrono::milliseconds callbackWait,
                                   std::chrono::milliseconds exchangeWait) {
    m_callbackWait = callbackWait;
    m_exchangeWait = exchangeWait;
}

UserDefaults& AuthCoordinator::defaults() const {
    return m_defaults != nullptr ? *m_defaults : UserDefaults::standard();
}

// An equal state emits nothing, so callers may set the state they want without checking first. The
// note is recomputed before stateChanged() goes out, so that a receiver reading both finds them in
// step.
void AuthCoordinator::setState(AuthState state) {
    if (m_state == state) {
        return;
    }
    m_state = std::move(state);
    refreshKeychainNote();
    emit stateChanged();
}

// Derives the note afresh from the state and the backend, so it has to be called after either
// changes. While the kept user is being read it is the waiting note; after a failed read it is the
// locked note for an UnexpectedStatus error with status Locked, and the failed note for any other
// error. In the remaining cases it is empty, which also clears an earlier note.
void AuthCoordinator::refreshKeychainNote() {
    std::optional<QString> note;
    // The note explains why the account looks signed out, so it has no place beside a signed-in
    // user, a running sign-in or an error message.
    const bool readsSignedOut =
        m_state.kind == AuthState::Case::loading || m_state.kind == AuthState::Case::signedOut;
    if (m_listenedApp && readsSignedOut) {
        if (m_listenedApp->isReadingKeptSession()) {
            note = QString::fromUtf8(keyringWaitingNote);
        } else if (const auto& error = m_listenedApp->keptSessionError()) {
            note = QString::fromUtf8(error->kind == KeychainError::Kind::UnexpectedStatus &&
                                             error->status == KeychainStatus::Locked
                                         ? keyringLockedNote
                                         : keyringFailedNote);
        }
    }
    if (note == m_keychainNote) {
        return;
    }
    m_keychainNote = std::move(note);
    emit keychainNoteChanged();
}

// Users compare by uid and email together: a changed email alone emits userChanged(), although
// stateListenerFired() does not count it as a different user.
void AuthCoordinator::setUser(std::optional<AuthUser> user) {
    if (m_user == user) {
        return;
    }
    m_user = std::move(user);
    emit userChanged();
}

void AuthCoordinator::start() {
    FirebaseBootstrap::configure();
    // The handle marks that a listener is registered, which makes repeated calls harmless. It
    // stays empty when there is no default backend, so a later call can still register.
    if (m_stateListenerHandle) {
        return;
    }
    AuthBackend* app = FirebaseBootstrap::defaultApp();
    if (app == nullptr) {
        return;
    }
    // The callback holds a guarded pointer because the backend keeps it and may outlive this
    // object.
    QPointer<AuthCoordinator> self(this);
    m_stateListenerHandle = app->addStateListener([self](const std::optional<AuthUser>& user) {
        if (self) {
            self->stateListenerFired(user);
        }
    });
    m_listenedApp = app;
    // The kept sign-in is read from the keyring off this thread; until it is, the account reads
    // as signed out with a note.
    connect(app, &AuthBackend::keptSessionReadFinished, this,
            &AuthCoordinator::refreshKeychainNote);
    // The read may already be under way, or may have finished before the connection was made and
    // will then send no further signal, so the note is also computed once here.
    refreshKeychainNote();
}

// Applies what the backend says about the current user. A report without a user does not end a
// sign-in in progress: the first report after start() may well say "none" while the browser page
// is open.
void AuthCoordinator::stateListenerFired(const std::optional<AuthUser>& reported) {
    qCInfo(lcAuth, "auth state listener fired: user=%s previous=%s currentCoordinatorState=%s",
           qUtf8Printable(idOrNil(reported)), qUtf8Printable(idOrNil(m_user)),
           qUtf8Printable(m_state.description()));
    // Copied before setUser() overwrites it, because the announcement depends on the change. With
    // "a" before, a report of "a" announces nothing, and a report of "b" announces "b" with
    // previous "a"; with nobody before, the previous uid is an empty string.
    const std::optional<AuthUser> previous = m_user;
    setUser(reported);
    if (reported) {
        setState(AuthState::signedIn(reported->uid));
        if (previous && previous->uid == reported->uid) {
            return;
        }
        emit AuthSignals::shared().signedInDidChange(reported->uid,
                                                     previous ? previous->uid : QString());
        return;
    }
    if (m_state.isSigningIn()) {
        return;  // a sign-in in progress is not interrupted
    }
    qCInfo(lcAuth, "auth state listener: dropping to .signedOut (user nil, state was %s)",
           qUtf8Printable(m_state.description()));
    setState(AuthState::signedOut());
    emit AuthSignals::shared().signedOut();
}

// Ends the current attempt's listener, if there is one. The coroutine in waitForCallback() holds
// its own reference, so the object outlives the reset until its wait has returned.
void AuthCoordinator::finishLoopbackServer() {
    if (m_loopbackServer) {
        m_loopbackServer->cancel();
        m_loopbackServer.reset();
    }
}

// Sets up a browser attempt in a fixed order: the listener must be running before the address can
// be built, because the address carries its port. A failure before the page is due ends in an
// error state with no listener left behind.
void AuthCoordinator::beginBrowserSignIn(bool createAccount,
                                         const std::optional<QString>& provider) {
    // A listener still waiting from an earlier start ends here, so that only one port listens.
    finishLoopbackServer();

    // The same random value goes to the listener and into the page's address, which ties a
    // callback to this attempt.
    const std::optional<QString> stateValue = makeStateValue();
    const BackendConfiguration& configuration = BackendConfiguration::shared();
    const QUrl origin =
        configuration.environment(firebase_environment::current(defaults())).webOrigin;
    const QString allowedOrigin = origin.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);

    // Begins as a failure, so that a missing random value and a listener that does not start share
    // the error branch below.
    std::expected<quint16, LoopbackAuthServer::LoopbackError> started =
        std::unexpected(LoopbackAuthServer::LoopbackError::failedToStart(
            QStringLiteral("no secure random state value")));
    std::shared_ptr<LoopbackAuthServer> server;
    if (stateValue) {
        server = std::make_shared<LoopbackAuthServer>(allowedOrigin, *stateValue);
        started = server->start();
    }
    if (!started) {
        qCCritical(lcAuth, "loopback server failed to start: %s",
                   qUtf8Printable(started.error().message));
        setState(
            AuthState::error(QStringLiteral("Couldn't start sign-in: ") + started.error().message));
        emit AuthSignals::shared().signInFailed(methodName(provider), QStringLiteral("loopback"));
        return;
    }
    // Stored before the coroutines start, since they recognise their attempt by comparing against
    // this pointer.
    m_loopbackServer = server;

    const QUrl address =
        signInAddress(origin, createAccount, *started, *stateValue, configuration.client, provider);
    if (!address.isValid()) {
        setState(AuthState::error(QStringLiteral("Invalid auth URL")));
        finishLoopbackServer();
        return;
    }
    // The state has to be set first, because openSignInPage() gives up unless it finds
    // authFlowStarted. The two calls below are not awaited: each runs to its first suspension and
    // then continues on its own. The wait for the callback comes first, so it is in place before
    // the page can answer.
    setState(AuthState::authFlowStarted());
    qCInfo(lcAuth, "loopback sign-in started on 127.0.0.1:%hu", *started);
    waitForCallback(server, m_callbackWait);
    openSignInPage(server, QUrl(allowedOrigin), address);
}

// Both tests are needed. After a second start the state is authFlowStarted again, but the pointer
// differs, so the first attempt stops; after a pasted token the state has moved on.
bool AuthCoordinator::isWaitingForPage(const std::shared_ptr<LoopbackAuthServer>& server) const {
    return m_loopbackServer == server && m_state.kind == AuthState::Case::authFlowStarted;
}

// The cancelled wait in waitForCallback() leaves the state alone, so the message set here remains.
void AuthCoordinator::endUnopenedAttempt(const char* why, const char* message) {
    // Nothing would ever post the callback: the writer is told now instead of after the wait.
    qCWarning(lcAuth, "%s; loopback listener ended", why);
    finishLoopbackServer();
    setState(AuthState::error(QString::fromUtf8(message)));
}

// Probes the site before opening the browser, so that an unreachable service gives a message here
// instead of an error page there. The user can act during either wait, which is why each is
// followed by the same check.
QCoro::Task<> AuthCoordinator::openSignInPage(std::shared_ptr<LoopbackAuthServer> server,
                                              QUrl origin, QUrl address) {
    const auto answers = co_await m_runs.settle(m_probe(std::move(origin)));
    // Cancelled, signed out, answered by a pasted token or replaced by a newer attempt meanwhile:
    // that is what counts now.
    if (!answers || !isWaitingForPage(server)) {
        co_return;
    }
    if (!*answers) {
        endUnopenedAttempt("the sign-in service does not answer", unreachableMessage);
        co_return;
    }
    const auto opened = co_await m_runs.settle(m_openUrl(std::move(address)));
    // An empty outcome and a false one differ: empty means there is no answer to act on and ends
    // quietly, while false means the opener reported failure and the user is told.
    if (!opened || !isWaitingForPage(server)) {
        co_return;
    }
    if (!*opened) {
        endUnopenedAttempt("no browser opened the sign-in page", noBrowserMessage);
    }
}

namespace {

// The browser's callback, holding the listener until it has answered (or was cancelled).
QCoro::Task<LoopbackAuthServer::Result> callbackHeld(std::shared_ptr<LoopbackAuthServer> server,
                                                     std::chrono::milliseconds wait) {
    // Awaited here rather than passed on as a task: the coroutine's frame keeps its copy of
    // `server` until the wait ends, whereas a plain forwarding function would release it on
    // returning.
    co_return co_await server->waitForCallback(wait);
}

}  // namespace

// Turns the listener's result into the next step: a token goes to the exchange, a timeout or a
// failed start becomes an error, and a cancellation is just logged.
QCoro::Task<> AuthCoordinator::waitForCallback(std::shared_ptr<LoopbackAuthServer> server,
                                               std::chrono::milliseconds wait) {
    const auto answered = co_await m_runs.settle(callbackHeld(server, wait));
    if (!answered) {
        co_return;
    }
    const LoopbackAuthServer::Result& result = *answered;
    // Only the attempt that is still current is dropped; a newer one keeps its listener.
    if (m_loopbackServer == server) {
        m_loopbackServer.reset();
    }
    if (result) {
        qCInfo(lcAuth, "loopback callback received; exchanging customToken");
        // The browser is in front at this point, so the application is brought forward before the
        // exchange begins.
        m_activate();
        exchangeCustomToken(result->customToken);
        co_return;
    }
    switch (result.error().kind) {
        // Whoever cancelled decides the state. If a newer attempt did, the state may already be
        // authFlowStarted for that one, and changing it here would stop it.
        case LoopbackAuthServer::LoopbackError::Kind::cancelled:
            qCInfo(lcAuth, "loopback sign-in cancelled");
            break;
        case LoopbackAuthServer::LoopbackError::Kind::timedOut:
            qCInfo(lcAuth, "loopback sign-in timed out after %llds",
                   static_cast<long long>(
                       std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
            // The state may have left sign-in during the wait, for instance because the backend
            // reported a user; the late timeout must not replace that with an error.
            if (m_state.isSigningIn()) {
                setState(AuthState::error(QString::fromUtf8(timedOutMessage)));
            }
            break;
        case LoopbackAuthServer::LoopbackError::Kind::failedToStart:
            setState(AuthState::error(QStringLiteral("Sign-in failed: ") +
                                      result.error().description()));
            break;
    }
}

// Shared by the browser callback and the pasted token. One exchange runs at a time, and a
// signed-in user has to sign out before another token is taken; in both cases the token is dropped
// with just a log entry.
void AuthCoordinator::exchangeCustomToken(const QString& token) {
    if (m_state.kind == AuthState::Case::signingIn) {
        qCInfo(lcAuth, "exchangeCustomToken skipped — another exchange already in flight");
        return;
    }
    if (m_state.isSignedIn()) {
        qCInfo(lcAuth, "exchangeCustomToken skipped — already signed in");
        return;
    }
    qCInfo(lcAuth, "exchangeCustomToken start, token length: %lld",
           static_cast<long long>(token.size()));
    // Set before the backend is called, so that a report of "no user" during the exchange does not
    // drop the state to signed out.
    setState(AuthState::signingIn());
    startExchangeTimeout(m_exchangeWait);
    AuthBackend* app = FirebaseBootstrap::defaultApp();
    QPointer<AuthCoordinator> self(this);
    if (app == nullptr) {
        const BackendError notConfigured = BackendError::make(
            BackendError::authDomain, static_cast<std::int64_t>(AuthErrorCode::internalError),
            QStringLiteral("The authentication service is not configured."));
        // Queued so that this failure, like the backend's own completion, arrives after the
        // function has returned and through the same handler.
        QMetaObject::invokeMethod(
            this,
            [self, notConfigured] {
                if (self) {
                    self->exchangeCompleted(std::unexpected(notConfigured));
                }
            },
            Qt::QueuedConnection);
        return;
    }
    app->signInWithCustomToken(token, [self](std::expected<AuthUser, BackendError> result) {
        if (self) {
            self->exchangeCompleted(result);
        }
    });
}

void AuthCoordinator::startExchangeTimeout(std::chrono::milliseconds wait) {
    cancelExchangeTimeout();
    m_signInTimeout.start(wait);
}

void AuthCoordinator::cancelExchangeTimeout() {
    m_signInTimeout.stop();
}

// Finishes an exchange. The timer is stopped first so that it cannot overwrite the outcome, and
// the state is set before the announcements so that their receivers find it current.
void AuthCoordinator::exchangeCompleted(const std::expected<AuthUser, BackendError>& result) {
    cancelExchangeTimeout();
    if (!result) {
        const BackendError& error = result.error();
        const QString reason = error.failureReason.value_or(QStringLiteral("nil"));
        const BackendError* underlying = error.underlying.get();
        qCCritical(
            lcAuth,
            "signInWithCustomToken failed: %s domain=%s code=%lld reason=%s underlying=%s "
            "underlyingCode=%lld",
            qUtf8Printable(error.description), qUtf8Printable(error.domain),
            static_cast<long long>(error.code), qUtf8Printable(reason),
            qUtf8Printable(underlying != nullptr ? underlying->description : QStringLiteral("nil")),
            static_cast<long long>(underlying != nullptr ? underlying->code : 0));
        // A keychain failure is recognised by its domain or by the word in its reason or
        // description, whatever the case: "Keychain is locked" under another domain counts too. It
        // gets a fixed message, while other failures show the backend's description.
        const bool keychain = error.domain == QLatin1String(BackendError::keychainDomain) ||
                              (error.failureReason && error.failureReason->toLower().contains(
                                                          QLatin1String("keychain"))) ||
                              error.description.toLower().contains(QLatin1String("keychain"));
        const QString message = keychain ? QString::fromUtf8(keychainMessage)
                                         : QStringLiteral("Sign-in failed: ") + error.description;
        setState(AuthState::error(message));
        AuthSignals& announce = AuthSignals::shared();
        emit announce.exchangeFailed(message, keychain);
        emit announce.signInFailed(QStringLiteral("token"), keychain ? QStringLiteral("keychain")
                                                                     : QStringLiteral("exchange"));
        return;
    }
    qCInfo(lcAuth, "signInWithCustomToken succeeded, uid: %s", qUtf8Printable(result->uid));
    // The backend tells its state listeners before it runs this completion, so with the listener
    // registered these two calls usually change nothing. They carry the result when it is not.
    setUser(*result);
    setState(AuthState::signedIn(result->uid));
    emit AuthSignals::shared().signInSucceeded(QStringLiteral("token"));
}

void AuthCoordinator::submitManualToken(const QString& text) {
    const QString token = text.trimmed();
    // Checked before the listener is ended, so a blank paste sets the error but does not cancel a
    // browser callback still awaited.
    if (token.isEmpty()) {
        setState(AuthState::error(QString::fromUtf8(emptyTokenMessage)));
        return;
    }
    finishLoopbackServer();
    qCInfo(lcAuth, "exchanging customToken from manual paste");
    exchangeCustomToken(token);
}

// Only a flow still waiting for the browser returns to signed out. A token already handed to the
// backend is not recalled, and exchangeCompleted() sets the state for it.
void AuthCoordinator::cancelSignIn() {
    finishLoopbackServer();
    cancelExchangeTimeout();
    if (m_state.kind == AuthState::Case::authFlowStarted) {
        setState(AuthState::signedOut());
    }
}

// Ends any browser attempt, then lets the backend remove the stored tokens. If that fails, the
// user stays set and the state shows the error; `then` runs in either case, after the state and
// the signals.
void AuthCoordinator::signOut(std::function<void()> then) {
    finishLoopbackServer();
    cancelExchangeTimeout();
    // Runs on the main thread once the keychain has answered, while this coordinator lives.
    const auto finish = [this, then = std::move(then)](std::expected<void, BackendError> removed) {
        if (!removed) {
            setState(AuthState::error(QStringLiteral("Sign-out failed: ") +
                                      removed.error().description));
        } else {
            setUser(std::nullopt);
            setState(AuthState::signedOut());
            std::function<bool()> forget = [] {
                const KeychainStore tokens(QString::fromLatin1(KeychainStore::authTokenService));
                (void)tokens.remove(QStringLiteral("idToken"),
                                    KeychainStore::Accessibility::deviceOnly);
                (void)tokens.remove(QStringLiteral("refreshToken"),
                                    KeychainStore::Accessibility::deviceOnly);
                return true;
            };
            (void)KeychainBackend::run<bool>(std::move(forget));
            emit AuthSignals::shared().signedOut();
            emit AuthSignals::shared().userDidSignOut();
        }
        if (then) {
            then();
        }
    };
    if (AuthBackend* app = FirebaseBootstrap::defaultApp()) {
        // Passing this object as the context is what allows `finish` to capture a bare `this`: the
        // backend does not call it once the context is gone.
        app->signOut(this, finish);
        return;
    }
    // Without a backend there is nothing to wait for. An empty expected<void> means success, so
    // `finish`, and with it `then`, runs before signOut() returns.
    finish({});
}

// Moves to another environment's backend. The old one is let go of before reconfiguring, so that
// its ending is not taken for a report about the user, and start() attaches to the new one
// afterwards.
QCoro::Task<> AuthCoordinator::restartForEnvironmentChange() {
    if (m_stateListenerHandle) {
        if (m_listenedApp) {
            m_listenedApp->removeStateListener(*m_stateListenerHandle);
        }
        // Cleared because start() returns early while a handle is set.
        m_stateListenerHandle.reset();
        if (m_listenedApp) {
            m_listenedApp->disconnect(this);
        }
        m_listenedApp = nullptr;
        // With no backend listened to, this clears a note that spoke of the old one's keyring.
        refreshKeychainNote();
    }
    finishLoopbackServer();
    setState(AuthState::loading());
    setUser(std::nullopt);
    emit AuthSignals::shared().signedOut();
    const auto reconfigured = co_await m_runs.settle(FirebaseBootstrap::reconfigure());
    // No outcome means this run is over, so nothing is registered again.
    if (!reconfigured) {
        co_return;
    }
    start();
}

// An application link just brings the window forward; it carries no sign-in result, since the
// loopback listener receives that. The log gets the scheme and host, not the rest of the address.
// QUrl keeps schemes in lower case, so a plain comparison is enough.
void AuthCoordinator::handleOpenURL(const QUrl& url) {
    const QString scheme = url.scheme().isEmpty() ? QStringLiteral("nil") : url.scheme();
    const QString host = url.host().isEmpty() ? QStringLiteral("nil") : url.host();
    qCInfo(lcAuth, "URL callback received: scheme=%s host=%s", qUtf8Printable(scheme),
           qUtf8Printable(host));
    if (url.scheme() == QLatin1String("vivevod")) {
        m_activate();
        qCInfo(lcAuth, "vivevod:// URL received; loopback owns the sign-in hand-off — noop");
        return;
    }
    qCInfo(lcAuth, "scheme mismatch — ignoring");
}

// Builds the page's address from the origin without its path. For an existing account and port
// 50123 the path is /sign-in and the query holds redirect=/auth-success, loopbackPort=50123, then
// state and client; a provider is added only if it is not empty. The caller checks the result for
// validity.
QUrl AuthCoordinator::signInAddress(const QUrl& origin, bool createAccount, quint16 port,
                                    const QString& state, const QString& client,
                                    const std::optional<QString>& provider) {
    QString base = origin.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
    QUrl url(base + (createAccount ? QStringLiteral("/sign-up") : QStringLiteral("/sign-in")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("redirect"), QStringLiteral("/auth-success"));
    query.addQueryItem(QStringLiteral("loopbackPort"), QString::number(port));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("client"), client);
    if (provider && !provider->isEmpty()) {
        query.addQueryItem(QStringLiteral("provider"), *provider);
    }
    url.setQuery(query);
    return url;
}

// Returns nothing when the random generator fails, and beginBrowserSignIn() then refuses to start.
std::optional<QString> AuthCoordinator::makeStateValue() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return std::nullopt;
    }
    // 32 bytes are 256 bits, which at 6 bits a character make 43 characters once the single
    // padding sign is left off. The URL alphabet lets the value stand in a query without escaping.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Gives the method name used in failure announcements: no provider is "token", "Magic Link"
// becomes "email", and any other name is just put in lower case, so "SSO" becomes "sso".
QString AuthCoordinator::methodName(const std::optional<QString>& provider) {
    if (!provider) {
        return QStringLiteral("token");
    }
    const QString lowered = provider->toLower();
    if (lowered == QLatin1String("email") || lowered == QLatin1String("email link") ||
        lowered == QLatin1String("magic link")) {
        return QStringLiteral("email");
    }
    return lowered;
}

}  // namespace vivevod

#pragma once

#include "AuthBackend.h"
#include "AuthState.h"
#include "LoopbackAuthServer.h"
#include "platform/RunScope.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

class UserDefaults;

// The one process-wide owner of the writer's sign-in (AuthCoordinator::shared()).
//
// It follows the current user of the hosted authentication client (FirebaseBootstrap's default
// app) through a state listener and mirrors it in `state` and `user`; runs the browser sign-in
// (a LoopbackAuthServer, the web sign-in page opened with the listener's port and a fresh
// 43-character state value, up to 90 s for the page's callback, then the custom-token exchange
// with up to 30 s for its answer); accepts a pasted token; cancels; signs out (removing the token
// items "idToken" and "refreshToken" of KeychainStore::authTokenService); restarts itself for a
// switched backend environment; and only logs URLs of the application's "vivevod" scheme, because
// the loopback listener owns the hand-off.
//
// Before the browser is sent to the sign-in page, the page's site is asked whether it answers at
// all (a few seconds at most): when it does not, the attempt ends with `unreachableMessage`, and
// when no browser takes the page, with `noBrowserMessage`; either way its listener closes, so the
// writer learns within seconds what the 90-second wait would only have guessed at. Meanwhile the
// state is authFlowStarted, which cancelSignIn() ends.
//
// Every change of user and every outcome of an attempt is announced on AuthSignals::shared(). A new
// browser sign-in first ends a listener that still waits from an earlier one. Log lines carry
// states, user ids, ports and the token's length, never the token.
//
// Main thread only. Callbacks hold the coordinator weakly and end quietly when it is gone; its
// runs end with it (RunScope). The browser, the application's activation and the waiting times are
// replaceable for tests.
class AuthCoordinator : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* timedOutMessage =
        "Sign-in timed out. The browser may have failed to finish — try again, or check your "
        "network.";
    static constexpr const char* keychainMessage =
        "Sign-in failed: keychain error. Open Passwords and Keys, search for "
        "'ziri.roredodaz.vivevod' or 'firebase' and delete the matching items, then try again.";
    static constexpr const char* emptyTokenMessage = "Paste a sign-in token to continue.";
    static constexpr const char* noBrowserMessage =
        "Couldn't open a web browser for sign-in. Set a default web browser on this computer, "
        "then try again.";
    static constexpr const char* unreachableMessage =
        "Couldn't reach the Vivevod sign-in service. Check your network connection, then try "
        "again.";
    // The notes beside "signed out" while the sign-in kept from an earlier run cannot be read
    // from the keyring: still waiting for it, or it refused (locked, or not answering at all).
    static constexpr const char* keyringWaitingNote =
        "Waiting for the desktop's keyring, which keeps your sign-in. If you were signed in, "
        "you'll be signed in again as soon as it answers.";
    static constexpr const char* keyringLockedNote =
        "The desktop's keyring is locked, so Vivevod couldn't read your sign-in. Unlock it and "
        "reopen Vivevod, or sign in again.";
    static constexpr const char* keyringFailedNote =
        "The desktop's keyring didn't answer, so Vivevod couldn't read your sign-in. Reopen "
        "Vivevod once the keyring works, or sign in again.";

    // Opens an address in the writer's browser; the task says whether a browser took it.
    using BrowserOpener = std::function<QCoro::Task<bool>(QUrl)>;
    // A browser that answers at once.
    using UrlOpener = std::function<bool(const QUrl&)>;
    // Whether the service at an origin answers at all.
    using ServiceProbe = std::function<QCoro::Task<bool>(QUrl)>;

    // The process-wide coordinator, made on first use with the initial values.
    static AuthCoordinator& shared();

    explicit AuthCoordinator(QObject* parent = nullptr);
    ~AuthCoordinator() override;

    const AuthState& state() const { return m_state; }
    const std::optional<AuthUser>& user() const { return m_user; }
    // Beside a state that reads as signed out (loading or signedOut): why the sign-in kept from
    // an earlier run is not known, while the hosted authentication client is still reading it
    // from the keyring or could not (keyringWaitingNote and the others); none otherwise.
    const std::optional<QString>& keychainNote() const { return m_keychainNote; }
    bool hasLoopbackServer() const { return m_loopbackServer != nullptr; }

    // Configures the backend (once per process) and registers the state listener (once).
    void start();
    void beginBrowserSignIn(bool createAccount, const std::optional<QString>& provider);
    void exchangeCustomToken(const QString& token);
    void submitManualToken(const QString& text);
    void cancelSignIn();
    // Signs out once the keychain has removed the tokens (on its own threads); `then` runs after
    // that, whether or not it succeeded.
    void signOut(std::function<void()> then = {});
    // Asks the views that host the manual token sheet to present it (manualTokenEntryRequested);
    // the coordinator itself shows nothing.
    void requestManualTokenEntry() { emit manualTokenEntryRequested(); }
    QCoro::Task<> restartForEnvironmentChange();
    void handleOpenURL(const QUrl& url);

    // The web sign-in address: "<origin>/sign-in" (or "sign-up") with the query items
    // "redirect", "loopbackPort", "state", "client" and, when given and not empty, "provider".
    static QUrl signInAddress(const QUrl& origin, bool createAccount, quint16 port,
                              const QString& state, const QString& client,
                              const std::optional<QString>& provider);
    // 32 random bytes of the system's secure generator as Base64url without padding; none when
    // the generator fails.
    static std::optional<QString> makeStateValue();
    // The method name AuthSignals carries for a provider ("token" when none).
    static QString methodName(const std::optional<QString>& provider);

    // Replaceable parts (tests). The opener defaults to the desktop's browser (web_browser); the
    // probe to asking the web origin for an answer within 6 s (service_reachability); the
    // activator to raising the application's active or first window; the waits to 90 s and
    // 30 s; the user defaults (which environment's web origin) to the standard ones.
    void setUrlOpener(UrlOpener opener);
    void setServiceProbe(ServiceProbe probe) { m_probe = std::move(probe); }
    void setActivator(std::function<void()> activator) { m_activate = std::move(activator); }
    void setWaitTimes(std::chrono::milliseconds callbackWait,
                      std::chrono::milliseconds exchangeWait);
    void setUserDefaults(UserDefaults* defaults) { m_defaults = defaults; }

  signals:
    void stateChanged();
    void userChanged();
    void keychainNoteChanged();
    void manualTokenEntryRequested();

  private:
    void setState(AuthState state);
    void setUser(std::optional<AuthUser> user);
    void refreshKeychainNote();
    void stateListenerFired(const std::optional<AuthUser>& reported);
    void startExchangeTimeout(std::chrono::milliseconds wait);
    void cancelExchangeTimeout();
    void exchangeCompleted(const std::expected<AuthUser, BackendError>& result);
    void finishLoopbackServer();
    UserDefaults& defaults() const;
    QCoro::Task<> waitForCallback(std::shared_ptr<LoopbackAuthServer> server,
                                  std::chrono::milliseconds wait);
    // Sends the browser to the sign-in page once its site answers, or ends the attempt saying
    // why it could not.
    QCoro::Task<> openSignInPage(std::shared_ptr<LoopbackAuthServer> server, QUrl origin,
                                 QUrl address);
    // Whether the browser sign-in of `server` is still the one under way, waiting for the page.
    bool isWaitingForPage(const std::shared_ptr<LoopbackAuthServer>& server) const;
    // Ends the browser sign-in of `server`, which never reached the page, with `message`.
    void endUnopenedAttempt(const char* why, const char* message);

    AuthState m_state;
    std::optional<AuthUser> m_user;
    std::optional<QString> m_keychainNote;
    std::optional<AuthBackend::ListenerHandle> m_stateListenerHandle;
    QPointer<AuthBackend> m_listenedApp;
    QTimer m_signInTimeout;
    std::shared_ptr<LoopbackAuthServer> m_loopbackServer;

    BrowserOpener m_openUrl;
    ServiceProbe m_probe;
    std::function<void()> m_activate;
    std::chrono::milliseconds m_callbackWait{90'000};
    std::chrono::milliseconds m_exchangeWait{30'000};
    UserDefaults* m_defaults = nullptr;
    RunScope m_runs;
};

}  // namespace vivevod

#pragma once

#include "BackendError.h"
#include "KeychainStore.h"
#include "platform/RunScope.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QNetworkAccessManager;

namespace vivevod {

// The signed-in user as the hosted authentication service reports it.
struct AuthUser {
    QString uid;
    std::optional<QString> email;
    friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

// The options an application registration is configured with (FirebaseBootstrap).
struct FirebaseOptions {
    QString appId;
    QString senderId;
    QString apiKey;
    QString projectId;
    QString storageBucket;
    QString bundleId;
    friend bool operator==(const FirebaseOptions&, const FirebaseOptions&) = default;
};

// Where the hosted authentication service's token endpoints are.
struct AuthEndpoints {
    // "<identityBase>/v1/accounts:signInWithCustomToken" and "/v1/accounts:lookup".
    QUrl identityBase;
    // "<secureTokenBase>/v1/token" (refresh).
    QUrl secureTokenBase;
};

// Codes of the "AuthBackend" error domain.
enum class AuthErrorCode : std::int64_t {
    invalidCustomToken = 17000,
    customTokenMismatch = 17002,
    userDisabled = 17005,
    userNotFound = 17011,
    userTokenExpired = 17021,
    invalidRefreshToken = 17017,
    networkError = 17020,
    keychainError = 17995,
    internalError = 17999,
    appDeleted = 17998,
};

// The client of the hosted authentication service: it exchanges a custom token for the user's ID
// and refresh tokens, keeps them in the keychain (service KeychainStore::authTokenService, items
// "idToken", "refreshToken" and "user", all device-only), hands out a fresh ID token on request,
// signs out, and reports every change of the current user to its state listeners.
//
// The service speaks JSON over HTTPS:
// - POST <identityBase>/v1/accounts:signInWithCustomToken?key=<apiKey>
//   {"token", "returnSecureToken": true} -> {"idToken", "refreshToken", "expiresIn"};
// - POST <identityBase>/v1/accounts:lookup?key=<apiKey> {"idToken"} -> {"users": [{"localId",
//   "email"}]};
// - POST <secureTokenBase>/v1/token?key=<apiKey> (form: grant_type=refresh_token,
//   refresh_token) -> {"id_token", "refresh_token", "expires_in", "user_id"};
// - a refusal is {"error": {"code", "message"}}, the message's first word its reason.
// The API key names the application; it grants nothing.
//
// A user kept from an earlier run is read back from the keychain, on the keychain's own threads
// (KeychainBackend::threadPool()), from construction on: a keyring that is slow or does not answer
// holds up no window. Until the read has finished there is no current user, and a listener added
// meanwhile hears first when it has finished (with the user read back, or none when the read
// failed; keptSessionError() says why). A sign-in or sign-out that comes first wins over what the
// read finds. State listeners are otherwise called on the next turn of the event loop after they
// are added (with the current user) and after every change of user; the completion of a sign-in
// runs after the listeners have heard of the new user. A keychain that cannot keep the tokens
// fails the sign-in (code keychainError); nothing is kept anywhere else. The tokens of a sign-in
// and of a refresh are written on the keychain's threads too.
//
// Main thread only.
class AuthBackend : public QObject {
    Q_OBJECT
  public:
    using ListenerHandle = std::uint64_t;
    using StateListener = std::function<void(const std::optional<AuthUser>&)>;
    using SignInCompletion = std::function<void(std::expected<AuthUser, BackendError>)>;

    AuthBackend(FirebaseOptions options, AuthEndpoints endpoints,
                std::shared_ptr<KeychainBackend> keychain = KeychainBackend::shared(),
                QObject* parent = nullptr);
    ~AuthBackend() override;

    const FirebaseOptions& options() const { return m_options; }
    const std::optional<AuthUser>& currentUser() const { return m_user; }
    // Whether the user kept from an earlier run is still being read from the keychain.
    bool isReadingKeptSession() const { return m_readingKeptSession; }
    // Why the kept user could not be read; none while reading and after a read that worked.
    const std::optional<KeychainError>& keptSessionError() const { return m_keptSessionError; }

    ListenerHandle addStateListener(StateListener listener);
    void removeStateListener(ListenerHandle handle);

    // Exchanges `token` and signs that user in. `completion` runs on the main thread, unless the
    // application is deleted first.
    void signInWithCustomToken(const QString& token, SignInCompletion completion);

    // Forgets the user: removes the stored tokens on the keychain's threads (a keyring that does
    // not answer holds up no window), then the session. `done` gets the outcome on the main
    // thread, unless `context` or this backend is gone first. Fails (and keeps the user) when the
    // keychain refuses to remove the tokens.
    void signOut(QObject* context, std::function<void(std::expected<void, BackendError>)> done);

    // The current user's ID token: the kept one while it is valid for five more minutes and no
    // refresh is forced, else a refreshed one. Without a user it fails with userNotFound. A
    // refresh the service refuses for good (expired, disabled or unknown user) signs the user out.
    QCoro::Task<std::expected<QString, BackendError>> idToken(bool forceRefresh);

    // Ends this application: requests in flight fail, no listener is called again, and
    // `completion` runs on the next turn of the event loop with true.
    void deleteApp(std::function<void(bool)> completion);
    bool isDeleted() const { return m_deleted; }

  signals:
    // Emitted once, right after the completion of deleteApp() has run.
    void deletionFinished();
    // The read of the kept user has finished (isReadingKeptSession() is false from now on).
    void keptSessionReadFinished();

  private:
    struct Session {
        AuthUser user;
        QString idToken;
        QString refreshToken;
        QDateTime idTokenExpiry;
    };

    // What reading the kept user found: a session, none, or why nothing could be read.
    struct KeptSession {
        std::optional<Session> session;
        std::optional<KeychainError> error;
    };

    QCoro::Task<> runSignIn(QString token, SignInCompletion completion);
    QCoro::Task<std::expected<Session, BackendError>> exchange(QString token);
    QCoro::Task<std::expected<Session, BackendError>> refresh(Session session);
    // Writes the session's tokens on the keychain's threads.
    QCoro::Task<std::expected<void, BackendError>> persist(Session session);
    static std::expected<void, BackendError> persistIn(const KeychainStore& keychain,
                                                       const Session& session);
    static KeptSession readKeptSession(const KeychainStore& keychain);
    void restore();
    void keptSessionRead(const KeptSession& kept, std::uint64_t generation);
    // Queues the first report of the listeners still waiting for one.
    void reportToAwaiting();
    void setSession(std::optional<Session> session);
    void notifyListeners();
    QUrl endpoint(const QUrl& base, const char* path) const;

    FirebaseOptions m_options;
    AuthEndpoints m_endpoints;
    KeychainStore m_keychain;
    QNetworkAccessManager* m_network = nullptr;
    std::optional<Session> m_session;
    std::optional<AuthUser> m_user;
    std::map<ListenerHandle, StateListener> m_listeners;
    // Listeners added while the kept user was being read, that have not heard from us yet.
    std::set<ListenerHandle> m_awaitingFirstReport;
    ListenerHandle m_nextHandle = 1;
    // Counts the changes of session, so that a read of the kept user that finishes after a
    // sign-in or sign-out changes nothing.
    std::uint64_t m_sessionGeneration = 0;
    bool m_readingKeptSession = false;
    std::optional<KeychainError> m_keptSessionError;
    bool m_deleted = false;
    // Ended first thing in the destructor: a request or a keychain write still out goes on
    // without the run that waited on it.
    RunScope m_runs;
};

}  // namespace vivevod

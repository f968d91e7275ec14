/*
 * Keeps one user session in memory and in the keychain, obtains and renews its tokens over HTTP,
 * and tells listeners when the user changes. Construction starts a read of the kept session;
 * sign-in exchanges a custom token, writes the result to the keychain and then publishes it
 * through setSession; idToken hands out the current token or refreshes and stores it first.
 * Coroutines may find the session replaced, or the object shut down, after each wait, so they
 * check again before using it. A generation counter makes a late read of the kept session give way
 * to a newer sign-in or sign-out. Listeners are called from queued events, never from inside the
 * call that changed the state.
 */
#include "AuthBackend.h"

#include "BackendHttp.h"
#include "BackendLogging.h"
#include "json/JsonDocument.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroFuture>

namespace vivevod {
namespace {

using namespace std::chrono_literals;

constexpr auto kRequestTimeout = 60s;
// A kept ID token is handed out while it stays valid for at least this long.
constexpr auto kExpiryMargin = 5min;

// The names under which the session's three items are kept. Renaming one would make
// readKeptSession miss what was stored under the old name.
const QString kIdTokenAccount = QStringLiteral("idToken");
const QString kRefreshTokenAccount = QStringLiteral("refreshToken");
const QString kUserAccount = QStringLiteral("user");
constexpr auto kDeviceOnly = KeychainStore::Accessibility::deviceOnly;

// The reason is the service's own word for a refusal, kept beside the code so that a refusal
// without a code of its own can still be told apart.
BackendError authError(AuthErrorCode code, QString description,
                       std::optional<QString> reason = std::nullopt) {
    BackendError error = BackendError::make(
        BackendError::authDomain, static_cast<std::int64_t>(code), std::move(description));
    error.failureReason = std::move(reason);
    return error;
}

// Callers see one auth code for every keychain trouble; the actual keychain status travels in the
// underlying error.
BackendError keychainFailure(const KeychainError& cause) {
    BackendError error =
        authError(AuthErrorCode::keychainError,
                  QStringLiteral("An error occurred when accessing the keychain."));
    error.underlying = std::make_shared<BackendError>(
        BackendError::make(BackendError::keychainDomain, static_cast<std::int32_t>(cause.status),
                           cause.description()));
    return error;
}

// The service's refusal: {"error": {"message": "REASON : details"}} becomes a reason and a code.
BackendError serviceRefusal(const HttpResponse& response) {
    QString reason;
    if (auto document = json::Document::parse(response.body)) {
        const json::Ref message = document->root().find("error").find("message");
        if (message.isValid() && message.isString()) {
            // Cuts at the first blank and then at the first colon, so both "TOKEN_EXPIRED :
            // details" and "TOKEN_EXPIRED:details" give TOKEN_EXPIRED.
            reason =
                message.toQString().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
        }
    }
    struct Known {
        const char* reason;
        AuthErrorCode code;
        const char* description;
    };
    // The codes chosen here have consequences: idToken signs the user out on userDisabled,
    // userNotFound, userTokenExpired and invalidRefreshToken. Mapping a passing trouble to one of
    // these would cost the user the session.
    static const Known known[] = {
        {"INVALID_CUSTOM_TOKEN", AuthErrorCode::invalidCustomToken,
         "The custom token format is incorrect."},
        {"CREDENTIAL_MISMATCH", AuthErrorCode::customTokenMismatch,
         "The custom token corresponds to a different audience."},
        {"USER_DISABLED", AuthErrorCode::userDisabled,
         "The user account has been disabled by an administrator."},
        {"USER_NOT_FOUND", AuthErrorCode::userNotFound, "There is no user for this token."},
        {"TOKEN_EXPIRED", AuthErrorCode::userTokenExpired,
         "The user's credential is no longer valid. The user must sign in again."},
        {"INVALID_REFRESH_TOKEN", AuthErrorCode::invalidRefreshToken,
         "The user's credential is no longer valid. The user must sign in again."},
        {"INVALID_ID_TOKEN", AuthErrorCode::userTokenExpired,
         "The user's credential is no longer valid. The user must sign in again."},
    };
    for (const Known& entry : known) {
        if (reason == QLatin1String(entry.reason)) {
            return authError(entry.code, QString::fromLatin1(entry.description), reason);
        }
    }
    // An unlisted reason, or a body that is not JSON, becomes internalError, which idToken does
    // not treat as final. A 503 with an HTML page thus fails the request but keeps the session.
    return authError(AuthErrorCode::internalError,
                     QStringLiteral("The authentication service refused the request (HTTP %1).")
                         .arg(response.status),
                     reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));
}

// Has a code of its own so that being offline is not mistaken for a refusal: idToken keeps the
// session on networkError.
BackendError transportFailure(const BackendError& cause) {
    BackendError error = authError(
        AuthErrorCode::networkError,
        QStringLiteral("A network error (such as timeout, interrupted connection or unreachable "
                       "host) has occurred."));
    error.underlying = std::make_shared<BackendError>(cause);
    return error;
}

BackendError appDeleted() {
    return authError(AuthErrorCode::appDeleted,
                     QStringLiteral("The authentication service was reconfigured."));
}

std::optional<QString> textMember(const json::Ref& object, std::string_view key) {
    const json::Ref value = object.find(key);
    if (!value.isValid() || !value.isString()) {
        return std::nullopt;
    }
    return value.toQString();
}

// "expiresIn" arrives as a decimal string of seconds (or as a number).
QDateTime expiryFrom(const json::Ref& object, std::string_view key) {
    const json::Ref value = object.find(key);
    // The fallback of one hour applies when the member is missing, unreadable, zero or negative.
    // "3599" gives 3599 seconds from now, "0" gives 3600.
    qint64 seconds = 3600;
    if (value.isValid() && value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toQString().toLongLong(&ok);
        if (ok && parsed > 0) {
            seconds = parsed;
        }
    } else if (value.isValid() && value.isNumber()) {
        if (auto parsed = value.wholeInt64(); parsed && *parsed > 0) {
            seconds = *parsed;
        }
    }
    return QDateTime::currentDateTimeUtc().addSecs(seconds);
}

}  // namespace

AuthBackend::AuthBackend(FirebaseOptions options, AuthEndpoints endpoints,
                         std::shared_ptr<KeychainBackend> keychain, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_endpoints(std::move(endpoints)),
      m_keychain(QString::fromLatin1(KeychainStore::authTokenService), std::move(keychain)),
      m_network(new QNetworkAccessManager(this)) {
    // Only starts the read. Its outcome comes through the event loop, so the creator still has
    // time to add listeners and connect to keptSessionReadFinished.
    restore();
}

AuthBackend::~AuthBackend() {
    // Comes before the aborts, because abort makes a reply finish at once and a run still waiting
    // on it would otherwise carry on inside an object being destroyed.
    m_runs.end();
    m_listeners.clear();
    // Ends the requests in flight, which no run waits on any more.
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>()) {
        reply->abort();
    }
}

QUrl AuthBackend::endpoint(const QUrl& base, const char* path) const {
    QUrl url = backend_http::appendPath(base, QString::fromLatin1(path));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), m_options.apiKey);
    // Replaces any query the base URL had, so the key is the only parameter.
    url.setQuery(query);
    return url;
}

void AuthBackend::restore() {
    // Stays true until keptSessionRead or setSession clears it. Meanwhile new listeners wait,
    // since an empty m_user does not yet mean signed out.
    m_readingKeptSession = true;
    // Remembered so that keptSessionRead can tell whether setSession ran during the read, as it
    // raises the counter each time.
    const std::uint64_t generation = m_sessionGeneration;
    const KeychainStore keychain = m_keychain;
    auto* watcher = new QFutureWatcher<KeptSession>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // Deleted later rather than here, because the watcher is still emitting the signal that
        // runs this code.
        watcher->deleteLater();
        keptSessionRead(watcher->result(), generation);
    });
    // Set after the connect, so that a read that finishes quickly cannot signal before anyone
    // listens. The task captures a copy of the store and not this object.
    watcher->setFuture(
        KeychainBackend::run<KeptSession>([keychain] { return readKeptSession(keychain); }));
}

// Has three outcomes: a session, an error when the keychain failed, or neither when there is no
// usable session. The last is the ordinary signed-out state.
AuthBackend::KeptSession AuthBackend::readKeptSession(const KeychainStore& keychain) {
    // One item at a time, stopping at the first failure: a keyring that does not answer costs
    // one wait, not three.
    const auto refreshToken = keychain.string(kRefreshTokenAccount, kDeviceOnly);
    if (!refreshToken) {
        return {std::nullopt, refreshToken.error()};
    }
    // No refresh token means nobody is signed in, so the other two items need not be asked for.
    if (!refreshToken->has_value()) {
        return {};
    }
    const auto userRecord = keychain.data(kUserAccount, kDeviceOnly);
    if (!userRecord) {
        return {std::nullopt, userRecord.error()};
    }
    const auto idToken = keychain.string(kIdTokenAccount, kDeviceOnly);
    if (!idToken) {
        return {std::nullopt, idToken.error()};
    }
    // Looked at only after the ID token was read, so a keychain failure there is reported as an
    // error even when the user record is missing.
    if (!userRecord->has_value()) {
        return {};
    }
    auto document = json::Document::parse(**userRecord);
    if (!document || !document->root().isObject()) {
        qCWarning(lcAuthBackend, "kept session not read: the user record is malformed");
        return {};
    }
    const json::Ref root = document->root();
    const auto uid = textMember(root, "uid");
    if (!uid || uid->isEmpty()) {
        return {};
    }
    Session session;
    session.user = AuthUser{*uid, textMember(root, "email")};
    session.refreshToken = **refreshToken;
    // A missing ID token does not spoil the session: idToken sees the empty string and gets a new
    // one with the refresh token.
    session.idToken = idToken->value_or(QString());
    if (const auto expiry = textMember(root, "idTokenExpiresAt")) {
        // An absent or unreadable time leaves the expiry invalid, which idToken also answers with
        // a refresh.
        session.idTokenExpiry = QDateTime::fromString(*expiry, Qt::ISODate);
    }
    return {std::move(session), std::nullopt};
}

void AuthBackend::keptSessionRead(const KeptSession& kept, std::uint64_t generation) {
    // If setSession ran during the read, the counter has moved on and this result is dropped.
    // setSession has then already reported to waiting listeners and emitted the signal, so nothing
    // is owed here.
    if (m_deleted || generation != m_sessionGeneration) {
        return;  // a sign-in or sign-out came first, and decided
    }
    m_readingKeptSession = false;
    // Assigned on success too, which clears it.
    m_keptSessionError = kept.error;
    if (kept.error) {
        qCWarning(lcAuthBackend, "kept session not read: keychain status %d",
                  static_cast<int>(kept.error->status));
    }
    if (kept.session) {
        m_session = kept.session;
        m_user = m_session->user;
        qCInfo(lcAuthBackend, "kept session restored, uid: %s", qPrintable(m_user->uid));
    }
    // Runs whether or not a session was found, so a waiting listener also learns that nobody is
    // signed in. The reports are queued, while the signal below goes out at once, with m_user
    // already settled.
    reportToAwaiting();
    emit keptSessionReadFinished();
}

void AuthBackend::reportToAwaiting() {
    // The set is emptied before anything is queued, so each waiting listener gets its first report
    // once.
    for (const ListenerHandle handle : std::exchange(m_awaitingFirstReport, {})) {
        QMetaObject::invokeMethod(
            this,
            [this, handle] {
                const auto it = m_listeners.find(handle);
                if (it != m_listeners.end() && !m_deleted) {
                    // Called through a copy, because a listener may remove itself during the call
                    // and would otherwise destroy the function that is running.
                    const StateListener report = it->second;
                    report(m_user);
                }
            },
            Qt::QueuedConnection);
    }
}

std::expected<void, BackendError> AuthBackend::persistIn(const KeychainStore& keychain,
                                                         const Session& session) {
    JSONObject record;
    record[QStringLiteral("uid")] = JSONValue(session.user.uid);
    if (session.user.email) {
        record[QStringLiteral("email")] = JSONValue(*session.user.email);
    }
    // Written in UTC in the same ISO form that readKeptSession parses. Fractions of a second are
    // dropped.
    record[QStringLiteral("idTokenExpiresAt")] =
        JSONValue(session.idTokenExpiry.toUTC().toString(Qt::ISODate));
    const auto recordBytes = backend_http::serialize(JSONValue(record));
    // Stops at the first failed write. The user record goes last: if a first sign-in fails part
    // way, readKeptSession finds no record and treats the user as signed out.
    for (const auto& [account, bytes] :
         {std::pair{kRefreshTokenAccount, session.refreshToken.toUtf8()},
          std::pair{kIdTokenAccount, session.idToken.toUtf8()},
          std::pair{kUserAccount, recordBytes.value_or(QByteArray())}}) {
        if (auto stored = keychain.set(bytes, account, kDeviceOnly); !stored) {
            return std::unexpected(keychainFailure(stored.error()));
        }
    }
    return {};
}

QCoro::Task<std::expected<void, BackendError>> AuthBackend::persist(Session session) {
    using Result = std::expected<void, BackendError>;
    const KeychainStore keychain = m_keychain;
    // The task holds copies of the store and the session, so it does not depend on members that
    // may change while it runs.
    std::function<Result()> write = [keychain, session] { return persistIn(keychain, session); };
    QFuture<Result> written = KeychainBackend::run<Result>(std::move(write));
    co_return co_await written;
}

// The first report always comes after this call has returned, so the caller has the handle before
// its listener runs.
AuthBackend::ListenerHandle AuthBackend::addStateListener(StateListener listener) {
    const ListenerHandle handle = m_nextHandle++;
    m_listeners.emplace(handle, std::move(listener));
    // The read in progress will settle who the user is; reporting now would announce a signed-out
    // state that may be wrong a moment later.
    if (m_readingKeptSession) {
        m_awaitingFirstReport.insert(handle);
        return handle;
    }
    QMetaObject::invokeMethod(
        this,
        [this, handle] {
            // Looked up by handle at delivery, so a listener removed after the event was queued is
            // not called.
            const auto it = m_listeners.find(handle);
            if (it != m_listeners.end() && !m_deleted) {
                const StateListener report = it->second;
                report(m_user);
            }
        },
        Qt::QueuedConnection);
    return handle;
}

void AuthBackend::removeStateListener(ListenerHandle handle) {
    m_listeners.erase(handle);
    m_awaitingFirstReport.erase(handle);
}

void AuthBackend::notifyListeners() {
    // Each listener hears of the user current at delivery; one removed meanwhile hears nothing.
    // A listener that waited for the kept user's read hears now, and not again when it ends.
    m_awaitingFirstReport.clear();
    // Handles are copied so that a listener may add or remove others during delivery without
    // disturbing the loop. One added later is not in this list and gets its own report from
    // addStateListener.
    std::vector<ListenerHandle> handles;
    for (const auto& entry : m_listeners) {
        handles.push_back(entry.first);
    }
    QMetaObject::invokeMethod(
        this,
        [this, handles] {
            for (const ListenerHandle handle : handles) {
                const auto it = m_listeners.find(handle);
                if (it == m_listeners.end() || m_deleted) {
                    continue;
                }
                const StateListener listener = it->second;
                listener(m_user);
            }
        },
        Qt::QueuedConnection);
}

// The path for sign-in and sign-out, the changes that outdate a running read. A restored session
// and a refreshed token are assigned to m_session directly instead.
void AuthBackend::setSession(std::optional<Session> session) {
    const std::optional<AuthUser> previous = m_user;
    ++m_sessionGeneration;
    // What a read of the kept user still under way finds no longer matters.
    const bool wasReading = std::exchange(m_readingKeptSession, false);
    m_keptSessionError.reset();
    m_session = std::move(session);
    m_user = m_session ? std::optional<AuthUser>(m_session->user) : std::nullopt;
    // Listeners hear about users, not tokens: signing in again as an equal user notifies nobody.
    // Those still waiting for their first report must get it either way, hence the else branch.
    if (previous != m_user) {
        notifyListeners();
    } else {
        reportToAwaiting();
    }
    // The overtaken read returns early in keptSessionRead and emits nothing, so the end of reading
    // is announced here.
    if (wasReading) {
        emit keptSessionReadFinished();
    }
}

void AuthBackend::signInWithCustomToken(const QString& token, SignInCompletion completion) {
    runSignIn(token, std::move(completion));
}

// Both parameters are taken by value, because the coroutine goes on after the caller's references
// may be gone. The completion must hold a callable. It is not called when the backend is shut down
// during a wait.
QCoro::Task<> AuthBackend::runSignIn(QString token, SignInCompletion completion) {
    auto exchanged = co_await exchange(token);
    if (m_runs.isEnded() || m_deleted) {
        co_return;
    }
    std::expected<AuthUser, BackendError> outcome;
    if (!exchanged) {
        outcome = std::unexpected(exchanged.error());
    } else {
        const Session session = *exchanged;
        // Stored before it is published, so a user is announced only once the keychain has the
        // session. If the write fails, the completion gets the error and the current session stays
        // as it was.
        const auto written = co_await m_runs.settle(persist(session));
        if (!written || m_deleted) {
            co_return;
        }
        const auto& kept = *written;
        if (!kept) {
            outcome = std::unexpected(kept.error());
        } else {
            outcome = session.user;
            setSession(session);
        }
    }
    // After the listeners' turn, so that they have heard of the new user first.
    QMetaObject::invokeMethod(
        this, [completion = std::move(completion), outcome] { completion(outcome); },
        Qt::QueuedConnection);
}

// Needs two requests: the first trades the custom token for an ID and a refresh token, the second
// uses the new ID token to learn whose it is. Nothing is stored here, so a failure in either
// leaves the backend unchanged.
QCoro::Task<std::expected<AuthBackend::Session, BackendError>> AuthBackend::exchange(
    QString token) {
    QNetworkAccessManager& network = *m_network;

    JSONObject body;
    body[QStringLiteral("token")] = JSONValue(token);
    body[QStringLiteral("returnSecureToken")] = JSONValue(true);
    QNetworkRequest request = backend_http::makeRequest(
        endpoint(m_endpoints.identityBase, "v1/accounts:signInWithCustomToken"), kRequestTimeout);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray payload = *backend_http::serialize(JSONValue(body));
    auto sent = co_await m_runs.settle(backend_http::send(network, request, "POST", payload));
    // Three layers are peeled off in turn: an empty result means the runs were ended, an error
    // inside it means no answer came, and a status outside 200 to 299 means the service refused.
    if (!sent) {
        co_return std::unexpected(appDeleted());
    }
    auto& response = *sent;
    if (!response) {
        co_return std::unexpected(transportFailure(response.error()));
    }
    if (response->status < 200 || response->status > 299) {
        co_return std::unexpected(serviceRefusal(*response));
    }
    auto tokens = json::Document::parse(response->body);
    if (!tokens || !tokens->root().isObject()) {
        co_return std::unexpected(authError(AuthErrorCode::internalError,
                                            QStringLiteral("The sign-in response is malformed.")));
    }
    Session session;
    // Missing members and members of another kind become empty strings, so the single check below
    // covers them together with tokens that really are empty.
    session.idToken = textMember(tokens->root(), "idToken").value_or(QString());
    session.refreshToken = textMember(tokens->root(), "refreshToken").value_or(QString());
    session.idTokenExpiry = expiryFrom(tokens->root(), "expiresIn");
    if (session.idToken.isEmpty() || session.refreshToken.isEmpty()) {
        co_return std::unexpected(authError(
            AuthErrorCode::internalError, QStringLiteral("The sign-in response holds no token.")));
    }

    JSONObject lookupBody;
    lookupBody[QStringLiteral("idToken")] = JSONValue(session.idToken);
    QNetworkRequest lookup = backend_http::makeRequest(
        endpoint(m_endpoints.identityBase, "v1/accounts:lookup"), kRequestTimeout);
    lookup.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray lookupPayload = *backend_http::serialize(JSONValue(lookupBody));
    auto looked =
        co_await m_runs.settle(backend_http::send(network, lookup, "POST", lookupPayload));
    if (!looked) {
        co_return std::unexpected(appDeleted());
    }
    auto& profile = *looked;
    if (!profile) {
        co_return std::unexpected(transportFailure(profile.error()));
    }
    if (profile->status < 200 || profile->status > 299) {
        co_return std::unexpected(serviceRefusal(*profile));
    }
    auto users = json::Document::parse(profile->body);
    // A body that did not parse gives an invalid reference, which then falls through to the same
    // userNotFound answer as an empty list.
    const json::Ref first = users ? users->root().find("users") : json::Ref();
    json::Ref user;
    if (first.isValid() && first.isArray()) {
        // Takes the first element only. With an empty array the loop body never runs and the user
        // stays invalid.
        for (const json::Ref element : first.elements()) {
            user = element;
            break;
        }
    }
    const auto uid = user.isValid() ? textMember(user, "localId") : std::nullopt;
    if (!uid || uid->isEmpty()) {
        co_return std::unexpected(authError(AuthErrorCode::userNotFound,
                                            QStringLiteral("There is no user for this token.")));
    }
    session.user = AuthUser{*uid, textMember(user, "email")};
    co_return session;
}

// Works on its own copy of the session and returns it with the new tokens. m_session is left
// alone, since the caller must first check that the same user is still signed in.
QCoro::Task<std::expected<AuthBackend::Session, BackendError>> AuthBackend::refresh(
    Session session) {
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), session.refreshToken);
    QNetworkRequest request = backend_http::makeRequest(
        endpoint(m_endpoints.secureTokenBase, "v1/token"), kRequestTimeout);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QByteArray payload = form.toString(QUrl::FullyEncoded).toUtf8();
    auto sent = co_await m_runs.settle(backend_http::send(*m_network, request, "POST", payload));
    if (!sent) {
        co_return std::unexpected(appDeleted());
    }
    auto& response = *sent;
    if (!response) {
        co_return std::unexpected(transportFailure(response.error()));
    }
    if (response->status < 200 || response->status > 299) {
        co_return std::unexpected(serviceRefusal(*response));
    }
    auto tokens = json::Document::parse(response->body);
    if (!tokens || !tokens->root().isObject()) {
        co_return std::unexpected(authError(AuthErrorCode::internalError,
                                            QStringLiteral("The refresh response is malformed.")));
    }
    // The members here are written with underscores, unlike "idToken" and "expiresIn" in the
    // sign-in response, so the two readings cannot share their keys.
    const auto idToken = textMember(tokens->root(), "id_token");
    if (!idToken || idToken->isEmpty()) {
        co_return std::unexpected(authError(
            AuthErrorCode::internalError, QStringLiteral("The refresh response holds no token.")));
    }
    session.idToken = *idToken;
    // The refresh token is replaced only when the answer brings a new one; otherwise the old one
    // stays in use and is stored again.
    if (const auto refreshToken = textMember(tokens->root(), "refresh_token");
        refreshToken && !refreshToken->isEmpty()) {
        session.refreshToken = *refreshToken;
    }
    session.idTokenExpiry = expiryFrom(tokens->root(), "expires_in");
    co_return session;
}

QCoro::Task<std::expected<QString, BackendError>> AuthBackend::idToken(bool forceRefresh) {
    if (m_deleted) {
        co_return std::unexpected(appDeleted());
    }
    if (!m_session) {
        co_return std::unexpected(
            authError(AuthErrorCode::userNotFound, QStringLiteral("Not signed in")));
    }
    // With the margin of five minutes, a token that expires in four minutes is refreshed and one
    // that expires in six is handed out.
    const QDateTime freshUntil = QDateTime::currentDateTimeUtc().addSecs(
        std::chrono::duration_cast<std::chrono::seconds>(kExpiryMargin).count());
    if (!forceRefresh && !m_session->idToken.isEmpty() && m_session->idTokenExpiry.isValid() &&
        m_session->idTokenExpiry > freshUntil) {
        // A copy: QCoro's co_return moves from an lvalue it is given, which would empty the
        // session's token.
        co_return QString(m_session->idToken);
    }
    // Copied because m_session may be replaced or emptied during the waits below.
    const QString uid = m_session->user.uid;
    auto refreshed = co_await refresh(*m_session);
    if (m_runs.isEnded() || m_deleted) {
        co_return std::unexpected(appDeleted());
    }
    // The user may have signed out or changed during the request. Checking this before looking at
    // the error keeps a refusal of the old session from signing out a new user.
    if (!m_session || m_session->user.uid != uid) {
        co_return std::unexpected(
            authError(AuthErrorCode::userNotFound, QStringLiteral("Not signed in")));
    }
    if (!refreshed) {
        const auto code = static_cast<AuthErrorCode>(refreshed.error().code);
        // The domain is compared as well, because the same number could mean something else in
        // another domain. Only refusals that a retry cannot mend end the session.
        if (refreshed.error().domain == QLatin1String(BackendError::authDomain) &&
            (code == AuthErrorCode::userTokenExpired ||
             code == AuthErrorCode::invalidRefreshToken || code == AuthErrorCode::userDisabled ||
             code == AuthErrorCode::userNotFound)) {
            qCWarning(lcAuthBackend, "refresh refused for good; signing out uid: %s",
                      qPrintable(uid));
            // The results of the removals are ignored: the session in memory ends whether or not
            // the keychain items could be deleted.
            for (const QString& account : {kIdTokenAccount, kRefreshTokenAccount, kUserAccount}) {
                (void)m_keychain.remove(account, kDeviceOnly);
            }
            setSession(std::nullopt);
        }
        // The caller gets the original refusal, also after the sign-out above.
        co_return std::unexpected(refreshed.error());
    }
    const Session fresh = *refreshed;
    // Stored before use, so the token handed out is also the one kept. If the write fails,
    // m_session keeps its earlier tokens and the caller gets the keychain error.
    const auto written = co_await m_runs.settle(persist(fresh));
    if (!written || m_deleted) {
        co_return std::unexpected(appDeleted());
    }
    const auto& kept = *written;
    if (!kept) {
        co_return std::unexpected(kept.error());
    }
    // Asked a second time, because the write was another wait in which the user could have
    // changed.
    if (!m_session || m_session->user.uid != uid) {
        co_return std::unexpected(
            authError(AuthErrorCode::userNotFound, QStringLiteral("Not signed in")));
    }
    // Assigned directly and not through setSession, because the user is the same and listeners
    // have nothing to hear.
    m_session = fresh;
    co_return QString(fresh.idToken);
}

// Clears the keychain first and the session in memory only if that worked, so after a failure the
// user is still signed in and the callback receives the error.
void AuthBackend::signOut(QObject* context,
                          std::function<void(std::expected<void, BackendError>)> done) {
    using Result = std::expected<void, BackendError>;
    const KeychainStore keychain = m_keychain;
    std::function<Result()> remove = [keychain]() -> Result {
        // Stops at the first failure. If removing the ID token fails, the refresh token and the
        // user record are untouched, so the kept session can still be restored.
        for (const QString& account : {kIdTokenAccount, kRefreshTokenAccount, kUserAccount}) {
            if (auto removed = keychain.remove(account, kDeviceOnly); !removed) {
                return std::unexpected(keychainFailure(removed.error()));
            }
        }
        return {};
    };
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, context = QPointer<QObject>(context), done = std::move(done)] {
                watcher->deleteLater();
                const Result removed = watcher->result();
                if (removed && !m_deleted) {
                    // The listeners' calls are queued while the callback below runs at once, so
                    // the callback comes before the listeners, the other way round than in
                    // sign-in.
                    setSession(std::nullopt);
                }
                // The callback is dropped if its context was destroyed meanwhile, and also if the
                // context was null from the start.
                if (context && done) {
                    done(removed);
                }
            });
    watcher->setFuture(KeychainBackend::run<Result>(std::move(remove)));
}

void AuthBackend::deleteApp(std::function<void(bool)> completion) {
    // Set before the aborts, which finish their replies at once: a run resumed by one must already
    // see the flag. It is not reset here, so idToken answers appDeleted from now on.
    m_deleted = true;
    m_listeners.clear();
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>()) {
        reply->abort();
    }
    // Queued so that the completion never runs inside deleteApp. It must hold a callable, and it
    // runs before deletionFinished is emitted.
    QMetaObject::invokeMethod(
        this,
        [this, completion = std::move(completion)] {
            completion(true);
            emit deletionFinished();
        },
        Qt::QueuedConnection);
}

}  // namespace vivevod

/*
 * Imitates the sign-in and account services on localhost, with tokens, per-user data and faults
 * held in memory. A request is buffered, recorded and announced, then handle() decides whether a
 * fault replaces, delays, holds or cuts its answer. Ordinary answers come from route(), which
 * checks the token endpoints first, then replies set by the test, then the built-in account
 * endpoints; the chat endpoint is streamed piece by piece on timers. Tokens issued by one request
 * are what later requests are checked against, and they can be saved and restored in another
 * instance.
 */
#include "FakeBackendService.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace vivevod::test {
namespace {

// A document the writer cannot finish becomes an empty body rather than an error.
QByteArray jsonBytes(const JSONObject& object) {
    json::Writer writer(json::Writer::Style::Canonical);
    JSONValue(object).toJson(writer);
    return writer.finish().value_or(QByteArray());
}

// Nests the code and message under "error", as in
// {"error":{"code":400,"message":"API_KEY_INVALID"}}.
QByteArray errorBody(int code, const char* message) {
    JSONObject error;
    error[QStringLiteral("code")] = JSONValue(std::int64_t(code));
    error[QStringLiteral("message")] = JSONValue(QString::fromLatin1(message));
    JSONObject body;
    body[QStringLiteral("error")] = JSONValue(error);
    return jsonBytes(body);
}

// The serial keeps tokens of one service distinct even if the random part repeated. That part is
// 64 bits in hexadecimal, padded to 16 digits, as in "id-7-00000000000000ff".
QString randomToken(const char* kind, int serial) {
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(kind))
        .arg(serial)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 402:
            return "Payment Required";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        // Reached by 201 from the writing-sessions endpoint, for one; the number is what carries
        // the meaning.
        default:
            return "Status";
    }
}

}  // namespace

// `name` must be in lower case, because receive() stores the names that way. A missing header and
// an empty one look the same.
QByteArray FakeBackendService::Request::header(const char* name) const {
    const auto it = headers.find(QByteArray(name));
    return it == headers.end() ? QByteArray() : it->second;
}

FakeBackendService::FakeBackendService(QObject* parent, quint16 port) : QObject(parent) {
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        qFatal("fake backend service: cannot listen on 127.0.0.1:%u", unsigned(port));
    }
    // Kept because the server no longer reports a port once it is closed, while origin() and
    // startListening() still need it.
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &FakeBackendService::accept);
}

FakeBackendService::~FakeBackendService() = default;

QUrl FakeBackendService::origin() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

// Only new connections are refused; those already accepted carry on.
void FakeBackendService::stopListening() {
    m_server->close();
}

// Takes the old port again so that addresses clients already hold stay valid. Does nothing if the
// server is listening.
void FakeBackendService::startListening() {
    if (!m_server->isListening() && !m_server->listen(QHostAddress::LocalHost, m_port)) {
        qFatal("fake backend service: cannot listen on 127.0.0.1:%u again", unsigned(m_port));
    }
}

QString FakeBackendService::mintCustomToken(const Account& account) {
    const QString token = randomToken("custom", ++m_serial);
    m_customTokens[token] = account;
    emit tokensChanged();
    return token;
}

// Custom tokens survive, so one minted earlier can still be exchanged for a new session.
void FakeBackendService::revokeAllTokens() {
    m_idTokens.clear();
    m_refreshTokens.clear();
    emit tokensChanged();
}

namespace {

// Unset optional fields are left out, which lets accountFrom() restore them as unset.
JSONObject accountObject(const FakeBackendService::Account& account) {
    JSONObject object;
    object[QStringLiteral("uid")] = JSONValue(account.uid);
    if (account.email) {
        object[QStringLiteral("email")] = JSONValue(*account.email);
    }
    if (account.voice) {
        object[QStringLiteral("voice")] = JSONValue(*account.voice);
    }
    return object;
}

FakeBackendService::Account accountFrom(const JSONObject& object) {
    FakeBackendService::Account account;
    // Clears any value a new Account starts with, so an account saved without "voice" comes back
    // without it.
    account.voice.reset();
    for (const auto& [key, value] : object) {
        if (key == QLatin1String("uid") && value.asString()) {
            account.uid = *value.asString();
        } else if (key == QLatin1String("email") && value.asString()) {
            account.email = *value.asString();
        } else if (key == QLatin1String("voice") && value.asBool()) {
            account.voice = *value.asBool();
        }
    }
    return account;
}

}  // namespace

// Writes the three token tables and the serial into one object that restoreTokens() reads back.
// Faults, routes and user data are not part of it.
QByteArray FakeBackendService::saveTokens() const {
    const auto table = [](const std::map<QString, Account>& tokens) {
        JSONObject object;
        for (const auto& [token, account] : tokens) {
            object[token] = JSONValue(accountObject(account));
        }
        return JSONValue(object);
    };
    JSONObject ids;
    for (const auto& [token, session] : m_idTokens) {
        // The expiry sits beside the account's own fields; accountFrom() skips keys it does not
        // know.
        JSONObject entry = accountObject(session.account);
        entry[QStringLiteral("expiresAtMs")] = JSONValue(std::int64_t(session.expiresAtMs));
        ids[token] = JSONValue(entry);
    }
    JSONObject root;
    root[QStringLiteral("custom")] = table(m_customTokens);
    root[QStringLiteral("refresh")] = table(m_refreshTokens);
    root[QStringLiteral("id")] = JSONValue(ids);
    root[QStringLiteral("serial")] = JSONValue(std::int64_t(m_serial));
    return jsonBytes(root);
}

// Adds to the tokens already present and overwrites equal ones. Bytes that are not a JSON object
// change nothing, and single entries of the wrong type are skipped. No tokensChanged is emitted.
void FakeBackendService::restoreTokens(const QByteArray& bytes) {
    const auto parsed = json::Document::parse(bytes);
    if (!parsed || !parsed->root().isObject()) {
        return;
    }
    const JSONValue value = JSONValue::fromJson(parsed->root());
    const JSONObject& root = *value.asObject();
    // The pointers lead into `value`, which therefore has to live until the end of the function.
    const auto objectAt = [&](const char* key) -> const JSONObject* {
        const auto it = root.find(QString::fromLatin1(key));
        return it == root.end() ? nullptr : it->second.asObject();
    };
    if (const JSONObject* custom = objectAt("custom")) {
        for (const auto& [token, entry] : *custom) {
            if (entry.asObject()) {
                m_customTokens[token] = accountFrom(*entry.asObject());
            }
        }
    }
    if (const JSONObject* refresh = objectAt("refresh")) {
        for (const auto& [token, entry] : *refresh) {
            if (entry.asObject()) {
                m_refreshTokens[token] = accountFrom(*entry.asObject());
            }
        }
    }
    if (const JSONObject* ids = objectAt("id")) {
        for (const auto& [token, entry] : *ids) {
            if (const JSONObject* object = entry.asObject()) {
                const auto expires = object->find(QStringLiteral("expiresAtMs"));
                const std::int64_t* at =
                    expires == object->end() ? nullptr : expires->second.asInt();
                // Without a saved expiry the token gets time 0 and so counts as expired.
                m_idTokens[token] = Session{accountFrom(*object), at ? *at : 0};
            }
        }
    }
    if (const auto serial = root.find(QStringLiteral("serial"));
        serial != root.end() && serial->second.asInt()) {
        // Continues the numbering where the saved service stopped, so new tokens do not reuse its
        // serials.
        m_serial = int(*serial->second.asInt());
    }
}

// Known and not yet expired; at the exact millisecond of expiry the token is already dead.
bool FakeBackendService::isLiveIdToken(const QString& token) const {
    const auto it = m_idTokens.find(token);
    return it != m_idTokens.end() && it->second.expiresAtMs > QDateTime::currentMSecsSinceEpoch();
}

// A second call for the same method and path replaces the first reply. route() serves it without
// asking for a bearer token, but the token endpoints and signed-in chat requests are answered
// before it is looked up.
void FakeBackendService::setRoute(const QByteArray& method, const QString& path, int status,
                                  QByteArray body, QByteArray contentType) {
    m_routes[{method, path}] = Reply{status, std::move(body), std::move(contentType)};
}

// Compares the path without its query, so "/a?x=1" is found under "/a".
std::vector<FakeBackendService::Request> FakeBackendService::requestsTo(const QString& path) const {
    std::vector<Request> result;
    for (const Request& request : m_requests) {
        if (request.path == path) {
            result.push_back(request);
        }
    }
    return result;
}

QString FakeBackendService::issueIdToken(const Account& account) {
    const QString token = randomToken("id", ++m_serial);
    // The lifetime is in seconds and is widened before the multiplication: 3600 becomes 3600000
    // ms. Changing it affects only tokens issued afterwards.
    m_idTokens[token] =
        Session{account, QDateTime::currentMSecsSinceEpoch() + qint64(m_idTokenLifetime) * 1000};
    emit tokensChanged();
    return token;
}

// Carries no expiry; it stays valid until the tokens are revoked.
QString FakeBackendService::issueRefreshToken(const Account& account) {
    const QString token = randomToken("refresh", ++m_serial);
    m_refreshTokens[token] = account;
    emit tokensChanged();
    return token;
}

void FakeBackendService::accept() {
    while (m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        // Opens the buffer that receive() requires; its absence later means the request has been
        // taken.
        m_buffers[socket];
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.erase(socket);
            // Deferred, because the socket is in the middle of emitting the signal that led here.
            socket->deleteLater();
        });
    }
}

// Runs on each arrival of data and parses the buffer from the start until the request is complete,
// so nothing is recorded for a partial one.
void FakeBackendService::receive(QTcpSocket* socket) {
    const auto it = m_buffers.find(socket);
    if (it == m_buffers.end()) {
        return;
    }
    QByteArray& buffer = it->second;
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Without a method and a target there is nothing to route, so the connection is dropped
    // unanswered and unrecorded.
    if (requestLine.size() < 2) {
        socket->abort();
        return;
    }
    Request request;
    request.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    const qsizetype question = target.indexOf('?');
    // "/v1/token?key=k" is split into the path "/v1/token" and the query "key=k". Only the path
    // takes part in matching faults and routes.
    request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
    request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            // Lower-case names make lookups independent of the client's spelling. When a header is
            // repeated, the last one stays.
            request.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
        }
    }
    // An absent or unreadable length counts as 0, so the request is complete at the end of its
    // head.
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() - headEnd - 4 < length) {
        return;
    }
    request.body = buffer.mid(headEnd + 4, length);
    // `buffer` is gone after this. It happens before the signal and the answer, since both may
    // lead to the socket closing and the entry being erased again.
    m_buffers.erase(it);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Recorded before any fault applies, so a request that is failed, held or cut still shows up
    // for the test.
    m_requests.push_back(request);
    emit requestReceived(request);
    handle(socket, request);
}

// Finds the standing fault for a path and counts down its remaining uses. An exact path wins over
// a pattern.
std::optional<std::pair<FakeBackendService::Fault, FakeBackendService::FaultExtras>>
FakeBackendService::takeFault(const QString& path) {
    auto it = m_faults.find(path);
    if (it == m_faults.end()) {
        it = std::find_if(m_faults.begin(), m_faults.end(), [&](const auto& entry) {
            return entry.first.endsWith(QLatin1Char('*')) &&
                   path.startsWith(entry.first.chopped(1));
        });
    }
    if (it == m_faults.end()) {
        return std::nullopt;
    }
    // A copy, because the entry that owns the key may be erased below.
    const QString key = it->first;
    FaultExtras& extras = m_faultExtras[key];
    // Copied before the countdown so the last use still returns its fault. With `times` at 2, the
    // first call leaves 1 and the second reaches 0 and removes it; without `times` the fault
    // stays.
    std::pair<Fault, FaultExtras> taken{it->second, extras};
    if (extras.times && --*extras.times <= 0) {
        m_faults.erase(key);
        m_faultExtras.erase(key);
    }
    return taken;
}

// Picks the fault for this request, builds the answer as a closure, and runs it now, after a
// delay, or when the test releases it.
void FakeBackendService::handle(QTcpSocket* socket, const Request& request) {
    const auto taken = takeFault(request.path);
    std::optional<Fault> fault = taken ? std::optional<Fault>(taken->first) : std::nullopt;
    const std::vector<std::pair<QByteArray, QByteArray>> faultHeaders =
        taken ? taken->second.headers : std::vector<std::pair<QByteArray, QByteArray>>();
    // A queued fault serves one request and takes precedence over a standing one, whose use has
    // been counted down all the same.
    if (auto queued = m_queuedFaults.find(request.path);
        queued != m_queuedFaults.end() && !queued->second.empty()) {
        fault = queued->second.front();
        queued->second.erase(queued->second.begin());
    }
    const bool stream = request.method == "POST" && request.path == QLatin1String("/v1/me/ai/chat");
    // The client may hang up while the answer is delayed or held; the pointer then becomes null
    // and the answer is dropped.
    QPointer<QTcpSocket> target(socket);
    // Captures copies, since it may run long after this call returns. Routing happens inside it,
    // so a delayed request is judged by the tokens valid at answering time, not at arrival.
    const auto answer = [this, target, request, fault, faultHeaders, stream] {
        if (!target) {
            return;
        }
        // A fault with a status replaces the answer entirely: route() is not run, so no token is
        // issued and no data changes.
        if (fault && fault->status) {
            write(target, Reply{*fault->status, fault->body, "text/plain"}, &*fault, faultHeaders);
            return;
        }
        // Without a live token the chat request falls through to route(), which refuses it with
        // 401 unless the test has set a reply for the path.
        if (stream && bearerAccount(request)) {
            writeStream(target, fault ? &*fault : nullptr);
            return;
        }
        write(target, route(request), fault ? &*fault : nullptr);
    };
    if (fault && fault->held) {
        // A held fault's delay begins at the release, not at the arrival of the request.
        m_held.push_back([this, answer, delay = fault->delay] {
            if (delay.count() > 0) {
                QTimer::singleShot(delay, this, answer);
            } else {
                answer();
            }
        });
    } else if (fault && fault->delay.count() > 0) {
        QTimer::singleShot(fault->delay, this, answer);
    } else {
        answer();
    }
}

// Takes the list away first, so an answer held while these run waits for the next release. The
// count includes answers whose client has gone.
int FakeBackendService::releaseHeld() {
    std::vector<std::function<void()>> held = std::exchange(m_held, {});
    for (const auto& answer : held) {
        answer();
    }
    return int(held.size());
}

// Gives the account behind the Authorization header, or nothing if the scheme differs or the token
// is unknown or expired.
std::optional<FakeBackendService::Account> FakeBackendService::bearerAccount(
    const Request& request) const {
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer ")) {
        return std::nullopt;
    }
    // 7 is the length of "Bearer " with its space.
    const QString token = QString::fromUtf8(authorization.mid(7));
    if (!isLiveIdToken(token)) {
        return std::nullopt;
    }
    return m_idTokens.at(token).account;
}

// The order of the checks is the contract: token endpoints, canned replies, route handlers, the
// bearer check, the general handler, then the built-in endpoints. The first that answers wins.
FakeBackendService::Reply FakeBackendService::route(const Request& request) {
    const auto parsed = json::Document::parse(request.body);
    // Gives an empty string for a body that is not an object or a member that is absent or not a
    // string, so callers just fail to find the token.
    const auto member = [&](std::string_view key) -> QString {
        if (!parsed || !parsed->root().isObject()) {
            return {};
        }
        const json::Ref value = parsed->root().find(key);
        return value.isValid() && value.isString() ? value.toQString() : QString();
    };
    const bool tokenEndpoint = request.path.startsWith(QLatin1String("/v1/accounts:")) ||
                               request.path == QLatin1String("/v1/token");
    // Checked before the method or the body, so a wrong key hides every other mistake in a token
    // request.
    if (tokenEndpoint &&
        QUrlQuery(request.query).queryItemValue(QStringLiteral("key")) != QLatin1String(apiKey)) {
        return {400, errorBody(400, "API_KEY_INVALID")};
    }
    if (request.method == "POST" &&
        request.path == QLatin1String("/v1/accounts:signInWithCustomToken")) {
        // The token is not used up: exchanging it again starts another session with fresh tokens.
        const auto it = m_customTokens.find(member("token"));
        if (it == m_customTokens.end()) {
            return {400, errorBody(400, "INVALID_CUSTOM_TOKEN")};
        }
        JSONObject body;
        body[QStringLiteral("idToken")] = JSONValue(issueIdToken(it->second));
        body[QStringLiteral("refreshToken")] = JSONValue(issueRefreshToken(it->second));
        body[QStringLiteral("expiresIn")] = JSONValue(QString::number(m_idTokenLifetime));
        return {200, jsonBytes(body)};
    }
    if (request.method == "POST" && request.path == QLatin1String("/v1/accounts:lookup")) {
        // Being in the table is enough here; the expiry is compared only for bearer tokens.
        const auto it = m_idTokens.find(member("idToken"));
        if (it == m_idTokens.end()) {
            return {400, errorBody(400, "INVALID_ID_TOKEN")};
        }
        JSONObject user;
        user[QStringLiteral("localId")] = JSONValue(it->second.account.uid);
        if (it->second.account.email) {
            user[QStringLiteral("email")] = JSONValue(*it->second.account.email);
        }
        JSONObject body;
        body[QStringLiteral("users")] = JSONValue(JSONValue::Array{JSONValue(user)});
        return {200, jsonBytes(body)};
    }
    if (request.method == "POST" && request.path == QLatin1String("/v1/token")) {
        // This endpoint takes a form-encoded body, unlike the JSON ones around it.
        const QUrlQuery form(QString::fromUtf8(request.body));
        const auto it = m_refreshTokens.find(form.queryItemValue(QStringLiteral("refresh_token")));
        if (form.queryItemValue(QStringLiteral("grant_type")) != QLatin1String("refresh_token") ||
            it == m_refreshTokens.end()) {
            return {400, errorBody(400, "INVALID_REFRESH_TOKEN")};
        }
        JSONObject body;
        body[QStringLiteral("id_token")] = JSONValue(issueIdToken(it->second));
        // The same refresh token is handed back, so only the ID token changes with a refresh.
        body[QStringLiteral("refresh_token")] = JSONValue(it->first);
        body[QStringLiteral("expires_in")] = JSONValue(QString::number(m_idTokenLifetime));
        body[QStringLiteral("user_id")] = JSONValue(it->second.uid);
        return {200, jsonBytes(body)};
    }
    // Comes before the bearer check, so a test can give a canned reply even under "/v1/me" to a
    // client that is not signed in.
    if (const auto canned = m_routes.find({request.method, request.path});
        canned != m_routes.end()) {
        return canned->second;
    }
    if (const auto handler = m_routeHandlers.find({request.method, request.path});
        handler != m_routeHandlers.end()) {
        // The handler gets the account as an optional and has to deal with an absent one itself.
        const Answer answer = handler->second(request, bearerAccount(request));
        return {answer.status, answer.body, answer.contentType};
    }
    const std::optional<Account> account = bearerAccount(request);
    const bool api = request.path.startsWith(QLatin1String("/v1/me")) ||
                     request.path.startsWith(QLatin1String("/auth/custom-token"));
    // From here on `account` is set for paths under these prefixes, and the endpoints below rely
    // on that when they dereference it.
    if (api && !account) {
        return {401, QByteArrayLiteral("{\"error\":\"unauthenticated\"}")};
    }
    if (m_handler) {
        // A handler that returns nothing passes the request on to the built-in endpoints.
        if (auto answer = m_handler(request, account)) {
            return {answer->status, std::move(answer->body), std::move(answer->contentType)};
        }
    }
    if (request.method == "GET" && request.path == QLatin1String("/v1/me")) {
        JSONObject body;
        body[QStringLiteral("uid")] = JSONValue(account->uid);
        if (account->email) {
            body[QStringLiteral("email")] = JSONValue(*account->email);
        }
        JSONObject features;
        if (account->voice) {
            features[QStringLiteral("voice")] = JSONValue(*account->voice);
        }
        // Present even when empty, so an account without a voice setting gives "features":{}.
        body[QStringLiteral("features")] = JSONValue(features);
        return {200, jsonBytes(body)};
    }
    if (request.method == "POST" && request.path == QLatin1String("/auth/custom-token")) {
        JSONObject body;
        body[QStringLiteral("customToken")] = JSONValue(mintCustomToken(*account));
        return {200, jsonBytes(body)};
    }
    if (request.method == "POST" && request.path == QLatin1String("/v1/me/account/deletion-link")) {
        JSONObject body;
        body[QStringLiteral("url")] = JSONValue(m_deletionLink);
        return {200, jsonBytes(body)};
    }
    if (request.method == "POST" && request.path == QLatin1String("/v1/me/writing-sessions")) {
        if (!parsed || !parsed->root().isObject()) {
            return {400, errorBody(400, "BAD_SESSION")};
        }
        const JSONValue value = JSONValue::fromJson(parsed->root());
        // The session is stored as it was sent, in order of arrival; only its being an object has
        // been checked.
        m_sessions[account->uid].push_back(*value.asObject());
        return {201, QByteArrayLiteral("{\"ok\":true}")};
    }
    if (request.method == "GET" && request.path == QLatin1String("/v1/me/writing-sessions/stats")) {
        const auto it = m_stats.find(account->uid);
        return {200, jsonBytes(it == m_stats.end() ? JSONObject() : it->second)};
    }
    if (request.path == QLatin1String("/v1/me/streaks")) {
        // Creates an empty state for a user seen for the first time, whose GET then answers {}.
        JSONObject& state = m_streaks[account->uid];
        if (request.method == "PATCH") {
            const JSONValue value =
                parsed ? JSONValue::fromJson(parsed->root()) : JSONValue::null();
            const JSONObject* body = value.asObject();
            // Both members must be there before either is stored, so a refused PATCH leaves the
            // state as it was. A body that is not an object is refused the same way.
            if (body == nullptr || !body->contains(QStringLiteral("goalDaysPerWeek")) ||
                !body->contains(QStringLiteral("scheduleDays"))) {
                return {400, errorBody(400, "BAD_SCHEDULE")};
            }
            state[QStringLiteral("goalDaysPerWeek")] = body->at(QStringLiteral("goalDaysPerWeek"));
            state[QStringLiteral("scheduleDays")] = body->at(QStringLiteral("scheduleDays"));
        }
        // Another method on this path falls through to the 404. PATCH answers with the updated
        // state.
        if (request.method == "GET" || request.method == "PATCH") {
            return {200, jsonBytes(state)};
        }
    }
    return {404, QByteArrayLiteral("not found"), "text/plain"};
}

JSONObject FakeBackendService::streakState(const QString& uid) const {
    const auto it = m_streaks.find(uid);
    return it == m_streaks.end() ? JSONObject() : it->second;
}

std::vector<JSONObject> FakeBackendService::writingSessions(const QString& uid) const {
    const auto it = m_sessions.find(uid);
    return it == m_sessions.end() ? std::vector<JSONObject>() : it->second;
}

// Writes a complete reply and closes the connection. `fault` matters only for its cut and
// `headers` are added to the head.
void FakeBackendService::write(QTcpSocket* socket, const Reply& reply, const Fault* fault,
                               const std::vector<std::pair<QByteArray, QByteArray>>& headers) {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    // Announces the full body even if it is about to be cut, which lets the client notice the
    // loss.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // A cut at or beyond the body's size sends the whole body. Otherwise the flush hands over the
    // bytes before abort() throws the rest away.
    if (fault && fault->cutAfterBytes && *fault->cutAfterBytes < reply.body.size()) {
        socket->write(reply.body.left(*fault->cutAfterBytes));
        socket->flush();
        socket->abort();
        return;
    }
    socket->write(reply.body);
    socket->disconnectFromHost();
}

// Sends the chat answer as a chunked event stream. The steps run from timers, so this returns
// before the first piece is written and other requests are served in between.
void FakeBackendService::writeStream(QTcpSocket* socket, const Fault* fault) {
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n");
    // Lets the client have the head before the first piece's delay is over.
    socket->flush();
    struct Writer {
        QPointer<QTcpSocket> target;
        std::vector<StreamPiece> pieces;
        std::optional<qsizetype> cut;
        std::size_t next = 0;
        qsizetype written = 0;
    };
    std::vector<StreamPiece> pieces = m_chatStream;
    // A queued stream serves one request and is then gone; with none queued, the standing stream
    // is used again each time.
    if (!m_queuedStreams.empty()) {
        pieces = std::move(m_queuedStreams.front());
        m_queuedStreams.erase(m_queuedStreams.begin());
    }
    // Read before `pieces` is moved into the shared state.
    const auto first = pieces.empty() ? std::chrono::milliseconds(0) : pieces[0].delay;
    auto state = std::make_shared<Writer>(
        Writer{socket, std::move(pieces), fault ? fault->cutAfterBytes : std::nullopt});
    // Writes the pieces one after another, each after its delay, then the last chunk. Only the
    // pending timer holds the step: it goes with the service (the timers' context) or once the
    // stream is written.
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, state, weak = std::weak_ptr<std::function<void()>>(step)] {
        QTcpSocket* target = state->target;
        // The client may have closed during the delay. Returning without a new timer ends the
        // stream.
        if (target == nullptr || target->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        // Also reached at once for a stream without pieces, which then consists of the head and
        // the closing chunk.
        if (state->next == state->pieces.size()) {
            target->write("0\r\n\r\n");
            target->disconnectFromHost();
            return;
        }
        const bool abortAfter = state->pieces[state->next].abortAfter;
        QByteArray bytes = state->pieces[state->next++].bytes;
        // The cut counts payload bytes, not chunk framing. With a cut at 10 and pieces of 8 and 6
        // bytes, the first goes out whole, the second would reach 14 and is shortened to 2, and
        // the connection drops. A cut equal to the total lets the stream end normally.
        const bool cutHere =
            abortAfter || (state->cut && state->written + bytes.size() > *state->cut);
        if (cutHere && !abortAfter) {
            bytes.truncate(*state->cut - state->written);
        }
        state->written += bytes.size();
        // An empty piece must not be written: a chunk of size 0 is the end mark of the stream.
        if (!bytes.isEmpty()) {
            target->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        }
        target->flush();
        if (cutHere) {
            target->abort();
            return;
        }
        // The last piece is followed by a step without delay that writes the closing chunk.
        const auto delay = state->next < state->pieces.size() ? state->pieces[state->next].delay
                                                              : std::chrono::milliseconds(0);
        // The lock succeeds because the timer callback now running still holds the step; the new
        // timer takes over that hold.
        QTimer::singleShot(delay, this, [next = weak.lock()] { (*next)(); });
    };
    // Goes through the event loop even for a delay of 0, so the pieces start after the current
    // request handling.
    QTimer::singleShot(first, this, [step] { (*step)(); });
}

}  // namespace vivevod::test

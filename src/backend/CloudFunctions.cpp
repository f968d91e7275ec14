/*
 * Calls the backend's HTTP services for the signed-in user and turns each outcome into a value or
 * a BackendError. A typical call awaits an ID token, builds a request with framed, sends it
 * through sendFramed, checks for a 2xx status and only then reads the JSON answer. The Firebase
 * app's project id picks the production or the development environment, and with it the addresses
 * used. Chat differs: its reply is read piece by piece while it arrives, under limits on time and
 * size, and can be cancelled from outside.
 */
#include "CloudFunctions.h"

#include "BackendConfiguration.h"
#include "BackendHttp.h"
#include "BackendLogging.h"
#include "EventStreamReader.h"
#include "FirebaseBootstrap.h"
#include "ReplyProgress.h"
#include "VevozSystemPrompt.h"
#include "platform/DeveloperBuild.h"
#include "platform/HttpBodyCheck.h"
#include "platform/UserDefaults.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace vivevod {
namespace {

using namespace std::chrono_literals;

// Both time-outs reach makeRequest, so they measure silence on the connection and not total
// duration. A chat stream that keeps sending is ended by ChatStreamLimits::deadline instead.
constexpr auto kCallTimeout = 60s;
constexpr auto kStreamTimeout = 540s;
// The body of a refused chat request is read until its text holds this many characters.
constexpr qsizetype kStreamErrorCharacters = 4097;
// The most bytes of a chat reply read at once.
constexpr qint64 kReadPiece = 64 * 1024;

// The code is the HTTP status where one applies, and -1 where no status describes the failure. The
// codes 400 and 401 are also produced locally, before a request has gone out.
BackendError apiError(std::int64_t code, QString description) {
    return BackendError::make(BackendError::cloudFunctionsDomain, code, std::move(description));
}

// Has the same domain and code as a 401 sent by the server, so callers that test the code handle
// both alike; only the description differs.
BackendError notSignedIn() {
    return apiError(401, QStringLiteral("Not signed in"));
}

// Expects `failureText` to end in "HTTP " because the status follows directly. For GET /v1/me and
// a 404 the text reads "GET /v1/me failed: HTTP 404 " and then the capped body.
BackendError statusError(const QString& failureText, const HttpResponse& response) {
    return apiError(response.status, failureText + QString::number(response.status) +
                                         QLatin1Char(' ') +
                                         BackendError::cappedBody(response.body));
}

// A chat reply stopped at one of its bounds (ChatStreamLimits).
BackendError stoppedError(const QString& reason) {
    return apiError(-1, QStringLiteral("POST /v1/me/ai/chat: the reply was stopped: ") + reason);
}

// "4 MiB", "512 KiB", "100 bytes".
QString byteText(qint64 bytes) {
    // A larger unit is used only when it divides the value exactly, so the printed limit is never
    // rounded: 4194304 gives "4 MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0) {
        return QString::number(bytes >> 20) + QStringLiteral(" MiB");
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return QString::number(bytes >> 10) + QStringLiteral(" KiB");
    }
    return QString::number(bytes) + QStringLiteral(" bytes");
}

// "30 minutes", "90 seconds", "250 ms".
QString durationText(std::chrono::milliseconds time) {
    // The same exact-division rule as in byteText: 1800000 ms gives "30 minutes", while 90000 ms
    // is no whole number of minutes and gives "90 seconds".
    const qint64 ms = time.count();
    if (ms >= 60000 && ms % 60000 == 0) {
        return QString::number(ms / 60000) + QStringLiteral(" minutes");
    }
    if (ms >= 1000 && ms % 1000 == 0) {
        return QString::number(ms / 1000) + QStringLiteral(" seconds");
    }
    return QString::number(ms) + QStringLiteral(" ms");
}

// Redirect statuses count as failures too: a 3xx that is still the final status of a response is
// reported as an error.
bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// The reference points into the shared configuration. The local API switch read by baseURL has no
// influence here, so web origin and functions base stay those of the chosen environment.
const EnvironmentConfiguration& configuredEnvironment() {
    const BackendConfiguration& configuration = BackendConfiguration::shared();
    return CloudFunctions::isProductionBackend() ? configuration.production
                                                 : configuration.development;
}

// Decides only whether framed adds the JSON content type; the bytes themselves are handed to the
// sending call separately.
enum class Body { none, json };

// Without a token both the authorization and the client header are left out, which is how
// sendLoginEmail sends its request before a user exists.
QNetworkRequest framed(const QUrl& url, const std::optional<QString>& token, Body body,
                       std::chrono::milliseconds timeout = kCallTimeout) {
    QNetworkRequest request = backend_http::makeRequest(url, timeout);
    if (token) {
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        request.setRawHeader("X-Vivevod-Client", CloudFunctions::clientHeaderValue().toUtf8());
    }
    if (body == Body::json) {
        request.setRawHeader("Content-Type", "application/json");
    }
    return request;
}

// The parameters are taken by value so that the coroutine frame owns them across the suspension.
// `path` serves only the log lines. An HTTP error status is still a response here and is logged as
// information; the callers judge it.
QCoro::Task<std::expected<HttpResponse, BackendError>> sendFramed(QNetworkRequest request,
                                                                  QByteArray method,
                                                                  QByteArray body, QString path) {
    // `method` is copied, not moved, because the log lines below still read it after the await.
    auto response = co_await backend_http::send(backend_http::networkAccess(), std::move(request),
                                                method, std::move(body));
    if (response) {
        qCInfo(lcCloudFunctions, "%s %s: HTTP %d, %lld bytes", method.constData(),
               qUtf8Printable(path), response->status,
               static_cast<long long>(response->body.size()));
    } else {
        qCWarning(lcCloudFunctions, "%s %s: transport failure %lld", method.constData(),
                  qUtf8Printable(path), static_cast<long long>(response.error().code));
    }
    co_return response;
}

// Puts a system message in front of the conversation: [user, assistant] becomes [system, user,
// assistant], and an empty list becomes [system]. The body stays untouched when "messages" is
// missing, is not an array, holds a non-object, or already starts with a system message.
void insertSystemMessage(JSONObject& body) {
    if (body.empty()) {
        return;
    }
    const auto messages = body.find(QStringLiteral("messages"));
    if (messages == body.end() || messages->second.asArray() == nullptr) {
        return;
    }
    const JSONValue::Array& list = *messages->second.asArray();
    for (const JSONValue& message : list) {
        if (message.asObject() == nullptr) {
            return;  // not an array of objects
        }
    }
    if (!list.empty()) {
        // Dereferencing asObject() needs no check here, since the loop above returned on the first
        // element that is not an object.
        const JSONObject& first = *list.front().asObject();
        const auto role = first.find(QStringLiteral("role"));
        if (role != first.end() && role->second.asString() != nullptr &&
            *role->second.asString() == QLatin1String("system")) {
            return;
        }
    }
    JSONObject system;
    system[QStringLiteral("role")] = JSONValue(QStringLiteral("system"));
    system[QStringLiteral("content")] =
        JSONValue(VevozSystemPrompt::render(QString(), QStringLiteral("__end__")));
    JSONValue::Array updated;
    updated.reserve(list.size() + 1);
    updated.push_back(JSONValue(std::move(system)));
    updated.insert(updated.end(), list.begin(), list.end());
    // This assignment must stay last: `list` refers to the array held by this very value, so its
    // elements have to be copied into `updated` before it is replaced.
    messages->second = JSONValue(std::move(updated));
}

// Qt asks that a reply not be deleted directly while one of its signals is being handled.
// Deferring to the event loop keeps that rule however the coroutine leaves its scope.
struct DeleteLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

}  // namespace

// The local address needs three things together: the development backend, a developer build and
// the user default. In production the switch is not even read.
QUrl CloudFunctions::baseURL() {
    const BackendConfiguration& configuration = BackendConfiguration::shared();
    if (!isProductionBackend()) {
        if (isDeveloperBuild() &&
            UserDefaults::standard().boolForKey(QString::fromLatin1(localApiEnabledKey))) {
            return localApiBaseURL();
        }
        return configuration.development.apiOrigin;
    }
    return configuration.production.apiOrigin;
}

// Production is the fallback: no app, an empty project id or an unknown one all give true. Only an
// exact match with the development project id gives false.
bool CloudFunctions::isProductionBackend() {
    const AuthBackend* app = FirebaseBootstrap::defaultApp();
    if (app == nullptr || app->options().projectId.isEmpty()) {
        return true;
    }
    return app->options().projectId != BackendConfiguration::shared().development.projectId;
}

QString CloudFunctions::clientHeaderValue() {
    return BackendConfiguration::shared().client;
}

QUrl CloudFunctions::voiceBaseURL() {
    return backend_http::appendPath(baseURL(), QStringLiteral("v1/me/voice"));
}

// Also the reference against which accountDeletionLink compares the address it receives.
QUrl CloudFunctions::webOrigin() {
    return configuredEnvironment().webOrigin;
}

// The common first step of the authenticated calls. With no app or no user it fails with the local
// 401; otherwise a failure of idToken is passed on as it is.
QCoro::Task<std::expected<QString, BackendError>> CloudFunctions::currentIDToken() {
    AuthBackend* app = FirebaseBootstrap::defaultApp();
    if (app == nullptr || !app->currentUser()) {
        co_return std::unexpected(notSignedIn());
    }
    co_return co_await app->idToken(false);
}

// The token is awaited before the URL is built, so a signed-out caller gets 401 even for a bad
// path. Unlike sendJSON, an empty body in a 2xx response is an error here, because parseBody
// rejects it.
QCoro::Task<std::expected<JSONValue, BackendError>> CloudFunctions::getJSON(QString path,
                                                                            QueryItems query) {
    auto token = co_await currentIDToken();
    if (!token) {
        co_return std::unexpected(token.error());
    }
    QUrl url = backend_http::appendPath(baseURL(), path);
    // The query is set only when there are items, so a plain path does not end in a bare question
    // mark.
    if (!query.empty()) {
        QUrlQuery items;
        for (const auto& [name, value] : query) {
            items.addQueryItem(name, value);
        }
        url.setQuery(items);
    }
    if (!url.isValid()) {
        co_return std::unexpected(apiError(400, QStringLiteral("Bad URL for ") + path));
    }
    auto response = co_await sendFramed(framed(url, *token, Body::none), "GET", {}, path);
    if (!response) {
        co_return std::unexpected(response.error());
    }
    if (!isSuccess(response->status)) {
        co_return std::unexpected(statusError(
            QStringLiteral("GET ") + path + QStringLiteral(" failed: HTTP "), *response));
    }
    co_return backend_http::parseBody(response->body);
}

// The result has three forms: an error, an empty optional for a 2xx response without a body, and
// the parsed value. Callers must test the optional as well as the expected.
QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>> CloudFunctions::sendJSON(
    QString method, QString path, JSONObject body) {
    auto token = co_await currentIDToken();
    if (!token) {
        co_return std::unexpected(token.error());
    }
    const QUrl url = backend_http::appendPath(baseURL(), path);
    // Serialized before anything is sent, so a number that is not finite fails the call without
    // the service having seen a request.
    auto bytes = backend_http::serialize(JSONValue(std::move(body)));
    if (!bytes) {
        co_return std::unexpected(bytes.error());
    }
    auto response =
        co_await sendFramed(framed(url, *token, Body::json), method.toUtf8(), *bytes, path);
    if (!response) {
        co_return std::unexpected(response.error());
    }
    if (!isSuccess(response->status)) {
        co_return std::unexpected(statusError(
            method + QLatin1Char(' ') + path + QStringLiteral(" failed: HTTP "), *response));
    }
    if (response->body.isEmpty()) {
        co_return std::optional<JSONValue>();
    }
    auto parsed = backend_http::parseBody(response->body);
    if (!parsed) {
        co_return std::unexpected(parsed.error());
    }
    co_return std::optional<JSONValue>(std::move(*parsed));
}

// The one call here that needs no signed-in user. The bundle id is left out of the JSON entirely
// when absent, not sent as null, and the body of a successful response is ignored.
QCoro::Task<std::expected<void, BackendError>> CloudFunctions::sendLoginEmail(
    QString email, QString redirectURL, std::optional<QString> iosBundleID) {
    const QString path = QStringLiteral("/auth/send-login-email");
    JSONObject body;
    body[QStringLiteral("email")] = JSONValue(email);
    body[QStringLiteral("redirect_url")] = JSONValue(redirectURL);
    if (iosBundleID) {
        body[QStringLiteral("ios_bundle_id")] = JSONValue(*iosBundleID);
    }
    const auto bytes = backend_http::serialize(JSONValue(std::move(body)));
    if (!bytes) {
        co_return std::unexpected(bytes.error());
    }
    auto response = co_await sendFramed(
        framed(backend_http::appendPath(baseURL(), path), std::nullopt, Body::json), "POST", *bytes,
        path);
    if (!response) {
        co_return std::unexpected(response.error());
    }
    if (!isSuccess(response->status)) {
        co_return std::unexpected(
            statusError(QStringLiteral("POST /auth/send-login-email failed: HTTP "), *response));
    }
    co_return std::expected<void, BackendError>();
}

QCoro::Task<std::expected<QString, BackendError>> CloudFunctions::customToken() {
    const QString path = QStringLiteral("/auth/custom-token");
    auto token = co_await currentIDToken();
    if (!token) {
        co_return std::unexpected(token.error());
    }
    // The POST carries no bytes although it is framed as JSON; the token in the header is all that
    // this request sends about the user.
    auto response = co_await sendFramed(
        framed(backend_http::appendPath(baseURL(), path), *token, Body::json), "POST", {}, path);
    if (!response) {
        co_return std::unexpected(response.error());
    }
    if (!isSuccess(response->status)) {
        co_return std::unexpected(
            statusError(QStringLiteral("POST /auth/custom-token failed: HTTP "), *response));
    }
    auto document = json::Document::parse(response->body);
    if (!document) {
        co_return std::unexpected(BackendError::make(
            BackendError::jsonDomain, int(document.error().code), document.error().message()));
    }
    // A missing key and a value of another type end in the same error. Its code is -1, whereas a
    // body that does not parse carries the parser's own code.
    const json::Ref value = document->root().find("customToken");
    if (!value.isValid() || !value.isString()) {
        co_return std::unexpected(BackendError::make(
            BackendError::jsonDomain, -1, QStringLiteral("the response holds no customToken")));
    }
    co_return value.toQString();
}

QCoro::Task<std::expected<JSONValue, BackendError>> CloudFunctions::fetchMe() {
    co_return co_await getJSON(QStringLiteral("/v1/me"), QueryItems());
}

QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>> CloudFunctions::embedScenes(
    std::vector<QString> texts, QString taskHint) {
    JSONValue::Array list;
    // The strings are moved out, which is allowed because `texts` is this coroutine's own copy;
    // its elements must not be read after the loop.
    for (QString& text : texts) {
        list.push_back(JSONValue(std::move(text)));
    }
    JSONObject body;
    body[QStringLiteral("texts")] = JSONValue(std::move(list));
    body[QStringLiteral("taskHint")] = JSONValue(taskHint);
    co_return co_await sendJSON(QStringLiteral("POST"),
                                QStringLiteral("/v1/me/ai/embeddings/scenes"), std::move(body));
}

// The answer's content is dropped, but sendJSON still parses it: a 2xx response whose body is not
// valid JSON makes this call fail.
QCoro::Task<std::expected<void, BackendError>> CloudFunctions::postWritingSession(
    JSONObject record) {
    auto result = co_await sendJSON(QStringLiteral("POST"),
                                    QStringLiteral("/v1/me/writing-sessions"), std::move(record));
    if (!result) {
        co_return std::unexpected(result.error());
    }
    co_return std::expected<void, BackendError>();
}

// For 30 days the request becomes GET /v1/me/writing-sessions/stats?days=30.
QCoro::Task<std::expected<JSONValue, BackendError>> CloudFunctions::fetchWritingStats(int days) {
    QueryItems query;
    query.emplace_back(QStringLiteral("days"), QString::number(days));
    co_return co_await getJSON(QStringLiteral("/v1/me/writing-sessions/stats"), std::move(query));
}

QCoro::Task<std::expected<JSONValue, BackendError>> CloudFunctions::fetchStreaks() {
    co_return co_await getJSON(QStringLiteral("/v1/me/streaks"), QueryItems());
}

// Sent as PATCH with both fields present, so an empty `scheduleDays` goes out as an empty array
// and not as a missing key.
QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>> CloudFunctions::updateStreakGoal(
    int goalDaysPerWeek, std::vector<int> scheduleDays) {
    JSONValue::Array days;
    for (const int day : scheduleDays) {
        days.push_back(JSONValue(std::int64_t(day)));
    }
    JSONObject body;
    body[QStringLiteral("goalDaysPerWeek")] = JSONValue(std::int64_t(goalDaysPerWeek));
    body[QStringLiteral("scheduleDays")] = JSONValue(std::move(days));
    co_return co_await sendJSON(QStringLiteral("PATCH"), QStringLiteral("/v1/me/streaks"),
                                std::move(body));
}

QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>>
CloudFunctions::conversationTitle(JSONValue::Array messages) {
    JSONObject body;
    body[QStringLiteral("messages")] = JSONValue(std::move(messages));
    co_return co_await sendJSON(QStringLiteral("POST"),
                                QStringLiteral("/v1/me/ai/conversation-title"), std::move(body));
}

// Fetches a link that will be opened in the browser, and returns it only if it lies on the web
// origin of the configured environment.
QCoro::Task<std::expected<QUrl, BackendError>> CloudFunctions::accountDeletionLink() {
    const QString path = QStringLiteral("/v1/me/account/deletion-link");
    AuthBackend* app = FirebaseBootstrap::defaultApp();
    if (app == nullptr || !app->currentUser()) {
        co_return std::unexpected(notSignedIn());
    }
    // currentIDToken passes false to idToken where this call passes true, which is why the
    // signed-in check is repeated here instead of calling that method.
    auto token = co_await app->idToken(true);
    if (!token) {
        co_return std::unexpected(token.error());
    }
    auto response =
        co_await sendFramed(framed(backend_http::appendPath(baseURL(), path), *token, Body::json),
                            "POST", QByteArrayLiteral("{}"), path);
    if (!response) {
        co_return std::unexpected(response.error());
    }
    if (!isSuccess(response->status)) {
        co_return std::unexpected(statusError(
            QStringLiteral("POST /v1/me/account/deletion-link failed: HTTP "), *response));
    }
    auto parsed = backend_http::parseBody(response->body);
    if (!parsed) {
        co_return std::unexpected(parsed.error());
    }
    // Stays null if the answer is not an object, has no "url" or holds a non-string there. The URL
    // built from it is then empty and invalid, so these cases end in the same error as a foreign
    // address.
    const QString* text = nullptr;
    if (const JSONObject* object = parsed->asObject()) {
        if (const auto it = object->find(QStringLiteral("url")); it != object->end()) {
            text = it->second.asString();
        }
    }
    const QUrl url = text != nullptr ? QUrl(*text, QUrl::StrictMode) : QUrl();
    const QUrl origin = webOrigin();
    // The service's answer is opened in the browser: only a page of the maker's own web site.
    const bool onOrigin = url.isValid() && url.scheme() == QLatin1String("https") &&
                          url.host() == origin.host() && url.port(443) == origin.port(443) &&
                          url.userInfo().isEmpty();
    // The port comparison fills in 443 when none is written, so an address with an explicit :443
    // matches an origin without a port, while :8443 does not.
    if (!onOrigin) {
        co_return std::unexpected(apiError(
            -1, QStringLiteral("POST /v1/me/account/deletion-link: the response held no URL of "
                               "the Vivevod web site")));
    }
    co_return url;
}

// Wraps the arguments as {"data": ...} and unwraps {"result": ...} from the answer. The address
// comes from the environment's functions base and not from baseURL, so the local API switch does
// not redirect these calls.
QCoro::Task<std::expected<JSONValue, BackendError>> CloudFunctions::callFunction(QString name,
                                                                                 JSONObject data) {
    auto token = co_await currentIDToken();
    if (!token) {
        co_return std::unexpected(token.error());
    }
    JSONObject body;
    body[QStringLiteral("data")] = JSONValue(std::move(data));
    const auto bytes = backend_http::serialize(JSONValue(std::move(body)));
    if (!bytes) {
        co_return std::unexpected(bytes.error());
    }
    const QUrl url = backend_http::appendPath(configuredEnvironment().functionsBase, name);
    auto response = co_await sendFramed(framed(url, *token, Body::json), "POST", *bytes, name);
    if (!response) {
        co_return std::unexpected(response.error());
    }
    // Parsed before the status is checked, because a failed call may explain itself in the body.
    // `object` points into `parsed` and is valid only as long as that lives.
    auto parsed = backend_http::parseBody(response->body);
    const JSONObject* object = parsed ? parsed->asObject() : nullptr;
    // The status takes precedence over a parse error: a 500 with an HTML body is reported as HTTP
    // 500, not as bad JSON. A body such as {"error":{"message":"Too many"}} replaces the general
    // text with "Too many".
    if (!isSuccess(response->status)) {
        QString message =
            QStringLiteral("function %1 failed: HTTP %2").arg(name).arg(response->status);
        if (object != nullptr) {
            if (const auto error = object->find(QStringLiteral("error")); error != object->end()) {
                if (const JSONObject* details = error->second.asObject()) {
                    if (const auto text = details->find(QStringLiteral("message"));
                        text != details->end() && text->second.asString() != nullptr) {
                        message = BackendError::cappedBody(text->second.asString()->toUtf8());
                    }
                }
            }
        }
        co_return std::unexpected(BackendError::make("Functions", response->status, message));
    }
    if (!parsed) {
        co_return std::unexpected(parsed.error());
    }
    // A top-level array leaves `object` null and so falls through to the error below, like an
    // object without "result".
    if (object != nullptr) {
        if (const auto result = object->find(QStringLiteral("result")); result != object->end()) {
            co_return result->second;
        }
    }
    co_return std::unexpected(BackendError::make(
        BackendError::jsonDomain, -1, QStringLiteral("the function's answer holds no result")));
}

// Works at both stages of a call. Before the request exists only the flag matters, and streamChat
// tests it after awaiting the token; later, aborting the reply makes it finish and wakes the
// waiting coroutine.
void ChatStreamCancel::cancel() {
    m_cancelled = true;
    if (m_reply) {
        m_reply->abort();
    }
}

// Runs in three stages: wait for the status, then either collect the text of a refusal or feed the
// event stream to the reader. Events may already have reached `onEvent` when an error is returned,
// so a caller must not take an error to mean that nothing arrived.
QCoro::Task<std::expected<void, BackendError>> CloudFunctions::streamChat(
    JSONObject body, std::function<void(const QString&)> onEvent,
    std::shared_ptr<ChatStreamCancel> cancel, ChatStreamLimits limits) {
    auto token = co_await currentIDToken();
    if (!token) {
        co_return std::unexpected(token.error());
    }
    // A cancel during the token wait found no reply to abort, so the flag is tested here. There is
    // no suspension between this test and the storing of `m_reply`, and the error equals that of
    // an aborted request.
    if (cancel && cancel->isCancelled()) {
        co_return std::unexpected(backend_http::networkError(
            int(QNetworkReply::OperationCanceledError), QStringLiteral("Operation canceled")));
    }
    const QUrl url = backend_http::appendPath(baseURL(), QStringLiteral("/v1/me/ai/chat"));
    QNetworkRequest request = framed(url, *token, Body::json, kStreamTimeout);
    request.setRawHeader("Accept", "text/event-stream");
    // Must come before serialization, as it changes `body`.
    insertSystemMessage(body);
    const auto bytes = backend_http::serialize(JSONValue(std::move(body)));
    if (!bytes) {
        co_return std::unexpected(bytes.error());
    }

    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        backend_http::networkAccess().post(request, *bytes));
    if (cancel) {
        cancel->m_reply = reply.get();
    }
    // The whole exchange has a deadline, however steadily the stream flows.
    bool pastDeadline = false;
    // Declared after `reply` and `pastDeadline`, so it is destroyed before them and cannot fire
    // into a lambda whose captured locals are gone. The clock starts once the request is posted;
    // the wait for the token is not counted.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&pastDeadline, &reply] {
        // Set before abort(), because aborting finishes the reply and the checks below need the
        // flag to tell a deadline from a cancellation.
        pastDeadline = true;
        reply->abort();
    });
    deadline.start(limits.deadline);
    const auto overDeadline = [&limits] {
        qCWarning(lcEventStream, "streamChat: stopped at its deadline of %lld ms",
                  static_cast<long long>(limits.deadline.count()));
        return stoppedError(QStringLiteral("it took longer than ") + durationText(limits.deadline));
    };

    // The status is available as soon as the headers have arrived, long before a stream ends. The
    // test for a finished reply covers connections that fail without ever giving a status.
    while (!reply->isFinished() &&
           !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        co_await ReplyProgress{reply.get()};
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        // Tested ahead of the reply's own error, which after the abort would only say that the
        // operation was cancelled.
        if (pastDeadline) {
            co_return std::unexpected(overDeadline());
        }
        if (reply->error() != QNetworkReply::NoError) {
            co_return std::unexpected(
                backend_http::networkError(int(reply->error()), reply->errorString()));
        }
        qCCritical(lcEventStream, "streamChat: no HTTP response");
        co_return std::unexpected(
            apiError(-1, QStringLiteral("POST /v1/me/ai/chat: no HTTP response")));
    }
    const int status = statusAttribute.toInt();
    qCInfo(lcEventStream, "streamChat HTTP %d", status);

    if (!isSuccess(status)) {
        QString errorText;
        QByteArray pending;
        bool complete = false;
        // Moves whole lines from `pending` to `errorText`, with line ends unified. For "ab\r\ncd"
        // it appends "ab\n" and keeps "cd" until more data comes or `atEnd` is true. Decoding
        // whole lines also keeps a character split between two reads intact.
        const auto takeLines = [&](bool atEnd) {
            qsizetype start = 0;
            for (;;) {
                const qsizetype newline = pending.indexOf('\n', start);
                if (newline < 0) {
                    break;
                }
                QByteArray line = pending.mid(start, newline - start);
                if (line.endsWith('\r')) {
                    line.chop(1);
                }
                errorText += QString::fromUtf8(line) + QLatin1Char('\n');
                start = newline + 1;
                // Lines already taken are still in `pending` on this return. That does no harm,
                // since `complete` ends the reading and the buffer is not used again.
                if (errorText.size() >= kStreamErrorCharacters) {
                    complete = true;
                    return;
                }
            }
            pending.remove(0, start);
            // A line this long fills the text whatever follows (no character takes more than
            // three bytes per UTF-16 unit): it is taken as it stands rather than read on without
            // end.
            constexpr qsizetype kLongestLine = 3 * kStreamErrorCharacters;
            // With the limit of 4097 characters the bound is 12291 bytes; even at three bytes for
            // each UTF-16 unit that many bytes fill the text.
            if (atEnd || pending.size() >= kLongestLine) {
                if (!pending.isEmpty()) {
                    errorText += QString::fromUtf8(pending.left(kLongestLine)) + QLatin1Char('\n');
                    pending.clear();
                }
                // Marks the text as full only when an overlong line was cut before the end. At the
                // end of the reply the caller leaves its loop by itself.
                complete = complete || !atEnd;
            }
        };
        for (;;) {
            while (!complete && reply->bytesAvailable() > 0) {
                pending += reply->read(kReadPiece);
                takeLines(false);
            }
            if (complete) {
                // Enough text is held, so the rest of the body is not awaited.
                reply->abort();
                break;
            }
            if (reply->isFinished()) {
                if (pastDeadline) {
                    co_return std::unexpected(overDeadline());
                }
                // Qt also reports an error for a status such as 404, which must not hide the
                // refusal itself. Only a real transfer failure replaces the status error.
                if (backend_http::isTransportFailure(int(reply->error()))) {
                    co_return std::unexpected(
                        backend_http::networkError(int(reply->error()), reply->errorString()));
                }
                takeLines(true);
                break;
            }
            co_await ReplyProgress{reply.get()};
        }
        co_return std::unexpected(
            apiError(status, QStringLiteral("POST /v1/me/ai/chat failed: HTTP ") +
                                 QString::number(status) + QLatin1Char(' ') + errorText));
    }

    EventStreamReader reader(onEvent, {limits.maxLineBytes, limits.maxEventBytes});
    qint64 received = 0;
    std::optional<BackendError> stopped;
    for (;;) {
        // Read in pieces, so that a bound is noticed within one piece of passing it.
        while (!stopped && reply->bytesAvailable() > 0) {
            // Reading everything available before testing for the end means that data buffered
            // when the reply finished is still delivered.
            const QByteArray piece = reply->read(kReadPiece);
            received += piece.size();
            // Counted before feeding, so the piece that crosses the limit is not handed to the
            // reader. With a limit of 100 KiB, a first piece of 64 KiB is fed and a second one,
            // making 128 KiB, stops the stream; exactly 100 KiB would pass.
            if (received > limits.maxStreamBytes) {
                qCWarning(lcEventStream, "streamChat: stopped past %lld bytes",
                          static_cast<long long>(limits.maxStreamBytes));
                stopped = stoppedError(QStringLiteral("its event stream is longer than ") +
                                       byteText(limits.maxStreamBytes));
            } else if (!reader.feed(piece)) {
                stopped = stoppedError(
                    reader.overflow() == EventStreamReader::Overflow::line
                        ? QStringLiteral("a line of its event stream is longer than ") +
                              byteText(limits.maxLineBytes)
                        : QStringLiteral("an event of its event stream holds more than ") +
                              byteText(limits.maxEventBytes));
            }
        }
        if (stopped) {
            // Ends the transfer at once; the reason in `stopped` is returned in place of the
            // cancellation error that the abort leaves on the reply.
            reply->abort();
            co_return std::unexpected(*stopped);
        }
        if (reply->isFinished()) {
            break;
        }
        co_await ReplyProgress{reply.get()};
    }
    if (pastDeadline) {
        co_return std::unexpected(overDeadline());
    }
    // A call to ChatStreamCancel::cancel during the stream also ends here, as
    // OperationCanceledError.
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcEventStream, "streamChat: stream ended by a transport failure %d",
                  int(reply->error()));
        co_return std::unexpected(
            backend_http::networkError(int(reply->error()), reply->errorString()));
    }
    // A stream sent with its length that ended short was cut, however Qt ended it.
    if (const auto reason = http_body::shortBodyReason(*reply, received)) {
        qCWarning(lcEventStream, "streamChat: %s", qPrintable(*reason));
        co_return std::unexpected(
            backend_http::networkError(int(QNetworkReply::RemoteHostClosedError), *reason));
    }
    // Reached only after the deadline, transfer and length checks have passed, so a stream that
    // was cut short is never finished as if it were whole.
    reader.finish();
    co_return std::expected<void, BackendError>();
}

}  // namespace vivevod

#pragma once

#include "BackendError.h"
#include "EventStreamReader.h"
#include "json/JSONValue.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkReply;

namespace vivevod {

// Stops a running chat stream (CloudFunctions::streamChat): cancel() aborts its transfer at once,
// or keeps one that has not started from starting; the stream then fails with the transport's
// "operation canceled" error. Main thread.
// What one chat reply (CloudFunctions::streamChat) may hold and take at most. A reply is one
// model call's output cut into events: a model writes at most some hundred thousand tokens in one
// reply, and sent a token or so an event, with its thinking and its tool calls' arguments (which
// also come whole at the end), that stays under some 8 MiB of stream over a few minutes. Each
// bound is about four times what a legitimate reply reaches; a stream that passes one is stopped
// and the call fails with a description that says which.
struct ChatStreamLimits {
    static constexpr qint64 defaultMaxStreamBytes = qint64(32) << 20;
    static constexpr std::chrono::milliseconds defaultDeadline{30 * 60 * 1000};

    // One line and one event of the stream (EventStreamReader).
    qsizetype maxLineBytes = EventStreamReader::defaultMaxLineBytes;
    qsizetype maxEventBytes = EventStreamReader::defaultMaxEventBytes;
    // The whole body, comments and blank lines included.
    qint64 maxStreamBytes = defaultMaxStreamBytes;
    // From the moment the request is sent to the end of the stream, however steadily it flows
    // (the 540-second limit on a wait for more data applies on top).
    std::chrono::milliseconds deadline = defaultDeadline;
};

class ChatStreamCancel {
  public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

  private:
    friend struct CloudFunctions;
    bool m_cancelled = false;
    QPointer<QNetworkReply> m_reply;
};

// The client of the maker's HTTPS API: stateless operations that read the configuration, fetch
// the signed-in user's ID token and frame every request alike.
//
// The base address follows the configured backend project (FirebaseBootstrap): the development
// API when the development project is configured (or, in a development build,
// http://localhost:4081 while "VivevodLocalApiEnabled" is on), else the production API.
// Requests carry "Authorization: Bearer <ID token>" and "X-Vivevod-Client: <client>" (the
// configured client name), plus "Content-Type: application/json" on POST and PATCH; they give up
// after 60 s without data. A status outside 200-299 fails with the domain "CloudFunctions", the
// status as code and the description "<METHOD> <path> failed: HTTP <status> <body>", the body cut
// to BackendError::maxBodyCharacters. Without a signed-in user every authorised operation fails
// with 401 "Not signed in" before anything is sent. Failures of the layers beneath (transport,
// authentication service, JSON) pass through unchanged. Nothing is retried or cached.
//
// The operations are coroutines on the calling thread's event loop (in practice the main
// thread, where the hosted authentication client lives). Log lines name paths, statuses and
// lengths only.
struct CloudFunctions {
    using QueryItems = std::vector<std::pair<QString, QString>>;

    static constexpr const char* localApiEnabledKey = "VivevodLocalApiEnabled";
    static QUrl localApiBaseURL() { return QUrl(QStringLiteral("http://localhost:4081")); }

    static QUrl baseURL();
    // False only while the development project is configured.
    static bool isProductionBackend();
    static QString clientHeaderValue();
    // baseURL() with "v1/me/voice" appended: the root of the cloud voice client.
    static QUrl voiceBaseURL();
    // The web origin of the configured environment: the only origin of the addresses that the
    // application opens on the service's word.
    static QUrl webOrigin();

    static QCoro::Task<std::expected<QString, BackendError>> currentIDToken();

    static QCoro::Task<std::expected<JSONValue, BackendError>> getJSON(QString path,
                                                                       QueryItems query);
    // None for an empty response body.
    static QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>> sendJSON(
        QString method, QString path, JSONObject body);

    static QCoro::Task<std::expected<void, BackendError>> sendLoginEmail(
        QString email, QString redirectURL, std::optional<QString> iosBundleID);
    static QCoro::Task<std::expected<QString, BackendError>> customToken();
    static QCoro::Task<std::expected<JSONValue, BackendError>> fetchMe();
    static QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>> embedScenes(
        std::vector<QString> texts, QString taskHint);
    static QCoro::Task<std::expected<void, BackendError>> postWritingSession(JSONObject record);
    static QCoro::Task<std::expected<JSONValue, BackendError>> fetchWritingStats(int days);
    static QCoro::Task<std::expected<JSONValue, BackendError>> fetchStreaks();
    static QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>> updateStreakGoal(
        int goalDaysPerWeek, std::vector<int> scheduleDays);
    static QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>> conversationTitle(
        JSONValue::Array messages);
    // The address of the account deletion page. Accepted only when it is https on webOrigin();
    // any other answer fails with code -1.
    static QCoro::Task<std::expected<QUrl, BackendError>> accountDeletionLink();
    // A callable function of the configured project: POST <functionsBase>/<name> with
    // {"data": data}; the answer's "result".
    static QCoro::Task<std::expected<JSONValue, BackendError>> callFunction(QString name,
                                                                            JSONObject data);

    // Posts the conversation to "/v1/me/ai/chat" and hands the data of every event of the
    // answer's event stream to `onEvent`, in order, each call returning before more of the stream
    // is read. When "messages" is an array of objects whose first object's "role" is not
    // exactly "system", the fallback system prompt is inserted first. The transfer gives up after
    // 540 s without data. A status outside 200-299 fails with the body's first 4097 characters in
    // the description; a stream that breaks fails with the transport's error, and the incomplete
    // last event is dropped. A stream that passes one of `limits` is stopped and fails with code
    // -1 and a description that begins "POST /v1/me/ai/chat: the reply was stopped: " and says
    // which bound it passed; the events handed over before stay handed over.
    // `cancel`, when given, may stop the stream early (ChatStreamCancel).
    static QCoro::Task<std::expected<void, BackendError>> streamChat(
        JSONObject body, std::function<void(const QString&)> onEvent,
        std::shared_ptr<ChatStreamCancel> cancel = nullptr, ChatStreamLimits limits = {});
};

}  // namespace vivevod

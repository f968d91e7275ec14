#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <expected>
#include <optional>

class QThread;

namespace vivevod {

class LoopbackListener;

// The one-shot HTTP/1.1 listener on 127.0.0.1 that receives the browser's sign-in callback: the
// web sign-in page posts {"customToken", "state"} as JSON to "/callback" on the port the
// application put into the page's address. One server serves one sign-in attempt and is not
// reused.
//
// It answers the browser's preflight (OPTIONS, any path) with 204 and the CORS headers for the
// allowed origin; a POST to a path beginning "/callback" is checked in this order: the "Origin"
// header equals the allowed origin (403 "origin mismatch"), the content type is JSON (415), the
// body is an object with a non-empty string "customToken" and a string "state" (400), the state
// equals the expected one, compared in constant time (403 "state mismatch"); anything else gets
// 404. Every answer carries "Access-Control-Allow-Origin" for the allowed origin and closes the
// connection. A rejected request does not end the attempt; the first valid callback does (200
// {"ok":true}), and so do the waiting time running out and cancellation. A valid callback that
// arrives on a connection still open after the end is answered 410 "sign-in already finished".
//
// Limits (Limits): the request head and the body are capped (64 KiB each by default); a
// "Content-Length" that is negative, not a decimal number or over the cap, a head that is not
// UTF-8 and a request line without a space are answered 400; a request line is judged as soon as
// it is complete, so one that is neither a preflight nor a callback is answered 404 without
// waiting for the rest of its head. A connection that sends nothing for the idle time is closed,
// and so is one whose head is not complete by the head's deadline or whose request is not
// complete by the request's (trickled bytes restart the idle time but neither deadline). At most
// a few connections wait for their requests at once; a connection beyond them takes the slot of
// one that has not sent its request: first one that has sent nothing, then one whose request
// line is not complete, then one that is sending a preflight or a callback, the oldest first,
// each read once more (a young one given a moment to send) before it is closed. So connections
// that come and go, or sit idle, never keep the browser's callback out. Answered connections,
// which close once their answers are written, take no slot; a few of them per slot are kept.
//
// Threads: the network work runs on a thread of the server's own; start(), waitForCallback() and
// the result belong to the thread that created the server (the main thread), finish() may be
// called from any thread. Only the first finish() has an effect: the listener stops accepting and
// a pending wait gets the result; a result that arrives while nobody waits is dropped, and a wait
// that begins after the end fails with `cancelled`. Log lines never carry the token or the state.
class LoopbackAuthServer : public QObject {
    Q_OBJECT
  public:
    struct Callback {
        QString customToken;
        friend bool operator==(const Callback&, const Callback&) = default;
    };

    struct LoopbackError {
        enum class Kind { failedToStart, timedOut, cancelled };
        Kind kind = Kind::cancelled;
        QString message;  // failedToStart only

        static LoopbackError failedToStart(QString message) {
            return {Kind::failedToStart, std::move(message)};
        }
        static LoopbackError timedOut() { return {Kind::timedOut, {}}; }
        static LoopbackError cancelled() { return {Kind::cancelled, {}}; }
        // A plain text for logs and error messages.
        QString description() const;
        friend bool operator==(const LoopbackError&, const LoopbackError&) = default;
    };

    using Result = std::expected<Callback, LoopbackError>;

    struct Limits {
        qsizetype maxHeadBytes = 64 * 1024;
        qsizetype maxBodyBytes = 64 * 1024;
        std::chrono::milliseconds idleTimeout{10'000};
        // The longest a connection may take to send its request's head, and its whole request,
        // however steadily its bytes arrive. A browser on this computer sends its whole request
        // at once.
        std::chrono::milliseconds headDeadline{3'000};
        std::chrono::milliseconds requestDeadline{20'000};
        int maxConnections = 8;
    };

    LoopbackAuthServer(QString allowedOrigin, QString expectedState, QObject* parent = nullptr);
    LoopbackAuthServer(QString allowedOrigin, QString expectedState, Limits limits,
                       QObject* parent = nullptr);
    ~LoopbackAuthServer() override;

    const QString& allowedOrigin() const { return m_allowedOrigin; }

    // Opens the listener on 127.0.0.1 with a port the system chooses and returns the port, or
    // fails with failedToStart ("listener did not become ready" after 5 s, "no port assigned", or
    // the network layer's message). Blocks the calling thread until then. Call once.
    std::expected<quint16, LoopbackError> start();

    // The first valid callback's token, or timedOut when `timeout` passes first, or cancelled, or
    // the error finish() was given. One wait per server.
    QCoro::Task<Result> waitForCallback(std::chrono::milliseconds timeout);

    void finish(Result result);
    void cancel() { finish(std::unexpected(LoopbackError::cancelled())); }

  private:
    friend class LoopbackListener;
    struct ResultAwaiter {
        LoopbackAuthServer* server;
        bool await_ready() const noexcept { return server->m_delivered.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { server->m_waiter = handle; }
        Result await_resume() const;
    };
    // Runs on the owner's thread with the result of a wait.
    void deliver(Result result);

    QString m_allowedOrigin;
    QThread* m_thread = nullptr;
    LoopbackListener* m_listener = nullptr;
    QTimer m_timeout;
    std::optional<Result> m_delivered;
    std::coroutine_handle<> m_waiter;
};

}  // namespace vivevod

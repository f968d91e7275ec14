#pragma once

#include "json/JSONValue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace vivevod::test {

// A local stand-in for the maker's services, an HTTP/1.1 server on 127.0.0.1 that a test
// starts: the hosted authentication service's token endpoints, the API ("/v1/me",
// "/auth/custom-token", "/v1/me/account/deletion-link", the chat event stream) and any canned
// route a test adds. It checks what the real services check (the API key on the token
// endpoints, a live bearer ID token on the API) and records every request.
//
// Faults can be injected per path: a delay before the answer, an answer held until the test
// releases it, another status and body, or a body cut off after some bytes (the connection closed
// mid-answer). A delayed or held request is handled when it is answered, not when it arrived.
// Every answer closes its connection. Main thread.
class FakeBackendService : public QObject {
    Q_OBJECT
  public:
    struct Account {
        QString uid;
        std::optional<QString> email;
        std::optional<bool> voice = true;  // features.voice of "/v1/me"; none leaves it out
    };

    struct Request {
        QByteArray method;
        QString path;                              // without the query
        QString query;                             // encoded, without "?"
        std::map<QByteArray, QByteArray> headers;  // names lower-cased
        QByteArray body;
        QByteArray header(const char* name) const;
    };

    struct Fault {
        std::chrono::milliseconds delay{0};
        std::optional<int> status;  // answer this status with `body` instead
        QByteArray body;
        std::optional<qsizetype> cutAfterBytes;  // close the connection after this much body
        bool held = false;  // answered (after `delay`) only once releaseHeld() is called
    };
    // What a fault may add: header fields of its answer, and how many times it applies before it
    // goes (none: until cleared).
    struct FaultExtras {
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        std::optional<int> times;
    };

    // An answer of a route that a test or another fake adds.
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    // Asked before the built-in API routes (after the bearer check of "/v1/me..."), with the
    // bearer's account when there is one; none passes the request on.
    using Handler =
        std::function<std::optional<Answer>(const Request&, const std::optional<Account>&)>;

    // One piece of the chat stream, written after `delay`.
    struct StreamPiece {
        QByteArray bytes;
        std::chrono::milliseconds delay{0};
        bool abortAfter = false;  // close the connection after this piece (a cut stream)
    };

    static constexpr const char* apiKey = "fake-api-key";

    // `port` 0 takes a free port; a service process that starts again over its state listens on
    // the port it had, where its clients look for it.
    explicit FakeBackendService(QObject* parent = nullptr, quint16 port = 0);
    ~FakeBackendService() override;

    QUrl origin() const;
    // From now on nothing listens at the origin: every new connection is refused.
    void stopListening();
    // Listens at the origin again (after stopListening()), over the same state.
    void startListening();

    // A custom token that signs `account` in.
    QString mintCustomToken(const Account& account);
    // ID tokens minted from now on expire after `seconds`.
    void setIdTokenLifetime(int seconds) { m_idTokenLifetime = seconds; }
    // Every ID token and refresh token issued so far stops working.
    void revokeAllTokens();
    bool isLiveIdToken(const QString& token) const;

    void setChatStream(std::vector<StreamPiece> pieces) { m_chatStream = std::move(pieces); }
    // The stream of the next chat request that has none queued before it; once the queue is
    // used up, requests get setChatStream()'s.
    void queueChatStream(std::vector<StreamPiece> pieces) {
        m_queuedStreams.push_back(std::move(pieces));
    }
    void clearQueuedChatStreams() { m_queuedStreams.clear(); }
    void setDeletionLink(QString url) { m_deletionLink = std::move(url); }
    // Answers `method` `path` with `status` and `body` (JSON unless told).
    void setRoute(const QByteArray& method, const QString& path, int status, QByteArray body,
                  QByteArray contentType = "application/json");
    // A path ending in "*" faults every path that begins with the rest.
    void setFault(const QString& path, Fault fault) { setFault(path, std::move(fault), {}); }
    void setFault(const QString& path, Fault fault, FaultExtras extras) {
        m_faults[path] = std::move(fault);
        m_faultExtras[path] = std::move(extras);
    }
    // Faults used once each, in order, before the standing fault of the path.
    void queueFault(const QString& path, Fault fault) {
        m_queuedFaults[path].push_back(std::move(fault));
    }
    void clearFaults() {
        m_faults.clear();
        m_faultExtras.clear();
        m_queuedFaults.clear();
    }
    // Answers every request a held fault kept waiting, in the order they came; how many.
    int releaseHeld();

    // A route answered by code: `handler` gets the request and the bearer's account (none
    // without a live ID token) and gives the status, body and content type.
    using RouteHandler = std::function<Answer(const Request&, const std::optional<Account>&)>;
    void setRouteHandler(const QByteArray& method, const QString& path, RouteHandler handler) {
        m_routeHandlers[{method, path}] = std::move(handler);
    }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Signs `account` in directly: a live ID token for it.
    QString signIn(const Account& account) { return issueIdToken(account); }

    // The writing routes: "/v1/me/writing-sessions" records each posted session under the
    // bearer's uid; "/v1/me/writing-sessions/stats" answers the uid's statistics (an empty
    // object until set); "/v1/me/streaks" answers the uid's streak state and PATCH stores
    // "goalDaysPerWeek" and "scheduleDays" in it (400 unless both are given).
    void setWritingStats(const QString& uid, JSONObject stats) { m_stats[uid] = std::move(stats); }
    void setStreakState(const QString& uid, JSONObject state) { m_streaks[uid] = std::move(state); }
    JSONObject streakState(const QString& uid) const;
    std::vector<JSONObject> writingSessions(const QString& uid) const;

    // The custom, ID and refresh tokens issued so far, and back: a service process keeps them
    // across a restart so that its clients stay signed in (tokensChanged() says when to save).
    QByteArray saveTokens() const;
    void restoreTokens(const QByteArray& bytes);

    const std::vector<Request>& requests() const { return m_requests; }
    std::vector<Request> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

  signals:
    // A request read whole, before it is answered.
    void requestReceived(const vivevod::test::FakeBackendService::Request& request);
    void tokensChanged();

  private:
    struct Session {
        Account account;
        qint64 expiresAtMs = 0;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    std::optional<std::pair<Fault, FaultExtras>> takeFault(const QString& path);

    void accept();
    void receive(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const Request& request);
    Reply route(const Request& request);
    void write(QTcpSocket* socket, const Reply& reply, const Fault* fault,
               const std::vector<std::pair<QByteArray, QByteArray>>& headers = {});
    void writeStream(QTcpSocket* socket, const Fault* fault);
    std::optional<Account> bearerAccount(const Request& request) const;
    QString issueIdToken(const Account& account);
    QString issueRefreshToken(const Account& account);

    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    std::map<QTcpSocket*, QByteArray> m_buffers;
    std::map<QString, Account> m_customTokens;
    std::map<QString, Session> m_idTokens;
    std::map<QString, Account> m_refreshTokens;
    std::map<std::pair<QByteArray, QString>, Reply> m_routes;
    std::map<QString, Fault> m_faults;
    std::map<QString, FaultExtras> m_faultExtras;
    std::map<QString, std::vector<Fault>> m_queuedFaults;
    std::vector<std::function<void()>> m_held;  // the answers held faults keep waiting
    std::map<std::pair<QByteArray, QString>, RouteHandler> m_routeHandlers;
    Handler m_handler;
    std::vector<StreamPiece> m_chatStream;
    std::vector<std::vector<StreamPiece>> m_queuedStreams;
    std::map<QString, JSONObject> m_stats;
    std::map<QString, JSONObject> m_streaks;
    std::map<QString, std::vector<JSONObject>> m_sessions;
    QString m_deletionLink;
    std::vector<Request> m_requests;
    int m_idTokenLifetime = 3600;
    int m_serial = 0;
};

}  // namespace vivevod::test

/*
 * Carries the backend's HTTP calls: it builds requests, sends them, and converts JSON bodies in
 * both directions. A caller takes the thread's manager from networkAccess(), a request from
 * makeRequest(), and awaits send(), which yields either a complete response or a network error. An
 * HTTP error status such as 404 counts as a response, so callers must check the status themselves
 * before relying on the body.
 */
#include "BackendHttp.h"

#include "json/JsonWriter.h"
#include "platform/HttpBodyCheck.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace vivevod::backend_http {

QNetworkAccessManager& networkAccess() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        // The application owns the manager and deletes it; the QPointer then turns null, so a
        // later application object in the same process gets a new one instead of a dangling
        // pointer.
        static QPointer<QNetworkAccessManager> mainThreadManager;
        if (!mainThreadManager) {
            mainThreadManager = new QNetworkAccessManager(app);
        }
        return *mainThreadManager;
    }
    // A QNetworkAccessManager may be used only from the thread it lives in, so other threads each
    // get their own, destroyed when the thread ends.
    thread_local std::unique_ptr<QNetworkAccessManager> threadManager;
    if (!threadManager) {
        threadManager = std::make_unique<QNetworkAccessManager>();
    }
    return *threadManager;
}

QNetworkRequest makeRequest(const QUrl& url, std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    // Redirects are followed only within the same scheme, host and port, so the request isn't
    // carried on to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    http_body::askForUncompressedBody(request);
    return request;
}

// Separates failures of the connection or proxy (1 to 199) and of the protocol from errors Qt
// derives from an HTTP status. A 404 gives ContentNotFoundError, 203, so it returns false.
bool isTransportFailure(int networkError) {
    return (networkError >= 1 && networkError < 200) ||
           networkError == QNetworkReply::ProtocolFailure ||
           networkError == QNetworkReply::ProtocolUnknownError;
}

BackendError networkError(int code, const QString& text) {
    return BackendError::make(BackendError::networkDomain, code, text);
}

QCoro::Task<std::expected<HttpResponse, BackendError>> send(QNetworkAccessManager& network,
                                                            QNetworkRequest request,
                                                            QByteArray method, QByteArray body) {
    // `body` is ignored for GET.
    QNetworkReply* reply =
        method == "GET" ? network.get(request) : network.sendCustomRequest(request, method, body);
    co_await reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::expected<HttpResponse, BackendError> result;
    // Both tests are needed: a connection can break after the headers arrived, leaving a valid
    // status beside a transport error.
    if (!status.isValid() || isTransportFailure(int(reply->error()))) {
        result = std::unexpected(networkError(int(reply->error()), reply->errorString()));
    } else {
        QByteArray bytes = reply->readAll();
        if (const auto reason = http_body::incompleteBodyReason(*reply, bytes)) {
            // A body found incomplete is reported as a closed connection, so callers never parse a
            // truncated answer as a whole one.
            result =
                std::unexpected(networkError(int(QNetworkReply::RemoteHostClosedError), *reason));
        } else {
            result = HttpResponse{status.toInt(), std::move(bytes)};
        }
    }
    // Deferred, because the coroutine may be resumed from within one of the reply's own signals.
    reply->deleteLater();
    co_return result;
}

std::expected<JSONValue, BackendError> parseBody(const QByteArray& body) {
    auto document = json::Document::parse(body);
    if (!document) {
        return std::unexpected(BackendError::make(
            BackendError::jsonDomain, int(document.error().code), document.error().message()));
    }
    const json::Ref root = document->root();
    if (!root.isObject() && !root.isArray()) {
        return std::unexpected(
            BackendError::make(BackendError::jsonDomain, -1,
                               QStringLiteral("the top level is not an object or an array")));
    }
    return JSONValue::fromJson(root);
}

std::expected<QByteArray, BackendError> serialize(const JSONValue& value) {
    json::Writer writer(json::Writer::Style::Canonical);
    value.toJson(writer);
    auto bytes = writer.finish();
    if (!bytes) {
        return std::unexpected(BackendError::make(BackendError::jsonDomain, int(bytes.error().code),
                                                  bytes.error().message()));
    }
    return *bytes;
}

QUrl appendPath(const QUrl& base, const QString& path) {
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/'))) {
        tail.remove(0, 1);
    }
    return QUrl(text + QLatin1Char('/') + tail);
}

}  // namespace vivevod::backend_http

#include "VoiceTransport.h"

#include "platform/HttpBodyCheck.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace vivevod {

QByteArray VoiceHttpResponse::header(const QByteArray& lowerCaseName) const {
    const auto it = headers.find(lowerCaseName);
    return it == headers.end() ? QByteArray() : it->second;
}

namespace {

// The main thread's manager lives as long as the application object; other threads keep their
// own until they end.
QNetworkAccessManager& networkAccess() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        static QPointer<QNetworkAccessManager> mainThreadManager;
        if (!mainThreadManager) {
            mainThreadManager = new QNetworkAccessManager(app);
        }
        return *mainThreadManager;
    }
    thread_local std::unique_ptr<QNetworkAccessManager> threadManager;
    if (!threadManager) {
        threadManager = std::make_unique<QNetworkAccessManager>();
    }
    return *threadManager;
}

// A reply may finish inside one of its own calls (abort() among them): it goes on the next turn
// of its thread's event loop.
struct LaterDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply != nullptr) {
            reply->deleteLater();
        }
    }
};

bool isTransportFailure(QNetworkReply::NetworkError error) {
    // Errors at or above 201 mirror an HTTP status (the response then counts), the rest are
    // failures of the exchange itself.
    return error != QNetworkReply::NoError && int(error) < 201;
}

}  // namespace

QCoro::Task<std::expected<VoiceHttpResponse, VoiceError>> NetworkVoiceTransport::send(
    VoiceHttpRequest request) {
    QNetworkRequest wire(request.url);
    wire.setTransferTimeout(int(request.timeout.count()));
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::SameOriginRedirectPolicy);
    http_body::askForUncompressedBody(wire);
    for (const auto& [name, value] : request.headers) {
        wire.setRawHeader(name, value);
    }
    if (CancelToken::isCancelled(request.cancel)) {
        co_return std::unexpected(VoiceError::cancelled());
    }
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(networkAccess().sendCustomRequest(
        wire, request.method, request.body.value_or(QByteArray())));
    // A cancel from any thread aborts the reply on the reply's own thread. The registration goes
    // before the reply does.
    CancelToken::Registration aborting;
    if (request.cancel) {
        // The queued call dies with the reply, should the reply go first.
        aborting = request.cancel->onCancel([target = reply.get()] {
            QMetaObject::invokeMethod(
                target, [target] { target->abort(); }, Qt::QueuedConnection);
        });
    }
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    aborting = {};
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError &&
        CancelToken::isCancelled(request.cancel)) {
        co_return std::unexpected(VoiceError::cancelled());
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(error) || !status.isValid()) {
        co_return std::unexpected(VoiceError::transport(reply->errorString()));
    }
    VoiceHttpResponse response;
    response.status = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        response.headers[name.toLower()] = value;
    }
    response.body = reply->readAll();
    // A connection that ends early can reach us as the end of a complete reply.
    if (const auto reason = http_body::incompleteBodyReason(*reply, response.body)) {
        co_return std::unexpected(VoiceError::transport(*reason));
    }
    co_return response;
}

}  // namespace vivevod

/*
 * Sends one HEAD request and judges it by whether an HTTP status came back, not by the reply's
 * error.
 */
#include "ServiceReachability.h"

#include "BackendHttp.h"
#include "BackendLogging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoro/QCoroNetworkReply>

namespace vivevod::service_reachability {

QCoro::Task<bool> answers(QUrl address, std::chrono::milliseconds within) {
    QNetworkRequest request(address);
    // Qt takes zero as no timeout, so `within` must be positive to bound the wait.
    request.setTransferTimeout(int(within.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = backend_http::networkAccess().head(request);
    co_await reply;
    // A 404 sets the reply's error yet has a status, so it yields true.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!answered) {
        qCWarning(lcAuth, "no answer from %s: %s",
                  qUtf8Printable(address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)),
                  qUtf8Printable(reply->errorString()));
    }
    // The coroutine may be resumed inside the reply's finished signal, so deletion waits for the
    // event loop.
    reply->deleteLater();
    co_return answered;
}

}  // namespace vivevod::service_reachability

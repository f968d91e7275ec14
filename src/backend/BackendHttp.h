#pragma once

#include "BackendError.h"
#include "json/JSONValue.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>

class QNetworkAccessManager;

namespace vivevod {

// One HTTP response, whatever its status.
struct HttpResponse {
    int status = 0;
    QByteArray body;
};

// The transport shared by the backend's clients: requests framed alike, sent on a
// QNetworkAccessManager, with transport failures turned into BackendError values of the
// "Network" domain. Redirects are followed only within the request's own origin, so a bearer
// token never travels to another host.
namespace backend_http {

// The network access manager of the calling thread, made on first use (the main thread's lives
// as long as the application object).
QNetworkAccessManager& networkAccess();

// A request for `url` that gives up when no data moved for `timeout` and asks for the body
// uncompressed, so that its length can be checked.
QNetworkRequest makeRequest(const QUrl& url, std::chrono::milliseconds timeout);

// Sends `request` and awaits the whole response. Any HTTP status is a response; a failure of the
// transfer (refused connection, time-out, cancellation, a body cut short) is an error of the
// "Network" domain whose code is the QNetworkReply::NetworkError; a body shorter than its
// announced length, or JSON text without a length that stops before its end, is one
// (RemoteHostClosedError) even when Qt ends the reply without error.
QCoro::Task<std::expected<HttpResponse, BackendError>> send(QNetworkAccessManager& network,
                                                            QNetworkRequest request,
                                                            QByteArray method, QByteArray body);

// True for the reply errors that end a transfer (network and proxy failures, protocol
// failures); false for the ones that only mirror an HTTP status.
bool isTransportFailure(int networkError);

// A transport failure of `reply`-level code and text.
BackendError networkError(int code, const QString& text);

// Parses a response body: the top level must be an object or an array; anything else (an empty
// body included) is an error of the "JSON" domain.
std::expected<JSONValue, BackendError> parseBody(const QByteArray& body);

// The compact UTF-8 JSON text of `value`; a number that is not finite fails ("JSON" domain).
std::expected<QByteArray, BackendError> serialize(const JSONValue& value);

// `base` with `path` appended as one path component, exactly one slash between them.
QUrl appendPath(const QUrl& base, const QString& path);

}  // namespace backend_http

}  // namespace vivevod

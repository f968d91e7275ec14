#pragma once

#include "CancelToken.h"
#include "VoiceError.h"

#include <QByteArray>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <map>
#include <optional>

class QNetworkAccessManager;

namespace vivevod {

struct VoiceHttpRequest {
    QUrl url;
    QByteArray method = "GET";
    std::map<QByteArray, QByteArray> headers;
    std::optional<QByteArray> body;
    std::chrono::milliseconds timeout{60000};
    // The caller's cancellation: once cancelled, the exchange stops at once with `cancelled`
    // (a request not yet sent is never sent).
    CancelToken::Shared cancel;
};

struct VoiceHttpResponse {
    int status = 0;
    std::map<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;

    QByteArray header(const QByteArray& lowerCaseName) const;
};

// The one way the cloud voice provider's requests leave the process. Any HTTP status is a
// response; a failure of the exchange is `transport` (with the network's description) or
// `cancelled` (the request's cancellation).
class VoiceTransport {
  public:
    virtual ~VoiceTransport() = default;
    virtual QCoro::Task<std::expected<VoiceHttpResponse, VoiceError>> send(
        VoiceHttpRequest request) = 0;
};

// The transport of the application: the calling thread's network access manager, no local
// cache, redirects followed only within the request's own origin (so a bearer token never
// reaches another host), each request giving up after its time-out without data. A cancelled
// request is aborted on its own thread; a time-out stays a `transport` failure.
class NetworkVoiceTransport : public VoiceTransport {
  public:
    QCoro::Task<std::expected<VoiceHttpResponse, VoiceError>> send(
        VoiceHttpRequest request) override;
};

}  // namespace vivevod

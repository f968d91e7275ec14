/*
 * Talks to the sync service over HTTP: SyncClient turns each operation into a method, path and
 * body, and NetworkSyncTransport carries it out and hands back a size-capped answer or a
 * SyncError. Service calls run through json() into call(), which builds the URL, awaits a token,
 * sends, and maps a non-2xx status to an error before json() decodes the body. upload() and
 * download() go straight to the transport instead, so the service's token is not attached to
 * storage requests. Within one send, the signal handlers and the awaiting coroutine share a
 * BodyReader, whose flags decide how an aborted reply is reported.
 */
#include "SyncClient.h"

#include "SealedDocument.h"
#include "json/JsonDocument.h"
#include "platform/HttpBodyCheck.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace vivevod::sync {
namespace {

const QString kBasePath = QStringLiteral("/v1/me/sync");

// A cookie jar that keeps nothing.
class NoCookies : public QNetworkCookieJar {
  public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

// Strict decoder: the lead byte gives the number of continuation bytes and the first payload bits,
// and each continuation byte adds six more. E2 82 AC gives 2, then 0x82, then 0x20AC, which is
// accepted. Empty input is valid.
bool isValidUtf8(QByteArrayView bytes) {
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so it must lie below n. This check
        // keeps the loop below from reading past the end when the input stops in the middle of a
        // character.
        if (i + extra >= n) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        // Well-formed bits are not enough. C0 80 decodes to 0 in two bytes and is refused as
        // overlong, and surrogate values and anything above 0x10FFFF are no characters in UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Validates first because QString::fromUtf8 does not fail on bad input but puts replacement
// characters in its place. Callers get nullopt instead of altered text.
std::optional<QString> utf8Text(const QByteArray& bytes) {
    if (!isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

bool hasLoneSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) {
                return true;
            }
            // Steps over the low half of a valid pair, which the next round would otherwise take
            // for a lone one.
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Only a literal address parses here. Any other host name gives a null address and counts as
    // not loopback, since no lookup is made.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

// Names compare without regard to case, as HTTP requires. If a name occurs more than once, the
// first value in the list is returned.
std::optional<QByteArray> SyncHttpAnswer::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QString> bodyPrefixText(const QByteArray& body, qsizetype limit) {
    return utf8Text(body.left(limit));
}

// Plain http is accepted only towards this machine, and https towards any host. upload() and
// download() both ask this before they send anything to an address they were given.
bool isAllowedTransferURL(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ||
           (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

// The name must be a non-empty HTTP token. The value may be empty and may hold tabs and bytes from
// 0x80 up, but no other control characters, so a CR or LF cannot split the header block.
bool isSendableHeader(QByteArrayView name, QByteArrayView value) {
    if (name.isEmpty()) {
        return false;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool token = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                           (u >= 'A' && u <= 'Z') || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        // The test for zero is needed because strchr also finds the terminating NUL of its string,
        // so a NUL byte in the name would otherwise count as a token character.
        if (!token || u == 0) {
            return false;
        }
    }
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) {
            return false;
        }
    }
    return true;
}

NetworkSyncTransport::NetworkSyncTransport(std::chrono::milliseconds deadline)
    : m_network(std::make_unique<QNetworkAccessManager>()), m_deadline(deadline) {
    // The manager takes ownership of the jar, so the raw new is not leaked.
    m_network->setCookieJar(new NoCookies(m_network.get()));
    m_network->setCache(nullptr);
    // Redirects are not followed, so a 3xx arrives as an ordinary answer. The callers' check for
    // 200 to 299 then turns it into an error, and headers are not carried on to another address.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkSyncTransport::~NetworkSyncTransport() = default;

namespace {

// How far the network layer may read an answer ahead of its reader. Beyond that the answer
// waits in the connection, so a reader kept busy for a while never finds an answer piled up in
// memory, however much of it was sent.
constexpr qint64 kReadAheadBytes = qint64(256) << 10;

// The body of one reply, read as it arrives and held to its cap: a 2xx answer's cap, else the
// refusal's. Nothing past the cap is read: a byte beyond it aborts the reply, which fails for a
// 2xx answer and keeps what it read for a refusal.
struct BodyReader {
    qint64 successCap = 0;
    qint64 refusalCap = 0;
    QByteArray body;
    // At most one of overCap and cut gets set, by stop(). The deadline timer in send() sets
    // pastDeadline. Once any of the three is true, read() takes nothing more.
    bool overCap = false;
    bool cut = false;
    bool pastDeadline = false;
    bool sent = false;  // the network layer wrote the request out

    static bool isSuccess(const QNetworkReply& reply) {
        // Before a status has arrived the attribute is empty and toInt() gives 0, so the reply
        // counts as a refusal.
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    }
    qint64 capOf(const QNetworkReply& reply) const {
        return isSuccess(reply) ? successCap : refusalCap;
    }
    bool stopped() const { return overCap || cut || pastDeadline; }
    // The flag is set before abort(), because aborting finishes the reply with a cancellation
    // error. send() tells a deliberate stop from a real network failure by these flags alone.
    void stop(QNetworkReply& reply) {
        if (isSuccess(reply)) {
            overCap = true;
        } else {
            cut = true;
        }
        reply.abort();
    }
    // An announced length past the cap ends the reply before its body is read.
    void checkAnnounced(QNetworkReply& reply) {
        // Without a status it is not yet known which of the two caps applies, so the check waits
        // for a later metaDataChanged.
        if (stopped() || !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            return;
        }
        const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
        // Only a 2xx answer is ended on its announced length. A refusal is still read up to its
        // cap, so that its message can be reported.
        if (announced.isValid() && announced.toLongLong() > capOf(reply) && isSuccess(reply)) {
            stop(reply);
        }
    }
    // Callers run this only while bytes are waiting, so no room left means there is at least one
    // byte beyond the cap. With a cap of 10 and 16 bytes waiting, the first call takes 10 and the
    // second stops the reply. An answer of exactly 10 bytes is never stopped.
    void read(QNetworkReply& reply) {
        if (stopped()) {
            return;
        }
        const qint64 room = capOf(reply) - body.size();
        if (room <= 0) {
            stop(reply);
            return;
        }
        const qint64 taken = std::min(room, reply.bytesAvailable());
        // The body grows by an eighth at a time, never past the cap, in place where the system
        // can: an answer of unknown length holds little beyond what it read, and never twice
        // that while it grows.
        if (body.capacity() - body.size() < taken) {
            // With 8000 bytes held and 500 to add, the buffer is reserved for 9000, since an
            // eighth (1000) is more than 500. The cap cannot push this below what is needed,
            // because taken is already limited to the room left.
            body.reserve(std::min(capOf(reply), body.size() + std::max(taken, body.size() / 8)));
        }
        body.append(reply.read(taken));
    }
};

// Errors of a request that never got as far as the service: no connection to it was made (its
// host or a proxy not found or refusing, no network) or its address names no protocol that can
// be spoken. A timeout, a closed or reset connection and a TLS failure may come after the
// request arrived, so they do not count.
bool failedBeforeReachingServer(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProtocolUnknownError:
            return true;
        default:
            return false;
    }
}

// A transfer to or from a pre-signed storage address that failed: whatever kept it from going
// out, the storage is not the service.
SyncError storageFailure(SyncError error) {
    error.serviceUnreachable = false;
    return error;
}

}  // namespace

// Returns an answer for any HTTP status, refusals included; judging the status is left to the
// caller. The error side is for requests that could not be sent, replies that broke off or ran
// late, and bodies that were too large or incomplete. The request is taken by value so that it
// lives in the coroutine frame across the wait.
QCoro::Task<std::expected<SyncHttpAnswer, SyncError>> NetworkSyncTransport::send(
    SyncHttpRequest request) {
    QNetworkRequest r(request.url);
    // This timeout runs while no data moves and starts again with each bit of progress. A slow but
    // steady reply could outlast it indefinitely, which is why the single-shot timer below also
    // limits the whole exchange.
    r.setTransferTimeout(int(request.timeout.count()));
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    http_body::askForUncompressedBody(r);
    for (const auto& [name, value] : request.headers) {
        // Headers are checked before the network manager is involved, so the error can state that
        // nothing reached the server.
        if (!isSendableHeader(name, value)) {
            co_return std::unexpected(
                SyncError::invalidResponse(
                    QStringLiteral("a header of the request cannot be sent as it stands"))
                    .neverReachedServer());
        }
        r.setRawHeader(name, value);
    }
    QNetworkReply* reply = nullptr;
    if (request.method == "PUT") {
        reply = m_network->put(r, request.body.value_or(QByteArray()));
    } else if (request.method == "POST") {
        reply = m_network->post(r, request.body.value_or(QByteArray()));
    } else if (request.method == "GET" && !request.body) {
        // A GET that does carry a body falls through to sendCustomRequest, since get() is called
        // without one.
        reply = m_network->get(r);
    } else {
        reply = request.body ? m_network->sendCustomRequest(r, request.method, *request.body)
                             : m_network->sendCustomRequest(r, request.method);
    }
    reply->setReadBufferSize(kReadAheadBytes);
    // Shared ownership lets the handlers keep the reader for as long as the reply lives. The reply
    // is deleted later from the event loop, after this coroutine may have ended.
    auto reader = std::make_shared<BodyReader>();
    // A negative cap is treated as 0, which means the first body byte already stops the reply.
    reader->successCap = std::max<qint64>(request.maxBodyBytes, 0);
    reader->refusalCap = std::max<qint64>(request.maxRefusalBodyBytes, 0);
    // From this point on the service may have acted on the request, so later failures can no
    // longer claim that it was not sent.
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [reader] { reader->sent = true; });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [reply, reader] { reader->checkAnnounced(*reply); });
    // The loop comes round again after a read that filled the cap, and that second pass is what
    // notices surplus bytes.
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, reader] {
        while (!reader->stopped() && reply->bytesAvailable() > 0) {
            reader->read(*reply);
        }
    });
    const std::chrono::milliseconds deadline = m_deadline;
    // The reply is the timer's context object, so the callback is dropped if the reply is
    // destroyed first. As in stop(), the flag goes up before abort(), so that the cancellation is
    // reported as a missed deadline.
    QTimer::singleShot(deadline, reply, [reply, reader] {
        if (!reply->isFinished()) {
            reader->pastDeadline = true;
            reply->abort();
        }
    });
    if (!reply->isFinished()) {
        co_await reply;
    }
    // Takes what the readyRead handler has not yet consumed when the reply finishes. This has to
    // come before the outcome is judged, since these last bytes can still go past the cap.
    while (!reader->stopped() && reply->bytesAvailable() > 0) {
        reader->read(*reply);
    }
    std::expected<SyncHttpAnswer, SyncError> result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = int(reply->error());
    // Qt numbers connection errors from 1 and proxy errors from 101, while errors derived from an
    // HTTP status start at 201. A 404 is reported as 203, so it is no transport error here and
    // goes on to become an answer.
    const bool transportError = (error >= 1 && error < 200) ||
                                error == QNetworkReply::ProtocolFailure ||
                                error == QNetworkReply::ProtocolUnknownError;
    // The order of these branches matters. Both the deadline and an exceeded cap abort the reply,
    // which leaves a cancellation error behind, so their flags must be looked at before
    // transportError.
    if (reader->pastDeadline) {
        SyncError failure =
            SyncError::transportFailure(QStringLiteral("the answer did not finish within %1 s")
                                            .arg(double(deadline.count()) / 1000.0));
        failure.serviceUnreachable = !reader->sent;
        result = std::unexpected(std::move(failure));
    } else if (reader->overCap) {
        result = std::unexpected(SyncError::invalidResponse(
            QStringLiteral("the answer was larger than the %1 bytes it can hold")
                .arg(reader->successCap)));
    } else if (transportError && !reader->cut) {
        SyncError failure = SyncError::transportFailure(reply->errorString());
        // Both conditions are required. A timeout before the request was written sets
        // serviceUnreachable below, but it is not on the list of errors that prove no connection
        // was made, so this flag stays false.
        failure.requestNeverReachedServer =
            !reader->sent && failedBeforeReachingServer(reply->error());
        failure.serviceUnreachable = !reader->sent;
        result = std::unexpected(std::move(failure));
    } else if (!status.isValid()) {
        result =
            std::unexpected(SyncError::invalidResponse(QStringLiteral("response was not HTTP")));
    } else {
        SyncHttpAnswer answer;
        answer.status = status.toInt();
        answer.body = std::move(reader->body);
        answer.bodyCut = reader->cut;
        for (const auto& pair : reply->rawHeaderPairs()) {
            answer.headers.emplace_back(pair.first, pair.second);
        }
        // A cut body is short on purpose, so the completeness check applies only to bodies that
        // were read to their end.
        const auto incomplete =
            answer.bodyCut ? std::nullopt : http_body::incompleteBodyReason(*reply, answer.body);
        if (incomplete) {
            result = std::unexpected(SyncError::transportFailure(*incomplete));
        } else {
            result = std::move(answer);
        }
    }
    // The caller of the network manager has to dispose of the reply. This comes after the last use
    // of it, and is deferred because the reply may still be in the middle of emitting a signal.
    reply->deleteLater();
    co_return result;
}

SyncClient::SyncClient(SyncClientConfiguration configuration,
                       std::shared_ptr<SyncTransport> transport, SyncTokenProvider tokenProvider)
    : m_configuration(std::move(configuration)),
      m_transport(std::move(transport)),
      m_tokenProvider(std::move(tokenProvider)) {}

// Keeps letters, digits and marks of any script plus - . _ ~ and percent-encodes each UTF-8 byte
// of everything else, so an id containing a slash stays one segment: "a/b" becomes "a%2Fb". A lone
// surrogate has no UTF-8 form, so such an id yields nullopt.
std::optional<QString> SyncClient::escapePathSegment(const QString& id) {
    if (hasLoneSurrogate(id)) {
        return std::nullopt;
    }
    QString out;
    out.reserve(id.size());
    const QList<uint> codePoints = id.toUcs4();
    for (const uint cp : codePoints) {
        const char32_t c = char32_t(cp);
        const bool keep = QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'-' ||
                          c == U'.' || c == U'_' || c == U'~';
        if (keep) {
            out += QString::fromUcs4(&c, 1);
            continue;
        }
        const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        for (const char byte : utf8) {
            out += QStringLiteral("%%1")
                       .arg(uint(static_cast<unsigned char>(byte)), 2, 16, QLatin1Char('0'))
                       .toUpper();
        }
    }
    return out;
}

// Joins the configured base, the fixed prefix and the path. Trailing slashes are trimmed first, so
// a base path of /api/ with /bootstrap gives /api/v1/me/sync/bootstrap. An empty query leaves the
// base URL's own query in place.
std::optional<QUrl> SyncClient::callURL(
    const QString& path, const std::vector<std::pair<QString, QString>>& query) const {
    QUrl url = m_configuration.baseURL;
    if (!url.isValid() || url.isRelative()) {
        return std::nullopt;
    }
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    // TolerantMode takes existing percent escapes as they are. Decoded mode would encode the
    // percent sign again and turn %2F from escapePathSegment() into %252F. The base path is
    // fetched fully encoded for the same reason.
    url.setPath(basePath + kBasePath + path, QUrl::TolerantMode);
    if (!query.empty()) {
        QUrlQuery items;
        for (const auto& [name, value] : query) {
            items.addQueryItem(name, value);
        }
        url.setQuery(items);
    }
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

std::optional<double> SyncClient::retryAfterSeconds(const SyncHttpAnswer& answer) {
    const auto value = answer.header("Retry-After");
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    // The whole text must be a plain decimal number: no blanks, no date.
    for (const char c : *value) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double seconds = value->toDouble(&ok);
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

// Prefers the message in the service's error envelope and falls back to the start of the raw body,
// for example when a proxy answered with a page of its own. The message can be absent if that text
// is not valid UTF-8.
SyncError SyncClient::httpError(const SyncHttpAnswer& answer) {
    const auto envelope = decodeRecord<SyncErrorEnvelope>(answer.body);
    std::optional<QString> message;
    if (envelope && envelope->error) {
        message = envelope->error;
    } else {
        message = bodyPrefixText(answer.body);
    }
    const int status = answer.status;
    switch (status) {
        case 401:
            return SyncError::unauthorized(message);
        case 403:
            return SyncError::forbidden(message);
        case 404:
            return SyncError::notFound(message);
        case 409:
            // A 409 has two meanings, told apart by the envelope's reason. Any other reason, or a
            // body that does not decode, is a plain conflict, which carries the service's head if
            // one was given.
            if (envelope && envelope->reason == QLatin1String("document_deleted")) {
                return SyncError::documentDeleted(message);
            }
            return SyncError::conflict(envelope ? envelope->head : std::nullopt, message);
        case 429:
            return SyncError::rateLimited(retryAfterSeconds(answer));
        default:
            break;
    }
    if (status >= 400 && status <= 499) {
        return SyncError::clientError(status, message);
    }
    // Reached by every status outside 400 to 499, so an unfollowed 3xx is reported as a server
    // error too.
    SyncError error = SyncError::serverError(status, message);
    if (status == 503) {
        // A service that is down for a while may say for how long, as a busy one does.
        error.retryAfter = retryAfterSeconds(answer);
    }
    return error;
}

// The largest plain document the JSON limits allow, plus what sealing adds to it. download() uses
// this as its upper limit whatever size was expected.
qint64 SyncClient::maxSealedDocumentBytes() {
    return json::Limits{}.maxBytes + SealedDocument::overheadBytes;
}

QCoro::Task<std::expected<SyncHttpAnswer, SyncError>> SyncClient::call(
    QByteArray method, QString path, std::vector<std::pair<QString, QString>> query,
    std::optional<QByteArray> body, qint64 maxAnswerBytes) {
    // The URL is built before the token is requested, so a path that cannot be sent does not cost
    // a token fetch.
    const auto url = callURL(path, query);
    if (!url) {
        co_return std::unexpected(
            SyncError::invalidResponse(QStringLiteral("could not build URL for ") + path)
                .neverReachedServer());
    }
    // The provider is asked on every call and nothing is kept here, so refreshing and caching
    // tokens is the provider's business.
    auto token = co_await m_tokenProvider();
    if (!token) {
        SyncError failure = SyncError::transportFailure(token.error()).neverReachedServer();
        failure.serviceUnreachable = true;
        co_return std::unexpected(std::move(failure));
    }
    SyncHttpRequest request;
    request.url = *url;
    request.method = method;
    request.headers.emplace_back("Authorization", "Bearer " + token->toUtf8());
    request.headers.emplace_back("X-Vivevod-Client", m_configuration.clientID.toUtf8());
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(*body);
    }
    request.maxBodyBytes = maxAnswerBytes;
    auto answer = co_await m_transport->send(std::move(request));
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    if (answer->status < 200 || answer->status > 299) {
        co_return std::unexpected(httpError(*answer));
    }
    co_return std::move(*answer);
}

// The shared route for service calls: send through call(), decode the body into Response, then
// check its ok field. Method and path are passed on as copies because path is still needed for the
// error text after the wait.
template <typename Response>
SyncClient::Result<Response> SyncClient::json(QByteArray method, QString path,
                                              std::vector<std::pair<QString, QString>> query,
                                              std::optional<QByteArray> body,
                                              qint64 maxAnswerBytes) {
    auto answer = co_await call(method, path, std::move(query), std::move(body), maxAnswerBytes);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    auto decoded = decodeRecord<Response>(answer->body);
    if (!decoded) {
        co_return std::unexpected(
            SyncError::decodingFailure(decoded.error().message(), bodyPrefixText(answer->body)));
    }
    // Resolved at compile time: response types without an ok member skip the check. For the
    // others, a 2xx answer that says false is still a failure.
    if constexpr (requires { decoded->ok; }) {
        if (!decoded->ok) {
            co_return std::unexpected(SyncError::invalidResponse(
                QStringLiteral("service answered \"ok\": false for ") + path));
        }
    }
    co_return std::move(*decoded);
}

// Escapes the id only; tail is appended as it stands and must already be a valid path. The id is
// kept out of the error text, since one that fails here cannot be encoded.
template <typename Response>
SyncClient::Result<Response> SyncClient::onDocument(QByteArray method, QString docId, QString tail,
                                                    std::optional<QByteArray> body) {
    const auto escaped = escapePathSegment(docId);
    if (!escaped) {
        co_return std::unexpected(SyncError::invalidResponse(
            QStringLiteral("could not build URL for /documents/<unencodable id>") + tail));
    }
    co_return co_await json<Response>(
        std::move(method), QStringLiteral("/documents/") + *escaped + tail, {}, std::move(body));
}

SyncClient::Result<SyncBootstrap> SyncClient::bootstrap() {
    return json<SyncBootstrap>("GET", QStringLiteral("/bootstrap"), {}, std::nullopt,
                               maxBootstrapAnswerBytes);
}

SyncClient::Result<EnrollDeviceResponse> SyncClient::enrollDevice(SyncDevicePlatform platform,
                                                                  QString displayName,
                                                                  QByteArray publicKey) {
    const EnrollDeviceRequest request{platform, std::move(displayName),
                                      Base64Data{std::move(publicKey)}};
    // The record is encoded to bytes before json() starts, so the local request may go out of
    // scope while the returned task is still pending.
    return json<EnrollDeviceResponse>("POST", QStringLiteral("/devices"), {},
                                      encodeRecord(request));
}

SyncClient::Result<PutKeyWrapResponse> SyncClient::putKeyWrap(PutKeyWrapRequest request) {
    return json<PutKeyWrapResponse>("POST", QStringLiteral("/wraps"), {}, encodeRecord(request));
}

SyncClient::Result<SyncAcknowledgement> SyncClient::deleteWrap(QString wrapId) {
    const auto escaped = escapePathSegment(wrapId);
    if (!escaped) {
        co_return std::unexpected(SyncError::invalidResponse(
            QStringLiteral("could not build URL for /wraps/<unencodable id>")));
    }
    co_return co_await json<SyncAcknowledgement>("DELETE", QStringLiteral("/wraps/") + *escaped, {},
                                                 std::nullopt);
}

SyncClient::Result<CreateDocumentResponse> SyncClient::createDocument(
    QByteArray encryptedMetadata) {
    return json<CreateDocumentResponse>(
        "POST", QStringLiteral("/documents"), {},
        encodeRecord(CreateDocumentRequest{Base64Data{std::move(encryptedMetadata)}}));
}

SyncClient::Result<UpdateDocumentResponse> SyncClient::updateDocumentMetadata(
    QString docId, QByteArray encryptedMetadata) {
    // This and markDocumentDeleted() send the same PATCH record with a different field filled in.
    // The other field keeps its default.
    UpdateDocumentRequest request;
    request.encryptedMetadata = Base64DataOptional{std::move(encryptedMetadata)};
    return onDocument<UpdateDocumentResponse>("PATCH", std::move(docId), QString(),
                                              encodeRecord(request));
}

SyncClient::Result<UpdateDocumentResponse> SyncClient::markDocumentDeleted(QString docId) {
    UpdateDocumentRequest request;
    request.deleted = true;
    return onDocument<UpdateDocumentResponse>("PATCH", std::move(docId), QString(),
                                              encodeRecord(request));
}

SyncClient::Result<PurgeDocumentResponse> SyncClient::purgeDocument(QString docId) {
    return onDocument<PurgeDocumentResponse>("POST", std::move(docId), QStringLiteral("/purge"),
                                             encodeRecord(PurgeDocumentRequest{true}));
}

// The returned ticket holds the address, method and headers that upload() needs to send the bytes.
SyncClient::Result<SyncUploadTicket> SyncClient::requestUploadURL(QString docId,
                                                                  std::int64_t byteSize) {
    return onDocument<SyncUploadTicket>("POST", std::move(docId), QStringLiteral("/upload-url"),
                                        encodeRecord(UploadURLRequest{byteSize}));
}

SyncClient::Result<CommitVersionResponse> SyncClient::commitVersion(QString docId,
                                                                    CommitVersionRequest request) {
    return onDocument<CommitVersionResponse>("POST", std::move(docId), QStringLiteral("/commit"),
                                             encodeRecord(request));
}

SyncClient::Result<DownloadURLsResponse> SyncClient::downloadURLs(std::vector<QString> versionIds) {
    // One share per requested version plus one for the surrounding JSON, so three ids allow four
    // shares and an empty list still allows one. It is computed here because versionIds is moved
    // away in the call below.
    const qint64 cap = maxDownloadAddressBytes * (qint64(versionIds.size()) + 1);
    return json<DownloadURLsResponse>("POST", QStringLiteral("/download-urls"), {},
                                      encodeRecord(DownloadURLsRequest{std::move(versionIds)}),
                                      cap);
}

SyncClient::Result<SyncChangesResponse> SyncClient::changes(std::int64_t cursor,
                                                            std::optional<std::int64_t> limit) {
    // The page size goes to the service unchanged; only the cap uses the clamped value. A page
    // size of 200 allows 201 shares of maxChangeBytes, 0 is counted as 1, and 50000 as 10000.
    const std::int64_t pageSize = limit.value_or(m_configuration.changesPageSize);
    std::vector<std::pair<QString, QString>> query{
        {QStringLiteral("cursor"), QString::number(cursor)},
        {QStringLiteral("limit"), QString::number(pageSize)}};
    // A page holds at most the changes asked for (a service that pages by its own size is
    // still held to a sensible one).
    const qint64 changes = std::clamp<std::int64_t>(pageSize, 1, 10000);
    return json<SyncChangesResponse>("GET", QStringLiteral("/changes"), std::move(query),
                                     std::nullopt, maxChangeBytes * (changes + 1));
}

SyncClient::Result<SyncUploaded> SyncClient::upload(QByteArray body, SyncUploadTicket ticket) {
    const QUrl url(ticket.uploadUrl, QUrl::StrictMode);
    if (ticket.uploadUrl.isEmpty() || !url.isValid() || url.isRelative() || url.host().isEmpty()) {
        co_return std::unexpected(
            SyncError::invalidResponse(QStringLiteral("upload URL was not a valid URL")));
    }
    if (!isAllowedTransferURL(url)) {
        co_return std::unexpected(
            SyncError::invalidResponse(QStringLiteral("upload URL is neither https nor loopback")));
    }
    // The method comes from the ticket, and the comparison is case-sensitive, so "put" is refused.
    if (ticket.uploadMethod != QLatin1String("PUT") &&
        ticket.uploadMethod != QLatin1String("POST")) {
        co_return std::unexpected(
            SyncError::invalidResponse(QStringLiteral("upload method is neither PUT nor POST")));
    }
    SyncHttpRequest request;
    request.url = url;
    request.method = ticket.uploadMethod.toLatin1();
    for (const auto& [name, value] : ticket.uploadHeaders) {
        const QByteArray headerName = name.toUtf8();
        const QByteArray headerValue = value.toUtf8();
        // A line break would end the field early and start another of the service's making.
        if (!isSendableHeader(headerName, headerValue)) {
            // Testing the name with an empty value shows whether the name itself is at fault. It
            // is quoted in the message only if it could have been sent.
            co_return std::unexpected(SyncError::invalidResponse(
                QStringLiteral("upload ticket header %1 cannot be sent as it stands")
                    .arg(isSendableHeader(headerName, {}) ? name
                                                          : QStringLiteral("<unsendable name>"))));
        }
        request.headers.emplace_back(headerName, headerValue);
    }
    request.body = std::move(body);
    // The content of a successful storage answer is not used, but one larger than this cap still
    // fails the upload.
    request.maxBodyBytes = maxRecordAnswerBytes;
    auto answer = co_await m_transport->send(std::move(request));
    if (!answer) {
        co_return std::unexpected(storageFailure(std::move(answer.error())));
    }
    if (answer->status < 200 || answer->status > 299) {
        co_return std::unexpected(SyncError::storageError(answer->status, utf8Text(answer->body)));
    }
    co_return SyncUploaded{};
}

// Returns the storage's bytes as they came, without opening the sealed document. The checks on the
// address match those in upload().
SyncClient::Result<SyncHttpAnswer> SyncClient::download(QString address,
                                                        std::optional<qint64> expectedBytes) {
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.isRelative() || url.host().isEmpty()) {
        co_return std::unexpected(
            SyncError::invalidResponse(QStringLiteral("download URL was not a valid URL")));
    }
    if (!isAllowedTransferURL(url)) {
        co_return std::unexpected(SyncError::invalidResponse(
            QStringLiteral("download URL is neither https nor loopback")));
    }
    SyncHttpRequest request;
    request.url = url;
    request.method = "GET";
    // expectedBytes can only lower the limit. With 1000 expected, a 1001st byte fails the
    // download, while a shorter body is not compared with the expected size here.
    request.maxBodyBytes =
        std::min(expectedBytes.value_or(maxSealedDocumentBytes()), maxSealedDocumentBytes());
    auto answer = co_await m_transport->send(std::move(request));
    if (!answer) {
        co_return std::unexpected(storageFailure(std::move(answer.error())));
    }
    if (answer->status < 200 || answer->status > 299) {
        co_return std::unexpected(SyncError::storageError(answer->status, utf8Text(answer->body)));
    }
    co_return std::move(*answer);
}

}  // namespace vivevod::sync

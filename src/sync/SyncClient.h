#pragma once

#include "SyncError.h"
#include "SyncRecords.h"

#include <QByteArray>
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

class QNetworkAccessManager;

namespace vivevod::sync {

// One HTTP request as the sync client frames it.
struct SyncHttpRequest {
    QUrl url;
    QByteArray method;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // The longest wait for the next bytes of the answer.
    std::chrono::milliseconds timeout{60000};
    // The most body a 2xx answer may bring: one that passes it fails the request (invalidResponse)
    // as soon as it does, however it is sent.
    qint64 maxBodyBytes = qint64(1) << 20;
    // The most body kept of any other answer: the rest is not read, and the answer goes on
    // with the bytes kept.
    qint64 maxRefusalBodyBytes = qint64(64) << 10;
};

// One HTTP answer, whatever its status.
struct SyncHttpAnswer {
    int status = 0;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    bool bodyCut = false;  // a refusal's body beyond maxRefusalBodyBytes was left unread
    // The first header of that name, compared without regard to case.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// Carries requests to the service. A failure to get an answer is a SyncError: transportFailure
// for the network's faults (an answer whose body ended before its announced length among them),
// marked serviceUnreachable when the request never went out, invalidResponse for an answer that
// is not HTTP.
class SyncTransport {
  public:
    virtual ~SyncTransport() = default;
    virtual QCoro::Task<std::expected<SyncHttpAnswer, SyncError>> send(SyncHttpRequest request) = 0;
};

// The standard transport: a network access manager of its own on the thread that makes it,
// without cache or cookies, asking for bodies uncompressed (so that their length is checked),
// that follows no redirect (a 3xx reaches the client as an answer, so a bearer token never
// travels to another address). The body is read as it arrives and held to the request's caps:
// nothing past a cap is read, and the network layer reads only a small window ahead of the
// reader, so an answer that keeps coming while the reader is busy waits in the connection.
// Every request has an overall deadline, whatever pace its answer keeps (a transportFailure
// when it passes). Use it on the thread that made it.
class NetworkSyncTransport : public SyncTransport {
  public:
    static constexpr std::chrono::milliseconds defaultDeadline{300000};

    explicit NetworkSyncTransport(std::chrono::milliseconds deadline = defaultDeadline);
    ~NetworkSyncTransport() override;
    QCoro::Task<std::expected<SyncHttpAnswer, SyncError>> send(SyncHttpRequest request) override;

  private:
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::chrono::milliseconds m_deadline;
};

// A finished upload. (A task's value must not be std::monostate: the task keeps its own state in
// a variant whose empty alternative is std::monostate.)
struct SyncUploaded {};

struct SyncClientConfiguration {
    QUrl baseURL;
    QString clientID;  // the "X-Vivevod-Client" header
    std::int64_t changesPageSize = 500;
};

// The bearer token of the signed-in account, or the description of why there is none.
using SyncTokenProvider = std::function<QCoro::Task<std::expected<QString, QString>>()>;

// The client of the sync service under "/v1/me/sync". It keeps no state between calls: every
// call asks the token provider anew; nothing is retried, cached or logged here. Every failure is
// a SyncError. A 2xx answer whose record says "ok": false is refused as invalidResponse.
// Each answer is held to what it can legitimately hold (the caps below), so a service that
// sends more cannot make the client read it. Coroutines on the thread of the transport.
class SyncClient {
  public:
    // An answer that holds one record (a ticket, a commit, an acknowledgement...).
    static constexpr qint64 maxRecordAnswerBytes = qint64(1) << 20;
    // The bootstrap listing: the whole account, every document with its sealed metadata.
    static constexpr qint64 maxBootstrapAnswerBytes = qint64(64) << 20;
    // A page of the change feed: this much for the page, and as much again for each change.
    static constexpr qint64 maxChangeBytes = qint64(4) << 10;
    // The download addresses: this much for the answer, and as much again for each address.
    static constexpr qint64 maxDownloadAddressBytes = qint64(16) << 10;
    // The largest sealed version: the largest project file a reader takes, sealed.
    static qint64 maxSealedDocumentBytes();

    SyncClient(SyncClientConfiguration configuration, std::shared_ptr<SyncTransport> transport,
               SyncTokenProvider tokenProvider);

    const SyncClientConfiguration& configuration() const { return m_configuration; }

    // The identifier percent-encoded for one path segment: Unicode letters, marks and digits and
    // "-._~" stay, every other character becomes the percent form of its UTF-8 bytes. None when
    // the identifier holds a lone surrogate (it has no UTF-8 form).
    static std::optional<QString> escapePathSegment(const QString& id);
    // The address of a call: the base address, "/v1/me/sync" and the path; none when no valid
    // address results.
    std::optional<QUrl> callURL(const QString& path,
                                const std::vector<std::pair<QString, QString>>& query) const;

    template <typename T>
    using Result = QCoro::Task<std::expected<T, SyncError>>;

    Result<SyncBootstrap> bootstrap();
    Result<EnrollDeviceResponse> enrollDevice(SyncDevicePlatform platform, QString displayName,
                                              QByteArray publicKey);
    Result<PutKeyWrapResponse> putKeyWrap(PutKeyWrapRequest request);
    Result<SyncAcknowledgement> deleteWrap(QString wrapId);
    Result<CreateDocumentResponse> createDocument(QByteArray encryptedMetadata);
    Result<UpdateDocumentResponse> updateDocumentMetadata(QString docId,
                                                          QByteArray encryptedMetadata);
    Result<UpdateDocumentResponse> markDocumentDeleted(QString docId);
    Result<PurgeDocumentResponse> purgeDocument(QString docId);
    Result<SyncUploadTicket> requestUploadURL(QString docId, std::int64_t byteSize);
    Result<CommitVersionResponse> commitVersion(QString docId, CommitVersionRequest request);
    Result<DownloadURLsResponse> downloadURLs(std::vector<QString> versionIds);
    Result<SyncChangesResponse> changes(std::int64_t cursor,
                                        std::optional<std::int64_t> limit = std::nullopt);
    // The sealed body to the ticket's pre-signed address: https only (http only to a loopback
    // host), method PUT or POST, the ticket's headers and no others.
    Result<SyncUploaded> upload(QByteArray body, SyncUploadTicket ticket);
    // The answer of a pre-signed address (https, or http on a loopback host); its body holds the
    // bytes: at most `expectedBytes` (the version's size) and never more than a sealed version
    // can hold.
    Result<SyncHttpAnswer> download(QString url,
                                    std::optional<qint64> expectedBytes = std::nullopt);

    // The error of a non-2xx answer to a JSON call; a 429 or a 503 carries its "Retry-After".
    static SyncError httpError(const SyncHttpAnswer& answer);
    // "Retry-After" as seconds when its whole text is a number (any number: whoever waits holds
    // it to a pause of its own).
    static std::optional<double> retryAfterSeconds(const SyncHttpAnswer& answer);

  private:
    // One JSON call: `path` below "/v1/me/sync", `body` already encoded (none for no body).
    QCoro::Task<std::expected<SyncHttpAnswer, SyncError>> call(
        QByteArray method, QString path, std::vector<std::pair<QString, QString>> query,
        std::optional<QByteArray> body, qint64 maxAnswerBytes);
    template <typename Response>
    Result<Response> json(QByteArray method, QString path,
                          std::vector<std::pair<QString, QString>> query,
                          std::optional<QByteArray> body,
                          qint64 maxAnswerBytes = maxRecordAnswerBytes);
    template <typename Response>
    Result<Response> onDocument(QByteArray method, QString docId, QString tail,
                                std::optional<QByteArray> body);

    SyncClientConfiguration m_configuration;
    std::shared_ptr<SyncTransport> m_transport;
    SyncTokenProvider m_tokenProvider;
};

// The first 512 bytes of a body as text; none when they are not valid UTF-8.
std::optional<QString> bodyPrefixText(const QByteArray& body, qsizetype limit = 512);
// True for https, and for http to a loopback host.
bool isAllowedTransferURL(const QUrl& url);
// True when `name` and `value` can go out as one header field as they stand: a name of token
// characters, a value without line breaks or other control characters (tab aside).
bool isSendableHeader(QByteArrayView name, QByteArrayView value);

}  // namespace vivevod::sync

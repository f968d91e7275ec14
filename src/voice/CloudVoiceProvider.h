#pragma once

#include "CloudVoiceCatalog.h"
#include "VoiceProvider.h"
#include "VoiceTransport.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vivevod {

// The cloud voices of the maker's API under `baseURL` ("…/v1/me/voice"): GET "catalog",
// POST "estimate" and POST "synthesize", plus each voice's sample address. Every request carries
// "X-Vivevod-Client" and "Authorization: Bearer <token>"; a sample address gets them only when
// it lies on the API's own origin over https (or over http on the loopback address, as a local
// development service does).
//
// The provider keeps the last catalog in memory (and, per account, on disk through its store),
// so batch limits and voice models are known without a network call. A batch cut off by a
// transport failure, a cancellation or a service that stayed busy is remembered with its
// request id, and the same lines sent again go out under that id so the service can resume it.
// A batch's cancellation abandons the request in flight and ends a wait for a busy service at
// once: a stopped read sends nothing more.
//
// Its two holders (catalog, halted batches) each sit behind a lock held only to copy values; the
// operations are coroutines on the calling thread's event loop and may overlap.
class CloudVoiceProvider : public VoiceProvider,
                           public BatchSynthesizing,
                           public CreditEstimating,
                           public VoiceSampling {
  public:
    // The bearer token of the signed-in user; nothing when nobody is signed in.
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
    // Waits the given seconds, less when `cancel` is cancelled meanwhile; false when the wait was
    // cut short.
    using Sleep = std::function<QCoro::Task<bool>(double seconds, CancelToken::Shared cancel)>;

    static constexpr std::int64_t defaultMaxBatchLines = 25;
    static constexpr std::int64_t defaultMaxBatchCharacters = 5000;
    static constexpr int transportResends = 2;
    static constexpr int busyWaits = 36;
    static constexpr double busyWaitSeconds = 5.0;
    static constexpr std::size_t haltedBatchesKept = 32;

    CloudVoiceProvider(QUrl baseURL, std::shared_ptr<VoiceTransport> transport, QString model,
                       QString clientHeader, TokenSource bearerToken,
                       std::function<void(std::int64_t)> onBalance,
                       std::optional<CloudCatalogStore> catalogStore, Sleep sleep);

    // A sleep on the calling thread's event loop that a cancellation ends at once.
    static Sleep timerSleep();

    VoiceProviderID id() const override { return VoiceProviderID::cloud; }
    QString model() const override { return m_model; }
    bool rendersTags() const override { return true; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return true; }
    QString modelForVoice(const QString& voiceId) const override;
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override;
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(
        SynthesisRequest request) override;

    std::int64_t maxBatchLines() const override;
    std::int64_t maxBatchCharacters() const override;
    QCoro::Task<std::expected<std::vector<LineResult>, VoiceError>> synthesizeBatch(
        std::vector<SynthesisRequest> requests) override;
    QCoro::Task<std::expected<std::vector<LineResult>, VoiceError>> synthesizeBatch(
        std::vector<SynthesisRequest> requests, WaitingObserver onWaiting,
        CancelToken::Shared cancel) override;

    QCoro::Task<std::expected<std::int64_t, VoiceFailure>> estimateCredits(
        std::int64_t characters) override;
    QCoro::Task<std::expected<std::int64_t, VoiceFailure>> estimateCredits(
        std::int64_t characters, std::int64_t lines, std::vector<QString> voiceIds) override;

    QCoro::Task<std::expected<std::optional<SynthesizedAudio>, VoiceFailure>> sample(
        QString voiceId) override;

    QCoro::Task<std::expected<CloudVoiceCatalog, VoiceFailure>> fetchCatalog();
    std::optional<CloudVoiceCatalog> cachedCatalog() const { return m_box.get(); }

  private:
    struct Posted {
        VoiceHttpResponse response;
        bool gaveUp = false;
    };

    QCoro::Task<std::expected<VoiceHttpResponse, VoiceError>> send(QUrl url, QByteArray method,
                                                                   std::optional<QByteArray> body,
                                                                   int timeoutSeconds,
                                                                   bool withCredentials,
                                                                   CancelToken::Shared cancel = {});
    QCoro::Task<std::expected<Posted, VoiceError>> post(QByteArray body, bool resumed,
                                                        WaitingObserver onWaiting,
                                                        CancelToken::Shared cancel);
    bool isApiOrigin(const QUrl& url) const;

    // Halted batches: (lines text, request id), oldest first.
    std::optional<QString> takeHalted(const QString& key);
    void recordHalted(const QString& key, const QString& requestId);

    QUrl m_baseURL;
    std::shared_ptr<VoiceTransport> m_transport;
    QString m_model;
    QString m_clientHeader;
    TokenSource m_bearerToken;
    std::function<void(std::int64_t)> m_onBalance;
    std::optional<CloudCatalogStore> m_catalogStore;
    Sleep m_sleep;
    CatalogBox m_box;
    std::mutex m_haltedLock;
    std::deque<std::pair<QString, QString>> m_halted;
};

}  // namespace vivevod

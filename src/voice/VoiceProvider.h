#pragma once

#include "CancelToken.h"
#include "SynthesisRequest.h"
#include "SynthesizedAudio.h"
#include "VoiceDescriptor.h"
#include "VoiceError.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace vivevod {

// A failure of a provider operation that may also find no cloud catalog.
using VoiceFailure = std::variant<VoiceError, CloudCatalogError>;

// A speech synthesiser. Implementations keep their shared state behind their own lock:
// synthesize() may run up to maxConcurrency() times at once, beside voices() and the property
// reads. The refinements below are separate interfaces; callers ask at run time (dynamic_cast)
// whether a provider also implements one.
class VoiceProvider {
  public:
    virtual ~VoiceProvider() = default;

    virtual VoiceProviderID id() const = 0;
    virtual QString model() const = 0;
    // True when a request's tag, or its pace, changes the audio.
    virtual bool rendersTags() const = 0;
    virtual bool rendersPace() const = 0;
    virtual std::int64_t maxConcurrency() const = 0;
    virtual bool sendsTextOffDevice() const = 0;
    virtual QString modelForVoice(const QString& voiceId) const = 0;
    virtual QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() = 0;
    // Renders exactly one line into one complete audio file.
    virtual QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(
        SynthesisRequest request) = 0;
};

// A provider that renders many lines in one exchange.
class BatchSynthesizing {
  public:
    using LineResult = std::expected<SynthesizedAudio, VoiceError>;
    using WaitingObserver = std::function<void(bool)>;  // callable from any thread

    virtual ~BatchSynthesizing() = default;
    virtual std::int64_t maxBatchLines() const = 0;
    virtual std::int64_t maxBatchCharacters() const = 0;
    // One result per request, by position; an error fails the whole batch.
    virtual QCoro::Task<std::expected<std::vector<LineResult>, VoiceError>> synthesizeBatch(
        std::vector<SynthesisRequest> requests) = 0;
    // As above, telling `onWaiting` when the provider starts (true) and stops (false) waiting
    // for the service, and failing with `cancelled` once `cancel` is cancelled: the exchange in
    // flight is abandoned and nothing more is sent. By default the observer is never called and
    // the batch runs to its end.
    virtual QCoro::Task<std::expected<std::vector<LineResult>, VoiceError>> synthesizeBatch(
        std::vector<SynthesisRequest> requests, WaitingObserver onWaiting,
        CancelToken::Shared cancel);
};

// A provider that prices work in the service's credits in advance.
class CreditEstimating {
  public:
    virtual ~CreditEstimating() = default;
    virtual QCoro::Task<std::expected<std::int64_t, VoiceFailure>> estimateCredits(
        std::int64_t characters) = 0;
    // By default the price of the characters alone; lines and voices are ignored.
    virtual QCoro::Task<std::expected<std::int64_t, VoiceFailure>> estimateCredits(
        std::int64_t characters, std::int64_t lines, std::vector<QString> voiceIds);
};

// A provider that offers a ready-made sample of a voice.
class VoiceSampling {
  public:
    virtual ~VoiceSampling() = default;
    // Nothing when the voice has no sample.
    virtual QCoro::Task<std::expected<std::optional<SynthesizedAudio>, VoiceFailure>> sample(
        QString voiceId) = 0;
};

}  // namespace vivevod

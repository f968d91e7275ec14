#pragma once

#include "CancelToken.h"
#include "PlaybackPlan.h"
#include "VoiceCache.h"
#include "VoiceProvider.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

struct GenerationProgress {
    std::int64_t completed = 0;
    std::int64_t failed = 0;  // cancelled items included
    std::int64_t total = 0;   // items without a clip when the run started

    // (completed + failed) / total; 1 when there is nothing to do.
    double fraction() const;

    friend bool operator==(const GenerationProgress&, const GenerationProgress&) = default;
};

struct GenerationResult {
    struct Failure {
        PlanItem item;  // as planned
        VoiceError error;
    };

    std::vector<PlanItem> generated;  // updated items, in the order they were recorded
    std::vector<Failure> failures;
    bool halted = false;
    std::vector<std::vector<PlanItem>> failedBatches;  // batches whose request failed whole

    bool isComplete() const { return failures.empty() && !halted; }
};

// Turns the planned lines that have no clip into clips: asks the provider for each missing line
// (or batch of lines, for a provider that also implements BatchSynthesizing), stores every clip
// and its word timings in the cache under the plan's project, and reports each finished line.
//
// Rate limits, payment, sign-in, service and cancellation errors halt the run: no further line
// or batch is started and the lines not yet started end as `cancelled`. Unknown voices, failed
// renders and transport failures fail only their line.
//
// The run works on the calling thread's event loop (single-line work overlaps up to the
// provider's bound); callbacks come on that thread. Stateless between runs.
class VoiceGenerator {
  public:
    using MeasureDuration = std::function<double(const QString& clipPath, const SynthesizedAudio&)>;

    struct Options {
        bool shuffle = false;
        // Lowers the provider's concurrency bound (single-line work only); never raises it.
        std::optional<std::int64_t> maxConcurrency;
        // Handed to a batch provider, which tells it when it waits for the service.
        std::function<void(bool)> onWaiting;
        // The caller's cancellation, checked before each line or batch starts; a batch provider
        // also stops the batch in flight with it.
        CancelToken::Shared cancelled;
    };

    // `measureDuration` defaults to measuring the stored file (audio_duration::seconds).
    VoiceGenerator(std::shared_ptr<VoiceProvider> provider, std::shared_ptr<VoiceCache> cache,
                   MeasureDuration measureDuration = {});

    QCoro::Task<GenerationResult> generate(
        PlaybackPlan plan, Options options,
        std::function<void(const GenerationProgress&)> onProgress = {},
        std::function<void(const PlanItem&, const std::optional<VoiceError>&)> onItem = {}) const;

    // Groups items into batches of at most `maxLines` items and `maxCharacters` UTF-16 code
    // units (an item larger than that goes alone), keeping their order.
    static std::vector<std::vector<PlanItem>> batches(const std::vector<PlanItem>& items,
                                                      std::int64_t maxLines,
                                                      std::int64_t maxCharacters);

  private:
    std::shared_ptr<VoiceProvider> m_provider;
    std::shared_ptr<VoiceCache> m_cache;
    MeasureDuration m_measureDuration;
};

}  // namespace vivevod

/*
 * Runs a plan's missing lines through the provider and stores the audio in the cache. Lines that
 * already have a clip are filtered out first; the rest go either batch after batch or through
 * several overlapping lanes, depending on what the provider implements. Both paths share one run
 * state, in which an outcome is recorded before it is reported. Once that state is halted, lines
 * not yet started are recorded as cancelled, so every pending line ends up in either the generated
 * list or the failures.
 */
#include "VoiceGenerator.h"

#include "AudioDuration.h"

#include <QRandomGenerator>

#include <algorithm>
#include <random>

namespace vivevod {

// Failures count as progress: 3 completed and 1 failed of 8 give 0.5. The zero check avoids a
// division by zero.
double GenerationProgress::fraction() const {
    return total == 0 ? 1.0 : double(completed + failed) / double(total);
}

namespace {

// The bookkeeping of one run. The run's coroutines all live on one thread, so it needs no lock.
struct GenerationState {
    std::vector<PlanItem> generated;
    std::vector<GenerationResult::Failure> failures;
    std::vector<std::vector<PlanItem>> failedBatches;
    bool isHalted = false;

    // Records the failure first and then lets the kind of error decide whether the run goes on.
    void markFailed(const PlanItem& item, const VoiceError& error) {
        failures.push_back({item, error});
        if (error.haltsRun()) {
            isHalted = true;
        }
    }
    // Used for lines that were never started. It also halts the run, so a cancellation seen by one
    // lane stops the others from taking more lines.
    void markCancelled(const PlanItem& item) {
        failures.push_back({item, VoiceError::cancelled()});
        isHalted = true;
    }
};

struct Run {
    GenerationState state;
    std::int64_t total = 0;
    std::function<void(const GenerationProgress&)> onProgress;
    std::function<void(const PlanItem&, const std::optional<VoiceError>&)> onItem;
    CancelToken::Shared cancelled;

    bool isCancelled() const { return CancelToken::isCancelled(cancelled); }

    // Must be called after the outcome is recorded, because the counts are read from the state's
    // lists. Either callback may be empty.
    void report(const PlanItem& item, const std::optional<VoiceError>& error) {
        if (onItem) {
            onItem(item, error);
        }
        if (onProgress) {
            onProgress(
                {std::int64_t(state.generated.size()), std::int64_t(state.failures.size()), total});
        }
    }
};

}  // namespace

VoiceGenerator::VoiceGenerator(std::shared_ptr<VoiceProvider> provider,
                               std::shared_ptr<VoiceCache> cache, MeasureDuration measureDuration)
    : m_provider(std::move(provider)),
      m_cache(std::move(cache)),
      m_measureDuration(std::move(measureDuration)) {
    if (!m_measureDuration) {
        m_measureDuration = [](const QString& path, const SynthesizedAudio&) {
            return audio_duration::seconds(path);
        };
    }
}

std::vector<std::vector<PlanItem>> VoiceGenerator::batches(const std::vector<PlanItem>& items,
                                                           std::int64_t maxLines,
                                                           std::int64_t maxCharacters) {
    // A line limit below 1 counts as 1.
    const std::int64_t lines = std::max<std::int64_t>(maxLines, 1);
    std::vector<std::vector<PlanItem>> out;
    std::vector<PlanItem> current;
    std::int64_t size = 0;
    for (const PlanItem& item : items) {
        const std::int64_t itemSize = item.request.characterCount();
        // Closes the current batch before adding an item that would break a limit. With a limit of
        // 10 characters and items of 4, 5 and 3, the first two form a batch of 9 and the third
        // opens a new one, since 9 + 3 is 12. The check for an empty batch lets an oversized item
        // in without pushing out an empty batch first.
        if (!current.empty() &&
            (std::int64_t(current.size()) >= lines || size + itemSize > maxCharacters)) {
            out.push_back(std::move(current));
            // A moved-from vector has no guaranteed content, so it is cleared before reuse.
            current.clear();
            size = 0;
        }
        current.push_back(item);
        size += itemSize;
    }
    if (!current.empty()) {
        out.push_back(std::move(current));
    }
    return out;
}

QCoro::Task<GenerationResult> VoiceGenerator::generate(
    PlaybackPlan plan, Options options, std::function<void(const GenerationProgress&)> onProgress,
    std::function<void(const PlanItem&, const std::optional<VoiceError>&)> onItem) const {
    std::vector<PlanItem> pending;
    for (const PlanItem& item : plan.items) {
        if (!item.cachedURL) {
            pending.push_back(item);
        }
    }
    // With nothing to do, the result is empty and complete, and no callback runs.
    if (pending.empty()) {
        co_return GenerationResult{};
    }
    if (options.shuffle && pending.size() > 1) {
        std::shuffle(pending.begin(), pending.end(), *QRandomGenerator::global());
    }
    // Shared ownership lets each lane keep the state alive across its suspensions.
    auto run = std::make_shared<Run>();
    run->total = std::int64_t(pending.size());
    run->onProgress = std::move(onProgress);
    run->onItem = std::move(onItem);
    run->cancelled = options.cancelled;
    const QString projectId = plan.projectId;

    // Stores one clip; the updated item, or the mapped error.
    const auto storeClip =
        [this, projectId](const PlanItem& item,
                          const SynthesizedAudio& audio) -> std::expected<PlanItem, VoiceError> {
        const QString model = m_provider->modelForVoice(item.request.voiceId);
        // An unknown duration is stored as 0 for now, because measuring may need the clip's path,
        // which exists only after the store.
        auto url = m_cache->store(audio, item.key, item.request, model, audio.duration.value_or(0),
                                  projectId);
        // A cache failure becomes a synthesis failure, which fails this line but does not halt the
        // run.
        if (!url) {
            return std::unexpected(VoiceError::synthesisFailed(url.error().message));
        }
        double duration = 0;
        if (audio.duration) {
            duration = *audio.duration;
        } else {
            duration = m_measureDuration(*url, audio);
            m_cache->setDuration(item.key, projectId, duration);
        }
        PlanItem updated = item;
        updated.cachedURL = *url;
        updated.cachedDuration = duration;
        updated.cachedProjectId = projectId;
        updated.cachedWordTimings = audio.wordTimings;
        return updated;
    };

    // The provider's type selects the path: one that also implements batching never gets
    // single-line calls from here.
    auto* batching = dynamic_cast<BatchSynthesizing*>(m_provider.get());
    if (batching != nullptr) {
        const auto groups =
            batches(pending, batching->maxBatchLines(), batching->maxBatchCharacters());
        for (std::size_t b = 0; b < groups.size(); ++b) {
            // Checked before each batch. If the run halts during batch 1 of 4, counting from 0,
            // this records the lines of batches 2 and 3 as cancelled without a report.
            if (run->state.isHalted || run->isCancelled()) {
                for (std::size_t rest = b; rest < groups.size(); ++rest) {
                    for (const PlanItem& item : groups[rest]) {
                        run->state.markCancelled(item);
                    }
                }
                break;
            }
            const std::vector<PlanItem>& group = groups[b];
            std::vector<SynthesisRequest> requests;
            for (const PlanItem& item : group) {
                requests.push_back(item.request);
            }
            // An empty observer is replaced by one that does nothing, so the provider always
            // receives a callable function.
            BatchSynthesizing::WaitingObserver waiting =
                options.onWaiting ? options.onWaiting : [](bool) {};
            auto answer =
                co_await batching->synthesizeBatch(std::move(requests), waiting, run->cancelled);
            // The request failed as a whole, so each of its lines gets the same error. If that
            // error halts the run, the next pass cancels the remaining batches.
            if (!answer) {
                run->state.failedBatches.push_back(group);
                for (const PlanItem& item : group) {
                    run->state.markFailed(item, answer.error());
                    run->report(item, answer.error());
                }
                continue;
            }
            for (std::size_t i = 0; i < group.size(); ++i) {
                const PlanItem& item = group[i];
                // Results are matched to lines by position. An answer shorter than the batch fails
                // the lines left over, while results beyond the batch are ignored.
                if (i >= answer->size()) {
                    const VoiceError missing =
                        VoiceError::synthesisFailed(QStringLiteral("missing result"));
                    run->state.failures.push_back({item, missing});
                    run->report(item, missing);
                    continue;
                }
                const auto& line = (*answer)[i];
                if (!line) {
                    run->state.markFailed(item, line.error());
                    run->report(item, line.error());
                    continue;
                }
                auto stored = storeClip(item, *line);
                if (!stored) {
                    run->state.markFailed(item, stored.error());
                    run->report(item, stored.error());
                    continue;
                }
                run->state.generated.push_back(*stored);
                run->report(*stored, std::nullopt);
            }
        }
    } else {
        // A provider bound of 4 becomes 2 with an option of 2 and stays 4 with an option of 8. An
        // option of 0 is raised to 1 by the last clamp; with no lane at all, every line would end
        // as cancelled.
        std::int64_t bound = std::max<std::int64_t>(m_provider->maxConcurrency(), 1);
        if (options.maxConcurrency && *options.maxConcurrency < bound) {
            bound = *options.maxConcurrency;
        }
        bound = std::max<std::int64_t>(bound, 1);
        auto next = std::make_shared<std::size_t>(0);
        auto items = std::make_shared<std::vector<PlanItem>>(std::move(pending));
        auto provider = m_provider;
        // One lane runs one item at a time and takes the next one while the run goes on; the
        // lanes together keep at most `bound` lines in flight.
        const auto lane = [run, next, items, provider,
                           storeClip](std::size_t first) -> QCoro::Task<void> {
            std::size_t index = first;
            for (;;) {
                const PlanItem item = (*items)[index];
                // Checked again for each item, since another lane may have halted the run or the
                // caller may have cancelled it while this one was waiting.
                if (run->state.isHalted || run->isCancelled()) {
                    run->state.markCancelled(item);
                } else {
                    auto audio = co_await provider->synthesize(item.request);
                    if (!audio) {
                        run->state.markFailed(item, audio.error());
                        run->report(item, audio.error());
                    } else if (auto stored = storeClip(item, *audio); !stored) {
                        run->state.markFailed(item, stored.error());
                        run->report(item, stored.error());
                    } else {
                        run->state.generated.push_back(*stored);
                        run->report(*stored, std::nullopt);
                    }
                }
                // A lane whose line was in flight when the run halted still records that line,
                // then stops here. Nothing suspends between this test and the increment below, so
                // two lanes on the same thread cannot take the same index.
                if (*next >= items->size() || run->state.isHalted) {
                    co_return;
                }
                index = (*next)++;
            }
        };
        std::vector<QCoro::Task<void>> lanes;
        // The first items are given to the lanes directly, so the counter must start behind them
        // before any lane runs: QCoro tasks start when called and may advance it at once. With 10
        // items and a bound of 3, the lanes get 0, 1 and 2, and the counter starts at 3.
        const std::size_t started = std::min<std::size_t>(items->size(), std::size_t(bound));
        *next = started;
        for (std::size_t i = 0; i < started; ++i) {
            lanes.push_back(lane(i));
        }
        // Every lane must finish before the counter is final. The lanes also use the captures of
        // the lambda above, which therefore has to outlive them.
        for (auto& task : lanes) {
            co_await task;
        }
        // Items from the counter on were never taken by a lane. After a run that was not halted
        // the counter equals the size, and this loop does nothing.
        for (std::size_t i = *next; i < items->size(); ++i) {
            run->state.markCancelled((*items)[i]);
        }
    }
    GenerationResult result;
    result.generated = std::move(run->state.generated);
    result.failures = std::move(run->state.failures);
    result.halted = run->state.isHalted;
    result.failedBatches = std::move(run->state.failedBatches);
    co_return result;
}

}  // namespace vivevod

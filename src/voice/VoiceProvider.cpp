/*
 * Default overloads that drop their extra arguments and forward to the simpler pure virtual ones,
 * so a provider implementing only those still answers both kinds of call.
 */
#include "VoiceProvider.h"

namespace vivevod {

QCoro::Task<std::expected<std::vector<BatchSynthesizing::LineResult>, VoiceError>>
BatchSynthesizing::synthesizeBatch(std::vector<SynthesisRequest> requests, WaitingObserver,
                                   CancelToken::Shared) {
    co_return co_await synthesizeBatch(std::move(requests));
}

QCoro::Task<std::expected<std::int64_t, VoiceFailure>> CreditEstimating::estimateCredits(
    std::int64_t characters, std::int64_t, std::vector<QString>) {
    co_return co_await estimateCredits(characters);
}

}  // namespace vivevod

/*
 * Holds one process-wide hook in an atomic pointer; a step reached on any thread calls it, if one
 * is set.
 */
#include "SyncSteps.h"

#include <atomic>

namespace vivevod::sync {
namespace {

std::atomic<StepHook> g_hook{nullptr};

}  // namespace

void setStepHook(StepHook hook) {
    g_hook.store(hook, std::memory_order_release);
}

void reachStep(const char* step) {
    if (const StepHook hook = g_hook.load(std::memory_order_acquire)) {
        hook(step);
    }
}

}  // namespace vivevod::sync

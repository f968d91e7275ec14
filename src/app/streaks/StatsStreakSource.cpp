/*
 * Adapts the sign-in coordinator and the statistics store to the interface the streak card reads.
 * Their signals are passed on as they come, and each query reads the two objects afresh, so no
 * figures are cached here. Both are held weakly and may be destroyed first.
 */
#include "streaks/StatsStreakSource.h"

#include "AuthCoordinator.h"
#include "streaks/WritingStatsStore.h"

namespace vivevod {

StatsStreakSource::StatsStreakSource(AuthCoordinator& auth, WritingStatsStore& stats,
                                     QObject* parent)
    : WritingStreakSource(parent), m_auth(&auth), m_stats(&stats) {
    connect(&auth, &AuthCoordinator::stateChanged, this, &WritingStreakSource::changed);
    connect(&auth, &AuthCoordinator::manualTokenEntryRequested, this,
            &WritingStreakSource::manualTokenEntryRequested);
    connect(&stats, &WritingStatsStore::stateChanged, this, &WritingStreakSource::changed);
}

bool StatsStreakSource::isSignedIn() const {
    return m_auth && m_auth->state().isSignedIn();
}

// Figures are copied only from a loaded store; for the other kinds, or with the store gone, the
// stats keep their defaults.
WritingStreakSource::LoadState StatsStreakSource::state() const {
    LoadState result;
    if (!m_stats) {
        return result;
    }
    const WritingStatsStore::LoadState& state = m_stats->state();
    switch (state.kind) {
        case WritingStatsStore::Kind::idle:
            result.kind = LoadKind::idle;
            break;
        case WritingStatsStore::Kind::loading:
            result.kind = LoadKind::loading;
            break;
        case WritingStatsStore::Kind::loaded:
            result.kind = LoadKind::loaded;
            // Filled by position, so the order must match the target's field declarations.
            result.stats = {state.stats.currentStreak, state.stats.longestStreak,
                            state.stats.totalActiveTimeMs};
            break;
        case WritingStatsStore::Kind::error:
            result.kind = LoadKind::error;
            break;
    }
    return result;
}

void StatsStreakSource::refreshStats() {
    if (!m_auth || !m_stats) {
        return;
    }
    // An empty uid counts as no account: nothing is requested and the store keeps what it has.
    const AuthState state = m_auth->state();
    if (state.isSignedIn() && !state.uid().isEmpty()) {
        m_stats->load(state.uid());
    }
}

}  // namespace vivevod

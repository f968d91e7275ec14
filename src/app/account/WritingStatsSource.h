#pragma once

namespace vivevod {

// What the sign-in observers need of the writing statistics store (the streaks area provides
// it). Unconnected, the statistics are neither loaded nor reset. Main thread.
class WritingStatsSource {
  public:
    virtual ~WritingStatsSource() = default;
    // Starts loading the signed-in user's statistics unless that user's are loaded already;
    // without a user, cancels a load and goes idle.
    virtual void refreshForCurrentUser() = 0;
    // Cancels a running load, forgets whose statistics were loaded and goes idle (notifying only
    // on a change).
    virtual void reset() = 0;
};

}  // namespace vivevod

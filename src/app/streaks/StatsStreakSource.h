#pragma once

#include "documents/WritingStreakSource.h"

#include <QPointer>

namespace vivevod {

class AuthCoordinator;
class WritingStatsStore;

// The start window's streak card's view of the sign-in coordinator and the writing statistics:
// signed in while the coordinator is; the statistics as the store holds them; a refresh loads
// them for the account signed in now. A change of either redraws the card; the coordinator's
// requests for the manual token sheet pass on to it. Main thread.
class StatsStreakSource final : public WritingStreakSource {
    Q_OBJECT
  public:
    StatsStreakSource(AuthCoordinator& auth, WritingStatsStore& stats, QObject* parent = nullptr);

    bool isSignedIn() const override;
    LoadState state() const override;
    void refreshStats() override;

  private:
    QPointer<AuthCoordinator> m_auth;
    QPointer<WritingStatsStore> m_stats;
};

}  // namespace vivevod

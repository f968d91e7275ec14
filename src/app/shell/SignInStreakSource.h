#pragma once

#include "documents/WritingStreakSource.h"

#include <QPointer>

namespace vivevod {

class AuthCoordinator;

// The start window's streak card's view of the sign-in coordinator: signed in while the
// coordinator is, and a change of its state redraws the card. The writing statistics themselves
// belong to the streaks area; until it is connected they stay idle, and a signed-in card shows
// its placeholder figures. Main thread.
class SignInStreakSource final : public WritingStreakSource {
    Q_OBJECT
  public:
    explicit SignInStreakSource(AuthCoordinator& auth, QObject* parent = nullptr);

    bool isSignedIn() const override;
    LoadState state() const override { return {}; }
    void refreshStats() override {}

  private:
    QPointer<AuthCoordinator> m_auth;
};

}  // namespace vivevod

/*
 * Relays the coordinator's stateChanged as changed and reads the sign-in state afresh each time; a
 * destroyed coordinator reads as signed out.
 */
#include "shell/SignInStreakSource.h"

#include "AuthCoordinator.h"

namespace vivevod {

SignInStreakSource::SignInStreakSource(AuthCoordinator& auth, QObject* parent)
    : WritingStreakSource(parent), m_auth(&auth) {
    connect(&auth, &AuthCoordinator::stateChanged, this, &WritingStreakSource::changed);
}

bool SignInStreakSource::isSignedIn() const {
    return m_auth && m_auth->state().isSignedIn();
}

}  // namespace vivevod

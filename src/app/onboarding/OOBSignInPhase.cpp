/*
 * Reduces the coordinator's sign-in state to the phase the onboarding shows; it stores nothing, so
 * equal inputs give equal phases.
 */
#include "onboarding/OOBSignInPhase.h"

namespace vivevod {

OOBSignInPhase OOBSignInPhase::resolve(const QString& forceState, const AuthState& authState) {
    // Tested before the state, so the switch wins even over signedIn; the match is case-sensitive.
    if (forceState == QLatin1String("signedOut")) {
        return {Case::signedOut, {}};
    }
    switch (authState.kind) {
        case AuthState::Case::signedIn:
            return {Case::signedIn, {}};
        case AuthState::Case::error:
            return {Case::failed, authState.message()};
        case AuthState::Case::authFlowStarted:
        case AuthState::Case::signingIn:
            return {Case::inProgress, {}};
        case AuthState::Case::loading:
        case AuthState::Case::signedOut:
            break;
    }
    return {Case::signedOut, {}};
}

}  // namespace vivevod

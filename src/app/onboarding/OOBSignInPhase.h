#pragma once

#include "AuthState.h"

#include <QString>

namespace vivevod {

// The onboarding's reduced view of the sign-in state, shared by its "Next" button, its sync step
// and its sign-in card.
struct OOBSignInPhase {
    enum class Case {
        signedOut,   // nobody signed in, no sign-in under way
        inProgress,  // a browser sign-in was started and has not finished
        signedIn,
        failed,  // the last attempt ended with an error; `message` is the coordinator's text
    };

    // The developer switch that forces the phase to signedOut ("signedOut"; empty when absent).
    static inline const QString forceStateKey = QStringLiteral("VivevodForceOOBState");

    Case kind = Case::signedOut;
    QString message;

    // "signedOut" in `forceState` gives signedOut; any other value leaves it to `authState`:
    // signedIn gives signedIn, error gives failed with its message, loading and signedOut give
    // signedOut, authFlowStarted and signingIn give inProgress.
    static OOBSignInPhase resolve(const QString& forceState, const AuthState& authState);

    bool isSignedIn() const { return kind == Case::signedIn; }
    friend bool operator==(const OOBSignInPhase&, const OOBSignInPhase&) = default;
};

}  // namespace vivevod

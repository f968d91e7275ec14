/*
 * Turns a sign-in state into one line of log text, adding the payload only in the cases that carry
 * one.
 */
#include "AuthState.h"

namespace vivevod {

QString AuthState::description() const {
    switch (kind) {
        case Case::loading:
            return QStringLiteral("loading");
        case Case::signedOut:
            return QStringLiteral("signedOut");
        case Case::authFlowStarted:
            return QStringLiteral("authFlowStarted");
        case Case::signingIn:
            return QStringLiteral("signingIn");
        case Case::signedIn:
            return QStringLiteral("signedIn(uid: %1)").arg(payload);
        case Case::error:
            // Leaving the switch here keeps a return after it for a kind that matches no case.
            break;
    }
    return QStringLiteral("error(%1)").arg(payload);
}

}  // namespace vivevod

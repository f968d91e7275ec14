#pragma once

#include <QString>

#include <optional>

namespace vivevod {

// What this build sends about the writer's use of it, and where, in the words of the Privacy pane
// and of the onboarding's analytics step. The texts say what the code does: TelemetryBootstrap and
// TelemetryClient send the required events (launch, quit, version install, unclean exit, the
// opt-in changes, each writing session's length) to the analytics service even while the writer
// has not opted in, and nothing at all when the build names no analytics service;
// WritingSessionTracker keeps each writing session, with the script's id and title, in the
// signed-in account.
//
// A value; any thread.
struct PrivacyDisclosure {
    // The analytics service's host name; none when this build has no analytics service.
    std::optional<QString> analyticsHost;
    // The host name of the service that keeps the account's writing sessions.
    QString accountHost;

    // Under the Privacy pane's analytics switch: what sharing sends, and where.
    QString analyticsCaption() const;
    // The Privacy pane's "Required telemetry": what is sent with the switch off.
    QString requiredTelemetryText() const;
    // The Privacy pane's note on writing sessions kept in the account.
    QString writingSessionsText() const;
    // The onboarding's analytics step: its explanation, the subtitle of "Not now", and the
    // summary of a writer who did not share.
    QString onboardingText() const;
    QString notNowSubtitle() const;
    QString notSharedSummary() const;
};

}  // namespace vivevod

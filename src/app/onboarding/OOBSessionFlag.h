#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vivevod {

class UserDefaults;

// Whether the first-run onboarding is due or showing. It is due until the writer has finished or
// skipped it once ("vivevod.onboardingComplete" true), and whenever the process was started with
// "--oob". Computed once, on first use of shared(), from the standard preferences and the
// process's arguments, and never recomputed: only the onboarding's two exits set it to false.
//
// While it is set, the application shows the onboarding window at the end of launch instead of
// any other, holds a document opened from outside in oobPendingDocumentURL() instead of opening
// it, and does not quit when the start window closes.
//
// Main thread only.
struct OOBSessionFlag {
    static inline const QString completeKey = QStringLiteral("vivevod.onboardingComplete");
    static inline const QString launchArgument = QStringLiteral("--oob");

    static OOBSessionFlag& shared();

    // The rule above, for the given preferences and command line.
    static bool isDue(const UserDefaults& defaults, const QStringList& arguments);

    bool active = false;
};

// The one document held back while the onboarding shows (a later request replaces it; of
// several opened together, the first is held); none at start. "Start Writing" opens it, "Skip
// Setup" drops it; both leave it empty. Main thread only.
std::optional<QUrl>& oobPendingDocumentURL();

}  // namespace vivevod

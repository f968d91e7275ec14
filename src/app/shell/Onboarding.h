#pragma once

#include <QUrl>

#include <optional>

namespace vivevod {

// What the shell knows of first-run onboarding, which is not built yet. The onboarding sets
// `active` while it runs (it is due when "vivevod.onboardingComplete" is false or the launch asks
// for "--oob") and installs its presenter in WindowManager::oobPresenter; until then `active`
// stays false, so the shell never waits for an onboarding window that cannot appear.
// `pendingURL` holds the document asked for while onboarding runs; the onboarding hands it on
// when it finishes.
//
// Main thread only.
struct OOBSessionFlag {
    static OOBSessionFlag& shared();

    bool active = false;
    std::optional<QUrl> pendingURL;
};

}  // namespace vivevod

/*
 * Backs a settings model with closures over plain fields. A test sets signedIn, preference or
 * session and the model reads the field at its next call, while writes and requests land in a list
 * and two counters. The closures hold this, so a rig has to stay in place and outlive a model
 * built from services().
 */
#pragma once

#include "platform/UserDefaults.h"
#include "syncsession/SyncEnrollment.h"
#include "syncui/SyncSettingsModel.h"

#include <QTemporaryDir>

namespace vivevod::test {

// The settings model over recorded services: a signed-in flag the test flips, the preference
// writes, the sign-in requests and the enrolment runs started.
struct SettingsRig {
    QTemporaryDir folder;
    // Built from folder's path, so folder has to be declared first: members are initialised in
    // declaration order.
    UserDefaults defaults{folder.filePath("defaults.json")};
    bool signedIn = false;
    SyncPreference preference = SyncPreference::unchosen;
    QList<SyncPreference> written;
    int signInRequests = 0;
    int enrolmentRuns = 0;
    std::shared_ptr<SyncSession> session;
    SyncEnrollmentCoordinator enrollment{[this] {
        SyncEnrollmentCoordinator::Inputs inputs;
        // Null even when the session field is set; services() is what hands that field out.
        inputs.session = [] { return std::shared_ptr<SyncSession>(); };
        inputs.isSignedIn = [this] { return signedIn; };
        inputs.settleTimeout = 0.0;
        return inputs;
    }()};

    SettingsRig() {
        QObject::connect(&enrollment, &SyncEnrollmentCoordinator::runningChanged, &enrollment,
                         [this] { enrolmentRuns += enrollment.isRunning() ? 1 : 0; });
    }

    SyncSettingsModel::Services services() {
        SyncSettingsModel::Services services;
        services.preference = [this] { return preference; };
        services.setPreference = [this](SyncPreference chosen) {
            written << chosen;
            preference = chosen;
        };
        services.isSignedIn = [this] { return signedIn; };
        services.accountEmail = [] { return std::optional<QString>(); };
        services.beginSignIn = [this] { ++signInRequests; };
        services.currentSession = [this] { return session; };
        services.defaults = &defaults;
        services.now = [] { return QDateTime::currentDateTime(); };
        return services;
    }
    bool storedIntent() const {
        return defaults.boolForKey(QLatin1String(sync_settings::pendingEnableIntentKey));
    }
};

}  // namespace vivevod::test

#pragma once

#include "SyncClient.h"
#include "SyncDeviceIdentityStore.h"
#include "SyncRecords.h"
#include "VaultKey.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// What the locked-library screen shows about the library on the service.
struct LockedLibrarySummary {
    std::int64_t documentCount = 0;
    std::int64_t totalByteSize = 0;         // a record without a size counts 0
    std::optional<QDateTime> lastSyncedAt;  // the latest readable updatedAt

    static LockedLibrarySummary of(const sync::SyncBootstrap& bootstrap);
    friend bool operator==(const LockedLibrarySummary&, const LockedLibrarySummary&) = default;
};

// An ISO 8601 internet date-time, with or without fractional seconds; none otherwise.
std::optional<QDateTime> parseInternetDateTime(const QString& text);

struct SyncSessionFailure {
    enum class Stage { bootstrap, deviceEnrollment, vaultEnrollment, unlock };
    Stage stage = Stage::bootstrap;
    QString message;
    std::optional<LockedLibrarySummary> library = std::nullopt;
    // A failed enrolment may have left on the service a key wrap that opens the library away
    // from this computer (a passkey's or a recovery code's): taking it back failed, its upload
    // failed where the service may have stored it all the same, or the library was made and
    // only what followed failed. Such a code may still open a library.
    bool unlockWrapMayRemain = false;
    // The service refused (an answer that starting again will not change by itself: a refused
    // account, a request it will not take, an answer that does not read). A failure it never
    // answered, or answered as passing, is no refusal.
    bool refused = false;
    // How long the service asked to be left alone ("Retry-After"), in seconds.
    std::optional<double> retryAfterSeconds = std::nullopt;
    // A stage's failure from the service's error: its text form, and whether it was a refusal.
    static SyncSessionFailure fromError(Stage stage, const sync::SyncError& error) {
        SyncSessionFailure failure{stage, error.description()};
        failure.refused = !error.isTransient();
        failure.retryAfterSeconds = error.retryAfter;
        return failure;
    }
    friend bool operator==(const SyncSessionFailure&, const SyncSessionFailure&) = default;
};

// The session's one observable value. `summary` belongs to unlocking, locked and accessRevoked;
// `failure` to failed.
struct SyncSessionState {
    enum class Kind {
        unlocking,
        locked,
        accessRevoked,
        failed,
        signedOut,
        preparing,
        notEnrolled,
        ready
    };
    Kind kind = Kind::signedOut;
    std::optional<LockedLibrarySummary> summary;
    std::optional<SyncSessionFailure> failure;

    static SyncSessionState of(Kind kind) { return {kind, std::nullopt, std::nullopt}; }
    static SyncSessionState with(Kind kind, LockedLibrarySummary summary) {
        return {kind, std::move(summary), std::nullopt};
    }
    static SyncSessionState failed(SyncSessionFailure failure) {
        return {Kind::failed, std::nullopt, std::move(failure)};
    }
    // "ready", "locked", ... for logs.
    QString text() const;
    friend bool operator==(const SyncSessionState&, const SyncSessionState&) = default;
};

enum class SyncSessionActionError {
    notReady,
    unknownUnlockPath,
    wouldRemoveLastUnlockPath,
    couldNotConfirmUnlockPaths
};

// Why the service did not take what the session sent: the text, and whether the request
// certainly never reached the service (so that it stored nothing).
struct SyncRequestFailure {
    QString message;
    bool requestNeverReachedServer = false;
};

struct RecoveryCodeUnlockOutcome {
    enum class Kind { failed, unlocked, wrongLibrary, unavailable };
    Kind kind = Kind::unavailable;
    QString message;  // failed
    friend bool operator==(const RecoveryCodeUnlockOutcome&,
                           const RecoveryCodeUnlockOutcome&) = default;
};

// How this machine presents itself when it registers as a device.
struct SyncDeviceDescriptor {
    sync::SyncDevicePlatform platform = sync::SyncDevicePlatform::linuxDesktop;
    QString displayName;
    QByteArray publicKey;
};

// What the engine factory needs to build the engine of a ready session. The engine makes its
// own client, on its own thread, from the configuration and the token provider.
struct SyncSessionContext {
    QString ownerScope;
    SyncDeviceIdentity deviceIdentity;
    VaultKey vaultKey;
    sync::SyncBootstrap bootstrap;
    sync::SyncClientConfiguration clientConfiguration;
};

}  // namespace vivevod

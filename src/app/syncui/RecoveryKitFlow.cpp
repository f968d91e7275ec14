/*
 * Holds the decisions about a recovery kit as plain values, without any server call or user
 * interface. start() builds a flow at the offer, and confirm() judges the typed code and moves the
 * flow from confirm to enrolling; the code that holds the flow makes the other stage changes. The
 * two evaluate() functions turn the session state and the existing wraps into either an offer or
 * one reason against it, and text() words that result for logs.
 */
#include "RecoveryKitFlow.h"

namespace vivevod {

// Only the failure that belongs to the kind counts: two failed stages with different reasons
// differ, while two confirm stages are equal.
bool operator==(const RecoveryKitFlow::Stage& a, const RecoveryKitFlow::Stage& b) {
    using Kind = RecoveryKitFlow::Stage::Kind;
    if (a.kind != b.kind) {
        return false;
    }
    if (a.kind == Kind::failed) {
        return a.enrollmentFailure == b.enrollmentFailure;
    }
    if (a.kind == Kind::revokeFailed) {
        return a.revokeFailure == b.revokeFailure;
    }
    return true;
}

RecoveryKitFlow RecoveryKitFlow::start(QString accountEmail, RecoveryCode code, Purpose purpose,
                                       QDateTime createdAt) {
    // The values are matched to the fields of RecoveryKitFlow by position, so a field added or
    // moved there needs the same change here.
    return RecoveryKitFlow{std::move(accountEmail),
                           std::move(code),
                           purpose,
                           Stage::of(Stage::Kind::offer),
                           std::nullopt,
                           0,
                           false,
                           std::move(createdAt)};
}

bool RecoveryKitFlow::confirm(const QString& typed) {
    if (stage.kind != Stage::Kind::confirm) {
        return false;
    }
    // Counted before the code is judged, so typing the same wrong code twice still yields a flow
    // that differs from the one before, and a holder that compares flows notices the second
    // refusal.
    ++confirmAttempts;
    const auto parsed = RecoveryCode::parse(typed);
    if (parsed) {
        if (parsed->canonical() == code.canonical()) {
            stage = Stage::of(Stage::Kind::enrolling);
            confirmFailure.reset();
            return true;
        }
        // The text parsed as a proper code, just not this kit's. The stage stays at confirm, so
        // another try is possible.
        confirmFailure = ConfirmFailure::differentCode;
        return false;
    }
    switch (parsed.error().kind) {
        case RecoveryCodeError::Kind::wrongLength:
            confirmFailure = ConfirmFailure::incomplete;
            break;
        case RecoveryCodeError::Kind::invalidCharacter:
            confirmFailure = ConfirmFailure::unrecognizedCharacter;
            break;
        case RecoveryCodeError::Kind::checksumMismatch:
            confirmFailure = ConfirmFailure::typo;
            break;
    }
    return false;
}

RecoveryKitAvailability RecoveryKitAvailability::evaluate(const SyncSessionState& state,
                                                          bool setupInProgress,
                                                          const QStringList& wrapKinds) {
    // A running setup outranks the session state, and the wrap kinds count only once the session
    // is ready. Any state other than notEnrolled and ready ends as libraryNotUnlocked.
    if (setupInProgress) {
        return withholding(Withheld::setupInProgress);
    }
    if (state.kind == SyncSessionState::Kind::notEnrolled) {
        return withholding(Withheld::notSetUpYet);
    }
    if (state.kind == SyncSessionState::Kind::ready) {
        return wrapKinds.contains(QStringLiteral("recovery_code"))
                   ? withholding(Withheld::alreadyHasOne)
                   : offer();
    }
    return withholding(Withheld::libraryNotUnlocked);
}

QString RecoveryKitAvailability::text() const {
    if (!withheld) {
        return QStringLiteral("offer");
    }
    static const char* names[] = {"setupInProgress", "libraryNotUnlocked", "notSetUpYet",
                                  "alreadyHasOne", "nothingSyncedYet"};
    // The enum value is the index, so the names must keep the order of Withheld: alreadyHasOne is
    // 3 and gives "withheld(alreadyHasOne)".
    return QStringLiteral("withheld(%1)").arg(QLatin1String(names[int(*withheld)]));
}

RecoveryKitReissueAvailability RecoveryKitReissueAvailability::evaluate(
    const SyncSessionState& state, bool setupInProgress, const QStringList& recoveryWrapIds) {
    if (setupInProgress) {
        return {Withheld::setupInProgress, {}};
    }
    // Unlike the first kit, a replacement does not single out notEnrolled: every state but ready
    // is reported as libraryNotUnlocked.
    if (state.kind != SyncSessionState::Kind::ready) {
        return {Withheld::libraryNotUnlocked, {}};
    }
    if (recoveryWrapIds.isEmpty()) {
        return {Withheld::noExistingKit, {}};
    }
    return {std::nullopt, recoveryWrapIds};
}

QString RecoveryKitReissueAvailability::text() const {
    if (!withheld) {
        return QStringLiteral("offer(%1)").arg(previousRecoveryWrapIds.join(QStringLiteral(", ")));
    }
    static const char* names[] = {"setupInProgress", "libraryNotUnlocked", "noExistingKit"};
    return QStringLiteral("withheld(%1)").arg(QLatin1String(names[int(*withheld)]));
}

}  // namespace vivevod

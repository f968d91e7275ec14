#pragma once

#include "syncsession/SyncSessionState.h"

#include "RecoveryCode.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vivevod {

// One run of making a first recovery kit or replacing one: offered, the code shown, typed back,
// enrolled as a new key wrap, for a replacement the old recovery wraps revoked. The kit of a new
// library (`enrollment`, on a machine without a security key) starts at the code, and its
// enrolment is the creation of the library. Plain value; the model compares whole flows to
// notice that one moved on under a server step.
struct RecoveryKitFlow {
    enum class Purpose { firstKit, reissue, enrollment };
    enum class ConfirmFailure { incomplete, unrecognizedCharacter, typo, differentCode };
    struct EnrollmentFailure {
        QString reason;
        bool serverWriteRuledOut = false;  // the server certainly did not store the new wrap
        friend bool operator==(const EnrollmentFailure&, const EnrollmentFailure&) = default;
    };
    struct RevokeFailure {
        QString reason;
        friend bool operator==(const RevokeFailure&, const RevokeFailure&) = default;
    };
    struct Stage {
        enum class Kind { failed, revokeFailed, offer, kit, confirm, enrolling, revokingOld, done };
        Kind kind = Kind::offer;
        EnrollmentFailure enrollmentFailure;  // failed
        RevokeFailure revokeFailure;          // revokeFailed

        static Stage of(Kind kind) { return {kind, {}, {}}; }
        static Stage failed(EnrollmentFailure failure) {
            return {Kind::failed, std::move(failure), {}};
        }
        static Stage revokeFailed(RevokeFailure failure) {
            return {Kind::revokeFailed, {}, std::move(failure)};
        }
        friend bool operator==(const Stage& a, const Stage& b);
    };

    QString accountEmail;
    RecoveryCode code;
    Purpose purpose = Purpose::firstKit;
    Stage stage;
    std::optional<ConfirmFailure> confirmFailure;
    std::int64_t confirmAttempts = 0;
    bool hasAcknowledgedSaving = false;
    QDateTime createdAt;

    // A new flow at the offer.
    static RecoveryKitFlow start(QString accountEmail, RecoveryCode code, Purpose purpose,
                                 QDateTime createdAt);

    // Judges the typed-back code in the confirm stage; true when it is this kit's code and the
    // flow moved on to enrolling. A refusal is kept in confirmFailure.
    bool confirm(const QString& typed);

    friend bool operator==(const RecoveryKitFlow&, const RecoveryKitFlow&) = default;
};

// Whether a first kit may be offered now.
struct RecoveryKitAvailability {
    enum class Withheld {
        setupInProgress,
        libraryNotUnlocked,
        notSetUpYet,
        alreadyHasOne,
        nothingSyncedYet
    };
    std::optional<Withheld> withheld;  // none: offer

    bool isOffer() const { return !withheld; }
    static RecoveryKitAvailability offer() { return {}; }
    static RecoveryKitAvailability withholding(Withheld why) { return {why}; }
    static RecoveryKitAvailability evaluate(const SyncSessionState& state, bool setupInProgress,
                                            const QStringList& wrapKinds);
    // "offer" or "withheld(setupInProgress)", ... for logs.
    QString text() const;
    friend bool operator==(const RecoveryKitAvailability&,
                           const RecoveryKitAvailability&) = default;
};

// Whether a kit may be replaced now, and which recovery wraps the replacement retires.
struct RecoveryKitReissueAvailability {
    enum class Withheld { setupInProgress, libraryNotUnlocked, noExistingKit };
    std::optional<Withheld> withheld;
    QStringList previousRecoveryWrapIds;  // offer

    bool isOffer() const { return !withheld; }
    static RecoveryKitReissueAvailability evaluate(const SyncSessionState& state,
                                                   bool setupInProgress,
                                                   const QStringList& recoveryWrapIds);
    QString text() const;
    friend bool operator==(const RecoveryKitReissueAvailability&,
                           const RecoveryKitReissueAvailability&) = default;
};

}  // namespace vivevod

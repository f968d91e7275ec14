/*
 * Turns a document's sync situation into the wording, image name, feeling and tap target its chip
 * shows. make() takes a kind, an optional attention and one instant, and asks the kind for its
 * label, image and feeling. The age in the label and the time left until a retry both end up in
 * waitedDescription(), so they share one vocabulary. The wording is fixed at that instant, so a
 * presentation has to be made again for its times to move on. fixed() shares prebuilt
 * presentations, while tapTarget() is worked out on demand from the stored attention and kind.
 */
#include "SyncStatusChipPresentation.h"

#include <map>

namespace vivevod {

// Every division rounds down and each test relies on the ones before it, so the order matters: 119
// seconds is "1 minute", 119 minutes is "1 hour", and 1439 minutes is "23 hours". The singular
// ranges come before the plural ones to keep "1 hours" from appearing.
std::optional<QString> waitedDescription(const QDateTime& since, const QDateTime& now) {
    const qint64 seconds = std::max<qint64>(0, since.secsTo(now));
    const qint64 minutes = seconds / 60;
    if (minutes == 0) {
        return std::nullopt;
    }
    if (minutes == 1) {
        return QStringLiteral("1 minute");
    }
    if (minutes < 60) {
        return QString::number(minutes) + QStringLiteral(" minutes");
    }
    if (minutes < 120) {
        return QStringLiteral("1 hour");
    }
    if (minutes < 1440) {
        return QString::number(minutes / 60) + QStringLiteral(" hours");
    }
    if (minutes < 2880) {
        return QStringLiteral("1 day");
    }
    return QString::number(minutes / 1440) + QStringLiteral(" days");
}

std::optional<QString> remainingDescription(const QDateTime& now, const QDateTime& at) {
    // Must be tested before the rounding below, which would turn a single remaining second into "1
    // minute". A time already past is negative and ends here too.
    const qint64 seconds = now.secsTo(at);
    if (seconds < 60) {
        return std::nullopt;
    }
    // Rounds up to a whole minute so the wait is not understated by seconds: 61 gives (61 + 59) /
    // 60 * 60 = 120, "2 minutes", while exactly 60 stays "1 minute". Hours and days are still
    // rounded down afterwards, so 90 minutes reads "1 hour".
    return waitedDescription(now, now.addSecs((seconds + 59) / 60 * 60));
}

QString SyncStatusChipKind::label(const QDateTime& now) const {
    switch (kase) {
        case Case::synced: {
            // Without a commit time there is no age to tell, so the label claims only the state.
            if (!syncedAt) {
                return QStringLiteral("Synced");
            }
            // No description means under a minute, or a commit stamped later than `now`, as after
            // a clock change; both read "just now".
            const auto waited = waitedDescription(*syncedAt, now);
            return waited ? QStringLiteral("Synced ") + *waited + QStringLiteral(" ago")
                          : QStringLiteral("Synced just now");
        }
        case Case::off:
            return QStringLiteral("Off");
        case Case::syncing:
            return QStringLiteral("Syncing");
        case Case::waitingForNetwork:
            return QStringLiteral("Waiting for network");
        case Case::locked:
            return QStringLiteral("Locked");
        case Case::needsAttention:
            return QStringLiteral("Needs attention");
        case Case::locallyAhead:
            return QStringLiteral("Not up to date yet");
        case Case::remoteVersionWaiting:
            return QStringLiteral("Newer version waiting");
        case Case::serviceUnreachable:
            return QStringLiteral("Can't reach sync");
        case Case::notSyncing:
            return QStringLiteral("Not syncing");
        case Case::notSyncingYet:
            return QStringLiteral("Not syncing yet");
    }
    // Reached only by a value outside the enumerators. With no default above, compilers can warn
    // when a new case is left out.
    return {};
}

QString SyncStatusChipKind::systemImage() const {
    switch (kase) {
        case Case::synced:
            return QStringLiteral("checkmark.icloud.fill");
        case Case::off:
        case Case::notSyncing:
            return QStringLiteral("icloud.slash");
        case Case::syncing:
        case Case::waitingForNetwork:
        case Case::locallyAhead:
        case Case::serviceUnreachable:
            return QStringLiteral("icloud.and.arrow.up");
        case Case::remoteVersionWaiting:
            return QStringLiteral("icloud.and.arrow.down");
        case Case::locked:
            return QStringLiteral("lock.fill");
        case Case::needsAttention:
            return QStringLiteral("exclamationmark.icloud.fill");
        case Case::notSyncingYet:
            return QStringLiteral("icloud");
    }
    return {};
}

// Depends on the kind alone: an attention passed to make() does not change it. Waiting for the
// network or for a retry counts as working, since the writer has nothing to do.
SyncStatusChipFeeling SyncStatusChipKind::feeling() const {
    switch (kase) {
        case Case::synced:
            return SyncStatusChipFeeling::synced;
        case Case::off:
        case Case::notSyncing:
        case Case::notSyncingYet:
            return SyncStatusChipFeeling::notSyncing;
        case Case::syncing:
        case Case::waitingForNetwork:
        case Case::locallyAhead:
        case Case::remoteVersionWaiting:
        case Case::serviceUnreachable:
            return SyncStatusChipFeeling::working;
        case Case::locked:
        case Case::needsAttention:
            return SyncStatusChipFeeling::needsYou;
    }
    return SyncStatusChipFeeling::notSyncing;
}

SyncStatusChipPresentation SyncStatusChipPresentation::make(
    const SyncStatusChipKind& kind, std::optional<SyncStatusChipAttention> attention,
    const QDateTime& now) {
    // Positional, so the order must match the struct's fields. The same `now` serves the label and
    // the retry time, which keeps the two consistent.
    return {kind,
            kind.label(now),
            kind.systemImage(),
            kind.feeling(),
            attention,
            kind.retryAt ? remainingDescription(now, *kind.retryAt) : std::nullopt};
}

const SyncStatusChipPresentation& SyncStatusChipPresentation::fixed(SyncStatusChipKind::Case kase) {
    // Built once on the first call and kept until the program ends, so the returned references
    // stay valid.
    static const std::map<SyncStatusChipKind::Case, SyncStatusChipPresentation> made = [] {
        std::map<SyncStatusChipKind::Case, SyncStatusChipPresentation> all;
        // Leaves no trace in the results: of() sets neither syncedAt nor retryAt, so the synced
        // entry reads plain "Synced".
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const auto c :
             {SyncStatusChipKind::Case::notSyncing, SyncStatusChipKind::Case::notSyncingYet,
              SyncStatusChipKind::Case::off, SyncStatusChipKind::Case::syncing,
              SyncStatusChipKind::Case::locked, SyncStatusChipKind::Case::waitingForNetwork,
              SyncStatusChipKind::Case::needsAttention, SyncStatusChipKind::Case::locallyAhead,
              SyncStatusChipKind::Case::remoteVersionWaiting,
              SyncStatusChipKind::Case::serviceUnreachable, SyncStatusChipKind::Case::synced}) {
            all.emplace(c, make(SyncStatusChipKind::of(c), std::nullopt, now));
        }
        return all;
    }();
    // Throws std::out_of_range for a kind absent from the list above, so a new case has to be
    // added there as well.
    return made.at(kase);
}

QString SyncStatusChipAttention::sentence() const {
    switch (kase) {
        case Case::saveNotQueued:
            return QStringLiteral(
                       "Your last save couldn't be queued for upload (%1). Vivevod tries again "
                       "at the next save.")
                .arg(detail);
        case Case::unbindFailed:
            return QStringLiteral(
                       "This script was removed from sync on another device, but this file "
                       "couldn't be taken off sync (%1).")
                .arg(detail);
        case Case::firstSendStopped:
            return QStringLiteral(
                       "Vivevod tried for a day to start syncing this script and stopped (%1). "
                       "It tries again the next time you save it.")
                .arg(detail);
        // Also swallows cases added later: one that carries a detail stays silent until it gets
        // its own text here.
        default:
            return {};
    }
}

SyncStatusChipTapTarget SyncStatusChipPresentation::tapTarget() const {
    // An attention outranks the kind: a locked document whose last save was refused leads to
    // general, not to lockedLibrary. Each case returns, so the kind is consulted only when there
    // is no attention.
    if (attention) {
        switch (attention->kase) {
            case SyncStatusChipAttention::Case::wrongEnvironment:
                return SyncStatusChipTapTarget::wrongEnvironment;
            case SyncStatusChipAttention::Case::pausedIdentity:
                return SyncStatusChipTapTarget::pausedIdentity;
            case SyncStatusChipAttention::Case::remoteMissing:
                return SyncStatusChipTapTarget::remoteMissing;
            case SyncStatusChipAttention::Case::failedUploads:
                return SyncStatusChipTapTarget::failedUploads;
            case SyncStatusChipAttention::Case::outboxCorrupted:
                return SyncStatusChipTapTarget::outboxCorrupted;
            case SyncStatusChipAttention::Case::sessionFailed:
                return SyncStatusChipTapTarget::sessionFailed;
            case SyncStatusChipAttention::Case::saveNotQueued:
            case SyncStatusChipAttention::Case::unbindFailed:
            case SyncStatusChipAttention::Case::firstSendStopped:
                return SyncStatusChipTapTarget::general;
        }
    }
    return kind.kase == SyncStatusChipKind::Case::locked ? SyncStatusChipTapTarget::lockedLibrary
                                                         : SyncStatusChipTapTarget::general;
}

}  // namespace vivevod

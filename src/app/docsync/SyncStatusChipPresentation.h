#pragma once

#include "project/SyncBinding.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vivevod {

// How long something has waited, in whole minutes, hours or days ("1 minute", "5 minutes",
// "1 hour", "2 hours", "1 day", "3 days"); none under a minute. A `since` after `now` counts 0.
std::optional<QString> waitedDescription(const QDateTime& since, const QDateTime& now);
// How long from `now` until `at`, in the same words, a part of a minute counted whole; none under
// a minute.
std::optional<QString> remainingDescription(const QDateTime& now, const QDateTime& at);

enum class SyncStatusChipFeeling { notSyncing, working, synced, needsYou };

// Which of ten situations a document is in; `synced` carries the last commit seen here.
struct SyncStatusChipKind {
    enum class Case {
        synced,
        off,
        syncing,
        waitingForNetwork,
        locked,
        needsAttention,
        locallyAhead,
        remoteVersionWaiting,  // a newer version from another computer has not come through yet
        serviceUnreachable,    // the last send of what waits found the service unreachable
        notSyncing,
        notSyncingYet
    };
    Case kase = Case::off;
    std::optional<QDateTime> syncedAt;  // synced
    // locallyAhead: a send of what waits failed, and it is tried again then, not at once. Not
    // compared: what the writer is told of it is the presentation's `retryIn`.
    std::optional<QDateTime> retryAt = std::nullopt;

    static SyncStatusChipKind synced(std::optional<QDateTime> at) { return {Case::synced, at}; }
    static SyncStatusChipKind of(Case kase) { return {kase, std::nullopt}; }

    QString label(const QDateTime& now) const;
    QString systemImage() const;
    SyncStatusChipFeeling feeling() const;
    friend bool operator==(const SyncStatusChipKind& a, const SyncStatusChipKind& b) {
        return a.kase == b.kase && a.syncedAt == b.syncedAt;
    }
};

// Why the writer has to act.
struct SyncStatusChipAttention {
    enum class Case {
        wrongEnvironment,
        pausedIdentity,
        remoteMissing,
        failedUploads,
        outboxCorrupted,
        sessionFailed,
        saveNotQueued,  // the last save of the document was refused by the outbox (`detail`)
        unbindFailed,   // removed from sync elsewhere, but the file kept its binding (`detail`)
        // a new script's binding kept failing for a day and was given up (`detail`: the last
        // failure) until it is saved again
        firstSendStopped
    };
    Case kase = Case::sessionFailed;
    SyncEnvironment boundEnv = SyncEnvironment::prod;  // wrongEnvironment
    QString detail;                                    // saveNotQueued, unbindFailed

    static SyncStatusChipAttention of(Case kase) { return {kase, SyncEnvironment::prod, {}}; }
    static SyncStatusChipAttention wrongEnvironment(SyncEnvironment env) {
        return {Case::wrongEnvironment, env, {}};
    }
    static SyncStatusChipAttention saveNotQueued(QString error) {
        return {Case::saveNotQueued, SyncEnvironment::prod, std::move(error)};
    }
    static SyncStatusChipAttention unbindFailed(QString reason) {
        return {Case::unbindFailed, SyncEnvironment::prod, std::move(reason)};
    }
    static SyncStatusChipAttention firstSendStopped(QString error) {
        return {Case::firstSendStopped, SyncEnvironment::prod, std::move(error)};
    }
    // What the writer is told about the cases with a detail; empty for the others.
    QString sentence() const;
    friend bool operator==(const SyncStatusChipAttention& a, const SyncStatusChipAttention& b) {
        return a.kase == b.kase && (a.kase != Case::wrongEnvironment || a.boundEnv == b.boundEnv) &&
               a.detail == b.detail;
    }
};

enum class SyncStatusChipTapTarget {
    pausedIdentity,
    failedUploads,
    remoteMissing,
    wrongEnvironment,
    outboxCorrupted,
    lockedLibrary,
    general,
    sessionFailed
};

// What a document's sync chip shows: built from a kind, an optional attention and the time.
struct SyncStatusChipPresentation {
    SyncStatusChipKind kind;
    QString label;
    QString systemImage;
    SyncStatusChipFeeling feeling = SyncStatusChipFeeling::notSyncing;
    std::optional<SyncStatusChipAttention> attention;
    // How long until what waits is tried again (the kind's retryAt); none under a minute.
    std::optional<QString> retryIn = std::nullopt;

    static SyncStatusChipPresentation make(const SyncStatusChipKind& kind,
                                           std::optional<SyncStatusChipAttention> attention,
                                           const QDateTime& now);
    // A kind without payload, without attention.
    static const SyncStatusChipPresentation& fixed(SyncStatusChipKind::Case kase);

    SyncStatusChipTapTarget tapTarget() const;
    friend bool operator==(const SyncStatusChipPresentation&,
                           const SyncStatusChipPresentation&) = default;
};

}  // namespace vivevod

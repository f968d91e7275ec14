#pragma once

#include "syncsession/SyncSessionState.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vivevod {

enum class LockedLibraryAction { unlockWithPasskey, enterRecoveryCode, checkAgain, enableSync };

// The locked-library card: what this computer can say about a library it cannot open, from the
// session's state, the kinds of the account's key wraps and the current time. Pure.
struct LockedLibraryPresentation {
    enum class Kind { locked, unlocking, accessRevoked, preparing, notEnrolled, failed };

    Kind kind = Kind::locked;
    std::optional<std::int64_t> documentCount;
    QString title;
    QString statusLine;
    std::optional<QString> detailLine;
    QString message;
    QList<LockedLibraryAction> actions;  // the first is the prominent button
    bool isBusy = false;

    // None for signedOut and ready: there is nothing to show.
    static std::optional<LockedLibraryPresentation> make(const SyncSessionState& state,
                                                         const QStringList& wrapKinds,
                                                         const QDateTime& now);

    static QString statusLineFor(const LockedLibrarySummary& summary, const QString& suffix);
    static std::optional<QString> detailLineFor(const LockedLibrarySummary& summary,
                                                const QDateTime& now);
    static QList<LockedLibraryAction> unlockActions(const QStringList& wrapKinds);
    static QString accessRevokedMessage(std::int64_t documentCount);

    friend bool operator==(const LockedLibraryPresentation&,
                           const LockedLibraryPresentation&) = default;
};

// "today", "yesterday" (by calendar day in local time) or the abbreviated date.
QString relativeDayDescription(const QDateTime& date, const QDateTime& now);
// A date without time in the locale's abbreviated style ("Dec 15, 2026" in English).
QString abbreviatedDate(const QDate& date);
// A byte count for people, in kB, MB or GB (powers of 1000; never bytes or TB).
QString fileByteCount(std::int64_t bytes);

}  // namespace vivevod

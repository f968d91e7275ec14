/*
 * Turns a sync session state, the account's key wrap kinds and the current time into the texts,
 * buttons and busy flag of the locked-library card. The state kind picks one branch; branches that
 * have a library summary derive count, status line and detail line from it together, while the
 * others write a fixed status line and leave the count and detail line unset. Nothing is kept
 * between calls, but sizes and dates also depend on the default locale and the local time zone.
 */
#include "LockedLibraryPresentation.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

const QString kM1 = QStringLiteral(
    "They're on Vivevod's servers, encrypted with a key only your devices hold — which is why "
    "this computer needs unlocking before it can open them. Nothing is missing.");
const QString kM2 = QStringLiteral(
    "Nothing has synced to this account yet, so there's nothing waiting to come down. Unlock "
    "this computer and anything you write from here starts syncing.");
const QString kM3 = QStringLiteral(
    "We couldn't check your Vivevod library just now — usually the network. Nothing is lost: "
    "every script you've written is still in its file on this computer, and the library is "
    "still on Vivevod's servers.");
const QString kM4 = QStringLiteral(
    "Looking up what's in your Vivevod library. Everything on this computer is available while "
    "we check.");
const QString kM5 = QStringLiteral(
    "Turn on sync and your screenplays are encrypted on this computer before they're uploaded. "
    "Vivevod stores them; only your devices can read them.");

}  // namespace

std::optional<LockedLibraryPresentation> LockedLibraryPresentation::make(
    const SyncSessionState& state, const QStringList& wrapKinds, const QDateTime& now) {
    using StateKind = SyncSessionState::Kind;
    LockedLibraryPresentation p;
    // A session without a summary gets a default one, so the branches below can read it unchecked.
    // The failed branch does not use it: it looks only at the library carried by the failure.
    const LockedLibrarySummary summary = state.summary.value_or(LockedLibrarySummary{});
    auto withSummary = [&](const LockedLibrarySummary& s, const QString& suffix) {
        p.documentCount = s.documentCount;
        p.statusLine = statusLineFor(s, suffix);
        p.detailLine = detailLineFor(s, now);
    };
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a state kind is added. The return after the switch covers a value that matches no case.
    switch (state.kind) {
        case StateKind::signedOut:
        case StateKind::ready:
            return std::nullopt;
        case StateKind::unlocking:
            p.kind = Kind::unlocking;
            p.title = QStringLiteral("Unlocking…");
            withSummary(summary, QStringLiteral("unlocking…"));
            p.message = QStringLiteral("Checking this computer's key against your library.");
            p.isBusy = true;
            return p;
        case StateKind::locked:
            p.kind = Kind::locked;
            p.title = QStringLiteral("Your library is locked");
            withSummary(summary, QStringLiteral("locked"));
            p.message = summary.documentCount != 0 ? kM1 : kM2;
            // The first action becomes the prominent button, so the unlock actions go in before
            // the check. With only a recovery_code wrap the list is enterRecoveryCode, checkAgain;
            // with no known wrap kind, checkAgain is alone and becomes the prominent one.
            p.actions = unlockActions(wrapKinds);
            p.actions.append(LockedLibraryAction::checkAgain);
            return p;
        case StateKind::accessRevoked:
            p.kind = Kind::accessRevoked;
            p.title = QStringLiteral("This computer's access was removed");
            withSummary(summary, QStringLiteral("no access"));
            p.message = accessRevokedMessage(summary.documentCount);
            // The wrap kinds are left out here: even an account with a passkey wrap gets only the
            // check, and the message explains the other ways back in.
            p.actions = {LockedLibraryAction::checkAgain};
            return p;
        case StateKind::failed:
            p.kind = Kind::failed;
            p.title = QStringLiteral("Couldn't reach your library");
            // Both the failure and its library are optional, so both are tested before the
            // dereference. Without a library the count and detail line stay unset, and no document
            // number is claimed.
            if (state.failure && state.failure->library) {
                withSummary(*state.failure->library, QStringLiteral("locked"));
            } else {
                p.statusLine = QStringLiteral("Can't reach sync");
            }
            p.message = kM3;
            p.actions = {LockedLibraryAction::checkAgain};
            return p;
        case StateKind::preparing:
            p.kind = Kind::preparing;
            p.title = QStringLiteral("Checking your library…");
            p.statusLine = QStringLiteral("Checking…");
            p.message = kM4;
            p.isBusy = true;
            return p;
        case StateKind::notEnrolled:
            p.kind = Kind::notEnrolled;
            p.title = QStringLiteral("Sync isn't set up");
            p.statusLine = QStringLiteral("Not syncing");
            p.message = kM5;
            p.actions = {LockedLibraryAction::enableSync};
            return p;
    }
    return std::nullopt;
}

// Joins the count and the caller's suffix: with "locked", a count of 0 gives "Nothing synced yet ·
// locked", 1 gives "1 document · locked" and 3 gives "3 documents · locked".
QString LockedLibraryPresentation::statusLineFor(const LockedLibrarySummary& summary,
                                                 const QString& suffix) {
    QString prefix;
    if (summary.documentCount <= 0) {
        prefix = QStringLiteral("Nothing synced yet · ");
    } else {
        prefix = QString::number(summary.documentCount) +
                 (summary.documentCount == 1 ? QStringLiteral(" document")
                                             : QStringLiteral(" documents")) +
                 QStringLiteral(" · ");
    }
    return prefix + suffix;
}

// Each part is added only when it is known, so the separator appears only between two parts. In an
// English locale 2,500,000 bytes synced yesterday give "2.5 MB · Last synced yesterday"; with
// neither part the result is none, not an empty string.
std::optional<QString> LockedLibraryPresentation::detailLineFor(const LockedLibrarySummary& summary,
                                                                const QDateTime& now) {
    QStringList parts;
    if (summary.totalByteSize > 0) {
        parts << fileByteCount(summary.totalByteSize);
    }
    if (summary.lastSyncedAt) {
        parts << QStringLiteral("Last synced ") +
                     relativeDayDescription(*summary.lastSyncedAt, now);
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QStringLiteral(" · "));
}

// The order comes from these tests, not from the wrap list, so a passkey precedes a recovery code
// however the wraps are sorted. Repeated kinds still give one button, and other kinds give none.
QList<LockedLibraryAction> LockedLibraryPresentation::unlockActions(const QStringList& wrapKinds) {
    QList<LockedLibraryAction> actions;
    if (wrapKinds.contains(QStringLiteral("passkey_prf"))) {
        actions << LockedLibraryAction::unlockWithPasskey;
    }
    if (wrapKinds.contains(QStringLiteral("recovery_code"))) {
        actions << LockedLibraryAction::enterRecoveryCode;
    }
    return actions;
}

QString LockedLibraryPresentation::accessRevokedMessage(std::int64_t documentCount) {
    QString first;
    if (documentCount == 1) {
        first = QStringLiteral(
            "Your document is still here — this computer's access to it was removed from another "
            "device.");
    } else if (documentCount == 0) {
        first = QStringLiteral(
            "This computer's access to your Vivevod library was removed from another device.");
    } else {
        first = QStringLiteral("Your ") + QString::number(documentCount) +
                QStringLiteral(
                    " documents are still here — this computer's access to them was removed from "
                    "another device.");
    }
    return first +
           QStringLiteral(
               "\n\nTo get back in, open Vivevod on a device that still has your library "
               "unlocked and add this computer from its sync settings, then check again. If you "
               "kept a recovery kit, it can restore access too.\n\nVivevod can't unlock a "
               "library for you: we store the encrypted files, never the key.");
}

// Both times are converted to local time before the date is taken, so calendar days count and not
// elapsed hours: a sync at 23:50 seen at 00:10 is "yesterday" after twenty minutes. A later day
// than today falls through to the date.
QString relativeDayDescription(const QDateTime& date, const QDateTime& now) {
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today) {
        return QStringLiteral("today");
    }
    if (const QDate yesterday = today.addDays(-1); yesterday.isValid() && day == yesterday) {
        return QStringLiteral("yesterday");
    }
    return abbreviatedDate(day);
}

QString abbreviatedDate(const QDate& date) {
    // The locale's long date without the weekday and with short month names.
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The longer patterns go first so that the weekday takes its comma and space with it: "dddd,
    // MMMM d, yyyy" becomes "MMMM d, yyyy" and then "MMM d, yyyy". Removing the bare "dddd" first
    // would leave the comma behind. The trim below drops a space left by a weekday at the end.
    format.remove(QStringLiteral("dddd, "));
    format.remove(QStringLiteral("dddd "));
    format.remove(QStringLiteral("dddd"));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

// The unit is chosen from the unrounded value. Kilobytes are whole and at least 1, so 400 bytes
// give "1 kB" and 1,500 give "2 kB"; 2,340,000 bytes give 2.3 MB, with the decimal sign taken from
// the locale. Zero and negative counts also read "1 kB", which is why detailLineFor skips them.
QString fileByteCount(std::int64_t bytes) {
    const QLocale locale;
    const double value = double(std::max<std::int64_t>(bytes, 0));
    if (value < 1000.0 * 1000.0) {
        const double kilobytes = std::max(1.0, std::round(value / 1000.0));
        return locale.toString(kilobytes, 'f', 0) + QStringLiteral(" kB");
    }
    if (value < 1000.0 * 1000.0 * 1000.0) {
        return locale.toString(value / 1.0e6, 'f', 1) + QStringLiteral(" MB");
    }
    return locale.toString(value / 1.0e9, 'f', 2) + QStringLiteral(" GB");
}

}  // namespace vivevod

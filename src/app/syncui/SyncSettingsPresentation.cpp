/*
 * Turns one snapshot of sync inputs into every wording, button choice and availability the sync
 * settings show. SyncSettingsPresentation::make runs the section builders in the anonymous
 * namespace and then makes one row per device in the bootstrap. Each builder reads the same const
 * inputs and returns its own value, so no builder depends on another having run first. The switch
 * reads the optional session state directly, because having no session reads differently from
 * being signed out, while the two recovery-kit builders get a state with that gap already filled.
 * Refusals travel as values with an explanation, so nothing here reports by throwing or acts on
 * the account.
 */
#include "SyncSettingsPresentation.h"

#include "LockedLibraryPresentation.h"

#include <algorithm>

namespace vivevod {

namespace {

using SettingsStateKind = SyncSessionState::Kind;

// Closes the message whenever the switch shows as on, whatever the session state. It stands alone
// when stateParagraph has nothing to add, and otherwise follows that paragraph after a blank line.
const QString kCommonParagraph = QStringLiteral(
    "New documents sync as you write them. You can stop syncing any single document from its "
    "status chip.");

// The short status beside a switch that shows as on. defaultControlFor calls it only in that case,
// so it never has to cover "Off" or the unanswered question.
QString statusLineWhileOn(const SyncSettingsInputs& inputs) {
    // Without a session there is no kind to read, so the sign-in flag decides: a signed-in writer
    // sees "Starting…", anyone else is told that sign-in is what sync waits for. This check also
    // guards the dereference in the switch below.
    if (!inputs.state) {
        return inputs.isSignedIn ? QStringLiteral("Starting\u2026")
                                 : QStringLiteral("Waiting for you to sign in");
    }
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a new kind is added. The empty return after the switch is reached only by a value
    // outside the listed kinds.
    switch (inputs.state->kind) {
        case SettingsStateKind::signedOut:
            return QStringLiteral("Waiting for you to sign in");
        case SettingsStateKind::preparing:
            return QStringLiteral("Starting\u2026");
        case SettingsStateKind::notEnrolled:
            return QStringLiteral("Not set up yet");
        case SettingsStateKind::locked:
            return QStringLiteral("Locked on this computer");
        case SettingsStateKind::unlocking:
            return QStringLiteral("Unlocking\u2026");
        case SettingsStateKind::accessRevoked:
            return QStringLiteral("This computer's access was removed");
        case SettingsStateKind::failed:
            return QStringLiteral("Needs attention");
        case SettingsStateKind::ready:
            return QStringLiteral("On");
    }
    return {};
}

// Wraps a name in curly quotes by plain joining, not through a placeholder, so a percent sign in a
// file name stays literal.
QString quotedName(const QString& name) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// What waits for a newer version from another computer, by name ("“Pilot”", "the new script
// “Wharf Night”", "a new script" when its title is not known).
QString waitingParagraph(const std::vector<SyncWaitingScript>& scripts) {
    // The list must hold at least one script: last() and front() below have no fallback for an
    // empty one. stateParagraph keeps that rule by checking for emptiness before it calls.
    QStringList named;
    for (const SyncWaitingScript& script : scripts) {
        if (script.name.isEmpty()) {
            named << QStringLiteral("a new script");
        } else {
            // The plus binds tighter than the stream operator, so prefix and quoted name go in as
            // a single entry. Split in two, they would be counted and joined as separate scripts.
            named << (script.isNew ? QStringLiteral("the new script ") : QString()) +
                         quotedName(script.name);
        }
    }
    // With one entry the list is just that entry. With more, all but the last are joined by commas
    // and the last follows "and": A, B and C, all known here, give "“A”, “B” and “C”".
    QString list = named.last();
    if (named.size() > 1) {
        list = named.mid(0, named.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
               named.last();
    }
    QString waiting;
    if (scripts.size() > 1) {
        // The count fills %1 first and the names fill %2 last. Since nothing is substituted after
        // the names, a title containing something like "%1" is left as written.
        waiting = QStringLiteral(
                      "Newer versions of %1 scripts from other computers haven't come through "
                      "yet: %2.")
                      .arg(scripts.size())
                      .arg(list);
    } else if (scripts.front().name.isEmpty()) {
        // A lone script without a title gets its own sentence, as there is no name to put in
        // quotes. This test comes before isNew, so an untitled script is worded as new whatever
        // that flag says.
        waiting = QStringLiteral("A new script from another computer hasn't come through yet.");
    } else if (scripts.front().isNew) {
        // Uses the bare quoted name instead of the list. The list entry already begins with "the
        // new script", which would repeat the words this sentence opens with.
        waiting = QStringLiteral("A new script from another computer, %1, hasn't come through yet.")
                      .arg(quotedName(scripts.front().name));
    } else {
        waiting =
            QStringLiteral("A newer version of %1 from another computer hasn't come through yet.")
                .arg(list);
    }
    return waiting + QStringLiteral(" Vivevod keeps trying on its own.");
}

// The longer explanation that goes with statusLineWhileOn. An empty result means there is nothing
// to explain, and the caller then shows only the common paragraph.
std::optional<QString> stateParagraph(const SyncSettingsInputs& inputs) {
    const QString waiting =
        QStringLiteral("Sync is waiting on your Vivevod account. Nothing is syncing yet.");
    // Signed in but without a session is a passing stage that the "Starting…" status already
    // covers, so no paragraph is added. Signed out, the text matches the one for the signedOut
    // kind.
    if (!inputs.state) {
        return inputs.isSignedIn ? std::nullopt : std::optional<QString>(waiting);
    }
    switch (inputs.state->kind) {
        case SettingsStateKind::signedOut:
            return waiting;
        case SettingsStateKind::preparing:
        case SettingsStateKind::unlocking:
            return QStringLiteral(
                "Vivevod is still getting set up on this computer. Nothing has synced yet.");
        case SettingsStateKind::notEnrolled:
            return QStringLiteral(
                "Sync isn't set up for your account yet, so nothing is syncing. Setting up "
                "creates your library key and protects it with a passkey on a security key "
                "or, without one, a recovery kit \u2014 it takes a moment and nothing is "
                "uploaded until it's done.");
        case SettingsStateKind::locked:
            return QStringLiteral(
                "Your library is locked on this computer. Nothing syncs until it's unlocked, "
                "and nothing is missing.");
        case SettingsStateKind::accessRevoked:
            return QStringLiteral(
                "This computer's access to your library was removed from another device, so "
                "nothing is syncing here.");
        case SettingsStateKind::failed:
            return QStringLiteral(
                "Vivevod couldn't reach your library just now, so nothing is syncing. Your "
                "writing is still in its files on this computer.");
        case SettingsStateKind::ready:
            // Waiting scripts are mentioned only in the ready state. In every other kind the
            // paragraph about the state itself takes precedence, even if the inputs list some. The
            // status line stays "On" while they wait.
            if (!inputs.waitingScripts.empty()) {
                return waitingParagraph(inputs.waitingScripts);
            }
            return std::nullopt;
    }
    return std::nullopt;
}

// Buttons offered under a switch that shows as on. Only three kinds have something to press:
// notEnrolled leads to setup, while accessRevoked and failed offer another check. The rest, locked
// included, fall to the default and show none.
QList<SyncSettingsAction> choicesWhileOn(const std::optional<SyncSessionState>& state) {
    if (!state) {
        return {};
    }
    switch (state->kind) {
        case SettingsStateKind::notEnrolled:
            return {SyncSettingsAction::setUpSync};
        case SettingsStateKind::accessRevoked:
        case SettingsStateKind::failed:
            return {SyncSettingsAction::checkAgain};
        default:
            return {};
    }
}

// Builds the switch section. The unanswered question leaves selection and isOn unset, which keeps
// "never asked" distinct from an explicit off; both on and off fill them in.
SyncDefaultControl defaultControlFor(const SyncSettingsInputs& inputs) {
    SyncDefaultControl control;
    control.title = QStringLiteral("Sync this computer");
    // A writer who asked for sync while signed out has answered the question: the switch shows
    // that answer, waiting for the sign-in that carries it out.
    const SyncPreference shown =
        inputs.preference == SyncPreference::unchosen && inputs.pendingEnableAfterSignIn
            ? SyncPreference::on
            : inputs.preference;
    // Switches on the preference as shown, not as stored. For example, unchosen with a pending
    // enable, no session and nobody signed in takes the on branch: the switch is on, the status
    // reads "Waiting for you to sign in", and claimsSyncIsOn stays false.
    switch (shown) {
        case SyncPreference::unchosen:
            control.form = SyncDefaultControl::Form::question;
            control.statusLine = QStringLiteral("You haven't been asked yet");
            control.message = QStringLiteral(
                "Vivevod hasn't asked you about sync, so nothing on this computer is syncing. "
                "Turning it on encrypts your screenplays here before anything is uploaded "
                "\u2014 Vivevod stores them and can't read them. Leaving it off changes nothing "
                "at all.");
            control.choices = {SyncSettingsAction::turnOnSync, SyncSettingsAction::declineSync};
            break;
        case SyncPreference::on: {
            control.form = SyncDefaultControl::Form::setting;
            control.selection = SyncPreference::on;
            control.isOn = true;
            control.statusLine = statusLineWhileOn(inputs);
            const auto paragraph = stateParagraph(inputs);
            control.message = paragraph ? *paragraph + QStringLiteral("\n\n") + kCommonParagraph
                                        : kCommonParagraph;
            control.choices = choicesWhileOn(inputs.state);
            // The switch showing on is only the writer's wish; this flag is true only when a
            // session exists and is ready. The two differ in every other state, such as locked or
            // failed.
            control.claimsSyncIsOn = inputs.state && inputs.state->kind == SettingsStateKind::ready;
            break;
        }
        case SyncPreference::off:
            control.form = SyncDefaultControl::Form::setting;
            control.selection = SyncPreference::off;
            control.isOn = false;
            control.statusLine = QStringLiteral("Off");
            control.message = QStringLiteral(
                "Nothing on this computer syncs. Every screenplay stays in its file here, exactly "
                "as it was.");
            break;
    }
    return control;
}

// Picks one of three account texts. Being signed in is tested first, so a pending enable that is
// still set no longer changes the wording once there is an account.
SyncAccountSection accountFor(const SyncSettingsInputs& inputs) {
    SyncAccountSection section;
    if (inputs.isSignedIn) {
        section.kind = SyncAccountSection::Kind::signedIn;
        section.title = QStringLiteral("Vivevod account");
        section.email = inputs.accountEmail;
        section.message = QStringLiteral(
            "Sync uses this account. Signing out stops sync on this computer and leaves every "
            "file where it is.");
    } else if (inputs.pendingEnableAfterSignIn) {
        // Same sign-in button as the plain case below, but the text promises that sync turns on
        // afterwards, whereas the plain one says that signing in alone does not turn it on.
        section.kind = SyncAccountSection::Kind::signInCarryingIntent;
        section.title = QStringLiteral("Finish turning on sync");
        section.message = QStringLiteral(
            "You asked to turn sync on for this computer. Sign in and Vivevod picks it up from "
            "there \u2014 sync turns on as soon as you're signed in, without asking you again.");
        section.actions = {SyncSettingsAction::signIn};
    } else {
        section.kind = SyncAccountSection::Kind::signInRequired;
        section.title = QStringLiteral("Sync needs a Vivevod account");
        section.message = QStringLiteral(
            "Sync uses your account to know which devices are yours. Signing in doesn't turn "
            "sync on by itself.");
        section.actions = {SyncSettingsAction::signIn};
    }
    return section;
}

// The wrap kind that marks a recovery code. reissueFor matches it exactly, so a wrap of any other
// kind is left out of the codes to be replaced.
const QString kRecoveryCodeKind = QStringLiteral("recovery_code");

// Decides in two steps whether a kit can be made: RecoveryKitAvailability judges the session
// state, setup progress and wrap kinds, then an offer is held back if nothing has synced. Without
// a bootstrap the kinds list is simply empty.
SyncRecoveryKitEntry recoveryKitFor(const SyncSettingsInputs& inputs,
                                    const SyncSessionState& effective) {
    using Withheld = RecoveryKitAvailability::Withheld;
    QStringList kinds;
    if (inputs.bootstrap) {
        for (const auto& wrap : inputs.bootstrap->wraps) {
            kinds << wrap.kind;
        }
    }
    RecoveryKitAvailability availability =
        RecoveryKitAvailability::evaluate(effective, inputs.isSetupInProgress, kinds);
    // A kit brings back a library's writing, so it waits until something has synced.
    if (availability.isOffer() && (!inputs.bootstrap || inputs.bootstrap->documents.empty() ||
                                   !LockedLibrarySummary::of(*inputs.bootstrap).lastSyncedAt)) {
        // Replaces only an offer, so a reason already given for withholding is kept. A bootstrap
        // with wraps but no documents, or with documents but no last sync time, ends here. The
        // missing-bootstrap test runs first and protects the two dereferences after it.
        availability = RecoveryKitAvailability::withholding(Withheld::nothingSyncedYet);
    }

    SyncRecoveryKitEntry entry;
    entry.availability = availability;
    entry.title = QStringLiteral("Recovery kit");
    if (availability.isOffer()) {
        entry.message = QStringLiteral(
            "A printed code that can rebuild your library key on a computer that has never seen "
            "your library \u2014 the way back in if every device and passkey is gone. Make one "
            "and file it somewhere safe.");
        entry.action = SyncSettingsAction::makeRecoveryKit;
        return entry;
    }
    // Reached only when there is no offer, and relies on such a value carrying its reason. Each
    // case sets a message but no action, so a withheld kit explains itself without a button.
    switch (*availability.withheld) {
        case Withheld::setupInProgress:
            entry.message = QStringLiteral(
                "You can make a recovery kit once sync has finished setting up. A code shown in "
                "the middle of setup gets clicked past, and a code clicked past is worse than "
                "none.");
            break;
        case Withheld::notSetUpYet:
            entry.message = QStringLiteral(
                "Sync isn't set up on your account yet, so there's no library key for a recovery "
                "code to rebuild. Set up sync above, write something, and Vivevod will offer you "
                "a kit.");
            break;
        case Withheld::alreadyHasOne:
            entry.message = QStringLiteral(
                "You already have a recovery code for this library, and it still works. Vivevod "
                "can't show it to you again \u2014 use \"Replace recovery kit\" to swap in a "
                "fresh code and retire this one.");
            break;
        case Withheld::nothingSyncedYet:
            entry.message = QStringLiteral(
                "Nothing has synced yet, so there's nothing for a recovery code to bring back. "
                "Vivevod offers a kit once your writing is on the server.");
            break;
        case Withheld::libraryNotUnlocked:
            entry.message = QStringLiteral(
                "Unlock your library on this computer first. A recovery kit is made from the key "
                "this computer is holding, and right now it isn't holding it.");
            break;
    }
    return entry;
}

// Counterpart of recoveryKitFor for replacing an existing code. It collects wrap ids where that
// one collects kinds, since a replacement has to know which wraps it retires.
SyncRecoveryKitReissueEntry reissueFor(const SyncSettingsInputs& inputs,
                                       const SyncSessionState& effective) {
    QStringList recoveryWrapIds;
    if (inputs.bootstrap) {
        for (const auto& wrap : inputs.bootstrap->wraps) {
            if (wrap.kind == kRecoveryCodeKind) {
                recoveryWrapIds << wrap.id;
            }
        }
    }
    SyncRecoveryKitReissueEntry entry;
    entry.availability = RecoveryKitReissueAvailability::evaluate(
        effective, inputs.isSetupInProgress, recoveryWrapIds);
    entry.title = QStringLiteral("Replace recovery kit");
    if (entry.availability.isOffer()) {
        entry.message = QStringLiteral(
            "Make a fresh recovery code and switch the old one off. Use this if the old code was "
            "lost or you're not sure where it ended up \u2014 the moment the new one is saved, "
            "any card you printed before stops working.");
        entry.action = SyncSettingsAction::reissueRecoveryKit;
        // The ids come from the availability result rather than the local list, so the entry
        // carries exactly what the evaluation approved. When replacement isn't offered, message,
        // action and ids all stay empty and only the title is set.
        entry.previousRecoveryWrapIds = entry.availability.previousRecoveryWrapIds;
    }
    return entry;
}

}  // namespace

QString syncSettingsActionTitle(SyncSettingsAction action) {
    switch (action) {
        case SyncSettingsAction::turnOnSync:
            return QStringLiteral("Turn on sync");
        case SyncSettingsAction::declineSync:
            return QStringLiteral("Not on this computer");
        case SyncSettingsAction::signIn:
            return QStringLiteral("Sign in");
        case SyncSettingsAction::makeRecoveryKit:
            return QStringLiteral("Make a recovery kit");
        case SyncSettingsAction::reissueRecoveryKit:
            return QStringLiteral("Replace recovery kit");
        case SyncSettingsAction::setUpSync:
            return QStringLiteral("Set up sync");
        case SyncSettingsAction::checkAgain:
            return QStringLiteral("Check again");
    }
    return {};
}

// Two wordings, because the effect differs in timing: this computer locks as soon as the writer
// confirms, while another device learns of it only when it next reaches the server. Only the first
// sets warningLine, so its presence also tells the cases apart.
SyncRevokeConfirmation SyncRevokeConfirmation::make(const QString& deviceName,
                                                    bool isThisComputer) {
    SyncRevokeConfirmation confirmation;
    confirmation.dismissButtonTitle = QStringLiteral("Cancel");
    confirmation.isThisComputer = isThisComputer;
    if (isThisComputer) {
        // Held once and used twice, as the separate warning line and as the opening of the
        // message, so the two cannot drift apart.
        const QString warning = QStringLiteral("This is the computer you're using right now.");
        confirmation.prompt = QStringLiteral("Revoke this computer's access to your library?");
        confirmation.confirmButtonTitle = QStringLiteral("Revoke This Computer's Access");
        confirmation.warningLine = warning;
        confirmation.message =
            warning + QStringLiteral("\n\n'") + deviceName +
            QStringLiteral(
                "' loses its own way to unlock your library, and this computer locks itself "
                "right away \u2014 Vivevod forgets the key it's holding here as soon as you "
                "confirm. To open your library on this computer again you'd need a passkey, "
                "another device that still has access, or your recovery kit.\n\nNothing is "
                "deleted. Every screenplay stays in its file here and on Vivevod's servers.");
    } else {
        confirmation.prompt =
            QStringLiteral("Revoke '") + deviceName + QStringLiteral("' access to your library?");
        confirmation.confirmButtonTitle = QStringLiteral("Revoke Access");
        confirmation.message =
            QStringLiteral("'") + deviceName +
            QStringLiteral(
                "' loses its own way to unlock your library. The next time it reaches Vivevod, "
                "it forgets the key it was holding and locks itself out.\n\nIt isn't an instant "
                "cut-off, and it isn't a guarantee: a device that's switched off, offline, or no "
                "longer running Vivevod can't be reached, and anything already copied off it is "
                "beyond recall. If that device was stolen, treat what's on it as read. Nothing "
                "is deleted \u2014 your documents, this computer, and your other devices are "
                "untouched, and the device stays listed on your account.");
    }
    return confirmation;
}

// Matches lower-case identifiers exactly. An unknown one is returned unchanged, so "freebsd" is
// shown as "freebsd" rather than as an empty label.
QString SyncDeviceRow::platformLabelFor(const QString& platform) {
    if (platform == QStringLiteral("macos")) {
        return QStringLiteral("Mac");
    }
    if (platform == QStringLiteral("ios")) {
        return QStringLiteral("iPhone or iPad");
    }
    if (platform == QStringLiteral("linux")) {
        return QStringLiteral("Linux");
    }
    return platform;
}

// A time that doesn't parse, an empty one included, gives no line at all instead of a misleading
// date. The current time is passed in, so all rows of one presentation are measured against the
// same moment.
std::optional<QString> SyncDeviceRow::lastSeenLineFor(const QString& lastSeenAt,
                                                      const QDateTime& now) {
    const auto seen = parseInternetDateTime(lastSeenAt);
    if (!seen) {
        return std::nullopt;
    }
    return QStringLiteral("Last seen ") + relativeDayDescription(*seen, now);
}

SyncDeviceRow SyncDeviceRow::make(const sync::SyncDeviceRecord& device,
                                  const std::vector<sync::SyncKeyWrapRecord>& wraps,
                                  const std::optional<QString>& currentDeviceId,
                                  const QDateTime& now) {
    SyncDeviceRow row;
    row.deviceId = device.id;
    row.name = device.displayName;
    row.platformLabel = platformLabelFor(device.platform);
    row.lastSeenLine = lastSeenLineFor(device.lastSeenAt, now);
    // Without a known current device id, no row is marked as this computer, and each then gets the
    // wording for another device.
    row.isThisComputer = currentDeviceId && *currentDeviceId == device.id;
    for (const auto& wrap : wraps) {
        // A wrap without a device id belongs to no row. It still counts below as another way into
        // the library.
        if (wrap.deviceId && *wrap.deviceId == device.id) {
            row.unlockWrapIds << wrap.id;
        }
    }
    using Refused = SyncDeviceRevocation::Refused;
    // Must come before the all_of test, which is true for an empty range: with no wraps on the
    // account, a device would otherwise be told that it holds the last unlock path when it holds
    // none.
    if (row.unlockWrapIds.isEmpty()) {
        row.revocation.value = SyncDeviceRevocation::Refusal{
            Refused::noUnlockPathToRevoke,
            row.isThisComputer
                ? QStringLiteral(
                      "This is the computer you're using right now. It has no unlock path of its "
                      "own, so there's nothing here to revoke. That says nothing about whether "
                      "your library is open on this computer right now \u2014 the status at the "
                      "top of this pane does.")
                : QStringLiteral(
                      "This device has no unlock path of its own, so there's nothing here to "
                      "revoke. That isn't the same as being shut out \u2014 passkeys and recovery "
                      "codes belong to your account rather than to any one device, and they "
                      "still work from there.")};
    } else if (std::ranges::all_of(wraps, [&](const sync::SyncKeyWrapRecord& wrap) {
                   return row.unlockWrapIds.contains(wrap.id);
               })) {
        // Reached when every wrap on the account is this device's. With w1 and w2 both held by A,
        // A is refused here. If w2 has no device or belongs to B, the test fails and revoking A is
        // offered, because w2 still opens the library.
        row.revocation.value = SyncDeviceRevocation::Refusal{
            Refused::lastUnlockPath,
            QStringLiteral(
                "This is the last way anything can unlock your library. Revoking it would leave "
                "Vivevod holding your screenplays encrypted with a key that no device, no "
                "passkey and no recovery code could ever open again \u2014 and nobody, Vivevod "
                "included, could undo that. Make a recovery kit first, then come back.")};
    } else {
        row.revocation.value = SyncRevokeConfirmation::make(row.name, row.isThisComputer);
    }
    return row;
}

// Explains an empty device list, and gives no note when there are rows to show. The checks run in
// the order the writer would meet the obstacles: signing in first, then having a session.
std::optional<QString> SyncSettingsPresentation::devicesNoteFor(const SyncSettingsInputs& inputs) {
    if (inputs.bootstrap && !inputs.bootstrap->devices.empty()) {
        return std::nullopt;
    }
    if (!inputs.isSignedIn) {
        return QStringLiteral("Vivevod lists the devices on your account once you're signed in.");
    }
    if (!inputs.state) {
        return QStringLiteral("Vivevod lists the devices on your account once sync is on.");
    }
    return QStringLiteral("No devices are enrolled on your account yet.");
}

SyncSettingsPresentation SyncSettingsPresentation::make(const SyncSettingsInputs& inputs) {
    // Having no session counts as signed out for the recovery sections, whose evaluations need a
    // definite state. The switch and the devices note read the original optional instead, and
    // isInert records that it was empty.
    const SyncSessionState effective =
        inputs.state.value_or(SyncSessionState::of(SettingsStateKind::signedOut));
    SyncSettingsPresentation presentation;
    presentation.defaultControl = defaultControlFor(inputs);
    presentation.account = accountFor(inputs);
    presentation.recoveryKit = recoveryKitFor(inputs, effective);
    presentation.recoveryKitReissue = reissueFor(inputs, effective);
    if (inputs.bootstrap) {
        // Rows keep the bootstrap's order. Each gets the account's full wrap list, not just its
        // own share, because whether a device holds the last way in depends on the others' wraps.
        for (const auto& device : inputs.bootstrap->devices) {
            presentation.devices << SyncDeviceRow::make(device, inputs.bootstrap->wraps,
                                                        inputs.currentDeviceId, inputs.now);
        }
    }
    presentation.devicesNote = devicesNoteFor(inputs);
    presentation.isInert = !inputs.state;
    return presentation;
}

}  // namespace vivevod

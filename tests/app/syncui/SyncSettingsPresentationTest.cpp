/*
 * Checks the sync settings pane's presentation layer by feeding it plain values and comparing the
 * texts, choices and availability that come back. Small builders make sessions, key wraps, devices
 * and documents. inputsWith gathers the basics into one SyncSettingsInputs, and a test adds what
 * else it needs before calling SyncSettingsPresentation::make. Larger cases are tables: a _data
 * slot fills rows and the slot of the same name fetches and checks them. Texts and refusals of
 * single device rows are checked by calling SyncDeviceRow::make and SyncRevokeConfirmation::make
 * directly. The clock is always passed in, so no result depends on when the tests run.
 */
#include "support/TestRegistry.h"

#include "syncui/SyncSettingsPresentation.h"

#include <QTest>
#include <QTimeZone>

using namespace vivevod;
using SettingsKind = SyncSessionState::Kind;
using SettingsAction = SyncSettingsAction;
using Withheld = RecoveryKitAvailability::Withheld;
using ReissueWithheld = RecoveryKitReissueAvailability::Withheld;
using Refused = SyncDeviceRevocation::Refused;

// Qt Test keeps table cells as QVariant, so a type used with addColumn and QFETCH has to be known
// to the meta-type system. The macro must stand at global scope and before the first use of the
// type, which is why these lines precede the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<SyncSessionState>)
Q_DECLARE_METATYPE(SyncPreference)
Q_DECLARE_METATYPE(QList<SyncSettingsAction>)
Q_DECLARE_METATYPE(RecoveryKitAvailability)
Q_DECLARE_METATYPE(std::optional<RecoveryKitReissueAvailability::Withheld>)
Q_DECLARE_METATYPE(std::optional<SyncDeviceRevocation::Refused>)
Q_DECLARE_METATYPE(sync::SyncBootstrap)
Q_DECLARE_METATYPE(std::vector<SyncWaitingScript>)

namespace {

// Fixed "now" for inputs built by inputsWith, so wording that depends on the date cannot change
// from one day to the next. rowLabels uses its own, later hour.
const QDateTime kSettingsNow(QDate(2026, 3, 14), QTime(15, 0), Qt::UTC);
// Closing paragraph of the switch's message whenever the preference is on. Tests append it after a
// blank line, or expect it alone when there is nothing more specific to say.
const QString kCommon = QStringLiteral(
    "New documents sync as you write them. You can stop syncing any single document from its "
    "status chip.");

// Returns the optional rather than the bare state because Qt Test requires a streamed cell to have
// exactly its column's type, and the state columns hold std::optional<SyncSessionState>.
std::optional<SyncSessionState> stateOf(SettingsKind kind) {
    return SyncSessionState::of(kind);
}

// Builds a key wrap, one way of unlocking the library. Leaving out deviceId makes a wrap that
// belongs to the account and not to a device, a difference the revocation cases rest on.
sync::SyncKeyWrapRecord wrapOf(const QString& id, const QString& kind,
                               std::optional<QString> deviceId = std::nullopt) {
    sync::SyncKeyWrapRecord wrap;
    wrap.id = id;
    wrap.kind = kind;
    wrap.deviceId = std::move(deviceId);
    return wrap;
}

// Builds a device whose display name derives from its id, so "A" becomes "Desk A". The default
// lastSeenAt is an empty string, which yields no "Last seen" line.
sync::SyncDeviceRecord deviceOf(const QString& id, const QString& platform = "linux",
                                const QString& lastSeenAt = {}) {
    sync::SyncDeviceRecord device;
    device.id = id;
    device.platform = platform;
    device.displayName = QStringLiteral("Desk ") + id;
    device.lastSeenAt = lastSeenAt;
    return device;
}

// Takes the date as raw text so that cases can pass strings that do not parse as well as valid
// timestamps.
sync::SyncDocumentRecord documentUpdatedAt(const QString& updatedAt) {
    sync::SyncDocumentRecord document;
    document.updatedAt = updatedAt;
    return document;
}

// Sets only the four inputs shared by the pane tests. Everything else keeps its default, so a test
// that needs a bootstrap, a current device, a pending request or waiting scripts must set it on
// the returned value.
SyncSettingsInputs inputsWith(SyncPreference preference, std::optional<SyncSessionState> state,
                              bool signedIn) {
    SyncSettingsInputs inputs;
    inputs.preference = preference;
    inputs.state = std::move(state);
    inputs.isSignedIn = signedIn;
    inputs.now = kSettingsNow;
    return inputs;
}

}  // namespace

// Qt Test runs each private slot as a test, and calls a slot's _data partner first to get its
// rows. QFETCH looks a column up by the variable's name, so renaming a column means renaming the
// fetched variable too.
class SyncSettingsPresentationTest : public QObject {
    Q_OBJECT
  private slots:
    // Covers the switch for the three preferences, then walks through the session states with the
    // preference on. The paragraph column holds only the state's own text, since the check adds
    // the common paragraph itself.
    void syncSwitch_data() {
        QTest::addColumn<SyncPreference>("preference");
        QTest::addColumn<std::optional<SyncSessionState>>("state");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<QString>("paragraph");  // before the common one; "-": question text
        QTest::addColumn<QList<SyncSettingsAction>>("choices");
        QTest::addColumn<bool>("claimsOn");
        const QString waiting =
            QStringLiteral("Sync is waiting on your Vivevod account. Nothing is syncing yet.");
        const QString gettingSetUp = QStringLiteral(
            "Vivevod is still getting set up on this computer. Nothing has synced yet.");
        const QList<SettingsAction> none;
        const auto on = SyncPreference::on;
        QTest::newRow("unchosen, ready")
            << SyncPreference::unchosen << stateOf(SettingsKind::ready) << true
            << "You haven't been asked yet"
            << "-" << QList<SettingsAction>{SettingsAction::turnOnSync, SettingsAction::declineSync}
            << false;
        // Turning sync off leaves no choices to answer, unlike the unchosen row above, even though
        // the session is equally ready.
        QTest::newRow("off, ready")
            << SyncPreference::off << stateOf(SettingsKind::ready) << true << "Off"
            << "-" << none << false;
        // An empty paragraph means the message is expected to be the common text alone, with no
        // blank line in front of it.
        QTest::newRow("on, no session, signed in")
            << on << std::optional<SyncSessionState>() << true << "Starting\u2026"
            << "" << none << false;
        QTest::newRow("on, no session, signed out")
            << on << std::optional<SyncSessionState>() << false << "Waiting for you to sign in"
            << waiting << none << false;
        // The session reports signed out while the account flag says signed in. The session wins,
        // and the row expects the same texts as the signed-out row above.
        QTest::newRow("signedOut") << on << stateOf(SettingsKind::signedOut) << true
                                   << "Waiting for you to sign in" << waiting << none << false;
        QTest::newRow("preparing") << on << stateOf(SettingsKind::preparing) << true
                                   << "Starting\u2026" << gettingSetUp << none << false;
        QTest::newRow("unlocking") << on << stateOf(SettingsKind::unlocking) << true
                                   << "Unlocking\u2026" << gettingSetUp << none << false;
        QTest::newRow("notEnrolled")
            << on << stateOf(SettingsKind::notEnrolled) << true << "Not set up yet"
            << "Sync isn't set up for your account yet, so nothing is syncing. Setting up creates "
               "your library key and protects it with a passkey on a security key or, without "
               "one, a recovery kit \u2014 it takes a moment and nothing is uploaded until it's "
               "done."
            << QList<SettingsAction>{SettingsAction::setUpSync} << false;
        QTest::newRow("locked") << on << stateOf(SettingsKind::locked) << true
                                << "Locked on this computer"
                                << "Your library is locked on this computer. Nothing syncs until "
                                   "it's unlocked, and nothing is missing."
                                << none << false;
        QTest::newRow("accessRevoked")
            << on << stateOf(SettingsKind::accessRevoked) << true
            << "This computer's access was removed"
            << "This computer's access to your library was removed from another device, so "
               "nothing is syncing here."
            << QList<SettingsAction>{SettingsAction::checkAgain} << false;
        QTest::newRow("failed") << on << stateOf(SettingsKind::failed) << true << "Needs attention"
                                << "Vivevod couldn't reach your library just now, so nothing is "
                                   "syncing. Your writing is still in its files on this computer."
                                << QList<SettingsAction>{SettingsAction::checkAgain} << false;
        // The one row where claimsSyncIsOn is expected to be true: the preference is on and the
        // session is ready. A preference of on with any other state must not claim that sync is
        // running.
        QTest::newRow("ready") << on << stateOf(SettingsKind::ready) << true << "On"
                               << "" << none << true;
    }
    void syncSwitch() {
        QFETCH(SyncPreference, preference);
        QFETCH(std::optional<SyncSessionState>, state);
        QFETCH(bool, signedIn);
        QFETCH(QString, statusLine);
        QFETCH(QString, paragraph);
        QFETCH(QList<SyncSettingsAction>, choices);
        QFETCH(bool, claimsOn);
        // The presentation is kept in a local because the next line binds a reference to a part of
        // it.
        const auto p = SyncSettingsPresentation::make(inputsWith(preference, state, signedIn));
        const SyncDefaultControl& control = p.defaultControl;
        QCOMPARE(control.title, QStringLiteral("Sync this computer"));
        QCOMPARE(control.statusLine, statusLine);
        QCOMPARE(control.choices, choices);
        QCOMPARE(control.claimsSyncIsOn, claimsOn);
        // Inertness depends on the session alone: with no session the pane is inert, whatever the
        // preference or the sign-in flag says.
        QCOMPARE(p.isInert, !state.has_value());
        // An unanswered preference is shown as a question, so neither position may appear
        // preselected. Both optionals must be empty here, which is different from holding false or
        // "unchosen".
        if (preference == SyncPreference::unchosen) {
            QCOMPARE(control.form, SyncDefaultControl::Form::question);
            QVERIFY(!control.isOn && !control.selection);
        } else {
            QCOMPARE(control.form, SyncDefaultControl::Form::setting);
            QCOMPARE(control.isOn, std::optional<bool>(preference == SyncPreference::on));
            QCOMPARE(control.selection, std::optional<SyncPreference>(preference));
        }
        // With waiting as the paragraph, the expected message is waiting, a blank line, then
        // kCommon. With an empty paragraph it is kCommon alone.
        if (preference == SyncPreference::on) {
            QCOMPARE(control.message,
                     paragraph.isEmpty() ? kCommon : paragraph + QStringLiteral("\n\n") + kCommon);
        } else {
            // The "-" cells are not compared with anything. For the question and for off, the
            // check is only that the promise about new documents syncing is absent.
            QVERIFY(!control.message.contains(kCommon));
        }
    }

    // While sync is on, the scripts a newer version of which has not come through from another
    // computer are named, a script not on this computer yet as a new one, by its title where
    // the synced library gives one.
    void waitingScriptsAreNamed_data() {
        QTest::addColumn<std::vector<SyncWaitingScript>>("scripts");
        QTest::addColumn<QString>("paragraph");
        using Scripts = std::vector<SyncWaitingScript>;
        // Starts with a space because it is joined to the end of a finished sentence within the
        // same paragraph.
        const QString trying = QStringLiteral(" Vivevod keeps trying on its own.");
        QTest::newRow("one") << Scripts{{"Pilot", false}}
                             << QStringLiteral(
                                    "A newer version of \u201CPilot\u201D from another "
                                    "computer hasn't come through yet.") +
                                    trying;
        // The flag marks a script that is not on this computer yet. With no title to show, the
        // sentence falls back to "A new script" instead of printing empty quotation marks.
        QTest::newRow("a new one") << Scripts{{"", true}}
                                   << QStringLiteral(
                                          "A new script from another computer hasn't "
                                          "come through yet.") +
                                          trying;
        QTest::newRow("a new one with its title")
            << Scripts{{"Wharf Night", true}}
            << QStringLiteral(
                   "A new script from another computer, \u201CWharf Night\u201D, hasn't come "
                   "through yet.") +
                   trying;
        // Several scripts share one sentence that gives their number and then lists them in input
        // order, with commas and a final "and". The list mixes titled and untitled entries, so
        // {"", true} becomes "a new script" and {"Wharf Night", true} becomes "the new script"
        // with its title.
        QTest::newRow("four")
            << Scripts{{"Pilot", false}, {"", true}, {"Wharf Night", true}, {"Notes", false}}
            << QStringLiteral(
                   "Newer versions of 4 scripts from other computers haven't come through yet: "
                   "\u201CPilot\u201D, a new script, the new script \u201CWharf Night\u201D and "
                   "\u201CNotes\u201D.") +
                   trying;
    }
    void waitingScriptsAreNamed() {
        QFETCH(std::vector<SyncWaitingScript>, scripts);
        QFETCH(QString, paragraph);
        auto inputs = inputsWith(SyncPreference::on, stateOf(SettingsKind::ready), true);
        inputs.waitingScripts = scripts;
        // Takes a copy of the control, since the presentation it comes from is a temporary that
        // ends with this statement.
        const SyncDefaultControl control = SyncSettingsPresentation::make(inputs).defaultControl;
        // Scripts still on their way do not change the status: the switch keeps saying "On" and
        // only the message grows, with their paragraph placed before the common one.
        QCOMPARE(control.statusLine, QStringLiteral("On"));
        QCOMPARE(control.message, paragraph + QStringLiteral("\n\n") + kCommon);
    }

    // Asked for while signed out (setup, a script's bar or this pane), sync is the writer's
    // answer waiting for a sign-in: the switch is on and says so, never "You haven't been asked
    // yet" beside "You asked to turn sync on".
    void askedForWhileSignedOut() {
        // The stored preference is still unchosen, which alone would give the question form. The
        // pending flag set next has to override it and produce the setting form, switched on.
        auto inputs = inputsWith(SyncPreference::unchosen, std::nullopt, false);
        inputs.pendingEnableAfterSignIn = true;
        const auto p = SyncSettingsPresentation::make(inputs);
        QCOMPARE(p.defaultControl.form, SyncDefaultControl::Form::setting);
        QCOMPARE(p.defaultControl.isOn, std::optional<bool>(true));
        QCOMPARE(p.defaultControl.selection, std::optional<SyncPreference>(SyncPreference::on));
        QCOMPARE(p.defaultControl.statusLine, QStringLiteral("Waiting for you to sign in"));
        QVERIFY(p.defaultControl.message.startsWith(QStringLiteral("Sync is waiting on your")));
        QVERIFY(p.defaultControl.choices.isEmpty());
        // The switch stands at on, yet sync must not be claimed as running, because the sign-in it
        // waits for has not happened.
        QVERIFY(!p.defaultControl.claimsSyncIsOn);
        QCOMPARE(p.account.kind, SyncAccountSection::Kind::signInCarryingIntent);
    }

    // Steps one inputs object through the account states. Each step keeps what earlier ones set,
    // so the order of the blocks matters.
    void accountSection() {
        auto inputs = inputsWith(SyncPreference::on, std::nullopt, true);
        auto account = SyncSettingsPresentation::make(inputs).account;
        QCOMPARE(account.kind, SyncAccountSection::Kind::signedIn);
        QVERIFY(!account.email);  // a signed-in account without a known address
        QVERIFY(account.actions.isEmpty());
        inputs.accountEmail = QStringLiteral("writer@example.com");
        QCOMPARE(SyncSettingsPresentation::make(inputs).account.email, inputs.accountEmail);

        // The address set above stays in the inputs on purpose: the check below that no email is
        // shown proves that signing out hides it, not merely that none was given.
        inputs.isSignedIn = false;
        account = SyncSettingsPresentation::make(inputs).account;
        QCOMPARE(account.kind, SyncAccountSection::Kind::signInRequired);
        QCOMPARE(account.title, QStringLiteral("Sync needs a Vivevod account"));
        QVERIFY(!account.email);
        QCOMPARE(account.actions, QList<SettingsAction>{SettingsAction::signIn});
        // The pending request changes the kind and the title, while the single action remains
        // signing in.
        inputs.pendingEnableAfterSignIn = true;
        account = SyncSettingsPresentation::make(inputs).account;
        QCOMPARE(account.kind, SyncAccountSection::Kind::signInCarryingIntent);
        QCOMPARE(account.title, QStringLiteral("Finish turning on sync"));
        QCOMPARE(account.actions, QList<SettingsAction>{SettingsAction::signIn});
    }

    // Each row expects two results from the same inputs: whether a first recovery kit can be made,
    // and whether an existing one can be replaced.
    void recoveryEntries_data() {
        QTest::addColumn<std::optional<SyncSessionState>>("state");
        QTest::addColumn<bool>("setup");
        QTest::addColumn<sync::SyncBootstrap>("bootstrap");
        QTest::addColumn<RecoveryKitAvailability>("kit");
        QTest::addColumn<std::optional<ReissueWithheld>>("reissue");  // none: offered
        sync::SyncBootstrap empty;
        sync::SyncBootstrap unreadable;
        // Two listed documents whose dates cannot be read. They must count as nothing synced yet,
        // the same as an empty list.
        unreadable.documents = {documentUpdatedAt("yesterday"), documentUpdatedAt("")};
        sync::SyncBootstrap synced = unreadable;
        // One readable date among the unreadable ones is enough to count as synced. The passkey
        // wrap added next is no recovery kit, so making a first kit is still open.
        synced.documents.push_back(documentUpdatedAt("2026-03-13T10:00:00.250Z"));
        synced.wraps = {wrapOf("p1", "passkey_prf")};
        sync::SyncBootstrap withKit = synced;
        // Two recovery wraps surround a passkey, so the check on previousRecoveryWrapIds shows
        // both that other kinds are filtered out and that the order is kept: r1, then r2.
        withKit.wraps = {wrapOf("r1", "recovery_code"), wrapOf("p1", "passkey_prf"),
                         wrapOf("r2", "recovery_code")};
        const auto withheld = [](Withheld why) {
            return RecoveryKitAvailability::withholding(why);
        };
        const auto ready = stateOf(SettingsKind::ready);
        // Setup in progress takes precedence. The same ready session and bootstrap without it give
        // "already has one" and an offered replacement, as in the last row.
        QTest::newRow("setup in progress, ready")
            << ready << true << withKit << withheld(Withheld::setupInProgress)
            << std::optional(ReissueWithheld::setupInProgress);
        QTest::newRow("no session") << std::optional<SyncSessionState>() << false << withKit
                                    << withheld(Withheld::libraryNotUnlocked)
                                    << std::optional(ReissueWithheld::libraryNotUnlocked);
        // The two entries give different reasons here: the kit says setup has not been done, while
        // the replacement reports only that the library is not unlocked.
        QTest::newRow("notEnrolled") << stateOf(SettingsKind::notEnrolled) << false << empty
                                     << withheld(Withheld::notSetUpYet)
                                     << std::optional(ReissueWithheld::libraryNotUnlocked);
        QTest::newRow("locked") << stateOf(SettingsKind::locked) << false << withKit
                                << withheld(Withheld::libraryNotUnlocked)
                                << std::optional(ReissueWithheld::libraryNotUnlocked);
        QTest::newRow("ready, nothing listed")
            << ready << false << empty << withheld(Withheld::nothingSyncedYet)
            << std::optional(ReissueWithheld::noExistingKit);
        QTest::newRow("ready, no readable date")
            << ready << false << unreadable << withheld(Withheld::nothingSyncedYet)
            << std::optional(ReissueWithheld::noExistingKit);
        // Documents have synced and no recovery wrap exists, so making a kit is offered and
        // replacing one is not. The next row adds recovery wraps and turns both answers round.
        QTest::newRow("ready, synced")
            << ready << false << synced << RecoveryKitAvailability::offer()
            << std::optional(ReissueWithheld::noExistingKit);
        QTest::newRow("ready, has a kit")
            << ready << false << withKit << withheld(Withheld::alreadyHasOne)
            << std::optional<ReissueWithheld>();
    }
    void recoveryEntries() {
        QFETCH(std::optional<SyncSessionState>, state);
        QFETCH(bool, setup);
        QFETCH(sync::SyncBootstrap, bootstrap);
        QFETCH(RecoveryKitAvailability, kit);
        QFETCH(std::optional<ReissueWithheld>, reissue);
        auto inputs = inputsWith(SyncPreference::on, state, true);
        inputs.isSetupInProgress = setup;
        inputs.bootstrap = bootstrap;
        const auto p = SyncSettingsPresentation::make(inputs);
        QCOMPARE(p.recoveryKit.title, QStringLiteral("Recovery kit"));
        QCOMPARE(p.recoveryKit.availability, kit);
        // The action must be present exactly when the kit is offered, so a withheld kit has no
        // button.
        QCOMPARE(p.recoveryKit.action,
                 kit.isOffer() ? std::optional(SettingsAction::makeRecoveryKit) : std::nullopt);
        // The kit entry explains itself even when withheld. The replacement entry differs: when
        // withheld, its message, action and wrap ids must all be empty.
        QVERIFY(!p.recoveryKit.message.isEmpty());
        QCOMPARE(p.recoveryKitReissue.title, QStringLiteral("Replace recovery kit"));
        QCOMPARE(p.recoveryKitReissue.availability.withheld, reissue);
        if (reissue) {
            QVERIFY(p.recoveryKitReissue.message.isEmpty());
            QVERIFY(!p.recoveryKitReissue.action);
            QVERIFY(p.recoveryKitReissue.previousRecoveryWrapIds.isEmpty());
        } else {
            QCOMPARE(p.recoveryKitReissue.action,
                     std::optional(SettingsAction::reissueRecoveryKit));
            QCOMPARE(p.recoveryKitReissue.previousRecoveryWrapIds,
                     (QStringList{QStringLiteral("r1"), QStringLiteral("r2")}));
            QVERIFY(p.recoveryKitReissue.message.startsWith("Make a fresh recovery code"));
        }
    }

    // The expected list has one entry per device, in the order the bootstrap lists them.
    void deviceRevocation_data() {
        QTest::addColumn<sync::SyncBootstrap>("bootstrap");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QList<std::optional<Refused>>>("expected");  // none: offered
        sync::SyncBootstrap ownOnly;
        ownOnly.devices = {deviceOf("A"), deviceOf("B")};
        // Both wraps belong to A, the passkey included, so revoking A would leave none:
        // lastUnlockPath. B has no wrap of its own, so there is nothing to revoke there.
        ownOnly.wraps = {wrapOf("a1", "device", "A"), wrapOf("a2", "passkey_prf", "A")};
        QTest::newRow("this computer holds every wrap")
            << ownOnly << "A"
            << QList<std::optional<Refused>>{Refused::lastUnlockPath,
                                             Refused::noUnlockPathToRevoke};
        sync::SyncBootstrap passkey;
        passkey.devices = {deviceOf("A"), deviceOf("B")};
        // The passkey names no device, so it survives when a1 is removed and A can be revoked. B
        // is still refused because the account's passkey does not count as B's own.
        passkey.wraps = {wrapOf("p", "passkey_prf"), wrapOf("a1", "device", "A")};
        QTest::newRow("an account passkey remains")
            << passkey << ""
            << QList<std::optional<Refused>>{std::nullopt, Refused::noUnlockPathToRevoke};
        sync::SyncBootstrap recovery;
        recovery.devices = {deviceOf("A")};
        recovery.wraps = {wrapOf("a1", "device", "A"), wrapOf("r", "recovery_code")};
        QTest::newRow("a recovery code remains")
            << recovery << "A" << QList<std::optional<Refused>>{std::nullopt};
        sync::SyncBootstrap twoDevices;
        // B comes before A here, so a presentation that sorted its rows by id would fail the id
        // comparison. Each device's wrap leaves the other's in place, and both can be revoked.
        twoDevices.devices = {deviceOf("B"), deviceOf("A")};
        twoDevices.wraps = {wrapOf("a1", "device", "A"), wrapOf("b1", "device", "B")};
        QTest::newRow("two devices, server order kept")
            << twoDevices << "A" << QList<std::optional<Refused>>{std::nullopt, std::nullopt};
    }
    void deviceRevocation() {
        QFETCH(sync::SyncBootstrap, bootstrap);
        QFETCH(QString, current);
        QFETCH(QList<std::optional<Refused>>, expected);
        auto inputs = inputsWith(SyncPreference::on, stateOf(SettingsKind::ready), true);
        inputs.bootstrap = bootstrap;
        // An empty cell leaves currentDeviceId unset, standing for a computer that does not know
        // its own device. No row may then be marked as this computer.
        if (!current.isEmpty()) {
            inputs.currentDeviceId = current;
        }
        const auto p = SyncSettingsPresentation::make(inputs);
        QVERIFY(!p.devicesNote);
        // Must come before the loop: QCOMPARE leaves the test on a mismatch, which keeps the
        // indexing of expected and bootstrap.devices within range.
        QCOMPARE(p.devices.size(), expected.size());
        for (qsizetype i = 0; i < p.devices.size(); ++i) {
            const SyncDeviceRow& row = p.devices[i];
            QCOMPARE(row.deviceId, bootstrap.devices[size_t(i)].id);
            QCOMPARE(row.isThisComputer, row.deviceId == current);
            // Wrap ids in the table start with their device's letter in lower case, such as a1 for
            // A. An account-wide wrap like "p" or "r" in a row's list would fail here.
            for (const QString& id : row.unlockWrapIds) {
                QVERIFY(id.startsWith(row.deviceId.toLower()));
            }
            if (expected[i]) {
                QVERIFY(row.revocation.refusal());
                QCOMPARE(row.revocation.refusal()->reason, *expected[i]);
            } else {
                QVERIFY(row.revocation.confirmation());
                // Compares the whole confirmation with one built from the row's own name and flag,
                // so the wording itself is left to refusalAndConfirmationTexts.
                QCOMPARE(*row.revocation.confirmation(),
                         SyncRevokeConfirmation::make(row.name, row.isThisComputer));
            }
        }
    }

    void refusalAndConfirmationTexts() {
        // Neither wrap belongs to device A, so A is refused in both cases below. Only the current
        // device id changes, and with it the opening of the explanation.
        const std::vector<sync::SyncKeyWrapRecord> wraps = {wrapOf("p", "passkey_prf"),
                                                            wrapOf("b1", "device", "B")};
        const auto other =
            SyncDeviceRow::make(deviceOf("A"), wraps, QStringLiteral("B"), kSettingsNow);
        QVERIFY(other.revocation.refusal()->explanation.startsWith(
            "This device has no unlock path of its own"));
        const auto mine =
            SyncDeviceRow::make(deviceOf("A"), wraps, QStringLiteral("A"), kSettingsNow);
        QVERIFY(mine.revocation.refusal()->explanation.startsWith(
            "This is the computer you're using right now. It has no unlock path"));

        const auto away = SyncRevokeConfirmation::make(QStringLiteral("Laptop"), false);
        QCOMPARE(away.prompt, QStringLiteral("Revoke 'Laptop' access to your library?"));
        QCOMPARE(away.confirmButtonTitle, QStringLiteral("Revoke Access"));
        QCOMPARE(away.dismissButtonTitle, QStringLiteral("Cancel"));
        QVERIFY(!away.warningLine);
        QVERIFY(away.message.startsWith(
            "'Laptop' loses its own way to unlock your library. The next time it reaches"));
        // One blank line means two paragraphs. The version for this computer has two blank lines,
        // because the warning comes first as a paragraph of its own.
        QCOMPARE(away.message.count(QStringLiteral("\n\n")), 1);
        QVERIFY(away.message.endsWith("the device stays listed on your account."));

        const auto here = SyncRevokeConfirmation::make(QStringLiteral("Desk"), true);
        QCOMPARE(here.prompt, QStringLiteral("Revoke this computer's access to your library?"));
        QCOMPARE(here.confirmButtonTitle, QStringLiteral("Revoke This Computer's Access"));
        // The warning appears twice for this computer: in its own field and again as the opening
        // of the message.
        QCOMPARE(here.warningLine,
                 std::optional<QString>("This is the computer you're using right now."));
        QVERIFY(here.message.startsWith(
            "This is the computer you're using right now.\n\n'Desk' loses its own way to unlock "
            "your library, and this computer locks itself right away \u2014 Vivevod forgets"));
        QCOMPARE(here.message.count(QStringLiteral("\n\n")), 2);
        QVERIFY(here.message.endsWith("on Vivevod's servers."));
        // Guards the joins between sentence fragments, where a doubled space is easy to introduce.
        QVERIFY(!here.message.contains("  "));
    }

    // Covers the platform names and the date formats together; a date that is empty or cannot be
    // parsed must give no line.
    void rowLabels_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("lastSeenAt");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("line");  // "" for none
        QTest::newRow("linux, fractional today") << "linux"
                                                 << "2026-03-14T11:00:00.123Z"
                                                 << "Linux"
                                                 << "Last seen today";
        // Measured from the 23:00 used by the test, this is 36 hours earlier and still
        // "yesterday", since the wording counts calendar days.
        QTest::newRow("macos, whole seconds yesterday") << "macos"
                                                        << "2026-03-13T11:00:00Z"
                                                        << "Mac"
                                                        << "Last seen yesterday";
        QTest::newRow("ios, empty") << "ios"
                                    << ""
                                    << "iPhone or iPad"
                                    << "";
        QTest::newRow("other platform keeps its case, malformed date") << "Windows"
                                                                       << "14/03/2026"
                                                                       << "Windows"
                                                                       << "";
        // Platform matching is case-sensitive. "LINUX" is treated as an unknown platform and shown
        // as it was received, not turned into "Linux".
        QTest::newRow("LINUX is not linux") << "LINUX"
                                            << "not a date"
                                            << "LINUX"
                                            << "";
    }
    void rowLabels() {
        QFETCH(QString, platform);
        QFETCH(QString, lastSeenAt);
        QFETCH(QString, label);
        QFETCH(QString, line);
        // The day words follow the local calendar: exact in UTC, a "Last seen" line elsewhere.
        const QDateTime now(QDate(2026, 3, 14), QTime(23, 0), Qt::UTC);
        // Wraps and current device are left empty because neither matters to the label or the date
        // line.
        const auto row = SyncDeviceRow::make(deviceOf("A", platform, lastSeenAt), {}, {}, now);
        QCOMPARE(row.platformLabel, label);
        if (line.isEmpty()) {
            QVERIFY(!row.lastSeenLine);
        } else if (QTimeZone::systemTimeZone().offsetFromUtc(now) == 0) {
            QCOMPARE(row.lastSeenLine, std::optional<QString>(line));
        } else {
            // At two hours ahead of UTC, for example, "now" is already 01:00 on 15 March, so the
            // stamp from 14 March falls on the previous local day and the table's "today" would
            // not hold.
            QVERIFY(row.lastSeenLine && row.lastSeenLine->startsWith("Last seen "));
        }
    }

    // The rows show the order of precedence: being signed out decides first, even with a ready
    // session, then a missing session, and only then the empty device list.
    void devicesNote_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<std::optional<SyncSessionState>>("state");
        QTest::addColumn<QString>("note");
        QTest::newRow("signed out") << false << stateOf(SettingsKind::ready)
                                    << "Vivevod lists the devices on your account once you're "
                                       "signed in.";
        QTest::newRow("no session") << true << std::optional<SyncSessionState>()
                                    << "Vivevod lists the devices on your account once sync is "
                                       "on.";
        QTest::newRow("session") << true << stateOf(SettingsKind::ready)
                                 << "No devices are enrolled on your account yet.";
    }
    void devicesNote() {
        QFETCH(bool, signedIn);
        QFETCH(std::optional<SyncSessionState>, state);
        QFETCH(QString, note);
        auto inputs = inputsWith(SyncPreference::on, state, signedIn);
        inputs.bootstrap = sync::SyncBootstrap{};  // present, but with no device
        const auto p = SyncSettingsPresentation::make(inputs);
        QVERIFY(p.devices.isEmpty());
        QCOMPARE(p.devicesNote, std::optional<QString>(note));
    }

    // Casts 0 to 6 to the enum, so the titles must stand in the order of the SyncSettingsAction
    // values. Inserting or moving a value there shifts the later ones and this list has to follow;
    // a value added at the end is not checked until its title is added here.
    void actionTitles() {
        const QStringList titles = {"Turn on sync",        "Not on this computer", "Sign in",
                                    "Make a recovery kit", "Replace recovery kit", "Set up sync",
                                    "Check again"};
        for (int i = 0; i < titles.size(); ++i) {
            QCOMPARE(syncSettingsActionTitle(SettingsAction(i)), titles[i]);
        }
    }
};

// The .moc include that follows is needed because a Q_OBJECT class defined in a .cpp file has its
// generated meta-object code compiled as part of that same file. It must come after the class
// definition.
VIVEVOD_REGISTER_TEST(SyncSettingsPresentationTest);
#include "SyncSettingsPresentationTest.moc"

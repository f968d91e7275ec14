/*
 * Turns the state of a recovery kit flow into what its screen shows: the texts, the code, the kit
 * document and the actions on offer. RecoveryKitPresentation::make reads the flow and changes
 * nothing, so the result has to be made again after the flow changes. It builds the kit document
 * from the same flow first, then picks the texts, with the enrollment purpose handled by a switch
 * of its own ahead of the shared one. The paragraph constants are used by both the screens and the
 * document, so an edit to one shows up in both.
 */
#include "RecoveryKitPresentation.h"

#include "LockedLibraryPresentation.h"

namespace vivevod {

namespace {

// The blank line between parts separates the paragraphs of a message. An empty part is not
// skipped: a text followed by an empty failure reason ends in two newlines.
QString joinedParagraphs(std::initializer_list<QString> parts) {
    return QStringList(parts).join(QStringLiteral("\n\n"));
}

const QString kSecondKey = QStringLiteral(
    "This code is a second key to your Vivevod library. Anything you've synced is encrypted "
    "with a key only your devices hold, and this code can rebuild that key on a computer that "
    "has never seen your library before.");
const QString kNeverTheKey = QStringLiteral(
    "Vivevod can't recover a library for you. We store the encrypted files and never the key, "
    "which is why this code is worth the drawer space.");
const QString kOnlyWayBack = QStringLiteral(
    "This computer has no security key, so this code is what protects your Vivevod library: "
    "with it your writing opens on any computer, even after this one or its disk is gone. "
    "Vivevod stores the encrypted files and never the key, so it can't do that for you.");
const QString kAwayFromThisComputer = QStringLiteral(
    "Store it away from this computer. Printed and filed with your passport, in a safe, or with "
    "someone you trust are all good answers; a password manager you can reach from another "
    "device works too.");
// Fits only a library that has a passkey, so it is used for purposes other than enrollment.
// Enrollment gets kAwayFromThisComputer in its place, which mentions no passkey.
const QString kWherePasskeyLives = QStringLiteral(
    "Store it somewhere other than where your passkey lives. Your passkey is probably in your "
    "password manager, and this code exists for the day that passkey is gone — keeping both in "
    "one place turns two independent ways back into your library into one.");

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// one is added. The return after the switch covers a value that matches no case and leaves the
// error text empty.
QString confirmFailureText(RecoveryKitFlow::ConfirmFailure failure) {
    switch (failure) {
        case RecoveryKitFlow::ConfirmFailure::incomplete:
            return QStringLiteral(
                "That isn't the whole code yet — it's five groups of five characters.");
        case RecoveryKitFlow::ConfirmFailure::unrecognizedCharacter:
            return QStringLiteral(
                "There's a character in there that recovery codes don't use. They're digits and "
                "letters only, and never I, L, O or U.");
        case RecoveryKitFlow::ConfirmFailure::typo:
            return QStringLiteral(
                "There's a typo somewhere in that code. Check it against your kit, group by "
                "group.");
        case RecoveryKitFlow::ConfirmFailure::differentCode:
            return QStringLiteral(
                "That's a well-formed recovery code, but it isn't the one on this kit.");
    }
    return {};
}

}  // namespace

// The purpose changes just the first two of the four paragraphs. Enrollment gets the pair written
// for a computer without a security key, and any other purpose gets the pair that assumes a
// passkey; the heading, the details and the last two paragraphs stay the same.
RecoveryKitDocument RecoveryKitDocument::make(const QString& accountEmail, const RecoveryCode& code,
                                              const QDateTime& createdAt,
                                              RecoveryKitFlow::Purpose purpose) {
    RecoveryKitDocument kit;
    kit.heading = QStringLiteral("Vivevod Recovery Kit");
    kit.accountEmail = accountEmail;
    kit.code = code.grouped();
    // The conversion to local time comes before the date is taken, so the kit bears the user's own
    // calendar day: 23:30 UTC on 1 March is 2 March in a zone two hours ahead.
    kit.createdOn = abbreviatedDate(createdAt.toLocalTime().date());
    const bool noPasskey = purpose == RecoveryKitFlow::Purpose::enrollment;
    kit.paragraphs = {
        noPasskey ? kOnlyWayBack : kSecondKey,
        noPasskey ? kAwayFromThisComputer : kWherePasskeyLives,
        QStringLiteral("If you ever sign in on a computer that can't unlock your library, choose "
                       "\"Enter a recovery code\" and type this in. Your scripts come back "
                       "exactly as you left them."),
        kNeverTheKey};
    return kit;
}

// An empty string in the list makes a blank line. The paragraphs follow one newline apart, with no
// blank line between them and no newline at the end, so a kit from make gives ten lines: six up to
// the second blank one, then four paragraphs.
QString RecoveryKitDocument::plainText() const {
    QStringList lines{heading,
                      QString(),
                      QStringLiteral("Account: ") + accountEmail,
                      QStringLiteral("Recovery code: ") + code,
                      QStringLiteral("Created: ") + createdOn,
                      QString()};
    lines << paragraphs;
    return lines.join(QLatin1Char('\n'));
}

// Stage and purpose choose the screen together. A field that a branch doesn't set keeps the
// default it has in p, so a new stage has to set everything its screen needs, including at least
// one action if the user is to have a way on.
RecoveryKitPresentation RecoveryKitPresentation::make(const RecoveryKitFlow& flow) {
    using Kind = RecoveryKitFlow::Stage::Kind;
    using A = RecoveryKitAction;
    const bool reissue = flow.purpose == RecoveryKitFlow::Purpose::reissue;
    // Built for every stage but handed to p only where the kit can be copied, saved or printed. It
    // holds the full code, and the branches that leave p.document unset don't set p.code either,
    // so their screens get no code at all.
    const RecoveryKitDocument kit =
        RecoveryKitDocument::make(flow.accountEmail, flow.code, flow.createdAt, flow.purpose);
    const QList<A> artefacts{A::copyKit, A::saveKit, A::printKit};
    RecoveryKitPresentation p;
    p.stage = flow.stage;
    // Enrollment needs its own wording because its kit is made while sync is being turned on, for
    // a computer without a security key. Each case returns except confirm, so that is the one
    // stage in which an enrollment flow goes on to the shared switch.
    if (flow.purpose == RecoveryKitFlow::Purpose::enrollment) {
        switch (flow.stage.kind) {
            // Both stages give the same screen: an enrollment flow shows its code from the start
            // and has no createKit step, while the shared switch holds the code back until the kit
            // stage.
            case Kind::offer:
            case Kind::kit:
                p.title = QStringLiteral("Your recovery kit");
                p.statusLine = QStringLiteral("Write it down or print it before you continue");
                p.message = joinedParagraphs(
                    {kOnlyWayBack, kAwayFromThisComputer,
                     QStringLiteral("Copy, save or print it now — once you close this kit, "
                                    "Vivevod can't show it to you again.")});
                p.code = flow.code.grouped();
                p.document = kit;
                p.artifactActions = artefacts;
                p.actions = {A::savedIt, A::notNow};
                return p;
            case Kind::enrolling:
                p.title = QStringLiteral("Creating your library key…");
                p.statusLine = QStringLiteral("Sealing it to this computer and to this code");
                p.message = QStringLiteral("Nothing is uploaded until this finishes.");
                p.isBusy = true;
                return p;
            // The two revocation stages get the success screen as well. No enrollment text speaks
            // of an old code, and a flow that stands in one of them still has finish to leave by.
            case Kind::done:
            case Kind::revokingOld:
            case Kind::revokeFailed:
                p.title = QStringLiteral("Sync is on");
                p.statusLine = QStringLiteral("This code and this computer open your library");
                p.message = joinedParagraphs(
                    {QStringLiteral("Your library key is sealed to this computer and to this "
                                    "code. Keep the kit where you filed it: it is what opens "
                                    "your writing anywhere else."),
                     QStringLiteral("You can still copy, save or print it from this screen; "
                                    "once you close the kit, Vivevod can't show it to you "
                                    "again.")});
                p.document = kit;
                p.artifactActions = artefacts;
                p.actions = {A::finish};
                return p;
            case Kind::failed:
                p.title = QStringLiteral("Sync couldn't be turned on");
                // What was made with this code may still be on the service: the kit is kept.
                if (!flow.stage.enrollmentFailure.serverWriteRuledOut) {
                    p.statusLine =
                        QStringLiteral("Keep this kit — its code may still open your library");
                    p.message = joinedParagraphs(
                        {flow.stage.enrollmentFailure.reason,
                         QStringLiteral(
                             "Vivevod couldn't take back everything it had started on its "
                             "servers, so this code may still be registered there and open the "
                             "library key it was made for. Keep the kit where you filed it; "
                             "don't throw it away."),
                         QStringLiteral("When you turn sync on again, Vivevod may ask for a "
                                        "recovery code: this is the one.")});
                    p.document = kit;
                    p.artifactActions = artefacts;
                    p.actions = {A::finish};
                    return p;
                }
                // Reached only when serverWriteRuledOut is true. The document and its copy, save
                // and print actions are left out here, since the text tells the user to throw the
                // code away.
                p.statusLine = QStringLiteral("Nothing was set up — this code opens nothing");
                p.message = joinedParagraphs(
                    {flow.stage.enrollmentFailure.reason,
                     QStringLiteral("Nothing was set up and nothing was uploaded, so this code "
                                    "is not in use and you can throw it away. Turn sync on again "
                                    "to start over with a new kit.")});
                p.actions = {A::finish};
                return p;
            // Goes on to the shared switch, whose confirm screen mentions no passkey and so suits
            // enrollment too.
            case Kind::confirm:
                break;
        }
    }
    // Apart from confirm, the stages here belong to the purposes other than enrollment. A
    // replacement has its own wording only in offer and done; the remaining screens read the same
    // for a first kit, though revokingOld and revokeFailed speak of an old code.
    switch (flow.stage.kind) {
        case Kind::offer:
            if (reissue) {
                p.title = QStringLiteral("Replace your recovery kit");
                p.statusLine = QStringLiteral("A new code — the old one stops working");
                p.message = joinedParagraphs(
                    {QStringLiteral(
                         "This makes a NEW recovery code and switches your old one off. Do it if "
                         "the old code was lost, printed somewhere you're not sure about, or you "
                         "just want a fresh one."),
                     QStringLiteral(
                         "You'll see the new code, save it, then type it back in — the same as "
                         "before. The moment it's saved, Vivevod retires the old code: any card "
                         "you printed before stops opening your library."),
                     kNeverTheKey});
            } else {
                p.title = QStringLiteral("Make a recovery kit");
                p.statusLine = QStringLiteral("One printed code, filed away");
                p.message = joinedParagraphs(
                    {kSecondKey,
                     QStringLiteral("You'll see the code, save it, then type it back in so we "
                                    "both know it landed somewhere real."),
                     kNeverTheKey});
            }
            p.actions = {A::createKit, A::notNow};
            break;
        case Kind::kit:
            p.title = QStringLiteral("Your recovery code");
            p.statusLine = QStringLiteral("Write it down or print it before you continue");
            p.message = joinedParagraphs(
                {kWherePasskeyLives,
                 QStringLiteral("Printed and filed with your passport, in a safe, or with "
                                "someone you trust are all good answers. A second password "
                                "manager works too, as long as it isn't the one holding your "
                                "passkey."),
                 QStringLiteral("Copy, save or print it now — once you close this kit, Vivevod "
                                "can't show it to you again.")});
            p.code = flow.code.grouped();
            p.document = kit;
            p.artifactActions = artefacts;
            p.actions = {A::savedIt, A::notNow};
            break;
        case Kind::confirm:
            // Code, document and artefact actions are withheld, so the user has to type from the
            // saved copy and not from this screen. showCodeAgain is the way back to the code.
            p.title = QStringLiteral("Type the code back in");
            p.statusLine = QStringLiteral("So we know it's really written down");
            // Counts of 0 and 1 get the first text; from 2 on the message points back to the code.
            // Its words that nothing has been enrolled hold only while confirm comes before
            // enrolling, so a change in the order of stages has to change them too.
            p.message = flow.confirmAttempts < 2
                            ? QStringLiteral(
                                  "Type the code from your kit. This is the step that tells "
                                  "the difference between a code you have and a code you "
                                  "clicked past. Capitals, spaces and dashes don't matter.")
                            : QStringLiteral(
                                  "Capitals, spaces and dashes don't matter. If it keeps "
                                  "refusing, go back and read the code again — it's still on "
                                  "the previous screen, and nothing has been enrolled yet.");
            p.actions = {A::confirmCode, A::showCodeAgain, A::notNow};
            // Five groups of five, the same shape that the text for an incomplete code describes;
            // keep the two in step.
            p.entryPlaceholder = QStringLiteral("XXXXX-XXXXX-XXXXX-XXXXX-XXXXX");
            if (flow.confirmFailure) {
                p.entryError = confirmFailureText(*flow.confirmFailure);
            }
            break;
        case Kind::enrolling:
            p.title = QStringLiteral("Adding your recovery code…");
            p.statusLine = QStringLiteral("Wrapping your library key with the new code");
            p.message =
                QStringLiteral("This takes a moment. Your library stays open the whole time.");
            p.isBusy = true;
            break;
        // Stands between storing the new code and switching the old one off, so the text must say
        // that the new code already works. The document stays unset while busy and comes back in
        // done or revokeFailed.
        case Kind::revokingOld:
            p.title = QStringLiteral("Retiring your old code…");
            p.statusLine = QStringLiteral("Your new code is saved — switching the old one off");
            p.message = QStringLiteral(
                "Your new recovery code is already stored and works. Vivevod is now turning off "
                "the old one. Your library stays open the whole time.");
            p.isBusy = true;
            break;
        case Kind::done:
            // Only a replacement may say that an old code was switched off, as a first kit has
            // none to retire. A reissue flow must therefore reach done only after its revocation
            // succeeded; a failed one belongs in revokeFailed.
            if (reissue) {
                p.title = QStringLiteral("Recovery kit replaced");
                p.statusLine = QStringLiteral(
                    "Your new code unlocks this library — the old one no longer does");
                p.message = joinedParagraphs(
                    {QStringLiteral("Your new code is enrolled and your old one has been switched "
                                    "off. Any recovery card you printed before today no longer "
                                    "opens your library — this new code is the only one that "
                                    "does."),
                     QStringLiteral("Keep it where you filed it, and throw the old card away. You "
                                    "can still copy, save or print this one from this screen; "
                                    "once you close the kit, Vivevod can't show it to you "
                                    "again.")});
            } else {
                p.title = QStringLiteral("Recovery kit saved");
                p.statusLine = QStringLiteral("Your code now unlocks this library");
                p.message = joinedParagraphs(
                    {QStringLiteral("Your code is enrolled. It unlocks this library on any "
                                    "computer, even if every device and passkey is gone."),
                     QStringLiteral("If it's ever lost, make a new kit from Settings → Sync; the "
                                    "new code replaces this one."),
                     QStringLiteral("Keep it where you filed it. You can still copy, save or "
                                    "print it from this screen; once you close the kit, Vivevod "
                                    "can't show it to you again.")});
            }
            // Both wordings above promise that the kit can still be copied, saved or printed from
            // this screen, so the document and its actions have to stay for either.
            p.document = kit;
            p.artifactActions = artefacts;
            p.actions = {A::finish};
            break;
        // The braces give the failure reference a scope of its own; without them the jump to the
        // revokeFailed label would pass over its initialisation and not compile.
        case Kind::failed: {
            const auto& failure = flow.stage.enrollmentFailure;
            // Separates a code that surely wasn't stored from one that may have been. Only the
            // first may say that nothing changed; after a lost answer, for example, the flag must
            // be false, or the user would be told a working code was not registered.
            if (failure.serverWriteRuledOut) {
                p.title = QStringLiteral("Couldn't add your recovery code");
                p.statusLine =
                    QStringLiteral("Nothing changed — your library is exactly as it was");
                p.message = joinedParagraphs(
                    {QStringLiteral(
                         "Your library, your passkey and every document are untouched, and the "
                         "code never left this computer — the only thing that didn't happen is "
                         "the new code being registered. The code on your kit is still the one "
                         "to keep; try again and it will be enrolled."),
                     failure.reason});
            } else {
                p.title = QStringLiteral("Couldn't finish adding your recovery code");
                p.statusLine =
                    QStringLiteral("Keep your kit — we can't tell whether the code registered");
                p.message = joinedParagraphs(
                    {QStringLiteral(
                         "Your library, your passkey and every document are untouched. What "
                         "Vivevod can't tell you is whether the code itself was registered — "
                         "the connection broke at a point where the server may already have "
                         "saved it."),
                     QStringLiteral(
                         "So keep your kit exactly where you filed it. If the code did register, "
                         "that card unlocks your library, and throwing it out would throw away "
                         "a working key. Trying again is safe either way: it enrolls the same "
                         "code, not a new one."),
                     failure.reason});
            }
            // Either way the kit stays available, unlike after an enrollment that left nothing
            // behind. The message promises that a retry enrolls the same code, so a kit already on
            // paper must remain the right one.
            p.document = kit;
            p.artifactActions = artefacts;
            p.actions = {A::retryEnrollment, A::notNow};
            break;
        }
        // The new code is already in use here, so the way out is finish and not notNow, and
        // retryRevocation concerns the old code alone. Leaving without a retry keeps both codes
        // working, which is why the message says so before it gives the reason for the failure.
        case Kind::revokeFailed:
            p.title = QStringLiteral("Your new code is saved — the old one is still active");
            p.statusLine =
                QStringLiteral("Both codes work for now. Try switching the old one off again");
            p.message = joinedParagraphs(
                {QStringLiteral(
                     "Your new recovery code is saved and works — nothing about your library or "
                     "your writing is at risk. What didn't finish is switching your OLD code "
                     "off, so for now BOTH codes open your library. That's safe, but it isn't "
                     "what you asked for: the old card in the drawer still works."),
                 QStringLiteral("Try again to switch the old code off. If it keeps failing, your "
                                "new code is still the one to keep — come back to Settings → "
                                "Sync later and replace the kit again to retire the old one."),
                 flow.stage.revokeFailure.reason});
            p.document = kit;
            p.artifactActions = artefacts;
            p.actions = {A::retryRevocation, A::finish};
            break;
    }
    return p;
}

}  // namespace vivevod

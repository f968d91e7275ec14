/*
 * Checks how a library that this computer can't open is shown, and how the writer gets back in by
 * recovery code or passkey. The tests run at three depths: the text and actions worked out from a
 * session state, the entry and library models with no window, and real widgets clicked over
 * sessions on a fake service. One table drives the card checks, while the entry test changes a
 * single scripted answer between submissions. The session tests detach one home before starting
 * the next, and the detach after each test covers those that stop early. The last test builds
 * views directly from hand-made states, for rendering.
 */
#include "SyncUiTestSupport.h"

#include "support/TestRegistry.h"
#include "syncsession/SyncSessionTestSupport.h"

#include "syncui/LockedLibrary.h"
#include "syncui/LockedLibraryPresentation.h"
#include "syncui/RecoveryCodeEntry.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using Kind = SyncSessionState::Kind;
using Action = LockedLibraryAction;
using CardKind = LockedLibraryPresentation::Kind;

// QTest keeps table cells as QVariant, so a type used with addColumn and QFETCH has to be known to
// the meta-type system. These two lines must come before the class that uses the columns.
Q_DECLARE_METATYPE(SyncSessionState)
Q_DECLARE_METATYPE(QList<LockedLibraryAction>)

namespace {

// A fixed local time stands in for the clock, so wording such as "yesterday" gives the same result
// on whatever day the tests run. It is local because the day comparison works on calendar days,
// not on spans of UTC.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 30), Qt::LocalTime);

// With the defaults, summaryOf(3) carries zero bytes and no date, for which detailLineFor gives no
// line at all. Tests that only care about the count can therefore leave the rest out.
LockedLibrarySummary summaryOf(std::int64_t count, std::int64_t bytes = 0,
                               std::optional<QDateTime> last = std::nullopt) {
    return LockedLibrarySummary{count, bytes, last};
}

// A missing label and a hidden one both give an empty string. Comparing with QString() thus means
// "no error is on screen", whichever way the view removes it, but it can't tell an absent label
// from a misspelt object name.
QString visibleText(QWidget* root, const QString& name) {
    const auto* label = root->findChild<QLabel*>(name);
    return label && label->isVisible() ? label->text() : QString();
}

// Spelled out here instead of being read from the presentation, so a change to the wording there
// makes accessRevokedSentences fail. The leading blank line is part of the text, because the first
// sentence is joined directly to it.
const QString kTail = QStringLiteral(
    "\n\nTo get back in, open Vivevod on a device that still has your library unlocked and add "
    "this computer from its sync settings, then check again. If you kept a recovery kit, it can "
    "restore access too.\n\nVivevod can't unlock a library for you: we store the encrypted "
    "files, never the key.");

// A code of the library with one character changed: still 25 symbols, wrong check character.
QString withTypo(const RecoveryCode& code) {
    // Tries the symbols of the alphabet at index 3 until the parser reports a checksum mismatch.
    // Staying inside the alphabet and keeping the length rules out the other two complaints, a
    // wrong length and an unknown character.
    const QString alphabet = QString::fromLatin1(RecoveryCode::alphabet);
    for (const QChar symbol : alphabet) {
        QString text = code.canonical();
        // Putting the same symbol back would give the valid code again, so it is skipped.
        if (text[3] == symbol) {
            continue;
        }
        text[3] = symbol;
        // One symbol in 32 keeps the check character right; take one that does not.
        const auto parsed = RecoveryCode::parse(text);
        if (!parsed && parsed.error().kind == RecoveryCodeError::Kind::checksumMismatch) {
            return text;
        }
    }
    // Reached only if no symbol gives a mismatch. The empty string would then make the callers
    // fail on their expected message, which speaks of one wrong character.
    return {};
}

}  // namespace

class LockedLibraryTest : public QObject {
    Q_OBJECT

  private slots:
    // QTest calls this after each test function and after each row of a table, also when a check
    // failed and the function returned early. A session left attached by one test therefore
    // doesn't reach the next.
    void cleanup() { SyncSession::standardDetach(); }

    // Each row pairs a session state and the kinds of wrap on the account with the card they
    // should give. The card's kind travels as an int, which QTEST can compare and print without a
    // meta-type or a toString for the enum.
    void cardByState_data() {
        QTest::addColumn<SyncSessionState>("state");
        QTest::addColumn<QStringList>("wraps");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("messageStart");
        QTest::addColumn<QList<LockedLibraryAction>>("actions");
        QTest::addColumn<bool>("busy");
        // The recovery code comes first and the passkey last, yet the first row expects the
        // passkey action to lead. The order of the actions is thus the presentation's own, and
        // "device" adds no action.
        const QStringList both{"recovery_code", "device", "passkey_prf"};
        QTest::newRow("locked, both kinds in any order")
            << SyncSessionState::with(Kind::locked, summaryOf(12)) << both << int(CardKind::locked)
            << "Your library is locked"
            << "12 documents · locked"
            << "They're on Vivevod's"
            << QList<Action>{Action::unlockWithPasskey, Action::enterRecoveryCode,
                             Action::checkAgain}
            << false;
        // A device wrap alone gives the writer nothing to unlock with here, so checking again is
        // the only action left. The count of one also pins the singular "1 document".
        QTest::newRow("locked, one document, no usable wraps")
            << SyncSessionState::with(Kind::locked, summaryOf(1)) << QStringList{"device"}
            << int(CardKind::locked) << "Your library is locked"
            << "1 document · locked"
            << "They're on Vivevod's" << QList<Action>{Action::checkAgain} << false;
        // An empty library can still be locked. Zero replaces the count by "Nothing synced yet"
        // and changes the message, but the recovery code stays on offer because the wrap exists.
        QTest::newRow("locked, nothing synced")
            << SyncSessionState::with(Kind::locked, summaryOf(0)) << QStringList{"recovery_code"}
            << int(CardKind::locked) << "Your library is locked"
            << "Nothing synced yet · locked"
            << "Nothing has synced" << QList<Action>{Action::enterRecoveryCode, Action::checkAgain}
            << false;
        QTest::newRow("unlocking") << SyncSessionState::with(Kind::unlocking, summaryOf(3)) << both
                                   << int(CardKind::unlocking) << "Unlocking…"
                                   << "3 documents · unlocking…"
                                   << "Checking this computer's key" << QList<Action>{} << true;
        // The account has a passkey and a recovery code, as in the first row, yet neither is
        // offered: removed access overrules the wraps, and only checking again remains.
        QTest::newRow("revoked, seven")
            << SyncSessionState::with(Kind::accessRevoked, summaryOf(7)) << both
            << int(CardKind::accessRevoked) << "This computer's access was removed"
            << "7 documents · no access"
            << "Your 7 documents are still here" << QList<Action>{Action::checkAgain} << false;
        // A failure carries its summary inside itself, not in the state. The card still shows the
        // 2 documents, so the presentation has to look in both places.
        QTest::newRow("failed with a summary")
            << SyncSessionState::failed({SyncSessionFailure::Stage::unlock, "x", summaryOf(2)})
            << both << int(CardKind::failed) << "Couldn't reach your library"
            << "2 documents · locked"
            << "We couldn't check" << QList<Action>{Action::checkAgain} << false;
        QTest::newRow("failed without a summary")
            << SyncSessionState::failed({SyncSessionFailure::Stage::bootstrap, "x", std::nullopt})
            << both << int(CardKind::failed) << "Couldn't reach your library"
            << "Can't reach sync"
            << "We couldn't check" << QList<Action>{Action::checkAgain} << false;
        QTest::newRow("preparing") << SyncSessionState::of(Kind::preparing) << both
                                   << int(CardKind::preparing) << "Checking your library…"
                                   << "Checking…"
                                   << "Looking up" << QList<Action>{} << true;
        QTest::newRow("not enrolled")
            << SyncSessionState::of(Kind::notEnrolled) << QStringList{}
            << int(CardKind::notEnrolled) << "Sync isn't set up"
            << "Not syncing"
            << "Turn on sync" << QList<Action>{Action::enableSync} << false;
    }
    void cardByState() {
        QFETCH(SyncSessionState, state);
        QFETCH(QStringList, wraps);
        // An empty result means there is no card, so it is checked before the fields are read. The
        // fixed kNow keeps the card independent of the real date.
        const auto card = LockedLibraryPresentation::make(state, wraps, kNow);
        QVERIFY(card);
        QTEST(int(card->kind), "kind");
        QTEST(card->title, "title");
        QTEST(card->statusLine, "status");
        QFETCH(QString, messageStart);
        // Only the opening of the message is compared, which is enough to tell the variants apart;
        // the full message is printed when the check fails.
        QVERIFY2(card->message.startsWith(messageStart), qPrintable(card->message));
        QTEST(card->actions, "actions");
        QTEST(card->isBusy, "busy");
        // The count must be present exactly when the state or its failure holds a summary. In
        // "failed without a summary" both are empty, so the card may not make up a zero.
        QCOMPARE(card->documentCount.has_value(),
                 state.summary.has_value() || (state.failure && state.failure->library));
    }

    // A signed-out session has no library to speak of and a ready one isn't locked, so both give
    // no presentation. The section relies on this to clear itself once a session is unlocked.
    void nothingToShowWhenSignedOutOrReady() {
        QVERIFY(!LockedLibraryPresentation::make(SyncSessionState::of(Kind::signedOut), {}, kNow));
        QVERIFY(!LockedLibraryPresentation::make(SyncSessionState::of(Kind::ready), {}, kNow));
    }

    void accessRevokedSentences() {
        // Zero, one and several documents need different first sentences. Zero must not claim that
        // documents are still here, and one uses the singular; for seven only the shared ending is
        // checked, as the table above covers its start.
        QCOMPARE(LockedLibraryPresentation::accessRevokedMessage(0),
                 "This computer's access to your Vivevod library was removed from another "
                 "device." +
                     kTail);
        QCOMPARE(LockedLibraryPresentation::accessRevokedMessage(1),
                 "Your document is still here — this computer's access to it was removed from "
                 "another device." +
                     kTail);
        QVERIFY(LockedLibraryPresentation::accessRevokedMessage(7).endsWith(kTail));
    }

    // Days are calendar days, not 24-hour spans; size and date join with a middle dot.
    void detailLineAndDays() {
        const QDateTime evening(QDate(2026, 3, 14), QTime(23, 50), Qt::LocalTime);
        const QDateTime earlyToday(QDate(2026, 3, 14), QTime(0, 5), Qt::LocalTime);
        const QDateTime lateYesterday(QDate(2026, 3, 13), QTime(23, 59), Qt::LocalTime);
        const QDateTime justAfterMidnightYesterday(QDate(2026, 3, 13), QTime(0, 1), Qt::LocalTime);
        const QDateTime twoDaysAgo(QDate(2026, 3, 12), QTime(12, 0), Qt::LocalTime);
        // From 00:05 to 23:50 is almost 24 hours and is still "today", while 23:59 to 00:05 is six
        // minutes and already "yesterday". The third pair is 47 hours 49 minutes apart and also
        // "yesterday", so dividing elapsed hours by 24 would fail here.
        QCOMPARE(relativeDayDescription(earlyToday, evening), "today");
        QCOMPARE(relativeDayDescription(lateYesterday, earlyToday), "yesterday");
        QCOMPARE(relativeDayDescription(justAfterMidnightYesterday, evening), "yesterday");
        // From two days back the date itself is shown. 12 March 2026 is a Thursday, so the next
        // check makes sure the short form doesn't spell out the weekday.
        QCOMPARE(relativeDayDescription(twoDaysAgo, kNow), abbreviatedDate(twoDaysAgo.date()));
        QVERIFY(!abbreviatedDate(twoDaysAgo.date()).contains(QStringLiteral("Thursday")));

        QCOMPARE(LockedLibraryPresentation::detailLineFor(summaryOf(3), kNow), std::nullopt);
        QCOMPARE(LockedLibraryPresentation::detailLineFor(summaryOf(3, 0, earlyToday), kNow),
                 std::optional<QString>("Last synced today"));
        // Sizes use decimal units: 2,400,000 bytes are 2.4 MB, where units of 1024 would give
        // about 2.3. The 500 bytes further down show as 1 kB, so a small library doesn't read as
        // empty.
        QCOMPARE(LockedLibraryPresentation::detailLineFor(summaryOf(3, 2'400'000), kNow),
                 std::optional<QString>("2.4 MB"));
        QCOMPARE(LockedLibraryPresentation::detailLineFor(summaryOf(3, 500, lateYesterday), kNow),
                 std::optional<QString>("1 kB · Last synced yesterday"));
    }

    // Typos are explained without an attempt; a not-this-library answer survives typing, a typo
    // and a failure do not; an unavailable session closes the form without a message.
    void entryPhases() {
        const RecoveryCode code = *RecoveryCode::generate();
        int attempts = 0;
        int finished = 0;
        // The coroutine below reads this through a reference at each attempt, so the test scripts
        // the next reply by assigning to it between submissions.
        RecoveryCodeUnlockOutcome answer;
        auto entry = std::make_shared<RecoveryCodeEntryModel>(
            [&](RecoveryCode) -> QCoro::Task<RecoveryCodeUnlockOutcome> {
                ++attempts;
                co_return answer;
            },
            [&] { ++finished; });
        QVERIFY(!entry->presentation().canSubmit);
        entry->setCode(QStringLiteral("   \n"));
        QVERIFY(!entry->presentation().canSubmit);
        entry->setCode(QString());
        // The presentation refuses to submit a blank code, but submit() is called directly here
        // and still has to judge the text itself. It explains the length and doesn't reach the
        // unlock callback, as the zero attempts further down confirm.
        QCoro::waitFor(entry->submit());
        QCOMPARE(entry->presentation().errorMessage,
                 std::optional<QString>("That's 0 characters; a recovery code has 25. Check for a "
                                        "missing or repeated group."));
        entry->setCode(withTypo(code));
        QCoro::waitFor(entry->submit());
        QCOMPARE(entry->presentation().errorMessage,
                 std::optional<QString>("That code isn't quite right — one character is off. "
                                        "Check it against the card and try again."));
        QVERIFY(!entry->presentation().errorIsTerminal);
        // Any edit after a typo puts the entry back into editing and so drops the message, even
        // though the text is still not a valid code.
        entry->setCode(withTypo(code) + QLatin1Char('X'));
        QCOMPARE(entry->phase().kind, RecoveryCodeEntryPhase::Kind::editing);
        QCOMPARE(attempts, 0);

        answer.kind = RecoveryCodeUnlockOutcome::Kind::wrongLibrary;
        // The lower case and the dashes are accepted by the parser, so this code does reach the
        // callback and counts as the first attempt.
        entry->setCode(code.grouped().toLower());
        QCoro::waitFor(entry->submit());
        QCOMPARE(attempts, 1);
        QVERIFY(entry->presentation().errorIsTerminal);
        // Unlike a typo, "not this library" remains after an edit, because correcting a character
        // can't help with a valid code that belongs elsewhere.
        entry->setCode(code.grouped() + QLatin1Char(' '));
        QVERIFY(entry->presentation().errorIsTerminal);

        // A terminal message doesn't block a new attempt. The failed one shows the callback's own
        // text and leaves the typed code as it was, trailing space included, so the writer can
        // retry without typing it again; the next edit clears the message.
        answer = {RecoveryCodeUnlockOutcome::Kind::failed, QStringLiteral("the vault refused")};
        QCoro::waitFor(entry->submit());
        QCOMPARE(entry->presentation().errorMessage, std::optional<QString>("the vault refused"));
        QCOMPARE(entry->code(), code.grouped() + QLatin1Char(' '));
        entry->setCode(code.grouped());
        QCOMPARE(entry->presentation().errorMessage, std::nullopt);

        // With the session unavailable the entry calls its finish callback and stays in the
        // submitting phase, which is what refuses the next submit. The three attempts in total are
        // the wrong library, the failure and this one.
        answer.kind = RecoveryCodeUnlockOutcome::Kind::unavailable;
        QCoro::waitFor(entry->submit());
        QCOMPARE(finished, 1);
        QCOMPARE(entry->phase().kind, RecoveryCodeEntryPhase::Kind::submitting);
        QCOMPARE(entry->presentation().errorMessage, std::nullopt);
        QCoro::waitFor(entry->submit());  // refused while submitting
        QCOMPARE(attempts, 3);
    }

    // A finished attempt closes its own entry only, never one opened after it.
    void finishClosesOnlyItsOwnEntry() {
        // No session is needed to open an entry, only to unlock with it. Asking twice replaces the
        // first entry by one with its own id, and that id is what separates a late finish from the
        // current entry.
        LockedLibraryModel model(nullptr, [] {});
        model.perform(Action::enterRecoveryCode);
        const auto first = model.recoveryEntry();
        model.perform(Action::enterRecoveryCode);
        const auto second = model.recoveryEntry();
        QVERIFY(first && second && first->id() != second->id());
        first->finish();
        QCOMPARE(model.recoveryEntry(), second);
        second->finish();
        QVERIFY(!model.recoveryEntry());
    }

    // A second home locked out of the library: a mistyped code is explained, the typed code (in
    // lower case, spaced) unlocks it and the card goes away; a third home unlocks with the
    // account's passkey.
    void secondHomeUnlocksByCodeOrPasskey() {
        SyncAccount account;
        Home first;
        auto owner = first.session(account);
        QCoro::waitFor(owner->refresh());
        // The first home creates the library with two ways in, its device and a passkey; the
        // recovery code added next is the third. The second and third homes each use one of the
        // last two.
        QCoro::waitFor(owner->enableSync({first.deviceSource(), first.registerPasskey()}));
        const RecoveryCode code = *RecoveryCode::generate();
        QVERIFY(QCoro::waitFor(owner->addRecoveryCodeWrap(
            std::make_shared<RecoveryCodeKEKSource>(code, QStringLiteral("Recovery kit")))));
        SyncSession::standardDetach();

        Home second;
        // Set before the session is made, so that refresh() can't use a passkey and has to leave
        // the library locked.
        second.usePasskeys = false;
        auto session = second.session(account);
        QCoro::waitFor(session->refresh());
        QCOMPARE(session->state().kind, Kind::locked);

        int enrolments = 0;
        LockedLibraryModel model(session, [&] { ++enrolments; });
        // Declared after the model it points to, so it is destroyed first. The same order is
        // needed for the third home below.
        LockedLibrarySection section(&model, nullptr);
        section.resize(460, 400);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QCOMPARE(buttonTitles(&section),
                 (QStringList{"Unlock with a passkey", "Enter a recovery code", "Check again"}));
        QVERIFY(buttonTitled(&section, "Unlock with a passkey")->property("prominent").toBool());

        QTest::mouseClick(buttonTitled(&section, "Enter a recovery code"), Qt::LeftButton);
        // The section may swap the card for the entry on a later turn of the event loop, so the
        // view is polled for. Its pointer is fetched again afterwards, and the card's buttons must
        // be gone by then.
        QTRY_VERIFY(section.findChild<RecoveryCodeEntryView*>());
        auto* view = section.findChild<RecoveryCodeEntryView*>();
        QTRY_VERIFY(view->field()->hasFocus());
        QVERIFY(!buttonTitled(&section, "Check again"));
        QTest::keyClicks(view->field(), withTypo(code));
        QTest::keyClick(view->field(), Qt::Key_Return);
        QTRY_COMPARE(visibleText(&section, "error"),
                     "That code isn't quite right — one character is off. Check it against the "
                     "card and try again.");
        // The typo was caught in the entry alone: the session hasn't moved, so the right code can
        // still be tried in the same field.
        QCOMPARE(session->state().kind, Kind::locked);

        view->field()->selectAll();
        QTest::keyClick(view->field(), Qt::Key_Backspace);
        QTRY_COMPARE(visibleText(&section, "error"), QString());
        QString spaced = code.grouped().toLower();
        spaced.replace(QLatin1Char('-'), QLatin1Char(' '));
        QTest::keyClicks(view->field(), spaced);
        QTest::mouseClick(buttonTitled(&section, "Unlock"), Qt::LeftButton);
        // The unlock runs over the fake service and gets 30 seconds instead of QTRY's default of
        // five. Only then are the entry and the card checked, as both go away as a result of the
        // ready state.
        QTRY_COMPARE_WITH_TIMEOUT(session->state().kind, Kind::ready, 30000);
        QTRY_VERIFY(!model.recoveryEntry());
        QTRY_VERIFY(section.findChildren<QAbstractButton*>().isEmpty());
        QCOMPARE(enrolments, 0);
        SyncSession::standardDetach();

        Home third;
        third.usePasskeys = false;
        auto thirdSession = third.session(account);
        QCoro::waitFor(thirdSession->refresh());
        QCOMPARE(thirdSession->state().kind, Kind::locked);
        // Passkeys were off until the locked state was confirmed. Lending the third home the first
        // one's authenticator gives it the credential the library was set up with, and the click
        // on the button is what uses it.
        third.usePasskeys = true;
        third.unlockAuthenticator = first.authenticator;
        LockedLibraryModel thirdModel(thirdSession, [] {});
        LockedLibrarySection thirdSection(&thirdModel, nullptr);
        thirdSection.show();
        QVERIFY(QTest::qWaitForWindowExposed(&thirdSection));
        QTest::mouseClick(buttonTitled(&thirdSection, "Unlock with a passkey"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(thirdSession->state().kind, Kind::ready, 30000);
        // Being ready isn't enough: equal key bytes show that the code and the passkey opened the
        // same vault key.
        QCOMPARE(thirdSession->bindingCapability()->vaultKey.rawBytes(),
                 session->bindingCapability()->vaultKey.rawBytes());
    }

    // "Set up sync" starts the turn-on-sync flow; Cancel in an entry brings the cards back.
    void setUpAndCancel() {
        int enrolments = 0;
        LockedLibraryModel model(nullptr, [&] { ++enrolments; });
        model.perform(Action::enableSync);
        QCOMPARE(enrolments, 1);
        // The entry is opened before the section exists, so the section must show it when it is
        // built and not only when the model changes later. Cancel then has to clear both the
        // model's entry and the view.
        model.perform(Action::enterRecoveryCode);
        LockedLibrarySection section(&model, nullptr);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QTest::mouseClick(buttonTitled(&section, "Cancel"), Qt::LeftButton);
        QTRY_VERIFY(!model.recoveryEntry());
        QTRY_VERIFY(!section.findChild<RecoveryCodeEntryView*>());
    }

    // A finished turn-on-sync card leads with "Save a Recovery Kit", not prominent; pressing it
    // offers the kit first and then hands the action on.
    void enrollmentCardOffersTheKit() {
        // The callback and the signal write to one list, so the comparison at the end checks their
        // order as well: "offer" first, the action's title second.
        QStringList calls;
        SyncEnrollmentView view(*SyncEnrollmentPresentation::of(
                                    SyncEnrollmentPhase::of(SyncEnrollmentPhase::Kind::finished)),
                                [&] { calls << "offer"; });
        connect(&view, &SyncEnrollmentView::perform, this,
                [&](SyncEnrollmentAction action) { calls << SyncEnrollmentView::title(action); });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(buttonTitles(&view), (QStringList{"Save a Recovery Kit", "Done"}));
        for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
            QVERIFY(!button->property("prominent").toBool());
        }
        QTest::mouseClick(buttonTitled(&view, "Save a Recovery Kit"), Qt::LeftButton);
        QCOMPARE(calls, (QStringList{"offer", "Save a Recovery Kit"}));
    }

    void renderCards() {
        const QStringList wraps{"passkey_prf", "recovery_code"};
        const QDateTime yesterday = kNow.addDays(-1);
        // States chosen to fill different parts of the card: the first has a size and a date for
        // the detail line, the fourth has no summary at all. The presentation is taken without a
        // check because each of these kinds gives a card.
        const QList<std::pair<QString, SyncSessionState>> states{
            {"locked-library",
             SyncSessionState::with(Kind::locked, summaryOf(12, 3'400'000, yesterday))},
            {"locked-library-unlocking", SyncSessionState::with(Kind::unlocking, summaryOf(12))},
            {"locked-library-revoked", SyncSessionState::with(Kind::accessRevoked, summaryOf(3))},
            {"locked-library-failed",
             SyncSessionState::failed({SyncSessionFailure::Stage::bootstrap, "", std::nullopt})},
            {"locked-library-preparing", SyncSessionState::of(Kind::preparing)},
            {"locked-library-not-enrolled", SyncSessionState::of(Kind::notEnrolled)},
        };
        for (const auto& [name, state] : states) {
            renderSyncUiBoth(name, [&] {
                return std::make_unique<LockedLibraryView>(
                    *LockedLibraryPresentation::make(state, wraps, kNow));
            });
        }
        renderSyncUiBoth("enrollment-card", [] {
            return std::make_unique<SyncEnrollmentView>(
                *SyncEnrollmentPresentation::of(
                    SyncEnrollmentPhase::of(SyncEnrollmentPhase::Kind::finished)),
                [] {});
        });
        renderSyncUiBoth("recovery-code-entry", [] {
            // The phase is made by hand and not by submitting, so the lengths in the error, 23 of
            // 25, are not counted from the text below, which has 20 symbols. The view draws what
            // it is given.
            RecoveryCodeEntryPhase phase =
                RecoveryCodeEntryPhase::rejected({RecoveryCodeRejection::Kind::typo,
                                                  {RecoveryCodeError::Kind::wrongLength, 23, 25}});
            return std::make_unique<RecoveryCodeEntryView>(
                RecoveryCodeEntryPresentation::make(phase, true),
                QStringLiteral("7K2QD-9XMPA-RT4WE-HN3BC"));
        });
    }
};

// Registers the class with the test runner. The moc include after it is needed because a class
// with Q_OBJECT is declared in a .cpp file, and its meta-object code has to be compiled with it.
VIVEVOD_REGISTER_TEST(LockedLibraryTest);
#include "LockedLibraryTest.moc"

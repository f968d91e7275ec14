/*
 * Checks the recovery kit from the offer to a code that opens the library elsewhere. The flow is a
 * state machine that goes from the offer through the code and its typing back to enrolling and,
 * for a replacement, to revoking the old wrap; the model drives it, and the presentation and views
 * show it. Small tests place a flow at a stage or record side effects, while the larger ones click
 * through real windows over sessions on a fake service that can be told to fail. They cover three
 * ways in: a kit asked for, one offered after the first sync, and one required while a new library
 * is set up. Since codes are random, tests read the code from the running flow and type that back.
 */
#include "SyncUiEngineSupport.h"
#include "SyncUiTestSupport.h"

#include "quicklook/PdfText.h"
#include "support/TestRegistry.h"
#include "syncsession/SyncSessionTestSupport.h"

#include "SyncSettingsTestRig.h"
#include "syncsession/SyncEnrollment.h"
#include "syncui/RecoveryKitEnrollment.h"
#include "syncui/RecoveryKitFlow.h"
#include "syncui/RecoveryKitModel.h"
#include "syncui/RecoveryKitOffer.h"
#include "syncui/RecoveryKitPage.h"
#include "syncui/RecoveryKitPresentation.h"
#include "syncui/RecoveryKitViews.h"
#include "syncui/SyncSettingsModel.h"
#include "syncui/SyncUiDocumentSync.h"

#include "docsync/DefaultsCommitLedger.h"
#include "docsync/SnapshotEnqueueing.h"

#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"

#include <QCoro/QCoroTimer>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <thread>

using namespace vivevod;
using namespace vivevod::test;
using Stage = RecoveryKitFlow::Stage;
using StageKind = RecoveryKitFlow::Stage::Kind;
using Failure = RecoveryKitFlow::ConfirmFailure;
using A = RecoveryKitAction;
using SessionKind = SyncSessionState::Kind;

// Lets the expected failure be a table column, which QTest stores as a QVariant. An empty optional
// stands for "accepted".
Q_DECLARE_METATYPE(std::optional<RecoveryKitFlow::ConfirmFailure>)

namespace {

RecoveryKitFlow flowAt(StageKind kind,
                       RecoveryKitFlow::Purpose purpose = RecoveryKitFlow::Purpose::firstKit) {
    // Starts a real flow and then overwrites its stage, so the steps in between are skipped and
    // the attempt count and failure are still those of a new flow. Each call generates another
    // code; tests that compare two flows copy one instead. For the failed stages the caller has to
    // set a stage that carries the reason.
    RecoveryKitFlow flow =
        RecoveryKitFlow::start(QStringLiteral("writer@example.com"), *RecoveryCode::generate(),
                               purpose, QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    flow.stage = Stage::of(kind);
    return flow;
}

// Records what the kit did outside the model; prints to a PDF file.
class RecordingArtifacts final : public RecoveryKitArtifacts {
  public:
    // Collects the text instead of touching the real clipboard, so the test neither depends on the
    // desktop nor overwrites what is on it.
    void copyText(const QString& text) override { copied << text; }
    // Notes the proposed name even when nothing is chosen, so a cancelled save can still be
    // checked for the name it suggested.
    std::optional<QString> chooseSaveLocation(const QString& proposedName) override {
        proposed << proposedName;
        return location;
    }
    void print(const RecoveryKitDocument& document) override {
        // The format and the file name have to be set before printing starts, so pdfPath must be
        // filled in before the print action is performed. The page is painted by the same code
        // that prints to paper.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        RecoveryKitPage::print(document, printer);
        ++printed;
    }
    void showAlert(const QString& title, const QString& message) override {
        alerts << title + QStringLiteral(": ") + message;
    }

    QStringList copied;
    QStringList proposed;
    QStringList alerts;
    // Empty means that the writer pressed Cancel, and this is the starting value. A test sets a
    // path to let the save go ahead.
    std::optional<QString> location;
    QString pdfPath;
    int printed = 0;
};

QCoro::Task<std::optional<RecoveryKitStepError>> delayedEnroll(
    std::optional<RecoveryKitStepError> answer) {
    // The pause keeps the model in its enrolling stage long enough for a test to act in between.
    // The answer is taken by value, so it lives in the coroutine's frame and survives the
    // suspension.
    co_await QCoro::sleepFor(std::chrono::milliseconds(30));
    co_return answer;
}

// Returns ids and not just a count, so a test can tell a new wrap from the old one when both times
// there is exactly one. An account without a recovery code gives an empty list.
QStringList recoveryWrapIds(const sync::SyncBootstrap& record) {
    QStringList ids;
    for (const auto& wrap : record.wraps) {
        if (wrap.kind == QLatin1String("recovery_code")) {
            ids << wrap.id;
        }
    }
    return ids;
}

// Walks a section's card from the offer to the typed-back code with real clicks and keys.
void makeKitThroughTheCard(RecoveryKitSection& section, RecoveryKitModel& model) {
    // A failed QTRY check returns from this helper only, not from the test that called it, so
    // callers go on to wait for the stage they expect. The buttons are looked up anew at each step
    // because the section replaces its view as the stage changes.
    QTRY_VERIFY(buttonTitled(&section, "Make a recovery kit"));
    QTest::mouseClick(buttonTitled(&section, "Make a recovery kit"), Qt::LeftButton);
    QTRY_VERIFY(buttonTitled(&section, "I've saved this"));
    QTest::mouseClick(buttonTitled(&section, "I've saved this"), Qt::LeftButton);
    QTRY_VERIFY(section.view() && section.view()->entryField());
    QLineEdit* field = section.view()->entryField();
    QTRY_VERIFY(field->hasFocus());
    // The code is read from the flow at this moment, as it was generated when the kit was started.
    // Typing it in lower case also checks that the writer needn't match the card's capitals.
    QTest::keyClicks(field, model.flow()->code.grouped().toLower());
    QTest::keyClick(field, Qt::Key_Return);
}

// Turning sync on for a new library from a machine with no security key: the enrolment run
// over a real session on the fake service, showing its kit in the enrolment window.
struct KitEnrolment {
    SyncAccount account;
    Home home;
    // Built from the two members above, so it must stay declared after them. Members are destroyed
    // in reverse order, which takes the coordinator and the session away before the home and the
    // account they were made from.
    std::shared_ptr<SyncSession> session = home.session(account);
    std::unique_ptr<SyncEnrollmentCoordinator> coordinator;

    KitEnrolment() {
        // Leaves the session at "not enrolled", the state from which the coordinator can set up a
        // new library.
        QCoro::waitFor(session->refresh());
        SyncEnrollmentCoordinator::Inputs inputs;
        // The callbacks hold this object's address, so it has to stay where it was built. The
        // unique_ptr member and the destructor below keep it from being copied or moved.
        inputs.session = [this] { return session; };
        inputs.isSignedIn = [] { return true; };
        inputs.accountEmail = [] {
            return std::optional<QString>(QStringLiteral("w@example.com"));
        };
        inputs.makeCeremony = [this]() -> std::shared_ptr<SyncPasskeyCeremony> {
            return std::make_shared<PasskeyRegistrationCeremony>(kRelyingParty, home.authenticator,
                                                                 nullptr);
        };
        inputs.makeDeviceSource = [this]() -> std::expected<VaultManager::Source, QString> {
            return home.deviceSource();
        };
        inputs.settlePoll = 0.01;
        inputs.settleTimeout = 0.2;
        coordinator = std::make_unique<SyncEnrollmentCoordinator>(std::move(inputs));
        // The coordinator calls this when its run needs a kit. The window is tied to the
        // coordinator so that a code typed back, or a closed window, can be reported to the
        // waiting run.
        coordinator->setRecoveryKitPresenter([this](QString accountEmail) {
            RecoveryKitEnrollmentWindow::present(*coordinator, accountEmail);
        });
    }
    ~KitEnrolment() {
        // The window was given a reference to the coordinator, so it is deleted here, before the
        // members go. This also runs when a check in the test returned early with the window still
        // open.
        if (RecoveryKitEnrollmentWindow* window = RecoveryKitEnrollmentWindow::current()) {
            delete window;
        }
        SyncSession::standardDetach();
    }

    // Waits for a kit window other than `before` and types its code back, as the writer does.
    RecoveryKitEnrollmentWindow* typeTheCodeBack(RecoveryKitEnrollmentWindow* before = nullptr) {
        // Waits with qWaitFor and returns null on a timeout, because the QTRY macros can't be used
        // in a function that returns a value. Passing the old window as `before` is what keeps a
        // retry from typing into the kit of the failed run.
        if (!QTest::qWaitFor(
                [&] {
                    return RecoveryKitEnrollmentWindow::current() &&
                           RecoveryKitEnrollmentWindow::current() != before;
                },
                20000)) {
            return nullptr;
        }
        RecoveryKitEnrollmentWindow* window = RecoveryKitEnrollmentWindow::current();
        if (!QTest::qWaitForWindowExposed(window)) {
            return nullptr;
        }
        QTest::mouseClick(buttonTitled(window, "I've saved this"), Qt::LeftButton);
        if (!QTest::qWaitFor([&] {
                return window->section()->view() && window->section()->view()->entryField();
            })) {
            return nullptr;
        }
        QLineEdit* field = window->section()->view()->entryField();
        QTest::keyClicks(field, window->model().flow()->code.grouped().toLower());
        QTest::keyClick(field, Qt::Key_Return);
        // Returns as soon as Return is pressed, with the enrolment still under way. Callers wait
        // for the stage they expect, done or failed.
        return window;
    }
};

}  // namespace

class RecoveryKitTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs after each row and also after a failed check, so neither an attached session nor an
    // open offer window is carried into the next test. The offer window is reached through a
    // static current(), which would otherwise still find the old one.
    void cleanup() {
        SyncSession::standardDetach();
        RecoveryKitOfferWindow::close();
    }

    // The rows name a change to the code and not the text itself, because the code is random and
    // exists only once the test function has made its flow.
    void judgingTheTypedCode_data() {
        QTest::addColumn<QString>("typed");  // "%code" stands for the kit's code
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<std::optional<Failure>>("failure");
        QTest::newRow("as shown") << "%code" << true << std::optional<Failure>();
        QTest::newRow("lower case, spaced, broken lines")
            << "%lower" << true << std::optional<Failure>();
        QTest::newRow("I, L and O for 1 and 0") << "%letters" << true << std::optional<Failure>();
        QTest::newRow("24 characters")
            << "%short" << false << std::optional<Failure>(Failure::incomplete);
        QTest::newRow("26 characters")
            << "%long" << false << std::optional<Failure>(Failure::incomplete);
        QTest::newRow("a U") << "%u" << false
                             << std::optional<Failure>(Failure::unrecognizedCharacter);
        QTest::newRow("wrong check character")
            << "%typo" << false << std::optional<Failure>(Failure::typo);
        QTest::newRow("another valid code")
            << "%other" << false << std::optional<Failure>(Failure::differentCode);
    }
    void judgingTheTypedCode() {
        QFETCH(QString, typed);
        RecoveryKitFlow flow = flowAt(StageKind::confirm);
        const QString canonical = flow.code.canonical();
        QString text;
        if (typed == "%code") {
            text = flow.code.grouped();
        } else if (typed == "%lower") {
            // Each dash becomes a space and a line break, as in text pasted from a wrapped line.
            // Both have to be ignored, or the length would no longer be 25.
            text = flow.code.grouped().toLower().replace(QLatin1Char('-'), QStringLiteral(" \n"));
        } else if (typed == "%letters") {
            // Replaces on a copy, since the canonical code is const. If the random code has
            // neither 1 nor 0, the text stays the plain code and is accepted as well, so the row
            // holds for each code.
            text = QString(canonical)
                       .replace(QLatin1Char('1'), QLatin1Char('l'))
                       .replace(QLatin1Char('0'), QLatin1Char('O'));
        } else if (typed == "%short") {
            // Cutting one symbol off, or adding one in the next branch, gives 24 and 26 symbols.
            // Both are "incomplete" and not a typo, so the length is judged before the check
            // character.
            text = canonical.left(24);
        } else if (typed == "%long") {
            text = canonical + QLatin1Char('A');
        } else if (typed == "%u") {
            // U is not in the code's alphabet. The length stays at 25, so it is the character that
            // gets reported and not the count.
            text = QStringLiteral("U") + canonical.mid(1);
        } else if (typed == "%typo") {
            for (const QChar symbol : QString::fromLatin1(RecoveryCode::alphabet)) {
                // Swaps the first symbol until the parser finds a checksum mismatch. The original
                // symbol comes up in this loop too, but it parses without an error and so doesn't
                // end the search.
                text = symbol + canonical.mid(1);
                const auto parsed = RecoveryCode::parse(text);
                if (!parsed && parsed.error().kind == RecoveryCodeError::Kind::checksumMismatch) {
                    break;
                }
            }
        } else {
            // A second valid code parses cleanly, so only the comparison with the flow's own code
            // can refuse it. That two random codes are equal is too unlikely to matter.
            text = RecoveryCode::generate()->grouped();
        }
        // This line makes the one attempt; the failure, the count and the stage are read
        // afterwards and depend on it. The count is 1 whether the code was accepted or refused,
        // and a refusal leaves the flow in the confirm step.
        QTEST(flow.confirm(text), "accepted");
        QTEST(flow.confirmFailure, "failure");
        QCOMPARE(flow.confirmAttempts, 1);
        QFETCH(bool, accepted);
        QCOMPARE(flow.stage.kind, accepted ? StageKind::enrolling : StageKind::confirm);

        // Outside the confirm step nothing is judged or counted.
        RecoveryKitFlow kit = flowAt(StageKind::kit);
        // Even the right code is refused here, because the writer is still looking at it. Counting
        // it would bring the help for repeated refusals too early.
        QVERIFY(!kit.confirm(kit.code.grouped()));
        QCOMPARE(kit.confirmAttempts, 0);
    }

    void availability() {
        using W = RecoveryKitAvailability::Withheld;
        const auto ready = SyncSessionState::of(SessionKind::ready);
        const auto locked = SyncSessionState::with(SessionKind::locked, {});
        const QStringList withKit{"passkey_prf", "recovery_code"};
        // A ready session with no setup under way and no recovery code among the wraps is the one
        // case here that gives an offer. The passkey doesn't count as a kit.
        QVERIFY(RecoveryKitAvailability::evaluate(ready, false, {"passkey_prf"}).isOffer());
        QCOMPARE(RecoveryKitAvailability::evaluate(ready, false, withKit).withheld,
                 std::optional<W>(W::alreadyHasOne));
        // Locked and already holding a kit at once: the locked library is the reason given, so the
        // session's state is judged before the wraps.
        QCOMPARE(RecoveryKitAvailability::evaluate(locked, false, withKit).withheld,
                 std::optional<W>(W::libraryNotUnlocked));
        QCOMPARE(RecoveryKitAvailability::evaluate(SyncSessionState::of(SessionKind::notEnrolled),
                                                   false, {})
                     .withheld,
                 std::optional<W>(W::notSetUpYet));
        // The true says that setup is still running. It withholds the kit although the session is
        // ready and there is no recovery code yet.
        QCOMPARE(RecoveryKitAvailability::evaluate(ready, true, {}).withheld,
                 std::optional<W>(W::setupInProgress));

        using R = RecoveryKitReissueAvailability::Withheld;
        // A replacement reverses the rule for the first kit: it needs an old wrap to replace, so
        // an empty list withholds it. A locked library withholds it as well, whatever ids there
        // are.
        QCOMPARE(RecoveryKitReissueAvailability::evaluate(ready, false, {}).withheld,
                 std::optional<R>(R::noExistingKit));
        QCOMPARE(RecoveryKitReissueAvailability::evaluate(locked, false, {"a"}).withheld,
                 std::optional<R>(R::libraryNotUnlocked));
        const auto offer = RecoveryKitReissueAvailability::evaluate(ready, false, {"w2", "w1"});
        QVERIFY(offer.isOffer());
        // The offer carries the ids of all old wraps in the order given. The flow needs them
        // later, to revoke just these and not the wrap it is about to add.
        QCOMPARE(offer.previousRecoveryWrapIds, (QStringList{"w2", "w1"}));
    }

    void presentationByStage() {
        const RecoveryKitFlow kit = flowAt(StageKind::kit);
        const auto shown = RecoveryKitPresentation::make(kit);
        // The code is on screen in this stage, grouped as it is in the document, so what the
        // writer sees and what is saved or printed agree.
        QCOMPARE(shown.code, std::optional<QString>(kit.code.grouped()));
        QCOMPARE(shown.document->code, kit.code.grouped());
        QCOMPARE(shown.artifactActions, (QList<A>{A::copyKit, A::saveKit, A::printKit}));
        QCOMPARE(shown.actions, (QList<A>{A::savedIt, A::notNow}));

        const auto done = RecoveryKitPresentation::make(flowAt(StageKind::done));
        // Once the kit is done the code leaves the screen, while the document is still there for
        // the presentation to use.
        QCOMPARE(done.code, std::nullopt);
        QVERIFY(done.document);
        QCOMPARE(done.actions, QList<A>{A::finish});

        RecoveryKitFlow confirm = flowAt(StageKind::confirm);
        // The first refusal keeps the plain instruction; from the second on the message adds what
        // to do if it keeps refusing. The count is set directly, so the text is checked without
        // typing wrong codes.
        confirm.confirmAttempts = 1;
        QVERIFY(RecoveryKitPresentation::make(confirm).message.startsWith("Type the code from"));
        confirm.confirmAttempts = 2;
        QVERIFY(RecoveryKitPresentation::make(confirm).message.contains("If it keeps refusing"));
        QCOMPARE(RecoveryKitPresentation::make(confirm).entryPlaceholder,
                 std::optional<QString>("XXXXX-XXXXX-XXXXX-XXXXX-XXXXX"));

        RecoveryKitFlow failed = flowAt(StageKind::failed);
        // Replaces the bare stage from flowAt by one that carries a failure, with false for "the
        // service was surely not reached". The message must then tell the writer that a retry uses
        // the same code, and offer that retry.
        failed.stage = Stage::failed({QString(), false});
        QVERIFY(RecoveryKitPresentation::make(failed).message.endsWith("not a new one.\n\n"));
        QCOMPARE(RecoveryKitPresentation::make(failed).actions,
                 (QList<A>{A::retryEnrollment, A::notNow}));

        // A replacement differs from a first kit only at the offer and at the end.
        for (const StageKind kind :
             {StageKind::offer, StageKind::kit, StageKind::confirm, StageKind::enrolling,
              StageKind::revokingOld, StageKind::done}) {
            // Made once and copied, as two calls would generate two codes and the presentations
            // would differ for that reason alone. The copies differ in nothing but their purpose.
            RecoveryKitFlow first = flowAt(kind);
            RecoveryKitFlow again = first;
            again.purpose = RecoveryKitFlow::Purpose::reissue;
            const bool same =
                RecoveryKitPresentation::make(first) == RecoveryKitPresentation::make(again);
            // Expects a difference at the offer and when done, and none in the other four stages,
            // so a text that starts to depend on the purpose in between fails here.
            QCOMPARE(same, kind != StageKind::offer && kind != StageKind::done);
        }

        const RecoveryKitDocument document = *shown.document;
        const QStringList lines = document.plainText().split(QLatin1Char('\n'));
        // The text has a fixed head of six lines: title, blank, account, code, date, blank.
        // Everything after it must match the paragraphs one to a line, so a line break inside a
        // paragraph would fail the next check.
        QCOMPARE(lines.mid(0, 6),
                 (QStringList{"Vivevod Recovery Kit", "", "Account: writer@example.com",
                              "Recovery code: " + kit.code.grouped(),
                              "Created: " + document.createdOn, ""}));
        QCOMPARE(lines.mid(6), document.paragraphs);
        // The instructions name the button that the locked library shows. If either wording
        // changes alone, the kit would send the writer to a button that isn't there.
        QVERIFY(document.paragraphs[2].contains("\"Enter a recovery code\""));
        // The flow was made at 10:00, and only the day may appear on the kit.
        QVERIFY(!document.createdOn.contains(QStringLiteral("10:00")));
    }

    // The decline is counted once for an offered kit left before it was done, never for one the
    // writer asked for; results arriving after the writer moved on are dropped.
    void modelBookkeeping() {
        QList<TelemetryEvent> captured;
        RecoveryKitModel model;
        model.setCapture([&](TelemetryEvent event) { captured << event; });
        using W = RecoveryKitAvailability::Withheld;
        // A withheld kit is refused without opening a flow or counting an offer, so the numbers
        // speak of offers the writer could see.
        QVERIFY(!model.offerKit(RecoveryKitAvailability::withholding(W::alreadyHasOne), "a"));
        QVERIFY(captured.isEmpty());

        QVERIFY(model.offerKit(RecoveryKitAvailability::offer(), "a"));
        QCOMPARE(captured, QList<TelemetryEvent>{TelemetryEvent::syncRecoveryKitOffered});
        model.perform(A::createKit);
        model.perform(A::savedIt);
        // Eight characters where 25 are needed, so the refusal is "incomplete". The typed text
        // stays in the field for the writer to correct.
        model.setEntry(QStringLiteral("nonsense"));
        model.perform(A::confirmCode);
        QCOMPARE(model.entry(), "nonsense");
        QCOMPARE(model.flow()->confirmFailure, std::optional<Failure>(Failure::incomplete));
        // A retry only means something after a failed enrolment; in the confirm step the model
        // ignores it. Going back to the code, next, clears the entry but keeps the count, so
        // looking again doesn't reset the help for repeated refusals.
        model.perform(A::retryEnrollment);
        QCOMPARE(model.flow()->stage.kind, StageKind::confirm);
        model.perform(A::showCodeAgain);
        QCOMPARE(model.entry(), QString());
        QCOMPARE(model.flow()->confirmAttempts, 1);
        model.perform(A::notNow);
        // One offer and one decline. Leaving by "Not now" counts here because the kit was offered
        // and not finished.
        QCOMPARE(captured.size(), 2);
        QCOMPARE(captured.last(), TelemetryEvent::syncRecoveryKitDeclined);
        QVERIFY(!model.flow());

        // Asked for: never declined. No enroller: the flow fails with nothing sent.
        QVERIFY(model.startFirstKit(RecoveryKitAvailability::offer(), "a"));
        model.perform(A::createKit);
        model.perform(A::savedIt);
        model.setEntry(model.flow()->code.grouped());
        model.perform(A::confirmCode);
        // With no enroller set the flow still goes through the enrolling step and fails there. The
        // true in the failure says that the service surely got nothing, so the writer can be told
        // that nothing changed.
        QTRY_COMPARE(model.flow()->stage.kind, StageKind::failed);
        QCOMPARE(model.flow()->stage.enrollmentFailure,
                 (RecoveryKitFlow::EnrollmentFailure{
                     "Sync isn't finished setting up on this computer yet.", true}));
        model.dismiss();
        // Still two: a kit the writer asked for adds neither an offer nor a decline, even when it
        // is dismissed after a failure.
        QCOMPARE(captured.size(), 2);

        // Dismissed while the upload is under way: its success is dropped.
        model.setEnroll(
            [](std::shared_ptr<RecoveryCodeKEKSource>) { return delayedEnroll(std::nullopt); });
        QVERIFY(model.offerKit(RecoveryKitAvailability::offer(), "a"));
        model.perform(A::createKit);
        model.perform(A::savedIt);
        model.setEntry(model.flow()->code.grouped());
        model.perform(A::confirmCode);
        QCOMPARE(model.flow()->stage.kind, StageKind::enrolling);
        // The enroller is still in its 30 ms pause. Waiting 80 ms lets its success arrive after
        // the flow is gone, and it must not bring the flow back. The count of four is this offer
        // and its decline on top of the first pair.
        model.dismiss();
        QTest::qWait(80);
        QVERIFY(!model.flow());
        QCOMPARE(captured.size(), 4);

        // An upload that never left this computer says so; a retry enrols the same code.
        model.setEnroll([](std::shared_ptr<RecoveryCodeKEKSource>) {
            return delayedEnroll(RecoveryKitStepError{"offline", true});
        });
        // The first field is the reason for withholding, here none, and the second the old wrap
        // ids. "old" exists on no service, which does no harm because this model has no revoker to
        // send it to.
        QVERIFY(model.startReissue({std::nullopt, {"old"}}, "a"));
        const QString code = model.flow()->code.canonical();
        model.perform(A::createKit);
        model.perform(A::savedIt);
        model.setEntry(code);
        model.perform(A::confirmCode);
        QTRY_COMPARE(model.flow()->stage.kind, StageKind::failed);
        QVERIFY(model.flow()->stage.enrollmentFailure.serverWriteRuledOut);
        QVERIFY(RecoveryKitPresentation::make(*model.flow()).title ==
                "Couldn't add your recovery code");
        // A replacement with no revoker ends with both codes live, said plainly.
        QStringList sources;
        // Swaps in an enroller that succeeds and notes which code it was handed. The single entry
        // expected below shows that the retry sent the code already on the writer's kit; a fresh
        // one would make that kit worthless.
        model.setEnroll([&](std::shared_ptr<RecoveryCodeKEKSource> source) {
            sources << source->code().canonical() + QLatin1Char('|') + source->label().value_or("");
            return delayedEnroll(std::nullopt);
        });
        model.perform(A::retryEnrollment);
        // The new code is enrolled by now, so this is a failure of its own and not "failed": the
        // kit is good, and only switching off the old code is left undone.
        QTRY_COMPARE(model.flow()->stage.kind, StageKind::revokeFailed);
        QCOMPARE(sources, QStringList{code + "|Recovery kit"});
        QCOMPARE(model.flow()->stage.revokeFailure.reason,
                 "Vivevod couldn't switch off the old code on this computer.");
    }

    // The kit is saved owner-only, over an existing file too; a refused write is shown; Cancel
    // writes nothing; copying puts the code alone on the clipboard.
    void savingCopyingAndPrinting() {
        QTemporaryDir folder;
        // Shared with the model, so the test can go on reading what was recorded and change the
        // location between saves.
        auto artifacts = std::make_shared<RecordingArtifacts>();
        RecoveryKitModel model;
        model.setArtifacts(artifacts);
        model.setCapture([](TelemetryEvent) {});
        QVERIFY(model.startFirstKit(RecoveryKitAvailability::offer(), "writer@example.com"));
        model.perform(A::createKit);
        const RecoveryKitDocument kit = *model.presentation()->document;

        // No location is set yet, which stands for Cancel. The name has been proposed but the
        // folder must stay empty; hidden files are listed too, so a temporary file left behind
        // would show.
        model.perform(A::saveKit);
        QCOMPARE(artifacts->proposed, QStringList{"Vivevod Recovery Kit.txt"});
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        const QString path = folder.filePath("kit.txt");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // Makes the old file readable by others, so the mode of 0600 found afterwards can only
        // come from the save. Writing into the file as it stands would keep the wider rights, and
        // the kit holds the code in plain text.
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                   QFile::ReadOther));
        artifacts->location = path;
        model.perform(A::saveKit);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), kit.plainText());
        // Reads the mode bits from the system itself. Masking with 0777 drops the file type,
        // leaving just the rights of owner, group and others.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kit.txt"});
        QVERIFY(artifacts->alerts.isEmpty());

        // The folder "missing" doesn't exist, so the write has to fail. The alert must say so
        // without repeating the code, since alerts may be seen or copied where the kit wouldn't
        // be.
        artifacts->location = folder.filePath("missing/kit.txt");
        model.perform(A::saveKit);
        QCOMPARE(artifacts->alerts.size(), 1);
        QVERIFY(artifacts->alerts[0].startsWith("The recovery kit couldn't be saved"));
        QVERIFY(!artifacts->alerts[0].contains(kit.code));

        model.perform(A::copyKit);
        QCOMPARE(artifacts->copied, QStringList{kit.code});

        // The environment variable lets someone keep the printed page and look at it; without it
        // the PDF goes away with the temporary folder.
        artifacts->pdfPath = qEnvironmentVariable("VIVEVOD_KIT_PDF", folder.filePath("kit.pdf"));
        model.perform(A::printKit);
        QCOMPARE(artifacts->printed, 1);
        QFile pdf(artifacts->pdfPath);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const auto content = readPdf(pdf.readAll());
        QVERIFY(content);
        QCOMPARE(content->pages.size(), std::size_t(1));
        const PdfPage& page = content->pages[0];
        const QString text = page.text();
        QVERIFY2(text.contains(kit.code), qPrintable(text));
        QVERIFY(text.contains("writer@example.com"));
        QVERIFY(text.contains("Vivevod Recovery Kit"));
        // Compares positions in the page's text, so the code comes before the advice on where to
        // store it also in reading order.
        QVERIFY(text.indexOf("Recovery code") < text.indexOf("Store it somewhere"));
        // Nothing inside the 54-point margins.
        for (const PdfWord& word : page.words) {
            // Half a point is allowed for rounding in the PDF's coordinates. The left, right and
            // top edges are checked word by word.
            QVERIFY2(
                word.box.left() >= 54 - 0.5 && word.box.right() <= page.size.width() - 54 + 0.5,
                qPrintable(word.text));
            QVERIFY(word.box.top() >= 54 - 0.5);
        }
        // As tall as the content at the printable width, never under 320 points.
        RecoveryKitDocument bare = kit;
        bare.paragraphs.clear();
        // Without paragraphs the content would be shorter than the minimum, so the result is
        // exactly 320. The second document adds one paragraph of 40 repeated sentences, which
        // wraps at this width and has to raise the height above the normal kit's.
        QCOMPARE(RecoveryKitPage::printedHeight(bare, 504), 320);
        RecoveryKitDocument longer = kit;
        longer.paragraphs << QStringList(40, QStringLiteral("A much longer kit.")).join(' ');
        QVERIFY(RecoveryKitPage::printedHeight(longer, 504) >
                RecoveryKitPage::printedHeight(kit, 504));
    }

    // On the fake service: a kit made through the card and typed back is enrolled; a
    // replacement enrols a new code and takes the old wrap off the service, so only the new
    // code opens the library on another computer.
    void kitEnrolledAndReissued() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        QCoro::waitFor(session->refresh());
        QCoro::waitFor(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        QCOMPARE(session->state().kind, SessionKind::ready);

        RecoveryKitModel model;
        model.setCapture([](TelemetryEvent) {});
        model.setEnroll([session](std::shared_ptr<RecoveryCodeKEKSource> source)
                            -> QCoro::Task<std::optional<RecoveryKitStepError>> {
            // The inner lambda captures nothing and takes the session and the source as
            // parameters. Parameters are copied into the coroutine's frame and live across
            // co_await, whereas captures stay in the lambda object, which may be gone by then. The
            // revoker below is built the same way.
            return [](std::shared_ptr<SyncSession> s, std::shared_ptr<RecoveryCodeKEKSource> src)
                       -> QCoro::Task<std::optional<RecoveryKitStepError>> {
                const auto added = co_await s->addRecoveryCodeWrap(src);
                if (added) {
                    co_return std::nullopt;
                }
                // The false says that the request may have reached the service, so the flow
                // mustn't promise that nothing changed.
                co_return RecoveryKitStepError{QStringLiteral("refused"), false};
            }(session, std::move(source));
        });
        model.setRevokeOldWraps([session](QStringList ids) {
            return [](std::shared_ptr<SyncSession> s,
                      QStringList wrapIds) -> QCoro::Task<std::optional<QString>> {
                const auto revoked = co_await s->revokeUnlockPaths(wrapIds);
                if (revoked) {
                    co_return std::nullopt;
                }
                co_return QStringLiteral("revoke refused");
            }(session, std::move(ids));
        });
        // Declared after the model it points to, so that it is destroyed before it.
        RecoveryKitSection section(&model);
        section.resize(500, 600);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QVERIFY(model.startFirstKit(
            RecoveryKitAvailability::evaluate(session->state(), false, {"passkey_prf"}),
            "writer@example.com"));
        // Copied now, because the flow that holds it is dropped once "Done" is clicked, and the
        // code is needed again at the end.
        const RecoveryCode first = model.flow()->code;
        makeKitThroughTheCard(section, model);
        QTRY_COMPARE_WITH_TIMEOUT(model.flow()->stage.kind, StageKind::done, 30000);
        // Read from the account on the service and not from the session, so it shows what was
        // really stored there.
        const QStringList firstIds = recoveryWrapIds(account.bootstrap());
        QCOMPARE(firstIds.size(), 1);
        QTest::mouseClick(buttonTitled(&section, "Done"), Qt::LeftButton);
        QTRY_VERIFY(!model.flow());
        QTRY_VERIFY(!section.view());

        // Here the ids come from the session's own copy of the record, as the app would use them.
        // Enrolling the first kit must have updated that copy; otherwise no existing kit would be
        // found and startReissue would refuse.
        const auto reissue = RecoveryKitReissueAvailability::evaluate(
            session->state(), false, recoveryWrapIds(*session->bootstrap()));
        QVERIFY(model.startReissue(reissue, "writer@example.com"));
        const RecoveryCode second = model.flow()->code;
        QVERIFY(!(second == first));
        makeKitThroughTheCard(section, model);
        // Done is reached only after the new code was enrolled and the old wrap revoked, in that
        // order, so there is no moment at which the library has no working code. One wrap with a
        // different id is what remains.
        QTRY_COMPARE_WITH_TIMEOUT(model.flow()->stage.kind, StageKind::done, 30000);
        const QStringList after = recoveryWrapIds(account.bootstrap());
        QCOMPARE(after.size(), 1);
        QVERIFY(!after.contains(firstIds[0]));
        SyncSession::standardDetach();

        Home other;
        other.usePasskeys = false;
        auto locked = other.session(account);
        QCoro::waitFor(locked->refresh());
        QCOMPARE(locked->state().kind, SessionKind::locked);
        // The old code goes first. It is still a valid code, so the answer is "wrong library" and
        // not a typo, and the session stays locked and able to take the new code afterwards.
        QCOMPARE(QCoro::waitFor(locked->unlockWithRecoveryCode(first)).kind,
                 RecoveryCodeUnlockOutcome::Kind::wrongLibrary);
        QCOMPARE(QCoro::waitFor(locked->unlockWithRecoveryCode(second)).kind,
                 RecoveryCodeUnlockOutcome::Kind::unlocked);
    }

    // The first commit's signal opens the window once; a later one does nothing; while turning
    // sync on is still busy nothing opens and the flag stays unset; "Not now" closes it. The
    // check runs on the main thread, on a later turn, also when a worker emitted.
    // A code whose upload failed: the card tells the writer nothing changed only when the
    // request never reached the service. Through the Sync settings' kit and the offered kit,
    // against the fake service refusing connections, answering an error, or dropping the
    // connection after the request arrived.
    void enrolmentFailureSaysWhetherTheServiceWasReached_data() {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("ruledOut");
        // Two owners and three kinds of trouble give six rows. Running both owners matters because
        // the settings wire their enroller themselves, while the other model gets it in the test.
        for (const char* owner : {"settings", "offer"}) {
            QTest::addRow("%s, nothing listening", owner) << owner << "gone" << true;
            QTest::addRow("%s, server error", owner) << owner << "error" << false;
            QTest::addRow("%s, answer cut off", owner) << owner << "cut" << false;
        }
    }
    void enrolmentFailureSaysWhetherTheServiceWasReached() {
        QFETCH(QString, owner);
        QFETCH(QString, service);
        QFETCH(bool, ruledOut);
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        QCoro::waitFor(session->refresh());
        // Sync is turned on before any fault is set, so the library and its first wraps are in
        // place and only the kit's own upload fails.
        QCoro::waitFor(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        QCOMPARE(session->state().kind, SessionKind::ready);

        SettingsRig rig;
        rig.session = session;
        SyncSettingsModel settings(rig.services(), rig.enrollment);
        RecoveryKitModel offered;
        // Uses the app's enroller and not a hand-written one as in the test above, since how it
        // sorts errors is what decides whether the service may have been reached.
        offered.setEnroll(recovery_kit::enrollerThrough([session] { return session; }));
        // Both models exist in each row, and this reference picks the one under test. The rest of
        // the function doesn't need to know which it is.
        RecoveryKitModel& model =
            owner == QLatin1String("settings") ? settings.recoveryKit() : offered;
        model.setCapture([](TelemetryEvent) {});
        RecoveryKitSection section(&model);
        section.resize(500, 600);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QVERIFY(model.startFirstKit(
            RecoveryKitAvailability::evaluate(session->state(), false, {"passkey_prf"}),
            "writer@example.com"));

        const QString wraps = QStringLiteral("/v1/me/sync/wraps");
        if (service == QLatin1String("gone")) {
            // With the listener gone the connection is refused and the request can't have been
            // handled. This is the only one of the three cases in which the card may say that
            // nothing changed.
            account.backend.stopListening();
        } else if (service == QLatin1String("error")) {
            account.backend.setFault(wraps, {std::chrono::milliseconds(0), 503, "{}", {}});
        } else {
            // The status is 200, but the answer is cut off before it can be read. The wrap may
            // well be registered, so the writer is told to keep the kit, just as for the 503
            // above.
            account.backend.setFault(
                wraps, {std::chrono::milliseconds(0), 200, R"({"ok":true,"wrapId":"w-1"})", 4});
        }
        makeKitThroughTheCard(section, model);
        QTRY_COMPARE_WITH_TIMEOUT(model.flow()->stage.kind, StageKind::failed, 30000);
        QCOMPARE(model.flow()->stage.enrollmentFailure.serverWriteRuledOut, ruledOut);
        // The flag and the sentence are checked separately: the first is what the enroller found
        // out, the second what the writer reads. Telling the writer to discard a working code
        // would be the costly mistake.
        QCOMPARE(model.presentation()->statusLine,
                 ruledOut
                     ? QStringLiteral("Nothing changed — your library is exactly as it was")
                     : QStringLiteral("Keep your kit — we can't tell whether the code registered"));
    }

    void offerAppearsOnceAfterTheFirstSync() {
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath("defaults.json"));
        SyncSignals syncSignals;
        // The prompt's callback returns this variable by reference to the test, so assigning to it
        // later changes what the next check finds without building a new prompt.
        RecoveryKitAvailability availability = RecoveryKitAvailability::withholding(
            RecoveryKitAvailability::Withheld::setupInProgress);
        int checks = 0;
        QList<bool> checkedOnMain;
        RecoveryKitFirstSyncPrompt prompt({RecoveryKitPromptState{&defaults},
                                           [&] {
                                               ++checks;
                                               checkedOnMain
                                                   << (QThread::currentThread() == qApp->thread());
                                               return availability;
                                           },
                                           [] { return std::optional<QString>(); }, &syncSignals});
        QList<TelemetryEvent> captured;
        prompt.recoveryKit().setCapture([&](TelemetryEvent event) { captured << event; });
        // Started twice on purpose: a second start must not connect again, or the single check
        // counted below would be two.
        prompt.start();
        prompt.start();
        // Emits on a worker thread and joins it, so the signal has been sent in full before the
        // next line. The count is still 0 because the check is queued for the main thread, whose
        // event loop hasn't run since.
        std::thread([&] { emit syncSignals.commitLedgerDidChange(); }).join();
        QCOMPARE(checks, 0);
        QTRY_COMPARE(checks, 1);
        // Keeps the event loop running a little longer, so that a second queued check would have
        // time to show up.
        QTest::qWait(20);
        QCOMPARE(checks, 1);
        QVERIFY(!RecoveryKitOfferWindow::current());
        // A withheld offer must not use up the one chance to ask. If the flag were set here, the
        // offer after the next commit would not appear.
        QVERIFY(!defaults.boolForKey("vivevod.sync.recoveryPromptShown"));

        availability = RecoveryKitAvailability::offer();
        emit syncSignals.commitLedgerDidChange();
        QCOMPARE(checks, 1);  // not inside the signal
        QTRY_VERIFY(RecoveryKitOfferWindow::current());
        QWidget* window = RecoveryKitOfferWindow::current();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), "Recovery Kit");
        QVERIFY(defaults.boolForKey("vivevod.sync.recoveryPromptShown"));
        // The account callback returned nothing, so the flow falls back to a general phrase that
        // still reads well on the kit.
        QCOMPARE(prompt.recoveryKit().flow()->accountEmail, "your Vivevod account");
        QCOMPARE(captured, QList<TelemetryEvent>{TelemetryEvent::syncRecoveryKitOffered});
        QCOMPARE(buttonTitles(window), (QStringList{"Make a recovery kit", "Not now"}));

        // The flag is set by now, so this signal ends before the availability is asked for, and
        // the count stays at the two earlier checks. Calling offerIfDue() directly is refused as
        // well and leaves the open window alone.
        emit syncSignals.commitLedgerDidChange();
        QTest::qWait(20);
        QCOMPARE(checks, 2);  // already offered: not checked again
        QCOMPARE(checkedOnMain, (QList<bool>{true, true}));
        QVERIFY(!prompt.offerIfDue());
        QCOMPARE(RecoveryKitOfferWindow::current(), window);

        // The kit was offered and not asked for, so closing it this way counts as a decline.
        QTest::mouseClick(buttonTitled(window, "Not now"), Qt::LeftButton);
        QTRY_VERIFY(!RecoveryKitOfferWindow::current());
        QCOMPARE(captured.last(), TelemetryEvent::syncRecoveryKitDeclined);
    }

    // Turning sync on with no security key shows the kit from its code on: the code typed back
    // with real keys creates the library sealed to this computer and to that code, and "Done"
    // closes the window. Closing the kit's window instead sets nothing up.
    void aNewLibraryWithoutASecurityKeyAsksForTheKit() {
        SyncAccount account;
        Home home;
        std::shared_ptr<SyncSession> session = home.session(account);
        QCoro::waitFor(session->refresh());
        QCOMPARE(session->state().kind, SessionKind::notEnrolled);
        SyncEnrollmentCoordinator::Inputs inputs;
        // Captures the local by reference, which holds because the coordinator is declared later
        // in the same function and so is destroyed before the session pointer.
        inputs.session = [&session] { return session; };
        inputs.isSignedIn = [] { return true; };
        inputs.accountEmail = [] {
            return std::optional<QString>(QStringLiteral("w@example.com"));
        };
        inputs.makeCeremony = [&home]() -> std::shared_ptr<SyncPasskeyCeremony> {
            return std::make_shared<PasskeyRegistrationCeremony>(kRelyingParty, home.authenticator,
                                                                 nullptr);
        };
        inputs.makeDeviceSource = [&home]() -> std::expected<VaultManager::Source, QString> {
            return home.deviceSource();
        };
        inputs.settlePoll = 0.01;
        inputs.settleTimeout = 0.2;
        SyncEnrollmentCoordinator coordinator(std::move(inputs));
        coordinator.setRecoveryKitPresenter([&coordinator](QString accountEmail) {
            RecoveryKitEnrollmentWindow::present(coordinator, accountEmail);
        });

        // Closed before the code was typed back: nothing.
        coordinator.begin();
        // The window appears only once the run has got as far as needing a kit, so there is a
        // longer wait.
        QTRY_VERIFY_WITH_TIMEOUT(RecoveryKitEnrollmentWindow::current(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(RecoveryKitEnrollmentWindow::current()));
        QVERIFY(RecoveryKitEnrollmentWindow::current()->close());
        // Closing the window has to end the waiting run, or it would wait for a code that can't
        // come. It ends as canceled and not as failed, and the account has no wraps, so nothing
        // was sent before the code was typed back.
        QTRY_VERIFY(!coordinator.isRunning());
        QCOMPARE(coordinator.phase().kind, SyncEnrollmentPhase::Kind::canceled);
        QVERIFY(account.bootstrap().wraps.empty());

        // The same coordinator must be able to start again after a canceled run. The window is
        // fetched anew, as the first one was closed.
        coordinator.begin();
        QTRY_VERIFY_WITH_TIMEOUT(RecoveryKitEnrollmentWindow::current(), 20000);
        RecoveryKitEnrollmentWindow* window = RecoveryKitEnrollmentWindow::current();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(coordinator.phase().kind, SyncEnrollmentPhase::Kind::savingRecoveryKit);
        // Copied for the unlock at the end, when the window and its flow are gone.
        const RecoveryCode code = window->model().flow()->code;
        // The message explains why a kit is needed, the lack of a security key. The document must
        // not mention a passkey, because this library has none and the advice would lead the
        // writer nowhere.
        QVERIFY(window->model().presentation()->message.contains(QLatin1String("security key")));
        QVERIFY(!window->model().presentation()->document->plainText().contains(
            QLatin1String("passkey")));
        QTest::mouseClick(buttonTitled(window, "I've saved this"), Qt::LeftButton);
        QTRY_VERIFY(window->section()->view() && window->section()->view()->entryField());
        QLineEdit* field = window->section()->view()->entryField();
        QTest::keyClicks(field, code.grouped().toLower());
        QTest::keyClick(field, Qt::Key_Return);
        // The kit is done only when the library has been created, so the coordinator's phase and
        // the session's state can be checked right after it without waiting again.
        QTRY_COMPARE_WITH_TIMEOUT(window->model().flow()->stage.kind, StageKind::done, 30000);
        QCOMPARE(coordinator.phase(), SyncEnrollmentPhase::of(SyncEnrollmentPhase::Kind::finished,
                                                              SyncLibraryProtection::recoveryKit));
        QCOMPARE(session->state().kind, SessionKind::ready);
        QStringList kinds;
        for (const auto& wrap : account.bootstrap().wraps) {
            kinds << wrap.kind;
        }
        // Sorted so that the comparison doesn't depend on the order in which the wraps were
        // uploaded. Exactly these two kinds may be there; a passkey wrap would mean that a key was
        // used after all.
        kinds.sort();
        QCOMPARE(kinds, (QStringList{QStringLiteral("device"), QStringLiteral("recovery_code")}));
        QTest::mouseClick(buttonTitled(window, "Done"), Qt::LeftButton);
        QTRY_VERIFY(!RecoveryKitEnrollmentWindow::current());
        SyncSession::standardDetach();

        Home other;
        other.usePasskeys = false;
        auto elsewhere = other.session(account);
        QCoro::waitFor(elsewhere->refresh());
        // A computer with passkeys off gets in with the code alone, which shows that the kit is a
        // real way back and not just a wrap on the service.
        QCOMPARE(QCoro::waitFor(elsewhere->unlockWithRecoveryCode(code)).kind,
                 RecoveryCodeUnlockOutcome::Kind::unlocked);
    }

    // A failed enrolment's kit says its code opens nothing only when nothing made with it can
    // be on the service: the device's wrap refused after the code's went up, the code's taken
    // back (it opens nothing); not taken back, or the code's own refused where the service may
    // have kept it (keep the kit). The settings' words agree.
    void aFailedEnrolmentsKitSaysWhetherItsCodeMayStillOpen_data() {
        // The number is the position of the upload to refuse. The code's wrap goes up first and
        // the device's second, so 2 leaves a code on the service that then has to be taken back.
        QTest::addColumn<int>("refusedWrap");  // 1: the code's, 2: the device's
        QTest::addColumn<bool>("takingBackFails");
        QTest::addColumn<bool>("codeMayOpen");
        QTest::newRow("device's refused, code's taken back") << 2 << false << false;
        QTest::newRow("device's refused, code's not taken back") << 2 << true << true;
        QTest::newRow("code's refused by a failing service") << 1 << false << true;
    }
    void aFailedEnrolmentsKitSaysWhetherItsCodeMayStillOpen() {
        QFETCH(int, refusedWrap);
        QFETCH(bool, takingBackFails);
        QFETCH(bool, codeMayOpen);
        KitEnrolment t;
        QCOMPARE(t.session->state().kind, SessionKind::notEnrolled);
        const QString wraps = QStringLiteral("/v1/me/sync/wraps");
        int posted = 0;
        QObject::connect(
            &t.account.backend, &FakeBackendService::requestReceived, &t.account.backend,
            [&](const FakeBackendService::Request& request) {
                // The count goes up only for uploads to this path, as the tests before it are
                // evaluated first. With refusedWrap at 2, the first upload makes it 1 and passes,
                // and the second makes it 2 and meets the fault.
                if (request.method == "POST" && request.path == wraps && ++posted == refusedWrap) {
                    t.account.backend.setFault(wraps, {std::chrono::milliseconds(0), 503, "{}", {}},
                                               {{}, 1});
                }
            });
        if (takingBackFails) {
            // The path with an id after it is the one used to take a wrap back. Failing it leaves
            // the code's wrap on the service, while uploads to the plain path are not touched by
            // this fault.
            t.account.backend.setFault(wraps + QStringLiteral("/*"),
                                       {std::chrono::milliseconds(0), 503, "{}", {}});
        }
        t.coordinator->begin();
        RecoveryKitEnrollmentWindow* window = t.typeTheCodeBack();
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(window->model().flow()->stage.kind, StageKind::failed, 30000);
        // The window and the coordinator are waited for one after the other, so the test doesn't
        // rely on which of them hears of the failure first.
        QTRY_COMPARE(t.coordinator->phase().kind, SyncEnrollmentPhase::Kind::failed);
        const QStringList left = recoveryWrapIds(t.account.bootstrap());
        const auto shown = window->model().presentation();
        if (codeMayOpen) {
            QCOMPARE(shown->statusLine,
                     QStringLiteral("Keep this kit — its code may still open your library"));
            // "throw it away." also ends a sentence that warns against it, so its presence alone
            // proves nothing. The check passes when the phrase is absent or when it is part of
            // "don't throw it away".
            QVERIFY(!shown->message.contains(QStringLiteral("throw it away.")) ||
                    shown->message.contains(QStringLiteral("don't throw it away")));
            QVERIFY(shown->document.has_value());
            // The settings take their words from this flag, so it must agree with the kit's
            // window. If the two differed, the writer could be told to keep the kit in one place
            // and not in the other.
            QVERIFY(t.coordinator->phase().failure->unlockWrapMayRemain);
            QVERIFY(SyncEnrollmentPresentation::of(t.coordinator->phase())
                        ->message.contains(QStringLiteral("Keep that passkey or recovery kit")));
            // Only in this row is the wrap known to have been stored. When the code's own upload
            // is refused, the app can't tell whether the service kept it, so the advice is the
            // same but the number isn't checked.
            if (takingBackFails) {
                QCOMPARE(left.size(), 1);
            }
        } else {
            QCOMPARE(shown->statusLine,
                     QStringLiteral("Nothing was set up — this code opens nothing"));
            // The code's wrap was taken back, so no recovery wrap is left and the kit may say that
            // its code opens nothing.
            QVERIFY(left.isEmpty());
            QVERIFY(!t.coordinator->phase().failure->unlockWrapMayRemain);
        }
    }

    // Try Again while the kit of a failed run is still open: the new run shows a new kit and
    // waits for it (the old window, closing, answers nothing), and its code sets sync up.
    void tryAgainWhileAFailedKitIsOpen() {
        KitEnrolment t;
        const QString wraps = QStringLiteral("/v1/me/sync/wraps");
        // This fault stays until it is cleared, so the first run can't get any wrap onto the
        // service.
        t.account.backend.setFault(wraps, {std::chrono::milliseconds(0), 503, "{}", {}});
        t.coordinator->begin();
        RecoveryKitEnrollmentWindow* failed = t.typeTheCodeBack();
        QVERIFY(failed);
        QTRY_COMPARE_WITH_TIMEOUT(failed->model().flow()->stage.kind, StageKind::failed, 30000);
        // The kit shows its failure while the run may still be winding up. Waiting for the end
        // makes sure that clearing the faults can't rescue the first run and that the retry starts
        // from a finished one.
        QTRY_VERIFY(!t.coordinator->isRunning());
        t.account.backend.clearFaults();
        QCOMPARE(RecoveryKitEnrollmentWindow::current(), failed);
        // The application starts a failed session again (its bootstrapper does).
        QCoro::waitFor(t.session->refresh());
        QCOMPARE(t.session->state().kind, SessionKind::notEnrolled);

        t.coordinator->perform(SyncEnrollmentAction::tryAgain);
        // The new window is told from the failed one by its address, which is only compared from
        // here on, because the old window may already be gone.
        QTRY_VERIFY_WITH_TIMEOUT(RecoveryKitEnrollmentWindow::current() &&
                                     RecoveryKitEnrollmentWindow::current() != failed,
                                 20000);
        // Gives the old window time to close and to report something. If its closing were taken as
        // an answer to the new run, that run would be canceled and the checks below would fail.
        QTest::qWait(100);
        QVERIFY(t.coordinator->isRunning());
        QVERIFY(t.coordinator->isAwaitingRecoveryKit());
        QCOMPARE(t.coordinator->phase(),
                 SyncEnrollmentPhase::of(SyncEnrollmentPhase::Kind::savingRecoveryKit,
                                         SyncLibraryProtection::recoveryKit));
        // Passing the failed window makes sure the code is read from, and typed into, the new kit.
        RecoveryKitEnrollmentWindow* again = t.typeTheCodeBack(failed);
        QVERIFY(again);
        QTRY_COMPARE_WITH_TIMEOUT(again->model().flow()->stage.kind, StageKind::done, 30000);
        QCOMPARE(t.session->state().kind, SessionKind::ready);
        QCOMPARE(t.coordinator->phase(),
                 SyncEnrollmentPhase::of(SyncEnrollmentPhase::Kind::finished,
                                         SyncLibraryProtection::recoveryKit));
    }

    // The offer follows a real first commit: a version sent through document sync's engine
    // path stamps the commit ledger, whose notice (posted on the main thread) opens the window.
    void offerAppearsAfterTheFirstCommitOnTheService() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        QCoro::waitFor(session->refresh());
        QCoro::waitFor(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        QTemporaryDir folder;
        const auto sink = engineFor(account, session->bindingCapability()->vaultKey,
                                    session->deviceIdentity()->deviceId, folder.path());
        sync::SyncClient client = account.client();
        // The document has to exist on the service before a version of it can be queued. The id is
        // also what the ledger is asked for at the end.
        const QString docId = QCoro::waitFor(client.createDocument("FOLM"))->docId;

        UserDefaults defaults(folder.filePath("defaults.json"));
        // The ledger and the prompt share one defaults store. It is declared before both, as they
        // keep referring to it.
        DefaultsCommitLedger ledger(DefaultsCommitLedger::Storage::of(defaults), true,
                                    SyncEnvironment::prod);
        SyncCommitBookkeeping bookkeeping;
        // The engine records commits through this plain pointer, so the ledger must outlive it.
        // Being declared earlier, it is destroyed later.
        bookkeeping.ledger = &ledger;
        auto engine = std::make_shared<EngineSnapshotEnqueuer>(sink, std::move(bookkeeping));

        QList<bool> onMainThread;
        // Direct: records the thread the ledger emits on.
        const QMetaObject::Connection watching = QObject::connect(
            &SyncSignals::shared(), &SyncSignals::commitLedgerDidChange, &SyncSignals::shared(),
            [&] { onMainThread << (QThread::currentThread() == qApp->thread()); },
            Qt::DirectConnection);
        // No signal object is passed here, unlike in the test above. The prompt then has to follow
        // the shared one, which is where the real ledger sends its notice.
        RecoveryKitFirstSyncPrompt prompt(
            {RecoveryKitPromptState{&defaults}, [] { return RecoveryKitAvailability::offer(); },
             [] { return std::optional<QString>("a@b.c"); }, nullptr});
        prompt.start();
        // Starting the prompt must not open anything by itself, although a kit is available:
        // without a commit there is nothing to protect yet.
        QTest::qWait(20);
        QVERIFY(!RecoveryKitOfferWindow::current());

        QVERIFY(QCoro::waitFor(syncui_engine::enqueue(engine, docId, "first words", false, {})));
        // Queuing alone doesn't commit. Draining sends the version and records the result, and
        // that stamps the ledger and sends the notice the window waits for.
        QCoro::waitFor(syncui_engine::drainAndRecord(engine));
        QVERIFY(ledger.lastCommittedAt(docId));
        QTRY_VERIFY(RecoveryKitOfferWindow::current());
        // One entry means one notice for one commit, and true means it was sent on the main
        // thread, where the window may be created.
        QCOMPARE(onMainThread, QList<bool>{true});
        QVERIFY(defaults.boolForKey("vivevod.sync.recoveryPromptShown"));
        QCOMPARE(prompt.recoveryKit().flow()->accountEmail, "a@b.c");
        RecoveryKitOfferWindow::close();
        // The connection hangs on the shared signal object, which outlives this function, while
        // its lambda refers to a local list. It has to be cut before that list goes away.
        QObject::disconnect(watching);
    }

    // Builds each card directly from a flow set to its stage, with no model or service. The three
    // purposes are all included, since a replacement and a new library have wording of their own.
    void renderKitStages() {
        QList<std::pair<QString, RecoveryKitFlow>> stages;
        stages.append({"recovery-kit-offer", flowAt(StageKind::offer)});
        stages.append({"recovery-kit-offer-reissue",
                       flowAt(StageKind::offer, RecoveryKitFlow::Purpose::reissue)});
        stages.append({"recovery-kit-code", flowAt(StageKind::kit)});
        RecoveryKitFlow refused = flowAt(StageKind::confirm);
        // The failure and a count of two go together here: the first brings up the error, the
        // second the longer help for repeated refusals, so the picture shows the card at its
        // fullest.
        refused.confirmFailure = Failure::typo;
        refused.confirmAttempts = 2;
        stages.append({"recovery-kit-confirm", refused});
        stages.append({"recovery-kit-enrolling", flowAt(StageKind::enrolling)});
        stages.append({"recovery-kit-revoking", flowAt(StageKind::revokingOld)});
        stages.append({"recovery-kit-done", flowAt(StageKind::done)});
        RecoveryKitFlow uncertain = flowAt(StageKind::failed);
        // The two failures differ in their last value. False gives the card that asks the writer
        // to keep the kit, and true the one that says nothing changed.
        uncertain.stage = Stage::failed({"serverError(502, -)", false});
        stages.append({"recovery-kit-failed", uncertain});
        RecoveryKitFlow ruledOut = flowAt(StageKind::failed);
        ruledOut.stage = Stage::failed({"transportFailure(Connection refused)", true});
        stages.append({"recovery-kit-failed-offline", ruledOut});
        RecoveryKitFlow revoke = flowAt(StageKind::revokeFailed);
        revoke.stage = Stage::revokeFailed({"serverError(500, -)"});
        stages.append({"recovery-kit-revoke-failed", revoke});
        const auto newLibrary = RecoveryKitFlow::Purpose::enrollment;
        stages.append({"recovery-kit-new-library-code", flowAt(StageKind::kit, newLibrary)});
        stages.append({"recovery-kit-new-library-done", flowAt(StageKind::done, newLibrary)});
        RecoveryKitFlow notCreated = flowAt(StageKind::failed, newLibrary);
        // For a new library the same server error comes with true, so the card can say that
        // nothing was set up. This is the wording the failed enrolment above checks with a real
        // run.
        notCreated.stage = Stage::failed({"serverError(502, -)", true});
        stages.append({"recovery-kit-new-library-failed", notCreated});
        for (const auto& [name, flow] : stages) {
            renderSyncUiBoth(name, [&] {
                // The same half-typed text goes to each view, though only the confirm card has a
                // field for it. Lower case and a space show it as the writer typed it, not
                // regrouped.
                return std::make_unique<RecoveryKitView>(RecoveryKitPresentation::make(flow),
                                                         QStringLiteral("7k2qd 9xmpa"));
            });
        }
        const RecoveryKitDocument kit =
            *RecoveryKitPresentation::make(flowAt(StageKind::kit)).document;
        renderSyncUiBoth("recovery-kit-page", [&] {
            auto page = std::make_unique<RecoveryKitPage>(kit);
            // Uses the width and height that printing uses, so the picture has the proportions of
            // the printed kit and no text is cut off.
            page->resize(504, RecoveryKitPage::printedHeight(kit, 504));
            return page;
        });
    }
};

// Makes the class known to the test runner; the moc include below is needed because its Q_OBJECT
// class is declared in this .cpp file.
VIVEVOD_REGISTER_TEST(RecoveryKitTest);
#include "RecoveryKitTest.moc"

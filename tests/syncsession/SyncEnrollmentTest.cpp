/*
 * Runs the enrolment coordinator from its first phase to its outcome against a fake account, an
 * in-memory keyring and a software passkey authenticator. Flow holds these together: its
 * constructor settles a session and wires the coordinator's inputs back to its own members, and
 * begin() turns the callback into a return value by spinning the event loop. Tests choose the
 * ceremony's answer, inject faults or swap the session, then compare phases, outcome, uploaded
 * wraps and stored key. With a security key the run registers a passkey; without one it stops and
 * waits for a recovery kit, so those tests call the coordinator themselves instead of blocking in
 * begin().
 */
#include "SyncSessionTestSupport.h"

#include "support/TestRegistry.h"

#include "Fido2Authenticator.h"
#include "RecoveryCode.h"
#include "syncsession/SyncEnrollment.h"

#include <QSignalSpy>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using PhaseKind = SyncEnrollmentPhase::Kind;
using FailureKind = SyncEnrollmentFailure::Kind;

namespace {

// The software authenticator behind the ceremony, with an answer the test chooses.
class TestCeremony final : public SyncPasskeyCeremony {
  public:
    // The trailing underscore is needed because register is a reserved word in C++.
    enum class Answer { register_, cancel, withoutPrf, unavailable };
    // Keeps a reference to the home for its authenticator, so the home must outlive the ceremony.
    TestCeremony(Home& home, Answer answer) : m_home(home), m_answer(answer) {}

    // The software authenticator stands in for a security key unless told otherwise.
    bool canTravel() const override { return travels; }

    // The arguments are taken by value because a coroutine may outlive the caller's expression,
    // and references could dangle once it suspends. The call is counted and its arguments are kept
    // before the answer is chosen, so refused ceremonies are counted too.
    QCoro::Task<std::expected<PasskeyEnrollment, SyncPasskeyCeremonyError>> registerPasskey(
        QString name, QByteArray id, QList<QByteArray> excluded) override {
        ++calls;
        userName = name;
        userId = id;
        Q_UNUSED(excluded);
        switch (m_answer) {
            case Answer::cancel:
                // The raw error goes through the real ceremony's translation, so the tests meet
                // the same error that the standard ceremony would produce and not one made up
                // here.
                co_return std::unexpected(PasskeyRegistrationCeremony::translate(
                    {PasskeyPRFError::Kind::canceled, {}, {}}, kRelyingParty));
            case Answer::unavailable:
                co_return std::unexpected(PasskeyRegistrationCeremony::translate(
                    {PasskeyPRFError::Kind::domainAssociationUnavailable, {}, {}}, kRelyingParty));
            case Answer::withoutPrf:
                // The ceremony itself succeeds, but the flag says that the passkey has no PRF, so
                // rejecting it is left to the coordinator.
                co_return PasskeyEnrollment{"credential", false};
            case Answer::register_:
                break;
        }
        // Makes a real credential on the home's software authenticator. kekSource() below uses the
        // same authenticator, so the secret behind the new credential can be evaluated again when
        // the library key is wrapped.
        const auto enrolled =
            PasskeyPRFEnroller::enroll(*m_home.authenticator, nullptr, kRelyingParty, name, id, {});
        co_return *enrolled;
    }
    VaultManager::Source kekSource(const QByteArray& credentialId,
                                   const std::optional<QString>& label) override {
        return std::make_shared<PasskeyPRFKEKSource>(kRelyingParty, credentialId, label,
                                                     m_home.authenticator, nullptr);
    }

    // False sends the coordinator down the recovery-kit route before registerPasskey is called at
    // all.
    bool travels = true;
    int calls = 0;
    QString userName;
    QByteArray userId;

  private:
    Home& m_home;
    Answer m_answer;
};

// Everything one enrolment needs, in dependency order: the session is made from the account and
// home above it, and the coordinator comes last so that it is destroyed first. The lambdas capture
// this, so a Flow has to stay where it was constructed.
struct Flow {
    SyncAccount account;
    Home home;
    std::shared_ptr<SyncSession> session = home.session(account);
    std::shared_ptr<TestCeremony> ceremony;
    int devicesAdded = 0;
    QList<PhaseKind> phases;
    std::unique_ptr<SyncEnrollmentCoordinator> coordinator;

    // `settleTimeout`: how long a run waits for a session that is still preparing (short where
    // the test expects the wait to run out).
    explicit Flow(TestCeremony::Answer answer, double settleTimeout = 0.2) {
        // Finishes the session's first look at the account before any run begins, so most tests
        // start from a settled session and the short timeout is enough.
        QCoro::waitFor(session->refresh());
        ceremony = std::make_shared<TestCeremony>(home, answer);
        SyncEnrollmentCoordinator::Inputs inputs;
        // Reads the member at the time of the call, so a test can replace flow.session, or set it
        // to null, and the same coordinator will work with the new value.
        inputs.session = [this] { return session; };
        inputs.isSignedIn = [] { return true; };
        inputs.accountEmail = [] {
            return std::optional<QString>(QStringLiteral("w@example.com"));
        };
        inputs.makeCeremony = [this]() -> std::shared_ptr<SyncPasskeyCeremony> { return ceremony; };
        // Called by the run and not here, so a keyring fault set after the constructor still takes
        // effect. An error is passed on as text.
        inputs.makeDeviceSource = [this]() -> std::expected<VaultManager::Source, QString> {
            auto source = DeviceSecretKEKSource::make(home.secItem());
            if (!source) {
                return std::unexpected(source.error());
            }
            return VaultManager::Source(*source);
        };
        inputs.recordDeviceAdded = [this] { ++devicesAdded; };
        // Keeps waits short: with the default timeout of 0.2 and a poll of 0.01 there are at most
        // about twenty looks before the run gives up.
        inputs.settlePoll = 0.01;
        inputs.settleTimeout = settleTimeout;
        coordinator = std::make_unique<SyncEnrollmentCoordinator>(std::move(inputs));
        // Records each phase as it is announced, so tests can compare the whole path and not just
        // its end. The idle phase at the start is not in the list, because nothing announces it.
        QObject::connect(coordinator.get(), &SyncEnrollmentCoordinator::phaseChanged,
                         coordinator.get(), [this] { phases.append(coordinator->phase().kind); });
    }
    // Starts a run and returns its outcome once the callback has fired. It spins the event loop
    // for up to 20000 ms and then returns a default outcome, so a run that hangs ends in a failed
    // check. It cannot be used where the run needs something from the test halfway.
    SyncEnrollmentOutcome begin() {
        std::optional<SyncEnrollmentOutcome> outcome;
        coordinator->begin([&](SyncEnrollmentOutcome o) { outcome = o; });
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 20000)) {
            return {};
        }
        return *outcome;
    }
};

}  // namespace

class SyncEnrollmentTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { SyncSession::standardDetach(); }

    void turningSyncOnReachesReady() {
        Flow flow(TestCeremony::Answer::register_);
        const SyncEnrollmentOutcome outcome = flow.begin();
        QCOMPARE(outcome.kind, SyncEnrollmentOutcome::Kind::enrolled);
        QCOMPARE(flow.phases, (QList<PhaseKind>{PhaseKind::preparing, PhaseKind::registeringPasskey,
                                                PhaseKind::enrolling, PhaseKind::finished}));
        QCOMPARE(flow.session->state().kind, SyncSessionState::Kind::ready);
        QCOMPARE(flow.devicesAdded, 1);
        QCOMPARE(flow.ceremony->userName, QStringLiteral("w@example.com"));
        // The passkey's user id is the account's owner scope in UTF-8, while the email is used
        // only as the visible name.
        QCOMPARE(flow.ceremony->userId, flow.account.ownerScope.toUtf8());
        // One wrap would leave the library with a single way in. The recovery-kit test further
        // down also ends with two and lists their kinds.
        QCOMPARE(flow.account.bootstrap().wraps.size(), std::size_t(2));

        // Once ready, another run finishes at once without a passkey prompt.
        QCOMPARE(flow.begin().kind, SyncEnrollmentOutcome::Kind::alreadyReady);
        // Still one call after two runs, so the second run ended before it reached the ceremony.
        QCOMPARE(flow.ceremony->calls, 1);
    }

    // Each fault of the flow ends in its phase and texts and leaves nothing on the service or
    // in the keychain.
    void faultsLeaveNothingBehind_data() {
        // Enum values travel through the table as ints and are cast back in the test. A failure of
        // -1 means that the run should end as canceled and carry no failure.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("lockedKeyring");
        QTest::addColumn<bool>("failUpload");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("title");
        const int cancel = int(TestCeremony::Answer::cancel);
        const int noPrf = int(TestCeremony::Answer::withoutPrf);
        const int unavailable = int(TestCeremony::Answer::unavailable);
        const int ok = int(TestCeremony::Answer::register_);
        // Cancelling is the user's choice and not an error, so this row expects its own phase and
        // title.
        QTest::newRow("passkey cancelled")
            << cancel << false << false << int(PhaseKind::canceled) << -1 << "Sync isn't on yet.";
        QTest::newRow("passkey without PRF") << noPrf << false << false << int(PhaseKind::failed)
                                             << int(FailureKind::passkeyCannotProtectKey)
                                             << "That passkey can't protect your library.";
        QTest::newRow("no passkey here") << unavailable << false << false << int(PhaseKind::failed)
                                         << int(FailureKind::passkeyUnavailable)
                                         << "Vivevod couldn't make a passkey on this computer.";
        // The passkey is made without trouble and the failure comes later, when something has to
        // be written to the keyring.
        QTest::newRow("locked keyring")
            << ok << true << false << int(PhaseKind::failed) << int(FailureKind::enrollmentFailed)
            << "Sync couldn't be turned on.";
        QTest::newRow("wrap upload")
            << ok << false << true << int(PhaseKind::failed) << int(FailureKind::enrollmentFailed)
            << "Sync couldn't be turned on.";
    }
    void faultsLeaveNothingBehind() {
        QFETCH(int, answer);
        QFETCH(bool, lockedKeyring);
        QFETCH(bool, failUpload);
        QFETCH(int, phase);
        QFETCH(int, failure);
        QFETCH(QString, title);
        Flow flow{TestCeremony::Answer(answer)};
        if (lockedKeyring) {
            // Only writes fail; lookups still work, so the run gets as far as storing before it
            // stops.
            flow.home.keychain->failOperation(InMemoryKeychainBackend::Operation::Store,
                                              KeychainStatus::Locked);
        }
        if (failUpload) {
            FakeBackendService::Fault refused;
            refused.status = 500;
            // Queued faults are used up one per request. The empty one is spent on the first
            // request to this path and the next gets the 500, so the run breaks between uploads.
            // The check for no wraps below then requires whatever the first request left behind to
            // be removed.
            flow.account.backend.queueFault(QStringLiteral("/v1/me/sync/wraps"), {});
            flow.account.backend.queueFault(QStringLiteral("/v1/me/sync/wraps"), refused);
        }
        const SyncEnrollmentOutcome outcome = flow.begin();
        QCOMPARE(int(flow.coordinator->phase().kind), phase);
        if (failure >= 0) {
            QCOMPARE(outcome.kind, SyncEnrollmentOutcome::Kind::failed);
            QCOMPARE(int(outcome.failure->kind), failure);
        } else {
            QCOMPARE(outcome.kind, SyncEnrollmentOutcome::Kind::canceled);
        }
        const auto presentation = SyncEnrollmentPresentation::of(flow.coordinator->phase());
        QCOMPARE(presentation->title, title);
        // A run that has ended must not look busy, and its first action is to try again, for a
        // cancel as well as for a failure.
        QVERIFY(!presentation->isBusy);
        QCOMPARE(presentation->actions.first(), SyncEnrollmentAction::tryAgain);

        // The rule behind all rows: no wrap on the service, no library key on this machine and no
        // device recorded. A leftover wrap would make the next try look like a library that
        // already exists.
        QVERIFY(flow.account.bootstrap().wraps.empty());
        QVERIFY(!flow.home.keyStore->storedKey());
        QCOMPARE(flow.devicesAdded, 0);
        // Which of the two states the session rests in depends on the fault. Neither claims a
        // usable library, and that is what matters here.
        QVERIFY(flow.session->state().kind == SyncSessionState::Kind::notEnrolled ||
                flow.session->state().kind == SyncSessionState::Kind::failed);
    }

    // A second machine on an account that already has a library must unlock it. Enrolling again
    // would make a second key that cannot open what the first one sealed.
    void aLibraryThatExistsIsNotMadeAgain() {
        Flow flow(TestCeremony::Answer::register_);
        QCOMPARE(flow.begin().kind, SyncEnrollmentOutcome::Kind::enrolled);
        SyncSession::standardDetach();
        // A second home on the same account stands for another machine: it shares the service's
        // wraps but has its own keyring. With passkeys off it cannot open the library by itself,
        // so its session settles as locked.
        Home other;
        other.usePasskeys = false;
        flow.session = other.session(flow.account);
        QCoro::waitFor(flow.session->refresh());
        QCOMPARE(flow.session->state().kind, SyncSessionState::Kind::locked);
        // This is the same coordinator as before, now reading the replaced session through its
        // input. The call count stays at one because the run stops before asking for a passkey.
        const SyncEnrollmentOutcome outcome = flow.begin();
        QCOMPARE(outcome.failure->kind, FailureKind::libraryAlreadyExists);
        QCOMPARE(flow.ceremony->calls, 1);
    }

    void waitsForASettledSession() {
        Flow flow(TestCeremony::Answer::register_);
        // With no session to be had, the run ends with noSession instead of waiting for ever.
        flow.session = nullptr;
        QCOMPARE(flow.begin().failure->kind, FailureKind::noSession);
    }

    // Right after signing in, turning sync on makes the session and starts it in the same turn:
    // the flow waits for the session's first look at the account instead of taking the session
    // that has not looked yet for a signed-out one.
    void aSessionJustStartedIsWaitedFor() {
        // The session's first look goes to the local service: time enough for a loaded machine.
        Flow flow(TestCeremony::Answer::register_, 15.0);
        // Discards the session the constructor had already settled. Its replacement is started but
        // not awaited, so the run begins while the new session has not yet looked at the account.
        SyncSession::standardDetach();
        flow.session = flow.home.session(flow.account);
        flow.session->start();
        const SyncEnrollmentOutcome outcome = flow.begin();
        // The message is built only from a failure that exists, so a failing run prints the title
        // the user would have seen.
        QVERIFY2(!outcome.failure,
                 outcome.failure
                     ? qPrintable(SyncEnrollmentPresentation::content(*outcome.failure).title)
                     : "");
        QCOMPARE(outcome.kind, SyncEnrollmentOutcome::Kind::enrolled);
        QCOMPARE(flow.session->state().kind, SyncSessionState::Kind::ready);

        // Signed out, a started session still reads signed out.
        flow.home.signedIn = false;
        SyncSession::standardDetach();
        flow.session = flow.home.session(flow.account);
        flow.session->start();
        // Read straight after start() with no turn of the event loop. Waiting for a first look
        // applies to signed-in sessions; a signed-out one knows its state at once.
        QCOMPARE(flow.session->state().kind, SyncSessionState::Kind::signedOut);
    }

    // Only a passkey that can travel counts: the standard ceremony over this machine's own
    // authenticator (its secret in the login keyring) cannot, over a security key it can.
    void onlyASecurityKeyTravels() {
        // canTravel() is asked on ceremonies that are never run, so the answer comes from the kind
        // of authenticator and no security key has to be plugged in.
        QVERIFY(!PasskeyRegistrationCeremony(kRelyingParty,
                                             std::make_shared<PlatformPasskeyAuthenticator>(
                                                 std::make_shared<InMemoryKeychainBackend>()),
                                             nullptr)
                     .canTravel());
        QVERIFY(PasskeyRegistrationCeremony(kRelyingParty, std::make_shared<Fido2Authenticator>(),
                                            nullptr)
                    .canTravel());
    }

    // Without a security key no passkey is made: the writer saves a recovery kit and types its
    // code back, the library is sealed to this machine and to that code, and the texts say so.
    // Another machine opens the library with the code.
    void withoutASecurityKeyARecoveryKitProtectsTheLibrary() {
        Flow flow(TestCeremony::Answer::register_);
        flow.ceremony->travels = false;
        QStringList shownFor;
        // The presenter has to be set before begin(): without one, a machine that has no security
        // key fails at once, as the next test shows. This one only notes the account it was shown
        // for and leaves the answer to the test.
        flow.coordinator->setRecoveryKitPresenter(
            [&shownFor](QString accountEmail) { shownFor << accountEmail; });
        std::optional<SyncEnrollmentOutcome> outcome;
        // Calls the coordinator directly because Flow::begin() would block until an outcome, and
        // none can come before the kit is handed over below.
        flow.coordinator->begin([&outcome](SyncEnrollmentOutcome o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(flow.coordinator->isAwaitingRecoveryKit(), 20000);
        QCOMPARE(shownFor, QStringList{QStringLiteral("w@example.com")});
        // The phase also carries how the library is protected, which lets the texts speak of a
        // recovery kit instead of a passkey.
        QCOMPARE(flow.coordinator->phase(),
                 SyncEnrollmentPhase::of(PhaseKind::savingRecoveryKit,
                                         SyncLibraryProtection::recoveryKit));
        const auto asking = SyncEnrollmentPresentation::of(flow.coordinator->phase());
        // Waiting for the user still counts as busy.
        QVERIFY(asking->isBusy);
        QVERIFY(asking->message.contains(QLatin1String("recovery kit")));

        const RecoveryCode code = *RecoveryCode::generate();
        const VaultManager::Source kit =
            std::make_shared<RecoveryCodeKEKSource>(code, QStringLiteral("Recovery kit"));
        // Handing over the kit resumes the waiting run and gives its outcome to this caller, while
        // the callback passed to begin() receives one as well. The callback may fire slightly
        // later, so it is waited for separately.
        const SyncEnrollmentOutcome enrolled =
            QCoro::waitFor(flow.coordinator->provideRecoveryKit(kit));
        QCOMPARE(enrolled.kind, SyncEnrollmentOutcome::Kind::enrolled);
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->kind, SyncEnrollmentOutcome::Kind::enrolled);
        QCOMPARE(flow.phases, (QList<PhaseKind>{PhaseKind::preparing, PhaseKind::savingRecoveryKit,
                                                PhaseKind::enrolling, PhaseKind::finished}));
        QCOMPARE(flow.ceremony->calls, 0);
        QCOMPARE(flow.session->state().kind, SyncSessionState::Kind::ready);
        QStringList kinds;
        for (const auto& wrap : flow.account.bootstrap().wraps) {
            kinds << wrap.kind;
        }
        // Sorted before comparing, so the test checks which wraps exist and not the order they
        // were stored in.
        kinds.sort();
        QCOMPARE(kinds, (QStringList{QStringLiteral("device"), QStringLiteral("recovery_code")}));
        const auto done = SyncEnrollmentPresentation::of(flow.coordinator->phase());
        QVERIFY(done->message.contains(QLatin1String("sealed to your recovery kit")));
        QVERIFY(!done->message.contains(QLatin1String("passkey")));
        QCOMPARE(done->actions, QList<SyncEnrollmentAction>{SyncEnrollmentAction::done});

        // Detaches the first machine's session before a second home opens the same account in this
        // process.
        SyncSession::standardDetach();
        Home other;
        other.usePasskeys = false;
        auto elsewhere = other.session(flow.account);
        QCoro::waitFor(elsewhere->refresh());
        QCOMPARE(elsewhere->state().kind, SyncSessionState::Kind::locked);
        // The second home has neither the first one's keyring nor a passkey, so the code alone
        // must be enough to open the library.
        QCOMPARE(QCoro::waitFor(elsewhere->unlockWithRecoveryCode(code)).kind,
                 RecoveryCodeUnlockOutcome::Kind::unlocked);
    }

    // Closing the kit before its code was typed back sets nothing up; a machine that cannot
    // show a kit cannot turn sync on without a security key.
    void withoutARecoveryKitNothingIsSetUp() {
        {
            // The block ends the first Flow, with its session and account, before the second one
            // is built with a fresh account.
            Flow flow(TestCeremony::Answer::register_);
            flow.ceremony->travels = false;
            // A presenter that shows nothing still counts as being able to show a kit, so the run
            // waits instead of failing.
            flow.coordinator->setRecoveryKitPresenter([](QString) {});
            std::optional<SyncEnrollmentOutcome> outcome;
            flow.coordinator->begin([&outcome](SyncEnrollmentOutcome o) { outcome = o; });
            QTRY_VERIFY_WITH_TIMEOUT(flow.coordinator->isAwaitingRecoveryKit(), 20000);
            flow.coordinator->declineRecoveryKit();
            QTRY_VERIFY(outcome.has_value());
            QCOMPARE(outcome->kind, SyncEnrollmentOutcome::Kind::canceled);
            QCOMPARE(
                flow.coordinator->phase(),
                SyncEnrollmentPhase::of(PhaseKind::canceled, SyncLibraryProtection::recoveryKit));
            QVERIFY(SyncEnrollmentPresentation::of(flow.coordinator->phase())
                        ->message.contains(QLatin1String("recovery kit")));
            QVERIFY(flow.account.bootstrap().wraps.empty());
            QVERIFY(!flow.home.keyStore->storedKey());
            // Declining leaves the session as it was before the run, ready for another try.
            QCOMPARE(flow.session->state().kind, SyncSessionState::Kind::notEnrolled);
            // A kit that comes when nothing waits for it is not taken.
            const VaultManager::Source late = std::make_shared<RecoveryCodeKEKSource>(
                *RecoveryCode::generate(), QStringLiteral("Recovery kit"));
            // The run is over, so the call returns a failure at once and nothing is uploaded for
            // the late kit.
            QCOMPARE(QCoro::waitFor(flow.coordinator->provideRecoveryKit(late)).kind,
                     SyncEnrollmentOutcome::Kind::failed);
            QVERIFY(flow.account.bootstrap().wraps.empty());
        }
        Flow flow(TestCeremony::Answer::register_);
        flow.ceremony->travels = false;
        const SyncEnrollmentOutcome outcome = flow.begin();
        // No presenter was set on this Flow. With neither a key that travels nor a kit there would
        // be no way in from another machine, so the run fails before any ceremony.
        QCOMPARE(outcome.failure->kind, FailureKind::passkeyUnavailable);
        QCOMPARE(flow.ceremony->calls, 0);
        QVERIFY(flow.account.bootstrap().wraps.empty());
    }

    // A coordinator that goes while its run waits for the recovery kit ends that run: the run
    // lets go of the session it was enrolling, and the caller waiting for the outcome hears
    // nothing from a coordinator that is gone.
    void aCoordinatorThatGoesEndsItsWaitingRun() {
        Flow flow(TestCeremony::Answer::register_);
        flow.ceremony->travels = false;
        flow.coordinator->setRecoveryKitPresenter([](QString) {});
        std::optional<SyncEnrollmentOutcome> outcome;
        flow.coordinator->begin([&outcome](SyncEnrollmentOutcome o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(flow.coordinator->isAwaitingRecoveryKit(), 20000);
        // A weak pointer watches the session without holding it, so only the owners released below
        // decide when it goes.
        const std::weak_ptr<SyncSession> enrolling = flow.session;
        // The order isolates the run: once the coordinator, the attachment and the Flow's own
        // pointer are gone, the suspended run would be the only holder left. The check comes with
        // no turn of the event loop, so the run must end together with its coordinator.
        flow.coordinator.reset();
        SyncSession::standardDetach();
        flow.session.reset();
        QVERIFY(enrolling.expired());
        // Gives a callback that was still queued time to arrive, since checking at once would miss
        // it.
        QTest::qWait(50);
        QVERIFY(!outcome.has_value());
        QVERIFY(flow.account.bootstrap().wraps.empty());
    }

    void presentationTexts() {
        // Idle has nothing to show, so there is no presentation at all, not an empty one.
        QVERIFY(!SyncEnrollmentPresentation::of(SyncEnrollmentPhase::of(PhaseKind::idle)));
        for (PhaseKind kind : {PhaseKind::preparing, PhaseKind::registeringPasskey,
                               PhaseKind::savingRecoveryKit, PhaseKind::enrolling}) {
            const auto busy = SyncEnrollmentPresentation::of(SyncEnrollmentPhase::of(kind));
            QVERIFY(busy->isBusy);
            QVERIFY(busy->actions.isEmpty());
        }
        // A failed message is the detail, a blank line and the closing sentence. With an empty
        // detail the blank line stays at the front, so the text starts with two line breaks.
        const SyncEnrollmentPhase empty{PhaseKind::failed,
                                        SyncEnrollmentFailure{FailureKind::ceremonyFailed, {}}};
        QVERIFY(SyncEnrollmentPresentation::of(empty)->message.startsWith(QStringLiteral("\n\n")));
        const SyncEnrollmentPhase other{PhaseKind::failed,
                                        SyncEnrollmentFailure{FailureKind::ceremonyFailed, "x"}};
        // The two phases differ only in their detail, so the comparison of presentations must take
        // the message into account.
        QVERIFY(*SyncEnrollmentPresentation::of(empty) != *SyncEnrollmentPresentation::of(other));
        QCOMPARE(SyncEnrollmentPresentation::of(other)->message,
                 QStringLiteral("x\n\nNothing was set up and nothing was uploaded."));
        // No text of this system names another platform's hardware.
        for (int kind = 0; kind <= int(FailureKind::passkeyCannotProtectKey); ++kind) {
            // Walks the failure kinds by number up to passkeyCannotProtectKey. A kind added after
            // that one is not covered until the bound of the loop is moved.
            const auto content =
                SyncEnrollmentPresentation::content({FailureKind(kind), QStringLiteral("d")});
            for (const char* word : {"Mac", "Touch ID", "iPhone", "macOS"}) {
                // The match is case-sensitive, so "machine" does not count as "Mac". The word
                // itself is the failure message, which shows which one was found.
                QVERIFY2(!content.message.contains(QLatin1String(word)), word);
                QVERIFY2(!content.title.contains(QLatin1String(word)), word);
            }
        }
    }
};

VIVEVOD_REGISTER_TEST(SyncEnrollmentTest);
#include "SyncEnrollmentTest.moc"

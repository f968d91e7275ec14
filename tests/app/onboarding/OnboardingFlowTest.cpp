#include "OnboardingTestSupport.h"
#include "account/ManualTokenEntryView.h"
#include "onboarding/OOBSignInCard.h"
#include "onboarding/OOBSteps.h"
#include "onboarding/OOBStyle.h"
#include "renderkit/Theme.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>

#include <cmath>

using namespace vivevod;
using namespace vivevod::test;

namespace {

using Step = OOBFlow::Step;

// Checks that the button is there and visible before clicking, so a step that was never reached
// shows up as a failed check. QVERIFY returns from this helper only: the failure is recorded, and
// the calling test runs on to its own checks.
void click(QAbstractButton* button) {
    QVERIFY(button != nullptr);
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Gives the view of a step as its own class, or null if the view at that step is of another class.
template <typename T>
T* step(OOBView* view, Step which) {
    return qobject_cast<T*>(view->stepView(which));
}

// Writes a real file of one byte, so a dropped or pending address points at something that exists.
// The tests choose the name for its extension.
QString fileIn(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    return path;
}

// Plays a drag from outside the application: first the enter event, which lets the target accept
// the data, then the drop at its centre. sendEvent delivers at once, so the local mime data
// outlives both events.
void drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
}

}  // namespace

class OnboardingFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    // Qt Test runs init before each test function and also before each data row, so no sign-in
    // from one row is carried into the next.
    void init() { m_env->reset(); }

    void onboardingIsDue_data() {
        QTest::addColumn<int>("stored");  // -1 nothing, 0 false, 1 true
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("due");
        const QStringList plain{QStringLiteral("vivevod")};
        const QStringList oob{QStringLiteral("vivevod"), QStringLiteral("--oob")};
        QTest::newRow("fresh install") << -1 << plain << true;
        QTest::newRow("stored false") << 0 << plain << true;
        QTest::newRow("completed") << 1 << plain << false;
        QTest::newRow("completed, --oob") << 1 << oob << true;
        // Only the exact switch reopens a finished setup; an argument that merely begins with it
        // doesn't.
        QTest::newRow("other switch") << 1 << QStringList{"vivevod", "--oobx"} << false;
    }
    void onboardingIsDue() {
        QFETCH(int, stored);
        QFETCH(QStringList, arguments);
        QFETCH(bool, due);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        // A stored value of -1 leaves the key unset, which is the state of a fresh install. That
        // must count the same as a stored false.
        if (stored >= 0) {
            defaults.setBool(OOBSessionFlag::completeKey, stored == 1);
        }
        QCOMPARE(OOBSessionFlag::isDue(defaults, arguments), due);
    }

    void signInPhase_data() {
        QTest::addColumn<QString>("force");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("phase");
        using A = AuthState::Case;
        using P = OOBSignInPhase::Case;
        QTest::newRow("loading") << "" << int(A::loading) << int(P::signedOut);
        QTest::newRow("signed out") << "" << int(A::signedOut) << int(P::signedOut);
        QTest::newRow("flow started") << "" << int(A::authFlowStarted) << int(P::inProgress);
        QTest::newRow("signing in") << "" << int(A::signingIn) << int(P::inProgress);
        QTest::newRow("signed in") << "" << int(A::signedIn) << int(P::signedIn);
        QTest::newRow("error") << "" << int(A::error) << int(P::failed);
        // The force value works in one direction only: "signedOut" overrides a real sign-in, while
        // in the next row "signedIn" is ignored and the error state shows through.
        QTest::newRow("forced") << "signedOut" << int(A::signedIn) << int(P::signedOut);
        QTest::newRow("other switch") << "signedIn" << int(A::error) << int(P::failed);
    }
    void signInPhase() {
        QFETCH(QString, force);
        QFETCH(int, state);
        QFETCH(int, phase);
        // One text field serves as user id or as error message, depending on the state. resolve()
        // may pass it on only in the failed phase; in the others a user id would turn up as a
        // message.
        const AuthState auth{AuthState::Case(state), QStringLiteral("uid-or-message")};
        const OOBSignInPhase resolved = OOBSignInPhase::resolve(force, auth);
        QCOMPARE(int(resolved.kind), phase);
        QCOMPARE(resolved.message, phase == int(OOBSignInPhase::Case::failed)
                                       ? QStringLiteral("uid-or-message")
                                       : QString());
    }

    // The first launch from an empty home, end to end: the five steps, a theme, an analytics
    // answer, sync turned on after a sign-in through the browser, then the held document opens.
    void firstLaunchWalksTheFiveStepsAndOpensTheHeldDocument() {
        OnboardingFixture f(*m_env);
        f.startAuth();
        OOBView* view = f.present();
        QCOMPARE(view->size(), QSize(720, 600));
        QCOMPARE(OOBView::existingWindow(), view);
        // takeEvents() hands over the names recorded so far and empties the list, so each later
        // call shows only what happened since. Calls whose result is not used just clear the list
        // before the action under test.
        QCOMPARE(f.takeEvents(), (QStringList{"oob:started", "oob:step_viewed"}));
        // Step numbers in events count from 0, while the spoken text counts from 1: the same step
        // is "0" here and "Step 1 of 5" below.
        QCOMPARE(f.lastProperties("oob:step_viewed"),
                 (std::map<QString, QString>{{"step", "0"}, {"step_name", "Welcome"}}));
        QVERIFY(!view->backButton()->isVisible());
        // The dots say the step in words, from the first step on.
        const auto spokenStep = [&] {
            return QAccessible::queryAccessibleInterface(view->dots())
                ->text(QAccessible::Description);
        };
        QCOMPARE(spokenStep(), QStringLiteral("Step 1 of 5"));

        click(view->primaryButton());
        QCOMPARE(view->flow().currentStep(), Step::theme);
        QCOMPARE(spokenStep(), QStringLiteral("Step 2 of 5"));
        auto* theme = step<OOBThemeStep>(view, Step::theme);
        QStringList chips;
        for (OOBButton* chip : theme->chips()) {
            chips << chip->text();
        }
        QCOMPARE(chips, (QStringList{"System", "Light", "Sepia", "Focus", "Midnight"}));
        QCOMPARE(theme->descriptionLabel()->text(), OOBThemeStep::description("system"));
        f.takeEvents();
        click(theme->chips().back());
        QCOMPARE(f.takeEvents(), QStringList{"oob:theme_selected"});
        QCOMPARE(
            f.lastProperties("oob:theme_selected"),
            (std::map<QString, QString>{{"theme_id", "midnight"}, {"theme_name", "Midnight"}}));
        QTRY_COMPARE(f.themes.selectedID(), QStringLiteral("midnight"));
        QVERIFY(theme->chips().back()->isChecked());
        QCOMPARE(f.defaults.stringForKey(ThemeStore::userDefaultsKey), QStringLiteral("midnight"));
        // The whole window redraws in the pick.
        const QImage dark = render(view, QStringLiteral("flow-theme-midnight"));
        // The pixel at (4, 4) lies near the window's corner, outside the step's own content, so it
        // shows whether the window's background took the new theme and not only the chip.
        QCOMPARE(dark.pixelColor(4, 4), QColor(Theme::midnight().panelBackground));

        click(view->backButton());
        QCOMPARE(view->flow().currentStep(), Step::welcome);
        QCOMPARE(f.takeEvents(), QStringList{"oob:back_clicked"});
        QCOMPARE(f.lastProperties("oob:back_clicked"),
                 (std::map<QString, QString>{{"from_step", "1"}, {"to_step", "0"}}));
        // Two clicks: from Welcome to the theme step again, then on to analytics. There Next is
        // disabled until an answer is chosen, and the direct click on it below must not move the
        // flow.
        click(view->primaryButton());
        click(view->primaryButton());
        QCOMPARE(view->flow().currentStep(), Step::analytics);
        QVERIFY(!view->primaryButton()->isEnabled());
        QTest::mouseClick(view->primaryButton(), Qt::LeftButton);
        QCOMPARE(view->flow().currentStep(), Step::analytics);
        auto* analytics = step<OOBAnalyticsStep>(view, Step::analytics);
        click(analytics->shareCard());
        QVERIFY(analytics->shareCard()->isSelected() && !analytics->notNowCard()->isSelected());
        click(view->primaryButton());

        // Sync: "Turn on sync" while signed out brings the sign-in card.
        QCOMPARE(view->flow().currentStep(), Step::sync);
        QCOMPARE(f.promptsShown, 1);
        auto* sync = step<OOBSyncStep>(view, Step::sync);
        QVERIFY(!sync->signInCard()->isVisible());
        QVERIFY(!view->primaryButton()->isEnabled());
        click(sync->turnOnCard());
        QVERIFY(sync->signInCard()->isVisible());
        QVERIFY(!view->primaryButton()->isEnabled());
        // The hand-off holds until the test lets the page post it.
        f.browser.setPostsCallback(false);
        click(sync->signInCard()->googleButton());
        QCOMPARE(f.auth.state().kind, AuthState::Case::authFlowStarted);
        QCOMPARE(QUrlQuery(f.browser.opened().back()).queryItemValue("provider"),
                 QStringLiteral("google"));
        // The wish to turn on sync is stored before the browser answers. It has to outlast the
        // wait, because only the finished sign-in can carry it out.
        QCOMPARE(f.defaults.boolForKey(OOBFlow::pendingEnableIntentKey), true);
        QVERIFY(!sync->signInCard()->googleButton()->isEnabled());
        QVERIFY(sync->signInCard()->cancelButton()->isVisible());
        render(view, QStringLiteral("flow-sync-waiting"));
        // Cancelling returns the card to its first state with its buttons enabled, so a second try
        // with another provider can start from the same card.
        click(sync->signInCard()->cancelButton());
        QCOMPARE(f.auth.state().kind, AuthState::Case::signedOut);
        QVERIFY(sync->signInCard()->googleButton()->isEnabled());

        f.browser.setPostsCallback(true);
        click(sync->signInCard()->appleButton());
        QTRY_COMPARE(f.auth.state().kind, AuthState::Case::signedIn);
        // Signed in from the card: sync is turned on there and then, once.
        QCOMPARE(f.preferenceCalls, std::vector<SyncTelemetry::Via>{SyncTelemetry::Via::oob});
        QCOMPARE(f.enrolments, 1);
        QVERIFY(view->flow().syncEnabledInline());
        QVERIFY(!f.defaults.objectForKey(OOBFlow::pendingEnableIntentKey));
        QVERIFY(!sync->signInCard()->isVisible());
        // Once sync is on, both answers are locked, so the finished enrolment can't be
        // contradicted by a later "Not now" in this step.
        QVERIFY(!sync->turnOnCard()->isEnabled() && !sync->notNowCard()->isEnabled());
        QVERIFY(view->primaryButton()->isEnabled());
        render(view, QStringLiteral("flow-sync-enabled"));

        // A document dropped meanwhile is held for "Start Writing".
        const QString script = fileIn(f.dir, QStringLiteral("Pilot.fountain"));
        drop(view, {QUrl::fromLocalFile(script)});
        QCOMPARE(oobPendingDocumentURL(), QUrl::fromLocalFile(script));

        f.takeEvents();
        click(view->primaryButton());
        QCOMPARE(f.takeEvents(), (QStringList{"oob:step_completed", "oob:step_viewed"}));
        QCOMPARE(f.lastProperties("oob:step_viewed"),
                 (std::map<QString, QString>{{"step", "4"}, {"step_name", "Done"}}));
        QCOMPARE(view->primaryButton()->text(), QStringLiteral("Start Writing"));
        auto* done = step<OOBCompletionStep>(view, Step::completion);
        QCOMPARE(done->themeText(), QStringLiteral("Midnight"));
        QCOMPARE(done->analyticsStatusText(), QStringLiteral("Enabled"));

        // The window deletes itself some time after closing. The guarded pointer turns null at
        // that moment, which lets the end of the test wait for the deletion without touching a
        // dead object.
        const QPointer<OOBView> guard(view);
        click(view->primaryButton());
        // The opt-in is applied and reported before the completion event. In this order the
        // completion event is already covered by the user's consent.
        QCOMPARE(f.takeEvents(), (QStringList{"oob:analytics_opted_in", "oob:completed"}));
        QCOMPARE(f.lastProperties("oob:completed").at("analytics_opt_in"), QStringLiteral("true"));
        QCOMPARE(f.defaults.boolForKey(OOBFlow::analyticsKey), true);
        // One entry for the whole walk: choosing the card earlier didn't switch analytics on, only
        // the exit did.
        QCOMPARE(f.optIns, std::vector<bool>{true});
        QCOMPARE(f.defaults.boolForKey(OOBSessionFlag::completeKey), true);
        QVERIFY(!OOBSessionFlag::shared().active);
        QVERIFY(!oobPendingDocumentURL());
        // Sync was already on: the exit leaves it alone.
        QCOMPARE(f.preferenceCalls.size(), size_t(1));
        QVERIFY(!f.defaults.objectForKey(OOBFlow::pendingEnableIntentKey));
        QCOMPARE(f.completions.size(), 1);
        QCOMPARE(f.completions.first(), QUrl::fromLocalFile(script));
        QCOMPARE(f.opened, (QList<std::optional<QUrl>>{QUrl::fromLocalFile(script)}));
        QCOMPARE(f.startWindows, 0);
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(OOBView::existingWindow(), nullptr);
    }

    // What each exit applies, by the answers given and the sign-in.
    void exits_data() {
        // Each row gives the answers first, then the state of the sign-in and of the sync area,
        // then what the exit must leave behind. A row with a sync answer also needs an analytics
        // answer, because Next on the analytics step stays disabled without one. A row that
        // finishes needs both. None of them finishes with sync wanted while signed out, since the
        // sync step wouldn't let the flow go on.
        QTest::addColumn<bool>("finish");
        QTest::addColumn<int>("analytics");  // -1 unanswered (skip on the first step), 0, 1
        QTest::addColumn<int>("sync");       // -1 unanswered (skip on the analytics step), 0, 1
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("syncRegistered");
        QTest::addColumn<int>("storedAnalytics");  // -1 absent
        QTest::addColumn<QList<bool>>("optIns");
        QTest::addColumn<bool>("intentAfter");
        QTest::addColumn<int>("syncTurnedOn");
        QTest::addColumn<bool>("syncDeclined");  // "Not now" taken as sync off
        QTest::addColumn<QStringList>("events");

        // With no answer given, a skip counts as "no" for analytics: false is stored and the
        // opt-out is applied. The skip event is sent before the opt-out. If an answer was given,
        // as in the next row, the skip stores nothing and switches nothing.
        QTest::newRow("skip, nothing answered")
            << false << -1 << -1 << false << true << 0 << QList<bool>{false} << false << 0 << false
            << QStringList{"oob:skipped", "analytics:opt_out"};
        QTest::newRow("skip leaves a given answer unapplied")
            << false << 1 << -1 << false << true << -1 << QList<bool>{} << false << 0 << false
            << QStringList{"oob:skipped"};
        QTest::newRow("skip withdraws a pending sync request")
            << false << 0 << 1 << false << true << -1 << QList<bool>{} << false << 0 << false
            << QStringList{"oob:skipped"};
        // The opt-out comes first here, so no completion event follows it: the list holds the
        // opt-out alone. Compare the rows with analytics 1, where the completion event is present.
        QTest::newRow("finish, not now: opted out before the events, sync declined")
            << true << 0 << 0 << false << true << 0 << QList<bool>{false} << false << 0 << true
            << QStringList{"analytics:opt_out"};
        QTest::newRow("finish, not now, signed in: sync declined")
            << true << 1 << 0 << true << true << 1 << QList<bool>{true} << false << 0 << true
            << QStringList{"oob:analytics_opted_in", "oob:completed"};
        QTest::newRow("finish, sync while signed in turns it on")
            << true << 1 << 1 << true << true << 1 << QList<bool>{true} << false << 1 << false
            << QStringList{"oob:analytics_opted_in", "oob:completed"};
        // Signed in and wanting sync, but with no sync area registered there is nothing to turn on
        // yet. The stored request stays true, so it isn't lost, and no sync call is made.
        QTest::newRow("finish, sync signed in, sync area not there: the request stays")
            << true << 1 << 1 << true << false << 1 << QList<bool>{true} << true << 0 << false
            << QStringList{"oob:analytics_opted_in", "oob:completed"};
    }
    void exits() {
        QFETCH(bool, finish);
        QFETCH(int, analytics);
        QFETCH(int, sync);
        QFETCH(bool, signedIn);
        QFETCH(bool, syncRegistered);
        QFETCH(int, storedAnalytics);
        QFETCH(QList<bool>, optIns);
        QFETCH(bool, intentAfter);
        QFETCH(int, syncTurnedOn);
        QFETCH(bool, syncDeclined);
        QFETCH(QStringList, events);

        OnboardingFixture f(*m_env, syncRegistered);
        if (signedIn) {
            // The session has to be in the environment before startAuth(), so that the coordinator
            // finds it when it starts and comes up signed in.
            QVERIFY(m_env->signIn(
                {QStringLiteral("uid-writer"), QStringLiteral("writer@example.com"), true}));
        }
        f.startAuth();
        QCOMPARE(f.auth.state().isSignedIn(), signedIn);
        OOBView* view = f.present();
        // Two clicks lead from Welcome past the theme step to analytics. An unanswered row stays
        // on the first step and can only leave by skipping.
        if (analytics >= 0) {
            click(view->primaryButton());
            click(view->primaryButton());
            auto* answers = step<OOBAnalyticsStep>(view, Step::analytics);
            click(analytics == 1 ? answers->shareCard() : answers->notNowCard());
        }
        if (sync >= 0) {
            click(view->primaryButton());
            auto* answers = step<OOBSyncStep>(view, Step::sync);
            click(sync == 1 ? answers->turnOnCard() : answers->notNowCard());
            QCOMPARE(answers->signInCard()->isVisible(), sync == 1 && !signedIn);
            if (sync == 1 && !signedIn) {
                // A browser sign-in under way records the request.
                f.browser.setPostsCallback(false);
                click(answers->signInCard()->googleButton());
                QVERIFY(f.defaults.boolForKey(OOBFlow::pendingEnableIntentKey));
            }
        }
        if (finish) {
            click(view->primaryButton());
            QCOMPARE(view->flow().currentStep(), Step::completion);
        }
        // Clears what the walk itself recorded, so the checks below see the effects of the exit
        // alone.
        f.takeEvents();
        f.optIns.clear();
        click(finish ? view->primaryButton() : view->skipButton());

        QCOMPARE(f.takeEvents(), events);
        // Keeps three cases apart: no value gives -1, false gives 0 and true gives 1. A plain
        // boolForKey would read a missing answer as false and hide the difference between "not
        // asked" and "no".
        const auto stored = f.defaults.objectForKey(OOBFlow::analyticsKey);
        QCOMPARE(stored && stored->asBool() ? int(*stored->asBool()) : -1, storedAnalytics);
        QCOMPARE(QList<bool>(f.optIns.begin(), f.optIns.end()), optIns);
        QCOMPARE(f.defaults.boolForKey(OOBFlow::pendingEnableIntentKey), intentAfter);
        QCOMPARE(int(f.preferenceCalls.size()), syncTurnedOn);
        QCOMPARE(f.enrolments, syncTurnedOn);
        if (syncTurnedOn > 0) {
            QCOMPARE(f.preferenceCalls.front(), SyncTelemetry::Via::oob);
        }
        QCOMPARE(f.declines, syncDeclined ? std::vector<SyncTelemetry::Via>{SyncTelemetry::Via::oob}
                                          : std::vector<SyncTelemetry::Via>{});
        // Both exits mark the setup as done and end the session, so skipping doesn't bring the
        // window back at the next launch. They differ in the completion callback, which only
        // finishing calls.
        QCOMPARE(f.defaults.boolForKey(OOBSessionFlag::completeKey), true);
        QVERIFY(!OOBSessionFlag::shared().active);
        QCOMPARE(f.startWindows, 1);
        QCOMPARE(f.completions.size(), finish ? 1 : 0);
        // Ends the browser sign-in that the row with a pending request left waiting, so that it
        // isn't still under way when the fixture is torn down.
        f.auth.cancelSignIn();
    }

    // Both exits open what was asked for meanwhile: the held document, else the documents
    // waiting from launch, else the start window.
    void exitsOpenWhatWasAskedFor_data() {
        QTest::addColumn<bool>("finish");
        QTest::newRow("Start Writing") << true;
        QTest::newRow("Skip Setup") << false;
    }
    void exitsOpenWhatWasAskedFor() {
        QFETCH(bool, finish);
        // Leaves the window by the exit under test. For finishing, both answers are set straight
        // in the flow, so Next is enabled on each step: four clicks lead from Welcome to the last
        // step, and a fifth one finishes.
        const auto exit = [finish](OOBView* view) {
            if (finish) {
                view->flow().setAnalyticsChoice(false);
                view->flow().setSyncChoice(false);
                while (view->flow().currentStep() != Step::completion) {
                    click(view->primaryButton());
                }
                click(view->primaryButton());
            } else {
                click(view->skipButton());
            }
        };
        {
            // Launch documents, then a held one: only the held one opens.
            OnboardingFixture f(*m_env);
            const QUrl a = QUrl::fromLocalFile(fileIn(f.dir, QStringLiteral("A.fol")));
            const QUrl b = QUrl::fromLocalFile(fileIn(f.dir, QStringLiteral("B.fdx")));
            PendingOpenURLs::shared().append(a);
            OOBView* view = f.present();
            // Three drops show the rule for the held document. A text file is not taken,
            // "Draft.FDX" is taken although its extension is in capitals, and a later drop
            // replaces the earlier one. Only B is opened in the end; the document pending from
            // launch is passed over.
            drop(view, {QUrl::fromLocalFile(fileIn(f.dir, QStringLiteral("notes.txt")))});
            QVERIFY(!oobPendingDocumentURL());
            const QUrl draft = QUrl::fromLocalFile(fileIn(f.dir, QStringLiteral("Draft.FDX")));
            drop(view, {draft});
            QCOMPARE(oobPendingDocumentURL(), draft);
            drop(view, {b});
            QCOMPARE(oobPendingDocumentURL(), b);
            exit(view);
            QCOMPARE(f.opened, (QList<std::optional<QUrl>>{b}));
            QCOMPARE(f.startWindows, 0);
        }
        {
            // Documents given at launch: one window each.
            OnboardingFixture f(*m_env);
            PendingOpenURLs::shared().append(QUrl::fromLocalFile(fileIn(f.dir, "A.fol")));
            PendingOpenURLs::shared().append(QUrl::fromLocalFile(fileIn(f.dir, "B.pdf")));
            exit(f.present());
            // Two pending documents give two openings, each recorded without an address, and no
            // start window beside them.
            QCOMPARE(f.opened, (QList<std::optional<QUrl>>{std::nullopt, std::nullopt}));
            QCOMPARE(f.startWindows, 0);
        }
        {
            // Nothing was dropped or passed at launch, so the start window is the only thing left
            // to open. The environment isn't reset between these blocks, so this also needs the
            // pending list from the block above to be empty by now.
            OnboardingFixture f(*m_env);
            exit(f.present());
            QVERIFY(f.opened.isEmpty());
            QCOMPARE(f.startWindows, 1);
        }
    }

    // Tab goes from the header's Feedback straight to the chosen theme chip (the step area is no
    // stop of its own), the focused chip shows a ring although its face is filled, and Return on
    // the answer already chosen goes on to the next step.
    void tabShowsWhereItIsAndReturnGoesOnFromTheChosenAnswer() {
        OnboardingFixture f(*m_env);
        // Removes any stored analytics answer, so that the analytics step opens with neither card
        // chosen and Next disabled. A stored answer would come back as a chosen card and change
        // where the keys go.
        f.defaults.removeObject(OOBFlow::analyticsKey);
        OOBView* view = f.present();
        // Key focus only exists in an active window. Without this wait, focusWidget() could still
        // be null and the focus checks would fail by chance.
        QVERIFY(QTest::qWaitForWindowActive(view));
        view->primaryButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view->primaryButton(), Qt::Key_Return);
        QCOMPARE(view->flow().currentStep(), Step::theme);
        auto* theme = step<OOBThemeStep>(view, Step::theme);
        OOBButton* chosen = nullptr;
        for (OOBButton* chip : theme->chips()) {
            if (chip->isChecked()) {
                chosen = chip;
            }
        }
        QVERIFY(chosen);
        view->feedbackButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view->feedbackButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), chosen);

        // A pixel just inside the filled face's edge changes when the chip has the keyboard's
        // focus.
        const QPoint inside(3, chosen->height() / 2);
        // The first picture is taken while the chip has the focus, the second after the focus has
        // moved to the primary button. The chip is checked in both, so the ring is the only thing
        // that can change the pixel.
        const QColor ringed = chosen->grab().toImage().pixelColor(inside);
        view->primaryButton()->setFocus(Qt::TabFocusReason);
        const QColor plain = chosen->grab().toImage().pixelColor(inside);
        QVERIFY2(std::abs(ringed.lightnessF() - plain.lightnessF()) > 0.3,
                 qPrintable(ringed.name() + QStringLiteral(" / ") + plain.name()));

        QTest::keyClick(view->primaryButton(), Qt::Key_Return);
        QCOMPARE(view->flow().currentStep(), Step::analytics);
        auto* analytics = step<OOBAnalyticsStep>(view, Step::analytics);
        analytics->notNowCard()->setFocus(Qt::TabFocusReason);
        // Space chooses the card and stays on the step. Return on the same card then finds it
        // already chosen and goes on, without taking the answer back, as the stored choice of
        // false shows at the end.
        QTest::keyClick(analytics->notNowCard(), Qt::Key_Space);
        QVERIFY(analytics->notNowCard()->isChecked());
        QCOMPARE(view->flow().currentStep(), Step::analytics);
        QTest::keyClick(analytics->notNowCard(), Qt::Key_Return);
        QCOMPARE(view->flow().currentStep(), Step::sync);
        QCOMPARE(view->flow().analyticsChoice(), std::optional<bool>(false));
    }

    // The whole setup by the keys alone: each step starts with the keys on its primary button,
    // or on the window while that waits for an answer (never on "Skip Setup"), so that Return
    // after each answer goes on and Return on the last step starts writing.
    void returnAfterEachAnswerWalksToStartWriting() {
        OnboardingFixture f(*m_env);
        f.defaults.removeObject(OOBFlow::analyticsKey);
        OOBView* view = f.present();
        QVERIFY(QTest::qWaitForWindowActive(view));
        // Asks for the focus widget anew at each call, because each step hands the keys to another
        // widget and a stored pointer would go stale.
        const auto keys = [] { return QApplication::focusWidget(); };
        QCOMPARE(keys(), view->primaryButton());
        QTest::keyClick(keys(), Qt::Key_Return);
        QCOMPARE(view->flow().currentStep(), Step::theme);
        QCOMPARE(keys(), view->primaryButton());
        // A theme chosen on its chip; Return goes on from there.
        OOBButton* chip = step<OOBThemeStep>(view, Step::theme)->chips().back();
        chip->setFocus(Qt::TabFocusReason);
        // Space picks the theme, and Return on the chip, now the chosen one, moves to the next
        // step. Return on a chip that isn't chosen yet would only pick it.
        QTest::keyClick(chip, Qt::Key_Space);
        QTest::keyClick(chip, Qt::Key_Return);
        QCOMPARE(view->flow().currentStep(), Step::analytics);
        // Next is disabled here, so it can't hold the focus. The window itself takes the keys, and
        // they don't slide on to "Skip Setup", where Return would end the whole setup.
        QCOMPARE(keys(), view);
        QTest::keyClick(keys(), Qt::Key_Return);  // nothing chosen yet: nothing happens
        QCOMPARE(view->flow().currentStep(), Step::analytics);
        OOBChoiceCard* notNow = step<OOBAnalyticsStep>(view, Step::analytics)->notNowCard();
        notNow->setFocus(Qt::TabFocusReason);
        QTest::keyClick(notNow, Qt::Key_Space);
        QTest::keyClick(notNow, Qt::Key_Return);
        QCOMPARE(view->flow().currentStep(), Step::sync);
        QCOMPARE(keys(), view);
        notNow = step<OOBSyncStep>(view, Step::sync)->notNowCard();
        notNow->setFocus(Qt::TabFocusReason);
        QTest::keyClick(notNow, Qt::Key_Space);
        QTest::keyClick(notNow, Qt::Key_Return);
        QCOMPARE(view->flow().currentStep(), Step::completion);
        QCOMPARE(keys(), view->primaryButton());
        QTest::keyClick(keys(), Qt::Key_Return);
        QCOMPARE(f.completions.size(), 1);  // "Start Writing", not "Skip Setup"
        QVERIFY(!f.takeEvents().contains(QStringLiteral("oob:skipped")));
    }

    // The step area scrolls to the control that has the keys. The sync step with its sign-in
    // card outgrows the area where the desktop's fonts are large; here the area is made short
    // instead. Shift+Tab from "Skip Setup" reaches the card's last control below the fold, and
    // Tab from the header's "Feedback" the first answer above it.
    void theStepAreaFollowsTheKeys() {
        OnboardingFixture f(*m_env);
        f.startAuth();
        OOBView* view = f.present();
        QVERIFY(QTest::qWaitForWindowActive(view));
        click(view->primaryButton());
        click(view->primaryButton());
        click(step<OOBAnalyticsStep>(view, Step::analytics)->notNowCard());
        click(view->primaryButton());
        auto* sync = step<OOBSyncStep>(view, Step::sync);
        // Turning sync on while signed out brings up the sign-in card, which makes the step tall
        // enough to need scrolling.
        click(sync->turnOnCard());
        QVERIFY(sync->signInCard()->isVisible());
        auto* scroll = view->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // The height limit takes effect with the next layout pass, so the scroll range is waited
        // for. A range above 150 makes sure that the top and the bottom of the step can't both be
        // in view.
        scroll->setMaximumHeight(200);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 150);
        QWidget* viewport = scroll->viewport();
        // Moves the control's rectangle into the viewport's coordinates and requires the whole of
        // it to be inside. A control that is cut off at an edge doesn't count as in sight.
        const auto inSight = [&](QWidget* control) {
            const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
            return viewport->rect().contains(shown);
        };
        view->skipButton()->setFocus(Qt::TabFocusReason);
        // Shift+Tab reaches a widget as the key Backtab with the Shift modifier, not as Tab, so it
        // is sent in that form.
        QTest::keyClick(view->skipButton(), Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* reached = QApplication::focusWidget();
        QVERIFY(reached && sync->isAncestorOf(reached));
        QVERIFY(inSight(reached));
        view->feedbackButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view->feedbackButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sync->turnOnCard());
        QVERIFY(inSight(sync->turnOnCard()));
    }

    // "Next" follows the answers and the sign-in live; an earlier analytics answer comes back.
    // The window from the keyboard and as a screen reader hears it: a dialog; Return presses
    // the primary button, or the focused one; the theme chips and the answers are radio
    // buttons whose checked state is the choice.
    void keyboardAndScreenReaderWalkTheSteps() {
        OnboardingFixture f(*m_env);
        f.defaults.removeObject(OOBFlow::analyticsKey);
        OOBView* view = f.present();
        QVERIFY(QTest::qWaitForWindowActive(view));
        // Gives a widget's role and name as a screen reader gets them. A widget without an
        // accessible interface gives NoRole and an empty name, which fails the comparison instead
        // of crashing.
        const auto spoken = [](QWidget* widget) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            return face ? std::pair(face->role(), face->text(QAccessible::Name))
                        : std::pair(QAccessible::NoRole, QString());
        };
        const auto checked = [](QWidget* widget) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            return face != nullptr && face->state().checkable && face->state().checked;
        };
        QCOMPARE(spoken(view), std::pair(QAccessible::Dialog, QStringLiteral("Vivevod Setup")));

        // Return with no button focused presses "Next".
        if (QWidget* focus = QApplication::focusWidget()) {
            focus->clearFocus();
        }
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(view->flow().currentStep(), Step::theme);
        auto* theme = step<OOBThemeStep>(view, Step::theme);
        QVERIFY(theme->chips().size() >= 2);
        int chosen = 0;
        // Counts the chips that stand for the selected theme. The result can be 0 if the selected
        // theme has no chip, so the number of checked chips is compared with this count and not
        // with a fixed 1.
        int listed = 0;
        for (OOBButton* chip : theme->chips()) {
            listed += chip->property("themeID").toString() == f.themes.selectedID() ? 1 : 0;
        }
        for (OOBButton* chip : theme->chips()) {
            QCOMPARE(spoken(chip).first, QAccessible::RadioButton);
            QCOMPARE(spoken(chip).second, chip->text());
            const bool selected = chip->property("themeID").toString() == f.themes.selectedID();
            QCOMPARE(checked(chip), selected);
            chosen += selected ? 1 : 0;
        }
        QCOMPARE(chosen, listed);
        // A focused chip takes Return for itself.
        OOBButton* other = theme->chips().back();
        other->setFocus(Qt::TabFocusReason);
        QTest::keyClick(other, Qt::Key_Return);
        QTRY_COMPARE(f.themes.selectedID(), other->property("themeID").toString());
        QVERIFY(checked(other));
        QVERIFY(!checked(theme->chips().front()));
        QCOMPARE(view->flow().currentStep(), Step::theme);
        view->primaryButton()->setFocus(Qt::TabFocusReason);
        // The Enter key of the number pad is a key of its own in Qt and carries the keypad
        // modifier; it has to press the button just as Return does.
        QTest::keyClick(view->primaryButton(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(view->flow().currentStep(), Step::analytics);

        // "Next" waits for an answer; the focus it had stays in the window, and Return
        // presses nothing (not the header's Feedback).
        QVERIFY(!view->primaryButton()->isEnabled());
        QList<QUrl> opened;
        // Catches the addresses the window would open. If Return reached the Feedback button, its
        // link would land in this list instead of starting a browser.
        view->openURL = [&opened](const QUrl& url) { opened << url; };
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != view->feedbackButton());
        // The focus widget may be null once Next is disabled; the key then goes to the window
        // itself.
        QTest::keyClick(focus ? focus : view, Qt::Key_Return);
        QVERIFY(opened.isEmpty());
        QCOMPARE(view->flow().currentStep(), Step::analytics);
        auto* analytics = step<OOBAnalyticsStep>(view, Step::analytics);
        for (OOBChoiceCard* card : {analytics->shareCard(), analytics->notNowCard()}) {
            QCOMPARE(spoken(card), std::pair(QAccessible::RadioButton, card->text()));
            QVERIFY(!checked(card));
        }
        analytics->notNowCard()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(analytics->notNowCard(), Qt::Key_Space);
        QCOMPARE(view->flow().analyticsChoice(), std::optional<bool>(false));
        QVERIFY(checked(analytics->notNowCard()));
        QVERIFY(!checked(analytics->shareCard()));
        // Moving to the other answer with Return chooses it and clears the first, as in a group of
        // radio buttons. The flow stays on the step because the card wasn't the chosen one before.
        analytics->shareCard()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(analytics->shareCard(), Qt::Key_Return);
        QCOMPARE(view->flow().analyticsChoice(), std::optional<bool>(true));
        QVERIFY(checked(analytics->shareCard()));
        QVERIFY(!checked(analytics->notNowCard()));
        QCOMPARE(view->flow().currentStep(), Step::analytics);
    }

    void nextFollowsTheAnswersAndTheSignIn() {
        OnboardingFixture f(*m_env);
        // A stored "no" is put in before the window is made, so the analytics step opens with "Not
        // now" selected and Next enabled at once. Clicking the same card again must leave the
        // answer at false and not clear it.
        f.defaults.setBool(OOBFlow::analyticsKey, false);
        QVERIFY(
            m_env->signIn({QStringLiteral("uid-writer"), QStringLiteral("w@example.com"), true}));
        f.startAuth();
        OOBView* view = f.present();
        click(view->primaryButton());
        click(view->primaryButton());
        auto* analytics = step<OOBAnalyticsStep>(view, Step::analytics);
        QVERIFY(analytics->notNowCard()->isSelected());
        QVERIFY(view->primaryButton()->isEnabled());
        click(analytics->notNowCard());
        QCOMPARE(view->flow().analyticsChoice(), std::optional<bool>(false));
        click(view->primaryButton());

        auto* sync = step<OOBSyncStep>(view, Step::sync);
        QVERIFY(!view->primaryButton()->isEnabled());
        click(sync->notNowCard());
        QVERIFY(view->primaryButton()->isEnabled());
        click(sync->turnOnCard());
        // Signed in already: no card, nothing written, "Next" open.
        QVERIFY(!sync->signInCard()->isVisible());
        QVERIFY(view->primaryButton()->isEnabled());
        QVERIFY(!f.defaults.objectForKey(OOBFlow::pendingEnableIntentKey));
        // Forcing the signed-out phase through the defaults changes the open step at once: the
        // card appears and Next closes, although "Turn on sync" is still chosen. Removing the key
        // gives the real sign-in back. This shows that Next is worked out from the answer and the
        // sign-in together.
        f.defaults.setString(OOBSignInPhase::forceStateKey, QStringLiteral("signedOut"));
        QVERIFY(!view->primaryButton()->isEnabled());
        QVERIFY(sync->signInCard()->isVisible());
        QVERIFY(sync->signInCard()->appleButton()->isEnabled());
        f.defaults.removeObject(OOBSignInPhase::forceStateKey);
        QVERIFY(view->primaryButton()->isEnabled());

        // The dots of the analytics step, once "Back" has eased them there.
        click(view->backButton());
        // Back eases the dots to their new look, so their values are read only after the animation
        // has ended.
        QTRY_VERIFY(!view->dots()->isAnimating());
        const QColor accent = f.themes.current().accent;
        for (int i = 0; i < OOBFlow::stepCount; ++i) {
            const OOBProgressDots::Look look = view->dots()->look(i);
            // Back leads from the sync step to analytics, which is index 2. That dot is 11 wide
            // and fully opaque, the ones for steps 0 and 1 are 9 wide at 0.55, and the later ones
            // are 9 wide at 0.18. The factor is applied to the accent's own opacity, and the
            // tolerance leaves room for rounding.
            QCOMPARE(look.diameter, i == 2 ? 11.0 : 9.0);
            const double alpha = i < 2 ? 0.55 : i == 2 ? 1.0 : 0.18;
            QVERIFY(qAbs(look.fill.alphaF() - alpha * accent.alphaF()) < 0.01);
        }
    }

    // The card's variants follow the coordinator: waiting, cancelled, failed, the manual token
    // sheet from its link and from the account menu's notification.
    void signInCardFollowsTheCoordinator() {
        OnboardingFixture f(*m_env);
        // The card is tested alone, without the setup window around it. The callback stands in for
        // that window and reads a local pointer, so the test can change the answer later on.
        OOBSignInCard card(f.auth, f.defaults, QStringLiteral("Sign in."));
        card.applyTheme(Theme::light());
        QWidget* onboarding = nullptr;
        card.onboardingWindow = [&onboarding] { return onboarding; };
        card.resize(460, 360);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // Loading counts as signed out.
        QCOMPARE(card.phase().kind, OOBSignInPhase::Case::signedOut);
        QVERIFY(card.appleButton()->isEnabled());
        QVERIFY(!card.manualTokenButton()->isVisible());
        // Up to here the coordinator hasn't been started and its state is still loading. The
        // checks above need that, so the start must not move up.
        f.startAuth();

        f.browser.setPostsCallback(false);
        click(card.otherButton());
        // The two named buttons send a provider along; this one leaves it out, so the choice is
        // made on the page in the browser.
        QVERIFY(!QUrlQuery(f.browser.opened().back()).hasQueryItem(QStringLiteral("provider")));
        QCOMPARE(card.phase().kind, OOBSignInPhase::Case::inProgress);
        QVERIFY(!card.appleButton()->isEnabled() && !card.googleButton()->isEnabled());
        QVERIFY(card.cancelButton()->isEnabled() && card.manualTokenButton()->isEnabled());

        // The manual token sheet, pasted empty: the failed variant with the coordinator's text.
        click(card.manualTokenButton());
        QVERIFY(card.manualTokenSheet() != nullptr);
        QTRY_VERIFY(card.manualTokenSheet()->isVisible());
        // The blank token is handed straight to the coordinator instead of being typed into the
        // sheet. The card still has to show the failure, because it follows the coordinator's
        // state and not the sheet.
        f.auth.submitManualToken(QStringLiteral("   "));
        card.manualTokenSheet()->close();
        QCOMPARE(card.phase().kind, OOBSignInPhase::Case::failed);
        QVERIFY(card.failureMessage()->isVisible());
        QCOMPARE(card.failureMessage()->text(),
                 QString::fromUtf8(AuthCoordinator::emptyTokenMessage));
        QVERIFY(card.appleButton()->isEnabled());
        render(&card, QStringLiteral("card-failed"));

        // The account menu's command opens the sheet only over the onboarding window.
        QTRY_VERIFY(card.manualTokenSheet() == nullptr);
        QWidget other;
        other.show();
        other.activateWindow();
        // Makes another window the active one. The callback still gives null, so the first request
        // finds no onboarding window in front and opens nothing. After the pointer is set to that
        // window, the same request opens the sheet.
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        f.auth.requestManualTokenEntry();
        QVERIFY(card.manualTokenSheet() == nullptr);
        onboarding = &other;  // now the active window is the onboarding window
        f.auth.requestManualTokenEntry();
        QVERIFY(card.manualTokenSheet() != nullptr);
        card.manualTokenSheet()->close();
    }

    // The analytics step and the summary say what this build sends: with an analytics service,
    // "Not now" still sends the required events; without one nothing is sent, whatever the
    // answer.
    void analyticsTextsSayWhatThisBuildSends_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("explains");
        QTest::addColumn<QString>("notNow");
        QTest::addColumn<QString>("summary");
        QTest::newRow("analytics service")
            << "stats.example.test"
            << "with stats.example.test"
            << "Only the required events in Settings → Privacy are sent"
            << "Required events only";
        QTest::newRow("no analytics service") << QString() << "no analytics service"
                                              << "Nothing is sent either way"
                                              << "Not in this build";
    }

    void analyticsTextsSayWhatThisBuildSends() {
        QFETCH(QString, host);
        QFETCH(QString, explains);
        QFETCH(QString, notNow);
        QFETCH(QString, summary);
        OnboardingFixture f(*m_env);
        // An empty host leaves the fixture's privacy settings as they are, which stands for a
        // build with no analytics service.
        if (!host.isEmpty()) {
            f.privacy.analyticsHost = host;
        }
        f.startAuth();
        OOBView* view = f.present();
        click(view->primaryButton());
        click(view->primaryButton());
        auto* analytics = step<OOBAnalyticsStep>(view, Step::analytics);
        QVERIFY(analytics);
        auto* explanation = analytics->findChild<QLabel*>(QStringLiteral("analyticsExplanation"));
        QVERIFY(explanation);
        QVERIFY2(explanation->text().contains(explains), qPrintable(explanation->text()));
        QCOMPARE(analytics->notNowCard()->subtitle(), notNow);
        click(analytics->notNowCard());
        click(view->primaryButton());
        click(step<OOBSyncStep>(view, Step::sync)->notNowCard());
        click(view->primaryButton());
        QCOMPARE(view->flow().currentStep(), Step::completion);
        // Gathers the text of each label on the last step. The search below needs a label that
        // equals the summary as a whole, so the words turning up inside a longer sentence wouldn't
        // be enough.
        QStringList shown;
        for (const QLabel* label :
             step<OOBCompletionStep>(view, Step::completion)->findChildren<QLabel*>()) {
            shown << label->text();
        }
        QVERIFY2(shown.contains(summary), qPrintable(shown.join(QLatin1Char('|'))));
        QVERIFY(!shown.contains(QStringLiteral("Disabled")));
    }
};

// Q_OBJECT in a .cpp file needs moc's output included in that same file, after the class. The
// include below does this and has to carry the name of the source file.
VIVEVOD_REGISTER_TEST(OnboardingFlowTest);
#include "OnboardingFlowTest.moc"

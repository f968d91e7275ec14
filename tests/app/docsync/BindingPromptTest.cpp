#include "DocSyncTestSupport.h"

#include "docsync/SyncBindingPromptBar.h"
#include "platform/AuthSignals.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QPushButton>

using namespace vivevod;
using namespace vivevod::docsynctest;
using PromptPhase = SyncBindingPromptModel::Phase::Kind;

namespace {

// The services of one machine as the prompt sees them.
struct Account {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    SyncBindingPromptGate gate;
    SyncPreference preference = SyncPreference::unchosen;
    std::optional<QString> signedIn;
    int signInRequests = 0;
    int enrollments = 0;
    bool ready = true;
    std::vector<QString> committed;
    std::optional<QString> commitFailure;

    SyncBindingPromptModel::Services services() {
        SyncBindingPromptModel::Services s;
        s.preference = [this] { return preference; };
        s.setPreference = [this](SyncPreference p) { preference = p; };
        s.isSignedIn = [this] { return signedIn.has_value(); };
        s.currentAccount = [this] { return signedIn; };
        s.requestSignIn = [this] { ++signInRequests; };
        s.canBindNow = [this] { return ready; };
        s.beginEnrollment = [this](std::function<void(SyncEnrollmentOutcome)> done) {
            ++enrollments;
            done(SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::enrolled, std::nullopt});
        };
        s.commit = [this](QString url) -> QCoro::Task<std::expected<void, QString>> {
            if (commitFailure) {
                co_return std::unexpected(*commitFailure);
            }
            committed.push_back(url);
            co_return std::expected<void, QString>();
        };
        s.intents = SyncBindingIntentStore{&defaults};
        s.gate = &gate;
        s.readinessPollMs = 10;
        s.readinessTimeoutMs = 200;
        return s;
    }
    void signIn(const QString& uid) {
        signedIn = uid;
        emit AuthSignals::shared().signedInDidChange(uid, QString());
    }
};

}  // namespace

// The offer to sync a saved script, carried through a browser sign-in.
class BindingPromptTest : public QObject {
    Q_OBJECT
  private slots:
    void theYesSurvivesABrowserSignIn() {
        Account account;
        const QString script = account.dir.filePath("Pilot.fol");
        QVERIFY(writeAll(script, encoded(testProject("P", "draft"))));
        QWidget window;
        auto& bar = *new SyncBindingPromptBar(account.services(), &window);
        window.show();
        // Untitled: nothing; saved: the offer.
        bar.showDocument(std::nullopt, false);
        QVERIFY(!bar.isVisible());
        bar.showDocument(script, false);
        QVERIFY(bar.isVisible());
        QCOMPARE(bar.primaryButton()->text(), QStringLiteral("Turn On Sync"));
        QCOMPARE(bar.secondaryButton()->text(), QStringLiteral("No Thanks"));

        QTest::mouseClick(bar.primaryButton(), Qt::LeftButton);
        QCOMPARE(bar.model().phase().kind, PromptPhase::waitingForSignIn);
        QCOMPARE(account.signInRequests, 1);
        QCOMPARE(bar.primaryButton()->text(), QStringLiteral("Sign In"));
        QStringList texts;
        for (const QLabel* label : bar.findChildren<QLabel*>()) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(QStringLiteral("Sync needs a Vivevod account. Nothing leaves this "
                                               "computer until you're signed in.")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(account.defaults.boolForKey(SyncBindingIntentStore::enableIntentKey));
        QVERIFY(SyncBindingIntentStore{&account.defaults}.hasBindIntent(script));

        // The browser sign-in completes: sync turns on and this file is bound, no click needed.
        account.signIn(QStringLiteral("writer-1"));
        QTRY_COMPARE(bar.model().phase().kind, PromptPhase::succeeded);
        QCOMPARE(account.preference, SyncPreference::on);
        QCOMPARE(account.committed, std::vector<QString>{script});
        QVERIFY(!SyncBindingIntentStore{&account.defaults}.hasBindIntent(script));
        QVERIFY(!account.defaults.objectForKey(SyncBindingIntentStore::enableIntentKey));
        QVERIFY(!bar.primaryButton()->isVisible());
        // The binding reaching the window leaves the success in place.
        bar.boundDidChange(true);
        QCOMPARE(bar.model().phase().kind, PromptPhase::succeeded);
    }

    // A yes claimed by one account is not carried out for another; a closed window's yes is
    // carried out by the next window on the file.
    void theYesNamesItsAccount() {
        Account account;
        const QString script = account.dir.filePath("Pilot.fol");
        QVERIFY(writeAll(script, encoded(testProject("P", "draft"))));
        {
            SyncBindingPromptModel first(account.services());
            first.documentDidChange(script, false);
            first.accept();
            QCOMPARE(first.phase().kind, PromptPhase::waitingForSignIn);
        }
        SyncBindingIntentStore intents{&account.defaults};
        QCOMPARE(intents.intentAccount(script), std::optional<QString>());
        account.ready = false;  // the library is not open yet: the bind waits and fails
        account.signedIn = QStringLiteral("writer-1");
        SyncBindingPromptModel second(account.services());
        second.documentDidChange(script, false);
        QCOMPARE(second.phase().kind, PromptPhase::working);
        QCOMPARE(intents.intentAccount(script), std::optional<QString>(QStringLiteral("writer-1")));
        QTRY_COMPARE(second.phase().kind, PromptPhase::failed);
        QCOMPARE(second.presentation()->body,
                 QStringLiteral("Vivevod couldn't unlock your library on this computer. Your "
                                "script is untouched and nothing was uploaded."));

        // Someone else signs in on this machine: asked again, nothing bound for them.
        account.preference = SyncPreference::unchosen;
        account.signedIn = QStringLiteral("writer-2");
        SyncBindingPromptModel third(account.services());
        third.documentDidChange(script, false);
        QCOMPARE(third.phase().kind, PromptPhase::asking);
        QVERIFY(!intents.hasBindIntent(script));
        QVERIFY(account.committed.empty());
    }

    void declineAndDismiss() {
        Account account;
        const QString script = account.dir.filePath("Pilot.fol");
        QWidget window;
        auto& bar = *new SyncBindingPromptBar(account.services(), &window);
        window.show();
        bar.showDocument(script, false);
        QVERIFY(bar.isVisible());
        QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
        QVERIFY(!bar.isVisible());
        QVERIFY(account.gate.dismissedThisLaunch);
        SyncBindingPromptModel other(account.services());
        other.documentDidChange(account.dir.filePath("Other.fol"), false);
        QCOMPARE(other.phase().kind, PromptPhase::hidden);

        account.gate.dismissedThisLaunch = false;
        auto& again = *new SyncBindingPromptBar(account.services(), &window);
        again.showDocument(script, false);
        QTest::mouseClick(again.secondaryButton(), Qt::LeftButton);
        QCOMPARE(account.preference, SyncPreference::off);
        QVERIFY(!again.isVisible());
        // With the preference chosen no window offers sync; a bound file never.
        SyncBindingPromptModel later(account.services());
        later.documentDidChange(script, false);
        QCOMPARE(later.phase().kind, PromptPhase::hidden);
    }
};

VIVEVOD_REGISTER_TEST(BindingPromptTest);
#include "BindingPromptTest.moc"

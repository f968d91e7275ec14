#include "DocSyncTestSupport.h"

#include "docsync/SyncBindingPromptBar.h"
#include "platform/AuthSignals.h"
#include "renderkit/SystemAppearance.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cstdlib>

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

class FixedAppearance : public SystemAppearance {
  public:
    Appearance appearance() const override { return Appearance::dark; }
};

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// How many pixels of `image` inside `area` are within `tolerance` of `color`.
int pixelsNear(const QImage& image, const QRect& area, const QColor& color, int tolerance) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += distance(image.pixelColor(x, y), color) <= tolerance ? 1 : 0;
        }
    }
    return count;
}

// A window with the bar at its foot, as a document window has it above its status bar.
struct BarWindow {
    QWidget window;
    SyncBindingPromptBar* bar;
    BarWindow(Account& account, ThemeStore& themes) {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        bar = new SyncBindingPromptBar(account.services(), &window, &themes);
        column->addWidget(bar);
        window.resize(760, 240);
        window.show();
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

    void cleanup() { SyncBindingPromptBar::reduceMotionOverride().reset(); }

    // The bar in the theme's colours: the panel colour behind, a hairline of the divider colour
    // along its top edge, the cloud in the muted chrome colour, the title in the chrome text
    // colour and the body in the muted one; a change of theme recolours it at once.
    void lookFollowsTheTheme() {
        Account account;
        FixedAppearance appearance;
        ThemeStore themes(nullptr, appearance);
        themes.set(Theme::midnight());
        QTRY_COMPARE(themes.current().id, Theme::midnight().id);
        SyncBindingPromptBar::reduceMotionOverride() = true;
        BarWindow w(account, themes);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.bar->showDocument(account.dir.filePath("Pilot.fol"), false);
        QVERIFY(w.bar->isVisible());
        QTRY_VERIFY(w.bar->height() > 30);
        QCOMPARE(w.bar->contentWidget()->geometry(), w.bar->rect());

        const auto look = [&](const Theme& theme) {
            const QImage image = w.bar->grab().toImage();
            const QColor panel(theme.panelBackground);
            const QColor divider(theme.divider);
            // Below the hairline, in the margins: the panel colour.
            QCOMPARE(image.pixelColor(4, image.height() - 3), panel);
            QCOMPARE(image.pixelColor(image.width() - 4, 5), panel);
            // The hairline: half a point of the divider over the panel.
            const QColor hairline = image.pixelColor(4, 0);
            QVERIFY2(hairline != panel && distance(hairline, divider) < distance(panel, divider),
                     qPrintable(hairline.name()));
            const auto inside = [&](QWidget* child) {
                return QRect(child->mapTo(w.bar, QPoint(0, 0)), child->size());
            };
            auto* icon = w.bar->findChild<QLabel*>(QStringLiteral("syncPromptIcon"));
            auto* title = w.bar->findChild<QLabel*>(QStringLiteral("syncPromptTitle"));
            auto* body = w.bar->findChild<QLabel*>(QStringLiteral("syncPromptBody"));
            QVERIFY(pixelsNear(image, inside(icon), QColor(theme.chromeMutedText), 24) > 12);
            QVERIFY(pixelsNear(image, inside(title), QColor(theme.chromeText), 24) > 12);
            QVERIFY(pixelsNear(image, inside(body), QColor(theme.chromeMutedText), 24) > 12);
            QCOMPARE(pixelsNear(image, inside(body), QColor(theme.chromeText), 0), 0);
        };
        look(Theme::midnight());
        themes.set(Theme::sepia());
        QTRY_COMPARE(themes.current().id, Theme::sepia().id);
        look(Theme::sepia());
    }

    // The bar comes in from its bottom edge while it fades in, and leaves the same way; with
    // reduced motion it appears and goes at once.
    void entranceAndExit() {
        Account account;
        FixedAppearance appearance;
        ThemeStore themes(nullptr, appearance);
        themes.set(Theme::midnight());
        QTRY_COMPARE(themes.current().id, Theme::midnight().id);
        const QColor panel(Theme::midnight().panelBackground);
        SyncBindingPromptBar::reduceMotionOverride() = false;
        BarWindow w(account, themes);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QWidget* content = w.bar->contentWidget();
        const auto opacity = [&] {
            auto* fade = static_cast<QGraphicsOpacityEffect*>(content->graphicsEffect());
            return fade->isEnabled() ? fade->opacity() : 1.0;
        };
        // The rows of the bar's place in the window that show the panel colour.
        const auto panelRows = [&] {
            const QImage image = w.window.grab().toImage();
            const QPoint origin = w.bar->mapTo(&w.window, QPoint(0, 0));
            QList<int> rows;
            for (int y = 0; y < w.bar->height(); ++y) {
                if (image.pixelColor(origin.x() + 4, origin.y() + y) == panel) {
                    rows << y;
                }
            }
            return rows;
        };

        w.bar->showDocument(account.dir.filePath("Pilot.fol"), false);
        QVariantAnimation& motion = w.bar->motion();
        QCOMPARE(motion.state(), QAbstractAnimation::Running);
        QCOMPARE(motion.duration(), 250);
        motion.pause();
        // Just in: its place taken, the content below it and clear; nothing of it drawn yet.
        motion.setCurrentTime(0);
        QVERIFY(w.bar->isVisible());
        QVERIFY(w.bar->height() > 30);
        QCOMPARE(content->y(), w.bar->height());
        QCOMPARE(opacity(), 0.0);
        QVERIFY(panelRows().isEmpty());
        // Halfway: risen part of the way, half seen, drawn only below its top.
        motion.setCurrentTime(125);
        QVERIFY2(content->y() > 0 && content->y() < w.bar->height(),
                 qPrintable(QString::number(content->y())));
        QVERIFY(opacity() > 0 && opacity() < 1);
        const int risenTo = content->y();
        // In place.
        motion.setCurrentTime(250);
        QCOMPARE(motion.state(), QAbstractAnimation::Stopped);
        QCOMPARE(w.bar->entrance(), 1.0);
        QCOMPARE(content->y(), 0);
        QCOMPARE(opacity(), 1.0);
        QVERIFY(panelRows().size() >= w.bar->height() - 2);  // all but the hairline

        // Closing: it sinks and fades the same way, then takes no space.
        QTest::mouseClick(w.bar->closeButton(), Qt::LeftButton);
        QCOMPARE(motion.state(), QAbstractAnimation::Running);
        motion.pause();
        motion.setCurrentTime(0);
        QVERIFY(w.bar->isVisible());
        QCOMPARE(content->y(), 0);  // leaves from where it stands
        motion.setCurrentTime(125);
        QVERIFY(w.bar->isVisible());
        QVERIFY(content->y() > 0 && content->y() < w.bar->height());
        QVERIFY(content->y() >= risenTo - 1);  // the same curve, run back
        QVERIFY(opacity() > 0 && opacity() < 1);
        motion.setCurrentTime(250);
        QVERIFY(!w.bar->isVisible());

        // Reduced motion: in place at once, and gone at once.
        account.gate.dismissedThisLaunch = false;
        SyncBindingPromptBar::reduceMotionOverride() = true;
        BarWindow still(account, themes);
        QVERIFY(QTest::qWaitForWindowExposed(&still.window));
        still.bar->showDocument(account.dir.filePath("Other.fol"), false);
        QCOMPARE(still.bar->motion().state(), QAbstractAnimation::Stopped);
        QVERIFY(still.bar->isVisible());
        QCOMPARE(still.bar->entrance(), 1.0);
        QCOMPARE(still.bar->contentWidget()->y(), 0);
        QTest::mouseClick(still.bar->closeButton(), Qt::LeftButton);
        QCOMPARE(still.bar->motion().state(), QAbstractAnimation::Stopped);
        QVERIFY(!still.bar->isVisible());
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
        QTRY_VERIFY(!bar.isVisible());
        QVERIFY(account.gate.dismissedThisLaunch);
        SyncBindingPromptModel other(account.services());
        other.documentDidChange(account.dir.filePath("Other.fol"), false);
        QCOMPARE(other.phase().kind, PromptPhase::hidden);

        account.gate.dismissedThisLaunch = false;
        auto& again = *new SyncBindingPromptBar(account.services(), &window);
        again.showDocument(script, false);
        QTest::mouseClick(again.secondaryButton(), Qt::LeftButton);
        QCOMPARE(account.preference, SyncPreference::off);
        QTRY_VERIFY(!again.isVisible());
        // With the preference chosen no window offers sync; a bound file never.
        SyncBindingPromptModel later(account.services());
        later.documentDidChange(script, false);
        QCOMPARE(later.phase().kind, PromptPhase::hidden);
    }
};

VIVEVOD_REGISTER_TEST(BindingPromptTest);
#include "BindingPromptTest.moc"

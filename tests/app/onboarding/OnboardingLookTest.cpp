/*
 * Walks the onboarding flow from first step to last, once per theme, and draws the view at each
 * stop. The loop index and the flow's current step move in lockstep, so dots, image name and step
 * checks refer to the same step. Pixels and geometry are compared with the theme that is current,
 * and a separate case measures the script preview card on its own. One backend environment serves
 * the whole class and is reset between runs.
 */
#include "OnboardingTestSupport.h"
#include "onboarding/OOBSignInCard.h"
#include "onboarding/OOBSteps.h"
#include "onboarding/OOBStyle.h"
#include "renderkit/Theme.h"
#include "support/TestRegistry.h"

#include <QLabel>

using namespace vivevod;
using namespace vivevod::test;

// Every step drawn in a light and a dark theme, written out for a person to look at.
class OnboardingLookTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    // Qt Test calls this before each data row as well, so the midnight row does not inherit the
    // light row's backend state.
    void init() { m_env->reset(); }

    void everyStepInLightAndDark_data() {
        QTest::addColumn<QString>("themeID");
        QTest::newRow("light") << "light";
        QTest::newRow("midnight") << "midnight";
    }
    void everyStepInLightAndDark() {
        QFETCH(QString, themeID);
        OnboardingFixture f(*m_env);
        f.themes.set(Theme::byID(themeID));
        // Polls until the store reports the new theme; the reference taken below must be to that
        // one.
        QTRY_COMPARE(f.themes.current().id, themeID);
        const Theme& theme = f.themes.current();
        OOBView* view = f.present();
        OOBFlow& flow = view->flow();
        for (int i = 0; i < OOBFlow::stepCount; ++i) {
            const auto step = OOBFlow::Step(i);
            if (step == OOBFlow::Step::analytics) {
                flow.setAnalyticsChoice(true);
            }
            if (step == OOBFlow::Step::sync) {
                flow.setSyncChoice(true);  // signed out: the sign-in card shows
            }
            // The dots ease to the step first.
            QTRY_VERIFY(!view->dots()->isAnimating());
            QCOMPARE(view->dots()->look(i).diameter, 11.0);
            // Step 0 in the light row is named "step-0-", the lower-cased step name, then
            // "-light", so rows and steps do not overwrite each other's pictures.
            const QImage image =
                render(view, QStringLiteral("step-%1-%2-%3")
                                 .arg(i)
                                 .arg(OOBFlow::telemetryName(step).toLower(), themeID));
            // The grab is in device pixels: at a ratio of 2 the image is 1440 by 1200.
            QCOMPARE(image.size(), QSize(720, 600) * image.devicePixelRatio());
            // The panel colour fills the window; the primary button sits in the accent colour.
            QCOMPARE(image.pixelColor(2, 2), QColor(theme.panelBackground));
            // geometry() is relative to the button's parent, so it is shifted into the view's
            // coordinates.
            const QRect primary = view->primaryButton()->geometry().translated(
                view->primaryButton()->parentWidget()->mapTo(view, QPoint()));
            const QColor middle = image.pixelColor(primary.left() + 4, primary.center().y());
            if (view->primaryButton()->isEnabled()) {
                QCOMPARE(middle, QColor(theme.accent));
            }
            // A step that does not fit scrolls rather than squeezing its cards.
            for (OOBChoiceCard* card : view->currentStepView()->findChildren<OOBChoiceCard*>()) {
                QVERIFY(card->height() >= card->sizeHint().height());
            }
            if (step == OOBFlow::Step::sync) {
                // Taken back once drawn, since nobody signs in during this test and the flow moves
                // on with sync off.
                flow.setSyncChoice(false);
            }
            if (step != OOBFlow::Step::completion) {
                flow.advance();
                QCOMPARE(int(flow.currentStep()), i + 1);
            }
        }
    }

    // The sample page: the cue, parenthetical and dialogue indented 48, 36 and 24 from the
    // heading, the transition against the trailing edge.
    void previewCardIndents() {
        OOBScriptPreviewCard card(3);
        card.applyTheme(Theme::light());
        card.resize(560, 320);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        const auto& lines = card.lines();
        QCOMPARE(lines.size(), size_t(7));
        const auto textLeft = [](QLabel* line) {
            // Counts the label's own margin, so an indent made by position or by margin measures
            // the same.
            return line->geometry().left() + line->contentsMargins().left();
        };
        const int heading = textLeft(lines[0]);
        QCOMPARE(textLeft(lines[2]) - heading, 48);
        QCOMPARE(textLeft(lines[3]) - heading, 36);
        QCOMPARE(textLeft(lines[4]) - heading, 24);
        QCOMPARE(lines[6]->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        // QRect::right() is left + width - 1, so a 20 pixel margin in a 560 wide card gives 539.
        QCOMPARE(lines[6]->geometry().right(), card.width() - 20 - 1);
        QCOMPARE(OOBThemeStep::description(QStringLiteral("sepia")),
                 QStringLiteral("Warm cream paper with dark brown ink. Easy on the eyes for "
                                "long writing sessions."));
        QVERIFY(OOBThemeStep::description(QStringLiteral("unknown")).isEmpty());
    }
};

VIVEVOD_REGISTER_TEST(OnboardingLookTest);
#include "OnboardingLookTest.moc"

/*
 * Tests the widgets that show a writing streak: the standing view with its milestone line, the
 * toast with its overlay, and the number that counts up. Texts are read straight from widgets
 * built with fixed figures, while movement is checked by comparing the state right after a call
 * with the state the event loop brings later. An override for reduced motion, shared by these
 * widgets, switches between the two behaviours. Tests that set it put it back to empty at the end,
 * so the next one starts without an override.
 */
#include "renderkit/AppearancePalette.h"
#include "streaks/StreakViews.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>

using namespace vivevod;

class StreakViewsTest : public QObject {
    Q_OBJECT
  private slots:
    // A milestone's name holds until the next one is reached: 3 to 6 share a name, 7 starts a new
    // one, and the last name still stands at 1000. Below 3 there is none.
    void milestones_data() {
        QTest::addColumn<int>("streak");
        QTest::addColumn<QString>("name");
        QTest::newRow("2") << 2 << "";
        QTest::newRow("3") << 3 << "Three days running";
        QTest::newRow("6") << 6 << "Three days running";
        QTest::newRow("7") << 7 << "A full week at the desk";
        QTest::newRow("29") << 29 << "Two weeks strong";
        QTest::newRow("400") << 400 << "A year of showing up";
        QTest::newRow("1000") << 1000 << "A year of showing up";
    }
    void milestones() {
        QFETCH(int, streak);
        QFETCH(QString, name);
        StreakStandingView view(streak, QString(), Qt::black, Qt::red, false);
        QCOMPARE(view.milestoneText(), name);
    }

    void standingTextsAndEntrance() {
        // Without a streak the view falls back to the given text, for screen readers too.
        StreakStandingView none(std::nullopt, QStringLiteral("Start a streak"), Qt::black, Qt::red,
                                true);
        QCOMPARE(none.accessibleName(), QStringLiteral("Start a streak"));
        StreakStandingView one(1, QString(), Qt::black, Qt::red, true);
        QCOMPARE(one.unitText(), QStringLiteral("day"));
        QCOMPARE(one.accessibleName(), QStringLiteral("1 day writing streak"));
        StreakStandingView seven(7, QString(), Qt::black, Qt::red, false);
        // The milestone is added to the spoken name as a second sentence. The 1-day view above has
        // no milestone and so ends after "streak".
        QCOMPARE(seven.accessibleName(),
                 QStringLiteral("7 day writing streak. A full week at the desk"));
        seven.show();
        QVERIFY(seven.settled());  // no entrance: final form at once
        // The accessor returns a reference to a shared setting, so the assignment also applies to
        // views created later. It is set before show(), where the entrance would begin.
        StreakStandingView::reduceMotionOverride() = true;
        StreakStandingView calm(14, QString(), Qt::black, Qt::red, true);
        calm.show();
        QVERIFY(calm.settled());
        StreakStandingView::reduceMotionOverride() = false;
        StreakStandingView moving(14, QString(), Qt::black, Qt::red, true);
        moving.show();
        // Must directly follow show(): once the event loop runs, the entrance moves on towards its
        // settled form.
        QVERIFY(!moving.settled());
        QTRY_VERIFY(moving.settled());
        StreakStandingView::reduceMotionOverride() = std::nullopt;
        // A number that is not a milestone itself gets a plain name here, whereas milestoneText()
        // would give a 5-day streak the name reached at 3.
        QCOMPARE(StreakStandingView::milestoneName(5), QStringLiteral("5 days"));
    }

    void toastTexts() {
        StreakToast first(1, false);
        QCOMPARE(first.titleText(), QStringLiteral("A streak begins"));
        QCOMPARE(first.lineText(), QStringLiteral("Day one — today's in"));
        StreakToast kept(12, false);
        QCOMPARE(kept.titleText(), QStringLiteral("Streak kept"));
        QCOMPARE(kept.lineText(), QStringLiteral("12 days — today's in"));
        // A record takes the title even on day one, while the line below still follows the number
        // of days.
        StreakToast record(1, true);
        QCOMPARE(record.titleText(), QStringLiteral("New record"));
        QCOMPARE(record.lineText(), QStringLiteral("Day one — today's in"));
    }

    // The toast comes in from the top edge and leaves by itself 2.5 s after it came, the same
    // way; a new one gets its full time.
    void overlayClearsItself() {
        StreakStandingView::reduceMotionOverride() = false;
        QWidget host;
        host.resize(600, 400);
        host.show();
        // Declared after host, its parent, so it is destroyed first. In the other order the host
        // would try to delete an object on the stack.
        StreakToastOverlay overlay(&host);
        overlay.setToast(StreakToastState{QUuid::createUuid(), 3, false});
        QVERIFY(overlay.shownToast());
        // Measures where the capsule's top edge lies in the window rather than where the toast
        // widget begins, since the capsule is set inside the widget.
        const auto capsuleTop = [](const StreakToast* toast) {
            return int(std::lround(toast->y() + toast->capsuleRect().top() - 1));
        };
        // Before any movement the whole toast lies above the window's top edge.
        QVERIFY(overlay.shownToast()->y() + overlay.shownToast()->height() <= 0);
        QTRY_COMPARE(capsuleTop(overlay.shownToast()), 14);
        QTest::qWait(1000);
        QPointer<StreakToast> first = overlay.shownToast();
        overlay.setToast(StreakToastState{QUuid::createUuid(), 4, true});
        QVERIFY(first);  // leaving, while the new one comes in
        QTRY_VERIFY(!first);
        // With the 1000 ms before it, at least 2.5 s have passed since the first toast came. A
        // countdown carried over from that one would have cleared the new toast by now.
        QTest::qWait(1500);
        QVERIFY(overlay.toast().has_value());
        QCOMPARE(overlay.shownToast()->titleText(), QStringLiteral("New record"));
        QPointer<StreakToast> second = overlay.shownToast();
        QTRY_VERIFY_WITH_TIMEOUT(!overlay.toast().has_value(), 2000);
        // The overlay lets go of the toast as soon as its time is up, while the widget lives on
        // until it has slid out. The QPointer follows it and turns null when it is deleted.
        QVERIFY(!overlay.shownToast());
        QVERIFY(second && second->y() > -second->height());  // on its way out
        QTRY_VERIFY(!second);

        // With motion reduced the toast stands in place and goes at once.
        StreakStandingView::reduceMotionOverride() = true;
        overlay.setToast(StreakToastState{QUuid::createUuid(), 5, false});
        // No waiting here: with motion reduced the toast must be in its resting place at once, and
        // clearing it must delete it within the call.
        QCOMPARE(capsuleTop(overlay.shownToast()), 14);
        QPointer<StreakToast> still = overlay.shownToast();
        overlay.setToast(std::nullopt);
        QVERIFY(!still);
        StreakStandingView::reduceMotionOverride() = std::nullopt;
    }

    // The capsule casts its shadow on the window below it: darkest just under its foot (it is
    // moved 4 points down), fainter above, gone beyond its reach. Rendered light and dark (to
    // VIVEVOD_RENDER_DIR when set).
    void toastCastsItsShadow() {
        // Without the entrance the toast is already in its final place when the window is grabbed.
        StreakStandingView::reduceMotionOverride() = true;
        // The palette belongs to the whole application, so it is kept here and restored after both
        // appearances are done.
        const QPalette before = QApplication::palette();
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            QApplication::setPalette(AppearancePalette::palette(appearance));
            QWidget host;
            host.setAutoFillBackground(true);
            host.resize(420, 140);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            StreakToastOverlay overlay(&host);
            overlay.setToast(StreakToastState{QUuid::createUuid(), 12, true});
            StreakToast* toast = overlay.shownToast();
            QVERIFY(toast);
            const QImage image = host.grab().toImage();
            const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                image.save(QDir(folder).filePath(appearance == Appearance::light
                                                     ? QStringLiteral("streak-toast-light.png")
                                                     : QStringLiteral("streak-toast-dark.png")));
            }
            // The capsule's rectangle is relative to the toast, so it is moved by the toast's
            // position to match the grabbed picture.
            const QRectF capsule = toast->capsuleRect().translated(toast->pos());
            const int x = int(capsule.center().x());
            const QColor ground = host.palette().color(QPalette::Window);
            // How many grey levels darker than the plain window background the picture is at this
            // height, on the capsule's centre line; 0 means no shadow.
            const auto darkening = [&](double y) {
                return qGray(ground.rgb()) - qGray(image.pixel(x, int(y)));
            };
            // About a tenth of the ground's brightness (half of 18 % at the shadow's edge).
            const double below = darkening(capsule.bottom() + 3);
            // At least 6 % of the ground's grey, and never less than one level. A ground of 240
            // needs 14.4, while for a ground of 10 the 0.6 is raised to 1, so a dark window must
            // still show some shadow.
            QVERIFY2(below >= std::max(1.0, qGray(ground.rgb()) * 0.06),
                     qPrintable(QString::number(below)));
            QVERIFY(darkening(capsule.top() - 3) < below);
            // Past the shadow's offset and one and a half times its radius, plus 3 points, the
            // ground must be back to its own colour, give or take one grey level.
            QVERIFY(std::abs(darkening(capsule.bottom() + StreakToast::shadowOffset +
                                       1.5 * StreakToast::shadowRadius + 3)) <= 1);
        }
        QApplication::setPalette(before);
        StreakStandingView::reduceMotionOverride() = std::nullopt;
    }

    // A new figure counts to itself; with motion reduced it is there at once.
    void numberCountsUp() {
        StreakStandingView::reduceMotionOverride() = false;
        StreakNumber number(3, 22, Qt::black);
        number.show();
        number.setValue(40);
        // value() gives the new figure at once, while shownValue() is what is drawn and lags
        // behind. The check for less than 40 works only because the event loop has not run since
        // setValue().
        QCOMPARE(number.value(), 40);
        QVERIFY(number.shownValue() < 40);
        QTRY_COMPARE(number.shownValue(), std::int64_t(40));
        StreakStandingView::reduceMotionOverride() = true;
        number.setValue(41);
        QCOMPARE(number.shownValue(), std::int64_t(41));
        StreakStandingView::reduceMotionOverride() = std::nullopt;
    }
};

// Q_OBJECT in a .cpp file needs the generated .moc included after the class, as below; without it
// the test does not link.
VIVEVOD_REGISTER_TEST(StreakViewsTest);
#include "StreakViewsTest.moc"

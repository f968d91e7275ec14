#include "platform/WebBrowser.h"
#include "support/FakeXdgOpen.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

// Opening an address through the desktop's xdg-open: what its end says, learnt as soon as it
// ends rather than after a wait, and the address handed over untouched.
class WebBrowserTest : public QObject {
    Q_OBJECT

  private slots:
    void whatTheOpenerSays_data() {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("sleepSeconds");
        QTest::addColumn<bool>("opened");
        QTest::newRow("opened") << 0 << 0 << true;
        QTest::newRow("no browser") << 3 << 0 << false;
        QTest::newRow("failed") << 4 << 0 << false;
        // xdg-open that waits for the browser it started.
        QTest::newRow("still running") << 1 << 5 << true;
    }

    void whatTheOpenerSays() {
        QFETCH(int, exitCode);
        QFETCH(int, sleepSeconds);
        QFETCH(bool, opened);
        FakeXdgOpen opener(exitCode, sleepSeconds);
        QVERIFY(opener.isValid());
        const QUrl address(QStringLiteral("https://web.example/sign-in?state=a%20b;$(true)&x='y'"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QCoro::waitFor(web_browser::open(address, 1500ms)), opened);
        // An opener that ends says so at once; one still running is left to its browser.
        if (sleepSeconds == 0) {
            QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        } else {
            // The watch's timer is coarse: it may end up to 5 % early.
            QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
        }
        QCOMPARE(opener.calls(), QStringList{QString::fromUtf8(address.toEncoded())});
    }
};

VIVEVOD_REGISTER_TEST(WebBrowserTest);
#include "WebBrowserTest.moc"

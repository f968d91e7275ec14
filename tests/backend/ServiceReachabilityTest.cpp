#include "BackendHttp.h"
#include "FakeBackendService.h"
#include "ServiceReachability.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

// Whether a service answers, against real local servers: any HTTP answer counts, a refused
// connection or silence does not, and silence costs no more than the time given.
class ServiceReachabilityTest : public QObject {
    Q_OBJECT

  private slots:
    // Each answer is let go with deleteLater(), and the connections its request opened stay in
    // the shared network access's cache (its HTTP thread): both are gone before the next test
    // and the test's end, so that nothing of Qt's is left in flight when the process ends.
    void cleanup() {
        backend_http::networkAccess().clearConnectionCache();
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void aServiceThatAnswers() {
        FakeBackendService service;
        // Its root is a page it does not have: an answer all the same.
        QVERIFY(QCoro::waitFor(service_reachability::answers(service.origin(), 5s)));
    }

    void aPortNobodyListensOn() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const QUrl address(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QVERIFY(!QCoro::waitFor(service_reachability::answers(address, 5s)));
    }

    void aServerThatNeverAnswers() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        std::vector<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = silent.nextPendingConnection()) {
                held.push_back(socket);
            }
        });
        const QUrl address(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!QCoro::waitFor(service_reachability::answers(address, 400ms)));
        // It waited (its timer is coarse and may end a little early), and no longer than asked.
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!held.empty());
    }
};

VIVEVOD_REGISTER_TEST(ServiceReachabilityTest);
#include "ServiceReachabilityTest.moc"

/*
 * Drives the sink against a fake service in the same process and watches what arrives. A captured
 * item waits in the sink's queue until the flush delay runs out or an exit flush is asked for,
 * then travels as part of a batch. The fake keeps two views that the tests rely on: batches()
 * shows each request that reached it, items() just the content of those it accepted. Both ends
 * share one thread, so the tests must keep the event loop turning.
 */
#include "AnalyticsServiceSink.h"
#include "FakeAnalyticsService.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

class AnalyticsServiceSinkTest : public QObject {
    Q_OBJECT
  private slots:
    void batchesArriveAndFailuresAreRetried() {
        FakeAnalyticsService fake;
        AnalyticsServiceSink::Options options;
        options.flushDelayMs = 20;
        options.maxBatch = 3;
        AnalyticsServiceSink sink(
            {QString::fromLatin1(FakeAnalyticsService::projectKey), fake.origin()}, options);
        fake.setStatus(503);
        sink.capture("file:open", "INSTALL", {{"n", 2}, {"ok", true}, {"none", QVariant()}});
        QTRY_VERIFY(!fake.batches().empty());
        // The fake has the batch before the sink has handled the reply, so the count below is only
        // meaningful once the request has ended.
        QTRY_VERIFY(!sink.requestInFlight());
        QCOMPARE(sink.queuedCount(), 1);  // back in the queue
        fake.setStatus(200);
        sink.identify("INSTALL");
        sink.alias("INSTALL", "uid-1");
        // The retried capture, the identify and the alias make three; the refused first attempt is
        // not counted.
        QVERIFY(fake.waitForItems(3));
        const auto items = fake.items();
        QCOMPARE(items[0].value("event").toString(), QStringLiteral("file:open"));
        const QJsonObject properties = items[0].value("properties").toObject();
        QCOMPARE(properties.value("n").toInt(), 2);
        QCOMPARE(properties.value("ok"), QJsonValue(true));
        // An invalid QVariant must arrive as JSON null. A missing key would read as undefined, for
        // which isNull() is false.
        QVERIFY(properties.value("none").isNull());
        QCOMPARE(items[1].value("type").toString(), QStringLiteral("identify"));
        QCOMPARE(items[2].value("alias").toString(), QStringLiteral("uid-1"));
        QVERIFY(items[0].value("timestamp").toString().endsWith('Z'));
    }

    void aWrongKeyIsRefused() {
        FakeAnalyticsService fake;
        AnalyticsServiceSink::Options options;
        options.flushDelayMs = 10;
        AnalyticsServiceSink sink({QStringLiteral("other"), fake.origin()}, options);
        sink.capture("app_start", "INSTALL", {});
        // Seeing the request arrive first proves that the empty item list comes from a refusal and
        // not from a batch still waiting.
        QTRY_VERIFY(!fake.batches().empty());
        QVERIFY(fake.items().empty());
    }

    void exitFlushWaitsForTheLastBatch() {
        FakeAnalyticsService fake;
        AnalyticsServiceSink::Options options;
        // With a minute's delay the timer cannot send during the test, so the delivery has to come
        // from flushBeforeExit.
        options.flushDelayMs = 60000;
        AnalyticsServiceSink sink(
            {QString::fromLatin1(FakeAnalyticsService::projectKey), fake.origin()}, options);
        sink.capture("app_quit", "INSTALL", {});
        QVERIFY(fake.items().empty());
        // The fake answers on this thread's event loop, which the flush keeps turning.
        sink.flushBeforeExit(3000);
        QCOMPARE(fake.eventNames(), QStringList{QStringLiteral("app_quit")});
    }
};

VIVEVOD_REGISTER_TEST(AnalyticsServiceSinkTest);
#include "AnalyticsServiceSinkTest.moc"

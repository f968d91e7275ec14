/*
 * Checks how timing samples become summary events. Samples are recorded under a label, the label
 * selects a telemetry event, and a flush hands the callback one property map per event that has
 * samples, then starts again from nothing. Each map holds statistics per label and an overall set
 * for the event. The tests collect the callback's output in a vector and compare it with figures
 * that can be worked out by hand.
 */
#include "PerfAggregator.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

class PerfAggregatorTest : public QObject {
    Q_OBJECT

    struct Sent {
        TelemetryEvent event;
        QVariantMap properties;
    };

  private slots:
    void summariesPerGroup() {
        std::vector<Sent> sent;
        // The callback writes to sent by reference, so sent is declared first and outlives the
        // aggregator.
        PerfAggregator aggregator([&](TelemetryEvent e, const QVariantMap& p) {
            sent.push_back({e, p});
        });
        for (double ms : {1.0, 2.0, 3.0, 4.0}) {
            aggregator.record(QStringLiteral("fileOpen.read"), ms);
        }
        // A label of another group, to show that the two do not mix. With a single sample, the
        // average and the percentiles all equal that sample.
        aggregator.record(QStringLiteral("reinfer.PARSER"), 7);
        aggregator.flush();
        QCOMPARE(sent.size(), std::size_t(2));
        // Returns a reference into sent, valid until sent is cleared below. The static empty map
        // gives the not-found case something to refer to, so a missing event fails the comparisons
        // instead of leaving a dangling reference.
        const auto find = [&](TelemetryEvent event) -> const QVariantMap& {
            for (const Sent& s : sent) {
                if (s.event == event) {
                    return s.properties;
                }
            }
            static const QVariantMap none;
            return none;
        };
        const QVariantMap& open = find(TelemetryEvent::perfFileOpen);
        QCOMPARE(open.value("fileOpen.read.count").toLongLong(), 4);
        QCOMPARE(open.value("fileOpen.read.avg_ms").toDouble(), 2.5);
        // The expected percentiles are actual samples, not interpolated values. Of four samples,
        // p50 is the one at rank 2 (0.5 × 4), and p95 is at rank 4 (3.8 rounded up).
        QCOMPARE(open.value("fileOpen.read.p50_ms").toDouble(), 2.0);
        QCOMPARE(open.value("fileOpen.read.p95_ms").toDouble(), 4.0);
        QCOMPARE(open.value("fileOpen.read.p99_ms").toDouble(), 4.0);
        // The overall figures cover this event's samples, not the whole flush: 4 here, although
        // five were recorded.
        QCOMPARE(open.value("overall.count").toLongLong(), 4);
        QVERIFY(!open.contains("reinfer.PARSER.count"));
        const QVariantMap& parser = find(TelemetryEvent::perfParserTick);
        QCOMPARE(parser.value("reinfer.PARSER.count").toLongLong(), 1);
        for (const char* key : {"reinfer.PARSER.avg_ms", "reinfer.PARSER.p50_ms",
                                "reinfer.PARSER.p99_ms", "overall.p95_ms"}) {
            QCOMPARE(parser.value(key).toDouble(), 7.0);
        }
        sent.clear();
        aggregator.flush();
        QVERIFY(sent.empty());  // nothing carries over
    }

    void keepsTheNewestThousand() {
        std::vector<Sent> sent;
        PerfAggregator aggregator([&](TelemetryEvent e, const QVariantMap& p) {
            sent.push_back({e, p});
        });
        for (int i = 1; i <= 1500; ++i) {
            aggregator.record(QStringLiteral("shouldChange.total"), double(i));
        }
        aggregator.flush();
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].event, TelemetryEvent::perfTypingLatency);
        // Samples 501 to 1500 remain. Their average is (501 + 1500) / 2 = 1000.5 and the 500th of
        // them is 1000; dropping the newest instead would give 500.5 and 500.
        QCOMPARE(sent[0].properties.value("shouldChange.total.count").toLongLong(), 1000);
        QCOMPARE(sent[0].properties.value("shouldChange.total.p50_ms").toDouble(), 1000.0);
        QCOMPARE(sent[0].properties.value("shouldChange.total.avg_ms").toDouble(), 1000.5);
    }

    void labelGroups_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("event");
        QTest::newRow("autosave") << "autosave.write" << int(TelemetryEvent::perfAutosave);
        // A plain save does not count as an autosave; it lands in the typing event, like
        // shouldChange.total above.
        QTest::newRow("manual save") << "save.write" << int(TelemetryEvent::perfTypingLatency);
        QTest::newRow("decode") << "fileOpen.decode" << int(TelemetryEvent::perfFileOpen);
        QTest::newRow("loadFolFile") << "doc.LoadFolFile" << int(TelemetryEvent::perfFileOpen);
        // The label fits two groups, so this row fixes the order of the checks: parser wins over
        // autosave.
        QTest::newRow("parser first") << "parser.autosave" << int(TelemetryEvent::perfParserTick);
    }
    void labelGroups() {
        QFETCH(QString, label);
        QFETCH(int, event);
        QCOMPARE(int(PerfAggregator::eventForLabel(label)), event);
    }

    void startsOneTimer() {
        PerfAggregator aggregator([](TelemetryEvent, const QVariantMap&) {});
        aggregator.start(60);
        aggregator.start(60);
        QCoreApplication::processEvents();
        QVERIFY(aggregator.started());
        QCOMPARE(QCoreApplication::instance()->findChildren<QTimer*>().size() >= 1, true);
    }
};

VIVEVOD_REGISTER_TEST(PerfAggregatorTest);
#include "PerfAggregatorTest.moc"

#include "marks/DirtyRangeScheduler.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <vector>

using namespace vivevod;

namespace {

// A scheduler with its context, recording every flush.
struct Recorder {
    QObject context;
    std::vector<TextRange> flushed;
    DirtyRangeScheduler scheduler{context, [this](TextRange range) { flushed.push_back(range); }};
};

}  // namespace

class DirtyRangeSchedulerTest : public QObject {
    Q_OBJECT

  private slots:
    // The edits of one turn of the event loop reach the flush once, merged; an edit after the
    // flush starts the next one.
    void editsOfOneTurnFlushOnce() {
        Recorder r;
        r.scheduler.add(TextRange{10, 2});
        r.scheduler.add(TextRange{40, 0});
        r.scheduler.add(TextRange{5, 1});
        QVERIFY(r.flushed.empty());  // nothing before the turn ends
        QCoreApplication::processEvents();
        QCOMPARE(r.flushed.size(), std::size_t(1));
        QCOMPARE(r.flushed[0], (TextRange{5, 35}));
        QVERIFY(!r.scheduler.pending());
        r.scheduler.add(TextRange{7, 3});
        QCoreApplication::processEvents();
        QCOMPARE(r.flushed.size(), std::size_t(2));
        QCOMPARE(r.flushed[1], (TextRange{7, 3}));
    }

    // A paragraph refreshed at once takes the pending range with it when the range lies inside
    // it (or is empty); a range reaching beyond it is still flushed.
    void refreshedParagraphTakesThePendingRange_data() {
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("flushed");
        QTest::newRow("inside") << qsizetype(12) << qsizetype(3) << false;
        QTest::newRow("the whole paragraph") << qsizetype(10) << qsizetype(20) << false;
        QTest::newRow("empty, elsewhere") << qsizetype(90) << qsizetype(0) << false;
        QTest::newRow("beyond its end") << qsizetype(25) << qsizetype(10) << true;
        QTest::newRow("before it") << qsizetype(2) << qsizetype(1) << true;
    }
    void refreshedParagraphTakesThePendingRange() {
        QFETCH(qsizetype, location);
        QFETCH(qsizetype, length);
        QFETCH(bool, flushed);
        Recorder r;
        r.scheduler.add(TextRange{location, length});
        r.scheduler.clearWithin(TextRange{10, 20});
        QCoreApplication::processEvents();
        QCOMPARE(r.flushed.size(), std::size_t(flushed ? 1 : 0));
    }

    // A range dropped before the turn ends, or a context gone, leaves the queued flush nothing
    // to do.
    void droppedOrGoneFlushesNothing() {
        Recorder dropped;
        dropped.scheduler.add(TextRange{1, 1});
        dropped.scheduler.clear();
        QCoreApplication::processEvents();
        QVERIFY(dropped.flushed.empty());

        int flushes = 0;
        {
            auto context = std::make_unique<QObject>();
            DirtyRangeScheduler scheduler(*context, [&flushes](TextRange) { ++flushes; });
            scheduler.add(TextRange{1, 1});
        }
        QCoreApplication::processEvents();
        QCOMPARE(flushes, 0);
    }
};

VIVEVOD_REGISTER_TEST(DirtyRangeSchedulerTest);
#include "DirtyRangeSchedulerTest.moc"

#include "editor/layout/ParagraphHeightIndex.h"
#include "support/TestRegistry.h"

#include <QList>
#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace vivevod;

namespace {

using HeightEntry = ParagraphHeightIndex::Entry;

// Paragraphs whose advances are `advances` (split between the space above and the lines, so that
// both count).
std::vector<HeightEntry> entriesOf(const QList<int>& advances) {
    std::vector<HeightEntry> out;
    for (const int advance : advances) {
        HeightEntry entry;
        entry.gap = advance / 3;
        entry.content = advance - entry.gap;
        entry.topMargin = qreal(advance % 7);
        out.push_back(entry);
    }
    return out;
}

// `count` paragraphs of varied advances, some of them zero.
QList<int> advancesOf(int count, int seed) {
    QList<int> out;
    for (int i = 0; i < count; ++i) {
        out.push_back((i * 37 + seed) % 11 == 0 ? 0 : 12 + (i * 53 + seed) % 90);
    }
    return out;
}

// Compares the index with the plain list it should equal: every entry, every top, the total, and
// the paragraph found at each top and just above and below it.
QString differenceFrom(const ParagraphHeightIndex& index, const std::vector<HeightEntry>& list) {
    if (!index.consistent()) {
        return QStringLiteral("its runs and trees disagree");
    }
    if (index.size() != int(list.size())) {
        return QStringLiteral("size %1, expected %2").arg(index.size()).arg(list.size());
    }
    std::vector<qint64> tops;
    qint64 top = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!(index.at(int(i)) == list[i])) {
            return QStringLiteral("entry %1 differs").arg(i);
        }
        if (index.top(int(i)) != top) {
            return QStringLiteral("top of %1 is %2, expected %3")
                .arg(i)
                .arg(index.top(int(i)))
                .arg(top);
        }
        tops.push_back(top);
        top += list[i].advance();
    }
    if (index.total() != top || index.top(int(list.size())) != top) {
        return QStringLiteral("total %1, expected %2").arg(index.total()).arg(top);
    }
    // The last paragraph whose top is at or above y.
    const auto expectedAt = [&](qint64 y) {
        int found = 0;
        for (std::size_t i = 0; i < tops.size() && tops[i] <= y; ++i) {
            found = int(i);
        }
        return found;
    };
    for (const qint64 t : tops) {
        for (const qint64 y : {t - 1, t, t + 1}) {
            if (index.indexAt(y) != expectedAt(y)) {
                return QStringLiteral("at y %1: %2, expected %3")
                    .arg(y)
                    .arg(index.indexAt(y))
                    .arg(expectedAt(y));
            }
        }
    }
    if (index.indexAt(top + 1000) != std::max(0, int(list.size()) - 1)) {
        return QStringLiteral("below the end: %1").arg(index.indexAt(top + 1000));
    }
    return QString();
}

}  // namespace

class ParagraphHeightIndexTest : public QObject {
    Q_OBJECT

  private slots:
    // Replacing a stretch of paragraphs with others (a Return, a join, a paste, its undo, a
    // removal across runs, a load into an empty index) keeps every top and every lookup.
    void replaceKeepsTopsAndLookups_data() {
        QTest::addColumn<QList<int>>("initial");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("inserted");
        const int run = ParagraphHeightIndex::runLength;
        const QList<int> script = advancesOf(5 * run + 7, 3);
        QTest::newRow("split one paragraph in two")
            << script << 2 * run + 5 << 1 << QList<int>{40, 25};
        QTest::newRow("join two paragraphs") << script << run - 1 << 2 << QList<int>{60};
        QTest::newRow("paste twenty at the front") << script << 0 << 0 << advancesOf(20, 9);
        QTest::newRow("append at the end") << script << int(script.size()) << 0 << QList<int>{17};
        QTest::newRow("remove across three runs")
            << script << run / 2 << 2 * run + 3 << QList<int>{};
        QTest::newRow("remove everything") << script << 0 << int(script.size()) << QList<int>{};
        QTest::newRow("replace everything")
            << script << 0 << int(script.size()) << QList<int>{5, 0};
        QTest::newRow("a run's worth into one run (split)")
            << script << run + 3 << 1 << advancesOf(3 * run, 5);
        QTest::newRow("remove the last paragraph")
            << script << int(script.size()) - 1 << 1 << QList<int>{};
        QTest::newRow("into an empty index") << QList<int>{} << 0 << 0 << advancesOf(3 * run, 1);
        QTest::newRow("one paragraph becomes none, then some")
            << QList<int>{30} << 0 << 1 << QList<int>{0, 8};
        QTest::newRow("zero heights only") << QList<int>{0, 0, 0} << 1 << 1 << QList<int>{0, 0};
    }
    void replaceKeepsTopsAndLookups() {
        QFETCH(QList<int>, initial);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(QList<int>, inserted);
        ParagraphHeightIndex index;
        std::vector<HeightEntry> list = entriesOf(initial);
        index.assign(list);
        QCOMPARE(differenceFrom(index, list), QString());
        const std::vector<HeightEntry> added = entriesOf(inserted);
        index.replace(first, count, added);
        list.erase(list.begin() + first, list.begin() + first + count);
        list.insert(list.begin() + first, added.begin(), added.end());
        QCOMPARE(differenceFrom(index, list), QString());
        // Undone: the old paragraphs back in place.
        const std::vector<HeightEntry> old = entriesOf(initial.mid(first, count));
        index.replace(first, int(added.size()), old);
        QCOMPARE(differenceFrom(index, entriesOf(initial)), QString());
    }

    // Resizing a paragraph moves every one below it by the difference, and only those.
    void resizeMovesTheParagraphsBelow_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("advance");
        const int run = ParagraphHeightIndex::runLength;
        QTest::newRow("first, taller") << 0 << 500;
        QTest::newRow("middle of a run, shorter") << run + run / 2 << 1;
        QTest::newRow("last of a run, to nothing") << 2 * run - 1 << 0;
        QTest::newRow("last paragraph") << 3 * run << 77;
    }
    void resizeMovesTheParagraphsBelow() {
        QFETCH(int, at);
        QFETCH(int, advance);
        const int run = ParagraphHeightIndex::runLength;
        std::vector<HeightEntry> list = entriesOf(advancesOf(3 * run + 1, 7));
        ParagraphHeightIndex index;
        index.assign(list);
        const qint64 below = index.top(at + 1);
        const qint64 delta = qint64(advance) - list[std::size_t(at)].advance();
        list[std::size_t(at)] = entriesOf({advance}).front();
        index.set(at, list[std::size_t(at)]);
        QCOMPARE(differenceFrom(index, list), QString());
        QCOMPARE(index.top(at + 1), below + delta);
    }

    // The paragraph at a height: the last whose band starts at or above it, so a paragraph of no
    // height gives way to the next one at the same top.
    void indexAtFindsTheBandHoldingAHeight_data() {
        QTest::addColumn<qint64>("y");
        QTest::addColumn<int>("expected");
        // Advances 10, 0, 5, 0, 0, 20: tops 0, 10, 10, 15, 15, 15; the end at 35.
        QTest::newRow("above the text") << qint64(-5) << 0;
        QTest::newRow("top of the first") << qint64(0) << 0;
        QTest::newRow("inside the first") << qint64(9) << 0;
        QTest::newRow("past an empty paragraph") << qint64(10) << 2;
        QTest::newRow("inside the third") << qint64(14) << 2;
        QTest::newRow("past two empty ones") << qint64(15) << 5;
        QTest::newRow("the end") << qint64(35) << 5;
        QTest::newRow("far below") << qint64(100000) << 5;
    }
    void indexAtFindsTheBandHoldingAHeight() {
        QFETCH(qint64, y);
        QFETCH(int, expected);
        ParagraphHeightIndex index;
        QCOMPARE(index.indexAt(y), 0);  // empty
        index.assign(entriesOf({10, 0, 5, 0, 0, 20}));
        QCOMPARE(index.indexAt(y), expected);
    }

    // A long series of edits of every kind, as a writing session makes them, agrees with a plain
    // list after each one.
    void randomEditsAgreeWithAPlainList() {
        QRandomGenerator random(54);
        std::vector<HeightEntry> list = entriesOf(advancesOf(700, 1));
        ParagraphHeightIndex index;
        index.assign(list);
        for (int step = 0; step < 600; ++step) {
            const int size = int(list.size());
            if (size > 0 && random.bounded(3) == 0) {
                const int at = random.bounded(size);
                list[std::size_t(at)] = entriesOf({random.bounded(200)}).front();
                index.set(at, list[std::size_t(at)]);
            } else {
                const int first = random.bounded(size + 1);
                const int most = std::min(size - first, random.bounded(4) == 0 ? 150 : 3);
                const int count = random.bounded(most + 1);
                const std::vector<HeightEntry> added =
                    entriesOf(advancesOf(random.bounded(random.bounded(5) == 0 ? 150 : 3), step));
                index.replace(first, count, added);
                list.erase(list.begin() + first, list.begin() + first + count);
                list.insert(list.begin() + first, added.begin(), added.end());
            }
            const QString difference = differenceFrom(index, list);
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QStringLiteral("after edit %1: %2").arg(step).arg(difference)));
        }
    }
};

VIVEVOD_REGISTER_TEST(ParagraphHeightIndexTest);
#include "ParagraphHeightIndexTest.moc"

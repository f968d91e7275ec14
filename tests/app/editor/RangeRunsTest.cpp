#include "marks/RangeRuns.h"
#include "support/TestRegistry.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace vivevod;

namespace {

// The runs as a plain list that every operation walks whole: what the lazily moved runs must
// always equal.
struct PlainRuns {
    std::vector<RangeRuns<int>::Run> runs;

    void remove(TextRange range) {
        if (range.length <= 0) {
            return;
        }
        std::vector<RangeRuns<int>::Run> out;
        for (const auto& run : runs) {
            if (run.range.end() <= range.location || run.range.location >= range.end()) {
                out.push_back(run);
                continue;
            }
            if (run.range.location < range.location) {
                out.push_back({TextRange{run.range.location, range.location - run.range.location},
                               run.value});
            }
            if (run.range.end() > range.end()) {
                out.push_back({TextRange{range.end(), run.range.end() - range.end()}, run.value});
            }
        }
        runs = out;
    }
    void set(TextRange range, int value) {
        if (range.length <= 0) {
            return;
        }
        remove(range);
        auto at = runs.begin();
        while (at != runs.end() && at->range.location < range.location) {
            ++at;
        }
        runs.insert(at, {range, value});
    }
    void textReplaced(qsizetype location, qsizetype removed, qsizetype added) {
        if (removed == 0 && added == 0) {
            return;
        }
        if (removed > 0) {
            remove(TextRange{location, removed});
        }
        for (auto& run : runs) {
            if (run.range.location >= location + removed) {
                run.range.location += added - removed;
            } else if (removed == 0 && run.range.end() > location) {
                run.range.length += added;
            }
        }
    }
    std::optional<int> at(qsizetype index) const {
        for (const auto& run : runs) {
            if (run.range.location <= index && index < run.range.end()) {
                return run.value;
            }
        }
        return std::nullopt;
    }
};

bool same(const std::vector<RangeRuns<int>::Run>& a, const std::vector<RangeRuns<int>::Run>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.range == y.range && x.value == y.value;
    });
}

}  // namespace

class RangeRunsTest : public QObject {
    Q_OBJECT

  private slots:
    // Seeded runs of settings, removals and edits here and there (typing in one place, then
    // elsewhere, as the runs after an edit move only when something reaches them): every
    // reading equals that of the plain list after each step, and so do the runs in the end.
    void followsEditsAsThePlainListDoes_data() {
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : {1u, 7u, 42u, 1234u, 99991u}) {
            QTest::addRow("seed %u", seed) << seed;
        }
    }
    void followsEditsAsThePlainListDoes() {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        RangeRuns<int> runs;
        PlainRuns plain;
        qsizetype length = 400;
        qsizetype caret = 200;
        for (int step = 0; step < 1500; ++step) {
            const int kind = random.bounded(10);
            if (kind < 3) {
                const qsizetype from = random.bounded(int(length));
                const TextRange range{
                    from, random.bounded(int(std::min<qsizetype>(20, length - from)) + 1)};
                const int value = random.bounded(4);
                runs.set(range, value);
                plain.set(range, value);
            } else if (kind == 3) {
                const qsizetype from = random.bounded(int(length));
                const TextRange range{
                    from, random.bounded(int(std::min<qsizetype>(8, length - from)) + 1)};
                runs.remove(range);
                plain.remove(range);
            } else {
                // Mostly typing at the caret; now and then the caret jumps, or a stretch is
                // replaced or deleted, or only reformatted (as many characters as before).
                if (random.bounded(8) == 0) {
                    caret = random.bounded(int(length) + 1);
                }
                const qsizetype removed =
                    random.bounded(4) == 0 ? std::min<qsizetype>(random.bounded(6), length - caret)
                                           : 0;
                const qsizetype added = random.bounded(5) == 0 ? removed : random.bounded(3);
                runs.textReplaced(caret, removed, added);
                plain.textReplaced(caret, removed, added);
                length += added - removed;
                caret = std::min(length, caret + added);
            }
            for (qsizetype i = -1; i <= length + 1; ++i) {
                QCOMPARE(runs.at(i), plain.at(i));
            }
            const qsizetype from = random.bounded(int(length) + 1);
            const qsizetype to = from + random.bounded(60);
            std::vector<RangeRuns<int>::Run> visited;
            runs.forEach(from, to, [&](const RangeRuns<int>::Run& run) { visited.push_back(run); });
            QVERIFY(same(visited, runs.within(TextRange{from, to - from}).runs()));
            QCOMPARE(runs.size(), qsizetype(plain.runs.size()));
        }
        QVERIFY(same(runs.runs(), plain.runs));
        // Settled, they read as before.
        for (qsizetype i = 0; i < length; ++i) {
            QCOMPARE(runs.at(i), plain.at(i));
        }
    }

    // The differences between two states of the runs, one of them with shifts still pending,
    // are the stretches whose value changed.
    void differencesSeeThePendingShift() {
        RangeRuns<int> runs;
        runs.set(TextRange{10, 5}, 1);
        runs.set(TextRange{40, 5}, 2);
        runs.set(TextRange{80, 5}, 3);
        const RangeRuns<int> before = runs;
        runs.textReplaced(20, 0, 3);  // the runs at 40 and 80 move by 3, not yet settled
        QCOMPARE(runs.at(43), std::optional<int>(2));
        QCOMPARE(runs.at(42), std::nullopt);
        const std::vector<TextRange> changed = runs.differencesFrom(before);
        const std::vector<TextRange> expected{{40, 3}, {45, 3}, {80, 3}, {85, 3}};
        QCOMPARE(changed, expected);
    }
};

VIVEVOD_REGISTER_TEST(RangeRunsTest);
#include "RangeRunsTest.moc"

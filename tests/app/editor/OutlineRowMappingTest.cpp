/*
 * Checks the arithmetic that carries outline rows through text edits without publishing again,
 * using plain lists and no engine. The map function turns edits into new row locations, the first
 * affected row and an anchor row; moved then takes the anchor's newly measured y and shifts the
 * affected rows by the difference. The shortcut afterInParagraphEdit does both at once for one
 * edit whose change in height is known.
 */
#include "editor/engine/OutlineRowMapping.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

using Edits = std::vector<PendingDigestEdit>;
using Locations = std::vector<std::int64_t>;

// Rows lie 100 apart in y whatever their locations are, so a shift of 12 shows up as 112 or 212.
std::vector<OutlineEntry> rowsAt(const Locations& locations) {
    std::vector<OutlineEntry> rows;
    double y = 0;
    for (const std::int64_t location : locations) {
        OutlineEntry e;
        e.paragraphLocation = location;
        e.yPosition = y;
        y += 100;
        rows.push_back(e);
    }
    return rows;
}

}  // namespace

// The interim outline refresh carries rows through the replacements made since publication.
class OutlineRowMappingTest : public QObject {
    Q_OBJECT

  private slots:
    void map_data() {
        QTest::addColumn<Locations>("rows");
        QTest::addColumn<Edits>("edits");
        QTest::addColumn<int>("reflected");
        QTest::addColumn<Locations>("locations");
        QTest::addColumn<int>("firstAffected");
        QTest::addColumn<int>("anchor");  // -1: none

        // In each edit the first three numbers are the location, the length removed and the length
        // inserted. Three characters typed at 10 leave the row at 0 alone and turn 50 and 120 into
        // 53 and 123.
        const Locations rows = {0, 50, 120};
        QTest::newRow("no edits: every row affected, anchor the first row past 0")
            << rows << Edits{} << 0 << rows << 0 << 1;
        QTest::newRow("typing inside the first scene moves the later rows")
            << rows << Edits{{10, 0, 3, false}} << 0 << Locations{0, 53, 123} << 1 << 1;
        // Deleting 40 to 60 removes the text at the start of row 50, which keeps its location; row
        // 120 lies past the deletion and drops by 20 to 100.
        QTest::newRow("a deletion across a row's start leaves that row where it was")
            << rows << Edits{{40, 20, 0, true}} << 0 << Locations{0, 50, 100} << 1 << 1;
        // The inserted text ends at 54, exactly where the row now starts. The anchor must lie
        // beyond the edit, so it is the next row, at 124.
        QTest::newRow("an insertion at a row's start moves the row")
            << rows << Edits{{50, 0, 4, false}} << 0 << Locations{0, 54, 124} << 1 << 2;
        // Only the edit at 60 still moves a location, 120 to 122. The first affected row is
        // nevertheless 1, the first one past the reflected edit at 10.
        QTest::newRow("edits already reflected are not applied again")
            << rows << Edits{{10, 0, 3, false}, {60, 0, 2, false}} << 1 << Locations{0, 50, 122}
            << 1 << 2;
        // The second location counts in the text as the first edit left it: row 50 is at 55 by
        // then, which is past 52, so it moves on to 65. Row 120 goes by way of 125 to 135.
        QTest::newRow("two fresh edits: the second's end is counted after the first")
            << rows << Edits{{10, 0, 5, false}, {52, 0, 10, false}} << 0 << Locations{0, 65, 135}
            << 1 << 2;
        // When no row is affected, the first affected index equals the number of rows and there is
        // no anchor to measure.
        QTest::newRow("an edit after every row affects none")
            << rows << Edits{{130, 0, 1, false}} << 0 << rows << 3 << -1;
    }

    void map() {
        QFETCH(Locations, rows);
        QFETCH(Edits, edits);
        QFETCH(int, reflected);
        QFETCH(Locations, locations);
        QFETCH(int, firstAffected);
        QFETCH(int, anchor);
        const OutlineRowMapping::Result result =
            OutlineRowMapping::map(rowsAt(rows), edits, std::size_t(reflected));
        QCOMPARE(result.locations, locations);
        QCOMPARE(int(result.firstAffected), firstAffected);
        QCOMPARE(result.anchor ? int(*result.anchor) : -1, anchor);
    }

    void movedShiftsRowsFromTheAnchor() {
        const std::vector<OutlineEntry> rows = rowsAt({0, 50, 120});
        const OutlineRowMapping::Result mapping =
            OutlineRowMapping::map(rows, Edits{{10, 0, 3, true}}, 0);
        bool changed = false;
        std::vector<OutlineEntry> moved;
        // The anchor is row 1, whose y was 100. Measured at 112 it gives a shift of 12, which row
        // 2 takes over (200 to 212), while row 0 before the edit keeps its y.
        OutlineRowMapping::moved(rows, mapping, 112.0, moved, changed);
        QVERIFY(changed);
        QCOMPARE(moved[0].yPosition, 0.0);
        QCOMPARE(moved[1].yPosition, 112.0);
        QCOMPARE(moved[2].yPosition, 212.0);
        QCOMPARE(moved[2].paragraphLocation, 123);
        std::vector<OutlineEntry> again;
        // With no edits and the anchor already at 112 nothing moves. The flag is still true from
        // the call before, so the function has to write false as well as true.
        OutlineRowMapping::moved(moved, OutlineRowMapping::map(moved, Edits{}, 0), 112.0, again,
                                 changed);
        QVERIFY(!changed);
        QVERIFY(again == moved);
        // Written into a list that held other rows: those are replaced, not kept.
        std::vector<OutlineEntry> into = rowsAt({5, 6, 7, 8});
        OutlineRowMapping::moved(rows, mapping, 112.0, into, changed);
        QVERIFY(changed);
        QVERIFY(into == moved);
    }

    void afterInParagraphEdit() {
        const std::vector<OutlineEntry> rows = rowsAt({0, 50, 120});
        bool changed = false;
        // Two characters typed at 60, in the paragraph at 50 that grew by one line of 12.
        const std::vector<OutlineEntry> patched = OutlineRowMapping::afterInParagraphEdit(
            rows, PendingDigestEdit{60, 0, 2, false}, 50, 12.0, changed);
        QVERIFY(changed);
        QCOMPARE(patched[0].paragraphLocation, 0);
        QCOMPARE(patched[1].paragraphLocation, 50);
        QCOMPARE(patched[1].yPosition, 100.0);  // the edited paragraph's own row stays
        QCOMPARE(patched[2].paragraphLocation, 122);
        QCOMPARE(patched[2].yPosition, 212.0);
        // One character replaced by one, with no change in height, after the last row: neither
        // locations nor positions differ, so the flag must go back to false.
        OutlineRowMapping::afterInParagraphEdit(rows, PendingDigestEdit{130, 1, 1, false}, 125, 0.0,
                                                changed);
        QVERIFY(!changed);
    }
};

VIVEVOD_REGISTER_TEST(OutlineRowMappingTest);
#include "OutlineRowMappingTest.moc"

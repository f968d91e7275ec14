/*
 * Qt Test cases that feed small in-memory scripts to EmbeddedHistoryMove, SaveTelemetry and
 * TitlePageMapping and compare the results with fixed values. The two helpers build the history
 * entries and the file around them, and a lambda stands in for the version writer, so these cases
 * need no history on disk. Slots ending in _data fill a table, and the slot of the same name
 * without the suffix runs once per row. The slots share no members, so each can run alone or in
 * any order.
 */
#include "WindowTestSupport.h"

#include "support/TestRegistry.h"
#include "window/EmbeddedHistoryMove.h"
#include "window/SaveTelemetry.h"
#include "window/TitlePageMapping.h"

using namespace vivevod;
using namespace vivevod::wintest;

namespace {

// The script content is the same for each snapshot, so entries differ only in timestamp and in the
// manual flag, which decides between a manual and an autosave version.
SnapshotEntry snapshot(double timestamp, bool manual) {
    CompleteScriptData data;
    data.script.id = QStringLiteral("S");
    return SnapshotEntry(timestamp, std::nullopt, data, manual);
}

// Takes the history by value and moves it into the file. lastModified uses the same units as the
// entry timestamps, so 2500.0 means 2500 seconds.
FolFile withHistory(std::vector<HistoryEntry> history, double lastModified) {
    CompleteScriptData current;
    current.script.id = QStringLiteral("S");
    FileMetadata metadata;
    metadata.projectId = QStringLiteral("P");
    metadata.lastModified = lastModified;
    return FolFile(1, current, std::move(history), metadata);
}

}  // namespace

// The pure steps of the save path: moving embedded history out, the save telemetry's buckets,
// and the title-page mapping of the interchange formats.
class SaveStepsTest : public QObject {
    Q_OBJECT

  private slots:
    // The unit is told from the size of the number: 1700000000.5 is read as seconds and multiplied
    // by 1000, while 1700000000123.9 is already milliseconds and only loses its fraction. Zero,
    // negative and NaN inputs give 0, whereas 1e300 gives no value at all.
    void historyMilliseconds_data() {
        QTest::addColumn<double>("timestamp");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("seconds") << 1700000000.5 << qint64(1700000000500);
        QTest::newRow("milliseconds") << 1700000000123.9 << qint64(1700000000123);
        QTest::newRow("zero") << 0.0 << qint64(0);
        QTest::newRow("negative") << -5.0 << qint64(0);
        QTest::newRow("not a number") << qQNaN() << qint64(0);
        QTest::newRow("out of range") << 1e300 << qint64(-1);
    }
    void historyMilliseconds() {
        QFETCH(double, timestamp);
        QFETCH(qint64, ms);
        const auto got = EmbeddedHistoryMove::historyMilliseconds(timestamp);
        // An empty optional becomes -1 here, which keeps the out of range row distinct from the
        // rows that expect a real 0.
        QCOMPARE(got.value_or(-1), ms);
    }

    void movesSnapshotsAndArchivesTheWholeFile() {
        struct Written {
            qint64 ms;
            VersionEntry::Kind kind;
        };
        std::vector<Written> written;
        // Records calls in the order they arrive, ignoring the bytes, and returns true to report a
        // successful write. Later checks index into that order.
        auto writer = [&](const QByteArray&, const QDateTime& date, VersionEntry::Kind kind) {
            written.push_back({date.toMSecsSinceEpoch(), kind});
            return true;
        };
        // Two manual snapshots share one timestamp to force a collision, and the patch entry is
        // the newest item, at 3000 seconds against a lastModified of 2500.
        const FolFile file =
            withHistory({snapshot(1000, true), snapshot(1000, true), snapshot(2000, false),
                         PatchEntry(3000, std::nullopt, {}, std::nullopt)},
                        2500.0);  // seconds: 2,500,000 ms
        const auto [kept, moved] = EmbeddedHistoryMove::moveEmbeddedHistory(file, writer);
        QVERIFY(kept.empty());
        // Three writes come from the snapshots and the fourth is the archive of the whole file,
        // which the moved count leaves out. The patch entry gets no write of its own.
        QCOMPARE(moved, 3);
        // QCOMPARE leaves the slot on failure, so this size check must come before the indexing
        // below.
        QCOMPARE(written.size(), std::size_t(4));
        QCOMPARE(written[0].ms, 1000000);
        QCOMPARE(written[1].ms, 1000001);  // same millisecond and kind: one later
        QCOMPARE(written[2].kind, VersionEntry::Kind::autosave);
        QCOMPARE(written[3].ms, 3000000);  // the newest entry is later than lastModified
        QCOMPARE(written[3].kind, VersionEntry::Kind::manual);

        // A failing writer keeps the history in the file.
        const auto failed = EmbeddedHistoryMove::moveEmbeddedHistory(
            file, [](const QByteArray&, const QDateTime&, VersionEntry::Kind) { return false; });
        QCOMPARE(failed.first.size(), std::size_t(4));
        QCOMPARE(failed.second, 0);
        // Nothing embedded: nothing written.
        written.clear();
        QVERIFY(EmbeddedHistoryMove::moveEmbeddedHistory(withHistory({}, 1), writer).first.empty());
        QVERIFY(written.empty());
    }

    // One count is checked against both boundary lists, so rows sit at the edges: 99 is the last
    // value of the word bucket 1_99 and 100 the first of 100_999, while both are already 60_plus
    // as scenes. Zero has a bucket of its own.
    void buckets_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("scenes");
        QTest::addColumn<QString>("words");
        QTest::newRow("0") << qint64(0) << "0"
                           << "0";
        QTest::newRow("1") << qint64(1) << "1_4"
                           << "1_99";
        QTest::newRow("99") << qint64(99) << "60_plus"
                            << "1_99";
        QTest::newRow("100") << qint64(100) << "60_plus"
                             << "100_999";
        QTest::newRow("60000") << qint64(60000) << "60_plus"
                               << "60000_plus";
    }
    void buckets() {
        QFETCH(qint64, count);
        QFETCH(QString, scenes);
        QFETCH(QString, words);
        QCOMPARE(SaveTelemetry::countBucket(count, SaveTelemetry::sceneBoundaries()), scenes);
        QCOMPARE(SaveTelemetry::countBucket(count, SaveTelemetry::wordBoundaries()), words);
    }

    void documentSavedProperties() {
        std::vector<ScriptElement> elements = {
            element(ElementType::sceneHeading, QStringLiteral("INT. A - DAY")),
            element(ElementType::action, QStringLiteral("One  two\tthree")),
            element(ElementType::character, QStringLiteral("ANNA")),
            element(ElementType::dialogue, QStringLiteral("Hi.")),
            element(ElementType::dialogue, QStringLiteral("Yes.")),
            element(ElementType::character, QStringLiteral("ANNA (V.O.)")),
        };
        // Words are runs of non-whitespace, so the double space and the tab add nothing and the
        // lone hyphen counts: 4 + 3 + 1 + 1 + 1 + 2 = 12.
        QCOMPARE(SaveTelemetry::wordCount(elements), 12);
        const QVariantMap p = SaveTelemetry::documentSavedProperties(elements, true, false);
        // The expected ratio fits dialogue elements over dialogue plus action elements: 2 / (2 +
        // 1) = 0.667, giving 0.7. Headings and character cues stay out of it.
        QCOMPARE(p.value(QStringLiteral("dialogue_ratio_bucket")).toString(),
                 QStringLiteral("0.7"));
        QCOMPARE(p.value(QStringLiteral("unique_character_count_bucket")).toString(),
                 QStringLiteral("1_4"));
        QCOMPARE(p.value(QStringLiteral("paragraph_count_bucket")).toString(),
                 QStringLiteral("1_49"));
        QCOMPARE(p.value(QStringLiteral("has_title_page")).toBool(), true);
        // Removes the "Yes." line, then two more actions leave 1 dialogue against 3 actions. 1 / 4
        // = 0.25 must become 0.3, so a formatter that rounds ties to even, giving 0.2, would fail
        // here.
        elements.erase(elements.begin() + 4);
        elements.push_back(element(ElementType::action, QStringLiteral("a")));
        elements.push_back(element(ElementType::action, QStringLiteral("b")));
        QCOMPARE(SaveTelemetry::documentSavedProperties(elements, false, true)
                     .value(QStringLiteral("dialogue_ratio_bucket"))
                     .toString(),
                 QStringLiteral("0.3"));
    }

    void titlePageBothWays() {
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("X");
        // "Title" collides with the metadata's own title once keys are lowercased, and the entries
        // with an empty key or an empty value must be dropped. That leaves title and studio, hence
        // the size of 2.
        metadata.customFields =
            std::map<QString, QString>{{QStringLiteral("Title"), QStringLiteral("Y")},
                                       {QStringLiteral(""), QStringLiteral("z")},
                                       {QStringLiteral("Empty"), QStringLiteral("")},
                                       {QStringLiteral("Studio"), QStringLiteral("S")}};
        auto dict = TitlePageMapping::titlePageDictionary(metadata);
        QCOMPARE(dict.at(QStringLiteral("title")), QStringLiteral("X"));
        QCOMPARE(dict.at(QStringLiteral("studio")), QStringLiteral("S"));
        QCOMPARE(dict.size(), std::size_t(2));
        // With the own title empty, the custom "Title" field is no longer overridden and supplies
        // the value.
        metadata.title = QString();
        QCOMPARE(TitlePageMapping::titlePageDictionary(metadata).at(QStringLiteral("title")),
                 QStringLiteral("Y"));

        // "author" and "authors" both name the author, and "A" is kept over "B". Recognised keys
        // and blank values stay out of customFields, so only "Draft date" lands there, with its
        // capital letter intact.
        const ScriptMetadata back =
            TitlePageMapping::scriptMetadata({{QStringLiteral("author"), QStringLiteral("A")},
                                              {QStringLiteral("authors"), QStringLiteral("B")},
                                              {QStringLiteral("story by"), QStringLiteral("C")},
                                              {QStringLiteral("Draft date"), QStringLiteral("D")},
                                              {QStringLiteral("blank"), QStringLiteral("")}});
        QCOMPARE(back.author, std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(back.storyBy, std::optional<QString>(QStringLiteral("C")));
        QCOMPARE(back.customFields->size(), std::size_t(1));
        QCOMPARE(back.customFields->at(QStringLiteral("Draft date")), QStringLiteral("D"));
        // When no custom field survives, the optional itself stays unset instead of holding an
        // empty map.
        QVERIFY(!TitlePageMapping::scriptMetadata({{QStringLiteral("x"), QString()}}).customFields);
    }
};

// Because the Q_OBJECT class is defined in a .cpp file, the generated .moc has to be included
// after it, or the class's meta-object code would be missing at link time.
VIVEVOD_REGISTER_TEST(SaveStepsTest);

#include "SaveStepsTest.moc"

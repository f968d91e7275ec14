// History entries read from a project file keep their text and decode when asked: these tests
// hold that path to the eager one (decoding every entry as it is read).
#include "json/JsonDocument.h"
#include "project/FolFile.h"

#include "FolTestSupport.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

using namespace vivevod;
using namespace vivevod::foltest;

namespace {

// Every history entry of the file decoded as it is read, from a plain parse.
std::vector<HistoryEntry> eagerHistory(const QByteArray& bytes) {
    // Parses the whole file without FolFile::decode, so the reference result does not come from
    // the path under test.
    auto doc = json::Document::parse(bytes);
    if (!doc) {
        qFatal("unparsable test file");
    }
    // Decoding errors collect in the context instead of being returned with the entries, so
    // failed() has to be asked before the entries are used.
    json::DecodeContext ctx;
    auto entries = historyEntriesFromJson(doc->root().find("history"), ctx);
    if (ctx.failed()) {
        qFatal("unreadable test history");
    }
    return entries;
}

// Content is read as UTF-8, so the bytes \xc3\xa9 in a caller's literal become one é. Fields not
// set here, such as level and revisions, keep their defaults.
ScriptElement element(const char* id, ElementType type, const char* content) {
    ScriptElement e;
    e.id = QString::fromUtf8(id);
    e.type = type;
    e.content = QString::fromUtf8(content);
    return e;
}

// A file as this build writes it: snapshots and patches with marks, escapes and unknown keys.
QByteArray writtenFile() {
    // The values below are chosen for the variant rows further down, which search the encoded text
    // for exact pieces such as "level" : 3 or A\/B. Changing one here means changing the row that
    // looks for it.
    CompleteScriptData data;
    data.script.id = QStringLiteral("s-1");
    data.script.metadata.title = QStringLiteral("The Pier");
    data.script.elements = {element("e1", ElementType::sceneHeading, "INT. BOATHOUSE - NIGHT"),
                            element("e2", ElementType::action, "A/B \"test\"\tof caf\xc3\xa9"),
                            element("e3", ElementType::dialogue, "We leave at dawn.")};
    RevisionRanges marks;
    marks.ranges[QStringLiteral("1")] = {{0, 2}};
    data.script.elements[2].revisions = marks;
    data.script.elements[2].level = 3;
    data.unknownFields[QStringLiteral("later")] = JSONValue(2.5);
    // 0.1 has no exact binary form, so the byte comparison of the written file also needs doubles
    // to come back as the same digits.
    JSONPatchOperation op{QStringLiteral("replace"), QStringLiteral("/logline"), AnyCodable(0.1),
                          std::nullopt};
    // The same data serves as the current state and as both snapshots, so a replaced element text
    // changes in three places. Only the first entry has isManualSave true and a description, which
    // lets a variant aim at that entry alone.
    std::vector<HistoryEntry> history{
        HistoryEntry(SnapshotEntry(1765613000.25, QStringLiteral("First"), data, true)),
        HistoryEntry(PatchEntry(1765614000000, std::nullopt, {op}, false)),
        HistoryEntry(SnapshotEntry(1765615000000, std::nullopt, data, false))};
    FileMetadata metadata{QStringLiteral("p"), 1, 2, std::nullopt};
    return encoded(FolFile(1, data, history, metadata));
}

// The written file with one history entry's text replaced.
QByteArray withEntry(const QByteArray& entry) {
    // The entry is spliced in as raw text and not parsed, so a caller may pass broken JSON or
    // several entries joined by commas.
    return "{\"version\": 1, \"current\": {\"script\": {\"id\": \"x\", \"metadata\": {}, "
           "\"elements\": []}}, \"history\": [" +
           entry +
           "], \"metadata\": {\"projectId\": \"p\", \"createdAt\": 1, \"lastModified\": 2}}";
}

// Colons here have no space before them, unlike in encoded files, so the search texts used with
// this entry differ from those used with writtenFile().
const QByteArray kSnapshot =
    "{\"type\": \"snapshot\", \"timestamp\": 5, \"isManualSave\": false, \"data\": "
    "{\"script\": {\"id\": \"s\", \"metadata\": {}, \"elements\": [{\"type\": \"action\", "
    "\"content\": \"x\"}]}}}";

}  // namespace

// Qt Test runs each test slot once per row of the slot named with the _data suffix. Q_OBJECT in a
// .cpp file is what makes the .moc include at the end necessary.
class StoredHistoryTest : public QObject {
    Q_OBJECT

  private slots:
    // Every row must read the same on both paths. Only a row with writtenByUs true must also save
    // to the very bytes it was read from.
    void storedEntriesReadAndSaveAsEagerOnes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("writtenByUs");
        QTest::newRow("written by this build") << writtenFile() << true;
        QFile fixture(QStringLiteral(VIVEVOD_FIXTURES_DIR "/project/kept-keys.fol"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QTest::newRow("hand-written") << fixture.readAll() << false;
        // Each of these is read into something that writes back differently.
        auto variant = [](const char* from, const char* to) {
            // Each variant starts from a fresh file, so edits do not add up. replace() then
            // changes every occurrence, not just the first.
            QByteArray bytes = writtenFile();
            // If the writer's format changed, replace() would do nothing and the row would pass
            // while testing the unaltered file; stopping here prevents that.
            if (!bytes.contains(from)) {
                qFatal("variant text not found: %s", from);
            }
            return bytes.replace(from, to);
        };
        QTest::newRow("unknown key in a snapshot")
            << variant("\"isManualSave\" : true", "\"isManualSave\" : true, \"zz\" : 1") << false;
        QTest::newRow("null optional member")
            << variant("\"isManualSave\" : false,", "\"isManualSave\" : false, \"note\" : null,")
            << false;
        QTest::newRow("null description")
            << variant("\"description\" : \"First\"", "\"description\" : null") << false;
        QTest::newRow("whole number with a fraction")
            << variant("\"level\" : 3", "\"level\" : 3.0") << false;
        QTest::newRow("number with an exponent")
            << variant("\"timestamp\" : 1765613000.25", "\"timestamp\" : 176561300025e-5") << false;
        QTest::newRow("escaped letter") << variant("\"First\"", "\"Fir\\u0073t\"") << false;
        QTest::newRow("unescaped slash") << variant("A\\/B", "A/B") << false;
        QTest::newRow("other indentation")
            << variant("\n      \"type\" : \"patch\"", "\n        \"type\" : \"patch\"") << false;
        // Takes the description out of its sorted place before isManualSave and puts it back after
        // it, so the entry holds the same members in another order.
        QTest::newRow("unsorted keys") << variant("\"description\" : \"First\",\n", "")
                                              .replace("\"isManualSave\" : true",
                                                       "\"isManualSave\" : true,\n      "
                                                       "\"description\" : \"First\"")
                                       << false;
        // Which of the two values wins is not spelled out here; the stored entry only has to agree
        // with the eager one.
        QTest::newRow("repeated key")
            << variant("\"content\" : \"We leave at dawn.\"",
                       "\"content\" : \"We leave at dawn.\", \"content\" : \"Later.\"")
            << false;
        QTest::newRow("extra key beside mark ranges")
            << variant("\"ranges\" : {", "\"other\" : 1, \"ranges\" : {") << false;
        QTest::newRow("compact entry") << withEntry(kSnapshot) << false;
    }
    // Compares the two paths on reading, on saving, and after a copy has been decoded for mutable
    // use.
    void storedEntriesReadAndSaveAsEagerOnes() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, writtenByUs);
        auto file = FolFile::decode(bytes);
        QVERIFY(file);
        const std::vector<HistoryEntry> eager = eagerHistory(bytes);
        // Sizes are compared first because the loop indexes the stored history by the eager one's
        // length.
        QCOMPARE(file->history.size(), eager.size());
        for (std::size_t i = 0; i < eager.size(); ++i) {
            const HistoryEntry& stored = file->history[i];
            QVERIFY(stored.isStored());
            QCOMPARE(stored.kind(), eager[i].kind());
            QVERIFY(stored.payload() == eager[i].payload());
        }

        // A save that leaves the history alone writes what the eager path writes.
        FolFile eagerFile = *file;
        // Only the history differs between the two files, so any difference in the saved bytes
        // comes from the entries.
        eagerFile.history = eager;
        const QByteArray saved = encoded(*file);
        QCOMPARE(saved, encoded(eagerFile));
        if (writtenByUs) {
            QCOMPARE(saved, bytes);
        }
        // Still kept as text after the save; a mutable use decodes it and drops the text.
        QVERIFY(file->history[0].isStored());
        // The mutable access is made on a copy, so that the check below can show the original
        // entry keeping its text while the copy loses it.
        HistoryEntry copy = file->history[0];
        // snapshot() and patch() return different pointer types; the casts give the conditional
        // one common type. Calling the accessor that fits the kind is what triggers the decoding.
        QVERIFY((copy.kind() == HistoryEntry::Kind::snapshot ? (void*)copy.snapshot()
                                                             : (void*)copy.patch()) != nullptr);
        QVERIFY(!copy.isStored());
        QVERIFY(copy == eager[0]);
        QVERIFY(file->history[0].isStored());
        QCOMPARE(FolFile::decode(saved)->history, eager);
    }

    // isJson tells whether the file is still well-formed JSON with the entry in it, which decides
    // the error expected once the version is raised.
    void malformedEntryFailsTheFile_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("isJson");
        auto broken = [](const char* from, const char* to) {
            QByteArray entry = kSnapshot;
            if (!entry.contains(from)) {
                qFatal("entry text not found: %s", from);
            }
            return entry.replace(from, to);
        };
        QTest::newRow("unknown kind") << broken("\"snapshot\"", "\"Snapshot\"") << true;
        QTest::newRow("no timestamp") << broken("\"timestamp\": 5, ", "") << true;
        QTest::newRow("null required member")
            << broken("\"isManualSave\": false", "\"isManualSave\": null") << true;
        QTest::newRow("no data") << QByteArray(
                                        "{\"type\": \"snapshot\", \"timestamp\": 5, "
                                        "\"isManualSave\": false}")
                                 << true;
        QTest::newRow("element content a number")
            << broken("\"content\": \"x\"", "\"content\": 7") << true;
        QTest::newRow("unknown element type") << broken("\"action\"", "\"Action\"") << true;
        QTest::newRow("script without id") << broken("\"id\": \"s\", ", "") << true;
        // A fraction alone is not the fault: 3.0 is accepted as a level in the test above, while
        // 1.5 is no whole number.
        QTest::newRow("fractional level")
            << broken("\"content\"", "\"level\": 1.5, \"content\"") << true;
        QTest::newRow("mark ranges without ranges")
            << broken("\"content\"", "\"revisions\": {}, \"content\"") << true;
        QTest::newRow("patch without operations")
            << QByteArray("{\"type\": \"patch\", \"timestamp\": 5}") << true;
        QTest::newRow("patch operation without path")
            << QByteArray("{\"type\": \"patch\", \"timestamp\": 5, \"patch\": [{\"op\": \"add\"}]}")
            << true;
        QTest::newRow("not an object") << QByteArray("[1]") << true;
        QTest::newRow("a string") << QByteArray("\"snapshot\"") << true;
        QTest::newRow("broken JSON inside") << broken("\"x\"}", "\"x\",}") << false;
        // The byte 0xFF cannot occur in UTF-8, so the text fails before any member is looked at.
        QTest::newRow("invalid UTF-8") << broken("\"x\"", "\"\xff\"") << false;
    }
    void malformedEntryFailsTheFile() {
        QFETCH(QByteArray, entry);
        QFETCH(bool, isJson);
        // The unaltered entry must decode in the same frame; otherwise the failures below could
        // come from the frame and not from the entry.
        QVERIFY(FolFile::decode(withEntry(kSnapshot)));
        QCOMPARE(FolFile::decode(withEntry(entry)).error(), FolFileError::notV1Format());
        // Here the bad entry follows a good one, so a check that stopped after the first entry
        // would be caught.
        QCOMPARE(FolFile::decode(withEntry(kSnapshot + ", " + entry)).error(),
                 FolFileError::notV1Format());
        // A newer file is still named as such, whatever its history holds.
        QByteArray future = withEntry(entry);
        future.replace("\"version\": 1", "\"version\": 2");
        // (Text that is not JSON at all says nothing of its version.)
        QCOMPARE(FolFile::decode(future).error(),
                 isJson ? FolFileError::fileFromFuture(2, 1) : FolFileError::notV1Format());
    }

    // A history of some megabytes is checked on several threads where the machine has them.
    void longHistoryReadsAsTheEagerOne() {
        CompleteScriptData data;
        data.script.id = QStringLiteral("s-1");
        for (int i = 0; i < 120; ++i) {
            data.script.elements.push_back(
                element("e", ElementType::action, "The tide comes in over the \"old\" pier."));
        }
        std::vector<HistoryEntry> history;
        // Timestamps run from 1000 to 1199, one per entry, so 1170 belongs to index 170 alone. The
        // check at the end relies on this.
        for (int i = 0; i < 200; ++i) {
            history.emplace_back(
                SnapshotEntry(1000 + i, QStringLiteral("v%1").arg(i), data, false));
        }
        const QByteArray bytes = encoded(
            FolFile(1, data, history, FileMetadata{QStringLiteral("p"), 1, 2, std::nullopt}));
        // The shift binds tighter than the comparison: the limit is 3 * 1048576 = 3145728 bytes.
        // It guards against the test data shrinking until the file no longer counts as long.
        QVERIFY(bytes.size() > 3 << 20);
        const auto decoded = FolFile::decode(bytes);
        QVERIFY(decoded);
        QCOMPARE(decoded->history, eagerHistory(bytes));
        QCOMPARE(decoded->history, history);

        // One entry late in the file that does not read fails the file, and the log names it.
        QByteArray broken = bytes;
        // Quoting the number keeps the file valid JSON and gives one entry a timestamp of the
        // wrong type.
        broken.replace("\"timestamp\" : 1170", "\"timestamp\" : \"1170\"");
        QVERIFY(broken != bytes);
        // The category has to be switched on before decoding. Without the debug message, the
        // expectation set up next would go unmet and fail the test.
        QLoggingCategory::setFilterRules(QStringLiteral("vivevod.projectfile.debug=true"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(R"(history\[170\]: .*timestamp)"));
        QCOMPARE(FolFile::decode(broken).error(), FolFileError::notV1Format());
        QLoggingCategory::setFilterRules(QString());
    }

    void historyOutsideTheRootIsReadAsBefore() {
        // Only the root's "history" is kept as text; a member of that name deeper down is a
        // value like any other.
        QByteArray bytes = withEntry(kSnapshot);
        // Closes script one brace earlier and adds the member inside "current". The snapshot's
        // elements are not empty, so the searched text occurs only there. {"a": 1} has neither
        // type nor timestamp and could not pass as a history entry.
        bytes.replace("\"elements\": []}}", "\"elements\": []}, \"history\": [{\"a\": 1}]}");
        auto file = FolFile::decode(bytes);
        QVERIFY(file);
        QCOMPARE(file->current.unknownFields.at(QStringLiteral("history")),
                 JSONValue(JSONValue::Array{JSONValue(
                     JSONValue::Object{{QStringLiteral("a"), JSONValue(std::int64_t(1))}})}));
    }
};

VIVEVOD_REGISTER_TEST(StoredHistoryTest);
#include "StoredHistoryTest.moc"

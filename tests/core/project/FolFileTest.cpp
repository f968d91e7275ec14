/*
 * Checks how FolFile reads, refuses and writes Vivevod project files. Bytes go through
 * FolFile::decode, which gives either a file or one of two errors: not a version 1 file, or a file
 * from a newer version. Several tests then encode the result and decode it again, to prove that
 * history, sync data and unknown keys survive a save. The inputs are a fixture with extra keys and
 * small files made by minimalFile(), which tests alter by replacing parts of its text.
 */
#include "json/JsonDocument.h"
#include "project/FolFile.h"

#include "FolTestSupport.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTest>

#include <limits>

using namespace vivevod;
using namespace vivevod::foltest;

namespace {

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(VIVEVOD_FIXTURES_DIR "/project/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) {
        // qFatal ends the whole test run: without its fixture a test would otherwise go on with
        // empty bytes and fail for a misleading reason.
        qFatal("missing fixture %s", name);
    }
    return f.readAll();
}

// A minimal valid file with the given version member text spliced in.
QByteArray minimalFile(const QByteArray& versionMembers) {
    return "{" + versionMembers +
           ", \"current\": {\"script\": {\"id\": \"x\", \"metadata\": {}, \"elements\": []}},"
           " \"history\": [], \"metadata\": {\"projectId\": \"p\", \"createdAt\": 1, "
           "\"lastModified\": 2}}";
}

}  // namespace

class FolFileTest : public QObject {
    Q_OBJECT

  private slots:
    void refusedFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("future");
        // Compared only when `future` is true. The other rows carry 0 as filler.
        QTest::addColumn<qint64>("foundVersion");

        // No project data at all, yet the answer is "newer version" and not "unreadable": the
        // version has to be looked at before the body is required.
        QTest::newRow("schemaVersion 2 alone")
            << QByteArray("{\"schemaVersion\": 2}") << true << qint64(2);
        // "current" has the wrong type here. A newer format may have changed its body, so the
        // version must be reported before that is noticed.
        QTest::newRow("newer version before a broken body")
            << QByteArray("{\"version\": 3, \"current\": 5}") << true << qint64(3);
        QTest::newRow("integer schemaVersion wins")
            << minimalFile("\"schemaVersion\": 5, \"version\": 1") << true << qint64(5);
        // The integer schemaVersion of 1 passes the early check, as it takes precedence over
        // version. The version of 4 is then caught once the file has been read, and is the number
        // reported.
        QTest::newRow("version seen after the full read")
            << minimalFile("\"schemaVersion\": 1, \"version\": 4") << true << qint64(4);
        // Only a whole number of 1 or more is a version. This string and the rows for 0, -1 and
        // 1.5 count as an unknown format, not as a newer one.
        QTest::newRow("version as string")
            << minimalFile("\"version\": \"1\"") << false << qint64(0);
        QTest::newRow("version 0") << minimalFile("\"version\": 0") << false << qint64(0);
        QTest::newRow("version -1") << minimalFile("\"version\": -1") << false << qint64(0);
        QTest::newRow("fractional version")
            << minimalFile("\"version\": 1.5") << false << qint64(0);
        QTest::newRow("empty bytes") << QByteArray() << false << qint64(0);
        QTest::newRow("not JSON") << QByteArray("INT. HOUSE - DAY") << false << qint64(0);
        QTest::newRow("top-level array") << QByteArray("[{\"version\": 1}]") << false << qint64(0);
        QTest::newRow("top-level number") << QByteArray("1") << false << qint64(0);
        // One extra brace after a complete file. The parser must refuse it and not stop at the end
        // of the first value.
        QTest::newRow("trailing garbage")
            << minimalFile("\"version\": 1") + "}" << false << qint64(0);
        QByteArray noHistory = minimalFile("\"version\": 1");
        noHistory.replace("\"history\": [],", "");
        // An empty history is valid but a missing one is not, and the same strictness applies to
        // the id of the script in the next row.
        QTest::newRow("no history") << noHistory << false << qint64(0);
        QByteArray noId = minimalFile("\"version\": 1");
        noId.replace("\"id\": \"x\", ", "");
        QTest::newRow("script without id") << noId << false << qint64(0);
        QByteArray badEnv = minimalFile("\"version\": 1");
        badEnv.replace("\"lastModified\": 2",
                       "\"lastModified\": 2, \"sync\": {\"docId\": \"d\", \"lastSyncedSeq\": 1, "
                       "\"environment\": \"Prod\"}");
        // The fixture's binding uses the lower-case "prod", so "Prod" shows that names are matched
        // by exact case. An unknown value refuses the whole file and isn't read as absent.
        QTest::newRow("unknown sync environment") << badEnv << false << qint64(0);
        QByteArray unknownKind = minimalFile("\"version\": 1");
        unknownKind.replace("\"history\": []",
                            "\"history\": [{\"type\": \"diff\", \"timestamp\": 1}]");
        // Dropping an entry of unknown type would lose history at the next save, so the file is
        // refused instead.
        QTest::newRow("unknown history kind") << unknownKind << false << qint64(0);
        // Hostile nesting inside an otherwise valid file: refused, never a crash.
        QTest::newRow("too deep") << minimalFile("\"version\": 1, \"x\": " +
                                                 QByteArray(100000, '[') + QByteArray(100000, ']'))
                                  << false << qint64(0);
    }
    void refusedFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, future);
        QFETCH(qint64, foundVersion);
        auto file = FolFile::decode(bytes);
        // Must come first: error() may be asked only of a result that holds no file.
        QVERIFY(!file);
        if (future) {
            // The second argument is the newest format version this program reads. It appears in
            // the message for the user as "this app supports v1".
            QCOMPARE(file.error(), FolFileError::fileFromFuture(foundVersion, 1));
        } else {
            QCOMPARE(file.error(), FolFileError::notV1Format());
        }
    }

    void errorDescriptions() {
        // The three escaped bytes are an em dash in UTF-8, so the literal has to go through
        // fromUtf8. The blank after them ends the last hex escape.
        QCOMPARE(FolFileError::notV1Format().errorDescription(),
                 QString::fromUtf8("Couldn't read this file as a Vivevod project \xe2\x80\x94 the "
                                   "format is unrecognized or the file is corrupt."));
        QCOMPARE(FolFileError::fileFromFuture(2, 1).errorDescription(),
                 QStringLiteral("This project was saved by a newer version of Vivevod (file "
                                "format v2; this app supports v1). Update Vivevod to open it. "
                                "Saving here would corrupt the file."));
    }

    void sizeCapRefusesLargeFiles() {
        json::Limits limits;
        // The minimal file is longer than 64 bytes and otherwise valid, so the limit alone causes
        // the refusal. It has no error of its own and is reported as an unrecognised format.
        limits.maxBytes = 64;
        QCOMPARE(FolFile::decode(minimalFile("\"version\": 1"), limits).error(),
                 FolFileError::notV1Format());
    }

    void readsEveryPartOfAFile() {
        auto file = FolFile::decode(fixture("kept-keys.fol"));
        QVERIFY(file);
        QCOMPARE(file->version(), qint64(1));
        QCOMPARE(file->current.script.elements.size(), std::size_t(4));
        QCOMPARE(file->current.script.elements[3].content, QStringLiteral("We leave at dawn."));
        QCOMPARE(file->history.size(), std::size_t(2));
        QCOMPARE(file->history[0].kind(), HistoryEntry::Kind::patch);
        QCOMPARE(file->history[1].kind(), HistoryEntry::Kind::snapshot);
        QCOMPARE(file->metadata.projectId, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
        QCOMPARE(file->metadata.createdAt, 1765612800000.0);
        QVERIFY(file->metadata.sync);
        QCOMPARE(file->metadata.sync->environment, SyncEnvironment::prod);
        // A key missing from the fixture's binding reads as an empty optional, not as an empty
        // string.
        QCOMPARE(file->metadata.sync->lastSyncedVersionId, std::nullopt);
        // Unknown top-level keys are kept, including a "schemaVersion" that is not an integer.
        QCOMPARE(file->unknownFields.size(), std::size_t(2));
        // As a string, "2" is not taken for a version, so the file isn't refused as newer. It is
        // kept like any other unknown key and must be written back as a string.
        QCOMPARE(file->unknownFields.at(QStringLiteral("schemaVersion")),
                 JSONValue(QStringLiteral("2")));
        QVERIFY(file->current.unknownFields.contains(QStringLiteral("vevozThreads")));
        // An unknown key with the value null is kept with that null. Treating it as absent would
        // drop it at the next save.
        QVERIFY(file->current.unknownFields.at(QStringLiteral("zeta")).isNull());
    }

    void encodeIsStableAndKeepsWhatItDoesNotKnow() {
        auto file = FolFile::decode(fixture("kept-keys.fol"));
        QVERIFY(file);
        const QByteArray first = encoded(*file);
        auto again = FolFile::decode(first);
        QVERIFY(again);
        // Encoding, decoding and encoding again must give the same bytes, so opening and saving a
        // file without edits doesn't change it further.
        QCOMPARE(encoded(*again), first);

        // Pretty-printed, keys sorted at the top level and below.
        QVERIFY(first.startsWith("{\n  \"current\" : {"));
        QStringList topLevel;
        for (const QByteArray& line : first.split('\n')) {
            // Matches only lines indented by exactly two blanks, since deeper keys have another
            // blank where the quote is expected. The name runs from index 3 to the next quote: for
            // "current" that quote is at 10, which gives 7 characters.
            if (line.startsWith("  \"")) {
                topLevel << QString::fromUtf8(line.mid(3, line.indexOf('"', 3) - 3));
            }
        }
        // Known and unknown keys are sorted together. The unknown ones are not appended at the
        // end.
        QCOMPARE(topLevel, QStringList({"current", "futureTopLevel", "history", "metadata",
                                        "schemaVersion", "version"}));
        // Unknown keys survive with their values; unknown keys inside metadata do not.
        QVERIFY(first.contains("\"deep\" : true"));
        QVERIFY(first.contains("\"zeta\" : null"));
        QVERIFY(!first.contains("addedLater"));
        // The binding is written with exactly the keys it holds.
        QVERIFY(
            first.contains("\"sync\" : {\n      \"docId\" : \"doc-1\",\n"
                           "      \"environment\" : \"prod\",\n"
                           "      \"lastSyncedSeq\" : 7\n    }"));
        // Integer times come back as the same number; "/" is escaped; UTF-8 is kept.
        QVERIFY(first.contains("\"createdAt\" : 1765612800000"));
        // The times are doubles. A whole one is written without a decimal point, and a fraction
        // such as .5 must not be rounded away.
        QVERIFY(first.contains("\"lastModified\" : 1765616400123.5"));
        QVERIFY(first.contains("A\\/B test"));
    }

    void unknownFieldsNeverOverrideKnownKeys() {
        auto file = FolFile::decode(minimalFile("\"version\": 1"));
        QVERIFY(file);
        // Had this 9 been written in place of the real version, the decode below would refuse the
        // file as newer.
        file->unknownFields[QStringLiteral("version")] = JSONValue(std::int64_t(9));
        file->unknownFields[QStringLiteral("history")] = JSONValue(JSONValue::Array{JSONValue()});
        file->unknownFields[QString()] = JSONValue(QStringLiteral("empty key"));
        const QByteArray bytes = encoded(*file);
        // The count also excludes a duplicate key, which many JSON readers would resolve by taking
        // the last one.
        QCOMPARE(bytes.count("\"version\""), 1);
        QVERIFY(bytes.contains("\"history\" : []"));
        // An empty key is legal JSON and must be written like any other unknown key.
        QVERIFY(bytes.contains("\"\" : \"empty key\""));
        auto back = FolFile::decode(bytes);
        QVERIFY(back);
        QCOMPARE(back->version(), qint64(1));
    }

    void savingAnEditKeepsHistoryAndUnknownKeys() {
        auto file = FolFile::decode(fixture("kept-keys.fol"));
        QVERIFY(file);
        // The editor rebuilds the current state from its text: no unknown keys of its own.
        CompleteScriptData edited;
        edited.script = file->current.script;
        edited.script.elements[1].content = QStringLiteral("Rain stops.");
        edited.logline = QStringLiteral("A new logline.");
        // Returns a new file with the edited state and the given time as lastModified. The checks
        // below compare the reread copy with the file that was loaded.
        const FolFile saved = file->replacingCurrent(edited, 1765700000000.0);

        auto reread = FolFile::decode(encoded(saved));
        QVERIFY(reread);
        QCOMPARE(reread->history, file->history);
        QCOMPARE(reread->unknownFields, file->unknownFields);
        // `edited` has no unknown keys, so these can only have been carried over from the old
        // current state. Without that step an edit would erase data that this version doesn't
        // understand.
        QCOMPARE(reread->current.unknownFields, file->current.unknownFields);
        QCOMPARE(reread->current.script.elements[1].content, QStringLiteral("Rain stops."));
        QCOMPARE(reread->current.logline, QStringLiteral("A new logline."));
        QCOMPARE(reread->metadata.lastModified, 1765700000000.0);
        QCOMPARE(reread->metadata.createdAt, file->metadata.createdAt);
        QCOMPARE(reread->metadata.sync, file->metadata.sync);
    }

    void encodeFailsOnNumbersJsonCannotHold() {
        auto file = FolFile::decode(minimalFile("\"version\": 1"));
        QVERIFY(file);
        file->metadata.lastModified = std::numeric_limits<double>::infinity();
        // JSON has no notation for infinity. encode() must report failure here, so that no
        // unreadable file can be produced.
        QVERIFY(!file->encode());
    }

    void bindingOptionalsReadNullAsAbsent() {
        QByteArray bytes = minimalFile("\"version\": 1");
        bytes.replace("\"lastModified\": 2",
                      "\"lastModified\": 2, \"sync\": {\"docId\": \"d\", \"lastSyncedSeq\": 3, "
                      "\"lastSyncedVersionId\": null, \"environment\": null}");
        auto file = FolFile::decode(bytes);
        QVERIFY(file);
        const SyncBinding expected{QStringLiteral("d"), 3, std::nullopt, std::nullopt,
                                   std::nullopt};
        QCOMPARE(file->metadata.sync, expected);

        QByteArray nullSync = minimalFile("\"version\": 1");
        nullSync.replace("\"lastModified\": 2", "\"lastModified\": 2, \"sync\": null");
        auto unsynced = FolFile::decode(nullSync);
        QVERIFY(unsynced);
        QVERIFY(!unsynced->metadata.sync);
        // A null binding reads as no binding, and the encoder then omits the key, so the null
        // isn't written back.
        QVERIFY(!encoded(*unsynced).contains("\"sync\""));
    }
};

VIVEVOD_REGISTER_TEST(FolFileTest);
#include "FolFileTest.moc"

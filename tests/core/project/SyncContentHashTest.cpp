/*
 * Checks the content marker of a project file: a prefix followed by the SHA-256 of a canonical
 * JSON form of the current state. The marker is computed from the state, from a decoded file and
 * from plain bytes, and the three must agree. Tables of small changes, applied to a freshly
 * decoded fixture, then separate what leaves the marker alone from what must alter it. The last
 * tests cover states without a marker and the divergence checks, which answer "differs" whenever a
 * side is missing or unreadable.
 */
#include "project/SyncContentHash.h"

#include "support/TestRegistry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

#include <functional>
#include <limits>

using namespace vivevod;

namespace {

QByteArray fixture() {
    QFile f(QStringLiteral(VIVEVOD_FIXTURES_DIR "/project/kept-keys.fol"));
    if (!f.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture");
    }
    return f.readAll();
}

// The tests index straight into the result, so the fixture needs at least two history entries,
// four elements, and character data.
FolFile fixtureFile() {
    auto file = FolFile::decode(fixture());
    if (!file) {
        qFatal("fixture does not decode");
    }
    return std::move(*file);
}

// Builds the marker independently with Qt's hash. toHex() gives lowercase digits, and the
// divergence test shows that case matters.
QString expectedMarker(const QByteArray& canonical) {
    return SyncContentHash::prefix +
           QString::fromLatin1(
               QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex());
}

using Change = std::function<void(FolFile&)>;

}  // namespace

// Lets the std::function travel through a test data column. The macro has to stand outside any
// namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(Change)

class SyncContentHashTest : public QObject {
    Q_OBJECT

  private slots:
    void markerOfTheSmallestState() {
        CompleteScriptData state;
        state.script.id = QStringLiteral("x");
        // The canonical form has sorted keys and no whitespace, wraps the state in "current", and
        // still writes an empty elements list and empty metadata.
        const QByteArray canonical(
            "{\"current\":{\"script\":{\"elements\":[],\"id\":\"x\",\"metadata\":{}}}}");
        QCOMPARE(canonical.size(), 61);
        QCOMPARE(SyncContentHash::canonicalBytes(state), canonical);
        const auto marker = SyncContentHash::markerForContent(state);
        QVERIFY(marker);
        QCOMPARE(*marker, expectedMarker(canonical));
        // 18 characters of prefix, "sha256-content-v1:", plus 64 hex digits for the 32 hash bytes
        // make 82.
        QCOMPARE(marker->size(), 82);
    }

    void markerFormsAgree() {
        const FolFile file = fixtureFile();
        const auto fromContent = SyncContentHash::markerForContent(file.current);
        QVERIFY(fromContent);
        QCOMPARE(SyncContentHash::marker(file), fromContent);
        // Takes the plaintext route twice, with bytes written by encode() and with the fixture's
        // own bytes, as both hold the same content.
        QCOMPARE(SyncContentHash::markerForPlaintext(*file.encode()), fromContent);
        QCOMPARE(SyncContentHash::markerForPlaintext(fixture()), fromContent);
        // An object without the parts of a project file gives no marker, rather than the hash of
        // something empty.
        QCOMPARE(SyncContentHash::markerForPlaintext("{\"schemaVersion\": 2}"), std::nullopt);
        // A solidus is hashed escaped.
        QVERIFY(SyncContentHash::canonicalBytes(file.current)->contains("A\\/B test"));
    }

    // Each row changes something outside "current".
    void markerIgnoresWhatIsNotContent_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("history entry")
            << Change([](FolFile& f) { f.history.push_back(f.history[1]); });
        QTest::newRow("timestamps") << Change([](FolFile& f) {
            f.metadata.createdAt = 1;
            f.metadata.lastModified = 2;
        });
        QTest::newRow("project id") << Change([](FolFile& f) { f.metadata.projectId = "other"; });
        QTest::newRow("sync binding") << Change([](FolFile& f) { f.metadata.sync.reset(); });
        QTest::newRow("unknown top-level key") << Change(
            [](FolFile& f) { f.unknownFields[QStringLiteral("added")] = JSONValue(true); });
    }
    void markerIgnoresWhatIsNotContent() {
        QFETCH(Change, change);
        FolFile file = fixtureFile();
        const auto before = SyncContentHash::marker(file);
        change(file);
        QCOMPARE(SyncContentHash::marker(file), before);
        // Encodes the changed file as well, so that the plaintext route is also shown to leave the
        // change out of the hash.
        QCOMPARE(SyncContentHash::markerForPlaintext(*file.encode()), before);
    }

    // Each row changes something inside "current", down to a key this build does not know.
    void markerFollowsContent_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("unknown key in current") << Change(
            [](FolFile& f) { f.current.unknownFields[QStringLiteral("added")] = JSONValue(true); });
        QTest::newRow("element text") << Change([](FolFile& f) {
            f.current.script.elements[1].content = QStringLiteral("Rain on the roof.");
        });
        QTest::newRow("element marks")
            << Change([](FolFile& f) { f.current.script.elements[3].revisions.reset(); });
        // The order of list items is content, whereas the order of object keys is not.
        QTest::newRow("element order") << Change([](FolFile& f) {
            std::swap(f.current.script.elements[1], f.current.script.elements[2]);
        });
        QTest::newRow("character record") << Change([](FolFile& f) {
            (*f.current.characterData)[QStringLiteral("MARA")].age = QStringLiteral("41");
        });
        QTest::newRow("empty scratchpad")
            << Change([](FolFile& f) { f.current.scratchpad = QString(); });
    }
    void markerFollowsContent() {
        QFETCH(Change, change);
        FolFile file = fixtureFile();
        const auto before = SyncContentHash::marker(file);
        change(file);
        const auto after = SyncContentHash::marker(file);
        // Without this check a failed computation would pass as a change, since an empty optional
        // also differs from before.
        QVERIFY(after);
        QVERIFY(after != before);
    }

    void markerIgnoresFormattingAndKeyOrder() {
        // The same content written compactly, with keys and character records in other orders.
        const QByteArray a =
            "{\"version\":1,\"history\":[],\"metadata\":{\"projectId\":\"p\",\"createdAt\":1,"
            "\"lastModified\":1},\"current\":{\"characterData\":{\"B\":{\"age\":\"2\"},\"A\":{}},"
            "\"script\":{\"metadata\":{},\"id\":\"x\",\"elements\":[{\"content\":\"Hi\","
            "\"type\":\"action\"}]}}}";
        // Besides layout and key order, the project id and both timestamps differ from the first
        // text; none of these may reach the hash.
        const QByteArray b =
            "{\n\t\"current\": {\n\t\t\"script\": {\"id\": \"x\", \"elements\": [{\"type\": "
            "\"action\", \"content\": \"Hi\"}], \"metadata\": {}},\n\t\t\"characterData\": "
            "{\"A\": {}, \"B\": {\"age\": \"2\"}}\n\t},\n\t\"metadata\": {\"projectId\": \"q\", "
            "\"createdAt\": 5, \"lastModified\": 6},\n\t\"history\": [],\n\t\"version\": 1\n}";
        const auto ma = SyncContentHash::markerForPlaintext(a);
        // Two empty results would compare equal, so the first one must hold a marker.
        QVERIFY(ma);
        QCOMPARE(SyncContentHash::markerForPlaintext(b), ma);
    }

    void unserialisableStateHasNoMarker() {
        FolFile file = fixtureFile();
        // JSON has no way to write NaN, so the state has no canonical bytes and nothing to hash. A
        // state without a marker then counts as diverged.
        file.current.script.metadata.dateCreated = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(SyncContentHash::marker(file), std::nullopt);
        QVERIFY(SyncContentHash::diverges(QStringLiteral("sha256-content-v1:00"), &file));
    }

    void divergence() {
        const FolFile file = fixtureFile();
        const QByteArray bytes = fixture();
        const QString marker = *SyncContentHash::marker(file);

        QVERIFY(!SyncContentHash::diverges(marker, &file));
        QVERIFY(!SyncContentHash::divergesFromPlaintext(marker, bytes));

        // From here on, a missing, empty, altered or cut marker, or an absent file, must each
        // count as diverged. left(81) drops just the last of the 82 characters.
        QVERIFY(SyncContentHash::diverges(std::nullopt, &file));
        QVERIFY(SyncContentHash::diverges(QString(), &file));
        QVERIFY(SyncContentHash::diverges(marker, nullptr));
        QVERIFY(SyncContentHash::diverges(marker.toUpper(), &file));
        QVERIFY(SyncContentHash::diverges(marker.left(81), &file));
        QVERIFY(SyncContentHash::divergesFromPlaintext(marker, std::nullopt));
        QVERIFY(SyncContentHash::divergesFromPlaintext(QString(), bytes));
        QByteArray newer = bytes;
        // The content is unchanged, but a file of a newer version does not decode, so it cannot be
        // shown to match.
        newer.replace("\"version\": 1", "\"version\": 2");
        QVERIFY(SyncContentHash::divergesFromPlaintext(marker, newer));
        QVERIFY(SyncContentHash::divergesFromPlaintext(marker, QByteArray("{")));
    }
};

VIVEVOD_REGISTER_TEST(SyncContentHashTest);
#include "SyncContentHashTest.moc"

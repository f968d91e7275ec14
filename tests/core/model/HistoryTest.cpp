/*
 * Pins down the JSON form of history entries: what is written byte for byte, what comes back, and
 * which error code and path a bad input yields. Snapshots and patches are built through
 * constructors or decoded from raw text, then compared as values and as encoded bytes. Loose
 * values are reached through a patch operation, so the AnyCodable checks also run its decoder. The
 * expected texts depend on sorted keys, no whitespace and absent members being left out, so a
 * change to the writer shows up in many tests at once.
 */
#include "model/AnyCodable.h"
#include "model/HistoryEntry.h"
#include "model/JSONPatchOperation.h"
#include "model/PatchEntry.h"
#include "model/SnapshotEntry.h"

#include "ModelTestHelpers.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <limits>

using namespace vivevod;
using namespace vivevod::modeltest;
using Code = json::DecodeError::Code;

namespace {

// The encoded form of minimalData(), spliced both into inputs and into expected outputs. The two
// have to change together, and the keys must stay in sorted order because the results are compared
// as bytes.
const QByteArray kData = R"({"script":{"elements":[],"id":"x","metadata":{}}})";

// Sets nothing but the script id; everything else keeps its default, which encodes as an empty
// elements array and an empty metadata object.
CompleteScriptData minimalData() {
    CompleteScriptData d;
    d.script.id = QStringLiteral("x");
    return d;
}

// Wraps the text in an "add" operation, decodes that and takes out its value. The text is pasted
// in unescaped, so it has to be complete JSON: a string needs its own quotes. A failed decode
// hands its error on to the caller.
std::expected<AnyCodable, json::DecodeError> readValue(const QByteArray& valueJson) {
    auto op = decode<JSONPatchOperation>(R"({"op":"add","path":"/a","value":)" + valueJson + "}");
    if (!op) {
        return std::unexpected(op.error());
    }
    // A bare null decodes to no value at all, so it would come back as this marker string and not
    // as an error.
    return op->value ? *op->value : AnyCodable(QStringLiteral("<absent>"));
}

}  // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot it is named after. The class has no members, so the tests do not depend on each other.
class HistoryTest : public QObject {
    Q_OBJECT

  private slots:
    // Neither constructor takes a type argument: the entry's class settles the type string, and
    // the wrapper derives its kind from the entry it is given.
    void constructorsSetTheKind() {
        const SnapshotEntry s(12.5, QStringLiteral("Draft"), minimalData(), true);
        QCOMPARE(s.type(), QStringLiteral("snapshot"));
        const PatchEntry p(13.0, std::nullopt, {}, std::nullopt);
        QCOMPARE(p.type(), QStringLiteral("patch"));
        QCOMPARE(HistoryEntry(s).kind(), HistoryEntry::Kind::snapshot);
        QCOMPARE(HistoryEntry(p).kind(), HistoryEntry::Kind::patch);
    }

    void snapshotRoundTrip() {
        // The timestamp is a whole number too large for 32 bits, which shows that it is written
        // with all its digits, without an exponent or a trailing ".0".
        const SnapshotEntry s(1700000000123.0, QStringLiteral("Manual"), minimalData(), true);
        const QByteArray bytes = encode(HistoryEntry(s));
        QCOMPARE(bytes, QByteArray(R"({"data":)" + kData +
                                   R"(,"description":"Manual","isManualSave":true,)"
                                   R"("timestamp":1700000000123,"type":"snapshot"})"));
        auto back = decode<HistoryEntry>(bytes);
        // error() may be read only when the decode failed, so the message is chosen by the same
        // condition that is being verified.
        QVERIFY2(back, back ? "" : qPrintable(describe(back.error())));
        QVERIFY(back->snapshot());
        QCOMPARE(*back->snapshot(), s);
        QCOMPARE(back->snapshot()->timestamp, 1700000000123.0);
    }

    void patchRoundTrip() {
        // The two operations complement each other: replace carries a value and no source, move a
        // source and no value. The encoded text must omit the missing member of each and not write
        // it as null.
        JSONPatchOperation replace{QStringLiteral("replace"), QStringLiteral("/logline"),
                                   AnyCodable(QStringLiteral("New")), std::nullopt};
        JSONPatchOperation move{QStringLiteral("move"), QStringLiteral("/b"), std::nullopt,
                                QStringLiteral("/a")};
        // An explicit false must appear in the output; only an absent flag is left out. 2.25 is
        // exact in binary, so its text is predictable.
        const PatchEntry p(2.25, std::nullopt, {replace, move}, false);
        const QByteArray bytes = encode(p);
        // Slashes are written escaped as "\/", and decoding must turn them back into plain slashes
        // for the equality check further down to hold.
        QCOMPARE(bytes,
                 QByteArray(R"({"isManualSave":false,"patch":[{"op":"replace","path":"\/logline",)"
                            R"("value":"New"},{"from":"\/a","op":"move","path":"\/b"}],)"
                            R"("timestamp":2.25,"type":"patch"})"));
        auto back = decode<HistoryEntry>(bytes);
        QVERIFY(back && back->patch());
        QCOMPARE(*back->patch(), p);
    }

    // The flag is required in a snapshot but optional in a patch. A patch read without it must not
    // gain a default, so encoding it again gives the same members.
    void isManualSaveRules() {
        auto snap =
            decode<HistoryEntry>(R"({"type":"snapshot","timestamp":1,"data":)" + kData + "}");
        QVERIFY(!snap);
        QCOMPARE(snap.error().code, Code::KeyNotFound);
        QCOMPARE(snap.error().path, QStringLiteral("isManualSave"));

        auto patch = decode<HistoryEntry>(R"({"type":"patch","timestamp":1,"patch":[]})");
        QVERIFY(patch && patch->patch());
        QVERIFY(!patch->patch()->isManualSave);
        QCOMPARE(encode(*patch), QByteArray(R"({"patch":[],"timestamp":1,"type":"patch"})"));
    }

    // Null counts as absent for the optional members, and keys the entry does not know are
    // dropped, so five of the seven input members are not carried through unchanged: only type,
    // timestamp and patch are written again.
    void nullDescriptionAndExtraKeys() {
        auto e = decode<HistoryEntry>(
            R"({"type":"patch","timestamp":1,"description":null,"patch":[],"isManualSave":null,)"
            R"("author":"someone","id":7})");
        QVERIFY(e);
        QVERIFY(!e->patch()->description);
        QCOMPARE(encode(*e), QByteArray(R"({"patch":[],"timestamp":1,"type":"patch"})"));
    }

    // The kind is matched exactly, including case, and an empty string is an unknown kind like any
    // other, not a missing one.
    void unknownKind_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("capitalised") << QByteArray("Snapshot");
        QTest::newRow("upper") << QByteArray("PATCH");
        QTest::newRow("other") << QByteArray("diff");
        QTest::newRow("empty") << QByteArray("");
    }
    void unknownKind() {
        QFETCH(QByteArray, type);
        // The input carries the members of both kinds, which leaves the type as the sole reason
        // for the failure.
        auto e =
            decode<HistoryEntry>(R"({"type":")" + type + R"(","timestamp":1,"patch":[],"data":)" +
                                 kData + R"(,"isManualSave":true})");
        QVERIFY(!e);
        QCOMPARE(e.error().code, Code::DataCorrupted);
        QCOMPARE(e.error().path, QStringLiteral("type"));
        // The rejected text is quoted unchanged, so for the empty row the detail ends right after
        // the colon and space.
        QCOMPARE(e.error().detail,
                 QStringLiteral("Unknown history entry kind: ") + QString::fromUtf8(type));
    }

    // Each row names the code and the path where decoding must stop. Paths join member names with
    // dots and put array positions in brackets, as in "patch[0].op".
    void readFailures_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Code>("code");
        QTest::addColumn<QString>("path");
        QTest::newRow("type missing")
            << QByteArray(R"({"timestamp":1,"patch":[]})") << Code::KeyNotFound << "type";
        // The timestamp is missing here as well, yet the error points at the type: the kind has to
        // be known before the other members are read.
        QTest::newRow("type a number")
            << QByteArray(R"({"type":1})") << Code::TypeMismatch << "type";
        QTest::newRow("timestamp a string")
            << QByteArray(R"({"type":"patch","timestamp":"1","patch":[]})") << Code::TypeMismatch
            << "timestamp";
        QTest::newRow("timestamp missing")
            << QByteArray(R"({"type":"patch","patch":[]})") << Code::KeyNotFound << "timestamp";
        QTest::newRow("patch missing")
            << QByteArray(R"({"type":"patch","timestamp":1})") << Code::KeyNotFound << "patch";
        QTest::newRow("op missing")
            << QByteArray(R"({"type":"patch","timestamp":1,"patch":[{"path":"/a"}]})")
            << Code::KeyNotFound << "patch[0].op";
        QTest::newRow("from a number")
            << QByteArray(
                   R"({"type":"patch","timestamp":1,"patch":[{"op":"copy","path":"/a","from":1}]})")
            << Code::TypeMismatch << "patch[0].from";
        QTest::newRow("snapshot data missing")
            << QByteArray(R"({"type":"snapshot","timestamp":1,"isManualSave":true})")
            << Code::KeyNotFound << "data";
        // The empty script lacks its elements and metadata too, but the id is what gets reported,
        // with the path running through both enclosing objects.
        QTest::newRow("snapshot data broken")
            << QByteArray(
                   R"({"type":"snapshot","timestamp":1,"isManualSave":true,"data":{"script":{}}})")
            << Code::KeyNotFound << "data.script.id";
        QTest::newRow("isManualSave a string")
            << QByteArray(R"({"type":"patch","timestamp":1,"patch":[],"isManualSave":"yes"})")
            << Code::TypeMismatch << "isManualSave";
    }
    void readFailures() {
        QFETCH(QByteArray, json);
        QFETCH(Code, code);
        QFETCH(QString, path);
        auto e = decode<HistoryEntry>(json);
        QVERIFY(!e);
        QCOMPARE(e.error().code, code);
        QCOMPARE(e.error().path, path);
    }

    // A null operand reads as no operand and disappears on writing, so this round trip
    // deliberately does not reproduce its input.
    void operationWithoutOperand() {
        auto op = decode<JSONPatchOperation>(R"({"op":"remove","path":"/x","value":null})");
        QVERIFY(op);
        QVERIFY(!op->value && !op->from);
        QCOMPARE(encode(*op), QByteArray(R"({"op":"remove","path":"\/x"})"));
        // Any op and path text is accepted.
        auto odd = decode<JSONPatchOperation>(R"({"op":"frobnicate","path":""})");
        QVERIFY(odd);
    }

    // The kind of a number depends on its value and not its spelling: signed 64-bit is tried
    // before unsigned, and double takes the rest. So 1e2 becomes integer 100 and is written as
    // "100".
    void anyCodableKinds_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("index");  // AnyCodable::Value alternative
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("whole double is int") << QByteArray("2.0") << 2 << QByteArray("2");
        QTest::newRow("exponent is int") << QByteArray("1e2") << 2 << QByteArray("100");
        QTest::newRow("negative int")
            << QByteArray("-9223372036854775808") << 2 << QByteArray("-9223372036854775808");
        QTest::newRow("max int") << QByteArray("9223372036854775807") << 2
                                 << QByteArray("9223372036854775807");
        // This is 2^63, one more than the signed maximum in the row before.
        QTest::newRow("above int is uint")
            << QByteArray("9223372036854775808") << 3 << QByteArray("9223372036854775808");
        QTest::newRow("max uint") << QByteArray("18446744073709551615") << 3
                                  << QByteArray("18446744073709551615");
        // This is 2^64, one past the unsigned maximum. A double holds it exactly, so all digits
        // survive and are written without an exponent.
        QTest::newRow("above uint is double")
            << QByteArray("18446744073709551616") << 4 << QByteArray("18446744073709551616");
        QTest::newRow("fraction") << QByteArray("1.5") << 4 << QByteArray("1.5");
        QTest::newRow("true") << QByteArray("true") << 1 << QByteArray("true");
        QTest::newRow("false") << QByteArray("false") << 1 << QByteArray("false");
        QTest::newRow("numeric string") << QByteArray("\"1\"") << 5 << QByteArray("\"1\"");
        // Null inside an array is kept as an element, unlike a null operand of the operation
        // itself.
        QTest::newRow("array with null")
            << QByteArray("[1, null, [true], \"a\"]") << 6 << QByteArray("[1,null,[true],\"a\"]");
        // The keys arrive as b, a and leave as a, b; the whitespace goes.
        QTest::newRow("object with null") << QByteArray("{\"b\": null, \"a\": {\"c\": [ ]}}") << 7
                                          << QByteArray("{\"a\":{\"c\":[]},\"b\":null}");
        QTest::newRow("empty object") << QByteArray("{}") << 7 << QByteArray("{}");
    }
    void anyCodableKinds() {
        QFETCH(QByteArray, input);
        QFETCH(int, index);
        QFETCH(QByteArray, output);
        auto v = readValue(input);
        QVERIFY2(v, v ? "" : qPrintable(describe(v.error())));
        QCOMPARE(int(v->value().index()), index);
        QCOMPARE(encode(*v), output);
    }

    // Nested values follow the same number rule as top-level ones, so 2.0 in the list equals the
    // integer 2.
    void anyCodableNestedValues() {
        auto v = readValue(R"([true, 2.0, {"k": 1}])");
        QVERIFY(v);
        const auto& list = std::get<AnyCodable::List>(v->value());
        QCOMPARE(list.at(0), AnyCodable(true));
        QCOMPARE(list.at(1), AnyCodable(std::int64_t(2)));
        QVERIFY(list.at(1) != AnyCodable(true));
        // The expected map is built from a plain int, which must compare equal to the integer
        // decoded from the text.
        QCOMPARE(list.at(2), AnyCodable(AnyCodable::Map{{QStringLiteral("k"), AnyCodable(1)}}));
    }

    // JSON has no spelling for infinity or NaN. One such number must fail the whole write, even
    // when it sits in a list inside an operation, so no partial text comes out.
    void anyCodableNonFiniteFailsTheWrite() {
        JSONPatchOperation op{
            QStringLiteral("add"), QStringLiteral("/a"),
            AnyCodable(AnyCodable::List{AnyCodable(std::numeric_limits<double>::infinity())}),
            std::nullopt};
        QVERIFY(!tryEncode(op));
        QVERIFY(!tryEncode(AnyCodable(std::numeric_limits<double>::quiet_NaN())));
    }

    // Unknown members are kept directly inside data but dropped inside the script's metadata:
    // "future" survives in the first place and is gone from the second. The count of 1 covers the
    // kept one.
    void snapshotKeepsUnknownMembersOfItsData() {
        const QByteArray in = R"({"data":{"future":{"x":[null]},"script":{"elements":[],"id":"x",)"
                              R"("metadata":{"future":1}}},"isManualSave":false,)"
                              R"("timestamp":0,"type":"snapshot"})";
        auto e = decode<HistoryEntry>(in);
        QVERIFY(e && e->snapshot());
        QCOMPARE(e->snapshot()->data.unknownFields.size(), std::size_t(1));
        QCOMPARE(
            encode(*e),
            QByteArray(R"({"data":{"future":{"x":[null]},"script":{"elements":[],"id":"x",)"
                       R"("metadata":{}}},"isManualSave":false,"timestamp":0,"type":"snapshot"})"));
    }

    // A history is a bare JSON array that may mix both kinds, and its order must survive the round
    // trip.
    void historyList() {
        std::vector<HistoryEntry> list{
            HistoryEntry(SnapshotEntry(1.0, std::nullopt, minimalData(), false)),
            HistoryEntry(PatchEntry(2.0, QStringLiteral("p"), {}, true)),
        };
        json::Writer w;
        toJson(list, w);
        const QByteArray bytes = *w.finish();
        auto back = decodeWith<std::vector<HistoryEntry>>(bytes, historyEntriesFromJson);
        QVERIFY(back);
        QCOMPARE(*back, list);

        // One bad entry fails the whole list, although the first entry is valid. With no enclosing
        // member, the path begins with the position itself.
        auto bad = decodeWith<std::vector<HistoryEntry>>(
            R"([{"type":"patch","timestamp":1,"patch":[]},{"type":"other"}])",
            historyEntriesFromJson);
        QVERIFY(!bad);
        QCOMPARE(bad.error().path, QStringLiteral("[1].type"));
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included after the class, or its
// meta-object code would be missing at link time.
VIVEVOD_REGISTER_TEST(HistoryTest);
#include "HistoryTest.moc"

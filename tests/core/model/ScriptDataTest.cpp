/*
 * Checks how a complete script document is written to JSON and read back, using encode, tryEncode
 * and decode from the model test helpers. Most tests start from kMinimal, the smallest accepted
 * document, or from fullData, a richly filled one, and compare canonical bytes. The others cover
 * unknown keys, the difference between absent, null and empty, and the code and path of read
 * errors. The fixtures are shared, so a change to either one moves the expected bytes of several
 * tests.
 */
#include "model/CharacterInfo.h"
#include "model/CompleteScriptData.h"
#include "model/Script.h"
#include "model/ScriptMetadata.h"

#include "ModelTestHelpers.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QUuid>

#include <limits>

using namespace vivevod;
using namespace vivevod::modeltest;
using Code = json::DecodeError::Code;

namespace {

// Written in canonical form, with sorted keys and no white space, so it serves both as input and
// as the expected output.
const QByteArray kMinimal = R"({"script":{"elements":[],"id":"x","metadata":{}}})";

// Builds a document with values in nested records, lists and maps. metadataKeys spells out the
// JSON of its metadata and of ANNA, so a change here must be repeated there.
CompleteScriptData fullData() {
    ScriptMetadata m;
    m.title = QStringLiteral("Title");
    m.credit = QStringLiteral("written by");
    m.author = QStringLiteral("A. Writer");
    m.source = QStringLiteral("based on");
    m.storyBy = QStringLiteral("S. Teller");
    m.draftDate = QStringLiteral("1 May");
    m.rights = QStringLiteral("WGA");
    m.contact = QStringLiteral("a@b.c 555");
    // A whole number stored as a double is written without a fraction, 1700000000123, while the
    // 1.5 below keeps its fraction.
    m.dateCreated = 1700000000123.0;
    m.dateModified = 1.5;
    m.notes = QStringLiteral("n");
    m.logline = QStringLiteral("meta logline");
    m.version = QStringLiteral("v2");
    m.copyright = QStringLiteral("(c)");
    m.customFields = std::map<QString, QString>{{QStringLiteral("Extra"), QStringLiteral("1")}};
    // False and not true, so that a writer which treated false as absent would be noticed.
    m.showTitlePageInEditor = false;
    // The optional has to hold a value before its members are set through the arrow; the voice
    // settings below need the same order.
    m.production = ProductionSettings{};
    m.production->revisionMode = true;
    m.voice = VoiceSettings{};
    m.voice->tier = QStringLiteral("basic");

    ScriptElement heading;
    heading.id = QStringLiteral("e1");
    heading.type = ElementType::sceneHeading;
    heading.content = QStringLiteral("INT. ROOM - DAY");
    // The cue gets no id, so the list holds one element with an id and one without.
    ScriptElement cue;
    cue.type = ElementType::character;
    cue.content = QStringLiteral("ANNA");
    cue.authorship = AuthorshipRanges{{{QStringLiteral("ai"), {{0, 4}}}}};

    CharacterInfo anna;
    anna.gender = QStringLiteral("female");
    anna.age = QStringLiteral("40");
    anna.bio = QStringLiteral("bio");
    anna.aliases = std::vector<QString>{QStringLiteral("ANN"), QStringLiteral("MRS. A")};
    anna.highlightColor = QStringLiteral("#7AC1FF");
    anna.dialogueCount = 12;
    // The third member is left empty and does not appear in the JSON, which has only provider,
    // voiceId and seed.
    anna.voice = VoiceAssignment{QStringLiteral("p"), QStringLiteral("v"), {}, 7};

    CompleteScriptData d;
    d.script = Script{QStringLiteral("S-1"), m, {heading, cue}};
    // BEN has no details at all. The entry must still survive, because the name is the map key.
    d.characterData = std::map<QString, CharacterInfo>{{QStringLiteral("ANNA"), anna},
                                                       {QStringLiteral("BEN"), CharacterInfo{}}};
    d.logline = QStringLiteral("doc logline");
    d.scratchpad = QStringLiteral("notes");
    d.scriptCredit = QStringLiteral("credit");
    d.scriptAuthors = QStringLiteral("authors");
    d.scriptSource = QStringLiteral("source");
    d.scriptDraftDate = QStringLiteral("draft");
    d.scriptRights = QStringLiteral("rights");
    d.activeRevisionGeneration = 3;
    return d;
}

}  // namespace

class ScriptDataTest : public QObject {
    Q_OBJECT

  private slots:
    void minimalStateRoundTrips() {
        auto d = decode<CompleteScriptData>(kMinimal);
        // The conditional keeps error() from being called on a result that holds a value.
        QVERIFY2(d, d ? "" : qPrintable(describe(d.error())));
        QCOMPARE(d->script.id, QStringLiteral("x"));
        QCOMPARE(d->script.metadata, ScriptMetadata{});
        QVERIFY(d->script.elements.empty());
        // Absent keys must stay empty optionals, not become empty strings or zero, or the bytes
        // compared below would gain keys.
        QVERIFY(!d->characterData && !d->logline && !d->scratchpad && !d->scriptCredit &&
                !d->scriptAuthors && !d->scriptSource && !d->scriptDraftDate && !d->scriptRights &&
                !d->activeRevisionGeneration);
        QVERIFY(d->unknownFields.empty());
        QCOMPARE(encode(*d), kMinimal);
    }

    void fullStateRoundTrips() {
        const CompleteScriptData d = fullData();
        const QByteArray bytes = encode(d);
        auto back = decode<CompleteScriptData>(bytes);
        QVERIFY2(back, back ? "" : qPrintable(describe(back.error())));
        // Comparing values finds a member lost on the way out or back. Comparing the bytes
        // afterwards also finds a difference that the equality operator does not look at.
        QCOMPARE(*back, d);
        QCOMPARE(encode(*back), bytes);
        // Pretty form reads back the same.
        auto pretty = tryEncode(d, json::Writer::Style::Pretty);
        // The style affects only the text, so the indented form must give the same value as the
        // compact one.
        QVERIFY(pretty);
        auto fromPretty = decode<CompleteScriptData>(*pretty);
        QVERIFY(fromPretty);
        QCOMPARE(*fromPretty, d);
    }

    // Spells out the key names. A round trip alone cannot notice a renamed key, because writing
    // and reading would change together and files saved earlier would no longer be understood.
    void metadataKeys() {
        const QByteArray bytes = encode(fullData().script.metadata);
        QCOMPARE(
            bytes,
            QByteArray(
                R"j({"author":"A. Writer","contact":"a@b.c 555","copyright":"(c)",)j"
                R"j("credit":"written by","customFields":{"Extra":"1"},)j"
                R"j("dateCreated":1700000000123,"dateModified":1.5,"draftDate":"1 May",)j"
                R"j("logline":"meta logline","notes":"n","production":{"revisionMode":true},)j"
                R"j("rights":"WGA","showTitlePageInEditor":false,"source":"based on",)j"
                R"j("storyBy":"S. Teller","title":"Title","version":"v2","voice":{"tier":"basic"}})j"));
        // Takes a copy, since the map belongs to a temporary that is gone at the end of the
        // statement.
        CharacterInfo c = fullData().characterData->at(QStringLiteral("ANNA"));
        QCOMPARE(
            encode(c),
            QByteArray(R"j({"age":"40","aliases":["ANN","MRS. A"],"bio":"bio","dialogueCount":12,)j"
                       R"j("gender":"female","highlightColor":)j"
                       "\"#7AC1FF\""
                       R"j(,"voice":{"provider":"p","seed":7,"voiceId":"v"}})j"));
    }

    // A null under a known optional key means absent. It must neither land in unknownFields nor be
    // written again, so the output shrinks to kMinimal.
    void nullKnownKeysReadAsAbsent() {
        auto d = decode<CompleteScriptData>(
            R"({"script":{"id":"x","metadata":{"title":null,"production":null,"voice":null},)"
            R"("elements":[]},"characterData":null,"logline":null,"scratchpad":null,)"
            R"("scriptCredit":null,"scriptAuthors":null,"scriptSource":null,)"
            R"("scriptDraftDate":null,"scriptRights":null,"activeRevisionGeneration":null})");
        QVERIFY(d);
        QVERIFY(d->unknownFields.empty());
        QCOMPARE(encode(*d), kMinimal);
    }

    // An empty object differs from a missing key: production holds a value with nothing set in it
    // and is written as {}.
    void emptyProductionIsWrittenWhenPresent() {
        auto d = decode<CompleteScriptData>(
            R"({"script":{"id":"x","metadata":{"production":{}},"elements":[]}})");
        QVERIFY(d);
        QVERIFY(d->script.metadata.production.has_value());
        QCOMPARE(encode(*d),
                 QByteArray(R"({"script":{"elements":[],"id":"x","metadata":{"production":{}}}})"));
    }

    // Unknown keys are kept at the top level only. The zeta entries inside script, metadata and
    // the element are dropped, and the top-level zeta returns with its nesting intact.
    void unknownKeysSurvive() {
        const QByteArray in =
            R"({"zeta":{"nested":{"deep":[1,null,{"a":2.5}]},"n":null},"script":{"id":"x",)"
            R"("metadata":{"zeta":1,"title":"T"},"elements":[{"type":"action","zeta":1}],"zeta":2},)"
            R"("alpha":null,"":"empty key","Logline":"case differs","big":18446744073709551615,)"
            R"("list":[],"obj":{}})";
        auto d = decode<CompleteScriptData>(in);
        QVERIFY(d);
        // The seven are zeta, alpha, the empty key, Logline, big, list and obj. Logline counts as
        // unknown because keys are case sensitive.
        QCOMPARE(d->unknownFields.size(), std::size_t(7));
        // Under an unknown key a null is data and is kept, unlike a null under a known key.
        QVERIFY(d->unknownFields.at(QStringLiteral("alpha")).isNull());
        // 18446744073709551615 is the largest unsigned 64-bit value. It does not fit a signed
        // integer, and a double would round it.
        QCOMPARE(*d->unknownFields.at(QStringLiteral("big")).asUInt(),
                 std::numeric_limits<std::uint64_t>::max());
        QVERIFY(!d->logline);
        QCOMPARE(
            encode(*d),
            QByteArray(
                R"({"":"empty key","Logline":"case differs","alpha":null,)"
                R"("big":18446744073709551615,"list":[],"obj":{},)"
                R"("script":{"elements":[{"type":"action"}],"id":"x","metadata":{"title":"T"}},)"
                R"("zeta":{"n":null,"nested":{"deep":[1,null,{"a":2.5}]}}})"));
    }

    // Entries placed in unknownFields by hand under a known key are skipped on writing. Otherwise
    // logline could appear twice in the object, or a stray value could be read back as the real
    // field.
    void unknownEntryUnderKnownKeyIsNotWritten() {
        auto d = decode<CompleteScriptData>(kMinimal);
        QVERIFY(d);
        d->unknownFields[QStringLiteral("logline")] = JSONValue(QStringLiteral("intruder"));
        d->unknownFields[QStringLiteral("script")] = JSONValue(std::int64_t(1));
        d->unknownFields[QStringLiteral("activeRevisionGeneration")] = JSONValue(true);
        // Absent field: the key stays out.
        QCOMPARE(encode(*d), kMinimal);
        // Present field: its own value alone.
        d->logline = QStringLiteral("mine");
        QCOMPARE(
            encode(*d),
            QByteArray(R"({"logline":"mine","script":{"elements":[],"id":"x","metadata":{}}})"));
        // The check for known keys is case sensitive, in line with Logline being kept as unknown
        // above.
        QVERIFY(CompleteScriptData::isKnownKey(u"scriptRights"));
        QVERIFY(!CompleteScriptData::isKnownKey(u"ScriptRights"));
    }

    // Fills two documents with the same keys in opposite orders. Equal bytes show that the output
    // depends on the content and not on the history of edits.
    void unknownKeysWriteInKeyOrderWhateverTheInsertionOrder() {
        CompleteScriptData a;
        a.script.id = QStringLiteral("x");
        CompleteScriptData b = a;
        const QString keys[] = {QStringLiteral("b"),          QStringLiteral("a"),
                                QStringLiteral("\u00e9"),     QStringLiteral("Z"),
                                QStringLiteral("\U0001F600"), QStringLiteral("\uFFFD")};
        for (const auto& k : keys) {
            a.unknownFields[k] = JSONValue(k);
        }
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            b.unknownFields[*it] = JSONValue(*it);
        }
        const QByteArray bytes = encode(a);
        QCOMPARE(encode(b), bytes);
        // Code-point order: U+FFFD before U+1F600 (UTF-16 order would say otherwise).
        QVERIFY(bytes.indexOf("\xEF\xBF\xBD") < bytes.indexOf("\xF0\x9F\x98\x80"));
        // Plain code-point order puts capitals first: Z is 0x5A and a is 0x61, so no locale or
        // case folding is involved.
        QVERIFY(bytes.indexOf("\"Z\"") < bytes.indexOf("\"a\""));
        auto back = decode<CompleteScriptData>(bytes);
        QVERIFY(back);
        QCOMPARE(back->unknownFields, a.unknownFields);
    }

    // An empty list or map is not the same as an absent one. Each must read as an optional that
    // holds an empty container and be written as [] or {}.
    void emptyContainersAreKept() {
        const QByteArray in =
            R"({"characterData":{"A":{"aliases":[]}},"script":{"elements":[],"id":"x",)"
            R"("metadata":{"customFields":{}}}})";
        auto d = decode<CompleteScriptData>(in);
        QVERIFY(d);
        QVERIFY(d->script.metadata.customFields && d->script.metadata.customFields->empty());
        QVERIFY(d->characterData->at(QStringLiteral("A")).aliases->empty());
        QCOMPARE(encode(*d), in);

        auto e = decode<CompleteScriptData>(
            R"({"characterData":{},"script":{"elements":[],"id":"x","metadata":{}}})");
        QVERIFY(e);
        QVERIFY(e->characterData && e->characterData->empty());
        QCOMPARE(
            encode(*e),
            QByteArray(R"({"characterData":{},"script":{"elements":[],"id":"x","metadata":{}}})"));
    }

    // Each row gives a document, the expected code and the path to the fault. Paths join keys with
    // dots and put list positions, counted from 0, in brackets. For a missing key the path
    // includes that key, as in script.id.
    void readFailures_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Code>("code");
        QTest::addColumn<QString>("path");
        QTest::newRow("script missing")
            << QByteArray(R"({"logline":"x"})") << Code::KeyNotFound << "script";
        QTest::newRow("script null")
            << QByteArray(R"({"script":null})") << Code::KeyNotFound << "script";
        QTest::newRow("id missing") << QByteArray(R"({"script":{"metadata":{},"elements":[]}})")
                                    << Code::KeyNotFound << "script.id";
        QTest::newRow("metadata missing") << QByteArray(R"({"script":{"id":"x","elements":[]}})")
                                          << Code::KeyNotFound << "script.metadata";
        // For a required member null counts as missing, so the code is KeyNotFound and not
        // TypeMismatch.
        QTest::newRow("elements null")
            << QByteArray(R"({"script":{"id":"x","metadata":{},"elements":null}})")
            << Code::KeyNotFound << "script.elements";
        QTest::newRow("age a number")
            << QByteArray(R"({"script":{"id":"x","metadata":{},"elements":[]},)"
                          R"("characterData":{"ANNA":{"age":40}}})")
            << Code::TypeMismatch << "characterData.ANNA.age";
        // 1.5 is a number, so the JSON kind is right, but it is no whole count. That makes it
        // DataCorrupted, while a value of another kind gives TypeMismatch.
        QTest::newRow("dialogueCount fractional")
            << QByteArray(R"({"script":{"id":"x","metadata":{},"elements":[]},)"
                          R"("characterData":{"ANNA":{"dialogueCount":1.5}}})")
            << Code::DataCorrupted << "characterData.ANNA.dialogueCount";
        // The first alias is fine and the second is a number, so the path ends in [1].
        QTest::newRow("alias not a string")
            << QByteArray(R"({"script":{"id":"x","metadata":{},"elements":[]},)"
                          R"("characterData":{"ANNA":{"aliases":["A",1]}}})")
            << Code::TypeMismatch << "characterData.ANNA.aliases[1]";
        QTest::newRow("dateCreated a string")
            << QByteArray(
                   R"({"script":{"id":"x","metadata":{"dateCreated":"2024"},"elements":[]}})")
            << Code::TypeMismatch << "script.metadata.dateCreated";
        QTest::newRow("custom field a number")
            << QByteArray(
                   R"({"script":{"id":"x","metadata":{"customFields":{"a":1}},"elements":[]}})")
            << Code::TypeMismatch << "script.metadata.customFields.a";
        // The type is a string, as it should be, but names no known element type, hence
        // DataCorrupted.
        QTest::newRow("bad element")
            << QByteArray(R"({"script":{"id":"x","metadata":{},"elements":[{"type":"x"}]}})")
            << Code::DataCorrupted << "script.elements[0].type";
        // Checks that the path grows through each level, here four nested members and a list
        // position, before the missing id.
        QTest::newRow("bad production")
            << QByteArray(
                   R"({"script":{"id":"x","metadata":{"production":{"revisionSets":[{}]}},"elements":[]}})")
            << Code::KeyNotFound << "script.metadata.production.revisionSets[0].id";
        QTest::newRow("revision generation a string")
            << QByteArray(
                   R"({"script":{"id":"x","metadata":{},"elements":[]},"activeRevisionGeneration":"1"})")
            << Code::TypeMismatch << "activeRevisionGeneration";
        QTest::newRow("logline an object")
            << QByteArray(R"({"script":{"id":"x","metadata":{},"elements":[]},"logline":{}})")
            << Code::TypeMismatch << "logline";
        // The fault lies in the root itself, so there is no key to name and the path is empty. The
        // text is valid JSON, so this is a type fault and not a parse error.
        QTest::newRow("not an object") << QByteArray("[]") << Code::TypeMismatch << "";
    }
    void readFailures() {
        QFETCH(QByteArray, json);
        QFETCH(Code, code);
        QFETCH(QString, path);
        auto d = decode<CompleteScriptData>(json);
        QVERIFY(!d);
        QCOMPARE(d.error().code, code);
        QCOMPARE(d.error().path, path);
    }

    void nonFiniteDateFailsTheWrite() {
        CompleteScriptData d;
        // JSON has no notation for infinity, so the write must fail as a whole. The test uses
        // tryEncode because encode would turn the error into marker text.
        d.script.metadata.dateModified = std::numeric_limits<double>::infinity();
        QVERIFY(!tryEncode(d));
    }

    void newScriptId() {
        const QString a = Script::newScriptId();
        const QString b = Script::newScriptId();
        // 32 hex digits and 4 hyphens make 36, which leaves no room for the braces QUuid adds by
        // default.
        QCOMPARE(a.size(), 36);
        QVERIFY(a != b);
        // fromString gives a null id for malformed text, so this confirms the format beyond its
        // length.
        QVERIFY(!QUuid::fromString(a).isNull());
        // Pins the hex letters to upper case; ids are compared as text, where case would matter.
        QCOMPARE(a, a.toUpper());
    }
};

VIVEVOD_REGISTER_TEST(ScriptDataTest);
#include "ScriptDataTest.moc"

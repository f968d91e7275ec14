/*
 * Pins the JSON form, equality and hashing of ScriptElement, along with the string names of the
 * element kinds and text sources it relies on. The tests build a value or a JSON text, pass it
 * through encode and decode helpers, and compare the outcome with exact bytes, a value, or an
 * error code and path. Because bytes are compared exactly, key order and the omission of absent
 * fields are part of the contract held here. The tests share no mutable state, so they do not
 * depend on the order in which they run.
 */
#include "model/ElementType.h"
#include "model/ScriptElement.h"
#include "model/TextAuthorship.h"

#include "ModelTestHelpers.h"
#include "support/TestRegistry.h"

#include <QSet>
#include <QTest>

using namespace vivevod;
using namespace vivevod::modeltest;
using Code = json::DecodeError::Code;

namespace {

// Sets the ten keys that appear in the JSON pinned by fullElementRoundTrip, so a value changed
// here must change in that text too. The id must also stay different from "E2", which
// equalityAndHash gives to its copy to make it unequal.
ScriptElement fullElement() {
    ScriptElement e;
    e.id = QStringLiteral("E1");
    e.type = ElementType::sceneHeading;
    e.content = QStringLiteral("INT. HOUSE - DAY");
    e.sceneNumber = QStringLiteral("12A");
    e.level = 2;
    // An explicit false differs from an unset flag: it is written as "isCentered":false, while an
    // unset flag leaves no key at all.
    e.isCentered = false;
    // The braces nest as struct, map, map entry, then list of pairs. Key "2" holds two pairs,
    // which are written as [[0,4],[6,3]].
    e.revisions = RevisionRanges{{{QStringLiteral("2"), {{0, 4}, {6, 3}}}}};
    e.nextElementIsDualDialogue = true;
    e.forced = true;
    e.authorship = AuthorshipRanges{{{QStringLiteral("ai"), {{5, 5}}}}};
    return e;
}

}  // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// itself: it supplies the rows for the slot with the same name minus the suffix.
class ScriptElementTest : public QObject {
    Q_OBJECT

  private slots:
    void elementTypeRawValues() {
        // The position in this table is also the expected numeric value of the enumerator, so a
        // kind added in the middle shifts the entries after it. For example, "action" at index 1
        // requires ElementType::action to have the value 1.
        const char* expected[] = {"sceneHeading",
                                  "action",
                                  "character",
                                  "dialogue",
                                  "parenthetical",
                                  "transition",
                                  "dualDialogue",
                                  "dualDialogueCharacter",
                                  "dualDialogueParenthetical",
                                  "pageBreak",
                                  "lyric",
                                  "synopsis",
                                  "section",
                                  "None"};
        // This must come before the loop: the loop is bounded by allElementTypes, and a failed
        // QCOMPARE leaves the function before a longer list could index past the 14 expected
        // names.
        QCOMPARE(allElementTypes.size(), std::size_t(14));
        for (std::size_t i = 0; i < allElementTypes.size(); ++i) {
            const ElementType t = allElementTypes[i];
            QCOMPARE(static_cast<std::size_t>(t), i);
            QCOMPARE(rawValue(t), QString::fromLatin1(expected[i]));
            QCOMPARE(elementTypeFromRawValue(QString::fromLatin1(expected[i])), t);
            QCOMPARE(elementTypeFromRawValue(std::string_view(expected[i])), t);
        }
        // Lookup is exact. A change of case or a trailing space gives nullopt, and so does a null
        // string, which does not fall back to the kind whose raw value is "None".
        QCOMPARE(elementTypeFromRawValue(QStringLiteral("none")), std::nullopt);
        QCOMPARE(elementTypeFromRawValue(QStringLiteral("Dialogue")), std::nullopt);
        QCOMPARE(elementTypeFromRawValue(QStringLiteral("action ")), std::nullopt);
        QCOMPARE(elementTypeFromRawValue(QString()), std::nullopt);
    }

    void elementTypePredicates() {
        // Collecting the kinds that answer yes and comparing whole sets catches a wrong yes as
        // well as a wrong no. The groups may overlap: dualDialogueCharacter is both a cue and a
        // right column kind.
        QSet<ElementType> cues, parens, bodies, right;
        for (ElementType t : allElementTypes) {
            if (isAnyCharacterCue(t))
                cues.insert(t);
            if (isAnyParenthetical(t))
                parens.insert(t);
            if (isAnyDialogueBody(t))
                bodies.insert(t);
            if (isRightColumnDualDialogue(t))
                right.insert(t);
        }
        QCOMPARE(cues,
                 (QSet<ElementType>{ElementType::character, ElementType::dualDialogueCharacter}));
        QCOMPARE(parens, (QSet<ElementType>{ElementType::parenthetical,
                                            ElementType::dualDialogueParenthetical}));
        QCOMPARE(bodies, (QSet<ElementType>{ElementType::dialogue, ElementType::dualDialogue}));
        QCOMPARE(right,
                 (QSet<ElementType>{ElementType::dualDialogue, ElementType::dualDialogueCharacter,
                                    ElementType::dualDialogueParenthetical}));
    }

    // The kinds of dual dialogue's two columns map onto each other; every other kind stays.
    void elementTypeColumns() {
        const std::pair<ElementType, ElementType> pairs[] = {
            {ElementType::character, ElementType::dualDialogueCharacter},
            {ElementType::dialogue, ElementType::dualDialogue},
            {ElementType::parenthetical, ElementType::dualDialogueParenthetical}};
        for (const auto& [ordinary, rightHand] : pairs) {
            QCOMPARE(rightHandKind(ordinary), rightHand);
            // Mapping a kind that is already in the target column must leave it alone, so callers
            // can apply either function without first checking which column they have.
            QCOMPARE(rightHandKind(rightHand), rightHand);
            QCOMPARE(ordinaryKind(rightHand), ordinary);
            QCOMPARE(ordinaryKind(ordinary), ordinary);
        }
        for (ElementType t : allElementTypes) {
            // The three predicates cover the six kinds in the pairs above, so this branch checks
            // the other eight, such as sceneHeading and pageBreak.
            if (!isAnyCharacterCue(t) && !isAnyDialogueBody(t) && !isAnyParenthetical(t)) {
                QCOMPARE(rightHandKind(t), t);
                QCOMPARE(ordinaryKind(t), t);
            }
        }
    }

    void textAuthorship() {
        QCOMPARE(rawValue(TextAuthorship::ai), QStringLiteral("ai"));
        QCOMPARE(textAuthorshipFromRawValue(u"ai"), TextAuthorship::ai);
        // The two parsers differ only on "pasted" among the inputs tried here: the strict one
        // rejects it, while the stored one reads it as ai. Neither tolerance extends to case, as
        // "AI" still gives nullopt from the stored parser.
        QCOMPARE(textAuthorshipFromRawValue(u"pasted"), std::nullopt);
        QCOMPARE(textAuthorshipFromStoredRawValue(u"ai"), TextAuthorship::ai);
        QCOMPARE(textAuthorshipFromStoredRawValue(u"pasted"), TextAuthorship::ai);
        QCOMPARE(textAuthorshipFromStoredRawValue(u"AI"), std::nullopt);
        QCOMPARE(textAuthorshipFromStoredRawValue(u"human"), std::nullopt);

        json::Writer w;
        toJson(TextAuthorship::ai, w);
        QCOMPARE(*w.finish(), QByteArray("\"ai\""));
        auto ok = decodeWith<TextAuthorship>("\"ai\"", textAuthorshipFromJson);
        QVERIFY(ok);
        // JSON decoding follows the strict parser, so "pasted" is a string of the right type with
        // an unacceptable value, hence DataCorrupted and not TypeMismatch.
        auto pasted = decodeWith<TextAuthorship>("\"pasted\"", textAuthorshipFromJson);
        QVERIFY(!pasted);
        QCOMPARE(pasted.error().code, Code::DataCorrupted);
    }

    void fullElementRoundTrip() {
        const ScriptElement e = fullElement();
        const QByteArray bytes = encode(e);
        // Keys are written in alphabetical order at each level, whatever order the fields were
        // assigned in. A new field therefore has to be placed by name in this text.
        QCOMPARE(
            bytes,
            QByteArray(
                R"({"authorship":{"ranges":{"ai":[[5,5]]}},"content":"INT. HOUSE - DAY",)"
                R"("forced":true,"id":"E1","isCentered":false,"level":2,)"
                R"("nextElementIsDualDialogue":true,"revisions":{"ranges":{"2":[[0,4],[6,3]]}},)"
                R"("sceneNumber":"12A","type":"sceneHeading"})"));
        auto back = decode<ScriptElement>(bytes);
        // The conditional matters because the message argument can be evaluated even when the
        // check passes, and a successful result has no error to describe.
        QVERIFY2(back, back ? "" : qPrintable(describe(back.error())));
        QCOMPARE(*back, e);
        QCOMPARE(qHash(*back), qHash(e));
    }

    void everyKindRoundTrips() {
        for (ElementType t : allElementTypes) {
            ScriptElement e;
            e.type = t;
            const QByteArray bytes = encode(e);
            // With only the type set, the output holds a single key, which shows that type is
            // written even when it has its default value and that unset fields are skipped.
            QCOMPARE(bytes, "{\"type\":\"" + rawValue(t).toUtf8() + "\"}");
            auto back = decode<ScriptElement>(bytes);
            QVERIFY(back);
            QCOMPARE(*back, e);
        }
    }

    void nullAndMissingReadAsAbsent() {
        // Null reads like a missing key, unknown keys are skipped, and key names are
        // case-sensitive, so "Content" does not fill content. The result equals a default element,
        // whose type is action.
        auto e = decode<ScriptElement>(
            R"({"type":"action","content":null,"id":null,"sceneNumber":null,"level":null,)"
            R"("isCentered":null,"revisions":null,"nextElementIsDualDialogue":null,)"
            R"("forced":null,"authorship":null,"extra":{"x":1},"Content":"ignored"})");
        QVERIFY(e);
        QCOMPARE(*e, ScriptElement{});
        QVERIFY(!e->content.has_value());
        QCOMPARE(encode(*e), QByteArray(R"({"type":"action"})"));
    }

    void emptyContentStaysPresent() {
        auto e = decode<ScriptElement>(R"({"type":"action","content":""})");
        QVERIFY(e);
        // Qt treats a null QString and an empty one as equal, so this comparison accepts either
        // inside the optional; what counts is that the optional is engaged.
        QCOMPARE(e->content, std::optional<QString>(QString()));
        QVERIFY(e->content.has_value());
        QCOMPARE(encode(*e), QByteArray(R"({"content":"","type":"action"})"));
    }

    void typeNoneWithCapital() {
        auto e = decode<ScriptElement>(R"({"type":"None"})");
        QVERIFY(e);
        QCOMPARE(e->type, ElementType::none);
    }

    // The codes separate three causes: a required key that is missing or null is KeyNotFound, a
    // wrong JSON type is TypeMismatch, and a right type with an unusable value is DataCorrupted.
    // Thus level "2" is a mismatch but 2.5 is corrupted.
    void readFailures_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Code>("code");
        QTest::addColumn<QString>("path");
        QTest::newRow("type missing")
            << QByteArray(R"({"content":"x"})") << Code::KeyNotFound << "type";
        QTest::newRow("type null") << QByteArray(R"({"type":null})") << Code::KeyNotFound << "type";
        QTest::newRow("type lower-case none")
            << QByteArray(R"({"type":"none"})") << Code::DataCorrupted << "type";
        QTest::newRow("type capitalised")
            << QByteArray(R"({"type":"Dialogue"})") << Code::DataCorrupted << "type";
        QTest::newRow("type a number")
            << QByteArray(R"({"type":3})") << Code::TypeMismatch << "type";
        QTest::newRow("level a string")
            << QByteArray(R"({"type":"section","level":"2"})") << Code::TypeMismatch << "level";
        QTest::newRow("level fractional")
            << QByteArray(R"({"type":"section","level":2.5})") << Code::DataCorrupted << "level";
        QTest::newRow("content a number")
            << QByteArray(R"({"type":"action","content":1})") << Code::TypeMismatch << "content";
        QTest::newRow("forced a number")
            << QByteArray(R"({"type":"action","forced":1})") << Code::TypeMismatch << "forced";
        QTest::newRow("revisions without ranges")
            << QByteArray(R"({"type":"action","revisions":{}})") << Code::KeyNotFound
            << "revisions.ranges";
        QTest::newRow("authorship without ranges")
            << QByteArray(R"({"type":"action","authorship":{"Ranges":{}}})") << Code::KeyNotFound
            << "authorship.ranges";
        QTest::newRow("revisions not an object")
            << QByteArray(R"({"type":"action","revisions":[]})") << Code::TypeMismatch
            << "revisions";
        // Paths join keys with dots and put array positions in brackets. Here 1 is the map key,
        // [0] the first pair and [1] its second number, the 1.5. A failure at the root has an
        // empty path.
        QTest::newRow("fraction inside a pair")
            << QByteArray(R"({"type":"action","revisions":{"ranges":{"1":[[0,1.5]]}}})")
            << Code::DataCorrupted << "revisions.ranges.1[0][1]";
        QTest::newRow("string inside a pair")
            << QByteArray(R"({"type":"action","authorship":{"ranges":{"ai":[[0,"1"]]}}})")
            << Code::TypeMismatch << "authorship.ranges.ai[0][1]";
        QTest::newRow("list not an array")
            << QByteArray(R"({"type":"action","authorship":{"ranges":{"ai":{}}}})")
            << Code::TypeMismatch << "authorship.ranges.ai";
        QTest::newRow("element not an object")
            << QByteArray(R"(["action"])") << Code::TypeMismatch << "";
    }
    void readFailures() {
        QFETCH(QByteArray, json);
        QFETCH(Code, code);
        QFETCH(QString, path);
        auto e = decode<ScriptElement>(json);
        QVERIFY(!e);
        QCOMPARE(e.error().code, code);
        QCOMPARE(e.error().path, path);
    }

    void wholeNumbersCount() {
        // Integers are judged by value and not by spelling, so 2.0 and 1e0 are accepted as 2 and
        // 1, in contrast to the fractional rows in readFailures_data.
        auto e = decode<ScriptElement>(
            R"({"type":"section","level":2.0,"revisions":{"ranges":{"1":[[1e0,2.0]]}}})");
        QVERIFY(e);
        QCOMPARE(e->level, std::optional<std::int64_t>(2));
        QCOMPARE(e->revisions->ranges.at(QStringLiteral("1")), (MarkRangeList{{1, 2}}));
    }

    void emptyRangesArePresent() {
        auto e = decode<ScriptElement>(R"({"type":"action","revisions":{"ranges":{}}})");
        QVERIFY(e);
        QVERIFY(e->revisions.has_value());
        // Present and empty are separate questions: the field is set and is written back as
        // "ranges":{}, yet isEmpty holds because the map has no keys.
        QVERIFY(e->revisions->isEmpty());
        QCOMPARE(encode(*e), QByteArray(R"({"revisions":{"ranges":{}},"type":"action"})"));
        QVERIFY(*e != ScriptElement{});
    }

    void keyWithEmptyListIsNotEmpty() {
        // isEmpty looks at the keys and not at the length of their lists, so key "1" with no pairs
        // still counts and must survive a round trip.
        RevisionRanges r{{{QStringLiteral("1"), {}}}};
        QVERIFY(!r.isEmpty());
        QCOMPARE(encode(r), QByteArray(R"({"ranges":{"1":[]}})"));
        auto back = roundTrip(r);
        QVERIFY(back);
        QCOMPARE(*back, r);
    }

    void rangesKeptAsRead() {
        // Legacy "pasted", an unknown source, a non-numeric level, and lists that are not pairs:
        // all carried unchanged.
        const QByteArray json =
            R"({"authorship":{"ranges":{"other":[[1,1]],"pasted":[[0,4]]}},)"
            R"("revisions":{"ranges":{"-1":[[0,1,2]],"3":[[-1,0]],"x":[[]]}},"type":"dialogue"})";
        auto e = decode<ScriptElement>(json);
        QVERIFY(e);
        // Decoding an element keeps "pasted" as a plain map key; it is not folded into "ai" the
        // way textAuthorshipFromStoredRawValue does.
        QCOMPARE(e->authorship->ranges.at(QStringLiteral("pasted")), (MarkRangeList{{0, 4}}));
        QCOMPARE(e->revisions->ranges.at(QStringLiteral("-1")), (MarkRangeList{{0, 1, 2}}));
        // The inner braces make one empty list, matching [[]], which is different from a list with
        // no entries.
        QCOMPARE(e->revisions->ranges.at(QStringLiteral("x")), (MarkRangeList{{}}));
        // This byte comparison works only because the input is already compact and has its keys in
        // the writer's order, including "-1", "3", "x" inside ranges.
        QCOMPARE(encode(*e), json);
    }

    void equalityAndHash() {
        const ScriptElement a = fullElement();
        ScriptElement b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(std::hash<ScriptElement>{}(a), std::hash<ScriptElement>{}(b));

        b.id = QStringLiteral("E2");
        QVERIFY(a != b);

        ScriptElement absent;
        ScriptElement empty;
        empty.content = QString();
        QVERIFY(absent != empty);
        // Unequal values may normally share a hash, so this asks for more than the hash contract:
        // qHash has to take account of whether content is present, not just its text.
        QVERIFY(qHash(absent) != qHash(empty));

        ScriptElement noRevisions;
        ScriptElement emptyRevisions;
        emptyRevisions.revisions = RevisionRanges{};
        QVERIFY(noRevisions != emptyRevisions);

        // Revision and authorship marks are different fields.
        ScriptElement r;
        r.revisions = RevisionRanges{{{QStringLiteral("ai"), {{0, 1}}}}};
        ScriptElement au;
        au.authorship = AuthorshipRanges{{{QStringLiteral("ai"), {{0, 1}}}}};
        // Both elements hold the same key and pairs, so only the field they sit in can tell them
        // apart, for equality and for the hash.
        QVERIFY(r != au);
        QVERIFY(qHash(r) != qHash(au));

        // Pair order matters.
        RevisionRanges p{{{QStringLiteral("1"), {{0, 1}, {2, 1}}}}};
        RevisionRanges q{{{QStringLiteral("1"), {{2, 1}, {0, 1}}}}};
        QVERIFY(p != q);

        // Five values go in and the repeated a collapses, leaving four. This needs qHash and
        // operator== to agree, and b to differ from a through its id alone.
        QSet<ScriptElement> set{a, b, absent, empty, a};
        QCOMPARE(set.size(), 4);
    }

    void elementListJson() {
        std::vector<ScriptElement> list{fullElement(), ScriptElement{}};
        json::Writer w;
        toJson(list, w);
        const QByteArray bytes = *w.finish();
        auto back = decodeWith<std::vector<ScriptElement>>(bytes, scriptElementsFromJson);
        QVERIFY(back);
        QCOMPARE(*back, list);

        auto bad = decodeWith<std::vector<ScriptElement>>(R"([{"type":"action"},{"type":"bogus"}])",
                                                          scriptElementsFromJson);
        QVERIFY(!bad);
        // In a bare array the path starts with the index, with no leading dot. One bad element
        // fails the whole list, even though element 0 is valid.
        QCOMPARE(bad.error().path, QStringLiteral("[1].type"));
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file,
// where its meta-object code has to be compiled into the same unit.
VIVEVOD_REGISTER_TEST(ScriptElementTest);
#include "ScriptElementTest.moc"

/*
 * Checks the conversion between lists of script elements and the attributed text the editor works
 * on, in both directions. The round-trip table sends its rows both through EditorBuffer directly
 * and through a loaded EditorEngine, and expects the same elements from each. Other tests look at
 * the text in between: flagged markers, notes, revision runs and the attributes of each paragraph.
 * Two tests use seeded random input and compare the result with a second, plainer way of finding
 * it. The last tests cover the pairing of dual dialogue on element lists alone.
 */
#include "EditorTestSupport.h"

#include "editor/engine/EditorBuffer.h"
#include "editor/engine/InlineFormat.h"
#include "editor/engine/RevisionType.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "fountain/FountainPatterns.h"
#include "fountain/FountainRevisionMarkers.h"
#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "model/DualDialoguePairing.h"
#include "support/TestRegistry.h"
#include "text/ScreenplayText.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>

using namespace vivevod;
using namespace vivevod::edtest;

using Elements = std::vector<ScriptElement>;

namespace {

// Takes the element by value, so the change is made to a copy and the caller's element stays as it
// was. This lets a table row set optional fields within one expression.
ScriptElement with(ScriptElement e, const std::function<void(ScriptElement&)>& change) {
    change(e);
    return e;
}

// Builds revision ranges from keys and lists of {start, length}: {"2", {{5, 3}, {13, 3}}} marks
// characters 5 to 7 and 13 to 15. The inner lists are plain vectors, not pairs, so a test can also
// pass a malformed entry such as {0, 1, 2}.
RevisionRanges revs(
    std::initializer_list<std::pair<const char*, std::vector<std::vector<std::int64_t>>>> entries) {
    RevisionRanges r;
    for (const auto& [key, list] : entries) {
        r.ranges[QString::fromLatin1(key)] = list;
    }
    return r;
}

// The same for authorship, with a single key.
AuthorshipRanges auth(const char* key, std::vector<std::vector<std::int64_t>> list) {
    AuthorshipRanges a;
    a.ranges[QString::fromLatin1(key)] = std::move(list);
    return a;
}

// The longer way round: the elements go into an engine's document and are read back from it, so
// the document must lose no more than the plain conversion does.
Elements throughDocument(const Elements& elements) {
    EditorEngine engine;
    engine.loadElements(elements);
    return engine.elements();
}

}  // namespace

// Most tests build a short list with element() and with(), convert it, and compare either the
// elements that come back or the attributes at fixed offsets. Those offsets count the characters
// of the converted text, so changing a sample text means counting them again.
class EditorBufferTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row: elements, and the elements that come back after text and back. Rows with no
    // change expected pass the same list twice.
    void roundTrip_data() {
        QTest::addColumn<Elements>("input");
        QTest::addColumn<Elements>("expected");
        const ScriptElement heading =
            with(element(ElementType::sceneHeading, "INT. HOUSE - DAY"), [](ScriptElement& e) {
                e.id = QStringLiteral("h1");
                e.sceneNumber = QStringLiteral("12A");
            });
        QTest::newRow("heading keeps its fields, no bold markup")
            << Elements{heading} << Elements{heading};
        // The "#12#" in the heading stays part of its content; it is not turned into a scene
        // number.
        const Elements emphasis = {element(ElementType::action, "a **b** and *c* and _d_ ***e***"),
                                   element(ElementType::sceneHeading, "INT. *HOUSE* - DAY #12#"),
                                   element(ElementType::transition, "CUT TO:"),
                                   element(ElementType::lyric, "la **la** la"),
                                   with(element(ElementType::section, "Act *One*"),
                                        [](ScriptElement& e) { e.level = 2; })};
        QTest::newRow("emphasis relative to the base font") << emphasis << emphasis;
        // An element without content comes back with an empty one, since an empty paragraph in the
        // text cannot show the difference.
        QTest::newRow("content absent") << Elements{[] {
            ScriptElement e;
            e.type = ElementType::dialogue;
            return e;
        }()} << Elements{element(ElementType::dialogue, "")};
        // The input holds one backslash and the output two: a literal backslash is written back
        // escaped.
        QTest::newRow("lone backslash") << Elements{element(ElementType::action, "a\\b")}
                                        << Elements{element(ElementType::action, "a\\\\b")};
        // An emphasis marker that is never closed runs to the end of the text, and writing it back
        // adds the missing closing marker.
        QTest::newRow("unclosed marker") << Elements{element(ElementType::action, "*abc")}
                                         << Elements{element(ElementType::action, "*abc*")};
        // The nesting order of markers is not remembered. They are written again from the
        // attributes in one fixed order, so the underline ends up inside the italics.
        QTest::newRow("marker order") << Elements{element(ElementType::action, "_*a*_")}
                                      << Elements{element(ElementType::action, "*_a_*")};
        // Markup inside the content turns into a range: "new words" is characters 0 to 8, so {0,
        // 9} under generation 2, and the markers leave the text.
        QTest::newRow("revision markup")
            << Elements{element(ElementType::action, "{{r id:2,type:add}}new words{{/r}} old")}
            << Elements{with(element(ElementType::action, "new words old"), [](ScriptElement& e) {
                   e.revisions = revs({{"2", {{0, 9}}}});
               })};
        // Ranges count the text without its emphasis markers. "Sam said " is 9 characters, so
        // "yes" starts at 9, although it stands at 13 in the content that comes back.
        QTest::newRow("revision markup after emphasis")
            << Elements{element(ElementType::action, "**Sam** said {{r id:3,type:add}}yes{{/r}}")}
            << Elements{
                   with(element(ElementType::action, "**Sam** said yes"), [](ScriptElement& e) {
                       e.revisions = revs({{"3", {{9, 3}}}});
                   })};
        // The authorship run {5, 7} covers "new and" and so overlaps the revision run on "new" (5
        // to 7). Each kind of mark must keep its own borders where the runs split.
        const Elements marks = {
            with(element(ElementType::dialogue, "Some new and old words"), [](ScriptElement& e) {
                e.revisions = revs({{"1", {{0, 4}}}, {"2", {{5, 3}, {13, 3}}}});
                e.authorship = auth("ai", {{5, 7}});
            })};
        QTest::newRow("revision and authorship runs") << marks << marks;
        // A key of the form "2:1" is generation 2 with type 1. The typed part "struck" is listed
        // under the plain key as well, whose range {0, 11} covers it and the untyped " text" after
        // it.
        const Elements typed = {
            with(element(ElementType::action, "struck text here"), [](ScriptElement& e) {
                e.revisions = revs({{"2", {{0, 11}}}, {"2:1", {{0, 6}}}});
            })};
        QTest::newRow("revision types") << typed << typed;
        // Fields that say nothing come back absent. The level goes because this is an action, and
        // the dual-dialogue flag because no dual cue follows.
        QTest::newRow("flags false are absent")
            << Elements{with(element(ElementType::action, "x"),
                             [](ScriptElement& e) {
                                 e.isCentered = false;
                                 e.forced = false;
                                 e.sceneNumber = QString();
                                 e.level = 3;
                                 e.nextElementIsDualDialogue = true;
                             })}
            << Elements{element(ElementType::action, "x")};
        // The old key "pasted" is read as "ai", and "human" is dropped, as text without a mark.
        QTest::newRow("legacy authorship key")
            << Elements{with(element(ElementType::action, "abcdef"),
                             [](ScriptElement& e) {
                                 e.authorship = AuthorshipRanges{};
                                 e.authorship->ranges[QStringLiteral("pasted")] = {{1, 2}};
                                 e.authorship->ranges[QStringLiteral("human")] = {{3, 2}};
                             })}
            << Elements{with(element(ElementType::action, "abcdef"), [](ScriptElement& e) {
                   e.authorship = auth("ai", {{1, 2}});
               })};
        // The stray text keeps its id, scene number and revision when its type changes to action.
        // The blank one keeps nothing but its type: both its id and its empty content are gone.
        QTest::newRow("none with text is kept as action, a blank none keeps its type")
            << Elements{with(element(ElementType::none, "stray"),
                             [](ScriptElement& e) {
                                 e.id = QStringLiteral("n1");
                                 e.sceneNumber = QStringLiteral("4");
                                 e.revisions = revs({{"1", {{0, 2}}}});
                             }),
                        with(element(ElementType::none, ""),
                             [](ScriptElement& e) { e.id = QStringLiteral("n2"); })}
            << Elements{with(element(ElementType::action, "stray"),
                             [](ScriptElement& e) {
                                 e.id = QStringLiteral("n1");
                                 e.sceneNumber = QStringLiteral("4");
                                 e.revisions = revs({{"1", {{0, 2}}}});
                             }),
                        [] {
                            ScriptElement e;
                            e.type = ElementType::none;
                            return e;
                        }()};
        const Elements dual = {element(ElementType::character, "BOB"),
                               element(ElementType::dialogue, "Hi."),
                               element(ElementType::action, ""),
                               with(element(ElementType::dualDialogueCharacter, "ALICE"),
                                    [](ScriptElement& e) { e.forced = true; }),
                               element(ElementType::dualDialogue, "Hello.")};
        Elements dualExpected = dual;
        // The flag on the first cue is worked out while reading: the input does not have it, and
        // the empty action between the two speeches does not prevent it.
        dualExpected[0].nextElementIsDualDialogue = true;
        QTest::newRow("dual dialogue pairs") << dual << dualExpected;
        // The caret the text shows is markup: a name saved with it by an earlier build comes
        // back without it.
        Elements caretSaved = dual;
        caretSaved[3].content = QStringLiteral("ALICE ^ ");
        QTest::newRow("dual cue saved with its caret") << caretSaved << dualExpected;
        // A section saved with its marks and without a level by an earlier build takes its level
        // from them. A synopsis keeps every character: its "=" cannot be told from text that
        // begins with one.
        QTest::newRow("outline marks saved in the text")
            << Elements{element(ElementType::section, "## Act Two"),
                        element(ElementType::synopsis, "= Maya finds the letter.")}
            << Elements{with(element(ElementType::section, "Act Two"),
                             [](ScriptElement& e) { e.level = 2; }),
                        element(ElementType::synopsis, "= Maya finds the letter.")};
        // Text read from a file is all text, whatever it begins with.
        const Elements outlineText = {with(element(ElementType::section, "#1 Cold open"),
                                           [](ScriptElement& e) { e.level = 3; }),
                                      element(ElementType::synopsis, "=> later, the roof"),
                                      with(element(ElementType::section, "# Act"),
                                           [](ScriptElement& e) { e.forced = true; })};
        // What sets these apart from the row before is the level or the forced flag. An element
        // that has either keeps its leading "#" as text, while "## Act Two", with neither, has its
        // marks taken as level 2.
        QTest::newRow("outline text that begins with its marks") << outlineText << outlineText;
        // Several of these texts hold characters that also serve as markers. The "<" that ends the
        // transition must stay in its content, while the ">" and "<" put around the centred action
        // must not get into that one.
        const Elements forcedTypes = {
            with(element(ElementType::sceneHeading, "the kitchen"),
                 [](ScriptElement& e) { e.forced = true; }),
            with(element(ElementType::action, "BOB"), [](ScriptElement& e) { e.forced = true; }),
            with(element(ElementType::character, "McCLANE"),
                 [](ScriptElement& e) { e.forced = true; }),
            with(element(ElementType::transition, "THE END <"),
                 [](ScriptElement& e) { e.forced = true; }),
            with(element(ElementType::action, "THE END"),
                 [](ScriptElement& e) { e.isCentered = true; }),
            with(element(ElementType::section, "Part"), [](ScriptElement& e) { e.level = 1; }),
            element(ElementType::synopsis, "They meet."),
            element(ElementType::pageBreak, "==="),
            element(ElementType::action, "see [[a note]] here")};
        QTest::newRow("forced, centred and other types") << forcedTypes << forcedTypes;
    }

    // Runs each row three ways: through the buffer alone, through a document, and once more from
    // the expected list.
    void roundTrip() {
        QFETCH(Elements, input);
        QFETCH(Elements, expected);
        const AttributedString text = EditorBuffer::attributedString(input);
        VIVEVOD_COMPARE_ELEMENTS(EditorBuffer::elements(text), expected);
        VIVEVOD_COMPARE_ELEMENTS(throughDocument(input), expected);
        // A second conversion changes nothing further.
        VIVEVOD_COMPARE_ELEMENTS(EditorBuffer::elements(EditorBuffer::attributedString(expected)),
                                 expected);
    }

    // No paragraph and an empty paragraph are different things. An empty list gives an empty text,
    // but one element without text still gives a line feed, and that character carries its type.
    void emptyListsAndTexts() {
        QVERIFY(EditorBuffer::attributedString({}).isEmpty());
        QVERIFY(EditorBuffer::elements(AttributedString()).empty());
        const AttributedString text =
            EditorBuffer::attributedString({element(ElementType::dialogue, "")});
        QCOMPARE(text.text(), QStringLiteral("\n"));
        QCOMPARE(textattr::elementType(text.attributes(0)), ElementType::dialogue);
    }

    // Centring is shown with markers that are part of the text but flagged as not being content.
    // In ">THE END<" and its line feed, the markers stand at 0 and 8, the words at 1 to 7 and the
    // line feed at 9.
    void centredParagraphs() {
        ScriptElement centred = element(ElementType::action, "THE END");
        centred.isCentered = true;
        const AttributedString text = EditorBuffer::attributedString({centred});
        QCOMPARE(text.text(), QStringLiteral(">THE END<\n"));
        QVERIFY(textattr::isTrue(text.attributes(0), TextAttributeKey::forceMarkerChar));
        QVERIFY(textattr::isTrue(text.attributes(8), TextAttributeKey::forceMarkerChar));
        QVERIFY(!textattr::isTrue(text.attributes(1), TextAttributeKey::forceMarkerChar));
        QVERIFY(!textattr::isTrue(text.attributes(9), TextAttributeKey::forceMarkerChar));
        ScriptElement empty = element(ElementType::action, "");
        empty.isCentered = true;
        const AttributedString emptyText = EditorBuffer::attributedString({empty});
        // With no words to enclose, no markers are added. The centring then lives only in an
        // attribute on the line feed, and reading must find it there.
        QCOMPARE(emptyText.text(), QStringLiteral("\n"));
        QVERIFY(textattr::isTrue(emptyText.attributes(0), TextAttributeKey::isCentered));
        VIVEVOD_COMPARE_ELEMENTS(EditorBuffer::elements(emptyText), Elements{empty});
    }

    // A dual-dialogue cue shows its caret as a marker, as typing shows it: a stored name gets
    // " ^", a name that holds its caret keeps that one.
    void dualCuesShowTheirCaret_data() {
        QTest::addColumn<QString>("content");
        QTest::newRow("name only") << "MAYA";
        QTest::newRow("name and caret") << "MAYA ^";
        QTest::newRow("caret and blanks") << "MAYA ^  ";
    }
    void dualCuesShowTheirCaret() {
        QFETCH(QString, content);
        const AttributedString text =
            EditorBuffer::attributedString({element(ElementType::dualDialogueCharacter, content)});
        QVERIFY2(text.text().startsWith(QStringLiteral("MAYA ^")), qPrintable(text.text()));
        // A name that brings its own caret must not be given a second one.
        QCOMPARE(text.text().count(QLatin1Char('^')), 1);
        // In "MAYA ^" the caret is at 5 and the blank before it at 4. Only the caret is flagged as
        // a marker.
        QVERIFY(textattr::isTrue(text.attributes(5), TextAttributeKey::forceMarkerChar));
        QVERIFY(!textattr::isTrue(text.attributes(4), TextAttributeKey::forceMarkerChar));
    }

    // Builds a text by hand in the state that typing and a pending proposal leave it, and checks
    // what is read as content: the flagged "@" is left out, though the cue stays forced.
    void typedMarkersAndProposals() {
        AttributedString text;
        TextAttributes cue = EditorBuffer::attributes(
            with(element(ElementType::character, ""), [](ScriptElement& e) { e.forced = true; }));
        // The marker has all the attributes of its cue plus the flag, so both runs belong to the
        // same paragraph and element.
        TextAttributes marker = cue;
        textattr::set(marker, TextAttributeKey::forceMarkerChar, true);
        text.append(QStringLiteral("@"), marker);
        text.append(QStringLiteral("BOB\n"), cue);
        TextAttributes proposal = EditorBuffer::attributes(element(ElementType::action, ""));
        // The proposed paragraph and the one it would replace share the id "p1". Reading skips the
        // proposal and keeps the original, so a pending proposal does not reach the elements.
        textattr::set(proposal, TextAttributeKey::proposedEdit, QStringLiteral("p1"));
        text.append(QStringLiteral("proposed\n"), proposal);
        TextAttributes original = EditorBuffer::attributes(element(ElementType::action, ""));
        textattr::set(original, TextAttributeKey::proposedEditOriginal, QStringLiteral("p1"));
        // The last paragraph is read even though no line feed ends it.
        text.append(QStringLiteral("original"), original);  // no final line feed
        const Elements out = EditorBuffer::elements(text);
        Elements expected = {
            with(element(ElementType::character, "BOB"), [](ScriptElement& e) { e.forced = true; }),
            element(ElementType::action, "original")};
        VIVEVOD_COMPARE_ELEMENTS(out, expected);
    }

    void revisionMarkupThatStays_data() {
        QTest::addColumn<QString>("content");
        QTest::newRow("space after id") << "{{r id: 2, type: add}}x{{/r}}";
        QTest::newRow("id zero") << "{{r id:0,type:add}}x{{/r}}";
        QTest::newRow("id not a number") << "{{r id:x2,type:add}}x{{/r}}";
    }

    // Markup that does not fit the marker form is ordinary text. It comes back unchanged and the
    // ranges are absent, not merely empty.
    void revisionMarkupThatStays() {
        QFETCH(QString, content);
        const auto [clean, ranges] = stripFountainRevisionMarkers(content);
        QCOMPARE(clean, content);
        QVERIFY(!ranges);
    }

    // The text has 4 characters and each range fails for its own reason: "x" is no number, {5, 3}
    // starts past the end, {0, 0} is empty, {-1, 2} starts before the text and {0, 1, 2} is not a
    // pair. They are skipped without an error.
    void inapplicableRangesAddNoRun() {
        AttributedString text(QStringLiteral("abcd"), TextAttributes());
        EditorBuffer::applyRevisions(
            revs({{"x", {{0, 3}}}, {"1", {{5, 3}, {0, 0}, {-1, 2}, {0, 1, 2}}}}), text);
        QVERIFY(!EditorBuffer::extractRevisionRanges(TextRange{0, 4}, 0, text));
        // A sign in front of the number is accepted when reading the key, but the range is written
        // back under the plain "2".
        EditorBuffer::applyRevisions(revs({{"+2", {{1, 2}}}}), text);
        const auto back = EditorBuffer::extractRevisionRanges(TextRange{0, 4}, 0, text);
        QVERIFY(back);
        QCOMPARE(back->ranges, (revs({{"2", {{1, 2}}}}).ranges));
    }

    // A deletion suggestion is still one after saving to the project format and reading back.
    void revisionTypeSurvivesSaveAndReload() {
        AttributedString text =
            EditorBuffer::attributedString({element(ElementType::action, "keep cut")});
        // The range {5, 3} is the word "cut". Level and type are set together, because the saved
        // key is made from both.
        text.modifyAttributes(TextRange{5, 3}, [](TextAttributes& a) {
            textattr::set(a, TextAttributeKey::revisionLevel, 3);
            textattr::set(a, TextAttributeKey::revisionType, int(RevisionType::deletionSuggestion));
        });
        const Elements saved = EditorBuffer::elements(text);
        QCOMPARE(saved.size(), std::size_t(1));
        QVERIFY(saved[0].revisions);
        json::Writer writer(json::Writer::Style::Canonical);
        saved[0].toJson(writer);
        const auto bytes = writer.finish();
        QVERIFY(bytes);
        auto document = json::Document::parse(*bytes);
        QVERIFY(document);
        json::DecodeContext context;
        const ScriptElement reread = ScriptElement::fromJson(document->root(), context);
        // fromJson() returns an element in any case. Whether decoding went wrong shows only in the
        // context, so it is checked before the element is used.
        QVERIFY(!context.failed());
        const AttributedString reloaded = EditorBuffer::attributedString({reread});
        // Offset 6 is inside "cut". The type was set from the enum but is compared with the plain
        // number 1, because that number is what gets saved: renumbering the enum would change the
        // meaning of stored scripts, and this line would fail.
        QCOMPARE(textattr::integer(reloaded.attributes(6), TextAttributeKey::revisionType),
                 std::optional<std::int64_t>(1));
        QCOMPARE(textattr::integer(reloaded.attributes(6), TextAttributeKey::revisionLevel),
                 std::optional<std::int64_t>(3));
        // Offset 2 is inside "keep", which must not have picked up the revision.
        QVERIFY(!textattr::has(reloaded.attributes(2), TextAttributeKey::revisionLevel));
        // Readers that only know generation keys still see a generation-3 revision there.
        QCOMPARE(reread.revisions->ranges.at(QStringLiteral("3")), (MarkRangeList{{5, 3}}));
    }

    void notesAreFlagged() {
        const AttributedString text =
            EditorBuffer::attributedString({element(ElementType::action, "see [[a note]] here")});
        // The flag covers the brackets too: "[[" starts at 4 and "]]" ends at 13. The loop also
        // passes over the line feed, which must stay unflagged.
        for (qsizetype i = 0; i < text.length(); ++i) {
            QCOMPARE(textattr::isTrue(text.attributes(i), TextAttributeKey::folNote),
                     i >= 4 && i < 14);
        }
    }

    // Paragraphs of one type share its font and colour; each keeps its own id, scene number,
    // level and marks.
    void eachParagraphKeepsItsElementsAttributes() {
        // Types repeat with different fields on purpose: an action with nothing set stands before
        // and after ones that are forced or centred, and two sections differ only in level.
        // Attributes carried over from an earlier paragraph of the same type would show up as a
        // difference.
        const Elements elements = {
            with(element(ElementType::sceneHeading, "INT. A"),
                 [](ScriptElement& e) {
                     e.id = QStringLiteral("a");
                     e.sceneNumber = QStringLiteral("1");
                 }),
            element(ElementType::action, "plain"),
            with(element(ElementType::action, "forced"),
                 [](ScriptElement& e) {
                     e.forced = true;
                     e.id = QStringLiteral("b");
                 }),
            with(element(ElementType::action, "centred"),
                 [](ScriptElement& e) { e.isCentered = true; }),
            with(element(ElementType::section, "Act"), [](ScriptElement& e) { e.level = 2; }),
            with(element(ElementType::section, "Scene"), [](ScriptElement& e) { e.level = 3; }),
            with(element(ElementType::sceneHeading, "EXT. B"),
                 [](ScriptElement& e) { e.sceneNumber = QStringLiteral("2"); }),
            element(ElementType::synopsis, "gist"),
            element(ElementType::action, "again"),
        };
        // Runs once without a style and once with the screenplay style, since both must give each
        // paragraph what attributes() gives for its element alone.
        for (const EditorStyleSource* style :
             {static_cast<const EditorStyleSource*>(nullptr),
              static_cast<const EditorStyleSource*>(&ScreenplayStyleSource::shared())}) {
            const AttributedString text = EditorBuffer::attributedString(elements, style);
            qsizetype start = 0;
            for (const ScriptElement& e : elements) {
                // A centred paragraph begins with its ">" marker, which has one attribute more
                // than the rest. The comparison therefore looks one character further in.
                const qsizetype at = start + (e.isCentered.value_or(false) ? 1 : 0);
                QCOMPARE(text.attributes(at), EditorBuffer::attributes(e, style));
                // The next paragraph starts after the next line feed. This holds because none of
                // the contents contains one.
                start = text.text().indexOf(QLatin1Char('\n'), start) + 1;
            }
            // Ending exactly at the length shows that there is one paragraph for each element and
            // no text left over.
            QCOMPARE(start, text.length());
        }
    }

    // On random texts, the notes flagged and the revision markers taken out are those the
    // patterns find (texts without a note or marker are passed over without searching).
    void notesAndMarkersAsThePatternsFind() {
        // A fixed seed repeats the same texts on each run, so a failure can be reproduced.
        QRandomGenerator random(1216);
        // Whole markers are mixed with broken pieces of them, so the texts also contain unclosed,
        // nested and reversed brackets, and notes interrupted by a line feed.
        const QString pieces[] = {QStringLiteral("[["),
                                  QStringLiteral("]]"),
                                  QStringLiteral("["),
                                  QStringLiteral("]"),
                                  QStringLiteral("{{r id:1, type:add}}"),
                                  QStringLiteral("{{r id:7,type:remove}}"),
                                  QStringLiteral("{{/r}}"),
                                  QStringLiteral("{{r"),
                                  QStringLiteral("{"),
                                  QStringLiteral("x"),
                                  QStringLiteral(" "),
                                  QStringLiteral("\n")};
        int notes = 0;
        int markers = 0;
        for (int round = 0; round < 3000; ++round) {
            QString content;
            // Gives 0 to 8 pieces, so the empty text is tried too.
            const int count = random.bounded(9);
            for (int i = 0; i < count; ++i) {
                content.append(pieces[random.bounded(int(std::size(pieces)))]);
            }
            AttributedString body(content, TextAttributes());
            EditorBuffer::applyNoteAttributes(body);
            // The expected flags, one for each character, taken straight from the pattern's
            // matches. applyNoteAttributes() must flag these and no others.
            std::vector<bool> inNote(std::size_t(content.size()), false);
            for (const text::Match& m : text::allMatches(FountainPatterns::noteFinder(), content)) {
                ++notes;
                std::fill_n(inNote.begin() + m.location, m.length, true);
            }
            for (qsizetype i = 0; i < content.size(); ++i) {
                QVERIFY2(textattr::isTrue(body.attributes(i), TextAttributeKey::folNote) ==
                             inNote[std::size_t(i)],
                         qPrintable(content));
            }
            const auto [clean, ranges] = stripFountainRevisionMarkers(content);
            // Without a match the content must pass through untouched. With one, the test only
            // asks that the text got shorter, since each marker taken out shortens it.
            if (text::allMatches(FountainPatterns::revisionMarker(), content).empty()) {
                QCOMPARE(clean, content);
                QVERIFY(!ranges);
            } else {
                ++markers;
                QVERIFY2(clean.size() < content.size(), qPrintable(content));
            }
        }
        // Guards the test itself: if the pieces or the pattern changed so that hardly a note or
        // marker came up, the comparisons above would pass without testing much. Notes are counted
        // one by one, markers by the texts that hold them.
        QVERIFY(notes > 100);
        QVERIFY(markers > 100);
    }

    // The editor's document keeps each paragraph's element on its block: after any edits,
    // restyling and marks, what it gives equals reading every paragraph afresh.
    void keptElementsFollowEdits() {
        // The pattern "." matches a warning with any visible text, so a Qt warning during the
        // edits fails the test even when the elements agree.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        EditorEngine engine;
        engine.loadElements(
            {element(ElementType::sceneHeading, "INT. KITCHEN - NIGHT"),
             element(ElementType::action, "Bob *cooks* eggs."),
             element(ElementType::character, "BOB"), element(ElementType::dialogue, "Ready."),
             element(ElementType::character, "ALICE ^"), element(ElementType::dialogue, "Yes."),
             element(ElementType::action, ""), element(ElementType::transition, "CUT TO:")});
        TextStorage& storage = engine.textStorage();
        // The cast picks the overload for plain attributed text, which reads the paragraphs anew.
        // Passing the storage as its own type, as the loop does below, picks the one that uses the
        // elements kept on the blocks. Without the cast both sides would be the same call and
        // could not differ.
        const auto fresh = [&] {
            return EditorBuffer::elements(static_cast<const AttributedText&>(storage));
        };
        QRandomGenerator random(9091);
        const QStringList typed = {QStringLiteral("a"),   QStringLiteral("INT. HALL - DAY"),
                                   QStringLiteral("*b*"), QStringLiteral(">C<"),
                                   QStringLiteral("!"),   QStringLiteral("BOB ^")};
        for (int step = 0; step < 300; ++step) {
            const qsizetype length = storage.length();
            // The upper bound of bounded() is exclusive, so the + 1 lets the position fall at the
            // very end of the text.
            const qsizetype at = random.bounded(int(length) + 1);
            // At most 25 characters, and no more than remain: with a length of 100 and a position
            // of 90, the span is 0 to 10. The range therefore stays inside the text.
            const qsizetype span = random.bounded(int(std::min<qsizetype>(25, length - at)) + 1);
            engine.selection().select(at, at);
            // Of the eight numbers two mean typing, so the text tends to get new material; each of
            // the other edits has one.
            switch (random.bounded(8)) {
                case 0:
                case 1:
                    typeText(engine, typed.at(random.bounded(int(typed.size()))));
                    break;
                case 2:
                    pressReturn(engine);
                    break;
                case 3:
                    pressBackspace(engine);
                    break;
                case 4:
                    pressTab(engine, random.bounded(2) == 0);
                    break;
                case 5:
                    // Sets the attribute on the storage directly, without the engine. Key and
                    // value are drawn separately, so a revision level may get the text "ai" and
                    // authorship the number 2; both ways of reading must treat such a value alike.
                    // The span may be 0.
                    storage.addAttribute(random.bounded(2) ? TextAttributeKey::revisionLevel
                                                           : TextAttributeKey::authorship,
                                         random.bounded(2) ? QVariant::fromValue<qint64>(2)
                                                           : QVariant(QStringLiteral("ai")),
                                         TextRange{at, span});
                    break;
                case 6:
                    // A selection of up to 25 characters can reach over several line feeds, so
                    // this deletion may join paragraphs.
                    engine.selection().select(at, at + span);
                    engine.applyAction(InputAction::deleteBackward(), engine.selection().range());
                    break;
                default:
                    engine.undo();
                    break;
            }
            // Compared after each step and not only at the end, so a failure names the edit that
            // made the two readings part.
            const std::vector<ScriptElement> kept = EditorBuffer::elements(storage);
            const std::vector<ScriptElement> expected = fresh();
            if (kept != expected) {
                std::size_t i = 0;
                // Finds the first element that differs. If one list is just longer, the loop stops
                // at the end of the shorter one, and show() prints "none" for the side that has no
                // such element.
                while (i < kept.size() && i < expected.size() && kept[i] == expected[i]) {
                    ++i;
                }
                const auto show = [](const std::vector<ScriptElement>& list, std::size_t k) {
                    return k < list.size() ? QStringLiteral("%1 \"%2\"")
                                                 .arg(int(list[k].type))
                                                 .arg(list[k].content.value_or(QString()))
                                           : QStringLiteral("none");
                };
                QFAIL(qPrintable(QStringLiteral("step %1, element %2: kept %3, read afresh %4")
                                     .arg(step)
                                     .arg(i)
                                     .arg(show(kept, i), show(expected, i))));
            }
        }
    }

    // The pair to find starts at the first element of each list; the column says whether that cue
    // is to be flagged. The rows vary what stands between the two cues.
    void dualDialoguePairs_data() {
        QTest::addColumn<Elements>("input");
        QTest::addColumn<bool>("paired");
        QTest::newRow("direct") << Elements{element(ElementType::character, "BOB"),
                                            element(ElementType::dialogue, "Hi."),
                                            element(ElementType::dualDialogueCharacter, "BOB2 ^")}
                                << true;
        // Blank elements do not separate the speeches: the search passes over both the empty
        // action and the empty none.
        QTest::newRow("empty action between")
            << Elements{element(ElementType::character, "BOB"), element(ElementType::action, ""),
                        element(ElementType::none, ""),
                        element(ElementType::dualDialogueCharacter, "B ^")}
            << true;
        QTest::newRow("heading stops")
            << Elements{element(ElementType::character, "BOB"),
                        element(ElementType::sceneHeading, "INT. X"),
                        element(ElementType::dualDialogueCharacter, "B ^")}
            << false;
        // The same type that is passed over when empty ends the search once it has text.
        QTest::newRow("action with text stops")
            << Elements{element(ElementType::character, "BOB"),
                        element(ElementType::action, "He runs."),
                        element(ElementType::dualDialogueCharacter, "B ^")}
            << false;
    }

    void dualDialoguePairs() {
        QFETCH(Elements, input);
        QFETCH(bool, paired);
        Elements list = input;
        markDualDialoguePairs(list);
        // An absent flag counts as not paired, so the test does not tell a missing value from a
        // false one.
        QCOMPARE(list[0].nextElementIsDualDialogue.value_or(false), paired);
    }
};

VIVEVOD_REGISTER_TEST(EditorBufferTest);
#include "EditorBufferTest.moc"

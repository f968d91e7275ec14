/*
 * Checks how paragraphs get their element type, by command or by inference from their text, and
 * what this does to text, attributes, selection and undo. Every test builds its own engine, loads
 * elements, acts through elementTypes() or keystrokes, and reads the result back from the storage,
 * the selection, the undo stack or the exported elements; no state passes between tests. Locations
 * are offsets into the whole text, where a paragraph's newline counts as one character, so the
 * paragraph after "BOB" starts at 4.
 */
#include "EditorTestSupport.h"

#include "editor/engine/InlineFormat.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// The type is stored as an attribute of the text, so one character is enough to read it.
ElementType typeAt(const EditorEngine& engine, qsizetype location) {
    return textattr::elementType(engine.textStorage().attributes(location));
}

bool flag(const EditorEngine& engine, qsizetype location, TextAttributeKey key) {
    return textattr::isTrue(engine.textStorage().attributes(location), key);
}

// The result includes the type's base font: plain text in a transition reads as bold. Compare with
// ElementStyle::baseTraits to tell the writer's emphasis from it.
EmphasisTraits traitsAt(const EditorEngine& engine, qsizetype location) {
    return InlineFormat::readTraits(engine.textStorage().attributes(location));
}

}  // namespace

class ElementTypeTest : public QObject {
    Q_OBJECT

  private slots:
    void retypingCollapsesTheSelection() {
        EditorEngine engine;
        engine.loadElements(
            {element(ElementType::action, "one"), element(ElementType::action, "two")});
        // Taken before the retyping, so that the comparison below shows whether the command
        // touched the typing attributes.
        const TextAttributes before = engine.selection().active().typingAttributes();
        engine.selection().select(1, 6);  // from the first paragraph into the second
        engine.elementTypes().set(ElementType::character, 0, true, false);
        // The text is "one\ntwo\n", so 6 lies before the "o" of "two". The caret stays at the
        // selection's end, although the paragraph retyped is the one at location 0.
        QCOMPARE(engine.selection().range(), (TextRange{6, 0}));
        QCOMPARE(engine.selection().active().typingAttributes(),
                 before);  // the end lies in the other paragraph
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Change Element Type"));
        // Now the caret is inside the paragraph being retyped, so the typing attributes have to
        // follow; otherwise the next letter typed would carry the old type.
        engine.selection().select(1, 1);
        engine.elementTypes().set(ElementType::dialogue, 0, false, false);
        QCOMPARE(textattr::elementType(engine.selection().active().typingAttributes()),
                 ElementType::dialogue);
    }

    void headingsAreUpperCasedWithNumberMarkers() {
        // The engine is given a pointer to the style. Declared first, the style is destroyed last
        // and stays valid for the engine's whole life.
        TestStyle style;
        EditorEngine engine;
        engine.style().setSource(&style);
        engine.loadElements({element(ElementType::action, "int. house - day #12#")});
        engine.elementTypes().set(ElementType::sceneHeading, 0, false, false);
        QCOMPARE(engine.textStorage().string(), QStringLiteral("INT. HOUSE - DAY #12#\n"));
        // The text has 21 characters before its newline. "#12#" fills 17 to 20, so the digits
        // count as marker as well as the two signs.
        for (qsizetype i = 0; i < 21; ++i) {
            QCOMPARE(flag(engine, i, TextAttributeKey::forceMarkerChar), i >= 17);
        }
        // Offset 18 is the digit 1: the number itself is dimmed, not just the signs around it.
        QCOMPARE(engine.textStorage().attributes(18).foreground().color(),
                 style.color(ThemeColorRole::dimGlyph));
        // Capitals by full case mapping, longer ones too; the caret keeps its place in the
        // text, and the writer's letters come back with another kind.
        engine.loadElements({element(ElementType::action, QStringLiteral("stra\u00dfe"))});
        engine.selection().select(5, 5);  // before the "e"
        engine.elementTypes().set(ElementType::sceneHeading, 0, false, false);
        QCOMPARE(engine.textStorage().string(), QStringLiteral("STRASSE\n"));
        // The sharp s at offset 4 becomes two letters, so what stood before offset 5 now stands
        // before 6. A caret kept at 5 would sit between the two S.
        QCOMPARE(engine.selection().range(), (TextRange{6, 0}));
        engine.elementTypes().set(ElementType::action, 0, false, false);
        // Lower-casing "STRASSE" could not bring the sharp s back, so the original spelling has to
        // survive the time as a heading. The caret returns from 6 to 5.
        QCOMPARE(engine.textStorage().string(), QStringLiteral("stra\u00dfe\n"));
        QCOMPARE(engine.selection().range(), (TextRange{5, 0}));
    }

    void centredMarkers() {
        EditorEngine engine;
        engine.loadElements({element(ElementType::action, ">THE END<")});
        // The last argument asks for centring. In ">THE END<" the marks are at 0 and 8; offset 4,
        // the blank between the words, is centred text but no marker.
        engine.elementTypes().set(ElementType::action, 0, false, true);
        QVERIFY(flag(engine, 0, TextAttributeKey::forceMarkerChar));
        QVERIFY(flag(engine, 8, TextAttributeKey::forceMarkerChar));
        QVERIFY(!flag(engine, 4, TextAttributeKey::forceMarkerChar));
        QVERIFY(flag(engine, 4, TextAttributeKey::isCentered));
        // No longer centred, the line gives up both marks: neither is left as text, nor the ">"
        // as the marker of a transition.
        engine.elementTypes().set(ElementType::action, 0, false, false);
        QCOMPARE(engine.textStorage().string(), QStringLiteral("THE END\n"));
        // With both marks gone the offsets have shifted: 0 is now the "T" and 4 the "E" of "END".
        QVERIFY(!flag(engine, 0, TextAttributeKey::forceMarkerChar));
        QVERIFY(!flag(engine, 4, TextAttributeKey::isCentered));
    }

    // Type and role travel as int and are cast back in the test. Lyric and transition share the
    // body colour and differ in font; synopsis and page break share the plain font and differ in
    // colour.
    void fontsAndColours_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("role");
        QTest::newRow("section") << int(ElementType::section) << true << false
                                 << int(ThemeColorRole::folSection);
        QTest::newRow("lyric") << int(ElementType::lyric) << false << true
                               << int(ThemeColorRole::bodyText);
        QTest::newRow("synopsis") << int(ElementType::synopsis) << false << false
                                  << int(ThemeColorRole::folSynopsis);
        QTest::newRow("page break")
            << int(ElementType::pageBreak) << false << false << int(ThemeColorRole::divider);
        QTest::newRow("transition")
            << int(ElementType::transition) << true << false << int(ThemeColorRole::bodyText);
    }

    void fontsAndColours() {
        QFETCH(int, type);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(int, role);
        TestStyle style;
        EditorEngine engine;
        engine.style().setSource(&style);
        // Loaded as action, a type none of the rows uses, so each row goes through a real change
        // of type.
        engine.loadElements({element(ElementType::action, "text")});
        engine.elementTypes().set(ElementType(type), 0, false, false);
        const TextAttributes a = engine.textStorage().attributes(1);
        QCOMPARE(InlineFormat::readTraits(a).bold, bold);
        QCOMPARE(InlineFormat::readTraits(a).italic, italic);
        QCOMPARE(a.foreground().color(), style.color(ThemeColorRole(role)));
        QCOMPARE(a.fontFamilies().toStringList(), QStringList{QStringLiteral("Courier Prime")});
        // The block follows the paragraph's type.
        const QTextBlock block = engine.textStorage().document()->firstBlock();
        // Only the transition row expects AlignRight; the other four expect AlignLeft, as none is
        // centred.
        QCOMPARE(block.blockFormat().alignment(),
                 style.paragraphStyle(ElementType(type), false).alignment());
    }

    // The writer's bold, italic and underline survive type changes, also through a type whose
    // base font is bold anyway.
    void emphasisSurvivesTypeChanges() {
        EditorEngine engine;
        engine.loadElements({element(ElementType::action, "a **bold** *it* _u_ plain")});
        // Loading turns the emphasis marks into attributes, so the text is searched without them.
        // The offsets are found once and reused for each type, which relies on the letters keeping
        // their places; capitals of these ASCII letters are no longer than the originals.
        const QString text = engine.textStorage().string();
        const qsizetype b = text.indexOf(QStringLiteral("bold"));
        const qsizetype i = text.indexOf(QStringLiteral("it"));
        // The blank after the "u" is part of the search, so that the single underlined letter is
        // found.
        const qsizetype u = text.indexOf(QStringLiteral("u "));
        const qsizetype p = text.indexOf(QStringLiteral("plain"));
        for (const ElementType type :
             {ElementType::sceneHeading, ElementType::character, ElementType::lyric,
              ElementType::dialogue, ElementType::section, ElementType::action}) {
            engine.elementTypes().set(type, 0, true, false);
            const EmphasisTraits base = ElementStyle::baseTraits(type);
            // Under a bold base such as section this holds for any text. Whether the writer's bold
            // was really kept shows at the next type, here action.
            QVERIFY2(traitsAt(engine, b).bold, qPrintable(rawValue(type)));
            QVERIFY2(traitsAt(engine, i).italic, qPrintable(rawValue(type)));
            QVERIFY2(traitsAt(engine, u).underline, qPrintable(rawValue(type)));
            // Plain text must have exactly the traits of the new type, so nothing of the previous
            // type's font may stay behind.
            QCOMPARE(traitsAt(engine, p), base);
        }
        // Out of the heading, the text is in the writer's own case again.
        QCOMPARE(engine.elements().front().content,
                 std::optional<QString>(QStringLiteral("a **bold** *it* _u_ plain")));
    }

    void emphasisSurvivesReinference() {
        EditorEngine engine;
        engine.loadElements({element(ElementType::action, "*Bob* **runs**")});
        // Puts the caret in front of "Bob", so that the typed prefix turns the existing line into
        // a heading.
        engine.selection().select(0, 0);
        typeText(engine, QStringLiteral("INT. "));
        QCOMPARE(typeAt(engine, 0), ElementType::sceneHeading);
        QCOMPARE(engine.textStorage().string(), QStringLiteral("INT. BOB RUNS\n"));
        // The caret stands behind the five typed characters, so five backspaces remove "INT. " and
        // nothing of the writer's text.
        for (int k = 0; k < 5; ++k) {
            pressBackspace(engine);
        }
        // Read again as action, in the writer's own case, with the writer's emphasis.
        QCOMPARE(engine.textStorage().string(), QStringLiteral("Bob runs\n"));
        QCOMPARE(typeAt(engine, 0), ElementType::action);
        // Offset 0 is the "B" of the italic word, offset 5 the "u" of the bold one. Bold at 0
        // would mean that one word's emphasis had spread to the other.
        QVERIFY(traitsAt(engine, 0).italic);
        QVERIFY(!traitsAt(engine, 0).bold);
        QVERIFY(traitsAt(engine, 5).bold);
    }

    void reinference_data() {
        // The expected value also steers the test: one ending in "None" widens the range to the
        // whole text, and exactly "action" adds a check for centring. A new row with such a value
        // gets the same treatment.
        QTest::addColumn<std::vector<ScriptElement>>("elements");
        QTest::addColumn<QString>("expected");
        // The window is the first paragraph: it follows its text; the settled line below keeps
        // its kind.
        QTest::newRow("unforced follows its text")
            << std::vector<ScriptElement>{element(ElementType::action, "BOB"),
                                          element(ElementType::action, "Hi.")}
            << "character,action";
        // The same text as in the row above, where it is read as a character; only the forced flag
        // keeps it an action here.
        ScriptElement forcedAction = element(ElementType::action, "BOB");
        forcedAction.forced = true;
        QTest::newRow("forced keeps its type")
            << std::vector<ScriptElement>{forcedAction, element(ElementType::action, "Hi.")}
            << "action,action";
        // The closing "^" marks a dual cue. Forcing holds the paragraph to being a cue, yet does
        // not stop the change to the dual kind.
        ScriptElement forcedCue = element(ElementType::character, "BOB ^");
        forcedCue.forced = true;
        QTest::newRow("forced cue becomes its dual counterpart")
            << std::vector<ScriptElement>{forcedCue} << "dualDialogueCharacter";
        QTest::newRow("centring follows the text")
            << std::vector<ScriptElement>{element(ElementType::action, "> THE END <")} << "action";
        // The blank paragraph is the second one, which a range of length 0 at the start would not
        // reach.
        QTest::newRow("blank becomes none")
            << std::vector<ScriptElement>{element(ElementType::action, "x"),
                                          element(ElementType::action, "  ")}
            << "action,None";
    }

    void reinference() {
        QFETCH(std::vector<ScriptElement>, elements);
        QFETCH(QString, expected);
        EditorEngine engine;
        engine.loadElements(elements);
        // Some rows may change nothing and so record no step. The count tells later whether there
        // is anything to undo.
        const int steps = engine.undoRecorder().stack()->count();
        {
            // The inner block destroys the group before the checks, so its changes are closed off
            // when the stack is counted and a single undo has to take them all back.
            UndoGroup group(engine);
            // An edit of the first paragraph, or of the whole text for the blank.
            engine.elementTypes().reinfer(
                0, expected.endsWith(QLatin1String("None")) ? engine.textStorage().length() : 0);
        }
        QCOMPARE(typeNames(paragraphTypes(engine)), expected);
        if (expected == QLatin1String("action")) {
            QVERIFY(
                textattr::isTrue(engine.textStorage().attributes(0), TextAttributeKey::isCentered));
        }
        if (engine.undoRecorder().stack()->count() > steps) {
            engine.undo();
            // Compared with a freshly loaded engine and not with the input, so that whatever
            // loading itself does to the elements is not mistaken for a failed undo.
            QCOMPARE(engine.elements(), [&] {
                EditorEngine fresh;
                fresh.loadElements(elements);
                return fresh.elements();
            }());
        }
        const auto forcedAt0 = engine.elements().front().forced;
        // Read after the undo where there was one. An absent flag and a false one count as equal;
        // what must not happen is that forcing is gained or lost.
        QCOMPARE(forcedAt0.value_or(false), elements.front().forced.value_or(false));
    }

    void seed() {
        EditorEngine engine;
        ScriptElement section = element(ElementType::section, "# Act");
        engine.loadElements(
            {element(ElementType::character, "BOB"), element(ElementType::action, ""), section,
             element(ElementType::synopsis, "= s"), element(ElementType::pageBreak, "==="),
             element(ElementType::action, " "), element(ElementType::dialogue, "Hi.")});
        // Nothing precedes the first paragraph, so there is no context to hand on.
        QCOMPARE(engine.elementTypes().reinferenceSeed(0), ContinuousParser::Seed::empty());
        const qsizetype last = engine.textStorage().string().indexOf(QStringLiteral("Hi."));
        // Section, synopsis and page break stand nearer to the dialogue, yet the seed still names
        // the character above them. The 2 equals the number of blank paragraphs in between: the
        // empty one and the one holding a single space.
        QCOMPARE(engine.elementTypes().reinferenceSeed(last),
                 (ContinuousParser::Seed{ElementType::character, 2}));
    }

    void markerVisibility() {
        TestStyle style;
        EditorEngine engine;
        engine.style().setSource(&style);
        // "KITCHEN" alone would not read as a scene heading, so it needs its "."; "INT. HOUSE"
        // does so by itself, and its forced flag adds no marker.
        ScriptElement forcedHeading = element(ElementType::sceneHeading, "KITCHEN");
        forcedHeading.forced = true;
        ScriptElement needless = element(ElementType::sceneHeading, "INT. HOUSE");
        needless.forced = true;
        engine.loadElements({forcedHeading, needless});
        // A loaded script shows the markers its forced paragraphs need, as typing shows them.
        QCOMPARE(engine.textStorage().string(), QStringLiteral(".KITCHEN\nINT. HOUSE\n"));
        QVERIFY(textattr::isTrue(engine.textStorage().attributes(0),
                                 TextAttributeKey::forceMarkerChar));
        // A text whose forced heading lacks its marker gets it back in one undoable step.
        AttributedString bare =
            engine.textStorage().attributedSubstring(TextRange{0, engine.textStorage().length()});
        // Takes away only the "." and leaves the attributes of the other characters, so the
        // paragraph is still a forced heading. The check after loading shows that this way of
        // loading does not add the marker.
        bare.deleteCharacters(TextRange{0, 1});
        engine.loadAttributedString(bare);
        QCOMPARE(engine.textStorage().string(), QStringLiteral("KITCHEN\nINT. HOUSE\n"));
        // Hiding markers does not take them out of the text: the "." is inserted all the same and
        // only drawn fainter, as the alpha check below shows.
        engine.style().setShowFountainMarkers(false);
        engine.elementTypes().forceMarkers().applyFountainMarkerVisibility();
        QCOMPARE(engine.textStorage().string(), QStringLiteral(".KITCHEN\nINT. HOUSE\n"));
        // Nothing was recorded before, so a count of 1 means that the insertion is a single step.
        QCOMPARE(engine.undoRecorder().stack()->count(), 1);
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Show Fountain Markers"));
        const QColor dim = engine.textStorage().attributes(0).foreground().color();
        // rgb() leaves the alpha out, so the hue can be compared with the style's opaque colour;
        // the alpha is checked on its own, with a tolerance because QColor stores it rounded.
        QCOMPARE(dim.rgb(), style.color(ThemeColorRole::dimGlyph).rgb());
        QVERIFY(qAbs(dim.alphaF() - 0.15) < 0.01);
        engine.undo();
        QCOMPARE(engine.textStorage().string(), QStringLiteral("KITCHEN\nINT. HOUSE\n"));
    }

    void typeNeedsMarker() {
        EditorEngine engine;
        engine.loadElements(
            {element(ElementType::character, "BOB"), element(ElementType::dialogue, "(beat)")});
        // "BOB" in capitals already reads as a character, so neither that type nor its dual form
        // needs a marker; as a scene heading it would.
        QVERIFY(!engine.elementTypes().forceMarkers().typeNeedsMarker(0, ElementType::character));
        QVERIFY(!engine.elementTypes().forceMarkers().typeNeedsMarker(
            0, ElementType::dualDialogueCharacter));
        QVERIFY(engine.elementTypes().forceMarkers().typeNeedsMarker(0, ElementType::sceneHeading));
        // Offset 4 is the start of "(beat)", whose brackets already show what it is, in the dual
        // form too.
        QVERIFY(!engine.elementTypes().forceMarkers().typeNeedsMarker(
            4, ElementType::dualDialogueParenthetical));
        // This location lies behind the last newline, where there is no text to infer from. It is
        // still a valid argument, and the answer is that a marker is needed.
        QVERIFY(engine.elementTypes().forceMarkers().typeNeedsMarker(engine.textStorage().length(),
                                                                     ElementType::action));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it; without that the meta-object would be missing at link time.
VIVEVOD_REGISTER_TEST(ElementTypeTest);
#include "ElementTypeTest.moc"

/*
 * Pins down which texts the compiled ICU patterns accept, how closed boneyards are cut out, and
 * how force markers map to element types and back. Pattern rows carry the accessor's name as a
 * string; patternMatches() looks it up in a table and runs the pattern on the text. The rows test
 * each pattern by itself, so a true here does not mean that the parser gives the line that type.
 */
#include "fountain/FountainForceMarker.h"
#include "fountain/FountainPatterns.h"

#include "support/TestRegistry.h"

#include <QTest>

#include <functional>
#include <map>

using namespace vivevod;

namespace {

using Accessor = const icu::RegexPattern& (*)();

// Returns a reference to one static map, because patternMatches() calls this twice and compares an
// iterator from find() with end(); with two separate maps that comparison would be undefined. A
// new pattern needs an entry here before a row can name it.
const std::map<QString, Accessor>& patternsByName() {
    static const std::map<QString, Accessor> patterns = {
        {QStringLiteral("sceneHeader"), &FountainPatterns::sceneHeader},
        {QStringLiteral("sceneNumber"), &FountainPatterns::sceneNumber},
        {QStringLiteral("synopsis"), &FountainPatterns::synopsis},
        {QStringLiteral("transition"), &FountainPatterns::transition},
        {QStringLiteral("cueLineShape"), &FountainPatterns::cueLineShape},
        {QStringLiteral("character"), &FountainPatterns::character},
        {QStringLiteral("dualDialog"), &FountainPatterns::dualDialog},
        {QStringLiteral("center"), &FountainPatterns::center},
        {QStringLiteral("parenthetical"), &FountainPatterns::parenthetical},
        {QStringLiteral("pageBreak"), &FountainPatterns::pageBreak},
        {QStringLiteral("lyric"), &FountainPatterns::lyric},
        {QStringLiteral("section"), &FountainPatterns::section},
        {QStringLiteral("noteFinder"), &FountainPatterns::noteFinder},
        {QStringLiteral("boneyard"), &FountainPatterns::boneyard},
        {QStringLiteral("revisionMarker"), &FountainPatterns::revisionMarker},
    };
    return patterns;
}

}  // namespace

class FountainPatternsTest : public QObject {
    Q_OBJECT

  private slots:
    void patternMatches_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");

        // Builds the row's tag from pattern and text, as in "pageBreak: ===". Line breaks are
        // spelled out in the tag only: replace() works on a copy, so the tested text keeps its
        // real breaks.
        const auto row = [](const char* pattern, const QString& text, bool expected) {
            QTest::addRow("%s: %s", pattern,
                          qPrintable(QString(text).replace(u'\n', QLatin1String("\\n"))))
                << QString::fromLatin1(pattern) << text << expected;
        };

        row("sceneHeader", QStringLiteral("INT. HOUSE - DAY"), true);
        row("sceneHeader", QStringLiteral("int. kitchen - day"), true);
        row("sceneHeader", QStringLiteral("EXT."), true);
        row("sceneHeader", QStringLiteral("EXT.  "), true);
        row("sceneHeader", QStringLiteral("INT HOUSE"), true);
        row("sceneHeader", QStringLiteral("INT/EXT. HOUSE - DAY"), true);
        row("sceneHeader", QStringLiteral("I/E CAR - MOVING"), true);
        row("sceneHeader", QStringLiteral("OMIT EST. CITY \u2013 NIGHT"), true);
        row("sceneHeader", QStringLiteral("INT. JOHN\u2019S \"HOUSE\" & YARD \u2014 DAY"), true);
        row("sceneHeader", QStringLiteral("INT. HOUSE - DAY #12A#"), true);
        // The text has both a straight apostrophe and a colon, so false shows that at least one of
        // them is refused, not which; the curly apostrophe U+2019 passes two rows up.
        row("sceneHeader", QStringLiteral("INT. JOHN'S HOUSE: KITCHEN"), false);
        // A bare INT is not enough, though EXT. with its dot is, and the prefix must end as a
        // word, so EXTRA and INTERIOR fail.
        row("sceneHeader", QStringLiteral("INT"), false);
        row("sceneHeader", QStringLiteral("EXTRA"), false);
        row("sceneHeader", QStringLiteral("INTERIOR HOUSE"), false);
        row("sceneHeader", QStringLiteral("INT. CAF\u00C9"), true);  // any letter, as imported

        row("sceneNumber", QStringLiteral("INT. HOUSE #12A#"), true);
        row("sceneNumber", QStringLiteral("INT. HOUSE # 12 A #  "), true);
        row("sceneNumber", QStringLiteral("INT. HOUSE #a-1.(b)#"), true);
        // The number needs a space before its first # and may have only spaces after the last one,
        // so #12# fails when glued to HOUSE or followed by LATER.
        row("sceneNumber", QStringLiteral("INT. HOUSE#12#"), false);
        row("sceneNumber", QStringLiteral("INT. HOUSE #12# LATER"), false);
        // A dash may stand inside the number, as in a-1.(b), but not at its start. Likewise spaces
        // pass inside it, while the tab below does not.
        row("sceneNumber", QStringLiteral("INT. HOUSE #-1#"), false);
        row("sceneNumber", QStringLiteral("INT. HOUSE # #"), false);
        row("sceneNumber", QStringLiteral("INT. HOUSE ##"), false);
        row("sceneNumber", QStringLiteral("INT. HOUSE #1_2#"), false);
        row("sceneNumber", QStringLiteral("INT. HOUSE #1\t2#"), false);

        row("synopsis", QStringLiteral("= The heist begins"), true);
        row("synopsis", QStringLiteral("="), false);
        row("synopsis", QStringLiteral("== x"), false);

        row("transition", QStringLiteral("CUT TO:"), true);
        row("transition", QStringLiteral("fade out."), true);
        row("transition", QStringLiteral("BACK TO:"), true);
        row("transition", QStringLiteral("FADE TO BLACK."), true);
        row("transition", QStringLiteral("SMASH CUT :"), true);
        row("transition", QStringLiteral("DISSOLVE:"), true);
        row("transition", QStringLiteral("CUT TO"), false);
        // TO has to be a word of its own: INTO: ends in TO: and TOMORROW: begins with TO, yet both
        // fail.
        row("transition", QStringLiteral("INTO:"), false);
        row("transition", QStringLiteral("TOMORROW:"), false);
        row("transition", QStringLiteral("WIPE."), false);

        row("cueLineShape", QStringLiteral("JOHN"), true);
        row("cueLineShape", QStringLiteral("MARY-ANN O\u2019NEIL"), true);
        row("cueLineShape", QStringLiteral("JOHN #2"), true);
        row("cueLineShape", QStringLiteral("JOHN (V.O.) (CONT'D) ^"), true);
        // Two groups in parentheses pass, as above with the caret behind them; the third, (O.S.),
        // makes the line fail.
        row("cueLineShape", QStringLiteral("JOHN (V.O.) (CONT'D) (O.S.)"), false);
        row("cueLineShape", QStringLiteral("JOHN (v.o.)"), false);
        row("cueLineShape", QStringLiteral("John"), false);
        row("cueLineShape", QStringLiteral("2PAC"), false);

        row("character", QStringLiteral("JOHN"), true);
        row("character", QStringLiteral("R2D2"), true);
        row("character", QStringLiteral("JOHN ^"), true);
        row("character", QStringLiteral("JOHN (V.O.)"), true);
        row("character", QStringLiteral("JOHN (V.O.) (CONT'D"), true);
        // One letter is too short, and 123 has no letter, while R2D2 passes with digits after its
        // first letter.
        row("character", QStringLiteral("J"), false);
        row("character", QStringLiteral("123"), false);
        row("character", QStringLiteral("YES!"), false);
        row("character", QStringLiteral("JOHN."), false);
        row("character", QStringLiteral("John"), false);

        row("dualDialog", QStringLiteral("JOHN ^"), true);
        row("dualDialog", QStringLiteral("JOHN^"), true);
        row("dualDialog", QStringLiteral("JOHN ^ X"), false);

        row("center", QStringLiteral("> THE END <"), true);
        row("center", QStringLiteral(">THE END"), false);
        row("center", QStringLiteral("><"), false);

        row("parenthetical", QStringLiteral("(beat)"), true);
        row("parenthetical", QStringLiteral("(beat"), true);
        // The closing parenthesis may be missing, but where there is one, the line has to end with
        // it and hold no other: (a)(b) fails although it ends with one.
        row("parenthetical", QStringLiteral("(a) b"), false);
        row("parenthetical", QStringLiteral("(a)(b)"), false);

        row("pageBreak", QStringLiteral("==="), true);
        row("pageBreak", QStringLiteral("====="), true);
        row("pageBreak", QStringLiteral("=="), false);
        row("pageBreak", QStringLiteral("=== x"), false);

        row("lyric", QStringLiteral("~la la"), true);
        row("lyric", QStringLiteral("la ~"), false);

        row("section", QStringLiteral("#"), true);
        row("section", QStringLiteral("## ACT ONE"), true);
        row("section", QStringLiteral("ACT #1"), false);

        // Patterns without "^" match anywhere, also across lines.
        row("noteFinder", QStringLiteral("a [[note\nover lines]] b"), true);
        row("noteFinder", QStringLiteral("a [[open"), false);
        row("boneyard", QStringLiteral("x /* gone\n */ y"), true);
        row("boneyard", QStringLiteral("x /* open"), false);

        row("revisionMarker", QStringLiteral("{{r id: 7f3, type: add}}new text{{/r}}"), true);
        // Spaces after the colons and the comma are optional, the marked text may run over lines,
        // and other text may stand around it.
        row("revisionMarker", QStringLiteral("pre {{r id:a1,type:remove}}x\ny{{/r}} post"), true);
        row("revisionMarker", QStringLiteral("{{r id: 7f3, type: change}}x{{/r}}"), false);
        row("revisionMarker", QStringLiteral("{{R id: 7f3, type: add}}x{{/r}}"), false);
        // The id ends at the first comma, so after 7 the pattern looks for the type and finds f3.
        row("revisionMarker", QStringLiteral("{{r id: 7,f3, type: add}}x{{/r}}"), false);
        row("revisionMarker", QStringLiteral("{{r id: 7f3, type: add}}x"), false);
    }

    void patternMatches() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        const auto accessor = patternsByName().find(pattern);
        // QVERIFY leaves the function when it fails, so a row with a misspelled pattern name never
        // gets to dereference end().
        QVERIFY(accessor != patternsByName().end());
        QCOMPARE(matches(accessor->second(), text), expected);
    }

    // Every accessor hands out one shared compiled pattern; a dollar sign matches before a
    // final line break as well as at the very end, as ICU defines it.
    void patternsAreSharedAndUseIcuAnchors() {
        for (const auto& [name, accessor] : patternsByName()) {
            QCOMPARE(&accessor(), &accessor());
        }
        QVERIFY(matches(FountainPatterns::pageBreak(), QStringLiteral("===\n")));
        QVERIFY(!matches(FountainPatterns::pageBreak(), QStringLiteral("===\nx")));
    }

    void stripBoneyard_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Only the closed boneyard goes, and the spaces on both sides of it stay, so a and c end
        // up two spaces apart.
        QTest::newRow("one closed, one open")
            << QStringLiteral("a /* b */ c /* d") << QStringLiteral("a  c /* d");
        QTest::newRow("over lines")
            << QStringLiteral("a\n/* b\nc */\nd") << QStringLiteral("a\n\nd");
        // A greedy match would run from the first opening mark to the last closing one and take
        // keep with it.
        QTest::newRow("shortest match")
            << QStringLiteral("/*x*/keep/*y*/") << QStringLiteral("keep");
        QTest::newRow("empty boneyard") << QStringLiteral("a/**/b") << QStringLiteral("ab");
        QTest::newRow("close before open")
            << QStringLiteral("a */ b /* c") << QStringLiteral("a */ b /* c");
        QTest::newRow("none") << QStringLiteral("plain") << QStringLiteral("plain");
        // U+1F600 takes two UTF-16 units in a QString, so an offset counted in code points would
        // start the cut at 1 instead of 2, inside the first pair.
        QTest::newRow("non-BMP around") << QStringLiteral("\U0001F600/* x */\U0001F600")
                                        << QStringLiteral("\U0001F600\U0001F600");
    }

    void stripBoneyard() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(FountainPatterns::stripBoneyard(text), expected);
    }

    void forceMarkers_data() {
        QTest::addColumn<QChar>("character");
        QTest::addColumn<int>("elementType");  // -1: not a marker
        QTest::newRow(".") << QChar(u'.') << int(ElementType::sceneHeading);
        QTest::newRow("@") << QChar(u'@') << int(ElementType::character);
        QTest::newRow("!") << QChar(u'!') << int(ElementType::action);
        QTest::newRow(">") << QChar(u'>') << int(ElementType::transition);
        QTest::newRow("~") << QChar(u'~') << int(ElementType::lyric);
        QTest::newRow("#") << QChar(u'#') << -1;
        QTest::newRow("=") << QChar(u'=') << -1;
        QTest::newRow("space") << QChar(u' ') << -1;
    }

    void forceMarkers() {
        QFETCH(QChar, character);
        QFETCH(int, elementType);
        const std::optional<FountainForceMarker> marker =
            fountainForceMarkerFromRawValue(character);
        // QCOMPARE returns on a mismatch, so past this line a marker that is set goes with an
        // elementType of 0 or more, and the cast below never sees -1.
        QCOMPARE(marker.has_value(), elementType >= 0);
        if (marker) {
            QCOMPARE(rawValue(*marker), character);
            // The local int elementType hides the function of that name, hence the vivevod:: in
            // front.
            QCOMPARE(int(vivevod::elementType(*marker)), elementType);
            QCOMPARE(markerFor(ElementType(elementType)), std::optional<QChar>(character));
        }
    }

    // Goes the other way round from forceMarkers(): from each type to its marker and back to the
    // same type. Two types sharing a marker would fail, since the marker leads back to only one of
    // them.
    void markerForKindsWithoutMarker() {
        int withMarker = 0;
        for (const ElementType type : allElementTypes) {
            if (const std::optional<QChar> marker = markerFor(type)) {
                ++withMarker;
                const auto back = fountainForceMarkerFromRawValue(*marker);
                QVERIFY(back.has_value());
                QCOMPARE(elementType(*back), type);
            }
        }
        // The loop alone would pass if markerFor() never gave a marker; the count rules that out
        // and also fails when a further type gains one.
        QCOMPARE(withMarker, 5);
        QCOMPARE(markerFor(ElementType::dialogue), std::nullopt);
        QCOMPARE(markerFor(ElementType::none), std::nullopt);
    }
};

VIVEVOD_REGISTER_TEST(FountainPatternsTest);
#include "FountainPatternsTest.moc"

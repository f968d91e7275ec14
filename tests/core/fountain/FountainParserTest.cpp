/*
 * Runs the Fountain parser on short texts and compares the elements it returns, each printed as
 * one string, with an expected list. Qt Test feeds the rows of parse_data() to parse(), which
 * parses through a helper that hands out predictable heading ids and counts the requests. What a
 * line becomes can depend on the line before it, so many rows hold several lines. A separate test
 * gives the parser very long lines.
 */
#include "fountain/FountainParser.h"

#include "FountainImportTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::fountaintest;

namespace {

// Ids "h1", "h2", ... in the order the parser asks for them.
std::vector<ScriptElement> parseCounting(const QString& text, int* calls) {
    *calls = 0;
    // The lambda holds a copy of the pointer, so the caller's counter has to outlive the parse;
    // afterwards it tells how many ids were asked for.
    return FountainParser::parse(text, [calls] { return QStringLiteral("h%1").arg(++*calls); });
}

}  // namespace

class FountainParserTest : public QObject {
    Q_OBJECT

  private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty text") << QString() << expect({"None"});
        // The line break at the end leaves one more, empty line, so four written lines give five
        // elements, the last of them None.
        QTest::newRow("short scene") << QStringLiteral("INT. HOUSE - DAY\n\nJOHN\nHello.\n")
                                     << expect({"sceneHeading |INT. HOUSE - DAY| # id=h1", "None",
                                                "character |JOHN|", "dialogue |Hello.|", "None"});
        QTest::newRow("CRLF gives the same elements")
            << QStringLiteral("INT. HOUSE - DAY\r\n\r\nJOHN\r\nHello.\r\n")
            << expect({"sceneHeading |INT. HOUSE - DAY| # id=h1", "None", "character |JOHN|",
                       "dialogue |Hello.|", "None"});
        QTest::newRow("headings")
            << QStringLiteral(
                   "int. kitchen - day\nI/E. CAR\nINT./EXT. CAR\nOMIT INT. HOUSE\n"
                   "INT. HOUSE #12#")
            << expect({"sceneHeading |int. kitchen - day| # id=h1",
                       "sceneHeading |I/E. CAR| # id=h2", "sceneHeading |INT./EXT. CAR| # id=h3",
                       "sceneHeading |OMIT INT. HOUSE| # id=h4",
                       "sceneHeading |INT. HOUSE #12#| # id=h5"});
        // The previous line decides here: EXT HOUSE becomes a cue, so EST. CITY is taken as its
        // speech, and INT. is free to be a cue again.
        QTest::newRow("cue-shaped lines that are not headings here")
            << QStringLiteral("EXT HOUSE\nEST. CITY\nINT.")
            << expect({"character |EXT HOUSE|", "dialogue |EST. CITY|", "character |INT.|"});
        QTest::newRow("cue as the last line")
            << QStringLiteral("JOHN") << expect({"character |JOHN|"});
        QTest::newRow("parenthetical after a cue is not its speech")
            << QStringLiteral("JOHN\n(beat)\nHi.")
            << expect({"character |JOHN|", "parenthetical |(beat)|", "action |Hi.|"});
        QTest::newRow("blank line after a cue")
            << QStringLiteral("JOHN\n\nHi.")
            << expect({"character |JOHN|", "None", "action |Hi.|"});
        QTest::newRow("cue-shaped speech")
            << QStringLiteral("JOHN\nMARY") << expect({"character |JOHN|", "dialogue |MARY|"});
        QTest::newRow("speech is one line")
            << QStringLiteral("JOHN\nHi.\nBye.")
            << expect({"character |JOHN|", "dialogue |Hi.|", "action |Bye.|"});
        // FADE OUT. has no colon and comes out as a cue, which in turn makes Hi. its speech.
        QTest::newRow("transitions") << QStringLiteral("CUT TO:\nCut to:\nFADE OUT.\nHi.")
                                     << expect({"transition |CUT TO:|", "action |Cut to:|",
                                                "character |FADE OUT.|", "dialogue |Hi.|"});
        QTest::newRow("parentheticals") << QStringLiteral("(V.O.)\n(beat")
                                        << expect({"parenthetical |(V.O.)|", "action |(beat|"});
        QTest::newRow("caret stays in the cue")
            << QStringLiteral("JOHN ^") << expect({"character |JOHN ^|"});
        QTest::newRow("other notation is left as text")
            << QStringLiteral("!JOHN\n.FLASHBACK\n> THE END <\n# ACT ONE\n===\n~ la\n= plan")
            << expect({"action |!JOHN|", "action |.FLASHBACK|", "action |> THE END <|",
                       "action |# ACT ONE|", "action |===|", "action |~ la|", "action |= plan|"});
        // The U+2028 at the end opens no third line.
        QTest::newRow("white space and newlines are trimmed")
            << QStringLiteral("  JOHN \t\n\u00A0Hi.\u2028")
            << expect({"character |JOHN|", "dialogue |Hi.|"});
        QTest::newRow("boneyard") << QStringLiteral("/* old */JOHN\nHi.\n/* a")
                                  << expect(
                                         {"character |JOHN|", "dialogue |Hi.|", "action |/* a|"});
        // The cut comes before the split into lines: the break inside the boneyard goes with it,
        // and the space on either side stays, hence two spaces between a and b.
        QTest::newRow("boneyard over lines removes their breaks")
            << QStringLiteral("a /* x\ny */ b\nc") << expect({"action |a  b|", "action |c|"});
    }

    // filter() keeps the strings that contain the word sceneHeading, so a row whose text held that
    // word would spoil the count.
    void parse() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        int calls = 0;
        const std::vector<ScriptElement> elements = parseCounting(text, &calls);
        QCOMPARE(describe(elements), expected);
        // The generator is asked once per heading and for nothing else.
        QCOMPARE(calls, expected.filter(QStringLiteral("sceneHeading")).size());
    }

    // A long cue-like line is answered without backtracking.
    void longLine() {
        // The lower-case x comes after 100000 spaces, so the line looks like a cue until its very
        // last character; a pattern that can split the spaces in many ways would get very slow
        // here.
        const QString line = QStringLiteral("A") + QString(100000, u' ') + QStringLiteral("x");
        int calls = 0;
        const std::vector<ScriptElement> elements = parseCounting(line + u'\n' + line, &calls);
        QCOMPARE(elements.size(), std::size_t(2));
        QCOMPARE(elements[0].type, ElementType::action);
    }
};

VIVEVOD_REGISTER_TEST(FountainParserTest);
#include "FountainParserTest.moc"

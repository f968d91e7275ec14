/*
 * Feeds paragraph text to the exporter's static functions and compares what comes back with tables
 * of expected values. QtTest runs a slot ending in "_data" first and then calls the slot of the
 * same name once for each row, so the two share column names and types but no other state. The run
 * tests go through describeRuns(), which flattens a list of runs into strings that can be written
 * in a table and printed on a mismatch. The later slots take one run to its XML, check escaping
 * for text and for attributes, and check the plain reading of a paragraph.
 */
#include "fdx/FinalDraftExporter.h"

#include "FdxTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::fdxtest;

using Run = FinalDraftExporter::TextRun;
using Runs = std::vector<Run>;
Q_DECLARE_METATYPE(Runs)

namespace {

// "text|biu|level|note": styles as letters, a compact form for comparisons.
QStringList describeRuns(const Runs& runs) {
    // One string per run, in order, so a wrong split or a missing merge shows up as a different
    // list length as well as different text.
    QStringList out;
    for (const Run& r : runs) {
        QString styles;
        styles += r.bold ? u'b' : u'-';
        styles += r.italic ? u'i' : u'-';
        styles += r.underline ? u'u' : u'-';
        // All the parts go in with a single call of arg(), which fills the places in one pass: a
        // "%1" inside the run's own text is left alone.
        out << QStringLiteral("%1|%2|%3%4")
                   .arg(r.text, styles, QString::number(r.revisionLevel),
                        r.isNote ? QStringLiteral("|note") : QString());
    }
    return out;
}

}  // namespace

// Paragraph text with inline notation into "Text" runs and script notes; the two escapes.
class FinalDraftTextRunsTest : public QObject {
    Q_OBJECT

  private slots:
    void parseInlineRuns_data() {
        // The name and type given here must match the QFETCH in the test slot; a mismatch is found
        // only when the test runs, not when it is built.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        // Each change of style starts a new run, so the unstyled words between two emphasised ones
        // form a run of their own.
        QTest::newRow("bold and italic")
            << QStringLiteral("**bold** and *italic*")
            << QStringList{"bold|b--|0", " and |---|0", "italic|-i-|0"};
        // Three asterisks switch bold and italic together, hence "bi-" for x.
        QTest::newRow("three asterisks and underline")
            << QStringLiteral("***x*** _u_") << QStringList{"x|bi-|0", " |---|0", "u|--u|0"};
        // The asterisk turns italic on and nothing turns it off, so " 3" is italic and the marker
        // itself is gone from the text.
        QTest::newRow("a lone marker runs to the end")
            << QStringLiteral("2 * 3") << QStringList{"2 |---|0", " 3|-i-|0"};
        // Without the C++ escaping the input is \*a\_b\\c\d. A backslash goes when it stands
        // before an asterisk, an underscore or another backslash; before the d it is ordinary text
        // and stays.
        QTest::newRow("escapes") << QStringLiteral("\\*a\\_b\\\\c\\d")
                                 << QStringList{"*a_b\\c\\d|---|0"};
        // The note keeps its double brackets in the run's text, and the flag is what tells it from
        // ordinary text.
        QTest::newRow("a note in place")
            << QStringLiteral("Go [[Call back]] now")
            << QStringList{"Go |---|0", "[[Call back]]|---|0|note", " now|---|0"};
        // The asterisk ahead of the note has switched italic on, yet the note comes out without a
        // style.
        QTest::newRow("markers vanish inside a note, escapes stay")
            << QStringLiteral("*[[a*b_c\\*d]]") << QStringList{"[[abc*d]]|---|0|note"};
        QTest::newRow("unclosed note and lone closer are text")
            << QStringLiteral("[[open ]] and [[never")
            << QStringList{"[[open ]]|---|0|note", " and [[never|---|0"};
        // The note closes at the first "]]", which leaves the second one as plain text.
        QTest::newRow("first closer ends the note")
            << QStringLiteral("[[a]]b]]") << QStringList{"[[a]]|---|0|note", "b]]|---|0"};
        QTest::newRow("empty note") << QStringLiteral("[[]]") << QStringList{"[[]]|---|0|note"};
        // The asterisk and the accent after it form one character for the reader of the text, so
        // it does not match the marker and x does not turn italic.
        QTest::newRow("a marker with a combining mark is a character")
            << QStringLiteral("*\u0301x") << QStringList{"*\u0301x|---|0"};
        QTest::newRow("an escaped marker with a combining mark is that marker, literal")
            << QStringLiteral("\\*\u0612x") << QStringList{"*\u0612x|---|0"};
        // Five openers make ten brackets with no closer anywhere, so they come out as one plain
        // run.
        QTest::newRow("many openers stay linear and literal")
            << QString(QStringLiteral("[[").repeated(5)) << QStringList{"[[[[[[[[[[|---|0"};
    }

    void parseInlineRuns() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(describeRuns(FinalDraftExporter::parseInlineRuns(text)), expected);
    }

    // The keys of the revision map are levels written as text, and each range is a start and a
    // length counted over the shown text, markers left out.
    void textRuns_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<MarkRangeMap>("revisions");
        QTest::addColumn<QStringList>("expected");

        // "Hello " takes units 0 to 5, so start 6 with length 5 is exactly "world".
        QTest::newRow("second word revised")
            << QStringLiteral("Hello world") << MarkRangeMap{{"2", {{6, 5}}}}
            << QStringList{"Hello |---|0", "world|---|2"};
        // In the raw text "world" starts at 10, behind four asterisks. Start 6 still finds it
        // because the four are not counted.
        QTest::newRow("positions ignore markers")
            << QStringLiteral("**Hello** world") << MarkRangeMap{{"2", {{6, 5}}}}
            << QStringList{"Hello|b--|0", " |---|0", "world|---|2"};
        // Level 1 covers units 0 to 4 and level 3 covers 2 and 3. Where both apply 3 wins, so e at
        // unit 4 falls back to 1 and f has no mark.
        QTest::newRow("highest level wins")
            << QStringLiteral("abcdef") << MarkRangeMap{{"3", {{2, 2}}}, {"1", {{0, 5}}}}
            << QStringList{"ab|---|1", "cd|---|3", "e|---|1", "f|---|0"};
        // Each key marks one letter. "0" and "-2" are not positive and "x" and "" are not numbers,
        // so a to d stay at level 0; "+4" reads as 4 and "007" as 7.
        QTest::newRow("keys that do not read are skipped")
            << QStringLiteral("abcdef")
            << MarkRangeMap{{"0", {{0, 1}}}, {"-2", {{1, 1}}}, {"x", {{2, 1}}},
                            {"", {{3, 1}}},  {"+4", {{4, 1}}}, {"007", {{5, 1}}}}
            << QStringList{"abcd|---|0", "e|---|4", "f|---|7"};
        // Only {2, 100} counts, cut to the two units left. The others start at the end, start
        // below zero, have no length, or do not hold exactly two numbers. {-1, 2} is dropped
        // whole: clipped to the text it would have marked a.
        QTest::newRow("ranges: cut at the end, bad ones skipped")
            << QStringLiteral("abcd")
            << MarkRangeMap{{"1", {{2, 100}, {4, 1}, {-1, 2}, {0, 0}, {0}, {0, 1, 1}}}}
            << QStringList{"ab|---|0", "cd|---|1"};
        // Start plus length does not fit in 64 signed bits here, so the end of a range cannot be
        // found by simply adding the two.
        QTest::newRow("a huge length does not overflow")
            << QStringLiteral("ab")
            << MarkRangeMap{{"1", {{1, std::numeric_limits<std::int64_t>::max()}}}}
            << QStringList{"a|---|0", "b|---|1"};
        // The range spans all nine units, the five of the note included. The two added spaces
        // carry level 0, which keeps them apart from "ab" and "cd".
        QTest::newRow("notes are never revised and split the runs")
            << QStringLiteral("ab[[n]]cd") << MarkRangeMap{{"2", {{0, 9}}}}
            << QStringList{"ab|---|2", " |---|0", "[[n]]|---|0|note", " |---|0", "cd|---|2"};
        // The reader puts a space before a note that follows text not ending in white space, and
        // one after every note; the writer writes them (before a note in the style of the text,
        // after it plain), so the text reads back as written.
        QTest::newRow("spaces around a note: before it in the text's style, after it plain")
            << QStringLiteral("**R**[[w]]**T**") << MarkRangeMap{}
            << QStringList{"R |b--|0", "[[w]]|---|0|note", " |---|0", "T|b--|0"};
        // The bold space before T does not stand in for the plain one: only an unstyled space
        // there saves adding another, as in the next row.
        QTest::newRow("a plain space after a note, even before emphasised white space")
            << QStringLiteral("[[w]]** T**") << MarkRangeMap{}
            << QStringList{"[[w]]|---|0|note", " |---|0", " T|b--|0"};
        QTest::newRow("none after white space; what XML leaves out does not count")
            << QStringLiteral("R\n[[w]] x\x06[[v]]") << MarkRangeMap{}
            << QStringList{"R\n|---|0", "[[w]]|---|0|note", " x\x06 |---|0", "[[v]]|---|0|note"};
        // One space serves both notes, and nothing is added after the last note because no text
        // follows.
        QTest::newRow("two notes side by side stay two, a space apart")
            << QStringLiteral("[[a]][[b]]") << MarkRangeMap{}
            << QStringList{"[[a]]|---|0|note", " |---|0", "[[b]]|---|0|note"};
        // The two underscores switch underline on and off with no text between them, so "ab" and
        // "cd" have equal styles and become one run.
        QTest::newRow("equal runs merge across empty markers")
            << QStringLiteral("ab__cd") << MarkRangeMap{} << QStringList{"abcd|---|0"};
        // Marks count UTF-16 units of the shown text: the emoji is two units, and a character
        // partly covered takes the mark whole.
        QTest::newRow("emoji before the mark")
            << QStringLiteral("\U0001F600 hi") << MarkRangeMap{{"2", {{3, 2}}}}
            << QStringList{"\U0001F600 |---|0", "hi|---|2"};
        // The emoji is units 1 and 2 and the mark covers only its second half. Splitting there
        // would leave half a surrogate pair in each of two runs.
        QTest::newRow("half an emoji takes the whole emoji")
            << QStringLiteral("a\U0001F600b") << MarkRangeMap{{"2", {{2, 1}}}}
            << QStringList{"a|---|0", "\U0001F600|---|2", "b|---|0"};
        // e is unit 3 and its accent unit 4. The mark on 4 is widened to 3, so the run boundary
        // does not fall inside the letter.
        QTest::newRow("a mark on a combining accent covers its base")
            << QStringLiteral("cafe\u0301!") << MarkRangeMap{{"5", {{4, 1}}}}
            << QStringList{"caf|---|0", "e\u0301|---|5", "!|---|0"};
        QTest::newRow("empty content has no runs")
            << QString() << MarkRangeMap{{"1", {{0, 1}}}} << QStringList{};
    }

    void textRuns() {
        QFETCH(QString, content);
        QFETCH(MarkRangeMap, revisions);
        QFETCH(QStringList, expected);
        ScriptElement e = el(ElementType::action, content);
        // An empty map leaves the element's revisions unset, so those rows also test an element
        // that has no revision data.
        if (!revisions.empty()) {
            e.revisions = RevisionRanges{revisions};
        }
        QCOMPARE(describeRuns(FinalDraftExporter::textRuns(e)), expected);
    }

    void textRunXML_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("underline");
        // The column is qint64, so rows write 0LL: a plain 0 would be an int, and QtTest wants the
        // streamed type to be the column's own.
        QTest::addColumn<qint64>("level");
        QTest::addColumn<bool>("isNote");
        QTest::addColumn<QString>("expected");

        // The blanks at both ends are kept, and a run with no style and level 0 gets no
        // attributes.
        QTest::newRow("plain") << QStringLiteral(" a < b ") << false << false << false << 0LL
                               << false << QStringLiteral("      <Text> a &lt; b </Text>\n");
        QTest::newRow("styles then revision")
            << QStringLiteral("x") << true << true << true << 3LL << false
            << QStringLiteral(
                   "      <Text Style=\"Bold+Italic+Underline\" RevisionID=\"3\">x"
                   "</Text>\n");
        QTest::newRow("underline only")
            << QStringLiteral("x") << false << false << true << 0LL << false
            << QStringLiteral("      <Text Style=\"Underline\">x</Text>\n");
        // The brackets and the blanks just inside them are dropped, the rest is escaped, and the
        // note becomes a paragraph nested in its own element.
        QTest::newRow("note") << QStringLiteral("[[ Call & back ]]") << false << false << false
                              << 0LL << true
                              << QStringLiteral(
                                     "      <ScriptNote>\n"
                                     "        <Paragraph Type=\"General\">\n"
                                     "          <Text>Call &amp; back</Text>\n"
                                     "        </Paragraph>\n"
                                     "      </ScriptNote>\n");
        // A note with only blanks between its brackets gives no XML, not an empty element.
        QTest::newRow("blank note")
            << QStringLiteral("[[ \t ]]") << false << false << false << 0LL << true << QString();
    }

    void textRunXML() {
        QFETCH(QString, text);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(bool, underline);
        QFETCH(qint64, level);
        QFETCH(bool, isNote);
        QFETCH(QString, expected);
        // The values fill the fields in their declared order. Swapping two of the three style
        // flags would still build, so keep this in step with TextRun.
        const Run run{text, bold, italic, underline, level, isNote};
        // With 4 passed in, the outer tag stands at six spaces and each nested one two deeper.
        QCOMPARE(FinalDraftExporter::textRunXML(run, 4), expected);
    }

    void escapes_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("attribute");

        QTest::newRow("reserved") << QStringLiteral("a < b & c > d")
                                  << QStringLiteral("a &lt; b &amp; c &gt; d")
                                  << QStringLiteral("a &lt; b &amp; c &gt; d");
        // An XML parser turns a raw tab or line feed inside an attribute into a space, so there
        // they are written as character references; in element text they can stand as they are.
        QTest::newRow("quotes, tab and line feed")
            << QStringLiteral("\"it's\"\t\n") << QStringLiteral("\"it's\"\t\n")
            << QStringLiteral("&quot;it&apos;s&quot;&#9;&#10;");
        // An XML parser reads a raw carriage return as a line feed, so it needs a reference in
        // both places.
        QTest::newRow("carriage return survives reading")
            << QStringLiteral("a\rb") << QStringLiteral("a&#13;b") << QStringLiteral("a&#13;b");
        QTest::newRow("characters XML cannot carry are left out")
            << (QStringLiteral("a\u0001b\u001Fc") + QChar(0xFFFE) + QChar(0xFFFF) + u'd' +
                QChar(0xD800) + u'e' + QChar(0xDC00))
            << QStringLiteral("abcde") << QStringLiteral("abcde");
        QTest::newRow("surrogate pairs stay")
            << QStringLiteral("\U0001F600") << QStringLiteral("\U0001F600")
            << QStringLiteral("\U0001F600");
    }

    void escapes() {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(QString, attribute);
        QCOMPARE(FinalDraftExporter::escapeText(input), text);
        QCOMPARE(FinalDraftExporter::escapeAttribute(input), attribute);
    }

    void plainText_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Markers and the note go first and the blanks are trimmed from what is left; trimming
        // alone would leave the space before the note.
        QTest::newRow("cue with a note")
            << QStringLiteral(" *BOB* [[n]] ") << QStringLiteral("BOB");
        QTest::newRow("only a note") << QStringLiteral("[[n]]") << QString();
        QTest::newRow("escapes resolved") << QStringLiteral("A\\_B") << QStringLiteral("A_B");
    }

    void plainText() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(FinalDraftExporter::plainText(input), expected);
    }
};

// The class has Q_OBJECT and lives in a .cpp file, so the .moc include must follow it here, or the
// test would not link.
VIVEVOD_REGISTER_TEST(FinalDraftTextRunsTest);
#include "FinalDraftTextRunsTest.moc"

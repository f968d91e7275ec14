/*
 * Feeds Final Draft XML to FinalDraftImporter and compares what comes back with hand-written
 * script elements, title-page metadata and production settings. Most inputs are small snippets
 * wrapped by the document() helper and handed to parse(), which yields only the elements, or
 * parseFull(), which adds metadata and production settings; importFile() and importFileFull() do
 * the same from disk. Qt Test runs the private slots one after another, and a slot with a sibling
 * named with the suffix _data runs once for each row that sibling adds. The slots share no state,
 * so each can run alone. A failed check leaves the current slot at once, which is why a result is
 * checked with has_value() before it is dereferenced.
 */
#include "fdx/FinalDraftImporter.h"

#include "FdxTestSupport.h"
#include "support/BytesRead.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::fdxtest;

// Reading Final Draft documents: the paragraph mapping, styled runs, notes, dual dialogue, the
// production sections, and the refusal of malformed or hostile input.
class FinalDraftImporterTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs one complete fixture through importFileFull() and checks all three parts of the result:
    // elements, metadata and production settings. The other tests isolate single rules; this one
    // shows that they hold together, so a change to a mapping rule usually has to be reflected in
    // the lists here too.
    void realisticDocument() {
        // The fixtures macro has to expand to a string literal, because it is joined with the rest
        // of the path at compile time inside QStringLiteral.
        auto result = FinalDraftImporter::importFileFull(
            QStringLiteral(VIVEVOD_FIXTURES_DIR "/fdx/harbour-lights.fdx"));
        QVERIFY(result.has_value());

        // The caret marks a cue that is spoken alongside the one before it. MARA's cue, the first
        // of the pair, stays unmarked, and the caret goes after the extension, not between the
        // name and "(O.S.)".
        ScriptElement tobias = el(ElementType::character, QStringLiteral("TOBIAS (O.S.) ^"));
        // Order matters as much as content: blanks, the page break and the synopsis are elements
        // of their own and take part in the comparison. Literal asterisks and underscores are
        // expected with a backslash even inside emphasis, as in Keep_Off*. The ids 2 and 3 in the
        // revision spans are those of the green and pink sets built further down.
        const Elements expected = {
            section(QStringLiteral("ACT ONE"), 1),
            blank(),
            heading(QStringLiteral("EXT. HARBOUR WALL - NIGHT"), QStringLiteral("1")),
            el(ElementType::synopsis, QStringLiteral("Mara finds the logbook")),
            blank(),
            el(ElementType::action,
               QStringLiteral("Rain needles the water. MARA QUINN (40s, oilskin, no patience) "
                              "climbs the ladder with a **torch** between her teeth. The sign "
                              "reads *Keep\\_Off\\**.")),
            blank(),
            el(ElementType::character, QStringLiteral("MARA")),
            el(ElementType::parenthetical, QStringLiteral("(to herself)")),
            el(ElementType::dialogue,
               QStringLiteral("Forty years and they still can't fix a _single_ lamp.")),
            el(ElementType::dialogue, QStringLiteral("{{r id:2,type:add}}Not one.{{/r}}")),
            blank(),
            el(ElementType::action, QStringLiteral("She checks the gauge. [[Is the gauge "
                                                   "analogue or digital?]] It holds.")),
            blank(),
            el(ElementType::action, QStringLiteral("CLOSE ON THE LOGBOOK")),
            blank(),
            el(ElementType::transition, QStringLiteral("CUT TO:")),
            blank(),
            pageBreak(),
            heading(QStringLiteral("INT. LIGHTHOUSE KEEPER'S ROOM - CONTINUOUS"),
                    QStringLiteral("2A")),
            blank(),
            centered(el(ElementType::action, QStringLiteral("**_THE LAMP ROOM_**"))),
            blank(),
            el(ElementType::character, QStringLiteral("MARA")),
            el(ElementType::dialogue, QStringLiteral("Who signed this?")),
            blank(),
            tobias,
            el(ElementType::parenthetical, QStringLiteral("(from below)")),
            el(ElementType::dialogue, QStringLiteral("Nobody you'd like.")),
            blank(),
            el(ElementType::character, QStringLiteral("TOBIAS")),
            el(ElementType::dialogue,
               QStringLiteral("**Get down* here***, & bring the book <now>.")),
            blank(),
            heading(QStringLiteral("INT. STAIRWELL - LATER")),
            blank(),
            el(ElementType::action,
               QStringLiteral("Footsteps. {{r id:3,type:add}}*Too many*{{/r}} footsteps.")),
            blank(),
            centered(el(ElementType::action, QStringLiteral("END OF ACT ONE"))),
            blank(),
        };
        // Comparing the descriptions first makes a failure show what differs; the plain equality
        // after it can only report that something does, but it compares the elements themselves.
        QCOMPARE(describe(result->elements), describe(expected));
        QVERIFY(result->elements == expected);

        // Several lines of one title-page field share a single value, separated by newlines, as
        // with the two authors and the contact block.
        const Metadata metadata = {
            {QStringLiteral("title"), QStringLiteral("HARBOUR LIGHTS")},
            {QStringLiteral("credit"), QStringLiteral("Written by")},
            {QStringLiteral("author"), QStringLiteral("Ines Vale\nKofi Brandt")},
            {QStringLiteral("draft date"), QStringLiteral("October 14, 2024")},
            {QStringLiteral("contact"), QStringLiteral("Pier Seven Pictures\n+44 20 7946 0000")},
            {QStringLiteral("notes"), QStringLiteral("Based on an idea by the harbour master")},
        };
        QCOMPARE(describe(result->metadata), describe(metadata));

        // The expected settings are built field by field, and what is not assigned keeps its
        // default. Green, for example, sets only id, colour and mark, whereas pink states
        // fullRevision as false explicitly.
        ProductionSettings production;
        ProductionSettings::RevisionSet white;
        white.id = 1;
        white.name = QStringLiteral("White");
        white.color = QStringLiteral("#000000000000");  // "Color" stands in for "PageColor"
        white.mark = QStringLiteral("*");
        white.style = QStringLiteral("Bold");
        white.fullRevision = true;
        ProductionSettings::RevisionSet green;
        green.id = 2;
        green.color = QStringLiteral("#0000FFFF0000");
        green.mark = QStringLiteral("+");
        ProductionSettings::RevisionSet pink;
        pink.id = 3;
        pink.name = QStringLiteral("Pink Rev.");
        pink.color = QStringLiteral("#F5F5C5C5D8D8");
        pink.mark = QStringLiteral("*");
        pink.fullRevision = false;  // "1" is not a full-revision flag
        production.revisionSets = std::vector{white, green, pink};
        // This is a set's id, not its position: 3 means pink, which sits at index 2 of the vector.
        production.activeRevisionSetId = 3;
        production.revisionMode = true;
        production.markLocation = QStringLiteral("7.75");
        // The values are positional: three flags, then two texts. Swapping two of the flags still
        // compiles, so check them against the struct's field order when it changes.
        production.dialogueBreaks = ProductionSettings::DialogueBreaks{
            true, true, false, QStringLiteral("(MORE)"), QStringLiteral("(CONT'D)")};
        // Positional again, but with a different pattern of flags from the dialogue breaks, so
        // mixing up the two groups would show.
        production.sceneBreaks = ProductionSettings::SceneBreaks{
            false, true, true, QStringLiteral("(CONTINUED)"), QStringLiteral("CONTINUED:")};
        // Options are kept as raw name and text pairs. "75" and "7.38" are not converted to
        // numbers and "Yes" is not turned into a flag.
        production.sceneNumberOptions = std::map<QString, QString>{
            {QStringLiteral("LeftLocation"), QStringLiteral("75")},
            {QStringLiteral("RightLocation"), QStringLiteral("7.38")},
            {QStringLiteral("ShowNumbersOnLeft"), QStringLiteral("Yes")},
            {QStringLiteral("ShowNumbersOnRight"), QStringLiteral("Yes")},
        };
        QVERIFY(result->production.has_value());
        QVERIFY(*result->production == production);
    }

    // Rows for paragraphs(). Each body is placed in the document's content, and the expected list
    // includes the blank elements the importer adds after most kinds of paragraph. Values must be
    // streamed in the order of the columns, whose names and types have to match the QFETCH lines
    // in the test.
    void paragraphs_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<Elements>("expected");

        QTest::newRow("types are trimmed and lower-cased")
            << QStringLiteral(
                   "<Paragraph Type=\" SCENE HEADING \"><Text>INT. A</Text></Paragraph>"
                   "<Paragraph Type=\"scene heading\"><Text>INT. B</Text></Paragraph>")
            << Elements{heading(QStringLiteral("INT. A")), blank(),
                        heading(QStringLiteral("INT. B")), blank()};
        // Both attributes are present with different values, so the expected "4" can only come
        // from Number; the 9 is dropped.
        QTest::newRow("Number wins over SceneNumber")
            << QStringLiteral(
                   "<Paragraph Type=\"Scene Heading\" Number=\"4\" SceneNumber=\"9\">"
                   "<Text>INT. A</Text></Paragraph>")
            << Elements{heading(QStringLiteral("INT. A"), QStringLiteral("4")), blank()};
        // A synopsis comes from the scene properties of a scene heading only. On an action the
        // title "T" vanishes and the text is imported as usual.
        QTest::newRow("scene title on an action gives no synopsis")
            << QStringLiteral(
                   "<Paragraph Type=\"Action\"><SceneProperties Title=\"T\"/>"
                   "<Text>x</Text></Paragraph>")
            << Elements{el(ElementType::action, QStringLiteral("x")), blank()};
        // In the first two rows the level is the larger of the number in the type and the count of
        // leading # signs: 2 against 1 gives 2, 1 against 3 gives 3. The signs are removed from
        // the title, with or without a space after them. A suffix that is no number falls back to
        // level 1, and a Sequence is level 2.
        QTest::newRow("outline levels")
            << QStringLiteral(
                   "<Paragraph Type=\"Outline 2\"><Text># Middle</Text></Paragraph>"
                   "<Paragraph Type=\"Outline 1\"><Text>###Deep</Text></Paragraph>"
                   "<Paragraph Type=\"Outline x\"><Text>Odd</Text></Paragraph>"
                   "<Paragraph Type=\"Sequence\"><Text>Seq</Text></Paragraph>")
            << Elements{section(QStringLiteral("Middle"), 2), blank(),
                        section(QStringLiteral("Deep"), 3),   blank(),
                        section(QStringLiteral("Odd"), 1),    blank(),
                        section(QStringLiteral("Seq"), 2),    blank()};
        // The result is an action element, but without the blank that follows a paragraph typed
        // Action. That missing blank is what tells general text apart here.
        QTest::newRow("Outline without a number is general text")
            << QStringLiteral("<Paragraph Type=\"Outline\"><Text>Plain</Text></Paragraph>")
            << Elements{el(ElementType::action, QStringLiteral("Plain"))};
        // General, absent and unrecognised types are treated alike: an action element with no
        // blank after it. The last paragraph holds only white space and therefore leaves nothing
        // at all.
        QTest::newRow("general and unknown types")
            << QStringLiteral(
                   "<Paragraph Type=\"General\"><Text>a</Text></Paragraph>"
                   "<Paragraph><Text>b</Text></Paragraph>"
                   "<Paragraph Type=\"Cast List\"> \n </Paragraph>")
            << Elements{el(ElementType::action, QStringLiteral("a")),
                        el(ElementType::action, QStringLiteral("b"))};
        // The dialogue collapses to empty text, yet the element stays, followed by its blank.
        // Dropping it would leave the cue A without a speech.
        QTest::newRow("white-space dialogue still counts")
            << QStringLiteral(
                   "<Paragraph Type=\"Character\"><Text>A</Text></Paragraph>"
                   "<Paragraph Type=\"Dialogue\"><Text> \t </Text></Paragraph>")
            << Elements{el(ElementType::character, QStringLiteral("A")),
                        el(ElementType::dialogue, QString()), blank()};
        // The blank is held back while the speech goes on and appears only once the next cue, B,
        // begins. B itself ends the list without a blank, since a cue gets none of its own.
        QTest::newRow("blank lines inside one speech are dropped")
            << QStringLiteral(
                   "<Paragraph Type=\"Character\"><Text>A</Text></Paragraph>"
                   "<Paragraph Type=\"Dialogue\"><Text>one</Text></Paragraph>"
                   "<Paragraph Type=\"Parenthetical\"><Text>(beat)</Text></Paragraph>"
                   "<Paragraph Type=\"Dialogue\"><Text>two</Text></Paragraph>"
                   "<Paragraph Type=\"Character\"><Text>B</Text></Paragraph>")
            << Elements{el(ElementType::character, QStringLiteral("A")),
                        el(ElementType::dialogue, QStringLiteral("one")),
                        el(ElementType::parenthetical, QStringLiteral("(beat)")),
                        el(ElementType::dialogue, QStringLiteral("two")),
                        blank(),
                        el(ElementType::character, QStringLiteral("B"))};
        // "Yes" asks for a page break, "1" does not, so y follows x without one. The break is
        // placed before the paragraph it belongs to.
        QTest::newRow("starts new page")
            << QStringLiteral(
                   "<Paragraph Type=\"Action\" StartsNewPage=\"Yes\"><Text>x</Text>"
                   "</Paragraph><Paragraph Type=\"Action\" StartsNewPage=\"1\">"
                   "<Text>y</Text></Paragraph>")
            << Elements{pageBreak(), el(ElementType::action, QStringLiteral("x")), blank(),
                        el(ElementType::action, QStringLiteral("y")), blank()};
        // An empty action disappears apart from its break, while an empty transition survives as
        // an element with empty text and its blank. The second paragraph also shows that "true" is
        // accepted next to "Yes".
        QTest::newRow("an empty page-break paragraph is only the break")
            << QStringLiteral(
                   "<Paragraph Type=\"Action\" StartsNewPage=\"Yes\"/>"
                   "<Paragraph Type=\"Transition\" StartsNewPage=\"true\"/>")
            << Elements{pageBreak(), pageBreak(), el(ElementType::transition, QString()), blank()};
        // Text directly inside a paragraph, without a Text element around it, is imported too. The
        // asterisk, the underscore and the backslash each gain a backslash, so they are not later
        // read as markup.
        QTest::newRow("raw paragraph text is escaped")
            << QStringLiteral("<Paragraph Type=\"Action\">2 * 3 = x_y \\ z</Paragraph>")
            << Elements{el(ElementType::action, QStringLiteral("2 \\* 3 = x\\_y \\\\ z")), blank()};
        // The line breaks and indentation between the Text elements come from the XML's
        // formatting. If they counted as text, the result would be "a b" instead of "ab".
        QTest::newRow("white space between runs is layout")
            << QStringLiteral(
                   "<Paragraph Type=\"Action\">\n  <Text>a</Text>\n  <Text>b</Text>\n"
                   "</Paragraph>")
            << Elements{el(ElementType::action, QStringLiteral("ab")), blank()};
        // A run of white space of any kind becomes one space, and the ends are trimmed. The
        // Unicode paragraph separator U+2029 counts as white space here as well.
        QTest::newRow("inner white space collapses, line breaks included")
            << QStringLiteral(
                   "<Paragraph Type=\"Action\"><Text>  a \n\t b\u2029c  </Text>"
                   "</Paragraph>")
            << Elements{el(ElementType::action, QStringLiteral("a b c")), blank()};
        // The newline is folded into a space within the run, so the markers enclose "a b" and "c
        // d" whole instead of being closed and reopened around the break.
        QTest::newRow("emphasis and revision over a line break stay one run each")
            << QStringLiteral(
                   "<Paragraph Type=\"Action\"><Text Style=\"Italic\">a\nb</Text>"
                   "<Text RevisionID=\"2\">c\n  d</Text></Paragraph>")
            << Elements{
                   el(ElementType::action, QStringLiteral("*a b*{{r id:2,type:add}}c d{{/r}}")),
                   blank()};
        QTest::newRow("CDATA is text")
            << QStringLiteral(
                   "<Paragraph Type=\"Action\"><Text><![CDATA[a<b]]></Text>"
                   "</Paragraph>")
            << Elements{el(ElementType::action, QStringLiteral("a<b")), blank()};
        // The numeric reference lies outside the Basic Multilingual Plane, so it has to arrive as
        // a surrogate pair in the QString.
        QTest::newRow("entities are decoded")
            << QStringLiteral(
                   "<Paragraph Type=\"Action\"><Text>&lt;&amp;&#x1F600;&quot;</Text>"
                   "</Paragraph>")
            << Elements{el(ElementType::action, QStringLiteral("<&\U0001F600\"")), blank()};
        // The paragraph nested in the scene properties is not part of the script, so "hidden" must
        // not show up as an action. The title is read before the heading's text, yet its synopsis
        // is placed after the heading.
        QTest::newRow("scene properties and notes keep their paragraphs")
            << QStringLiteral(
                   "<Paragraph Type=\"Scene Heading\"><SceneProperties Title=\"S\">"
                   "<Paragraph Type=\"Action\"><Text>hidden</Text></Paragraph>"
                   "</SceneProperties><Text>INT. A</Text></Paragraph>")
            << Elements{heading(QStringLiteral("INT. A")),
                        el(ElementType::synopsis, QStringLiteral("S")), blank()};
    }

    // Parses one row's body and compares it twice, first as descriptions for a readable failure
    // and then element by element.
    void paragraphs() {
        QFETCH(QString, body);
        QFETCH(Elements, expected);
        const auto result = FinalDraftImporter::parse(document(body));
        QVERIFY(result.has_value());
        QCOMPARE(describe(*result), describe(expected));
        QVERIFY(*result == expected);
    }

    // Rows for inline formatting: the runs become the inside of a single action paragraph, and
    // only the resulting text is compared. Emphasis is expected as asterisks and underscores,
    // revisions as {{r}} spans and notes in double square brackets.
    void textRuns_data() {
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QString>("expected");

        QTest::newRow("bold italic with a literal asterisk")
            << QStringLiteral("<Text Style=\"Bold+Italic\">a*b</Text>")
            << QStringLiteral("***a\\*b***");
        // The nesting order is fixed whatever order the Style attribute uses: underline comes
        // first in the attribute but ends up innermost.
        QTest::newRow("all three styles")
            << QStringLiteral("<Text Style=\"Underline+Bold+Italic\">x</Text>")
            << QStringLiteral("***_x_***");
        // Splitting at the plus signs gives " BOLD ", an empty name and "AllCaps". Only the first
        // is a known style once trimmed and compared without regard to case.
        QTest::newRow("style names are trimmed, any case, unknown ignored")
            << QStringLiteral("<Text Style=\" BOLD ++AllCaps\">x</Text>")
            << QStringLiteral("**x**");
        // The spaces belong to the italic run and stay inside its asterisks; moving them out would
        // give "a *b* c".
        QTest::newRow("white space stays inside the markers")
            << QStringLiteral("<Text>a</Text><Text Style=\"Italic\"> b </Text><Text>c</Text>")
            << QStringLiteral("a* b *c");
        // The two spaces shrink to one, and a run with nothing visible opens no emphasis, which
        // would otherwise leave "_ _" in the text.
        QTest::newRow("an underlined blank run gets no markers")
            << QStringLiteral("<Text>a</Text><Text Style=\"Underline\">  </Text><Text>b</Text>")
            << QStringLiteral("a b");
        // Closing and reopening between the runs would give "**a****b**", so the markers stay open
        // as long as the next run has the same style.
        QTest::newRow("adjacent bold runs continue one emphasis")
            << QStringLiteral("<Text Style=\"Bold\">a</Text><Text Style=\"Bold\">b</Text>")
            << QStringLiteral("**ab**");
        QTest::newRow("adjacent italic runs")
            << QStringLiteral("<Text Style=\"Italic\">a</Text><Text Style=\"Italic\">b</Text>")
            << QStringLiteral("*ab*");
        // From a to b only the underline is closed, while bold stays open. From b to c bold closes
        // and italic opens, which puts three asterisks side by side: "**_a_b**" followed by "*c*".
        QTest::newRow("only the changed style switches")
            << QStringLiteral(
                   "<Text Style=\"Bold+Underline\">a</Text>"
                   "<Text Style=\"Bold\">b</Text><Text Style=\"Italic\">c</Text>")
            << QStringLiteral("**_a_b***c*");
        QTest::newRow("revision span")
            << QStringLiteral("<Text>a</Text><Text RevisionID=\"2\">b</Text>")
            << QStringLiteral("a{{r id:2,type:add}}b{{/r}}");
        // Emphasis never crosses the edge of a revision span. Bold is closed before the span and
        // reopened inside it, although both runs are bold, so that the two kinds of markers nest
        // properly.
        QTest::newRow("revision span holds its emphasis")
            << QStringLiteral(
                   "<Text Style=\"Bold\">a</Text>"
                   "<Text Style=\"Bold\" RevisionID=\"2\">b</Text>")
            << QStringLiteral("**a**{{r id:2,type:add}}**b**{{/r}}");
        QTest::newRow("revision id 0 and empty give no span")
            << QStringLiteral("<Text RevisionID=\"0\">a</Text><Text RevisionID=\"\">b</Text>")
            << QStringLiteral("ab");
        // Neither neighbour has a space at the note, so one is added on each side. The note's own
        // text is collapsed, trimmed and escaped by the same rules as ordinary text.
        QTest::newRow("note inside a paragraph")
            << QStringLiteral(
                   "<Text>Look</Text><ScriptNote><Paragraph><Text> a\n  *b* </Text>"
                   "</Paragraph></ScriptNote><Text>up</Text>")
            << QStringLiteral("Look [[a \\*b\\*]] up");
        // The space in "Look " already separates the note, and with nothing after the note no
        // space is added there either.
        QTest::newRow("note after white space gets no second space")
            << QStringLiteral("<Text>Look </Text><ScriptNote><Text>n</Text></ScriptNote>")
            << QStringLiteral("Look [[n]]");
        // A note with only white space is left out together with the spaces that would have
        // surrounded it.
        QTest::newRow("blank note gives nothing")
            << QStringLiteral("<Text>a</Text><ScriptNote><Text> \n </Text></ScriptNote>")
            << QStringLiteral("a");
        // Bold is closed before the note and reopened after it, and the separating spaces fall
        // outside the markers.
        QTest::newRow("note closes an open emphasis")
            << QStringLiteral(
                   "<Text Style=\"Bold\">a</Text><ScriptNote><Text>n</Text>"
                   "</ScriptNote><Text Style=\"Bold\">b</Text>")
            << QStringLiteral("**a** [[n]] **b**");
        // The text so far ends in the closing asterisks, not in a space. The space before them
        // must still count, or a second one would be added in front of the note.
        QTest::newRow("emphasised white space before a note counts as white space")
            << QStringLiteral(
                   "<Text Style=\"Bold\">a </Text><ScriptNote><Text>n</Text>"
                   "</ScriptNote>")
            << QStringLiteral("**a **[[n]]");
    }

    // Wraps the runs in one action paragraph, so exactly two elements are expected: the action and
    // its blank. Missing content is shown as "<absent>", which keeps it distinct from empty text.
    void textRuns() {
        QFETCH(QString, runs);
        QFETCH(QString, expected);
        const auto result = FinalDraftImporter::parse(
            document(QStringLiteral("<Paragraph Type=\"Action\">%1</Paragraph>").arg(runs)));
        QVERIFY(result.has_value());
        QCOMPARE(result->size(), std::size_t(2));
        QCOMPARE(result->front().content.value_or(QStringLiteral("<absent>")), expected);
    }

    // A note that stands directly in the body becomes an action of its own, with a blank after it.
    // One outside the body leaves no element, and the import still succeeds.
    void notesOutsideParagraphs() {
        const auto inside = FinalDraftImporter::parse(
            document(QStringLiteral("<ScriptNote><Paragraph><Text>Call  back</Text></Paragraph>"
                                    "</ScriptNote>")));
        QVERIFY(inside.has_value());
        QCOMPARE(
            describe(*inside),
            describe(Elements{el(ElementType::action, QStringLiteral("[[Call back]]")), blank()}));
        // The second argument of document() carries markup that stands beside the body instead of
        // in it.
        const auto outside = FinalDraftImporter::parse(
            document(QString(), QStringLiteral("<ScriptNote><Text>lost</Text></ScriptNote>")));
        QVERIFY(outside.has_value());
        QVERIFY(outside->empty());
    }

    // Rows for the caret on dual-dialogue cues. The first cue of a group stays as it is and the
    // later ones gain " ^". A cue that already ends in a caret is left untouched, without even a
    // space being put in front of it.
    void dualDialogueCues_data() {
        QTest::addColumn<QStringList>("cues");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("second and third cues are marked")
            << QStringList{QStringLiteral("BOB"), QStringLiteral("ALICE"), QStringLiteral("CY")}
            << QStringList{QStringLiteral("BOB"), QStringLiteral("ALICE ^"),
                           QStringLiteral("CY ^")};
        QTest::newRow("a caret is not added twice")
            << QStringList{QStringLiteral("BOB"), QStringLiteral("ALICE^")}
            << QStringList{QStringLiteral("BOB"), QStringLiteral("ALICE^")};
    }

    // Builds one group from the row's cues, each with a line of dialogue, and collects only the
    // character elements from the result. The cue DAN after the group has to come out unmarked,
    // which shows that the marking ends with the group.
    void dualDialogueCues() {
        QFETCH(QStringList, cues);
        QFETCH(QStringList, expected);
        QString body = QStringLiteral("<Paragraph><DualDialogue>");
        for (const QString& cue : cues) {
            body += QStringLiteral(
                        "<Paragraph Type=\"Character\"><Text>%1</Text></Paragraph>"
                        "<Paragraph Type=\"Dialogue\"><Text>line</Text></Paragraph>")
                        .arg(cue);
        }
        body += QStringLiteral(
            "</DualDialogue></Paragraph>"
            "<Paragraph Type=\"Character\"><Text>DAN</Text></Paragraph>");
        const auto result = FinalDraftImporter::parse(document(body));
        QVERIFY(result.has_value());
        QStringList actual;
        for (const auto& e : *result) {
            if (e.type == ElementType::character) {
                actual << *e.content;
            }
        }
        QCOMPARE(actual, expected + QStringList{QStringLiteral("DAN")});
    }

    // Title-page paragraphs go to the metadata and not into the elements. Here the centred
    // paragraph becomes the title, the right-aligned one the contact and the remaining one the
    // notes. Unlike body text, the asterisks in "*raw*" are not escaped.
    void titlePageIsKeptApart() {
        const auto result = FinalDraftImporter::parseFull(document(
            QStringLiteral("<Paragraph Type=\"Action\"><Text>body</Text></Paragraph>"),
            QStringLiteral("<TitlePage><Content>"
                           "<Paragraph Alignment=\"Center\"><Text>  MY\nFILM </Text></Paragraph>"
                           "<Paragraph Type=\"Action\"><Text>*raw*</Text></Paragraph>"
                           "<Paragraph Alignment=\"Right\"><Text>Agent\n\n  Phone </Text>"
                           "</Paragraph></Content></TitlePage>")));
        QVERIFY(result.has_value());
        QCOMPARE(describe(result->elements),
                 describe(Elements{el(ElementType::action, QStringLiteral("body")), blank()}));
        // A paragraph's lines are trimmed one by one, empty ones dropped: the value reads as the
        // writer writes it back, a paragraph per line.
        QCOMPARE(describe(result->metadata),
                 QStringList({QStringLiteral("contact=Agent\nPhone"), QStringLiteral("notes=*raw*"),
                              QStringLiteral("title=MY\nFILM")}));
    }

    // Rows for the production sections. The check column names the group of assertions
    // production() makes for the row; where it is empty, only the presence or absence of settings
    // is tested.
    void production_data() {
        QTest::addColumn<QString>("sections");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("check");

        QTest::newRow("no sections") << QString() << false << QString();
        // The row brings its own Content element, so the breaks sit inside a body, where they are
        // not read as settings.
        QTest::newRow("sections inside the body are ignored")
            << QStringLiteral("<Content><DialogueBreaks BottomOfPage=\"Yes\"/></Content>") << false
            << QString();
        // The second element replaces the first instead of being merged with it, so A and B are
        // gone and only C remains. The third has no attributes and does not wipe out what the
        // second one set.
        QTest::newRow("the last scene number options win whole")
            << QStringLiteral(
                   "<SceneNumberOptions A=\"1\" B=\"2\"/><SceneNumberOptions C=\"3\"/>"
                   "<SceneNumberOptions/>")
            << true << QStringLiteral("options");
        // The leading space makes " 2" unacceptable as an id, so the active set stays unset
        // instead of becoming 2. "1" does switch revision mode on, although it does not count for
        // a page break. An empty Location is present but empty, which differs from absent.
        QTest::newRow("revision mode flag and unparsable active set")
            << QStringLiteral("<Revisions ActiveSet=\" 2\" RevisionMode=\"1\" Location=\"\"/>")
            << true << QStringLiteral("revisions");
        // An element without attributes still creates settings, with the dialogue breaks at their
        // defaults. The scene breaks, which have no element, stay absent.
        QTest::newRow("empty breaks count as settings")
            << QStringLiteral("<MoresAndContinueds><DialogueBreaks/></MoresAndContinueds>") << true
            << QStringLiteral("breaks");
    }

    // The presence check comes first because the branches below dereference the settings; rows
    // that name a check also expect settings to be present.
    void production() {
        QFETCH(QString, sections);
        QFETCH(bool, present);
        QFETCH(QString, check);
        const auto result = FinalDraftImporter::parseFull(document(QString(), sections));
        QVERIFY(result.has_value());
        QCOMPARE(result->production.has_value(), present);
        if (check == u"options") {
            const std::map<QString, QString> expected = {
                {QStringLiteral("C"), QStringLiteral("3")}};
            QVERIFY(result->production->sceneNumberOptions == expected);
        } else if (check == u"revisions") {
            QVERIFY(!result->production->activeRevisionSetId);
            QCOMPARE(result->production->revisionMode, std::optional<bool>(true));
            QCOMPARE(result->production->markLocation, std::optional<QString>(QString()));
        } else if (check == u"breaks") {
            QVERIFY(result->production->dialogueBreaks == ProductionSettings::DialogueBreaks{});
            QVERIFY(!result->production->sceneBreaks);
        }
    }

    // Rows for input that must be refused, each with the name of the expected error. Well-formed
    // XML of the wrong shape gives notFinalDraft or noContent, while the other refusals here are
    // reported as parseFailure.
    void errors_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error");

        QTest::newRow("other vocabulary")
            << QByteArray("<Script><Content><Paragraph Type=\"Action\"/></Content></Script>")
            << QStringLiteral("notFinalDraft");
        // The Content inside the title page does not count as the script's body. The XML itself is
        // well formed, hence noContent and not a parse failure.
        QTest::newRow("body only in the title page")
            << QByteArray("<FinalDraft><TitlePage><Content/></TitlePage></FinalDraft>")
            << QStringLiteral("noContent");
        // Text read before the input breaks off is not returned as a partial script; the whole
        // import fails.
        QTest::newRow("truncated")
            << QByteArray("<FinalDraft><Content><Paragraph Type=\"Action\"><Text>half")
            << QStringLiteral("parseFailure");
        QTest::newRow("empty input") << QByteArray() << QStringLiteral("parseFailure");
        QTest::newRow("not XML") << QByteArray("INT. HOUSE - DAY")
                                 << QStringLiteral("parseFailure");
        // The byte C3 announces a two-byte sequence, but 28 is a plain "(" and cannot be its
        // second byte.
        QTest::newRow("bad UTF-8")
            << QByteArray(
                   "<FinalDraft><Content><Paragraph><Text>a\xC3\x28</Text></Paragraph>"
                   "</Content></FinalDraft>")
            << QStringLiteral("parseFailure");
        QTest::newRow("control character")
            << QByteArray(
                   "<FinalDraft><Content><Paragraph><Text>a\x01</Text></Paragraph>"
                   "</Content></FinalDraft>")
            << QStringLiteral("parseFailure");
        // The length is given explicitly because QByteArray would otherwise stop at the first NUL
        // and test mere truncation. It counts the NUL as one byte: 12 + 9 + 27 + 10 + 13 = 71 for
        // the five tags. Any edit to the literal has to update the number, here and in the rows
        // below.
        QTest::newRow("NUL in an attribute name")
            << QByteArray(
                   "<FinalDraft><Content><Paragraph T\0ype=\"Action\"/></Content>"
                   "</FinalDraft>",
                   71)
            << QStringLiteral("parseFailure");
        QTest::newRow("NUL in an attribute value")
            << QByteArray(
                   "<FinalDraft><Content><Paragraph Type=\"Act\0ion\"/></Content>"
                   "</FinalDraft>",
                   71)
            << QStringLiteral("parseFailure");
        QTest::newRow("NUL in an element name")
            << QByteArray(
                   "<FinalDraft><Content><Para\0graph Type=\"Action\"/></Content>"
                   "</FinalDraft>",
                   71)
            << QStringLiteral("parseFailure");
        QTest::newRow("NUL in text")
            << QByteArray(
                   "<FinalDraft><Content><Paragraph><Text>a\0b</Text></Paragraph>"
                   "</Content></FinalDraft>",
                   83)
            << QStringLiteral("parseFailure");
        // The bytes themselves are plain ASCII, so the invalid character appears only after the
        // declared encoding has been decoded. Checking the raw input would not find it.
        QTest::newRow("a lone surrogate decoded from UTF-7")
            << QByteArray(
                   "<?xml version=\"1.0\" encoding=\"UTF-7\"?><FinalDraft><Content><Paragraph>"
                   "<Text>+294 2</Text></Paragraph></Content></FinalDraft>")
            << QStringLiteral("parseFailure");
        QTest::newRow("a lone surrogate decoded from UTF-7, in an attribute")
            << QByteArray(
                   "<?xml version=\"1.0\" encoding=\"UTF-7\"?><FinalDraft><Content>"
                   "<Paragraph Number=\"+294\"/></Content></FinalDraft>")
            << QStringLiteral("parseFailure");
        // U+FFFE is not a legal XML character, and writing it as a numeric reference does not make
        // it one.
        QTest::newRow("reference to a forbidden character")
            << QByteArray("<FinalDraft><Content>&#xFFFE;</Content></FinalDraft>")
            << QStringLiteral("parseFailure");
        // XML predefines only lt, gt, amp, quot and apos; nbsp belongs to HTML and would need a
        // declaration.
        QTest::newRow("undeclared entity")
            << QByteArray("<FinalDraft><Content>&nbsp;</Content></FinalDraft>")
            << QStringLiteral("parseFailure");
        // Each entity multiplies the previous one by ten: a is 10 characters, b 100, and g
        // 10,000,000. The two references in the text would expand to 20 million characters from an
        // input of a few hundred bytes.
        QTest::newRow("billion laughs")
            << QByteArray(
                   "<!DOCTYPE FinalDraft [<!ENTITY a \"aaaaaaaaaa\">"
                   "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                   "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                   "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                   "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                   "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                   "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
                   "<FinalDraft><Content><Paragraph Type=\"Action\"><Text>&g;&g;</Text>"
                   "</Paragraph></Content></FinalDraft>")
            << QStringLiteral("parseFailure");
        // The entity is declared but never used, so the refusal must come from the declaration and
        // not from the size of an expansion.
        QTest::newRow("a single harmless entity is refused too")
            << QByteArray(
                   "<!DOCTYPE FinalDraft [<!ENTITY x \"y\">]>"
                   "<FinalDraft><Content/></FinalDraft>")
            << QStringLiteral("parseFailure");
        QTest::newRow("parameter entities")
            << QByteArray(
                   "<!DOCTYPE FinalDraft [<!ENTITY % p \"<!ENTITY x 'y'>\"> %p;]>"
                   "<FinalDraft><Content/></FinalDraft>")
            << QStringLiteral("parseFailure");
        // If the reference were followed, the contents of a local file would end up in the
        // imported text.
        QTest::newRow("external entity")
            << QByteArray(
                   "<!DOCTYPE FinalDraft [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                   "<FinalDraft><Content>&x;</Content></FinalDraft>")
            << QStringLiteral("parseFailure");

        // The paragraphs are never closed, so an error is due in any case. The point is that
        // nesting this deep returns as an ordinary failure instead of exhausting the stack.
        QByteArray deep = "<FinalDraft><Content>";
        for (int i = 0; i < 100000; ++i) {
            deep += "<Paragraph>";
        }
        QTest::newRow("100k-deep nesting") << deep << QStringLiteral("parseFailure");

        // The names a0, a1 and so on are all different, so duplicate attributes cannot be the
        // cause of the refusal. The counterpart with 1000 attributes further down must succeed.
        QByteArray attributes = "<FinalDraft><Content><Paragraph";
        for (int i = 0; i < 200000; ++i) {
            attributes += " a" + QByteArray::number(i) + "=\"\"";
        }
        attributes += "/></Content></FinalDraft>";
        QTest::newRow("200k attributes on one element")
            << attributes << QStringLiteral("parseFailure");

        // The text alone is exactly as long as the limit, so the surrounding tags push the
        // document over it.
        QByteArray huge = "<FinalDraft><Content><Paragraph Type=\"Action\"><Text>";
        huge += QByteArray(FinalDraftImporter::maximumDocumentBytes, 'x');
        huge += "</Text></Paragraph></Content></FinalDraft>";
        QTest::newRow("larger than the limit") << huge << QStringLiteral("parseFailure");
    }

    // Expects an error of the row's kind. A parse failure must also carry a description, while the
    // other kinds are told apart by kind alone.
    void errors() {
        QFETCH(QByteArray, data);
        QFETCH(QString, error);
        const auto result = FinalDraftImporter::parseFull(data);
        QVERIFY(!result.has_value());
        QCOMPARE(errorName(result.error()), error);
        if (result.error().kind == FinalDraftImporter::ImportError::Kind::parseFailure) {
            QVERIFY(!result.error().description.isEmpty());
        }
    }

    // Keeps the limit on attributes from being set too low: 1000 on one element must still be
    // read, and none may be lost.
    void manyAttributesWithinTheLimitAreRead() {
        QString attributes;
        for (int i = 0; i < 1000; ++i) {
            // arg() replaces both occurrences of %1 with the same number, giving O7="7" for 7, so
            // the names are distinct and the map should end up with 1000 entries.
            attributes += QStringLiteral(" O%1=\"%1\"").arg(i);
        }
        const auto result = FinalDraftImporter::parseFull(
            document(QString(), QStringLiteral("<SceneNumberOptions%1/>").arg(attributes)));
        QVERIFY(result.has_value());
        QCOMPARE(result->production->sceneNumberOptions->size(), std::size_t(1000));
    }

    // Covers importFile(): a missing file, a directory, input over the size limit and a small
    // valid document. The temporary directory and its files are removed when the slot ends.
    void files() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        const auto missing = FinalDraftImporter::importFile(dir.filePath(QStringLiteral("no.fdx")));
        QVERIFY(!missing.has_value());
        QCOMPARE(errorName(missing.error()), QStringLiteral("unreadable"));

        // Only the failure is checked here; which kind of error a directory gives is left open.
        const auto directory = FinalDraftImporter::importFile(dir.path());
        QVERIFY(!directory.has_value());

        // A sparse file over the limit is refused without reading it, however large it is (the
        // bytes the thread reads are counted).
        for (const qint64 size : {FinalDraftImporter::maximumDocumentBytes + 1,
                                  10 * FinalDraftImporter::maximumDocumentBytes}) {
            // Both passes use the same name. Opening with WriteOnly truncates the file, so the
            // second size starts from an empty one.
            QFile big(dir.filePath(QStringLiteral("big.fdx")));
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.resize(size));
            big.close();
            // The counter is read directly before and after the import, so the difference covers
            // just that call.
            const qint64 before = testsupport::bytesReadByThisThread();
            const auto oversized = FinalDraftImporter::importFile(big.fileName());
            const qint64 after = testsupport::bytesReadByThisThread();
            QVERIFY(!oversized.has_value());
            QCOMPARE(errorName(oversized.error()), QStringLiteral("parseFailure"));
            // A negative count is taken to mean that no figure is available; the limit on reading
            // is then skipped, but the refusal itself has been checked.
            if (before >= 0 && after >= 0) {
                QVERIFY2(after - before < 4096, qPrintable(QString::number(after - before)));
            }
        }

        // A device with no size is read to one byte past the limit and a block of reading, no
        // further, and refused.
        if (QFile::exists(QStringLiteral("/dev/zero"))) {
            const qint64 before = testsupport::bytesReadByThisThread();
            const auto endless = FinalDraftImporter::importFile(QStringLiteral("/dev/zero"));
            const qint64 after = testsupport::bytesReadByThisThread();
            QVERIFY(!endless.has_value());
            // The full message is compared and not just the kind. A stream of NUL bytes is no XML
            // either, so only the text shows that the size caused the refusal.
            QCOMPARE(endless.error(), FinalDraftImporter::ImportError::parseFailure(
                                          QStringLiteral("The document is too large.")));
            if (before >= 0 && after >= 0) {
                // The extra byte is what reveals that the input goes past the limit, and 65536
                // leaves room for one block of buffered reading.
                QVERIFY2(after - before <= FinalDraftImporter::maximumDocumentBytes + 1 + 65536,
                         qPrintable(QString::number(after - before)));
            }
        }

        QFile small(dir.filePath(QStringLiteral("small.fdx")));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write(
            document(QStringLiteral("<Paragraph Type=\"Transition\"><Text>CUT TO:</Text>"
                                    "</Paragraph>")));
        // Closing flushes the buffered data, so the import that follows sees the complete
        // document.
        small.close();
        const auto read = FinalDraftImporter::importFile(small.fileName());
        QVERIFY(read.has_value());
        QCOMPARE(
            describe(*read),
            describe(Elements{el(ElementType::transition, QStringLiteral("CUT TO:")), blank()}));
    }

    // An empty Content element is a valid script with nothing in it, not an error. Elements and
    // metadata are empty, and the production settings are absent instead of being filled with
    // defaults.
    void emptyBody() {
        const auto result = FinalDraftImporter::parseFull("<FinalDraft><Content/></FinalDraft>");
        QVERIFY(result.has_value());
        QVERIFY(result->elements.empty());
        QVERIFY(result->metadata.empty());
        QVERIFY(!result->production);
    }
};

// The moc output is included after this because a class with Q_OBJECT declared in a .cpp file
// needs its generated code in the same translation unit.
VIVEVOD_REGISTER_TEST(FinalDraftImporterTest);
#include "FinalDraftImporterTest.moc"

/*
 * Checks what the Fountain reader makes of given texts and files. Tests either hand a text to
 * FountainImporter::parse or read a file through importFile, then flatten the resulting elements
 * and title-page metadata with describe, so that a table row can state its expectation as plain
 * lines. The larger tests come in pairs, with one slot filling a table and its partner running
 * once per row. The file tests add what parse alone cannot show: undecodable bytes, unreadable
 * paths, byte order marks, and limits on lines, size and bytes read. The last tests feed very long
 * lines, shared string storage and many lines. No state passes from one test to another; those
 * that write files do so in a temporary directory of their own.
 */
#include "fountain/FountainImporter.h"

#include "FountainImportTestSupport.h"
#include "fountain/FountainExporter.h"
#include "support/BytesRead.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// Lets a table column hold a function, as the byte-counting test below needs. It has to stand at
// global scope and before the first use of the type as a column. The comma lies inside the
// parentheses of the function type, so the macro still sees a single argument.
Q_DECLARE_METATYPE(std::function<void(QFile&, qint64)>)

using namespace vivevod;
using namespace vivevod::fountaintest;

namespace {

// Joins the parts with a line feed between them and none after the last. A text therefore ends in
// a line feed only when its last part is empty: {"JOHN"} gives "JOHN", while {"JOHN", "", ""}
// gives "JOHN\n\n", a cue line and one blank line.
QString lines(std::initializer_list<const char*> parts) {
    QStringList list;
    for (const char* part : parts) {
        list << QString::fromUtf8(part);
    }
    return list.join(u'\n');
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name plus "_data" first
// to fill its table. Renaming one of a pair without the other leaves the test without its rows.
class FountainImporterTest : public QObject {
    Q_OBJECT

  private slots:
    // Each body line's kind and fields, by the rules in their order.
    void body_data() {
        // QFETCH looks columns up by name and type while the test runs, so both must agree with
        // the variables in body(); a mismatch is not caught when compiling.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty file") << QString() << QStringList();
        // Lines of only spaces or tabs count as blank, and a text of nothing else gives no
        // elements. Between two lines of text, as in the next row, each blank line does become an
        // action with empty content.
        QTest::newRow("only blank lines") << lines({"", "  ", "\t", ""}) << QStringList();
        QTest::newRow("blank lines inside the body keep their place")
            << lines({"Action one.", "", "", "Action two."})
            << expect({"action |Action one.|", "action ||", "action ||", "action |Action two.|"});
        // A line feed ends its line; the one at the very end opens no empty line after it.
        QTest::newRow("final line feed")
            << lines({"Action one.", "", "Action two.", ""})
            << expect({"action |Action one.|", "action ||", "action |Action two.|"});
        // Two line feeds, two elements: the first ends "Action one." and the second ends the empty
        // line. Compare the row above, where the last feed ends a line of text and adds nothing.
        QTest::newRow("empty line before the final line feed")
            << lines({"Action one.", "", ""}) << expect({"action |Action one.|", "action ||"});
        // The carriage return belongs to the line ending and must not show up in the content.
        QTest::newRow("final carriage return and line feed")
            << QStringLiteral("Action one.\r\n") << expect({"action |Action one.|"});

        // Headings.
        QTest::newRow("natural heading")
            << lines({"INT. HOUSE - DAY"}) << expect({"sceneHeading |INT. HOUSE - DAY| #"});
        // The bare "#" at the end of an expected heading is how describe prints a scene number
        // that is present but empty. A heading whose number was absent would print no "#" and fail
        // the row.
        QTest::newRow("lower-case and EST prefixes")
            << lines({"int. house", "EST. CITY - NIGHT", "i/e. car", "INT./EXT. CAR"})
            << expect({"sceneHeading |int. house| #", "sceneHeading |EST. CITY - NIGHT| #",
                       "sceneHeading |i/e. car| #", "sceneHeading |INT./EXT. CAR| #"});
        // OMIT only leads up to the prefix; it stays in the heading's text.
        QTest::newRow("omitted heading")
            << lines({"OMIT INT. HOUSE"}) << expect({"sceneHeading |OMIT INT. HOUSE| #"});
        // Both lines begin with the letters of a prefix, INT and EXT, but a further letter follows
        // instead of a full stop or white space, so they stay action.
        QTest::newRow("prefix needs a full stop or a space")
            << lines({"Interior design matters.", "Extra, extra."})
            << expect({"action |Interior design matters.|", "action |Extra, extra.|"});
        // The leading full stop is a mark, not text: it is taken off the content and recorded as
        // forcing.
        QTest::newRow("forced heading")
            << lines({".FLASHBACK"}) << expect({"sceneHeading |FLASHBACK| # forced"});
        // Nothing follows the mark, yet the line is still a forced heading, with empty rather than
        // absent content.
        QTest::newRow("lone full stop") << lines({"."}) << expect({"sceneHeading || # forced"});
        // A second full stop right after the first keeps the line from being a forced heading, and
        // all three stay in the text.
        QTest::newRow("ellipsis is not forced")
            << lines({"...and then"}) << expect({"action |...and then|"});
        // The number goes into its own field, and the white space before it leaves the content
        // along with the two number signs.
        QTest::newRow("scene number") << lines({"INT. HOUSE - DAY #12A#"})
                                      << expect({"sceneHeading |INT. HOUSE - DAY| #12A"});
        // Only the white space outside the number signs is dropped. The two spaces before "forced"
        // in the expected line are not a slip: the first is the end of the number " 3 ", the
        // second is the separator that describe writes.
        QTest::newRow("scene number of a forced heading keeps its inner spaces")
            << lines({".FLASHBACK # 3 # "}) << expect({"sceneHeading |FLASHBACK| # 3  forced"});
        // A heading holding only a number reads the same whatever white space parts them.
        QTest::newRow("forced heading of only a number, after a space or a carriage return")
            << lines({". #1#", ".\r#1#"})
            << expect({"sceneHeading |#1#| # forced", "sceneHeading |#1#| # forced"});
        // With no white space before the first number sign the text keeps "#12#" and the scene
        // number stays empty.
        QTest::newRow("scene number needs white space before it")
            << lines({"INT. HOUSE#12#"}) << expect({"sceneHeading |INT. HOUSE#12#| #"});

        // Sections, synopses, page breaks, lyrics, centred text, transitions.
        QTest::newRow("section") << lines({"## ACT ONE"}) << expect({"section |ACT ONE| L2"});
        // Six is the deepest level. A seventh hash does not give a section of level 6 or 7 but
        // turns the line into action with its hashes kept.
        QTest::newRow("six and seven hashes")
            << lines({"###### Deep", "####### X"})
            << expect({"section |Deep| L6", "action |####### X|"});
        // A lone "=" is a synopsis with empty content, shown as two bars with nothing between
        // them.
        QTest::newRow("synopsis") << lines({"= Synopsis text", "="})
                                  << expect({"synopsis |Synopsis text|", "synopsis ||"});
        // Three or more equals signs make a page break, and blanks after them do no harm. The
        // expected lines have no bars because a page break has no content at all, which describe
        // tells apart from empty content.
        QTest::newRow("page breaks")
            << lines({"===", "=====  "}) << expect({"pageBreak", "pageBreak"});
        // The tilde and the space after it are removed, and the lyric counts as forced because a
        // mark made it one.
        QTest::newRow("lyric") << lines({"~ Sing along"}) << expect({"lyric |Sing along| forced"});
        // Centred text is an action with a flag, not a kind of its own. The second line shows that
        // white space between the marks is enough to give an empty centred paragraph, unlike "><"
        // further down.
        QTest::newRow("centred") << lines({"> THE END <", ">  <"})
                                 << expect({"action |THE END| centred", "action || centred"});
        // Without a closing "<" the same opening mark forces a transition, even when nothing
        // follows it.
        QTest::newRow("forced transition")
            << lines({"> BLACK.", ">"})
            << expect({"transition |BLACK.| forced", "transition || forced"});
        // With no character at all between them the marks are read neither as centring nor as a
        // forced transition, and they stay in the text.
        QTest::newRow("marks with nothing between them")
            << lines({"><"}) << expect({"action |><|"});
        // A vertical tab is white space after the "<" but not a blank the line loses.
        QTest::newRow("white space after the closing mark")
            << lines({"> X <\v", "><\v"}) << expect({"action |X| centred", "action |><\v|"});
        // An unmarked transition needs capitals and the ending "TO:". "Cut to:" lacks the first
        // and "FADE OUT." the second, so both are action unless marked with ">".
        QTest::newRow("natural transitions")
            << lines({"CUT TO:", "SMASH CUT TO:", "Cut to:", "FADE OUT."})
            << expect({"transition |CUT TO:|", "transition |SMASH CUT TO:|", "action |Cut to:|",
                       "action |FADE OUT.|"});
        // Each of the first three lines would end like a natural transition, but its first
        // character settles the kind. The last line shows that "@ANN TO:" really opened a speech,
        // since "Hi." is read as dialogue.
        QTest::newRow("force markers win over the transition shape")
            << lines({"!GO TO:", "~ BACK TO:", "@ANN TO:", "Hi."})
            << expect({"action |GO TO:| forced", "lyric |BACK TO:| forced",
                       "character |ANN TO:| forced", "dialogue |Hi.|"});
        // Only the "!" is removed. The spaces after it are text here, whereas a lyric or a
        // synopsis loses the space after its mark. The first line also shows that the mark keeps a
        // name in capitals from being tried as a cue.
        QTest::newRow("forced action keeps its spaces")
            << lines({"!JOHN", "!  spaced out"})
            << expect({"action |JOHN| forced", "action |  spaced out| forced"});

        // Cues and speeches.
        QTest::newRow("cue and speech")
            << lines({"JOHN", "Hi."}) << expect({"character |JOHN|", "dialogue |Hi.|"});
        // The mark admits a name that the cue shape would refuse for its lower-case "e".
        QTest::newRow("forced cue") << lines({"@DeMARCO", "Yippee."})
                                    << expect({"character |DeMARCO| forced", "dialogue |Yippee.|"});
        // A name in capitals is a cue only if something can be spoken after it, so the reader has
        // to look at the next line before it settles this one.
        QTest::newRow("cue before a blank line is action")
            << lines({"JOHN", "", ""}) << expect({"action |JOHN|", "action ||"});
        QTest::newRow("cue as the last line is action")
            << lines({"JOHN"}) << expect({"action |JOHN|"});
        // It is not enough that the next line has text. Four names in capitals are each followed
        // by a line that claims another kind for itself, and all four fall back to action.
        QTest::newRow("cue before a heading, section, transition or page break is action")
            << lines({"JOHN", "INT. HOUSE", "MARY", "# One", "BOB", "> OUT", "ANN", "==="})
            << expect({"action |JOHN|", "sceneHeading |INT. HOUSE| #", "action |MARY|",
                       "section |One| L1", "action |BOB|", "transition |OUT| forced",
                       "action |ANN|", "pageBreak"});
        // Lines of a speech are not joined: each becomes an element of its own.
        QTest::newRow("speech with parenthetical")
            << lines({"JOHN", "(beat)", "Hi.", "Bye."})
            << expect({"character |JOHN|", "parenthetical |(beat)|", "dialogue |Hi.|",
                       "dialogue |Bye.|"});
        // A parenthetical must both open and close on its line. Otherwise the line is spoken text
        // and the speech goes on.
        QTest::newRow("unclosed parenthesis is dialogue")
            << lines({"JOHN", "(unfinished", "Hi."})
            << expect({"character |JOHN|", "dialogue |(unfinished|", "dialogue |Hi.|"});
        // Lower case is accepted inside the parentheses but not in an unmarked name, and a name
        // may end in a full stop when it is an abbreviation such as "JR." or initials such as
        // "J.R.". Compare "THE END." in the next row.
        QTest::newRow("extensions and initials")
            << lines({"JOHN (V.O.) (CONT'D)", "Hi.", "", "JOHN (whispers)", "Psst.", "",
                      "DR. SMITH JR.", "Yes.", "", "J.R.", "No."})
            << expect({"character |JOHN (V.O.) (CONT'D)|", "dialogue |Hi.|", "action ||",
                       "character |JOHN (whispers)|", "dialogue |Psst.|", "action ||",
                       "character |DR. SMITH JR.|", "dialogue |Yes.|", "action ||",
                       "character |J.R.|", "dialogue |No.|"});
        // Three ways to miss the cue shape: a closing full stop after an ordinary word, lower-case
        // letters, and exclamation marks. Since no cue is read, the line after each stays action
        // instead of becoming dialogue.
        QTest::newRow("not cues") << lines({"THE END.", "More.", "John", "Hi.", "BANG! BANG!",
                                            "Done."})
                                  << expect({"action |THE END.|", "action |More.|", "action |John|",
                                             "action |Hi.|", "action |BANG! BANG!|",
                                             "action |Done.|"});
        // The lyric also counts as something spoken, so JOHN remains a cue although no dialogue
        // comes directly after it.
        QTest::newRow("lyric inside a speech keeps the speech")
            << lines({"JOHN", "~la la", "More."})
            << expect({"character |JOHN|", "lyric |la la| forced", "dialogue |More.|"});
        // No blank line is needed here: the forced action itself closes the speech, and "Out."
        // after it is action too.
        QTest::newRow("forced action ends a speech")
            << lines({"JOHN", "Hi.", "!He goes.", "Out."})
            << expect({"character |JOHN|", "dialogue |Hi.|", "action |He goes.| forced",
                       "action |Out.|"});
        // The mark wins over the speech, and with that the name above loses the line it needed, so
        // JOHN and ANN turn into action as well.
        QTest::newRow("markers inside a speech still claim their lines")
            << lines({"JOHN", "#1 fan", "ANN", ".45 calibre"})
            << expect({"action |JOHN|", "section |1 fan| L1", "action |ANN|",
                       "sceneHeading |45 calibre| # forced"});
        // Inside a speech a leading backslash is removed and the rest is taken as dialogue as it
        // stands. A lone backslash gives an empty line of dialogue that does not end the speech,
        // leading spaces survive, and "(aside)" is not turned into a parenthetical.
        QTest::newRow("backslash keeps a line in the speech")
            << lines({"JOHN", "\\#1 fan", "\\.45 calibre", "\\", "\\  INT. is here", "\\(aside)"})
            << expect({"character |JOHN|", "dialogue |#1 fan|", "dialogue |.45 calibre|",
                       "dialogue ||", "dialogue |  INT. is here|", "dialogue |(aside)|"});
        // A backslash before an asterisk or another backslash is not this escape, so it stays in
        // the content.
        QTest::newRow("escapes of emphasis and backslash are left alone")
            << lines({"JOHN", "\\*sigh\\*", "\\\\server"})
            << expect({"character |JOHN|", "dialogue |\\*sigh\\*|", "dialogue |\\\\server|"});
        // The same characters as in the speech above, but with no cue before them the backslash is
        // ordinary text.
        QTest::newRow("backslash outside a speech is text")
            << lines({"\\#1 fan"}) << expect({"action |\\#1 fan|"});

        // Dual dialogue.
        QTest::newRow("dual dialogue")
            << lines({"JOHN", "Hi.", "", "MARY ^", "(softly)", "Hey."})
            << expect({"character |JOHN| dual-next", "dialogue |Hi.|", "action ||",
                       "dualDialogueCharacter |MARY|", "dualDialogueParenthetical |(softly)|",
                       "dualDialogue |Hey.|"});
        // Both marks come off the name. The cue ends up as a right-hand one and as forced, and the
        // left-hand cue is still found and flagged.
        QTest::newRow("forced right-hand cue")
            << lines({"JOHN", "Hi.", "", "@DeMARCO ^", "Hey."})
            << expect({"character |JOHN| dual-next", "dialogue |Hi.|", "action ||",
                       "dualDialogueCharacter |DeMARCO| forced", "dualDialogue |Hey.|"});
        // Reading "MARY ^" has to reach back to the cue of the speech just before it. An action
        // line in between breaks that link, so JOHN gets no flag, yet MARY is still a right-hand
        // cue.
        QTest::newRow("right-hand cue after action marks nothing")
            << lines({"JOHN", "Hi.", "", "She turns.", "MARY ^", "Hey."})
            << expect({"character |JOHN|", "dialogue |Hi.|", "action ||", "action |She turns.|",
                       "dualDialogueCharacter |MARY|", "dualDialogue |Hey.|"});
        // Carets and the white space among them are stripped from the end until the name is left:
        // "T ^ ^" becomes "T".
        QTest::newRow("every caret at the end of a right-hand cue is the marker")
            << lines({"MARY^^", "Hey.", "", "T ^ ^", "Oi."})
            << expect({"dualDialogueCharacter |MARY|", "dualDialogue |Hey.|", "action ||",
                       "dualDialogueCharacter |T|", "dualDialogue |Oi.|"});
        // The right-hand kinds last for one speech only. BOB has no caret, so he and his line go
        // back to the ordinary kinds.
        QTest::newRow("a new cue ends the right-hand speech")
            << lines({"JOHN", "Hi.", "", "MARY ^", "Hey.", "", "BOB", "Oi."})
            << expect({"character |JOHN| dual-next", "dialogue |Hi.|", "action ||",
                       "dualDialogueCharacter |MARY|", "dualDialogue |Hey.|", "action ||",
                       "character |BOB|", "dialogue |Oi.|"});

        // Line endings and the boneyard.
        QTest::newRow("CRLF line endings")
            << QStringLiteral("JOHN\r\nHi.\r\n\r\nCUT TO:\r\n\r\n")
            << expect({"character |JOHN|", "dialogue |Hi.|", "action ||", "transition |CUT TO:|",
                       "action ||"});
        // The line feed inside the boneyard goes with it, so two source lines become one. The two
        // spaces in "a  b" are those that stood before the opening and after the closing.
        QTest::newRow("boneyard over several lines") << lines({"a /* gone", "still gone */ b", "c"})
                                                     << expect({"action |a  b|", "action |c|"});
        QTest::newRow("a removal that joins / and * removes that boneyard too")
            << lines({"a//* x */* y */ b"}) << expect({"action |a b|"});
        QTest::newRow("unclosed boneyard stays")
            << lines({"/* a", "b"}) << expect({"action |/* a|", "action |b|"});
        // The reader gives back note brackets and emphasis marks as plain content in action and in
        // dialogue alike.
        QTest::newRow("notes and emphasis stay in the content")
            << lines({"She *runs*. [[Faster?]]", "JOHN", "**Now** [[x]]"})
            << expect({"action |She *runs*. [[Faster?]]|", "character |JOHN|",
                       "dialogue |**Now** [[x]]|"});
    }

    // Runs once per row. Each row must also leave the metadata empty, so a text whose opening
    // would be read as a title page belongs in the table below instead.
    void body() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const FountainImporter::Result result = FountainImporter::parse(text);
        QCOMPARE(describe(result.elements), expected);
        QVERIFY(result.metadata.empty());
    }

    // Metadata is expected as "key=value" lines with the keys in lower case and in alphabetical
    // order, not in the order of the text: Title, Credit, Author comes back as author, credit,
    // title.
    void titlePage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("metadata");
        QTest::addColumn<QStringList>("elements");

        QTest::newRow("keys and body")
            << lines({"Title: My Script", "Credit: Written by", "Author: Jane Doe", "",
                      "INT. HOUSE - DAY"})
            << expect({"author=Jane Doe", "credit=Written by", "title=My Script"})
            << expect({"sceneHeading |INT. HOUSE - DAY| #"});
        // Continuation lines lose their indent, by spaces or by a tab, and are joined with line
        // feeds. "Title:" has no value of its own, and no empty first line is left in its place.
        QTest::newRow("indented continuation")
            << lines({"Title:", "    Part One", "\tThe Heist", "Draft Date: 1 May", "", "Go."})
            << expect({"draft date=1 May", "title=Part One\nThe Heist"})
            << expect({"action |Go.|"});
        // A value on the key's own line becomes the first line of the joined value.
        QTest::newRow("continuation of a key with a value")
            << lines({"Contact: Jane", "  12 Quay St", "", "Go."})
            << expect({"contact=Jane\n12 Quay St"}) << expect({"action |Go.|"});
        // The first colon ends the key; later ones belong to the value.
        QTest::newRow("value with colons")
            << lines({"Notes: a: b", "", "x"}) << expect({"notes=a: b"}) << expect({"action |x|"});
        // Keys are compared without regard to case, and the last value wins instead of being added
        // to the first.
        QTest::newRow("later key replaces earlier")
            << lines({"Title: A", "TITLE: B", "", "x"}) << expect({"title=B"})
            << expect({"action |x|"});
        // No blank line is needed to end the title page. The line that ended it is then read by
        // the body rules, where "FADE IN" passes for a cue because text follows it.
        QTest::newRow("line without colon starts the body")
            << lines({"Title: A", "FADE IN", "Go."}) << expect({"title=A"})
            << expect({"character |FADE IN|", "dialogue |Go.|"});
        // The line ": x" is dropped, and "  y" is not added to the title before it. It starts the
        // body instead, without its indent.
        QTest::newRow("empty key stores nothing and ends the continuation")
            << lines({"Title: A", ": x", "  y", "Go."}) << expect({"title=A"})
            << expect({"action |y|", "action |Go.|"});
        QTest::newRow("title page to the end of the file")
            << lines({"Title: A", "Author: B"}) << expect({"author=B", "title=A"}) << QStringList();
        QTest::newRow("leading blank lines") << lines({"", "  ", "Title: A", "", "x"})
                                             << expect({"title=A"}) << expect({"action |x|"});
        // Here the mark is in the text given to parse, not in a file. If it were kept it would
        // become part of the first key.
        QTest::newRow("byte-order mark") << QStringLiteral("\uFEFFTitle: A\n\nx")
                                         << expect({"title=A"}) << expect({"action |x|"});
        // A value must be parted from the colon by white space. As the first line is then no title
        // key, there is no title page, and the blank line after it counts as part of the body.
        QTest::newRow("no space after the colon")
            << lines({"Title:My Script", "", "x"}) << QStringList()
            << expect({"action |Title:My Script|", "action ||", "action |x|"});
        // A key without a value only counts when an indented line follows, which keeps an action
        // line ending in a colon from being taken as a title.
        QTest::newRow("key alone needs an indented second line")
            << lines({"Title:", "Part One"}) << QStringList()
            << expect({"action |Title:|", "action |Part One|"});
        // The colon and space would fit a title key, but a first line that reads as a heading
        // starts the body.
        QTest::newRow("first line that is a heading")
            << lines({"INT. HOUSE: KITCHEN - DAY", "", "JOHN", "Hi."}) << QStringList()
            << expect({"sceneHeading |INT. HOUSE: KITCHEN - DAY| #", "action ||",
                       "character |JOHN|", "dialogue |Hi.|"});
        // A forced heading with a colon is protected in the same way as a natural one.
        QTest::newRow("first line that is a forced heading")
            << lines({".KITCHEN: NIGHT"}) << QStringList()
            << expect({"sceneHeading |KITCHEN: NIGHT| # forced"});
        // Section, synopsis and forced-action marks also take precedence over the key shape on the
        // first line.
        QTest::newRow("first line with a mark")
            << lines({"# Act One: Setup", "= Plan: escape", "!Note: bring snacks"}) << QStringList()
            << expect({"section |Act One: Setup| L1", "synopsis |Plan: escape|",
                       "action |Note: bring snacks| forced"});
    }

    void titlePage() {
        QFETCH(QString, text);
        QFETCH(QStringList, metadata);
        QFETCH(QStringList, elements);
        const FountainImporter::Result result = FountainImporter::parse(text);
        QCOMPARE(describe(result.metadata), metadata);
        QCOMPARE(describe(result.elements), elements);
    }

    // The fixture script, read from its file: title page and the kinds of every paragraph.
    void fixtureScript() {
        // The fixtures directory is a macro that must expand to a string literal, because it is
        // pasted to the path by literal concatenation.
        const auto result = FountainImporter::importFile(
            QStringLiteral(VIVEVOD_FIXTURES_DIR "/fountain/salt-and-signal.fountain"));
        // Stops the test here if the file was not read, since the lines below dereference the
        // result.
        QVERIFY(result.has_value());
        QCOMPARE(
            describe(result->metadata),
            expect({"author=Wren Okafor", "contact=Wren Okafor\n14 Ropewalk Lane\nHarbourside",
                    "credit=Written by", "draft date=3 March", "notes=Second draft: tighter middle",
                    "source=An original story", "title=SALT AND SIGNAL"}));
        const QStringList got = describe(result->elements);
        // Long paragraphs are split into adjacent literals that the compiler joins. A comma
        // missing between two entries would join them in the same way, without an error, and shift
        // the rest of the list.
        const QStringList wanted = expect({
            "section |ACT ONE| L1",
            "action ||",
            "synopsis |Odile, the last keeper of Cauldstane light, learns the lamp will be "
            "switched off for good.|",
            "action ||",
            "section |The Letter| L2",
            "action ||",
            "sceneHeading |EXT. CAULDSTANE LIGHTHOUSE - DAWN| #1",
            "action ||",
            "action |Grey water folds against black rock. Gulls argue over nothing.|",
            "action ||",
            "action |The LAMP above turns once, twice, and slows to a stop.|",
            "action ||",
            "sceneHeading |INT. LAMP ROOM - CONTINUOUS| #",
            "action ||",
            "action |ODILE BRAECK (60s, wind-cut, a pencil behind one ear) winds the clockwork by "
            "hand. Her breath fogs the brass.|",
            "action ||",
            "character |ODILE|",
            "parenthetical |(to the lamp)|",
            "dialogue |Not today. You hear me?|",
            "dialogue |Not today.|",
            "action ||",
            "action |She gives the crank one last heave. Somewhere below, a BELL clangs.|",
            "action ||",
            "character |ODILE (V.O.)|",
            "dialogue |Forty years, and that bell has never once brought good news.|",
            "action ||",
            "action ||",
            "action ||",
            "sceneHeading |EXT. JETTY - MORNING| #",
            "action ||",
            "action |A postal launch bumps the stones. TOMAS HARKER (20s, too eager, oilskin two "
            "sizes big) hops ashore with a satchel held over his head like a trophy.|",
            "action ||",
            "character |TOMAS|",
            "dialogue |Mrs. Braeck! Letter from the Board!|",
            "action ||",
            "character |ODILE|",
            "dialogue |It's Miss. And the Board can swim out here itself.|",
            "action ||",
            "character |TOMAS|",
            "parenthetical |(beat)|",
            "dialogue |I don't think boards swim.|",
            "action ||",
            "character |ODILE|",
            "dialogue |Then it can sink.|",
            "action ||",
            "action |She snatches the envelope and reads. [[Show the seal: an anchor inside a "
            "star.]] Her jaw sets.|",
            "action ||",
            "transition |CUT TO:|",
            "action ||",
            "sceneHeading |THE KEEPER'S KITCHEN| # forced",
            "action ||",
            "action |A kettle screams. Odile ignores it.|",
            "action ||",
            "character |TOMAS| dual-next",
            "dialogue |It says automatic. A machine.|",
            "action ||",
            "dualDialogueCharacter |ODILE|",
            "dualDialogue |It says *redundant*.|",
            "action ||",
            "action |Tomas turns the envelope over, hoping for better news on the back.|",
            "action ||",
            "action |SILENCE. Only the kettle.| forced",
            "action ||",
            "character |McCRAE| forced",
            "parenthetical |(from the doorway)|",
            "dialogue |Is that kettle for anyone?|",
            "action ||",
            "action |The harbourmaster, ISLA McCRAE (50s), leans on the frame.|",
            "action ||",
            "pageBreak",
            "action ||",
            "section |ACT TWO| L1",
            "action ||",
            "section |The Storm| L2",
            "action ||",
            "sceneHeading |EST. NORTH SEA - NIGHT| #",
            "action ||",
            "action |Waves the size of chapels.|",
            "action ||",
            "sceneHeading |INT. LAMP ROOM - NIGHT| #2A",
            "action ||",
            "action |The mechanism shudders. Odile and Tomas brace the crank together.|",
            "action ||",
            "character |TOMAS|",
            "dialogue |Which way is \"sunwise\"?|",
            "action ||",
            "character |ODILE|",
            "dialogue |The way the sun goes, laddie.|",
            "action ||",
            "character |TOMAS|",
            "parenthetical |(shouting over wind)|",
            "dialogue |There IS no sun!|",
            "action ||",
            "character |ODILE|",
            "parenthetical |(gritted)|",
            "dialogue |Then pretend.|",
            "action ||",
            "lyric |Turn, old wheel, turn for the drowning,| forced",
            "lyric |Turn for the ones still out on the swell.| forced",
            "action ||",
            "action |Tomas joins in, badly.|",
            "action ||",
            "character |TOMAS|",
            "lyric |Turn for the ones who can't hear the bell.| forced",
            "action ||",
            "transition |FADE TO WHITE.| forced",
            "action ||",
            "sceneHeading |int. kitchen - later| #",
            "action ||",
            "action |The storm has passed. Odile and Tomas sit with mugs, soaked to the bone.|",
            "action ||",
            "character |J.R. PELL|",
            "parenthetical |(on the radio)|",
            "dialogue |Cauldstane, this is the Aurora. We saw your light. Thank you.|",
            "action ||",
            "action |Odile sets the radio down very gently.|",
            "action ||",
            "character |TOMAS|",
            "dialogue |They saw it.|",
            "action ||",
            "character |ODILE|",
            "dialogue |Of course they did. It's a light.|",
            "action ||",
            "action |THE END| centred",
        });
        // The elements are compared one at a time before the counts, so a failure shows the first
        // paragraph that differs and not just two sizes. The smaller size keeps both indexes in
        // range.
        for (qsizetype i = 0; i < std::min(got.size(), wanted.size()); ++i) {
            QCOMPARE(got[i], wanted[i]);
        }
        // Catches elements missing or added at the end, which the loop cannot see.
        QCOMPARE(got.size(), wanted.size());
    }

    void importFileErrors_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");

        QTest::newRow("plain") << QByteArray("JOHN\nHi.\n") << true;
        QTest::newRow("multi-byte characters") << QByteArray("Caf\xc3\xa9 \xe2\x98\x95\n") << true;
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbfTitle: A\n\nx") << true;
        QTest::newRow("empty") << QByteArray() << true;
        // The byte 0xFF does not occur in UTF-8 at any position.
        QTest::newRow("stray byte") << QByteArray("abc\xff") << false;
        QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << false;
        // A two-byte form of a character that fits in one byte, which UTF-8 forbids although it
        // could be computed.
        QTest::newRow("overlong encoding") << QByteArray("\xc0\xaf") << false;
        // The three bytes would give U+D800, half of a surrogate pair and not a character by
        // itself.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
        // The four bytes would give U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        // The byte 0xE2 announces three bytes but the file ends after two, so a check has to cover
        // the end of the input too.
        QTest::newRow("truncated at the end") << QByteArray("abc\xe2\x82") << false;
    }

    void importFileErrors() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("script.fountain"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out what is still buffered, so the importer sees the whole file.
        file.close();

        const auto result = FountainImporter::importFile(path);
        QCOMPARE(result.has_value(), readable);
        if (readable) {
            // Ties the two ways in together: reading a valid file must give the same result as
            // parsing its decoded text.
            QCOMPARE(*result, FountainImporter::parse(QString::fromUtf8(bytes)));
        } else {
            // Bytes that cannot be decoded must be told apart from a file that cannot be opened;
            // they are refused, not replaced by substitute characters.
            QCOMPARE(result.error(), FountainImporter::ImportError::notText);
        }
    }

    // A file's one leading byte order mark is its encoding's and goes; every other U+FEFF is text
    // and stays, through the file read and through an export written back to disk and read again.
    void byteOrderMarksInFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("metadata");
        QTest::addColumn<QStringList>("elements");

        // U+FEFF as UTF-8 writes it.
        const QByteArray mark("\xef\xbb\xbf");
        QTest::newRow("the file's mark before a heading")
            << mark + "INT. HOUSE - DAY" << QStringList()
            << expect({"sceneHeading |INT. HOUSE - DAY| #"});
        // Only the first mark goes. The second is now the first character of the line, so "INT."
        // no longer stands at its start and the line is action.
        QTest::newRow("two marks before a heading")
            << mark + mark + "INT. HOUSE - DAY" << QStringList()
            << QStringList{QStringLiteral("action |\uFEFFINT. HOUSE - DAY|")};
        // The blank comes first, so this mark does not lead the file and is kept, while the blank
        // itself is dropped.
        QTest::newRow("a mark after a blank")
            << " " + mark + ":" << QStringList() << QStringList{QStringLiteral("action |\uFEFF:|")};
        // The file has two marks: the first is removed and the second becomes part of the key,
        // which is why the expected key begins with U+FEFF.
        QTest::newRow("a title key after the file's mark")
            << mark + mark + "Title: x\n\nRain." << QStringList{QStringLiteral("\uFEFFtitle=x")}
            << expect({"action |Rain.|"});
    }
    void byteOrderMarksInFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, metadata);
        QFETCH(QStringList, elements);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Writes the bytes under the given name and reads them back. A file that could not be
        // opened or fully written is reported as unreadable, so the caller's has_value check
        // fails. The return type is spelled out there because both returns of the lambda must have
        // the same type, that of importFile.
        const auto readBack = [&](const QString& name, const QByteArray& content) {
            const QString path = dir.filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
                return std::expected<FountainImporter::Result, FountainImporter::ImportError>(
                    std::unexpected(FountainImporter::ImportError::unreadable));
            }
            file.close();
            return FountainImporter::importFile(path);
        };

        const auto first = readBack(QStringLiteral("script.fountain"), bytes);
        QVERIFY(first.has_value());
        QCOMPARE(describe(first->metadata), metadata);
        QCOMPARE(describe(first->elements), elements);

        // toUtf8 adds no mark of its own. For the row whose content begins with U+FEFF the second
        // read therefore matches only if the exporter writes that character where it is not taken
        // for the file's mark.
        const QString exported = FountainExporter::exportDocument(first->elements, first->metadata);
        const auto second = readBack(QStringLiteral("exported.fountain"), exported.toUtf8());
        QVERIFY(second.has_value());
        QCOMPARE(describe(second->metadata), metadata);
        // Forcing is cleared on both sides because the written form does not tell whether it was
        // set; the other fields that describe shows must survive the round trip.
        QCOMPARE(describe(withoutForcing(second->elements)),
                 describe(withoutForcing(first->elements)));
    }

    void importFileThatCannotBeRead() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // One path that does not exist and one that does but is a directory. Both must give the
        // same error.
        for (const QString& path : {dir.filePath(QStringLiteral("missing.fountain")), dir.path()}) {
            const auto result = FountainImporter::importFile(path);
            QVERIFY(!result.has_value());
            QCOMPARE(result.error(), FountainImporter::ImportError::unreadable);
        }
    }

    // Every line becomes an element, so the number of lines is bounded as well as the size.
    void importFileLineLimit() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("lines.fountain"));
        // The bound itself is still accepted and one more line feed is refused, so a comparison
        // that is off by one fails on one side or the other.
        for (const qint64 feeds :
             {FountainImporter::maximumLineFeeds, FountainImporter::maximumLineFeeds + 1}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // One line of text followed by empty ones. With three feeds, "x\n\n\n" is the line "x"
            // and two blank lines, so the number of elements equals the number of feeds.
            file.write(QByteArray("x") + QByteArray(feeds, '\n'));
            file.close();
            const auto result = FountainImporter::importFile(path);
            if (feeds == FountainImporter::maximumLineFeeds) {
                QVERIFY(result.has_value());
                // The last line feed ends the last line.
                QCOMPARE(result->elements.size(), std::size_t(feeds));
            } else {
                QVERIFY(!result.has_value());
                QCOMPARE(result.error(), FountainImporter::ImportError::tooLarge);
            }
        }
    }

    // A device with no end is read only up to the size limit, then refused.
    void importFileWithoutEnd() {
        // The device exists only on Unix-like systems; elsewhere the test is skipped, not failed.
        if (!QFile::exists(QStringLiteral("/dev/zero"))) {
            QSKIP("no /dev/zero here");
        }
        // Such a device states no useful length, so the limit has to be applied to the bytes as
        // they are read and not to a size asked for beforehand.
        const auto result = FountainImporter::importFile(QStringLiteral("/dev/zero"));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), FountainImporter::ImportError::tooLarge);
    }

    // What the reader reads of a file it refuses is bounded by what it would list, not by the
    // file: it stops at the line feed past its line bound, and reads no further than its size
    // bound. Each shape is read at a size and at ten times that size, counting the bytes read:
    // at most those up to where the bound is passed, and a block of reading.
    void importFileReadsNoMoreThanItLists_data() {
        using Write = std::function<void(QFile&, qint64)>;
        // The column type must be the one declared as a metatype above and spelled out again in
        // the QFETCH of the test.
        QTest::addColumn<Write>("write");
        QTest::addColumn<qint64>("n");
        // The number of bytes up to and including the one that passes the bound, worked out per
        // row from the shape of the file.
        QTest::addColumn<qint64>("boundPassedAt");
        // The first count of line feeds that is too many.
        const qint64 lines = FountainImporter::maximumLineFeeds + 1;
        // One byte for the "x", then one byte per line feed. The size n must itself exceed the
        // bound, or the smaller of the two files would be accepted.
        QTest::newRow("line feeds past the line bound")
            << Write([](QFile& file, qint64 n) { file.write("x" + QByteArray(n, '\n')); })
            << qint64(1'000'000) << 1 + lines;
        // "Title: start\n" is 13 bytes and holds the first line feed. Each continuation line is 4
        // bytes with one feed, so lines - 1 of them bring the count to the first that is refused.
        // The shape checks that the bound also holds while a title page is being read.
        QTest::newRow("a title page past the line bound") << Write([](QFile& file, qint64 n) {
            file.write("Title: start\n" + QByteArray("  x\n").repeated(n) + "\nBody.\n");
        }) << qint64(1'000'000) << 13 + 4 * (lines - 1);
        // Resizing sets the length without writing the data, so even the tenfold file costs little
        // to make. The bound is passed at its first byte beyond the limit.
        QTest::newRow("larger than the size bound") << Write([](QFile& file, qint64 n) {
            QVERIFY(file.resize(FountainImporter::maximumFileBytes + n));  // sparse
        }) << qint64(1'000'000) << FountainImporter::maximumFileBytes + 1;
    }
    void importFileReadsNoMoreThanItLists() {
        QFETCH(std::function<void(QFile&, qint64)>, write);
        QFETCH(qint64, n);
        QFETCH(qint64, boundPassedAt);
        // A negative count means that the system offers no such counter, and then there is nothing
        // to compare.
        if (testsupport::bytesReadByThisThread() < 0) {
            QSKIP("this system does not count the bytes a thread reads");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("hostile.fountain"));
        // The permitted number of bytes stays the same for both sizes, so a reader whose work
        // grows with the file fails on the second.
        for (const qint64 size : {n, 10 * n}) {
            {
                // The inner scope closes the file, and so writes out its buffer, before the
                // counter is first read.
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                write(file, size);
            }
            // The counter is a running total for this thread, so only the difference matters. The
            // import has to do its reading on the calling thread to be counted.
            const qint64 before = testsupport::bytesReadByThisThread();
            const auto result = FountainImporter::importFile(path);
            const qint64 read = testsupport::bytesReadByThisThread() - before;
            QVERIFY(!result.has_value());
            QCOMPARE(result.error(), FountainImporter::ImportError::tooLarge);
            // The 65536 bytes allow for a block that was already being read when the bound was
            // passed.
            QVERIFY2(read <= boundPassedAt + 65536,
                     qPrintable(QStringLiteral("%1 bytes read of %2").arg(read).arg(size)));
        }
    }

    // Long lines that would make a backtracking pattern take for ever are read in linear time
    // and with the same answers as short ones.
    void hostileLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        // Long enough to show the difference: work that grows with the square of the length would
        // come to about 40,000,000,000 steps for one line. Nothing here measures time, so a slow
        // scan shows as a test that does not finish in reasonable time.
        const qsizetype n = 200000;
        const QString spaces(n, u' ');
        const QString tabs(n, u'\t');
        // Spaces within a name are allowed in any number, so the line is still a cue and "Hi." its
        // speech.
        QTest::newRow("cue with a long run of spaces")
            << QStringLiteral("A") + spaces + QStringLiteral("B\nHi.")
            << QStringList{QStringLiteral("character"), QStringLiteral("dialogue")};
        // The tabs after the spaces set this line apart from the row above. It is no cue, and
        // "Hi." is action with it.
        QTest::newRow("cue-like line that fails at its end")
            << QStringLiteral("A") + spaces + tabs + QStringLiteral("X\nHi.")
            << QStringList{QStringLiteral("action"), QStringLiteral("action")};
        QTest::newRow("centred text padded with spaces")
            << QStringLiteral(">") + spaces + QStringLiteral("x") + spaces + QStringLiteral("<")
            << QStringList{QStringLiteral("action")};
        // The last character is not "<", so after the long runs of spaces the line turns out to be
        // a forced transition.
        QTest::newRow("centre mark without its end")
            << QStringLiteral(">") + spaces + QStringLiteral("x") + spaces + QStringLiteral("y")
            << QStringList{QStringLiteral("transition")};
        // None of the parentheses is closed, so no extension is found from any of them and the
        // line is not a cue.
        QTest::newRow("many opening parentheses")
            << QStringLiteral("JOHN ") + QString(n, u'(') + QStringLiteral("\nHi.")
            << QStringList{QStringLiteral("action"), QStringLiteral("action")};
        // The second number sign is missing, so there is no scene number to split off, but the
        // line is a heading all the same.
        QTest::newRow("heading with a long gap before a number sign")
            << QStringLiteral("INT. A") + spaces + QStringLiteral("#x")
            << QStringList{QStringLiteral("sceneHeading")};
        // No opening has an end. A search for the closing mark repeated from each one would run
        // through the whole text 200,000 times.
        QTest::newRow("many unclosed boneyards")
            << QString(QStringLiteral("/* ")).repeated(n) + QStringLiteral("\nx")
            << QStringList{QStringLiteral("action"), QStringLiteral("action")};
        QTest::newRow("deeply nested notes")
            << QString(QStringLiteral("[[")).repeated(n) + QString(QStringLiteral("]]")).repeated(n)
            << QStringList{QStringLiteral("action")};
        // The "x" after the spaces spoils the page break only at the very end, and the line falls
        // back to a synopsis.
        QTest::newRow("long page break") << QString(n, u'=') + spaces + QStringLiteral("x")
                                         << QStringList{QStringLiteral("synopsis")};
        // A key without a value and without an indented line after it, so it is action, as in the
        // short row of the title-page table.
        QTest::newRow("long title key") << QString(n, u'k') + QStringLiteral(":") + spaces
                                        << QStringList{QStringLiteral("action")};
    }

    void hostileLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const FountainImporter::Result result = FountainImporter::parse(text);
        QStringList kinds;
        // Only the kinds are compared; the contents run to hundreds of thousands of characters and
        // would make a failure unreadable.
        for (const ScriptElement& e : result.elements) {
            kinds << rawValue(e.type);
        }
        QCOMPARE(kinds, expected);
    }

    // The elements' texts share storage between them, over more than one block: each still ends
    // in a null character, outlives the result, and changes without touching any other.
    void elementTextsStandOnTheirOwn() {
        const QString longLine(20000, u'x');
        const QStringList texts = {QStringLiteral("First."), longLine, QStringLiteral("Third."),
                                   QStringLiteral("Fourth.")};
        // Declared outside the inner block so that it is still there when the result, and the
        // other elements with it, have been destroyed.
        QString first;
        {
            FountainImporter::Result result = FountainImporter::parse(texts.join(u'\n'));
            QCOMPARE(result.elements.size(), std::size_t(texts.size()));
            for (const ScriptElement& e : result.elements) {
                QCOMPARE(e.content->utf16()[e.content->size()], u'\0');
            }
            // Three different kinds of change, growing, writing in place and shortening, are made
            // to three neighbours before anything is compared, so a change that spills over into
            // another element's text shows up below.
            result.elements[1].content->append(u'!');
            result.elements[2].content->data()[0] = u't';
            result.elements[3].content->chop(1);
            QCOMPARE(*result.elements[0].content, texts[0]);
            QCOMPARE(*result.elements[1].content, longLine + u'!');
            QCOMPARE(*result.elements[2].content, QStringLiteral("third."));
            QCOMPARE(*result.elements[3].content, QStringLiteral("Fourth"));
            // "Fourth" has six characters, so index 6 is where the removed full stop stood. It
            // must now hold the null that ends the shortened text.
            QCOMPARE(result.elements[3].content->utf16()[6], u'\0');
            // Copies the string while the result is alive; the checks after the block show that
            // the copy keeps its text valid by itself.
            first = *result.elements[0].content;
        }
        QCOMPARE(first, texts[0]);
        // The string must also be able to grow after the result it came from is gone.
        first.append(QStringLiteral(" And more."));
        QCOMPARE(first, QStringLiteral("First. And more."));
    }

    // Many lines: every one becomes exactly one element.
    void manyLines() {
        // Each repeat has three line feeds and thus three lines, the last one blank. 100,000
        // repeats give 300,000 elements, since the final line feed opens no further line.
        const QString speech = QStringLiteral("JOHN\nHi.\n\n");
        const FountainImporter::Result result = FountainImporter::parse(speech.repeated(100000));
        QCOMPARE(result.elements.size(), std::size_t(300000));
        // The last repeat starts at 3 × 99,999 = 299,997, so its cue and its dialogue are still
        // recognised after everything before them.
        QCOMPARE(result.elements[299997].type, ElementType::character);
        QCOMPARE(result.elements[299998].type, ElementType::dialogue);
    }
};

// Makes the class known to the test program. The generated moc file is included after it because a
// Q_OBJECT class declared in a source file needs its meta-object code compiled in that same file,
// after the class.
VIVEVOD_REGISTER_TEST(FountainImporterTest);
#include "FountainImporterTest.moc"

/*
 * Writes script elements and title pages as Fountain text and, in most tests, reads the text back
 * with the importer to see what survived. The first table fixes the exact output for each kind;
 * the following ones add the return trip for paragraphs that would be mistaken for another kind,
 * for text that must lose its kind or centring, and for text that came from a file. Single tests
 * cover awkward title-page keys, and a fixture script and 2000 generated ones close the round
 * trip. kindsAndText() and withWrittenBlanks() state what a return trip may change: surrounding
 * blanks and the empty lines the writer adds.
 */
#include "fountain/FountainExporter.h"
#include "fountain/FountainImporter.h"

#include "FountainImportTestSupport.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace vivevod;
using namespace vivevod::fountaintest;

namespace {

using E = ElementType;

// Takes the element by value, so the caller's copy is untouched. Passing std::nullopt gives an
// element with no level, which is not the same input as level 0.
ScriptElement withLevel(ScriptElement e, std::optional<std::int64_t> level) {
    e.level = level;
    return e;
}

// What must survive a round trip: the kind, the text without surrounding blanks, centring and
// the scene number of a heading.
QStringList kindsAndText(const Elements& elements) {
    // One string per element, so that a failed comparison names the first paragraph that differs.
    QStringList out;
    for (const ScriptElement& e : elements) {
        // Absent content and empty content come out alike. The bars round the text show where it
        // begins and ends.
        QString s = rawValue(e.type) + QStringLiteral(" |") +
                    fountaintext::trimmedBlanks(e.content.value_or(QString())) + u'|';
        if (e.isCentered.value_or(false)) {
            s += QStringLiteral(" centred");
        }
        // Numbers are listed for headings only, so one set on another kind would not be noticed
        // here.
        if (e.type == E::sceneHeading) {
            s += QStringLiteral(" #") + e.sceneNumber.value_or(QString());
        }
        if (e.type == E::section) {
            // The level is limited as the writer limits it: 9 becomes L6, 0 becomes L1 and an
            // absent level counts as 1. Without this a section of level 8 could not compare equal
            // to the six hashes it is written with.
            s += QStringLiteral(" L%1").arg(std::clamp<std::int64_t>(e.level.value_or(1), 1, 6));
        }
        out << s;
    }
    return out;
}

// The elements as they read back after writing: with the empty line the writer puts before a
// cue or a transition that does not follow one.
Elements withWrittenBlanks(const Elements& elements) {
    Elements out;
    for (const ScriptElement& e : elements) {
        // A centred cue or transition is written as centred text, so it gets no empty line.
        const bool standsApart =
            (isAnyCharacterCue(e.type) || e.type == E::transition) && !e.isCentered.value_or(false);
        // Counts absent and empty content alike, but not content made of blanks. A centred action
        // without text is not an empty line either: it has its own markers.
        const auto writtenEmpty = [](const ScriptElement& p) {
            return p.type == E::action && p.content.value_or(QString()).isEmpty() &&
                   !p.isCentered.value_or(false);
        };
        // Looks at the list being built, not the input, so a blank already there is not doubled.
        // Action, cue becomes action, blank, cue; a cue at the very start gets nothing in front of
        // it.
        if (standsApart && !out.empty() && !writtenEmpty(out.back())) {
            out.push_back(blank());
        }
        out.push_back(e);
    }
    return out;
}

// Without metadata no title page is asked for, so the text starts with the first element.
QString exported(const Elements& elements, const Metadata& metadata = {}) {
    return FountainExporter::exportDocument(elements, metadata);
}

}  // namespace

// Two strengths of comparison are used. kindsAndText() serves where the elements were made by hand
// and the writer may tidy them; describe() serves where they came from the reader and must return
// as they were.
class FountainExporterTest : public QObject {
    Q_OBJECT

  private slots:
    // The writer's forms for each kind, the title page and the joining of lines.
    void forms_data() {
        QTest::addColumn<Elements>("elements");
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<QStringList>("expected");

        // No elements and no title page give an empty text, not a lone line feed.
        QTest::newRow("nothing") << Elements{} << Metadata{} << QStringList();
        // The map would yield author, credit, title; the page has its own order. The empty string
        // stands for the line that separates the page from the script.
        QTest::newRow("title page in its order")
            << Elements{el(E::action, QStringLiteral("Hello."))}
            << Metadata{{QStringLiteral("title"), QStringLiteral("My Script")},
                        {QStringLiteral("author"), QStringLiteral("Jane Doe")},
                        {QStringLiteral("credit"), QStringLiteral("Written by")}}
            << expect({"Title: My Script", "Credit: Written by", "Author: Jane Doe", "", "Hello."});
        // The entry is not written, but the separating empty line still is.
        QTest::newRow("only an empty value")
            << Elements{el(E::action, QStringLiteral("Hello."))}
            << Metadata{{QStringLiteral("title"), QString()}} << expect({"", "Hello."});
        // Title stands first although it sorts near the end, and the keys with no fixed place
        // follow in key order, each word with a capital. The empty string at the end makes the
        // expected text finish with a line feed.
        QTest::newRow("other keys after the fixed ones, sorted, title-cased")
            << Elements{}
            << Metadata{{QStringLiteral("zeta"), QStringLiteral("z")},
                        {QStringLiteral("rights"), QStringLiteral("r")},
                        {QStringLiteral("story by"), QStringLiteral("s")},
                        {QStringLiteral("draft date"), QStringLiteral("1 May")},
                        {QStringLiteral("notes"), QStringLiteral("n")},
                        {QStringLiteral("title"), QStringLiteral("T")}}
            << expect({"Title: T", "Draft Date: 1 May", "Notes: n", "Rights: r", "Story By: s",
                       "Zeta: z", ""});
        // Each line is trimmed and indented by four spaces and blank lines are dropped: in
        // Fountain an empty line ends the title page, and the rest of the value would become
        // script.
        QTest::newRow("value of several lines is indented")
            << Elements{}
            << Metadata{{QStringLiteral("contact"), QStringLiteral("Jane\n\n  12 Quay St \n")},
                        {QStringLiteral("title"), QStringLiteral("T")}}
            << expect({"Title: T", "Contact:", "    Jane", "    12 Quay St", ""});
        // A value of blanks counts as missing, like an empty one.
        QTest::newRow("blank values are left out")
            << Elements{}
            << Metadata{{QStringLiteral("title"), QStringLiteral("  ")},
                        {QStringLiteral("author"), QStringLiteral("A")}}
            << expect({"Author: A", ""});

        // FLASHBACK has none of the prefixes that make a heading, so it needs the full stop, and
        // an empty heading becomes the full stop alone. A lower-case prefix is enough by itself.
        // The scene number goes between hashes, and blanks round the text are trimmed.
        QTest::newRow("headings") << Elements{heading(QStringLiteral("INT. HOUSE - DAY")),
                                              el(E::sceneHeading, QStringLiteral("FLASHBACK")),
                                              heading(QStringLiteral("int. house")),
                                              heading(QString()),
                                              heading(QStringLiteral("INT. HOUSE"),
                                                      QStringLiteral("12A")),
                                              heading(QStringLiteral(" EST. SEA "))}
                                  << Metadata{}
                                  << expect({"INT. HOUSE - DAY", ".FLASHBACK", "int. house", ".",
                                             "INT. HOUSE #12A#", "EST. SEA"});
        // An exclamation mark goes before lines that would otherwise risk being read by their
        // capitals or their first character. A plain sentence goes without it, and a blank action
        // is just an empty line.
        QTest::newRow("actions") << Elements{el(E::action, QStringLiteral("BANG!")),
                                             el(E::action, QStringLiteral(".45 calibre")),
                                             el(E::action, QStringLiteral("The door opens.")),
                                             blank(),
                                             el(E::action, QStringLiteral("~ hum")),
                                             el(E::action, QStringLiteral("= not a synopsis"))}
                                 << Metadata{}
                                 << expect({"!BANG!", "!.45 calibre", "The door opens.", "",
                                            "!~ hum", "!= not a synopsis"});
        // The lower-case e keeps DeMARCO from being a cue by shape, so "@" forces it. The caret on
        // "JOHN ^" is dropped because this element is an ordinary cue; written out, it would read
        // back as the right-hand speaker.
        QTest::newRow("cues") << Elements{el(E::character, QStringLiteral("JOHN")),
                                          el(E::dialogue, "Hi."),
                                          blank(),
                                          el(E::character, QStringLiteral("JOHN (V.O.)")),
                                          el(E::dialogue, "Hi."),
                                          blank(),
                                          el(E::character, QStringLiteral("DeMARCO")),
                                          el(E::dialogue, "Hi."),
                                          blank(),
                                          el(E::character, QStringLiteral("JOHN ^")),
                                          el(E::dialogue, "Hi.")}
                              << Metadata{}
                              << expect({"JOHN", "Hi.", "", "JOHN (V.O.)", "Hi.", "", "@DeMARCO",
                                         "Hi.", "", "JOHN", "Hi."});
        // The cue's kind supplies the caret, which its text does not have.
        QTest::newRow("dual dialogue after a speech gets an empty line")
            << Elements{el(E::character, QStringLiteral("JOHN")), el(E::dialogue, "Hi."),
                        el(E::dualDialogueCharacter, QStringLiteral("MARY")),
                        el(E::dualDialogue, "Hey.")}
            << Metadata{} << expect({"JOHN", "Hi.", "", "MARY ^", "Hey."});
        // The caret in the text and the empty line already there are both used as they are, not
        // doubled. The parenthetical gets the brackets it lacks.
        QTest::newRow("dual dialogue after a blank line")
            << Elements{el(E::character, QStringLiteral("JOHN")),
                        el(E::dialogue, "Hi."),
                        blank(),
                        el(E::dualDialogueCharacter, QStringLiteral("MARY ^")),
                        el(E::dualDialogueParenthetical, QStringLiteral("softly")),
                        el(E::dualDialogue, "Hey.")}
            << Metadata{} << expect({"JOHN", "Hi.", "", "MARY ^", "(softly)", "Hey."});
        // Brackets are added to "beat" but not to " (beat) ", which is only trimmed. The backslash
        // before "  Hi." protects its leading blanks.
        QTest::newRow("speech") << Elements{el(E::character, QStringLiteral("JOHN")),
                                            el(E::parenthetical, QStringLiteral("beat")),
                                            el(E::dialogue, QStringLiteral("  Hi.")),
                                            el(E::parenthetical, QStringLiteral(" (beat) ")),
                                            el(E::dialogue, QStringLiteral("Bye."))}
                                << Metadata{}
                                << expect({"JOHN", "(beat)", "\\  Hi.", "(beat)", "Bye."});
        // Here only "CUT TO:" is recognised without help; the two ending in a full stop take ">".
        // Each transition after the first gets an empty line before it.
        QTest::newRow("transitions")
            << Elements{el(E::transition, QStringLiteral("CUT TO:")),
                        el(E::transition, QStringLiteral("Fade out.")),
                        el(E::transition, QStringLiteral("FADE OUT."))}
            << Metadata{} << expect({"CUT TO:", "", "> Fade out.", "", "> FADE OUT."});
        // Level 9 is cut to six hashes, while an absent level and level 0 both give one. The page
        // break has no text of its own.
        QTest::newRow("sections, synopsis, lyric, page break")
            << Elements{withLevel(section(QStringLiteral("Deep"), 9), 9),
                        withLevel(el(E::section, QStringLiteral("Top")), std::nullopt),
                        section(QStringLiteral("Zero"), 0),
                        section(QStringLiteral("Two"), 2),
                        el(E::synopsis, QStringLiteral("They meet.")),
                        el(E::lyric, QStringLiteral("La la.")),
                        bare(E::pageBreak)}
            << Metadata{}
            << expect(
                   {"###### Deep", "# Top", "# Zero", "## Two", "= They meet.", "~ La la.", "==="});
        // Centring decides the form, not the kind: a centred transition is written between ">" and
        // "<" just like a centred action.
        QTest::newRow("centred") << Elements{centred(el(E::action, QStringLiteral(" THE END "))),
                                             centred(el(E::action, QStringLiteral("  "))),
                                             centred(
                                                 el(E::transition, QStringLiteral("Fade out.")))}
                                 << Metadata{} << expect({"> THE END <", "  ", "> Fade out. <"});
        // Centred text would end the speech: a centred line of one is a line of it, uncentred.
        // Without a speech to belong to, a centred line of dialogue is centred text.
        QTest::newRow("centred lines of a speech")
            << Elements{el(E::character, QStringLiteral("JOHN")),
                        centred(el(E::dialogue, QStringLiteral("I know."))),
                        centred(el(E::parenthetical, QStringLiteral("(beat)"))),
                        centred(el(E::lyric, QStringLiteral("la la"))),
                        centred(el(E::dialogue, QStringLiteral("(aside)"))),
                        blank(),
                        centred(el(E::dialogue, QStringLiteral("Alone.")))}
            << Metadata{}
            << expect({"JOHN", "I know.", "(beat)", "~ la la", "\\(aside)", "", "> Alone. <"});
        // The lambda is called on the spot to fill in fields that Fountain has no form for. The id
        // and the revisions leave no trace, and being forced does not by itself add an exclamation
        // mark.
        QTest::newRow("marks and notes are written as they stand") << Elements{[] {
            ScriptElement e = el(E::action, QStringLiteral("She *runs*. [[Faster?]]"));
            e.id = QStringLiteral("abc");
            e.forced = true;
            e.revisions = RevisionRanges{};
            return e;
        }()} << Metadata{} << expect({"She *runs*. [[Faster?]]"});
    }

    void forms() {
        QFETCH(Elements, elements);
        QFETCH(Metadata, metadata);
        QFETCH(QStringList, expected);
        // The lines are joined without a final line feed, so the text ends with one only where the
        // expected list ends in an empty string.
        QCOMPARE(exported(elements, metadata), expected.join(u'\n'));
    }

    // Paragraphs that would read back as something else are written in a form that reads back
    // as the same kind. Each row gives the lines and then reads them back.
    void readsBackAsWritten_data() {
        QTest::addColumn<Elements>("elements");
        QTest::addColumn<QStringList>("expected");

        // A single spoken line under a cue: the cue is what lets the writer use a backslash to
        // keep the line dialogue.
        const auto speech = [](const char* line) {
            return Elements{el(E::character, QStringLiteral("JOHN")),
                            el(E::dialogue, QString::fromUtf8(line))};
        };
        // Without the backslash the line would be a section and the speech would end there. The
        // reader takes the backslash off again, so the text compared at the end is "#1 fan".
        QTest::newRow("dialogue: number sign") << speech("#1 fan") << expect({"JOHN", "\\#1 fan"});
        // A leading full stop forces a scene heading.
        QTest::newRow("dialogue: full stop")
            << speech(".45 calibre") << expect({"JOHN", "\\.45 calibre"});
        // Not only markers need the backslash: a line that opens with a heading prefix does too.
        QTest::newRow("dialogue: heading")
            << speech("INT. is where we start") << expect({"JOHN", "\\INT. is where we start"});
        QTest::newRow("dialogue: page break") << speech("===") << expect({"JOHN", "\\==="});
        QTest::newRow("dialogue: synopsis") << speech("= plan") << expect({"JOHN", "\\= plan"});
        QTest::newRow("dialogue: forced cue") << speech("@home") << expect({"JOHN", "\\@home"});
        QTest::newRow("dialogue: lyric") << speech("~") << expect({"JOHN", "\\~"});
        QTest::newRow("dialogue: forced action") << speech("!") << expect({"JOHN", "\\!"});
        // Capitals ending in "TO:" read as a transition without any marker.
        QTest::newRow("dialogue: transition") << speech("GO TO:") << expect({"JOHN", "\\GO TO:"});
        QTest::newRow("dialogue: forced transition")
            << speech("> there") << expect({"JOHN", "\\> there"});
        QTest::newRow("dialogue: centred") << speech("> x <") << expect({"JOHN", "\\> x <"});
        // Brackets round the whole line would make it a parenthetical, so the words stay dialogue
        // only with the backslash.
        QTest::newRow("dialogue: parenthetical")
            << speech("(aside)") << expect({"JOHN", "\\(aside)"});
        // A truly empty line would end the speech, so the backslash stands alone on its line.
        QTest::newRow("dialogue: empty") << speech("") << expect({"JOHN", "\\"});
        // The blanks are written after the backslash; on their own they would look like an empty
        // line.
        QTest::newRow("dialogue: blank") << speech(" \t") << expect({"JOHN", "\\ \t"});
        // The backslash goes before the blanks, not before the hash, and so keeps both.
        QTest::newRow("dialogue: padded marker") << speech("  #1") << expect({"JOHN", "\\  #1"});
        QTest::newRow("dialogue: plain") << speech("Hello.") << expect({"JOHN", "Hello."});
        // The line already begins with a backslash that belongs to its own emphasis escape, so no
        // second one is put in front.
        QTest::newRow("dialogue: emphasis escape")
            << speech("\\*sigh\\*") << expect({"JOHN", "\\*sigh\\*"});
        // The right-hand speaker's lines are protected in the same way.
        QTest::newRow("dialogue: right-hand speaker")
            << Elements{el(E::character, QStringLiteral("JOHN")), el(E::dialogue, "Hi."), blank(),
                        el(E::dualDialogueCharacter, QStringLiteral("MARY")),
                        el(E::dualDialogue, QStringLiteral("#2"))}
            << expect({"JOHN", "Hi.", "", "MARY ^", "\\#2"});

        // "Int." opens a heading in any case, even in the middle of prose.
        QTest::newRow("action: natural heading in any case")
            << Elements{el(E::action, QStringLiteral("Int. is a word."))}
            << expect({"!Int. is a word."});
        // The mark goes in front of the blanks, so they read back as part of the text.
        QTest::newRow("action: padded marker")
            << Elements{el(E::action, QStringLiteral("  .45 calibre"))}
            << expect({"!  .45 calibre"});
        // With a line right below it, a name in capitals with an extension reads as a cue. The
        // line after it follows an action and needs no mark.
        QTest::newRow("action: cue shape with an extension")
            << Elements{el(E::action, QStringLiteral("JOHN (quietly)")),
                        el(E::action, QStringLiteral("sits."))}
            << expect({"!JOHN (quietly)", "sits."});
        // Directly under dialogue a plain line would be read as more of the speech. Once the first
        // action is forced the speech is over, so "Out." goes unmarked.
        QTest::newRow("action: after a speech")
            << Elements{el(E::character, QStringLiteral("JOHN")), el(E::dialogue, "Hi."),
                        el(E::action, QStringLiteral("He goes.")),
                        el(E::action, QStringLiteral("Out."))}
            << expect({"JOHN", "Hi.", "!He goes.", "Out."});
        // At the top of the text a word and a colon would open a title page, and the line would
        // vanish from the script into the metadata.
        QTest::newRow("action: first line that looks like a title page")
            << Elements{el(E::action, QStringLiteral("Note: bring snacks."))}
            << expect({"!Note: bring snacks."});
        // Action that starts with blanks is forced, so it keeps them and opens no title page.
        QTest::newRow("transition: first line before action that starts with blanks")
            << Elements{el(E::transition, QStringLiteral("CUT TO:")),
                        el(E::action, QStringLiteral("  The door."))}
            << expect({"CUT TO:", "!  The door."});

        // The added empty line ends John's speech; without it MARY would be his next spoken line.
        QTest::newRow("cue: inside a speech")
            << Elements{el(E::character, QStringLiteral("JOHN")), el(E::dialogue, "Hi."),
                        el(E::character, QStringLiteral("MARY")), el(E::dialogue, "Hey.")}
            << expect({"JOHN", "Hi.", "", "MARY", "Hey."});
        // Other readers take a cue or a transition right under a line as action.
        QTest::newRow("cue: after an action")
            << Elements{el(E::action, QStringLiteral("The door opens.")),
                        el(E::character, QStringLiteral("JOHN")), el(E::dialogue, "Hi.")}
            << expect({"The door opens.", "", "JOHN", "Hi."});
        // Both transitions get an empty line, the second although it follows another transition.
        QTest::newRow("transition: after an action")
            << Elements{el(E::action, QStringLiteral("He leaves.")),
                        el(E::transition, QStringLiteral("CUT TO:")),
                        el(E::transition, QStringLiteral("Fade out"))}
            << expect({"He leaves.", "", "CUT TO:", "", "> Fade out"});
        // A cue by shape needs a line of speech right below it. With an empty line there, JOHN
        // would read back as action, so "@" forces the cue.
        QTest::newRow("cue: before a blank line")
            << Elements{el(E::character, QStringLiteral("JOHN")), blank()} << expect({"@JOHN", ""});
        QTest::newRow("cue: last line")
            << Elements{el(E::character, QStringLiteral("JOHN"))} << expect({"@JOHN"});
        // The line below is not speech but a heading, so the shape alone is again not enough.
        QTest::newRow("cue: before a heading") << Elements{el(E::character, QStringLiteral("JOHN")),
                                                           heading(QStringLiteral("INT. HOUSE"))}
                                               << expect({"@JOHN", "INT. HOUSE"});
        // The full stop after "DR" keeps it from being taken for a cue by shape.
        QTest::newRow("cue: full stop that is not an initial")
            << Elements{el(E::character, QStringLiteral("DR.")), el(E::dialogue, "Hi.")}
            << expect({"@DR.", "Hi."});
        // A heading prefix is recognised with a space after it as well as with a full stop.
        QTest::newRow("cue: reads as a heading")
            << Elements{el(E::character, QStringLiteral("INT X")), el(E::dialogue, "Hi.")}
            << expect({"@INT X", "Hi."});
        // Both marks are needed here: "@" because no speech follows, and the caret for the
        // right-hand side.
        QTest::newRow("cue: right-hand one as the last line")
            << Elements{el(E::character, QStringLiteral("JOHN")), el(E::dialogue, "Hi."),
                        el(E::dualDialogueCharacter, QStringLiteral("MARY"))}
            << expect({"JOHN", "Hi.", "", "@MARY ^"});
        // The space keeps the forcing full stop apart from the one in the text. Fountain does not
        // take a line that opens with two full stops for a forced heading.
        QTest::newRow("heading: text that starts with a full stop")
            << Elements{heading(QStringLiteral(".hidden door"))} << expect({". .hidden door"});
        // The line fits both shapes, a heading by its start and a transition by its end; the
        // marker settles it.
        QTest::newRow("transition: that reads as a heading")
            << Elements{el(E::transition, QStringLiteral("INT. CUT TO:"))}
            << expect({"> INT. CUT TO:"});
    }

    void readsBackAsWritten() {
        QFETCH(Elements, elements);
        QFETCH(QStringList, expected);
        const QString text = exported(elements);
        // An empty last line takes a line feed of its own.
        const bool emptyLast = !expected.isEmpty() && expected.last().isEmpty();
        // Example: "@JOHN" and "" join to one line feed after the name, and the expected text has
        // two, so that the empty element is a line of its own when read.
        QCOMPARE(text, expected.join(u'\n') + (emptyLast ? QStringLiteral("\n") : QString()));

        // The writer's own empty line before a cue or a transition reads back as a blank action.
        const Elements wanted = withWrittenBlanks(elements);
        const FountainImporter::Result read = FountainImporter::parse(text);
        // None of these tables gives a title page, so any metadata found here would be a paragraph
        // taken for one.
        QVERIFY(read.metadata.empty());
        QCOMPARE(kindsAndText(read.elements), kindsAndText(wanted));
    }

    // Lines whose text Fountain has no way to give with their kind or centring (a transition
    // that ends in "<", a line of a speech with no speech to belong to, a centred lyric) are
    // written so that they read back with their text: the kind or the centring goes, never a
    // character. Each row gives the lines written and what they read back as.
    void readsBackWithItsText_data() {
        QTest::addColumn<Elements>("elements");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<Elements>("readBack");

        // The kind these lines fall back to when their own cannot be written.
        const auto action = [](const char* text) { return el(E::action, QString::fromUtf8(text)); };
        // The centring is given up, not the kind. Writing "sing<" between centring marks is not
        // tried; its own "<" simply stays in the lyric.
        QTest::newRow("a centred lyric")
            << Elements{centred(el(E::lyric, QStringLiteral("La la la"))),
                        centred(el(E::lyric, QStringLiteral("sing<")))}
            << expect({"~ La la la", "~ sing<"})
            << Elements{el(E::lyric, QStringLiteral("La la la")),
                        el(E::lyric, QStringLiteral("sing<"))};
        // Written after ">", a text ending in "<" would read back as centred. "GONE.<" becomes a
        // forced action, and " < " a plain one that keeps the empty line due to a transition. The
        // centred one stays centred: only the last "<" is the closing mark, so the other remains
        // text.
        QTest::newRow("transitions ending in <")
            << Elements{el(E::transition, QStringLiteral("GONE.<")),
                        el(E::transition, QStringLiteral(" < ")),
                        centred(el(E::transition, QStringLiteral("FADE<")))}
            << expect({"!GONE.<", "", "<", "> FADE< <"})
            << Elements{action("GONE.<"), blank(), action("<"),
                        centred(el(E::action, QStringLiteral("FADE<")))};
        // A centred line of blanks is an empty centred line, whatever its kind.
        QTest::newRow("an empty centred parenthetical with no cue")
            << Elements{action("Rain."), centred(el(E::parenthetical, QStringLiteral(" ")))}
            << expect({"Rain.", "> <"})
            << Elements{action("Rain."), centred(el(E::action, QString()))};
        // At the top of the text "(Title" would pass for a key, so the brackets stay and the
        // exclamation mark makes the line an action.
        QTest::newRow("a parenthetical with no cue that would open a title page")
            << Elements{el(E::parenthetical, QStringLiteral("Title: x"))} << expect({"!(Title: x)"})
            << Elements{action("(Title: x)")};
        // Blanks at a line's end never read back: a marker before them is still escaped.
        QTest::newRow("a marker between blanks")
            << Elements{action(" !  "), el(E::dialogue, QStringLiteral(" @ "))}
            << expect({"! !  ", "! @ "}) << Elements{action(" !"), action(" @")};
        // With no cue above, a backslash would not make these lines dialogue. Where the first
        // character is a marker the line is forced to action; "Hello." is safe without help and
        // simply reads back as action.
        QTest::newRow("lines of a speech with no cue")
            << Elements{el(E::dialogue, QStringLiteral("#")),
                        el(E::dialogue, QStringLiteral("~sing")),
                        el(E::dialogue, QStringLiteral("= plan")),
                        el(E::dialogue, QStringLiteral(".")),
                        el(E::dualDialogue, QStringLiteral("@bob")),
                        el(E::dialogue, QStringLiteral("Hello."))}
            << expect({"!#", "!~sing", "!= plan", "!.", "!@bob", "Hello."})
            << Elements{action("#"), action("~sing"), action("= plan"),
                        action("."), action("@bob"),  action("Hello.")};
    }

    void readsBackWithItsText() {
        QFETCH(Elements, elements);
        QFETCH(QStringList, expected);
        QFETCH(Elements, readBack);
        const QString text = exported(elements);
        QCOMPARE(text, expected.join(u'\n'));
        // The result is compared with the row's own list, not with the elements written, because
        // the kinds are expected to differ.
        QCOMPARE(kindsAndText(FountainImporter::parse(text).elements), kindsAndText(readBack));
    }

    // What the reader made of a file is written so that it reads back exactly: kinds, contents
    // (blanks at the start included) and title page. Whether a paragraph was forced is not
    // written (withoutForcing()).
    void importedTextReadsBackExactly_data() {
        QTest::addColumn<QString>("source");
        // The blanks after the mark belong to the text, so the writer has to force the line again
        // to keep them.
        QTest::newRow("forced action with leading blanks") << QStringLiteral("!  x");
        // The centred line has no text but is not an empty line, and must not turn into one when
        // written.
        QTest::newRow("empty centred line between actions") << QStringLiteral("A\n\n> <\n\nB");
        // "!" before a combining mark would join it into one character.
        QTest::newRow("capitals after a combining mark") << QStringLiteral("\u07EDN");
        // The leading blanks of a spoken line have to survive a second trip through the backslash.
        QTest::newRow("escaped dialogue with leading blanks")
            << QStringLiteral("JOHN\n\\  Hi.\nBye.");
        QTest::newRow("crlf line ends and a final cr")
            << QStringLiteral("JOHN\r\nHi.\r\n\r\nBye.\r");
        QTest::newRow("lone cr before blanks at a line end")
            << QStringLiteral("JOHN\nHi.\r \nBye.\r\r");
        QTest::newRow("lone cr line inside a speech") << QStringLiteral("JOHN\nHi.\n\r\nBye.");
        QTest::newRow("cr inside a line") << QStringLiteral("JOHN\nHi\rthere.\n\nA\rB");
        QTest::newRow("title page with crs")
            << QStringLiteral("Title:\r\n    One\r\n    Two\r\nAuthor: Me\r\n\r\nAction.");
        // Keys that sort before the one the file opened with but cannot open a title page.
        QTest::newRow("title key beginning with a body mark")
            << QStringLiteral("Tion: Me\n!Bang: Me\n.Dot: x\nInt. House: y\n\nAction.");
        // In key order, or with the title first, a "/*" would come before a "*/".
        QTest::newRow("title entries that would make a boneyard in key order")
            << QStringLiteral("Zeta: a */ b\nAlpha: c /* d\n\nAction.");
        QTest::newRow("title with a boneyard opening after another entry's close")
            << QStringLiteral("Notes: a */\nTitle: /* b\nCredit: by\n\nAction.");
        // The capital of the first letter would lower-case to another one.
        QTest::newRow("title key whose capital reads back as another letter")
            << QStringLiteral("Title: T\n\u03d1eta key: x\n\nAction.");
        // The reader takes one byte order mark at the very start for the file's own.
        QTest::newRow("byte order mark after a blank") << QStringLiteral(" \uFEFF:");
        QTest::newRow("title key after a byte order mark")
            << QStringLiteral(" \uFEFFTitle: x\n\nAction.");
        QTest::newRow("title key with control characters") << QStringLiteral(
            "Ti\x1b\x01on: Me\n!.\r.\x01"
            "E\x1b=: Me\n\n~ La.");
    }
    void importedTextReadsBackExactly() {
        QFETCH(QString, source);
        // The first reading is the yardstick: this test does not say whether the source was read
        // rightly, only that writing and reading again changes nothing.
        const FountainImporter::Result read = FountainImporter::parse(source);
        const QString text = FountainExporter::exportDocument(read.elements, read.metadata);
        const FountainImporter::Result again = FountainImporter::parse(text);
        QCOMPARE(describe(withoutForcing(again.elements)), describe(withoutForcing(read.elements)));
        // Whole maps are compared, so an entry that is added, lost or renamed fails as well as a
        // changed value.
        QVERIFY(again.metadata == read.metadata);
        // Both readings could agree on a stray carriage return, so its absence at the end of a
        // paragraph is checked separately.
        for (const ScriptElement& e : read.elements) {
            QVERIFY(!e.content.value_or(QString()).endsWith(u'\r'));
        }
    }

    // Keys that differ only in their runs of spaces are written alike: what reads back is the
    // value of the last of them in key order, wherever the title page puts the entries.
    void titleKeysDifferingInSpacesKeepTheLast() {
        const std::map<QString, QString> metadata{
            {QStringLiteral("draft  date"), QStringLiteral("x */")},
            {QStringLiteral("draft date"), QStringLiteral("y")},
            {QStringLiteral("o e"), QStringLiteral("a */")},
            {QStringLiteral("o  e"), QStringLiteral("b /*")}};
        const QString text = FountainExporter::exportDocument({}, metadata);
        const std::map<QString, QString> expected{
            {QStringLiteral("draft date"), QStringLiteral("y")},
            {QStringLiteral("o e"), QStringLiteral("a */")}};
        QVERIFY(FountainImporter::parse(text).metadata == expected);
    }

    // A title page none of whose keys can open one is left out rather than written as lines
    // that read back as paragraphs.
    void titlePageThatCannotOpenIsLeftOut() {
        ScriptElement action;
        action.type = ElementType::action;
        action.content = QStringLiteral("Rain.");
        // Both keys begin with a character that marks a line of the script, so neither can be the
        // first line of a title page.
        const std::map<QString, QString> metadata{{QStringLiteral("."), QStringLiteral("r")},
                                                  {QStringLiteral("!bang"), QStringLiteral("x")}};
        // exportScript() is used instead of exportDocument() because it also reports whether the
        // title page was dropped.
        const FountainExporter::Export exported =
            FountainExporter::exportScript({action}, metadata);
        // The caller must be able to learn that metadata was lost, so the flag is checked as well
        // as the text.
        QVERIFY(exported.titlePageLeftOut);
        const FountainImporter::Result read = FountainImporter::parse(exported.text);
        QVERIFY(read.metadata.empty());
        QCOMPARE(describe(read.elements), describe(Elements{action}));
    }

    // A title page that no order of its entries keeps free of a boneyard (every entry that can
    // open it holds a "/*" that another entry's "*/" closes) is left out too: written, the reader
    // would take out part of it and read the rest as lines of the script.
    void titlePageThatMakesABoneyardIsLeftOut() {
        ScriptElement action;
        action.type = ElementType::action;
        action.content = QStringLiteral("Rain.");
        const std::map<QString, QString> metadata{{QStringLiteral("!*/"), QStringLiteral(":")},
                                                  {QStringLiteral("/*/e"), QStringLiteral("x")}};
        const FountainExporter::Export exported =
            FountainExporter::exportScript({action}, metadata);
        QVERIFY(exported.titlePageLeftOut);
        const FountainImporter::Result read = FountainImporter::parse(exported.text);
        QVERIFY(read.metadata.empty());
        QCOMPARE(describe(withoutForcing(read.elements)), describe(Elements{action}));
    }

    // The fixture script: file -> elements -> text -> elements gives the same elements and
    // title page, and writing them again gives the same text.
    void fixtureRoundTrip() {
        const auto first = FountainImporter::importFile(
            QStringLiteral(VIVEVOD_FIXTURES_DIR "/fountain/salt-and-signal.fountain"));
        // On failure QVERIFY returns from the slot, so the result is not dereferenced below when
        // the file could not be read.
        QVERIFY(first.has_value());
        const QString text = FountainExporter::exportDocument(first->elements, first->metadata);
        const FountainImporter::Result second = FountainImporter::parse(text);
        QCOMPARE(describe(second.metadata), describe(first->metadata));
        QCOMPARE(describe(withoutForcing(second.elements)),
                 describe(withoutForcing(first->elements)));
        // Checks the text too, since two different texts could read back as the same elements.
        QCOMPARE(FountainExporter::exportDocument(second.elements, second.metadata), text);
    }

    // Scripts put together at random from awkward paragraphs: each kind reads back as itself,
    // and text -> elements -> text -> elements is stable.
    void generatedRoundTrip() {
        // Between them these carry the markers and shapes of most kinds, and the same list feeds
        // actions, dialogue, lyrics, sections and synopses, so each text turns up in places where
        // it means something else.
        const QStringList texts = {
            QStringLiteral("The door opens."),
            QStringLiteral(".45 calibre"),
            QStringLiteral("#1 fan"),
            QStringLiteral("INT. is here"),
            QStringLiteral("==="),
            QStringLiteral("@home"),
            QStringLiteral("~ la"),
            QStringLiteral("!"),
            QStringLiteral("(aside)"),
            QStringLiteral("CUT TO:"),
            QStringLiteral("> x <"),
            QStringLiteral("JOHN"),
            QStringLiteral("JOHN (quietly)"),
            QStringLiteral("Note: x"),
            QStringLiteral("= plan"),
            QStringLiteral("[[note]]"),
            QStringLiteral("BANG!"),
            QStringLiteral("  leading"),
            QStringLiteral("Int. house"),
            QStringLiteral(">"),
            QStringLiteral("<"),
            QStringLiteral("\\*sigh\\*"),
            QStringLiteral("THE END."),
            QStringLiteral("J.R."),
            QStringLiteral("## two"),
            QStringLiteral(". dot"),
            QStringLiteral("Title: x"),
            QStringLiteral("EXT HOUSE"),
        };
        // A mix of names that are cues by shape and names that need forcing, such as "john", "DR."
        // and "INT X".
        const QStringList cues = {
            QStringLiteral("JOHN"),  QStringLiteral("MARY (V.O.)"), QStringLiteral("DeMARCO"),
            QStringLiteral("DR."),   QStringLiteral("J.R."),        QStringLiteral("O'NEIL"),
            QStringLiteral("INT X"), QStringLiteral("john"),        QStringLiteral("A.B. C"),
        };
        // Some begin with a known prefix and some need the full stop. ".hidden" begins with one
        // itself, and "Kitchen: night" could pass for a title-page entry at the top.
        const QStringList headings = {
            QStringLiteral("INT. HOUSE"),     QStringLiteral("FLASHBACK"),
            QStringLiteral(".hidden"),        QStringLiteral("int. x"),
            QStringLiteral("EST. SEA"),       QStringLiteral("OMIT INT. Z"),
            QStringLiteral("Kitchen: night"), QStringLiteral("I/E CAR"),
        };
        const QStringList transitions = {
            QStringLiteral("CUT TO:"),       QStringLiteral("Fade out."),
            QStringLiteral("BACK TO:"),      QStringLiteral("INT. CUT TO:"),
            QStringLiteral("SMASH CUT TO:"), QStringLiteral("DISSOLVE."),
        };
        // All are in brackets already. The writer adds brackets where they are missing, and the
        // text read back would then differ from the text given. "(a) and (b)" begins and ends with
        // one without being a single pair.
        const QStringList parentheticals = {QStringLiteral("(beat)"), QStringLiteral("(to JOHN)"),
                                            QStringLiteral("(a) and (b)")};

        // The fixed seed gives the same scripts on each run, so the script number in a failure can
        // be found again. Adding or removing a draw anywhere below changes the scripts that
        // follow.
        QRandomGenerator random(7301);
        // bounded() stops short of its argument, so the index stays inside the list; the list must
        // not be empty.
        const auto pick = [&](const QStringList& list) {
            return list[random.bounded(int(list.size()))];
        };
        // Appends a cue and one to three lines under it. The flag picks the dual kinds for cue,
        // parenthetical and dialogue together, while a lyric has one kind for both sides.
        const auto speech = [&](Elements& out, bool rightHand) {
            out.push_back(el(rightHand ? E::dualDialogueCharacter : E::character, pick(cues)));
            const int lines = 1 + random.bounded(3);
            for (int i = 0; i < lines; ++i) {
                // 0 gives a parenthetical, 1 a lyric, and 2 and 3 dialogue, so about half the
                // lines are spoken.
                switch (random.bounded(4)) {
                    case 0:
                        out.push_back(
                            el(rightHand ? E::dualDialogueParenthetical : E::parenthetical,
                               pick(parentheticals)));
                        break;
                    case 1:
                        out.push_back(el(E::lyric, QStringLiteral("la la")));
                        break;
                    default:
                        // About one spoken line in eight is empty, which must come back as
                        // dialogue and not as the end of the speech.
                        out.push_back(el(rightHand ? E::dualDialogue : E::dialogue,
                                         random.bounded(8) == 0 ? QString() : pick(texts)));
                }
            }
            // A speech made here does not end in a lyric: one in last place is replaced by
            // dialogue, while those further up stay. The cue and at least one line have been
            // added, so back() is the speech's own last line.
            if (out.back().type == E::lyric) {
                out.back() = el(rightHand ? E::dualDialogue : E::dialogue, pick(texts));
            }
        };

        for (int script = 0; script < 2000; ++script) {
            Elements elements;
            // One to twelve blocks, so no script starts out empty.
            const int blocks = 1 + random.bounded(12);
            for (int b = 0; b < blocks; ++b) {
                // Eleven equal chances: actions and single speeches have two each, the other
                // blocks one, and 10 falls to the default, which picks a page break or a lyric.
                switch (random.bounded(11)) {
                    case 0:
                        // About one heading in three gets a number, which kindsAndText() then
                        // compares.
                        elements.push_back(heading(pick(headings), random.bounded(3) == 0
                                                                       ? QStringLiteral("4B")
                                                                       : QString()));
                        break;
                    case 1:
                    case 2:
                        elements.push_back(el(E::action, pick(texts)));
                        break;
                    case 3:
                    case 4:
                        speech(elements, false);
                        break;
                    case 5:
                        // The left speech and a blank come first, so a right-hand speaker made
                        // here has a speech to stand beside.
                        speech(elements, false);
                        elements.push_back(blank());
                        speech(elements, true);
                        break;
                    case 6:
                        elements.push_back(el(E::transition, pick(transitions)));
                        break;
                    case 7:
                        elements.push_back(centred(el(E::action, QStringLiteral("THE END"))));
                        break;
                    case 8:
                        // Levels run from 1 to 8, so 7 and 8 go past the six that can be written;
                        // kindsAndText() cuts both sides alike.
                        elements.push_back(section(pick(texts), 1 + random.bounded(8)));
                        break;
                    case 9:
                        elements.push_back(el(E::synopsis, pick(texts)));
                        break;
                    default:
                        elements.push_back(random.bounded(2) ? bare(E::pageBreak)
                                                             : el(E::lyric, pick(texts)));
                }
                // About two blocks in three are followed by a blank. The others run straight into
                // the next one, which is where the writer has to add empty lines or force a kind.
                if (random.bounded(3) != 0) {
                    elements.push_back(blank());
                }
            }
            Metadata metadata;
            // About half the scripts have a title page. In the rest the first paragraph stands at
            // the top of the text, where "Title: x" or "Note: x" could be taken for one.
            if (random.bounded(2) == 0) {
                metadata[QStringLiteral("title")] = QStringLiteral("Generated");
            }

            const QString text = FountainExporter::exportDocument(elements, metadata);
            const FountainImporter::Result read = FountainImporter::parse(text);
            // Holds the script's number and full text. It is a named variable because constData()
            // below needs the bytes to stay alive.
            const QByteArray context =
                "script " + QByteArray::number(script) + ":\n" + text.toUtf8();
            // Catches both a lost title and a paragraph swallowed as metadata.
            QVERIFY2(read.metadata == metadata, context.constData());
            const QStringList got = kindsAndText(read.elements);
            // The elements made above lack the empty lines the writer adds, so these are put in
            // before comparing.
            const QStringList wanted = kindsAndText(withWrittenBlanks(elements));
            // Goes over the shared length only and leaves the count for afterwards: the first
            // paragraph that differs says more than two unequal totals, and no index runs past the
            // shorter list.
            for (qsizetype i = 0; i < std::min(got.size(), wanted.size()); ++i) {
                QVERIFY2(got[i] == wanted[i],
                         (context + "\nparagraph " + QByteArray::number(i) + ": " +
                          got[i].toUtf8() + " instead of " + wanted[i].toUtf8())
                             .constData());
            }
            QVERIFY2(got.size() == wanted.size(), context.constData());
            // A second trip starts from what was read, not from what was generated. Here the whole
            // results must be equal, not just kinds and trimmed text, since the tidying is already
            // done in the first trip.
            const QString again = FountainExporter::exportDocument(read.elements, read.metadata);
            const FountainImporter::Result reread = FountainImporter::parse(again);
            QVERIFY2(reread == read, context.constData());
        }
    }
};

// Stands after the class because it names the type; the .moc include below supplies the
// meta-object code through which QtTest finds the slots.
VIVEVOD_REGISTER_TEST(FountainExporterTest);
#include "FountainExporterTest.moc"

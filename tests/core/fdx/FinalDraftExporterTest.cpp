/*
 * Compares the XML text a script exporter writes with expected text, for the body and the
 * production settings character for character, so indentation, attribute order and escaping count
 * as much as content. A data row goes through exportDocument or a section writer, and a helper
 * then picks out the part under test: bodyOf cuts out the body, readBack parses title page and
 * list entries into short strings. Together the tests fix the order of a document: header, title
 * page, body, SmartType, production settings, closing tag. The helpers rely on the exact indents,
 * so a layout change affects them as well as the expected strings.
 */
#include "fdx/FinalDraftExporter.h"

#include "FdxTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace vivevod;
using namespace vivevod::fdxtest;

// Lets the optional be stored in a data column and fetched with QFETCH in the production test. The
// macro must stand at global scope.
Q_DECLARE_METATYPE(std::optional<ProductionSettings>)

namespace {

const QString kHeader = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<FinalDraft DocumentType=\"Script\" Template=\"No\" Version=\"5\">\n");

// The lines of the body, between "<Content>" and "</Content>" at indent 2.
QString bodyOf(const QString& document) {
    // The leading line feed pins the indent to exactly two spaces. The title page has a Content
    // element too, at four spaces and earlier in the document, and a search for the bare tag would
    // stop there.
    const QString open = QStringLiteral("\n  <Content>\n");
    const qsizetype from = document.indexOf(open);
    const qsizetype to = document.indexOf(QStringLiteral("  </Content>\n"), from);
    // The marker text cannot be mistaken for an empty body, which is a valid result that a row of
    // body_data expects.
    if (from < 0 || to < 0) {
        return QStringLiteral("<no body>");
    }
    // With an empty body the closing line follows directly, so to equals from + open.size(), the
    // length is 0 and the result is empty.
    return document.mid(from + open.size(), to - from - open.size());
}

// The paragraphs of an XML fragment as "Alignment|text" (title page) or the entries of each
// SmartType list as "List:entry", read back with an XML reader.
QStringList readBack(const QString& fragment) {
    // The extra root gives the parser a single outer element and fixes the depths: root is 1,
    // TitlePage or SmartType 2, Content or a list 3, and the entries 4.
    QXmlStreamReader reader(QStringLiteral("<root>") + fragment + QStringLiteral("</root>"));
    QStringList out;
    QString list;
    // Doubles as the state of the loop: while it is non-empty, text belongs to a title page
    // paragraph; while it is empty, text is a list entry. A paragraph therefore needs a non-empty
    // Alignment attribute to be read as one.
    QString alignment;
    QString text;
    int depth = 0;
    // atEnd() is also true after a parse error, so broken XML ends the loop, and the check behind
    // it adds an entry that makes the comparison fail.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        const QString name = reader.name().toString();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (name == u"Paragraph") {
                alignment = reader.attributes().value(QStringLiteral("Alignment")).toString();
                text.clear();
            } else if (depth == 3) {
                list = name;  // root > SmartType > list
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (name == u"Paragraph") {
                // Added at the end tag, so a paragraph without text still counts, as "Center|".
                // The title page rows depend on such empty lines.
                out << alignment + u'|' + text;
                alignment.clear();
            }
        } else if (token == QXmlStreamReader::Characters && !reader.isWhitespace()) {
            if (alignment.isEmpty()) {
                out << list + u':' + reader.text().toString();
            } else {
                // Appended, so that text arriving in several pieces is joined. Whitespace-only
                // pieces, such as the indentation between elements, were filtered out above.
                text += reader.text();
            }
        }
    }
    if (reader.hasError()) {
        out << QStringLiteral("error: ") + reader.errorString();
    }
    return out;
}

// Sets the id alone. The other fields stay unset, and the exporter then writes a Revision element
// with no attribute but ID.
ProductionSettings::RevisionSet revisionSet(std::int64_t id) {
    ProductionSettings::RevisionSet set;
    set.id = id;
    return set;
}

// A dual-dialogue block as the body writes it, from its paragraphs' types and texts.
QString dualBlock(std::initializer_list<std::pair<const char*, const char*>> paragraphs) {
    // Types and texts go in unescaped, so callers must pass text without markup characters. The
    // outer paragraph stands at four spaces like its neighbours in the body, the inner ones at
    // eight.
    QString out = QStringLiteral("    <Paragraph>\n      <DualDialogue>\n");
    for (const auto& [type, text] : paragraphs) {
        out += QStringLiteral(
                   "        <Paragraph Type=\"%1\">\n          <Text>%2</Text>\n"
                   "        </Paragraph>\n")
                   .arg(QLatin1String(type), QLatin1String(text));
    }
    return out + QStringLiteral("      </DualDialogue>\n    </Paragraph>\n");
}

}  // namespace

// Writing Final Draft documents: the skeleton, the body layout with dual dialogue and scene
// summaries, and the title page, SmartType and production sections.
class FinalDraftExporterTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyScript() {
        // With no elements, metadata or settings, an empty body and the SmartType section remain;
        // neither a title page nor a Revisions element is written.
        const QString doc = FinalDraftExporter::exportDocument({}, {}, std::nullopt);
        QString expected = kHeader + QStringLiteral("  <Content>\n  </Content>\n");
        // This text comes from the exporter itself, so the comparison proves only where the
        // section stands. The check below pins how it starts: Characters is empty and Extensions
        // opens with (V.O.).
        expected += FinalDraftExporter::smartTypeXML({});
        expected += QStringLiteral("</FinalDraft>\n");
        QCOMPARE(doc, expected);
        QVERIFY(FinalDraftExporter::smartTypeXML({}).startsWith(
            QStringLiteral("  <SmartType>\n    <Characters>\n    </Characters>\n    <Extensions>\n"
                           "      <Extension>(V.O.)</Extension>\n")));
    }

    void body_data() {
        QTest::addColumn<Elements>("elements");
        QTest::addColumn<QString>("expected");

        // A cue whose flag announces a right-hand partner. The row using it supplies none before
        // the next heading, and the flag alone must not open a block, so cue and dialogue come out
        // as plain paragraphs.
        ScriptElement flaggedBob = el(ElementType::character, QStringLiteral("BOB"));
        flaggedBob.nextElementIsDualDialogue = true;

        QTest::newRow("scene heading with number")
            << Elements{heading(QStringLiteral("INT. HOUSE - DAY"), QStringLiteral("12A"))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Scene Heading\" Number=\"12A\">\n"
                   "      <Text>INT. HOUSE - DAY</Text>\n"
                   "    </Paragraph>\n");
        // Quote and ampersand are escaped because the number is an attribute value. An empty
        // number drops the attribute instead of writing an empty one, and the action's 9 is not
        // written at all.
        QTest::newRow("scene number escaped; not written on other kinds or when empty")
            << Elements{heading(QStringLiteral("A"), QStringLiteral("1\"&")),
                        heading(QStringLiteral("B"), QString()),
                        [] {
                            ScriptElement e = el(ElementType::action, QStringLiteral("C"));
                            e.sceneNumber = QStringLiteral("9");
                            return e;
                        }()}
            << QStringLiteral(
                   "    <Paragraph Type=\"Scene Heading\" Number=\"1&quot;&amp;\">\n"
                   "      <Text>A</Text>\n    </Paragraph>\n"
                   "    <Paragraph Type=\"Scene Heading\">\n"
                   "      <Text>B</Text>\n    </Paragraph>\n"
                   "    <Paragraph Type=\"Action\">\n"
                   "      <Text>C</Text>\n    </Paragraph>\n");
        // The number between # signs counts when the heading has no sceneNumber of its own: #7A#
        // becomes the attribute and leaves the text, along with the spaces around it. With
        // sceneNumber 9 set, #8# stays in the text, and in an action #4# is ordinary text.
        QTest::newRow("a number forced in the heading's text is its number")
            << Elements{el(ElementType::sceneHeading, QStringLiteral("INT. HOUSE - DAY #7A# ")),
                        heading(QStringLiteral("EXT. YARD #8#"), QStringLiteral("9")),
                        el(ElementType::action, QStringLiteral("Lot #4#"))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Scene Heading\" Number=\"7A\">\n"
                   "      <Text>INT. HOUSE - DAY</Text>\n    </Paragraph>\n"
                   "    <Paragraph Type=\"Scene Heading\" Number=\"9\">\n"
                   "      <Text>EXT. YARD #8#</Text>\n    </Paragraph>\n"
                   "    <Paragraph Type=\"Action\">\n"
                   "      <Text>Lot #4#</Text>\n    </Paragraph>\n");
        // Empty and blank differ here: blank() and an action with no content set both vanish,
        // while two spaces count as content and are written unchanged.
        QTest::newRow("empty actions are skipped, blank ones written")
            << Elements{blank(), el(ElementType::action, QStringLiteral("  ")),
                        [] {
                            ScriptElement e;
                            e.type = ElementType::action;
                            return e;
                        }()}
            << QStringLiteral(
                   "    <Paragraph Type=\"Action\">\n"
                   "      <Text>  </Text>\n    </Paragraph>\n");
        // The right-hand types are written as ordinary Character and Dialogue, so inside the block
        // the second speaker shows only by position. The blank between the speakers does not close
        // the block; the action does, and is written after it.
        QTest::newRow("dual dialogue block")
            << Elements{el(ElementType::character, QStringLiteral("BOB")),
                        el(ElementType::dialogue, QStringLiteral("Hi.")),
                        blank(),
                        el(ElementType::dualDialogueCharacter, QStringLiteral("ALICE")),
                        el(ElementType::dualDialogue, QStringLiteral("Yo.")),
                        blank(),
                        el(ElementType::action, QStringLiteral("After."))}
            << dualBlock({{"Character", "BOB"},
                          {"Dialogue", "Hi."},
                          {"Character", "ALICE"},
                          {"Dialogue", "Yo."}}) +
                   QStringLiteral(
                       "    <Paragraph Type=\"Action\">\n"
                       "      <Text>After.</Text>\n"
                       "    </Paragraph>\n");
        // Here a trailing caret on an ordinary cue marks the right-hand speaker. " ALICE ^ " loses
        // the caret and the spaces on both sides, and the parenthetical behind it joins the block.
        QTest::newRow("caret cue becomes a dual block")
            << Elements{el(ElementType::character, QStringLiteral("BOB")),
                        el(ElementType::dialogue, QStringLiteral("Hi.")),
                        el(ElementType::character, QStringLiteral(" ALICE ^ ")),
                        el(ElementType::parenthetical, QStringLiteral("(low)"))}
            << dualBlock({{"Character", "BOB"},
                          {"Dialogue", "Hi."},
                          {"Character", "ALICE"},
                          {"Parenthetical", "(low)"}});
        // Blank actions are not written: the right-hand line after them belongs to the block,
        // where it reads back.
        QTest::newRow("a right-hand line after blank actions stays in the block")
            << Elements{el(ElementType::character, QStringLiteral("BOB")),
                        el(ElementType::dialogue, QStringLiteral("Hi.")),
                        el(ElementType::character, QStringLiteral("ALICE ^")),
                        blank(),
                        blank(),
                        el(ElementType::dialogue, QStringLiteral("Yo."))}
            << dualBlock({{"Character", "BOB"},
                          {"Dialogue", "Hi."},
                          {"Character", "ALICE"},
                          {"Dialogue", "Yo."}});
        QTest::newRow("flagged cue without a right-hand cue")
            << Elements{flaggedBob, el(ElementType::dialogue, QStringLiteral("Hi.")),
                        heading(QStringLiteral("INT. A"))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Character\">\n"
                   "      <Text>BOB</Text>\n    </Paragraph>\n"
                   "    <Paragraph Type=\"Dialogue\">\n"
                   "      <Text>Hi.</Text>\n    </Paragraph>\n"
                   "    <Paragraph Type=\"Scene Heading\">\n"
                   "      <Text>INT. A</Text>\n    </Paragraph>\n");
        // With no block to stand in, a right-hand cue keeps its caret, as a reader takes it back.
        QTest::newRow("right-hand cue without a left-hand cue")
            << Elements{heading(QStringLiteral("INT. A")),
                        el(ElementType::dualDialogueCharacter, QStringLiteral("ALICE"))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Scene Heading\">\n"
                   "      <Text>INT. A</Text>\n    </Paragraph>\n"
                   "    <Paragraph Type=\"Character\">\n"
                   "      <Text>ALICE ^</Text>\n    </Paragraph>\n");
        // With no name to separate it from, the caret stands alone, without the space seen in
        // "ALICE ^".
        QTest::newRow("right-hand cue without a name")
            << Elements{el(ElementType::dualDialogueCharacter, QString())}
            << QStringLiteral(
                   "    <Paragraph Type=\"Character\">\n"
                   "      <Text>^</Text>\n    </Paragraph>\n");
        // Trimming goes with caret handling. A cue without a caret passes through unchanged, so "
        // BOB " keeps both spaces.
        QTest::newRow("cue blanks kept without a caret")
            << Elements{el(ElementType::character, QStringLiteral(" BOB "))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Character\">\n"
                   "      <Text> BOB </Text>\n    </Paragraph>\n");
        // Summaries after a heading become its Title: they are trimmed and joined with one space,
        // so "Intro" and "  Later & on " give "Intro Later & on" before escaping. The blank in
        // between does not cut them off from the heading, and they get no paragraphs of their own.
        QTest::newRow("scene summaries")
            << Elements{heading(QStringLiteral("INT. A")), blank(),
                        el(ElementType::synopsis, QStringLiteral("Intro")),
                        el(ElementType::synopsis, QStringLiteral("  Later & on ")),
                        el(ElementType::action, QStringLiteral("x"))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Scene Heading\">\n"
                   "      <SceneProperties Title=\"Intro Later &amp; on\"/>\n"
                   "      <Text>INT. A</Text>\n"
                   "    </Paragraph>\n"
                   "    <Paragraph Type=\"Action\">\n"
                   "      <Text>x</Text>\n    </Paragraph>\n");
        // A summary of spaces gives no Title, but it is not dropped either: it becomes an action
        // paragraph holding its one space. The heading, left with neither text nor Title, is
        // written as a self-closing element.
        QTest::newRow("blank summary is an action paragraph")
            << Elements{heading(QString()), el(ElementType::synopsis, QStringLiteral(" "))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Scene Heading\"/>\n"
                   "    <Paragraph Type=\"Action\">\n"
                   "      <Text> </Text>\n    </Paragraph>\n");
        // Emptiness is judged after style markers and blank notes are taken out. These three
        // contents reduce to nothing and are skipped like an empty action, unlike the plain spaces
        // in an earlier row.
        QTest::newRow("markers and blank notes only: no paragraph, as it reads back")
            << Elements{el(ElementType::action, QStringLiteral("**__")),
                        el(ElementType::action, QStringLiteral("[[  ]]")),
                        el(ElementType::action, QStringLiteral("*[[]]*"))}
            << QString();
        // "a[[]]b" becomes "ab" in a single Text element: the removed note neither splits the run
        // nor leaves a space.
        QTest::newRow("a blank note writes nothing, not even the spaces a note brings")
            << Elements{el(ElementType::action, QStringLiteral("Done.[[ ]]")),
                        el(ElementType::action, QStringLiteral("a[[]]b"))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Action\">\n"
                   "      <Text>Done.</Text>\n    </Paragraph>\n"
                   "    <Paragraph Type=\"Action\">\n"
                   "      <Text>ab</Text>\n    </Paragraph>\n");
        // The heading has no Text element but cannot be self-closing, since it has to hold the
        // SceneProperties.
        QTest::newRow("empty heading with a summary")
            << Elements{heading(QString()), el(ElementType::synopsis, QStringLiteral("S"))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Scene Heading\">\n"
                   "      <SceneProperties Title=\"S\"/>\n"
                   "    </Paragraph>\n");
        // With an action before it, the synopsis has no heading to describe, so its text is kept
        // as an Action paragraph.
        QTest::newRow("synopsis away from a heading")
            << Elements{el(ElementType::action, QStringLiteral("x")),
                        el(ElementType::synopsis, QStringLiteral("S"))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Action\">\n      <Text>x</Text>\n"
                   "    </Paragraph>\n"
                   "    <Paragraph Type=\"Action\">\n      <Text>S</Text>\n"
                   "    </Paragraph>\n");
        // The Outline number is held between 1 and 8: level 0 gives 1, 2 stays 2, 12 gives 8, and
        // the section built without a level gives 1. A page break loses its text and becomes an
        // empty Action that starts a new page, and a lyric is written as an Action.
        QTest::newRow("sections, page break, other kinds")
            << Elements{section(QStringLiteral("a"), 0),
                        section(QStringLiteral("b"), 2),
                        section(QStringLiteral("c"), 12),
                        el(ElementType::section, QString()),
                        el(ElementType::pageBreak, QStringLiteral("ignored")),
                        el(ElementType::lyric, QStringLiteral("la"))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Outline 1\">\n      <Text>a</Text>\n"
                   "    </Paragraph>\n"
                   "    <Paragraph Type=\"Outline 2\">\n      <Text>b</Text>\n"
                   "    </Paragraph>\n"
                   "    <Paragraph Type=\"Outline 8\">\n      <Text>c</Text>\n"
                   "    </Paragraph>\n"
                   "    <Paragraph Type=\"Outline 1\"/>\n"
                   "    <Paragraph Type=\"Action\" StartsNewPage=\"Yes\"/>\n"
                   "    <Paragraph Type=\"Action\">\n      <Text>la</Text>\n"
                   "    </Paragraph>\n");
        // Centring adds an attribute and leaves the paragraph type as it was.
        QTest::newRow("centred transition")
            << Elements{centered(el(ElementType::transition, QStringLiteral("FADE OUT.")))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Transition\" Alignment=\"Center\">\n"
                   "      <Text>FADE OUT.</Text>\n    </Paragraph>\n");
        // Style changes split the text: the asterisks go, A becomes a Bold run, and " b " a plain
        // run that keeps its spaces. The note follows the runs, wrapped in a paragraph of its own.
        QTest::newRow("styled runs and a note")
            << Elements{el(ElementType::action, QStringLiteral("**A** b [[n]]"))}
            << QStringLiteral(
                   "    <Paragraph Type=\"Action\">\n"
                   "      <Text Style=\"Bold\">A</Text>\n"
                   "      <Text> b </Text>\n"
                   "      <ScriptNote>\n"
                   "        <Paragraph Type=\"General\">\n"
                   "          <Text>n</Text>\n"
                   "        </Paragraph>\n"
                   "      </ScriptNote>\n"
                   "    </Paragraph>\n");
        // The caret and the blanks around the cue go; the mark moves with the name.
        QTest::newRow("cue marks follow the cleaned name")
            << Elements{withRevisions(el(ElementType::character, QStringLiteral("  BOB ^")),
                                      {{"2", {{2, 3}}}})}
            << QStringLiteral(
                   "    <Paragraph Type=\"Character\">\n"
                   "      <Text RevisionID=\"2\">BOB</Text>\n"
                   "      <Text> ^</Text>\n"
                   "    </Paragraph>\n");
    }

    // Metadata and settings stay empty, so a result depends on the row's elements alone. In the
    // last row the mark {2, 3} on "  BOB ^" is a start and a length: it covers BOB at 2 to 4 and
    // must still cover just BOB once the two leading spaces are gone.
    void body() {
        QFETCH(Elements, elements);
        QFETCH(QString, expected);
        const QString doc = FinalDraftExporter::exportDocument(elements, {}, std::nullopt);
        QCOMPARE(bodyOf(doc), expected);
    }

    void callerListIsNotChanged() {
        // This list takes the dual dialogue path, where ALICE is written without her caret. The
        // caller's elements must still hold "ALICE ^" afterwards.
        const Elements elements = {el(ElementType::character, QStringLiteral("BOB")),
                                   el(ElementType::dialogue, QStringLiteral("x")),
                                   el(ElementType::character, QStringLiteral("ALICE ^"))};
        const Elements copy = elements;
        FinalDraftExporter::exportDocument(elements, {}, std::nullopt);
        QVERIFY(elements == copy);
    }

    void titlePage_data() {
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<QStringList>("expected");

        const auto repeat = [](const QString& entry, int count) {
            QStringList out;
            for (int i = 0; i < count; ++i) {
                out << entry;
            }
            return out;
        };
        // Empty paragraphs position the text on the page: 18 centred ones come before the title
        // lines, and 8 right-aligned ones before contact and date. Rows put their entries between
        // or after these two groups.
        const QStringList top = repeat(QStringLiteral("Center|"), 18);
        const QStringList bottom = repeat(QStringLiteral("Right|"), 8);

        // The key is not used, yet the empty paragraphs are written: the section depends on the
        // map having an entry, not on the entry being known.
        QTest::newRow("unknown key only") << Metadata{{"logline", "x"}} << top + bottom;
        QTest::newRow("title only")
            << Metadata{{"title", "MY FILM"}}
            << top + QStringList{"Center|MY FILM", "Center|", "Center|"} + bottom;
        // authors and storyBy are accepted as alternative keys. storyBy brings a "Story by" line,
        // and its value is split at line feeds with empty lines dropped, so "Cy\n\nDee" gives Cy
        // and Dee.
        QTest::newRow("credit, author and alternative keys")
            << Metadata{{"credit", "by"}, {"authors", "Ann"}, {"storyBy", "Cy\n\nDee"}}
            << top + QStringList{"Center|by",       "Center|",   "Center|Ann", "Center|",
                                 "Center|Story by", "Center|Cy", "Center|Dee"} +
                   bottom;
        // The choice between the two keys goes by presence, not content: the empty author is
        // taken, so Ann is not written.
        QTest::newRow("an empty first key hides the alternative")
            << Metadata{{"author", ""}, {"authors", "Ann"}} << top + bottom;
        QTest::newRow("left block, contact, date, source")
            << Metadata{{"notes", ""},           {"copyright", "(c) 2024"},  {"rights", "WGA"},
                        {"source", "\nNovel\n"}, {"contact", "Desk\nPhone"}, {"draft date", "Blue"}}
            << top + QStringList{"Center|", "Center|Novel", "Left|", "Left|(c) 2024", "Left|WGA"} +
                   bottom + QStringList{"Right|Desk", "Right|Phone", "Right|", "Right|Blue"};
        // Unlike source and contact, a title is not split at line feeds, so both lines stay in one
        // paragraph.
        QTest::newRow("a line feed stays inside the title")
            << Metadata{{"title", "A & B\nC"}}
            << top + QStringList{"Center|A & B\nC", "Center|", "Center|"} + bottom;
    }

    void titlePage() {
        QFETCH(Metadata, metadata);
        QFETCH(QStringList, expected);
        const QString xml = FinalDraftExporter::titlePageXML(metadata);
        // readBack ignores indentation, so these two checks are what pins the layout of the
        // section's outer lines.
        QVERIFY(xml.startsWith(QStringLiteral("  <TitlePage>\n    <Content>\n")));
        QVERIFY(xml.endsWith(QStringLiteral("    </Content>\n  </TitlePage>\n")));
        QCOMPARE(readBack(xml), expected);
        // Part of the document whenever the map has an entry.
        const QString doc = FinalDraftExporter::exportDocument({}, metadata, std::nullopt);
        QVERIFY(doc.startsWith(kHeader + xml));
    }

    void smartType_data() {
        QTest::addColumn<Elements>("elements");
        QTest::addColumn<QStringList>("added");

        // A location needs an intro in front of it, so "NOWHERE - DAY" adds nothing. The intro is
        // listed without its final full stop, and the time is what follows the last " - ", which
        // leaves "CAR - MOVING" as a location. Style markers and notes are removed before the
        // heading is taken apart.
        QTest::newRow("headings")
            << Elements{heading(QStringLiteral("INT. HOUSE - DAY")),
                        heading(QStringLiteral("EXT. BEACH")),
                        heading(QStringLiteral("INT./EXT. CAR - MOVING - NIGHT")),
                        heading(QStringLiteral("NOWHERE - DAY")),
                        heading(QStringLiteral("**INT.** [[n]]GARDEN - DUSK"))}
            << QStringList{"SceneIntros:INT./EXT",   "Locations:HOUSE",  "Locations:BEACH",
                           "Locations:CAR - MOVING", "Locations:GARDEN", "TimesOfDay:DUSK"};
        // Parentheses and the caret are not part of the name. A cue of only "(V.O.)" adds no
        // character, and the second JOHN is not repeated, but BOB and Bob both appear because case
        // counts. "(ON PHONE)" is new, while "(V.O.)" is among the defaults.
        QTest::newRow("cues")
            << Elements{el(ElementType::character, QStringLiteral("JOHN (V.O.) (CONT'D)")),
                        el(ElementType::character, QStringLiteral("MARY (ON PHONE)")),
                        el(ElementType::dualDialogueCharacter, QStringLiteral("BOB ^")),
                        el(ElementType::character, QStringLiteral("(V.O.)")),
                        el(ElementType::character, QStringLiteral("Bob")),
                        el(ElementType::character, QStringLiteral("JOHN"))}
            << QStringList{"Characters:JOHN", "Characters:MARY", "Characters:BOB", "Characters:Bob",
                           "Extensions:(ON PHONE)"};
        // The final colon belongs to the entry. "CUT TO:" adds nothing to the list.
        QTest::newRow("transitions")
            << Elements{el(ElementType::transition, QStringLiteral("SMASH CUT TO:")),
                        el(ElementType::transition, QStringLiteral("CUT TO:")),
                        el(ElementType::transition, QStringLiteral("A & B"))}
            << QStringList{"Transitions:SMASH CUT TO:", "Transitions:A & B"};
    }

    void smartType() {
        QFETCH(Elements, elements);
        QFETCH(QStringList, added);
        // An empty script yields the built-in entries alone; leaving these out of the full result
        // shows what the elements added.
        const QStringList defaults = readBack(FinalDraftExporter::smartTypeXML({}));
        const QStringList actual = readBack(FinalDraftExporter::smartTypeXML(elements));
        QStringList extra;
        for (const QString& entry : actual) {
            if (!defaults.contains(entry)) {
                extra << entry;
            }
        }
        // Order within each list is document order; the lists themselves come in fixed order.
        QCOMPARE(extra, added);
        // The loop drops entries equal to a default, so a default written twice would pass
        // unnoticed there. The total count catches it.
        QCOMPARE(actual.size(), defaults.size() + added.size());
    }

    void production_data() {
        QTest::addColumn<std::optional<ProductionSettings>>("production");
        QTest::addColumn<Elements>("elements");
        QTest::addColumn<QString>("expected");

        // With neither settings nor marks, nothing follows SmartType, not even an empty Revisions
        // element.
        QTest::newRow("absent settings, no marks")
            << std::optional<ProductionSettings>() << Elements{} << QString();

        ProductionSettings breaksOnly;
        // Present but empty differs from absent: this gives a DialogueBreaks element without
        // attributes, while the unset scene breaks give none. Having settings at all also brings
        // an empty Revisions element.
        breaksOnly.dialogueBreaks = ProductionSettings::DialogueBreaks{};
        QTest::newRow("only empty dialogue breaks")
            << std::optional(breaksOnly) << Elements{}
            << QStringLiteral(
                   "  <MoresAndContinueds>\n    <DialogueBreaks/>\n"
                   "  </MoresAndContinueds>\n  <Revisions/>\n");

        ProductionSettings breaks;
        // The values are positional, so they depend on the field order of the struct. QString() is
        // a set but empty text and gives an empty DialogueTop, whereas std::nullopt in the scene
        // breaks leaves an attribute out.
        breaks.dialogueBreaks = ProductionSettings::DialogueBreaks{
            true, false, true, QStringLiteral("(MORE)"), QString()};
        breaks.sceneBreaks = ProductionSettings::SceneBreaks{false, true, std::nullopt,
                                                             QStringLiteral("\"x\""), std::nullopt};
        QTest::newRow("breaks")
            << std::optional(breaks) << Elements{}
            << QStringLiteral(
                   "  <MoresAndContinueds>\n"
                   "    <DialogueBreaks AutomaticCharacterContinueds=\"Yes\" "
                   "BottomOfPage=\"No\" DialogueBottom=\"(MORE)\" DialogueTop=\"\" "
                   "TopOfNext=\"Yes\"/>\n"
                   "    <SceneBreaks ContinuedNumber=\"No\" SceneBottom=\"&quot;x&quot;\" "
                   "SceneBottomOfPage=\"Yes\"/>\n"
                   "  </MoresAndContinueds>\n"
                   "  <Revisions/>\n");

        QString defaults;
        // name and color are dereferenced without a check, so a default set must have both. The
        // first arg() fills in the id, the second call the two markers that remain.
        for (const auto& set : ProductionSettings::finalDraftDefaultSets()) {
            defaults += QStringLiteral(
                            "    <Revision ID=\"%1\" Name=\"%2\" PageColor=\"%3\" "
                            "Mark=\"*\"/>\n")
                            .arg(set.id)
                            .arg(*set.name, *set.color);
        }
        // Marks alone are enough to bring in the default sets, even with no settings. ActiveSet is
        // expected to be 9 although the elements use the keys 2, 15 and x, so it is not simply
        // copied from a key.
        QTest::newRow("marks without sets use the default sets")
            << std::optional<ProductionSettings>()
            << Elements{withRevisions(el(ElementType::action, QStringLiteral("ab")),
                                      {{"2", {{0, 1}}}}),
                        withRevisions(el(ElementType::action, QStringLiteral("cd")),
                                      {{"15", {}}, {"x", {{0, 1}}}})}
            << QStringLiteral("  <Revisions ActiveSet=\"9\">\n") + defaults +
                   QStringLiteral("  </Revisions>\n");

        ProductionSettings sets;
        ProductionSettings::RevisionSet three = revisionSet(3);
        three.name = QStringLiteral("Pink's");
        three.style = QStringLiteral("Bold");
        three.fullRevision = true;
        // Given as 3, 1, 2 and expected as 1, 2, 3. No active set is named, so it comes from the
        // mark on set 2, even though set 3 has the higher id.
        sets.revisionSets = std::vector{three, revisionSet(1), revisionSet(2)};
        sets.revisionMode = false;
        sets.markLocation = QStringLiteral("7.5");
        QTest::newRow("sets sorted, active set from the highest mark")
            << std::optional(sets)
            << Elements{withRevisions(el(ElementType::action, QStringLiteral("ab")),
                                      {{"2", {{0, 1}}}})}
            << QStringLiteral(
                   "  <Revisions ActiveSet=\"2\" RevisionMode=\"No\" Location=\"7.5\">\n"
                   "    <Revision ID=\"1\"/>\n"
                   "    <Revision ID=\"2\"/>\n"
                   "    <Revision ID=\"3\" Name=\"Pink&apos;s\" Style=\"Bold\" "
                   "FullRevision=\"Yes\"/>\n"
                   "  </Revisions>\n");

        ProductionSettings active;
        // Written as given, although there are neither sets nor marks that mention 7.
        active.activeRevisionSetId = 7;
        QTest::newRow("explicit active set") << std::optional(active) << Elements{}
                                             << QStringLiteral("  <Revisions ActiveSet=\"7\"/>\n");

        ProductionSettings options;
        // Keys become attribute names, so those that XML does not allow are left out: "bad key"
        // has a space and "1x" starts with a digit. "_z.-9" looks odd but is valid. Values are
        // escaped instead of rejected.
        options.sceneNumberOptions = std::map<QString, QString>{
            {"Left", "a<b"}, {"bad key", "x"}, {"1x", "y"}, {"_z.-9", "z"}};
        QTest::newRow("scene number options")
            << std::optional(options) << Elements{}
            << QStringLiteral(
                   "  <Revisions/>\n"
                   "  <SceneNumberOptions Left=\"a&lt;b\" _z.-9=\"z\"/>\n");

        ProductionSettings badOptions;
        // When no key is usable, the element itself is still written, without attributes.
        badOptions.sceneNumberOptions = std::map<QString, QString>{{"no good", "x"}};
        QTest::newRow("no valid option key")
            << std::optional(badOptions) << Elements{}
            << QStringLiteral("  <Revisions/>\n  <SceneNumberOptions/>\n");
    }

    void production() {
        QFETCH(std::optional<ProductionSettings>, production);
        QFETCH(Elements, elements);
        QFETCH(QString, expected);
        const QString doc = FinalDraftExporter::exportDocument(elements, {}, production);
        const QString smartTypeEnd = QStringLiteral("  </SmartType>\n");
        // The slice runs from the end of SmartType to the final closing tag. Marks in the body lie
        // before it, so the expected text holds just the settings: breaks first, then Revisions,
        // then the scene number options.
        const qsizetype from = doc.indexOf(smartTypeEnd) + smartTypeEnd.size();
        const qsizetype to = doc.lastIndexOf(QStringLiteral("</FinalDraft>\n"));
        QCOMPARE(doc.mid(from, to - from), expected);
    }
};

VIVEVOD_REGISTER_TEST(FinalDraftExporterTest);
#include "FinalDraftExporterTest.moc"

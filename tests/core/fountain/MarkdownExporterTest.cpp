/*
 * Feeds lists of script elements and title metadata to the Markdown exporter and compares the
 * whole output text with the expected lines. The rows pin down the block layout: blocks stand one
 * blank line apart, and metadata, when present, is closed by a rule before the body. Helpers from
 * the support header build the elements, and a single test body runs once for each row.
 */
#include "markdown/MarkdownExporter.h"

#include "FountainImportTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::fountaintest;

namespace {

using E = ElementType;

// Assigns entry by entry, so a key given twice would keep its last value.
Metadata map(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Metadata m;
    for (const auto& [key, value] : entries) {
        m[QString::fromUtf8(key)] = QString::fromUtf8(value);
    }
    return m;
}

}  // namespace

class MarkdownExporterTest : public QObject {
    Q_OBJECT

  private slots:
    void exportDocument_data() {
        QTest::addColumn<Elements>("elements");
        QTest::addColumn<Metadata>("metadata");
        // The output lines; the document is them joined by line feeds plus one final line feed.
        QTest::addColumn<QStringList>("expected");

        // With no lines to join, the expected text is a single line feed.
        QTest::newRow("nothing") << Elements{} << Metadata{} << QStringList();
        // Credit and author share one line, and a key outside the title fields, here notes, is
        // dropped.
        QTest::newRow("title block")
            << Elements{el(E::action, QStringLiteral("Go."))}
            << map({{"title", "My Script"},
                    {"credit", "Written by"},
                    {"author", "Jane Doe"},
                    {"draft date", "1 May"},
                    {"contact", "jane@example.org"},
                    {"notes", "not written"}})
            << expect({"# My Script", "", "*Written by Jane Doe*", "", "*1 May*", "",
                       "jane@example.org", "", "---", "", "Go."});
        QTest::newRow("authors when there is no author")
            << Elements{} << map({{"authors", "A and B"}}) << expect({"*A and B*", "", "---", ""});
        // Presence decides, not content: the empty author still shuts out authors, so only the
        // credit is left.
        QTest::newRow("an empty author hides authors")
            << Elements{} << map({{"author", ""}, {"authors", "A and B"}, {"credit", "By"}})
            << expect({"*By*", "", "---", ""});
        // The rule is printed for metadata that is not empty, even when none of its entries
        // produces a line.
        QTest::newRow("only other keys")
            << Elements{} << map({{"zeta", "z"}}) << expect({"---", ""});

        QTest::newRow("heading with and without number")
            << Elements{heading(QStringLiteral("INT. HOUSE - DAY"), QStringLiteral("12")),
                        heading(QStringLiteral("EXT. YARD"))}
            << Metadata{} << expect({"## INT. HOUSE - DAY #12", "", "## EXT. YARD"});
        // Parentheses and outer blanks are stripped, so both spellings of beat give the same line.
        // Empty dialogue still gives a quoted line, unlike the blank action further down.
        QTest::newRow("speech") << Elements{el(E::character, QStringLiteral("John")),
                                            el(E::parenthetical, QStringLiteral("(beat)")),
                                            el(E::dialogue, QStringLiteral("Hello.\nGoodbye.")),
                                            el(E::parenthetical, QStringLiteral(" beat ")),
                                            el(E::dialogue, QString())}
                                << Metadata{}
                                << expect({"**JOHN**", "", "*beat*", "", "> Hello.", "> Goodbye.",
                                           "", "*beat*", "", "> "});
        // Upper-casing can lengthen a name: the sharp s becomes SS. The leading line feed in the
        // dialogue gives an empty quoted line first.
        QTest::newRow("dual speaker")
            << Elements{el(E::dualDialogueCharacter, QStringLiteral("stra\u00DFe")),
                        el(E::dualDialogueParenthetical, QStringLiteral("(quietly)")),
                        el(E::dualDialogue, QStringLiteral("\nx"))}
            << Metadata{} << expect({"**STRASSE** ^", "", "*quietly*", "", "> ", "> x"});
        // Text made of blanks yields neither a block nor an extra separator, while the indentation
        // of real text is kept.
        QTest::newRow("blank paragraphs make no block")
            << Elements{el(E::action, QStringLiteral("The door opens.")),
                        blank(),
                        el(E::action, QStringLiteral("  \t")),
                        el(E::none, QString()),
                        bare(E::none),
                        el(E::action, QStringLiteral("  He waits."))}
            << Metadata{} << expect({"The door opens.", "", "  He waits."});
        // The transition is trimmed, but text of no kind keeps its outer blanks.
        QTest::newRow("other kinds")
            << Elements{el(E::transition, QStringLiteral(" CUT TO: ")), bare(E::pageBreak),
                        el(E::lyric, QStringLiteral("Sing along")),
                        el(E::synopsis, QStringLiteral("Synopsis text")),
                        el(E::none, QStringLiteral(" loose "))}
            << Metadata{}
            << expect({"*CUT TO:*", "", "---", "", "> *Sing along*", "",
                       "> *Synopsis:* Synopsis text", "", " loose "});
        // Levels are held within 1 to 6: 9 gives six hash marks, while 0 and a missing level give
        // one.
        QTest::newRow("section levels")
            << Elements{section(QStringLiteral("ACT ONE"), 2), section(QStringLiteral("Deep"), 9),
                        section(QStringLiteral("Zero"), 0), el(E::section, QStringLiteral("None"))}
            << Metadata{} << expect({"## ACT ONE", "", "###### Deep", "", "# Zero", "", "# None"});
        // Markdown signs pass through as typed, and centring leaves no mark in the output.
        QTest::newRow("content is not escaped")
            << Elements{centred(el(E::action, QStringLiteral("*Bold* [[note]] # not a heading")))}
            << Metadata{} << expect({"*Bold* [[note]] # not a heading"});
    }

    // QFETCH finds a column by name and type, so both must match what exportDocument_data adds.
    void exportDocument() {
        QFETCH(Elements, elements);
        QFETCH(Metadata, metadata);
        QFETCH(QStringList, expected);
        QCOMPARE(MarkdownExporter::exportDocument(elements, metadata),
                 expected.join(u'\n') + u'\n');
    }
};

VIVEVOD_REGISTER_TEST(MarkdownExporterTest);
#include "MarkdownExporterTest.moc"

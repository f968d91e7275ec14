#include "fdx/FinalDraftExporter.h"
#include "fdx/FinalDraftImporter.h"

#include "FdxTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::fdxtest;

// Writing and reading back: what the importer makes survives the exporter unchanged, revision
// marks land on the text they cover, and whatever the script holds, the written document reads.
class FinalDraftRoundTripTest : public QObject {
    Q_OBJECT

    static std::expected<FinalDraftImporter::Result, FinalDraftImporter::ImportError> trip(
        const FinalDraftImporter::Result& in) {
        return FinalDraftImporter::parseFull(
            FinalDraftExporter::exportDocument(in.elements, in.metadata, in.production).toUtf8());
    }

  private slots:
    void realisticDocument() {
        const auto first = FinalDraftImporter::importFileFull(
            QStringLiteral(VIVEVOD_FIXTURES_DIR "/fdx/harbour-lights.fdx"));
        QVERIFY(first.has_value());
        const auto second = trip(*first);
        QVERIFY(second.has_value());
        QCOMPARE(describe(second->elements), describe(first->elements));
        QVERIFY(second->elements == first->elements);
        QCOMPARE(describe(second->metadata), describe(first->metadata));
        QVERIFY(second->production == first->production);

        // The written document is itself stable from one trip to the next.
        const QString written =
            FinalDraftExporter::exportDocument(first->elements, first->metadata, first->production);
        const QString rewritten = FinalDraftExporter::exportDocument(
            second->elements, second->metadata, second->production);
        QCOMPARE(rewritten, written);
    }

    void content_data() {
        QTest::addColumn<QString>("content");
        QTest::newRow("plain") << QStringLiteral("Rain on the glass.");
        QTest::newRow("emphasis") << QStringLiteral("**a** *b* _c_ ***d*** **_e_**");
        QTest::newRow("adjacent styles") << QStringLiteral("**a***b* **_c_d** *e**f***");
        QTest::newRow("escaped literals") << QStringLiteral("2 \\* 3 \\_ x \\\\ y");
        QTest::newRow("note in the middle") << QStringLiteral("a [[check \\*this]] b");
        QTest::newRow("reserved characters") << QStringLiteral("<a> & \"b\" 'c'");
        QTest::newRow("emoji and combining marks")
            << QStringLiteral("\U0001F600 cafe\u0301 **\U0001F44D\U0001F3FD**");
        QTest::newRow("an asterisk that a combining mark follows, in italics")
            << QStringLiteral("*\\*\u0612rom below)*");
        QTest::newRow("inline revision spans stay as written")
            << QStringLiteral("x {{r id:2,type:add}}*y*{{/r}}");
    }

    void content() {
        QFETCH(QString, content);
        FinalDraftImporter::Result in;
        in.elements = {el(ElementType::action, content), blank()};
        const auto out = trip(in);
        QVERIFY(out.has_value());
        QCOMPARE(describe(out->elements), describe(in.elements));
    }

    // Each action line is a paragraph of its own, as a reader that takes a line break inside a
    // paragraph for a space needs: lines with no blank line between them come back as those lines,
    // the reader putting its blank line after each. A blank line, typed (of no kind) or read (an
    // empty action), comes back as one blank line.
    void linesAndBlankLines_data() {
        QTest::addColumn<Elements>("script");
        QTest::addColumn<Elements>("readBack");
        ScriptElement typedBlank;
        typedBlank.type = ElementType::none;
        const ScriptElement a = el(ElementType::action, QStringLiteral("Rain."));
        const ScriptElement b = el(ElementType::action, QStringLiteral("*Nobody* moves."));
        QTest::newRow("two action lines")
            << Elements{a, b, blank()} << Elements{a, blank(), b, blank()};
        QTest::newRow("a revised second line")
            << Elements{a,
                        withRevisions(el(ElementType::action, QStringLiteral("Nobody moves.")),
                                      MarkRangeMap{{"2", {{0, 6}}}}),
                        blank()}
            << Elements{a, blank(),
                        el(ElementType::action,
                           QStringLiteral("{{r id:2,type:add}}Nobody{{/r}} moves.")),
                        blank()};
        QTest::newRow("typed blank lines")
            << Elements{a, typedBlank, b, typedBlank} << Elements{a, blank(), b, blank()};
        QTest::newRow("a centred line under an action stands apart")
            << Elements{a, centered(b), blank()} << Elements{a, blank(), centered(b), blank()};
        // A line of blanks is a blank line: a synopsis after one still follows its heading.
        QTest::newRow("a line of blanks between a heading and its synopsis")
            << Elements{heading(QStringLiteral("INT. K")),
                        el(ElementType::action, QStringLiteral(" \t")),
                        el(ElementType::synopsis, QStringLiteral("Maya finds the letter."))}
            << Elements{heading(QStringLiteral("INT. K")),
                        el(ElementType::synopsis, QStringLiteral("Maya finds the letter.")),
                        blank()};
        // The reader takes a section's leading "#" for its depth: text that begins with one
        // keeps it.
        QTest::newRow("sections whose text begins with #")
            << Elements{section(QStringLiteral("#"), 1), section(QStringLiteral(" ## Two"), 3),
                        section(QStringLiteral("**#**x"), 1)}
            << Elements{section(QStringLiteral("#"), 1),      blank(),
                        section(QStringLiteral("## Two"), 3), blank(),
                        section(QStringLiteral("**#**x"), 1), blank()};
    }
    void linesAndBlankLines() {
        QFETCH(Elements, script);
        QFETCH(Elements, readBack);
        FinalDraftImporter::Result in;
        in.elements = script;
        const auto out = trip(in);
        QVERIFY(out.has_value());
        QCOMPARE(describe(out->elements), describe(readBack));
    }

    // The title page the writer writes reads back field by field: the fields it lays out where
    // no word names them (a credit that is no usual phrase, a draft date that is no date, a story
    // credit and a source) come back as themselves; the left block, where nothing tells the
    // notes, the copyright and the rights apart, comes back as the notes.
    void titlePage_data() {
        QTest::addColumn<Metadata>("written");
        QTest::addColumn<Metadata>("readBack");
        const Metadata every = {{"title", "THE KEEPER"},
                                {"credit", "Written by"},
                                {"author", "Ann Lee\nBo Chen"},
                                {"story by", "Cleo Marsh\nDee Hart"},
                                {"source", "Based on the novel\nby Dora Finch"},
                                {"contact", "12 Quay Street\n555 0100"},
                                {"draft date", "1 June 2024"}};
        Metadata everyWithLeft = every;
        everyWithLeft["notes"] = "Second pass";
        everyWithLeft["copyright"] = "(c) 2024 Ann Lee";
        everyWithLeft["rights"] = "All rights reserved";
        Metadata everyRead = every;
        everyRead["notes"] = "Second pass\n(c) 2024 Ann Lee\nAll rights reserved";
        QTest::newRow("every field") << everyWithLeft << everyRead;
        QTest::newRow("a stage play's credit, a draft named in words")
            << Metadata{{"title", "Untitled Play"},
                        {"credit", "A play by"},
                        {"author", "Your Name"},
                        {"draft date", "First Draft"}}
            << Metadata{{"title", "Untitled Play"},
                        {"credit", "A play by"},
                        {"author", "Your Name"},
                        {"draft date", "First Draft"}};
        QTest::newRow("a contact line that looks like a date")
            << Metadata{{"title", "T"}, {"contact", "June Films"}, {"draft date", "Sample"}}
            << Metadata{{"title", "T"}, {"contact", "June Films"}, {"draft date", "Sample"}};
        QTest::newRow("a credit and a story credit, no title")
            << Metadata{{"credit", "by"}, {"story by", "Cleo"}}
            << Metadata{{"credit", "by"}, {"story by", "Cleo"}};
        QTest::newRow("a title and a source") << Metadata{{"title", "T"}, {"source", "a novel"}}
                                              << Metadata{{"title", "T"}, {"source", "a novel"}};
        // Pairs written alike read as the likelier pair: a credit and a source as a title and
        // an author, an author and a source as a credit and an author.
        QTest::newRow("a credit and a source") << Metadata{{"credit", "by"}, {"source", "a novel"}}
                                               << Metadata{{"title", "by"}, {"author", "a novel"}};
        QTest::newRow("an author and a source")
            << Metadata{{"author", "Ann"}, {"source", "a novel"}}
            << Metadata{{"credit", "Ann"}, {"author", "a novel"}};
    }
    void titlePage() {
        QFETCH(Metadata, written);
        QFETCH(Metadata, readBack);
        FinalDraftImporter::Result in;
        in.metadata = written;
        const auto out = trip(in);
        QVERIFY(out.has_value());
        QCOMPARE(describe(out->metadata), describe(readBack));
    }

    void revisionMarks_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<MarkRangeMap>("revisions");
        QTest::addColumn<QString>("expected");

        QTest::newRow("one word") << QStringLiteral("Hello world") << MarkRangeMap{{"2", {{6, 5}}}}
                                  << QStringLiteral("Hello {{r id:2,type:add}}world{{/r}}");
        QTest::newRow("after an emoji")
            << QStringLiteral("\U0001F600 new words") << MarkRangeMap{{"2", {{3, 3}}}}
            << QStringLiteral("\U0001F600 {{r id:2,type:add}}new{{/r}} words");
        QTest::newRow("the emoji itself")
            << QStringLiteral("a\U0001F600b") << MarkRangeMap{{"4", {{1, 2}}}}
            << QStringLiteral("a{{r id:4,type:add}}\U0001F600{{/r}}b");
        QTest::newRow("after combining marks and with emphasis")
            << QStringLiteral("*cafe\u0301* bar") << MarkRangeMap{{"3", {{6, 3}}}}
            << QStringLiteral("*cafe\u0301* {{r id:3,type:add}}bar{{/r}}");
    }

    void revisionMarks() {
        QFETCH(QString, content);
        QFETCH(MarkRangeMap, revisions);
        QFETCH(QString, expected);
        FinalDraftImporter::Result in;
        in.elements = {withRevisions(el(ElementType::action, content), revisions)};
        const auto out = trip(in);
        QVERIFY(out.has_value());
        QCOMPARE(out->elements.size(), std::size_t(2));
        QCOMPARE(out->elements.front().content.value_or(QString()), expected);
        // The marks' level is announced in the Revisions section.
        QVERIFY(out->production.has_value());
        QVERIFY(out->production->revisionSets.has_value());
    }

    void unwritableCharactersAreLeftOut() {
        const QString bad =
            QStringLiteral("a\u0000b\u0007c") + QChar(0xFFFF) + QChar(0xDC01) + QStringLiteral("d");
        FinalDraftImporter::Result in;
        ScriptElement h = heading(QStringLiteral("INT. ") + bad, bad);
        in.elements = {h, el(ElementType::synopsis, bad), el(ElementType::dialogue, bad),
                       el(ElementType::action, QStringLiteral("[[") + bad + QStringLiteral("]]"))};
        in.metadata = {{QStringLiteral("title"), bad}, {QStringLiteral("contact"), bad}};
        ProductionSettings production;
        production.markLocation = bad;
        production.sceneNumberOptions = std::map<QString, QString>{{QStringLiteral("K"), bad}};
        ProductionSettings::RevisionSet set;
        set.id = 1;
        set.name = bad;
        production.revisionSets = std::vector{set};
        production.dialogueBreaks = ProductionSettings::DialogueBreaks{};
        production.dialogueBreaks->dialogueTop = bad;
        in.production = production;

        const auto out = trip(in);
        QVERIFY2(out.has_value(), out ? "" : qPrintable(out.error().description));
        const QString clean = QStringLiteral("abcd");
        QCOMPARE(out->elements.at(0).content, std::optional(QStringLiteral("INT. ") + clean));
        QCOMPARE(out->elements.at(0).sceneNumber, std::optional(clean));
        QCOMPARE(out->elements.at(1).content, std::optional(clean));
        QCOMPARE(out->metadata.at(QStringLiteral("title")), clean);
        QCOMPARE(out->production->markLocation, std::optional(clean));
        QCOMPARE(out->production->revisionSets->front().name, std::optional(clean));
        QCOMPARE(out->production->dialogueBreaks->dialogueTop, std::optional(clean));
        QCOMPARE(out->production->sceneNumberOptions->at(QStringLiteral("K")), clean);
    }

    void attributeTextSurvivesExactly() {
        // Line feeds, tabs, carriage returns and quotes inside attribute values come back as
        // they were written.
        const QString value = QStringLiteral("a\nb\tc\rd \"e\" 'f' <g> & h");
        FinalDraftImporter::Result in;
        ProductionSettings production;
        production.markLocation = value;
        in.production = production;
        in.elements = {heading(QStringLiteral("INT. A"), value), blank()};
        const auto out = trip(in);
        QVERIFY(out.has_value());
        QCOMPARE(out->production->markLocation, std::optional(value));
        QCOMPARE(out->elements.front().sceneNumber, std::optional(value));
    }
};

VIVEVOD_REGISTER_TEST(FinalDraftRoundTripTest);
#include "FinalDraftRoundTripTest.moc"

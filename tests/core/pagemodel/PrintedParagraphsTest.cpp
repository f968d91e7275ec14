/*
 * Checks how paragraphs are sorted for print and which of them then take no room on the page.
 * Short patterns become lists of kinds, withoutRoom turns those into one flag for each paragraph,
 * and the flags are spelled back as a string, so a failing row shows at which position the result
 * differs. The sorting by type, emptiness and export options is tested apart from this: the
 * patterns do not pass through kind().
 */
#include "pagemodel/PrintedParagraphs.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

using Kind = PrintedParagraphs::Kind;

// "P" a printed paragraph, "e" an empty line, "x" a paragraph the print leaves out.
std::vector<Kind> kinds(const QString& pattern) {
    std::vector<Kind> out;
    for (const QChar c : pattern) {
        // Whatever is neither P nor e counts as left out, so a mistyped letter in a pattern raises
        // no error.
        out.push_back(c == u'P' ? Kind::printed : c == u'e' ? Kind::empty : Kind::leftOut);
    }
    return out;
}

// "." a paragraph that takes room, "-" one that takes none.
QString room(const std::vector<bool>& withoutRoom) {
    QString out;
    for (const bool none : withoutRoom) {
        out += none ? u'-' : u'.';
    }
    return out;
}

}  // namespace

class PrintedParagraphsTest : public QObject {
    Q_OBJECT

  private slots:
    void whatTakesNoRoom_data() {
        QTest::addColumn<QString>("paragraphs");
        QTest::addColumn<QString>("expected");
        // Empty lines at the very start and end keep their room as long as nothing is left out.
        QTest::newRow("nothing left out") << "eePeePe"
                                          << ".......";
        QTest::newRow("outline before the first scene") << "xexeP"
                                                        << "----.";
        // The empty line before the left-out paragraph stays and the one after it goes, so the gap
        // in print is one line, not two.
        QTest::newRow("one empty line between printed paragraphs") << "PexeP"
                                                                   << "..--.";
        QTest::newRow("left out with no empty line around it") << "PxP"
                                                               << ".-.";
        // Three empty lines stand before the left-out paragraph and one after it: the three stay,
        // the one goes.
        QTest::newRow("the writer's wider gap stays") << "PeeexeP"
                                                      << "....--.";
        QTest::newRow("several left out in one gap") << "PexexeP"
                                                     << "..----.";
        // With no printed paragraph below, even the empty line before the left-out one loses its
        // room.
        QTest::newRow("after the last printed paragraph") << "Pexe"
                                                          << ".---";
        QTest::newRow("only left out") << "xex"
                                       << "---";
        QTest::newRow("empty") << ""
                               << "";
    }
    void whatTakesNoRoom() {
        QFETCH(QString, paragraphs);
        QFETCH(QString, expected);
        QCOMPARE(room(PrintedParagraphs::withoutRoom(kinds(paragraphs))), expected);
    }

    // Sections and synopses are left out unless the print includes them; a page-break paragraph
    // is printed even with no text, and an empty paragraph of any other kind is an empty line.
    void kindOfAParagraph() {
        PDFExportOptions defaults;
        QCOMPARE(PrintedParagraphs::kind(ElementType::section, false, defaults), Kind::leftOut);
        QCOMPARE(PrintedParagraphs::kind(ElementType::synopsis, false, defaults), Kind::leftOut);
        // Being empty counts before being left out: the same section with text is leftOut two
        // lines up.
        QCOMPARE(PrintedParagraphs::kind(ElementType::section, true, defaults), Kind::empty);
        QCOMPARE(PrintedParagraphs::kind(ElementType::pageBreak, true, defaults), Kind::printed);
        QCOMPARE(PrintedParagraphs::kind(ElementType::action, true, defaults), Kind::empty);
        QCOMPARE(PrintedParagraphs::kind(ElementType::dialogue, false, defaults), Kind::printed);
        PDFExportOptions outline;
        outline.includeSections = true;
        outline.includeSynopsis = true;
        QCOMPARE(PrintedParagraphs::kind(ElementType::section, false, outline), Kind::printed);
        QCOMPARE(PrintedParagraphs::kind(ElementType::synopsis, false, outline), Kind::printed);
    }
};

VIVEVOD_REGISTER_TEST(PrintedParagraphsTest);
#include "PrintedParagraphsTest.moc"

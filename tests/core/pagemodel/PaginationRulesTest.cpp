#include "pagemodel/PDFExportOptions.h"
#include "pagemodel/Pagination.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

using Measurements = std::vector<ParagraphMeasurement>;

// Paragraphs one under the other from y 0: (type, height[, name]).
struct P {
    ElementType type;
    double height;
    QString name = QString();
    bool blank = false;
    int lines = 0;  // its lines, all of one height, where a page may cut it (0: none known)
    // For a speech cut after a sentence: its sentences' lengths in characters, one space between
    // them, 35 characters to a 12-point line from wherever its text is laid out.
    std::vector<int> sentences = {};
};

constexpr int lineCharacters = 35;

// A speech of sentences `lengths` characters long.
P spoken(const std::vector<int>& lengths) {
    int characters = -1;
    for (const int length : lengths) {
        characters += length + 1;
    }
    const int lines = (characters + lineCharacters - 1) / lineCharacters;
    return P{ElementType::dialogue, 12.0 * lines, QString(), false, lines, lengths};
}

// The sentences of `p` (spoken()), each laid out from its start.
std::vector<ParagraphMeasurement::Sentence> sentencesOf(const P& p) {
    std::vector<ParagraphMeasurement::Sentence> out;
    qsizetype at = 0;
    for (const int length : p.sentences) {
        out.push_back(ParagraphMeasurement::Sentence{at, at + length, {}, {}});
        at += length + 1;
    }
    const qsizetype total = at - 1;
    for (ParagraphMeasurement::Sentence& sentence : out) {
        for (qsizetype line = sentence.start; line < total; line += lineCharacters) {
            sentence.lineStarts.push_back(line);
            sentence.lineBottoms.push_back(12.0 * double(sentence.lineStarts.size()));
        }
    }
    return out;
}

// A paragraph of `lines` 12-point lines that a page may cut between lines.
P lined(ElementType type, int lines, const QString& name = QString()) {
    return P{type, 12.0 * lines, name, false, lines};
}

Measurements stack(const std::vector<P>& paragraphs) {
    Measurements out;
    double y = 0;
    for (const P& p : paragraphs) {
        ParagraphMeasurement measurement{y, p.height, p.type, p.name, p.blank, {}, {}};
        for (int line = 1; line <= p.lines; ++line) {
            measurement.lineBottoms.push_back(p.height * line / p.lines);
        }
        measurement.sentences = sentencesOf(p);
        out.push_back(measurement);
        y += p.height;
    }
    return out;
}

QString describe(const std::vector<PageBreak>& breaks) {
    QStringList parts;
    for (const PageBreak& b : breaks) {
        parts << QStringLiteral("%1@%2%3")
                     .arg(b.pageNumber)
                     .arg(b.yPosition)
                     .arg(b.continuingCharacter ? QLatin1Char(':') + *b.continuingCharacter
                                                : QString());
    }
    return parts.join(QLatin1Char(' '));
}

constexpr ElementType action = ElementType::action;
constexpr ElementType heading = ElementType::sceneHeading;
constexpr ElementType cue = ElementType::character;
constexpr ElementType dialogue = ElementType::dialogue;
constexpr ElementType paren = ElementType::parenthetical;
constexpr ElementType lyric = ElementType::lyric;
constexpr ElementType pageBreak = ElementType::pageBreak;
const P blankLine{action, 12, QString(), true};

}  // namespace

Q_DECLARE_METATYPE(std::vector<P>)

class PaginationRulesTest : public QObject {
    Q_OBJECT

  private slots:
    void computeBreaks_data() {
        QTest::addColumn<std::vector<P>>("paragraphs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << std::vector<P>{} << QString();
        QTest::newRow("one paragraph taller than a page")
            << std::vector<P>{{action, 900}} << QString();
        QTest::newRow("exactly full") << std::vector<P>{{action, 342}, {action, 342}} << QString();
        QTest::newRow("one point over")
            << std::vector<P>{{action, 342}, {action, 343}} << QStringLiteral("2@342");
        QTest::newRow("heading moves with what follows")
            << std::vector<P>{{action, 600}, {heading, 24}, {action, 100}}
            << QStringLiteral("2@600");
        QTest::newRow("cue and parenthetical move with the speech")
            << std::vector<P>{{action, 600}, {cue, 12}, {paren, 12}, {dialogue, 100}}
            << QStringLiteral("2@600");
        QTest::newRow("speech continues across the break")
            << std::vector<P>{{action, 560},
                              {cue, 12, QStringLiteral("BOB")},
                              {dialogue, 100},
                              {dialogue, 100}}
            << QStringLiteral("2@672:BOB");
        QTest::newRow("parenthetical inside a speech opens the page")
            << std::vector<P>{{action, 548},
                              {cue, 12, QStringLiteral("BOB")},
                              {dialogue, 100},
                              {paren, 12},
                              {dialogue, 100}}
            << QStringLiteral("2@660:BOB");
        QTest::newRow("nameless cue carries nobody")
            << std::vector<P>{{action, 560}, {cue, 12}, {dialogue, 100}, {dialogue, 100}}
            << QStringLiteral("2@672");
        QTest::newRow("lyric run moves whole")
            << std::vector<P>{{action, 200}, {lyric, 200}, {lyric, 200}, {lyric, 200}}
            << QStringLiteral("2@200");
        QTest::newRow("lyric run taller than a page breaks at the overflow")
            << std::vector<P>{{action, 100}, {lyric, 300}, {lyric, 300}, {lyric, 300}}
            << QStringLiteral("2@400");
        QTest::newRow("cue before a lyric stays behind")
            << std::vector<P>{{action, 600}, {cue, 12}, {lyric, 100}} << QStringLiteral("2@612");
        QTest::newRow("two page breaks")
            << std::vector<P>{{action, 12}, {pageBreak, 12}, {pageBreak, 12}, {action, 12}}
            << QStringLiteral("2@24 3@36");
        QTest::newRow("page break last")
            << std::vector<P>{{action, 12}, {pageBreak, 12}} << QString();
        // A heading opening a page, followed by a paragraph taller than the rest of it, does
        // not break a second time at the heading: no blank page.
        QTest::newRow("no second break at one place")
            << std::vector<P>{{heading, 12}, {action, 900}, {action, 12}}
            << QStringLiteral("2@912");
        QTest::newRow("no blank page after an overflow")
            << std::vector<P>{{action, 680}, {heading, 12}, {action, 700}, {action, 12}}
            << QStringLiteral("2@680 3@1392");
        // A page never begins with an empty line: the next line opens it, and empty lines with
        // nothing after them open no page.
        QTest::newRow("empty line at the foot")
            << std::vector<P>{{action, 678}, blankLine, {action, 12}} << QStringLiteral("2@690");
        QTest::newRow("empty lines after a page break")
            << std::vector<P>{{action, 12}, {pageBreak, 12}, blankLine, blankLine, {dialogue, 12}}
            << QStringLiteral("2@48");
        QTest::newRow("empty lines after the last page break")
            << std::vector<P>{{action, 12}, {pageBreak, 12}, blankLine} << QString();
        QTest::newRow("empty lines over the last page")
            << std::vector<P>{{action, 684}, blankLine, blankLine} << QString();
        QTest::newRow("empty line inside a full page")
            << std::vector<P>{{action, 660}, blankLine, {action, 24}} << QStringLiteral("2@672");
    }
    void computeBreaks() {
        QFETCH(std::vector<P>, paragraphs);
        QFETCH(QString, expected);
        QCOMPARE(describe(Pagination::computeBreaks(stack(paragraphs), 684)), expected);
    }

    // Paragraphs whose lines are known are cut between lines where no page holds them, never
    // where a page does; a cut inside a speech carries the speaker; a heading never ends a page.
    void cutsBetweenLines_data() {
        QTest::addColumn<std::vector<P>>("paragraphs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a paragraph that fits a page moves whole")
            << std::vector<P>{lined(action, 50), lined(action, 10)} << QStringLiteral("2@600");
        QTest::newRow("over-tall action fills the page it begins on")
            << std::vector<P>{lined(action, 10), lined(action, 75), lined(action, 1)}
            << QStringLiteral("2@684");
        QTest::newRow("over-tall action opening the script runs over three pages")
            << std::vector<P>{lined(action, 150)} << QStringLiteral("2@684 3@1368");
        QTest::newRow("heading keeps two lines of an over-tall action")
            << std::vector<P>{lined(action, 54), lined(heading, 1), lined(action, 75)}
            << QStringLiteral("2@684 3@1368");
        QTest::newRow("heading with room for one line moves")
            << std::vector<P>{lined(action, 55), lined(heading, 1), lined(action, 75)}
            << QStringLiteral("2@660 3@1344");
        QTest::newRow("over-tall speech carries its speaker at every cut")
            << std::vector<P>{lined(action, 50), lined(cue, 1, QStringLiteral("BOB")),
                              lined(dialogue, 75)}
            << QStringLiteral("2@684:BOB 3@1368:BOB");
        QTest::newRow("cue, parenthetical and a speech taller than the rest of the page")
            << std::vector<P>{lined(cue, 1, QStringLiteral("BOB")), lined(paren, 1),
                              lined(dialogue, 56)}
            << QStringLiteral("2@672:BOB");
        QTest::newRow("a cut leaves two lines on the next page")
            << std::vector<P>{lined(action, 58)} << QStringLiteral("2@672");
        QTest::newRow("a page opened inside a paragraph is not broken again above it")
            << std::vector<P>{lined(cue, 1, QStringLiteral("ANN")), lined(paren, 100),
                              lined(dialogue, 30)}
            << QStringLiteral("2@684:ANN 3@1368:ANN");
        QTest::newRow("a forced page break after a cut")
            << std::vector<P>{lined(action, 60), lined(pageBreak, 1), lined(action, 1)}
            << QStringLiteral("2@684 3@732");
    }
    void cutsBetweenLines() {
        QFETCH(std::vector<P>, paragraphs);
        QFETCH(QString, expected);
        QCOMPARE(describe(Pagination::computeBreaks(stack(paragraphs), 684)), expected);
    }

    // A speech that runs over a page is cut after the last sentence that ends on the page, the
    // rest opening the next page laid out anew; only where no sentence ends on the page, or the
    // next sentence is longer than a page, is it cut between lines. Two lines at least stay on
    // either side, and every cut carries the speaker.
    void cutsAfterASentence_data() {
        QTest::addColumn<std::vector<P>>("paragraphs");
        QTest::addColumn<QString>("expected");
        const P bob = lined(cue, 1, QStringLiteral("BOB"));
        // Down the first page (after 30 lines), a speech of 69 lines: its second sentence ends
        // on its 9th line, its third does not fit; on the next page its fourth ends, its last
        // does not fit.
        QTest::newRow("after the last sentence that ends on the page")
            << std::vector<P>{lined(action, 29), bob, spoken({140, 140, 700, 700, 700})}
            << QStringLiteral("2@456:BOB 3@936:BOB");
        // A first sentence of 40 lines: cut between lines, then after it on the next page.
        QTest::newRow("a sentence longer than the rest of the page")
            << std::vector<P>{lined(action, 29), bob, spoken({1400, 1400, 700})}
            << QStringLiteral("2@684:BOB 3@1320:BOB");
        // After the first sentence one of 80 lines: no page holds it, so the page is filled.
        QTest::newRow("a sentence longer than a page")
            << std::vector<P>{lined(action, 29), bob, spoken({140, 2800})}
            << QStringLiteral("2@684:BOB 3@1356:BOB");
        // Only the last sentence, one line, does not fit: it would go on alone, so the cut comes
        // a sentence earlier.
        QTest::newRow("two lines at least go on")
            << std::vector<P>{bob, spoken({1820, 130, 20})} << QStringLiteral("2@636:BOB");
    }
    void cutsAfterASentence() {
        QFETCH(std::vector<P>, paragraphs);
        QFETCH(QString, expected);
        QCOMPARE(describe(Pagination::computeBreaks(stack(paragraphs), 684)), expected);
    }

    void pagePosition_data() {
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("contentHeight");
        QTest::addColumn<double>("expected");
        QTest::newRow("top") << 0.0 << 684.0 << 0.0;
        QTest::newRow("half") << 342.0 << 684.0 << 0.5;
        QTest::newRow("on a break") << 700.0 << 684.0 << 1.0;
        QTest::newRow("far below") << 5000.0 << 684.0 << 3.0;
        QTest::newRow("no height") << 342.0 << 0.0 << 0.0;
    }
    void pagePosition() {
        QFETCH(double, y);
        QFETCH(double, contentHeight);
        QFETCH(double, expected);
        const std::vector<PageBreak> breaks = {PageBreak{700, 2, {}}, PageBreak{1400, 3, {}}};
        QCOMPARE(Pagination::pagePosition(y, breaks, contentHeight), expected);
    }

    void pageBreakValues() {
        const PageBreak a{12, 2, QStringLiteral("BOB")};
        QVERIFY(a == (PageBreak{12, 2, QStringLiteral("BOB")}));
        QVERIFY(a != (PageBreak{12, 2, std::nullopt}));
        QCOMPARE(qHash(PageBreak{0.0, 2, {}}), qHash(PageBreak{-0.0, 2, {}}));
    }

    void exportOptions() {
        const PDFExportOptions defaults;
        QVERIFY(defaults.includeTitlePage && defaults.includeSceneNumbers &&
                defaults.includeNotes && defaults.includeRevisionMarks);
        QVERIFY(!defaults.includeSections && !defaults.includeSynopsis);
        QCOMPARE(defaults.watermarkSize, 48.0);
        QVERIFY(!defaults.isSidesMode() && !defaults.isCueScriptMode());
        PDFExportOptions emptySet;
        emptySet.cueScriptCharacters = std::set<QString>{};
        QVERIFY(emptySet != defaults);
        QVERIFY(!emptySet.isCueScriptMode());
        PDFExportOptions a;
        a.cueScriptCharacters = std::set<QString>{QStringLiteral("B"), QStringLiteral("A")};
        PDFExportOptions b;
        b.cueScriptCharacters = std::set<QString>{QStringLiteral("A"), QStringLiteral("B")};
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        PDFExportOptions minusZero;
        minusZero.watermarkSize = -0.0;
        PDFExportOptions zero;
        zero.watermarkSize = 0.0;
        QCOMPARE(qHash(minusZero), qHash(zero));
        QCOMPARE(paperSizeFromRawValue(QStringLiteral("a4")), PDFPaperSize::a4);
        QVERIFY(!paperSizeFromRawValue(QStringLiteral("A4")));
        QVERIFY(!paperSizeFromRawValue(QStringLiteral("Letter")));
        QCOMPARE(watermarkOrientationFromRawValue(QStringLiteral("diagonal")),
                 WatermarkOrientation::diagonal);
        QCOMPARE(dimensions(PDFPaperSize::a4).width, 595.44);
        QCOMPARE(dimensions(PDFPaperSize::letter).height, 792.0);
    }
};

VIVEVOD_REGISTER_TEST(PaginationRulesTest);
#include "PaginationRulesTest.moc"

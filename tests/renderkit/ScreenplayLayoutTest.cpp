/*
 * Pins down the numbers and fonts that screenplay pages are laid out with: indents and alignment
 * for each element type, page geometry, responsive margins, the choice of typeface and the device
 * used for measuring text. Table-driven cases come in pairs: a slot ending in _data fills the
 * rows, and the slot with the bare name runs once per row and reads it through QFETCH. Font checks
 * combine what Qt reports about a font with the ink it leaves in an image. The fallback chain is
 * instead asked about a made-up list of installed faces, so its answers do not depend on the
 * machine.
 */
#include "renderkit/ResponsiveMetrics.h"
#include "renderkit/ScreenplayFonts.h"
#include "renderkit/ScreenplayLayout.h"
#include "support/TestRegistry.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <set>

using namespace vivevod;

namespace {

// Dark pixels of a word drawn in `font`; tells faces apart by their ink.
QImage inkImageOf(const QFont& font, const QString& text) {
    // Size, format and baseline are the same for every word, so two results can be compared pixel
    // by pixel.
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; without the fill, stray values would count as ink.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The point is the left end of the baseline, not a top corner: 28 rows lie above it and 12 are
    // left for descenders such as the g in "Hamburg".
    painter.drawText(QPointF(4, 28), text);
    return image;
}

// Counts pixels darker than mid grey. Antialiased edges lighter than that are left out, so the
// count grows with the weight of the strokes.
int darkPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

class ScreenplayLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    // Indents are in points, 72 to the inch, so the character cue's 144 is two inches. QCOMPARE
    // allows doubles a tiny relative error, but an expected 0.0 is met only by zero itself.
    void indentsAndAlignment_data() {
        QTest::addColumn<ElementType>("type");
        QTest::addColumn<qreal>("leading");
        QTest::addColumn<qreal>("trailing");
        QTest::addColumn<bool>("right");
        QTest::newRow("sceneHeading") << ElementType::sceneHeading << 0.0 << 0.0 << false;
        QTest::newRow("action") << ElementType::action << 0.0 << 0.0 << false;
        QTest::newRow("character") << ElementType::character << 144.0 << 0.0 << false;
        QTest::newRow("dialogue") << ElementType::dialogue << 72.0 << 108.0 << false;
        QTest::newRow("parenthetical") << ElementType::parenthetical << 108.0 << 1.7 * 72 << false;
        QTest::newRow("transition") << ElementType::transition << 0.0 << 0.0 << true;
        QTest::newRow("dualDialogue") << ElementType::dualDialogue << 162.0 << 72.0 << false;
        QTest::newRow("dualDialogueCharacter")
            << ElementType::dualDialogueCharacter << 216.0 << 36.0 << false;
        QTest::newRow("dualDialogueParenthetical")
            << ElementType::dualDialogueParenthetical << 198.0 << 126.0 << false;
        QTest::newRow("pageBreak") << ElementType::pageBreak << 0.0 << 0.0 << false;
        QTest::newRow("lyric") << ElementType::lyric << 72.0 << 108.0 << false;
        QTest::newRow("synopsis") << ElementType::synopsis << 0.0 << 0.0 << false;
        QTest::newRow("section") << ElementType::section << 0.0 << 0.0 << false;
        QTest::newRow("none") << ElementType::none << 0.0 << 0.0 << false;
    }
    // Checks the raw indents and alignment first, then the paragraph style for the same type, so a
    // mismatch between the two shows up on the row that has it.
    void indentsAndAlignment() {
        QFETCH(ElementType, type);
        QFETCH(qreal, leading);
        QFETCH(qreal, trailing);
        QFETCH(bool, right);
        const auto indents = ScreenplayLayout::indents(type);
        QCOMPARE(indents.leadingIndent, leading);
        QCOMPARE(indents.trailingIndent, trailing);
        QCOMPARE(ScreenplayLayout::alignment(type), right ? Qt::AlignRight : Qt::AlignLeft);

        const ParagraphStyle style = ScreenplayLayout::paragraphStyle(type, false);
        // The page break needs its own branch: its raw alignment is left, like most rows, yet its
        // paragraph style is centred.
        if (type == ElementType::pageBreak) {
            QCOMPARE(style.alignment, Qt::AlignHCenter);
            QCOMPARE(style.headIndent, 0.0);
        } else {
            QCOMPARE(style.headIndent, leading);
            QCOMPARE(style.firstLineHeadIndent, leading);
            // The tail indent is measured back from the trailing edge and is therefore negative:
            // dialogue's 108 becomes -108. The conditional only spares the expected value from
            // being negative zero.
            QCOMPARE(style.tailIndent, trailing == 0 ? 0.0 : -trailing);
            QCOMPARE(style.alignment, right ? Qt::AlignRight : Qt::AlignLeft);
        }
        QCOMPARE(style.lineSpacing, 0.0);
        QCOMPARE(style.paragraphSpacing, 0.0);
        QCOMPARE(style.paragraphSpacingBefore, 0.0);

        // Centring overrides every kind's indents.
        const ParagraphStyle centredStyle = ScreenplayLayout::paragraphStyle(type, true);
        // The whole style is compared with the page break's, checked on its own row to be centred
        // with no head indent. Centred dialogue thus loses both its 72 and its 108.
        QCOMPARE(centredStyle, ScreenplayLayout::paragraphStyle(ElementType::pageBreak, false));
        QCOMPARE(centredStyle.tailIndent, 0.0);
    }

    // Follows the indents through to real line widths and to the block format that Qt's text
    // layout takes.
    void parentheticalLinesAreTheirColumnWide() {
        const ParagraphStyle style =
            ScreenplayLayout::paragraphStyle(ElementType::parenthetical, false);
        QCOMPARE(style.tailIndent, -122.39999999999999);
        // The column less both indents: 432 - 108 - 122.4 = 201.6. The fuzzy comparison is needed
        // because 122.4 has no exact binary form.
        QVERIFY(qFuzzyCompare(style.lineWidth(432, true), 201.6));
        const ParagraphStyle dialogue =
            ScreenplayLayout::paragraphStyle(ElementType::dialogue, false);
        // 432 - 72 - 108 = 252.
        QCOMPARE(dialogue.lineWidth(432, false), 252.0);
        // Block margins are positive on both sides, so the tail indent of -108 turns into a right
        // margin of 108. The text indent counts from the left margin, and equal first-line and
        // head indents leave it at 0.
        const QTextBlockFormat block = dialogue.blockFormat();
        QCOMPARE(block.leftMargin(), 72.0);
        QCOMPARE(block.rightMargin(), 108.0);
        QCOMPARE(block.textIndent(), 0.0);
    }

    // The widths are checked as sums, so a margin cannot change without the width that depends on
    // it. The two heights are fixed values: 684 points is 9.5 inches and 648 is 9.
    void geometry() {
        QCOMPARE(ScreenplayLayout::contentWidthPoints, ScreenplayLayout::pageWidthPoints -
                                                           ScreenplayLayout::leftMarginPoints -
                                                           ScreenplayLayout::rightMarginPoints);
        QCOMPARE(ScreenplayLayout::editorPageWidthPoints,
                 ScreenplayLayout::contentWidthPoints + ScreenplayLayout::editorLeftMarginPoints +
                     ScreenplayLayout::editorRightMarginPoints);
        QCOMPARE(ScreenplayLayout::contentHeightPoints, 684.0);
        QCOMPARE(ScreenplayLayout::previewBodyHeightPoints, 648.0);
    }

    // The typography table: the PDF (and the file manager's preview, which prints what the PDF
    // prints) takes the editor's faces; the document rows set cues and transitions in capitals.
    void typographyPerSurface() {
        using Surface = ScreenplayLayout::Surface;
        // Walks the shared list of types and compares the whole typography value, so a type added
        // to that list is covered without a change here.
        for (const ElementType type : allElementTypes) {
            QCOMPARE(ScreenplayLayout::typography(type, Surface::pdf),
                     ScreenplayLayout::typography(type, Surface::editor));
        }
        const auto face = [](ElementType type, Surface surface) {
            return ScreenplayLayout::typography(type, surface).face;
        };
        QCOMPARE(face(ElementType::sceneHeading, Surface::editor), FontFace::bold);
        QCOMPARE(face(ElementType::character, Surface::editor), FontFace::regular);
        QCOMPARE(face(ElementType::lyric, Surface::documentRows), FontFace::italic);
        QVERIFY(
            ScreenplayLayout::typography(ElementType::transition, Surface::documentRows).upperCase);
        QVERIFY(
            !ScreenplayLayout::typography(ElementType::sceneHeading, Surface::editor).upperCase);
    }

    // At 612 and above the margin is 108 and the scale is 1 outright. Below that the margin is 16
    // and the scale is (width - 32) / 432, held between 0.35 and 1. Width 464 leaves exactly 432,
    // so 1; width 248 leaves 216, so 0.5; width 100 leaves 68, about 0.16, which is raised to
    // 0.35.
    void responsiveMetrics_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("margin");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("612") << 612.0 << 108.0 << 1.0;
        QTest::newRow("1000") << 1000.0 << 108.0 << 1.0;
        // One point under the limit the margin drops from 108 to 16, but the 579 points left still
        // hold the full column, so the scale stays at 1.
        QTest::newRow("611") << 611.0 << 16.0 << 1.0;
        QTest::newRow("464") << 464.0 << 16.0 << 1.0;
        QTest::newRow("400") << 400.0 << 16.0 << 368.0 / 432.0;
        QTest::newRow("248") << 248.0 << 16.0 << 0.5;
        QTest::newRow("100") << 100.0 << 16.0 << 0.35;
        QTest::newRow("32") << 32.0 << 16.0 << 0.35;
        QTest::newRow("0") << 0.0 << 16.0 << 0.35;
        // NaN compares false with every number, so it can slip past a range check. It must end up
        // like a zero width, with the narrow margin and the smallest scale.
        QTest::newRow("nan") << qQNaN() << 16.0 << 0.35;
    }
    void responsiveMetrics() {
        QFETCH(qreal, width);
        QFETCH(qreal, margin);
        QFETCH(qreal, scale);
        const ResponsiveMetrics metrics = ResponsiveMetrics::forWidth(width);
        QCOMPARE(metrics.outerMargin, margin);
        QCOMPARE(metrics.indentScale, scale);
    }

    void fontsAreTwelvePointCourierPrimeFaces() {
        const QFont body = ScreenplayLayout::bodyFont();
        const QFont bold = ScreenplayLayout::boldBodyFont();
        const QFont italic = ScreenplayLayout::italicBodyFont();
        for (const QFont& font : {body, bold, italic}) {
            QCOMPARE(font.pointSizeF(), 12.0);
            // QFontInfo describes the font Qt really found, not the one asked for, so a silent
            // substitute fails here.
            QCOMPARE(QFontInfo(font).family(), QStringLiteral("Vivevod Courier Prime"));
        }
        QVERIFY(!QFontInfo(body).bold());
        QVERIFY(!QFontInfo(body).italic());
        QVERIFY(QFontInfo(bold).bold());
        QVERIFY(QFontInfo(italic).italic());
        // The three faces are three different font files, not one face drawn three ways.
        for (FontFace face : {FontFace::regular, FontFace::bold, FontFace::italic}) {
            QVERIFY(ScreenplayFonts::hasFace(QStringLiteral("Courier Prime"), face));
        }
        const QString word = QStringLiteral("Hamburg");
        const QImage regularInk = inkImageOf(body, word);
        // Bold must leave over a quarter more ink: 400 dark pixels in regular call for more than
        // 500. Multiplying before dividing keeps the integer arithmetic from losing the fraction.
        QVERIFY(darkPixels(inkImageOf(bold, word)) > darkPixels(regularInk) * 5 / 4);
        // A slant need not change the amount of ink, so italic is only required to differ
        // somewhere.
        QVERIFY(inkImageOf(italic, word) != regularInk);
    }

    // Kept answers of family presence are each family's own, asked again or not: an absent
    // family stays absent beside present ones, whatever was asked first.
    void familyPresenceAnswersForEachFamily() {
        QVERIFY(ScreenplayFonts::family(FontFace::bold));  // the faces are registered
        const QString absent = QStringLiteral("Vivevod No Such Family");
        const QString present = QStringLiteral("Courier Prime");
        for (const QStringList& order :
             {QStringList{absent, present}, QStringList{present, absent}}) {
            // Each order starts with a fresh object, so no answer from the first order can help
            // the second.
            ScreenplayFonts::FamilyPresence presence;
            // The second round repeats the questions, when answers may come from what was kept
            // rather than from a new lookup.
            for (int round = 0; round < 2; ++round) {
                for (const QString& family : order) {
                    QCOMPARE(presence.has(family), family == present);
                    QCOMPARE(ScreenplayFonts::hasFace(family, FontFace::bold, presence),
                             family == present);
                }
            }
            // Forgetting must not turn an absent family into a present one when it is asked for
            // again.
            presence.forget();
            QVERIFY(!presence.has(absent));
        }
    }

    // The number after the slash is the numeric value of FontFace, with 0 regular, 1 bold and 2
    // italic; reordering that enum breaks these rows.
    void fontChainTakesFirstFamilyWithTheFace_data() {
        QTest::addColumn<QStringList>("installed");  // "Family/face" entries
        QTest::addColumn<int>("face");
        QTest::addColumn<QString>("expected");  // empty: the system fixed font
        const QStringList courierNewOnly{QStringLiteral("Courier New/0"),
                                         QStringLiteral("Courier New/1"),
                                         QStringLiteral("Courier New/2")};
        QTest::newRow("prime regular")
            << QStringList{QStringLiteral("Courier Prime/0"), QStringLiteral("Courier New/0")} << 0
            << QStringLiteral("Courier Prime");
        QTest::newRow("no prime, regular") << courierNewOnly << 0 << QStringLiteral("Courier New");
        QTest::newRow("no prime, bold") << courierNewOnly << 1 << QStringLiteral("Courier New");
        QTest::newRow("no prime, italic") << courierNewOnly << 2 << QStringLiteral("Courier New");
        // The chain is searched for each face, not once per family: Courier Prime comes first but
        // lacks bold here, so bold falls through to Courier New.
        QTest::newRow("prime without bold")
            << QStringList{QStringLiteral("Courier Prime/0"), QStringLiteral("Courier New/1")} << 1
            << QStringLiteral("Courier New");
        QTest::newRow("nothing") << QStringList{} << 0 << QString();
    }
    void fontChainTakesFirstFamilyWithTheFace() {
        QFETCH(QStringList, installed);
        QFETCH(int, face);
        QFETCH(QString, expected);
        const std::set<QString> available(installed.begin(), installed.end());
        // The predicate stands in for the installed fonts. It joins family and face into a key
        // such as "Courier New/1" and looks it up in the row's set.
        const auto result = ScreenplayFonts::firstAvailable(
            ScreenplayFonts::candidateFamilies(), FontFace(face),
            [&](const QString& family, FontFace f) {
                return available.contains(family + QLatin1Char('/') + QString::number(int(f)));
            });
        QCOMPARE(result.value_or(QString()), expected);
    }

    void pointDeviceLaysOutOnePointPerUnit() {
        const auto device = ScreenplayFonts::pointDevice();
        // At 72 dots to the inch a pixel is a point, so font metrics taken on this device are
        // already in layout units.
        QCOMPARE(device->logicalDpiX(), 72);
        QCOMPARE(device->logicalDpiY(), 72);
        // Courier is ten characters to the inch: 60 to the 432-point column.
        const QFontMetricsF metrics(ScreenplayLayout::bodyFont(), device.get());
        // Each 12-point character is 7.2 points wide, and 60 of them make 432. Up to one point of
        // drift over the whole line is accepted.
        QVERIFY(qAbs(metrics.horizontalAdvance(QString(60, u'x')) - 432.0) < 1.0);
    }
};

// The .moc include below is needed because a Q_OBJECT class defined in a .cpp file gets its
// meta-object code that way; without it the program does not link.
VIVEVOD_REGISTER_TEST(ScreenplayLayoutTest);
#include "ScreenplayLayoutTest.moc"

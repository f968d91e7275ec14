/*
 * Checks a single ScreenplayElementRow without any widget. Rows are built and laid out by laidOut
 * at one fixed column width, then their text, font and rectangles are compared in row coordinates.
 * Where colour matters, render paints the row onto an image filled with the theme's paper, and
 * pixels are counted against colours blended by over. Layout has to come before geometry or
 * painting, which is why tests go through laidOut.
 */
#include "renderkit/widgets/ScreenplayElementRow.h"
#include "support/TestRegistry.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace vivevod;

namespace {

// Width given to layout in these tests, so 432 is the right edge wherever it appears in an
// expectation.
constexpr qreal column = 432;

// Content is optional so that a row with none at all can be told from one with an empty string.
ScriptElement rowElement(ElementType type, std::optional<QString> content,
                         std::optional<QString> sceneNumber = std::nullopt) {
    ScriptElement e;
    e.type = type;
    e.content = std::move(content);
    e.sceneNumber = std::move(sceneNumber);
    return e;
}

ScreenplayElementRow laidOut(const ScriptElement& e, qreal scale = 1, qreal fontScale = 1,
                             bool highlighted = false, const QString& query = QString(),
                             const Theme& theme = Theme::light()) {
    // The margin of 108 belongs to the page around the column and does not show in the row's own
    // coordinates; only the scale varies between tests.
    ScreenplayElementRow row(e, theme, ResponsiveMetrics{108, scale}, fontScale, query, false,
                             highlighted);
    row.layout(column);
    return row;
}

QImage render(const ScreenplayElementRow& row, const Theme& theme) {
    // Rounded up so that a fractional last line fits, with two spare pixel rows below.
    QImage image(int(column), int(std::ceil(row.height())) + 2, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and translucent marks need the real paper beneath them
    // to give the expected blend.
    image.fill(theme.paperBackground.resolve(Appearance::light));
    QPainter painter(&image);
    row.paint(painter, QPointF(0, 0));
    return image;
}

// The tolerance holds for each channel by itself, so a pixel may be off by up to 6 in red, green
// and blue at once.
bool near(QRgb pixel, const QColor& color, int tolerance = 6) {
    return qAbs(qRed(pixel) - color.red()) <= tolerance &&
           qAbs(qGreen(pixel) - color.green()) <= tolerance &&
           qAbs(qBlue(pixel) - color.blue()) <= tolerance;
}

// `color` composited at its alpha over `paper`.
QColor over(const QColor& color, const QColor& paper) {
    const qreal a = color.alphaF();
    // Works channel by channel: at alpha 0.22, a channel of 0 over paper of 1 becomes 0.78. The
    // result is opaque, as the painted pixels are.
    return QColor::fromRgbF(color.redF() * a + paper.redF() * (1 - a),
                            color.greenF() * a + paper.greenF() * (1 - a),
                            color.blueF() * a + paper.blueF() * (1 - a));
}

int pixelsNear(const QImage& image, const QRect& area, const QColor& color, int tolerance = 6) {
    int count = 0;
    // Both ends are inclusive, as QRect defines them. The area is not clamped, so it has to lie
    // inside the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += near(image.pixel(x, y), color, tolerance) ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

class ScreenplayElementRowTest : public QObject {
    Q_OBJECT

  private slots:
    void placement_data() {
        QTest::addColumn<ElementType>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("shown");
        // The row's face as a number: 0 for ordinary text, 1 for scene headings and dual cues, 2
        // for lyrics.
        QTest::addColumn<int>("face");
        QTest::addColumn<qreal>("left");   // where the text starts (-1: ends at the right edge)
        QTest::addColumn<qreal>("right");  // the furthest the text may reach
        // Space above the text and, in the next column, space between the text and the end of the
        // row.
        QTest::addColumn<qreal>("top");
        QTest::addColumn<qreal>("bottom");
        // Lower case on purpose: character cues and transitions are shown in capitals, while dual
        // cues and scene headings keep the case they were given.
        const QString bob = QStringLiteral("bob (V.O.)");
        QTest::newRow("character") << ElementType::character << bob << QStringLiteral("BOB (V.O.)")
                                   << 0 << 144.0 << 432.0 << 8.0 << 0.0;
        QTest::newRow("dual cue keeps case, bold")
            << ElementType::dualDialogueCharacter << QStringLiteral("bob") << QStringLiteral("bob")
            << 1 << 216.0 << 396.0 << 8.0 << 0.0;
        QTest::newRow("transition")
            << ElementType::transition << QStringLiteral("cut to:") << QStringLiteral("CUT TO:")
            << 0 << -1.0 << 432.0 << 8.0 << 8.0;
        QTest::newRow("scene heading as stored")
            << ElementType::sceneHeading << QStringLiteral("int. house - day")
            << QStringLiteral("int. house - day") << 1 << 0.0 << 432.0 << 16.0 << 8.0;
        QTest::newRow("action") << ElementType::action << QStringLiteral("Rain.")
                                << QStringLiteral("Rain.") << 0 << 0.0 << 432.0 << 0.0 << 8.0;
        QTest::newRow("dialogue") << ElementType::dialogue << QStringLiteral("We go.")
                                  << QStringLiteral("We go.") << 0 << 72.0 << 324.0 << 0.0 << 0.0;
        QTest::newRow("parenthetical")
            << ElementType::parenthetical << QStringLiteral("(quiet)") << QStringLiteral("(quiet)")
            << 0 << 108.0 << 309.6 << 0.0 << 0.0;
        QTest::newRow("dual dialogue")
            << ElementType::dualDialogue << QStringLiteral("Yes.") << QStringLiteral("Yes.") << 0
            << 162.0 << 360.0 << 0.0 << 0.0;
        QTest::newRow("dual parenthetical")
            << ElementType::dualDialogueParenthetical << QStringLiteral("(aside)")
            << QStringLiteral("(aside)") << 0 << 198.0 << 306.0 << 0.0 << 0.0;
        QTest::newRow("lyric") << ElementType::lyric << QStringLiteral("La la")
                               << QStringLiteral("La la") << 2 << 72.0 << 324.0 << 0.0 << 0.0;
    }
    void placement() {
        QFETCH(ElementType, type);
        QFETCH(QString, content);
        QFETCH(QString, shown);
        QFETCH(int, face);
        QFETCH(qreal, left);
        QFETCH(qreal, right);
        QFETCH(qreal, top);
        QFETCH(qreal, bottom);
        const ScreenplayElementRow row = laidOut(rowElement(type, content));
        QCOMPARE(row.text().text(), shown);
        QCOMPARE(int(row.face()), face);
        const QRectF text = row.textRect();
        // A transition is set against the right edge, so its left depends on the measured width of
        // the text. The right edge is checked instead, to within half a unit.
        if (left < 0) {
            QVERIFY2(qAbs(text.right() - right) < 0.5, qPrintable(QString::number(text.right())));
        } else {
            QCOMPARE(text.left(), left);
        }
        // Short samples can only show that the limit is not crossed; the wrapping test checks that
        // lines really reach it.
        QVERIFY(text.right() <= right + 0.5);
        QCOMPARE(text.top(), top);
        // What remains under the text is the bottom spacing. For action it is 8; for dialogue it
        // is 0, so the next row follows directly.
        QVERIFY(qAbs(row.height() - text.bottom() - bottom) < 1e-9);
    }

    void longLinesWrapInsideTheirColumn_data() {
        QTest::addColumn<ElementType>("type");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("left");
        QTest::addColumn<qreal>("right");
        // Dialogue is inset 72 on the left and 108 on the right, giving 72 to 432 - 108 = 324.
        // Half scale halves both insets: 36 to 432 - 54 = 378. Dual dialogue keeps its full-scale
        // limits at 0.5, and action has no insets to scale.
        QTest::newRow("dialogue") << ElementType::dialogue << 1.0 << 72.0 << 324.0;
        QTest::newRow("dialogue at half scale") << ElementType::dialogue << 0.5 << 36.0 << 378.0;
        QTest::newRow("dual dialogue ignores the scale")
            << ElementType::dualDialogue << 0.5 << 162.0 << 360.0;
        QTest::newRow("action") << ElementType::action << 0.5 << 0.0 << 432.0;
    }
    void longLinesWrapInsideTheirColumn() {
        QFETCH(ElementType, type);
        QFETCH(qreal, scale);
        QFETCH(qreal, left);
        QFETCH(qreal, right);
        QString words;
        // 320 characters, enough for several lines even in the full column.
        for (int i = 0; i < 40; ++i) {
            words += QStringLiteral("harbour ");
        }
        const ScreenplayElementRow row = laidOut(rowElement(type, words), scale);
        const QRectF text = row.textRect();
        QCOMPARE(text.left(), left);
        QVERIFY(text.right() <= right + 0.5);
        // Lines fill their column: no more than one word short of it.
        QVERIFY2(text.right() > right - 8 * 7.3, qPrintable(QString::number(text.right())));
        // Taller than 36, so the text did wrap instead of staying on one line.
        QVERIFY(text.height() > 3 * 12);
    }

    void sceneNumberSitsAtTheTrailingEdge() {
        const Theme& theme = Theme::light();
        const ScreenplayElementRow row = laidOut(rowElement(
            ElementType::sceneHeading, QStringLiteral("INT. HOUSE - DAY"), QStringLiteral("12A")));
        QVERIFY(row.sceneNumberRect());
        QVERIFY(qAbs(row.sceneNumberRect()->right() - column) < 0.5);
        QCOMPARE(row.sceneNumberRect()->top(), row.textRect().top());
        const QImage image = render(row, theme);
        // Grown outward to whole pixels, so glyph edges on a fractional boundary are still
        // counted.
        const QRect numberArea = row.sceneNumberRect()->toAlignedRect();
        // Thin smoothed glyphs leave few pixels of the pure colour, hence the wide tolerance and
        // the low count. The zero that follows proves the number is not drawn in the body colour;
        // it needs a heading short enough to stay out of this area.
        QVERIFY(pixelsNear(image, numberArea, theme.tertiaryText.resolve(Appearance::light), 24) >
                5);
        QCOMPARE(pixelsNear(image, numberArea, theme.bodyText.resolve(Appearance::light), 24), 0);

        // A missing number and an empty one are treated alike: no rectangle is reserved.
        for (const auto& number : {std::optional<QString>(), std::optional<QString>(QString())}) {
            const ScreenplayElementRow plain = laidOut(
                rowElement(ElementType::sceneHeading, QStringLiteral("INT. HOUSE"), number));
            QVERIFY(!plain.sceneNumberRect());
        }
    }

    void fontScaleSetsEveryFace() {
        // These three kinds cover faces 0, 1 and 2. A base of 12 points times 1.5 gives 18 for all
        // of them.
        for (ElementType type :
             {ElementType::action, ElementType::sceneHeading, ElementType::lyric}) {
            const ScreenplayElementRow row = laidOut(rowElement(type, QStringLiteral("x")), 1, 1.5);
            QCOMPARE(row.font().pointSizeF(), 18.0);
        }
    }

    void cueHighlightSurroundsTheCue() {
        const Theme& theme = Theme::light();
        const ScriptElement cue = rowElement(ElementType::character, QStringLiteral("MARA"));
        const ScreenplayElementRow plain = laidOut(cue);
        const ScreenplayElementRow highlighted = laidOut(cue, 1, 1, true);
        // The cue starts at the same place either way; the highlight reaches 8 points beyond it
        // at the sides and 4 above and below.
        QCOMPARE(plain.textRect().left(), 144.0);
        QCOMPARE(highlighted.textRect().left(), 144.0);
        const QRectF box = *highlighted.cueHighlightRect();
        // 144 - 8. The box takes the place where the plain cue's text began, at 8, and pushes the
        // text down by its inner 4 to 12, so a highlighted row is laid out differently and not
        // just painted differently.
        QCOMPARE(box.left(), 136.0);
        QCOMPARE(box.top(), 8.0);
        QVERIFY(qAbs(box.width() - (highlighted.textRect().width() + 16)) < 1e-9);
        QVERIFY(qAbs(box.height() - (highlighted.textRect().height() + 8)) < 1e-9);
        QCOMPARE(highlighted.textRect().top(), 12.0);

        QColor accent = theme.accent.resolve(Appearance::light);
        // The highlight is the accent at 22 %, so the expected pixel is that colour blended with
        // the paper.
        accent.setAlphaF(0.22f);
        const QColor expected = over(accent, theme.paperBackground.resolve(Appearance::light));
        // Covers x 137 to 141 and y 9 to 11. The box starts at (136, 8) and the text at (144, 12),
        // so the area keeps one pixel off the box's edge and never meets a glyph.
        const QRect margin(137, 9, 5, 3);  // inside the box, outside the text
        // All 15 pixels must match, which shows a solid fill; the same area of the plain row must
        // have none.
        QCOMPARE(pixelsNear(render(highlighted, theme), margin, expected, 3),
                 margin.width() * margin.height());
        QCOMPARE(pixelsNear(render(plain, theme), margin, expected, 3), 0);
    }

    void pageBreakIsARule() {
        const Theme& theme = Theme::midnight();
        const ScreenplayElementRow row = laidOut(rowElement(ElementType::pageBreak, std::nullopt),
                                                 1, 1, false, QString(), theme);
        // 16 above, a rule 1 high, 16 below.
        QCOMPARE(row.height(), 33.0);
        QCOMPARE(*row.ruleRect(), QRectF(0, 16, column, 1));
        const QImage image = render(row, theme);
        const QColor rule = over(theme.divider.resolve(Appearance::light),
                                 theme.paperBackground.resolve(Appearance::light));
        // Row 16 is the rule itself, and row 20 is already back on the paper.
        QVERIFY(near(image.pixel(200, 16), rule, 3));
        QVERIFY(!near(image.pixel(200, 20), rule, 3));
    }

    void hiddenKindsDrawNothing() {
        // These kinds take no space even when they have content, and their text is dropped as
        // well, so a find query has nothing to match in them.
        for (ElementType type : {ElementType::synopsis, ElementType::section, ElementType::none}) {
            const ScreenplayElementRow row = laidOut(rowElement(type, QStringLiteral("text")));
            QCOMPARE(row.height(), 0.0);
            QVERIFY(row.text().isEmpty());
        }
    }

    void missingContentIsAnEmptyLine() {
        const ScreenplayElementRow row = laidOut(rowElement(ElementType::dialogue, std::nullopt));
        // A dialogue row without content still keeps the height of a line, unlike the hidden
        // kinds, which collapse to 0.
        QVERIFY(row.textRect().height() > 10);
        QVERIFY(row.text().isEmpty());
    }

    void findMatchesArePainted() {
        const Theme& theme = Theme::light();
        const ScreenplayElementRow row =
            laidOut(rowElement(ElementType::action, QStringLiteral("The lamp, the LAMP.")), 1, 1,
                    false, QStringLiteral("lamp"));
        // Positions 4 and 14 are the first letters of lamp and LAMP, so matching ignores case.
        // Position 0 lies outside both matches and must have no background.
        QCOMPARE(row.text().attributesAt(4).background, theme.findMatch.resolve(Appearance::light));
        QCOMPARE(row.text().attributesAt(14).background,
                 theme.findMatch.resolve(Appearance::light));
        QVERIFY(!row.text().attributesAt(0).background);
        const QImage image = render(row, theme);
        const QColor mark = over(theme.findMatch.resolve(Appearance::light),
                                 theme.paperBackground.resolve(Appearance::light));
        // The area is wide enough for both words. Letters hide part of the marks, so a minimum
        // count is used.
        QVERIFY(pixelsNear(image, QRect(0, 0, 200, int(row.textRect().height())), mark, 4) > 20);
    }
};

VIVEVOD_REGISTER_TEST(ScreenplayElementRowTest);
#include "ScreenplayElementRowTest.moc"

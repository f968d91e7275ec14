/*
 * Checks the fixed table of revision generations, with its order, names, lookups and default
 * colours, and the small disc image drawn for a generation. The image is checked by sampling
 * pixels at two device pixel ratios.
 */
#include "editor/view/RevisionPalette.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// Counts nearly opaque, nearly white pixels. The thresholds leave room for blended edges, where an
// exact match with white could miss much of a thin stroke.
int whitePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.red() > 230 && c.green() > 230 && c.blue() > 230) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

// The generation table the menus list and the swatch they show for each generation.
class RevisionPaletteTest : public QObject {
    Q_OBJECT

  private slots:
    void generationsInLevelOrderWithTheirNames() {
        QStringList names;
        std::int64_t level = 0;
        for (const RevisionGeneration& generation : RevisionPalette::generations()) {
            // The counter is raised before each comparison, so levels must run 1, 2, 3 without a
            // gap or repeat.
            QCOMPARE(generation.level, ++level);
            names << RevisionPalette::displayName(generation);
        }
        QCOMPARE(names, QStringList({"Blue", "Pink", "Yellow", "Green", "Goldenrod", "Buff",
                                     "Salmon", "Cherry", "Tan"}));
        QCOMPARE(RevisionPalette::generation(5)->colorId, QStringLiteral("goldenrod"));
        QVERIFY(!RevisionPalette::generation(0));
        QVERIFY(!RevisionPalette::generation(10));
        QCOMPARE(RevisionPalette::defaultColor(4), QColor::fromRgbF(0.18f, 0.55f, 0.25f));
        // Levels outside 1 to 9 have no generation, yet they still get a colour: one shared
        // fallback with a strong blue part.
        QCOMPARE(RevisionPalette::defaultColor(10), RevisionPalette::defaultColor(-1));
        QVERIFY(RevisionPalette::defaultColor(10).blue() > 200);
    }

    void swatchIsAColouredDiscWithACheckmarkOnlyWhenChecked_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }
    void swatchIsAColouredDiscWithACheckmarkOnlyWhenChecked() {
        QFETCH(qreal, ratio);
        const QColor pink = RevisionPalette::defaultColor(2);
        const QImage plain = RevisionPalette::swatch(pink, false, ratio);
        const QImage checked = RevisionPalette::swatch(pink, true, ratio);
        QCOMPARE(plain.deviceIndependentSize(), QSizeF(14, 14));
        // The logical size stays 14 by 14 while the pixel size follows the ratio: 14 at 1x, 28 at
        // 2x.
        QCOMPARE(plain.size(), QSize(qRound(14 * ratio), qRound(14 * ratio)));
        // The corners lie outside the disc; a point inside it, off the checkmark, is the colour.
        QCOMPARE(plain.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(plain.pixelColor(plain.width() - 1, plain.height() - 1).alpha(), 0);
        // Scaled with the image: (3, 7) at 1x and (6, 14) at 2x, near the left edge at half
        // height.
        const QPoint inside(qRound(3 * ratio), qRound(7 * ratio));
        QCOMPARE(plain.pixelColor(inside).rgb(), pink.rgb());
        // The pink itself must not count as white; only then does white in the checked image prove
        // a checkmark.
        QCOMPARE(whitePixels(plain), 0);
        QVERIFY(whitePixels(checked) > 0);
    }
};

VIVEVOD_REGISTER_TEST(RevisionPaletteTest);
#include "RevisionPaletteTest.moc"

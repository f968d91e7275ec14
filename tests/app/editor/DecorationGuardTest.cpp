/*
 * Checks the decoration guard, first as plain functions and then through a real paint. The
 * table-driven tests fill a geometry or a style by hand and compare the refusal or label that
 * comes back, while the width test measures ranges on a bare one-line text layout. The last test
 * renders a canvas with one underlined and one struck word, collects the requests reported during
 * the paint, then looks for the lines in the image. Its pixel checks rest on the two helpers that
 * tell a drawn line from ordinary letters by how much of a row is dark.
 */
#include "ViewTestSupport.h"

#include "editor/engine/TextStorage.h"
#include "editor/layout/DecorationGuard.h"
#include "editor/layout/ScreenplayDocumentLayout.h"
#include "editor/layout/TextLayoutQueries.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QTextLayout>

#include <cmath>
#include <limits>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Whether the viewport row `y` is inked (darker than the paper) at most columns of [left, right].
bool inkedRow(const QImage& image, int y, int left, int right) {
    int inked = 0;
    for (int x = left; x <= right; ++x) {
        // Ink is a grey level under 160, a fixed threshold, so the helper needs a paper lighter
        // than that.
        if (qGray(image.pixel(x, y)) < 160) {
            ++inked;
        }
    }
    // Four fifths of the columns must be dark, in whole numbers: of 50 columns, 40 pass (200 >=
    // 200) and 39 fail (195 < 200). Letters leave gaps in a row, where a drawn line does not.
    // Callers must pass left <= right, as a span of no columns would count as inked.
    return inked * 5 >= (right - left + 1) * 4;
}

// Whether any row of [top, bottom] is inked over [left, right].
bool anyInkedRow(const QImage& image, int top, int bottom, int left, int right) {
    // Both end rows are looked at; a band with top below bottom has no rows and gives false.
    for (int y = top; y <= bottom; ++y) {
        if (inkedRow(image, y, left, right)) {
            return true;
        }
    }
    return false;
}

}  // namespace

class DecorationGuardTest : public QObject {
    Q_OBJECT

  private slots:
    // The checks in their order: the first that holds names the refusal.
    void refusals_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<double>("baseline");
        QTest::addColumn<double>("originX");
        QTest::addColumn<double>("fragmentX");
        QTest::addColumn<double>("fragmentY");
        QTest::addColumn<bool>("measurable");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("refusal");
        // The accepted row from which the others depart, mostly by a single value, so that a
        // refusal can be traced to that value.
        QTest::newRow("sound") << 3 << 12.0 << 36.0 << 0.0 << 100.0 << true << 20.0 << "";
        // Two things are wrong here, the length and the baseline, and the length must be the one
        // named.
        QTest::newRow("empty range first")
            << 0 << kNaN << 36.0 << 0.0 << 100.0 << true << 20.0 << "emptyGlyphRange";
        QTest::newRow("baseline") << 3 << kNaN << 36.0 << 0.0 << 100.0 << true << 20.0
                                  << "nonFiniteBaseline";
        QTest::newRow("origin") << 3 << 12.0 << kInfinity << 0.0 << 100.0 << true << 20.0
                                << "nonFiniteContainerOrigin";
        QTest::newRow("fragment") << 3 << 12.0 << 36.0 << 0.0 << kNaN << true << 20.0
                                  << "nonFiniteFragment";
        QTest::newRow("far below")
            << 3 << 12.0 << 36.0 << 0.0 << 2e9 << true << 20.0 << "fragmentOffThePage";
        // The top edge decides here: with its height of 12 the fragment ends at 1,000,000,011 and
        // is still accepted.
        QTest::newRow("just on the page")
            << 3 << 12.0 << 36.0 << 0.0 << 999'999'999.0 << true << 20.0 << "";
        // The distance counts to the left as well, and exactly 1e9 is already too far.
        QTest::newRow("far left") << 3 << 12.0 << 36.0 << -1e9 << 100.0 << true << 20.0
                                  << "fragmentOffThePage";
        QTest::newRow("unmeasurable")
            << 3 << 12.0 << 36.0 << 0.0 << 100.0 << false << 0.0 << "unreadableGeometry";
        // Infinity is also absurdly large, so this row holds the finite check ahead of the size
        // check.
        QTest::newRow("infinite width")
            << 3 << 12.0 << 36.0 << 0.0 << 100.0 << true << kInfinity << "nonFiniteWidth";
        // The limit is inclusive: 0.01 is refused as zero width, and 0.02 in the next row passes.
        QTest::newRow("a hundredth")
            << 3 << 12.0 << 36.0 << 0.0 << 100.0 << true << 0.01 << "zeroWidthFragment";
        QTest::newRow("two hundredths") << 3 << 12.0 << 36.0 << 0.0 << 100.0 << true << 0.02 << "";
        QTest::newRow("absurd") << 3 << 12.0 << 36.0 << 0.0 << 100.0 << true << 1e9
                                << "absurdWidth";
    }
    void refusals() {
        QFETCH(int, length);
        QFETCH(double, baseline);
        QFETCH(double, originX);
        QFETCH(double, fragmentX);
        QFETCH(double, fragmentY);
        QFETCH(bool, measurable);
        QFETCH(double, width);
        QFETCH(QString, refusal);
        DecorationGuard::Geometry geometry;
        geometry.length = length;
        geometry.baselineOffset = baseline;
        geometry.containerOrigin = QPointF(originX, 92);
        geometry.fragment = QRectF(fragmentX, fragmentY, 432, 12);
        // When not measurable the width stays unset, which the guard must tell apart from a
        // measured width of 0.
        if (measurable) {
            geometry.width = width;
        }
        // An absent refusal becomes an empty QString, so accepted and refused rows share one
        // comparison.
        QCOMPARE(DecorationGuard::refusal(geometry).value_or(QString()), refusal);
    }

    void labels_data() {
        QTest::addColumn<bool>("strikethrough");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("label");
        QTest::newRow("underline")
            << false << int(QTextCharFormat::SingleUnderline) << "underline:solid";
        QTest::newRow("dotted") << false << int(QTextCharFormat::DotLine) << "underline:pattern";
        QTest::newRow("dashed") << false << int(QTextCharFormat::DashUnderline)
                                << "underline:pattern";
        // A wave is labelled solid, unlike the dotted and dashed styles, which share the pattern
        // label.
        QTest::newRow("wave") << false << int(QTextCharFormat::WaveUnderline) << "underline:solid";
        // The kind alone settles this label: the underline style passed along is NoUnderline.
        QTest::newRow("strikethrough")
            << true << int(QTextCharFormat::NoUnderline) << "strikethrough:solid";
    }
    void labels() {
        QFETCH(bool, strikethrough);
        QFETCH(int, style);
        QFETCH(QString, label);
        QCOMPARE(DecorationGuard::label(strikethrough ? DecorationGuard::Kind::strikethrough
                                                      : DecorationGuard::Kind::underline,
                                        QTextCharFormat::UnderlineStyle(style)),
                 label);
    }

    // A run inside a line spans to the next character's place; one that ends with the line
    // ends where the line's text does; one past the text cannot be measured.
    void widths() {
        // Thirteen characters, two of them trailing spaces; the 1000 wide line keeps them all on
        // one line, and 13 is the text length handed to each measure call.
        QTextLayout layout(QStringLiteral("hello world  "));
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1000);
        layout.endLayout();
        QCOMPARE(*DecorationGuard::measure(line, 0, 5, 13), line.cursorToX(5) - line.cursorToX(0));
        // Range 6 to 13 takes in the trailing spaces, yet its right edge is that of the natural
        // text rectangle, not a caret place.
        QCOMPARE(*DecorationGuard::measure(line, 6, 7, 13),
                 line.naturalTextRect().right() - line.cursorToX(6));
        // An empty range does measure, as 0; only a range past the text gives no value.
        QCOMPARE(*DecorationGuard::measure(line, 4, 0, 13), 0.0);
        // 10 + 5 = 15 runs past the 13 characters.
        QVERIFY(!DecorationGuard::measure(line, 10, 5, 13));
    }

    // On the page: an underlined word is underlined, a struck word struck through, and the text
    // beside them has neither; every decoration drawn passes through the guard.
    void decorationsAreDrawnWhereTheTextAsks() {
        CanvasFixture f({element(ElementType::action, "Mara hides the old letter now.")});
        TextStorage& storage = partsOf(*f.view).document->textStorage();
        const qsizetype hides = f.text().indexOf(QStringLiteral("hides"));
        const qsizetype letter = f.text().indexOf(QStringLiteral("letter"));
        storage.performEditingTransaction([&] {
            storage.modifyAttributes(TextRange{hides, 5}, [](TextAttributes& a) {
                a.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            });
            storage.modifyAttributes(TextRange{letter, 6},
                                     [](TextAttributes& a) { a.setFontStrikeOut(true); });
        });
        auto* layout = qobject_cast<ScreenplayDocumentLayout*>(
            partsOf(*f.view).document->textStorage().document()->documentLayout());
        QVERIFY(layout);
        QList<DecorationGuard::Request> requests;
        // The audit is called while the canvas paints, so it has to be set before the image is
        // taken.
        layout->setUnderlineAudit(
            [&](const DecorationGuard::Request& request) { requests.append(request); });
        const QImage image = f.image();
        // The callback holds a reference to the local list, which is destroyed before the fixture;
        // left in place, a later paint could write to a dead list.
        layout->setUnderlineAudit({});

        // Confirms the attributes are still in the storage, so a line missing below points to the
        // drawing.
        QVERIFY(storage.attributes(hides).underlineStyle() == QTextCharFormat::SingleUnderline);
        QVERIFY(storage.attributes(letter).fontStrikeOut());

        QStringList asked;
        for (const DecorationGuard::Request& r : requests) {
            QVERIFY(!r.refusal);
            QVERIFY(!r.unmeasurable);
            QVERIFY(r.width > 0.01);
            asked << QStringLiteral("%1 %2+%3").arg(r.label).arg(r.location).arg(r.length);
        }
        // With "hides" at 5 this looks for "underline:solid 5+5"; other requests may be present,
        // in any order.
        QVERIFY2(asked.contains(QStringLiteral("underline:solid %1+5").arg(hides)),
                 qPrintable(asked.join(u',')));
        QVERIFY2(asked.contains(QStringLiteral("strikethrough:solid %1+6").arg(letter)),
                 qPrintable(asked.join(u',')));

        const QTextDocument& document = *partsOf(*f.view).document->textStorage().document();
        const QPointF origin = partsOf(*f.view).viewport->geometry().containerOrigin();
        // Turns a character range into image pixels from the caret boxes at its two ends, trimmed
        // by 2 pixels on each side to keep clear of the neighbours. Both ends must stand on the
        // same line, since the top comes from the first and the bottom from the second.
        const auto span = [&](qsizetype from, qsizetype to) {
            const QRectF a = TextLayoutQueries::caretRect(document, from).translated(origin);
            const QRectF b = TextLayoutQueries::caretRect(document, to).translated(origin);
            const QPoint topLeft = f.pixel(a.topLeft());
            const QPoint bottomRight = f.pixel(QPointF(b.left(), b.bottom()));
            return QRect(topLeft + QPoint(2, 0), bottomRight - QPoint(2, 0));
        };
        // The underline lies in the lower part of the line, the strikethrough in the middle.
        const QRect word = span(hides, hides + 5);
        // For a word 20 pixels high the search starts 15 below its top and runs to one row past
        // its bottom.
        const int lower = word.top() + word.height() * 3 / 4;
        QVERIFY(anyInkedRow(image, lower, word.bottom() + 1, word.left(), word.right()));
        // "Mara", characters 0 to 4, is searched from the same row, which works because it shares
        // the line with "hides".
        const QRect plainWord = span(0, 4);
        QVERIFY(!anyInkedRow(image, lower, plainWord.bottom() + 1, plainWord.left(),
                             plainWord.right()));
        const QRect struck = span(letter, letter + 6);
        // For a height of 20 the band runs from 5 rows above the middle to 2 below it, clear of
        // where an underline would lie.
        const int middle = struck.top() + struck.height() / 2;
        QVERIFY(anyInkedRow(image, middle - struck.height() / 4, middle + struck.height() / 8,
                            struck.left(), struck.right()));
        // "old" sits from 4 to 1 characters before "letter", so the range ends ahead of the space
        // between them.
        const QRect old = span(letter - 4, letter - 1);
        QVERIFY(!anyInkedRow(image, middle - old.height() / 4, middle + old.height() / 8,
                             old.left(), old.right()));
    }
};

VIVEVOD_REGISTER_TEST(DecorationGuardTest);
#include "DecorationGuardTest.moc"

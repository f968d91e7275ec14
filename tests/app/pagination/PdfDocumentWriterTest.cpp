#include "PaginationTestSupport.h"

#include "pagination/PdfDocumentWriter.h"
#include "pagination/TrueTypeOutlines.h"
#include "quicklook/PdfText.h"
#include "renderkit/PrintPageDecorations.h"
#include "renderkit/ScreenplayFonts.h"
#include "support/TestRegistry.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>

using namespace vivevod;

namespace {

constexpr QSizeF kLetter(612, 792);

std::optional<QByteArray> finished(PdfDocumentWriter& writer, QString* error = nullptr) {
    QString why;
    auto bytes = writer.finish(&why);
    if (error) {
        *error = why;
    }
    return bytes;
}

QFont faceFont(FontFace face, double size = 12) {
    return ScreenplayFonts::font(face, size);
}

}  // namespace

class PdfDocumentWriterTest : public QObject {
    Q_OBJECT

  private slots:
    // Text of every kind the export draws reads back as it was drawn, where it was drawn, in its
    // face: plain text, emphasis, punctuation beyond ASCII, other alphabets, and scripts that
    // need shaping and a fallback font.
    void textReadsBackInItsPlaceAndFace_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("face");
        QTest::addColumn<QString>("fontHas");
        QTest::newRow("plain") << QStringLiteral("INT. BOATHOUSE - NIGHT") << int(FontFace::regular)
                               << QStringLiteral("Regular");
        QTest::newRow("bold") << QStringLiteral("MARA (CONT'D)") << int(FontFace::bold)
                              << QStringLiteral("Bold");
        QTest::newRow("italic") << QStringLiteral("(quietly)") << int(FontFace::italic)
                                << QStringLiteral("Italic");
        QTest::newRow("punctuation")
            << QStringLiteral("Café “naïve” — 50% off… £3") << int(FontFace::regular) << QString();
        QTest::newRow("alphabets")
            << QStringLiteral("Ωμέγα Привет") << int(FontFace::regular) << QString();
        QTest::newRow("shaped") << QStringLiteral("שלום") << int(FontFace::regular) << QString();
    }

    void textReadsBackInItsPlaceAndFace() {
        QFETCH(QString, text);
        QFETCH(int, face);
        QFETCH(QString, fontHas);
        PdfDocumentWriter writer(kLetter);
        {
            QPainter painter(&writer);
            painter.setFont(faceFont(FontFace(face)));
            painter.drawText(QPointF(108, 100), text);
        }
        const auto pdf = finished(writer);
        QVERIFY(pdf);
        const auto content = test::readPdf(*pdf);
        QVERIFY(content);
        QCOMPARE(content->pages.size(), std::size_t(1));
        QCOMPARE(content->pages[0].size, kLetter);
        const std::vector<test::PdfLine> lines = content->pages[0].lines();
        QCOMPARE(lines.size(), std::size_t(1));
        // A right-to-left word may read back in the order its letters stand on the page.
        QString reversed = text;
        std::reverse(reversed.begin(), reversed.end());
        QVERIFY2(lines[0].text == text || (text.isRightToLeft() && lines[0].text == reversed),
                 qPrintable(lines[0].text));
        QVERIFY2(std::abs(lines[0].box.left() - 108) < 0.5 || text.isRightToLeft(),
                 qPrintable(QString::number(lines[0].box.left())));
        QVERIFY2(lines[0].box.top() < 100 && lines[0].box.bottom() > 97,
                 qPrintable(QString::number(lines[0].box.top())));
        if (!fontHas.isEmpty()) {
            QVERIFY2(lines[0].fonts.first().contains(fontHas), qPrintable(lines[0].fonts.first()));
        }
        for (const test::PdfFont& font : content->fonts) {
            QVERIFY2(font.embedded, qPrintable(font.name));
        }
    }

    // Glyphs that do not follow one another by their widths (kerned pairs in text that is
    // shaped) stand where they were laid out: the words after them read back where the layout
    // put them.
    void glyphsOffTheirWidthsStandWhereLaidOut() {
        const QString text = QStringLiteral("AVAVAVAV \u2192 bar WAVAWAVA end");
        QFont kerned(QStringLiteral("DejaVu Sans"));
        kerned.setPointSizeF(24);
        kerned.setKerning(true);
        const auto device = ScreenplayFonts::pointDevice();
        QTextLayout layout(text, kerned, device.get());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(500);
        layout.endLayout();
        QCOMPARE(layout.lineCount(), 1);
        PdfDocumentWriter writer(kLetter);
        {
            QPainter painter(&writer);
            line.draw(&painter, QPointF(36, 100));
        }
        const auto pdf = finished(writer);
        QVERIFY(pdf);
        const auto content = test::readPdf(*pdf);
        QVERIFY(content);
        QCOMPARE(content->pages.size(), std::size_t(1));
        std::map<QString, double> lefts;
        for (const test::PdfWord& word : content->pages[0].words) {
            lefts[word.text] = word.box.left();
        }
        for (const QString& word : {QStringLiteral("bar"), QStringLiteral("end")}) {
            QVERIFY2(lefts.count(word) == 1, qPrintable(word));
            const double laidOut = 36 + line.cursorToX(int(text.indexOf(word)));
            QVERIFY2(std::abs(lefts[word] - laidOut) < 0.5,
                     qPrintable(QStringLiteral("%1 at %2, laid out at %3")
                                    .arg(word)
                                    .arg(lefts[word])
                                    .arg(laidOut)));
        }
    }

    // The embedded outlines draw the glyphs as the font does: a large line rendered from the PDF
    // covers the same pixels as the same line painted by Qt, from cubic outlines (Courier Prime)
    // and from quadratic ones (DejaVu).
    void glyphsLookLikeTheFont_data() {
        QTest::addColumn<QFont>("font");
        QTest::newRow("regular") << faceFont(FontFace::regular, 72);
        QTest::newRow("bold") << faceFont(FontFace::bold, 72);
        QTest::newRow("italic") << faceFont(FontFace::italic, 72);
        QFont quadratic(QStringLiteral("DejaVu Sans"));
        quadratic.setPointSizeF(72);
        QTest::newRow("quadratic outlines") << quadratic;
    }

    void glyphsLookLikeTheFont() {
        QFETCH(QFont, font);
        const QString text = QStringLiteral("Ag&@ßé");
        PdfDocumentWriter writer(QSizeF(400, 120));
        {
            QPainter painter(&writer);
            painter.setFont(font);
            painter.drawText(QPointF(10, 90), text);
        }
        const auto pdf = finished(writer);
        QVERIFY(pdf);
        const QImage fromPdf = pgtest::renderedPage(*pdf);
        QCOMPARE(fromPdf.size(), QSize(400, 120));
        QImage painted(400, 120, QImage::Format_RGB32);
        painted.fill(Qt::white);
        painted.setDotsPerMeterX(2835);  // 72 dots per inch
        painted.setDotsPerMeterY(2835);
        {
            QPainter painter(&painted);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(font);
            painter.drawText(QPointF(10, 90), text);
        }
        // Ink in one image with no ink near it (within a pixel) in the other: anti-aliasing
        // moves edges by a fraction of a pixel, a wrong outline by more.
        const auto inked = [](const QImage& image, int x, int y) {
            return qGray(image.pixel(x, y)) < 128;
        };
        const auto inkNear = [&](const QImage& image, int x, int y) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (inked(image, x + dx, y + dy)) {
                        return true;
                    }
                }
            }
            return false;
        };
        int ink = 0;
        int stray = 0;
        for (int y = 1; y < 119; ++y) {
            for (int x = 1; x < 399; ++x) {
                const bool a = inked(fromPdf, x, y);
                const bool b = inked(painted, x, y);
                ink += a;
                stray += (a && !inkNear(painted, x, y)) || (b && !inkNear(fromPdf, x, y));
            }
        }
        QVERIFY(ink > 2000);
        QVERIFY2(stray < ink / 200, qPrintable(QStringLiteral("%1 of %2").arg(stray).arg(ink)));
    }

    // A program's advances are the font's design advances as its engine gives them, glyphs past
    // the last full record of the metrics table among them (every font below has such glyphs),
    // for cubic and quadratic outlines, proportional and fixed pitch.
    void programAdvancesAreTheDesignAdvances_data() {
        QTest::addColumn<QFont>("font");
        QTest::newRow("regular") << faceFont(FontFace::regular);
        QTest::newRow("bold") << faceFont(FontFace::bold);
        QTest::newRow("italic") << faceFont(FontFace::italic);
        QTest::newRow("quadratic") << QFont(QStringLiteral("DejaVu Sans"));
        QTest::newRow("quadratic fixed pitch") << QFont(QStringLiteral("DejaVu Sans Mono"));
    }

    void programAdvancesAreTheDesignAdvances() {
        QFETCH(QFont, font);
        const QRawFont raw = QRawFont::fromFont(font);
        const QByteArray maxp = raw.fontTable("maxp");
        QVERIFY(maxp.size() >= 6);
        const quint32 count = (quint32(quint8(maxp[4])) << 8) | quint8(maxp[5]);
        QVERIFY(count > 100);
        std::vector<quint32> glyphs;
        for (quint32 g = 0; g < count; g += std::max(1u, count / 300)) {
            glyphs.push_back(g);
        }
        glyphs.push_back(count - 1);
        QString error;
        const auto program = TrueTypeOutlines::build(raw, glyphs, &error);
        QVERIFY2(program, qPrintable(error));
        QRawFont design = raw;
        design.setPixelSize(program->unitsPerEm);
        const QList<QPointF> expected = design.advancesForGlyphIndexes(
            QList<quint32>(glyphs.begin(), glyphs.end()), QRawFont::UseDesignMetrics);
        QCOMPARE(program->advances.size(), glyphs.size());
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            QVERIFY2(program->advances[i] == std::max(0.0, std::round(expected[qsizetype(i)].x())),
                     qPrintable(QStringLiteral("glyph %1: %2, not %3")
                                    .arg(glyphs[i])
                                    .arg(program->advances[i])
                                    .arg(expected[qsizetype(i)].x())));
        }
    }

    // Fills, lines and their opacity, on the page where they were drawn; pages keep their order.
    void shapesKeepTheirColourOpacityAndPage() {
        PdfDocumentWriter writer(QSizeF(200, 100));
        {
            QPainter painter(&writer);
            painter.fillRect(QRectF(10, 10, 40, 40), QColor(255, 0, 0));
            QColor translucent(0, 0, 255);
            translucent.setAlphaF(0.5f);
            painter.fillRect(QRectF(60, 10, 40, 40), translucent);
            QPen pen(Qt::black);
            pen.setWidthF(4);
            painter.setPen(pen);
            painter.drawLine(QPointF(120, 30), QPointF(190, 30));
            writer.newPage();
            painter.translate(100, 0);
            painter.fillRect(QRectF(10, 60, 20, 20), QColor(0, 128, 0));
        }
        const auto pdf = finished(writer);
        QVERIFY(pdf);
        const QImage first = pgtest::renderedPage(*pdf, 0);
        const QImage second = pgtest::renderedPage(*pdf, 1);
        QCOMPARE(first.pixel(30, 30), qRgb(255, 0, 0));
        const QRgb mixed = first.pixel(80, 30);
        QVERIFY2(std::abs(qRed(mixed) - 127) <= 3 && std::abs(qBlue(mixed) - 255) <= 3,
                 qPrintable(QString::number(mixed, 16)));
        QCOMPARE(first.pixel(150, 30), qRgb(0, 0, 0));
        QCOMPARE(first.pixel(150, 36), qRgb(255, 255, 255));
        QCOMPARE(first.pixel(120, 70), qRgb(255, 255, 255));
        QCOMPARE(second.pixel(120, 70), qRgb(0, 128, 0));
        QCOMPARE(second.pixel(30, 30), qRgb(255, 255, 255));
    }

    // The export's watermark: turned, translucent, in the system font; it reads back and prints
    // grey, not black.
    void watermarkIsTurnedAndTranslucent() {
        PDFExportOptions options;
        options.watermark = QStringLiteral("DRAFT");
        options.watermarkOrientation = WatermarkOrientation::diagonal;
        PdfDocumentWriter writer(QSizeF(300, 300));
        {
            QPainter painter(&writer);
            PrintPageDecorations::drawWatermark(painter, options, 300, 300);
        }
        const auto pdf = finished(writer);
        QVERIFY(pdf);
        const auto content = test::readPdf(*pdf);
        QVERIFY(content);
        QString words;
        for (const test::PdfWord& word : content->pages[0].words) {
            words += word.text;
        }
        // Readers group turned letters into words their own way; the letters are all there.
        std::sort(words.begin(), words.end());
        QCOMPARE(words, QStringLiteral("ADFRT"));
        const QImage page = pgtest::renderedPage(*pdf);
        int grey = 0;
        int dark = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const int g = qGray(page.pixel(x, y));
                grey += g < 250;
                dark += g < 160;
            }
        }
        QVERIFY2(grey > 1000 && dark == 0, qPrintable(QStringLiteral("%1 %2").arg(grey).arg(dark)));
        // Diagonal: ink in the lower left and the upper right quarters around the centre.
        const auto inkIn = [&](QRect area) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (qGray(page.pixel(x, y)) < 250) {
                        return true;
                    }
                }
            }
            return false;
        };
        QVERIFY(inkIn(QRect(70, 160, 70, 70)));
        QVERIFY(inkIn(QRect(160, 70, 70, 70)));
        QVERIFY(!inkIn(QRect(70, 70, 50, 50)));
    }

    // What the writer cannot write is a failure with its reason, never a document.
    void whatCannotBeWrittenFails() {
        PdfDocumentWriter withImage(kLetter);
        {
            QPainter painter(&withImage);
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::red);
            painter.drawImage(QPointF(10, 10), image);
        }
        QString error;
        QVERIFY(!finished(withImage, &error));
        QVERIFY2(error.contains(QLatin1String("image")), qPrintable(error));

        PdfDocumentWriter painting(kLetter);
        QPainter painter(&painting);
        QVERIFY(!finished(painting, &error));
        painter.end();

        QVERIFY(!TrueTypeOutlines::build(QRawFont(), {0}, &error));
        QVERIFY2(error.contains(QLatin1String("could not be read")), qPrintable(error));
    }
};

VIVEVOD_REGISTER_TEST(PdfDocumentWriterTest);
#include "PdfDocumentWriterTest.moc"

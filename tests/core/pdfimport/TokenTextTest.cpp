/*
 * Checks the text helpers behind token extraction, apart from any page layout. Font names give
 * bold and italic, emphasisFlags() spreads those over the units of a page's text, and
 * emphasisMarkup() turns a range of flagged text into asterisk notation. The punctuation repair is
 * tested beside them as a plain string function. Flags and text are matched by index, so both must
 * count UTF-16 units and have the same length.
 */
#include "FakePdf.h"
#include "pdfimport/PDFImporter.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

class TokenTextTest : public QObject {
    Q_OBJECT

  private slots:
    // Flags are written b (bold), i (italic), x (both) and . (plain), one per code unit.
    void emphasisMarkup_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("markup");  // "-": none

        QTest::newRow("plain") << QStringLiteral("a b") << QStringLiteral("...")
                               << QStringLiteral("-");
        // The unflagged blank separates two styles, so each is closed on its own. In the next row
        // the style is the same on both sides, and one pair of markers spans the blank.
        QTest::newRow("bold blank italic")
            << QStringLiteral("a b") << QStringLiteral("b.i") << QStringLiteral("**a** *b*");
        QTest::newRow("bold blank bold")
            << QStringLiteral("a b") << QStringLiteral("b.b") << QStringLiteral("**a b**");
        // The closing marker goes before the blank, not after it, since the notation doesn't close
        // emphasis on a marker that follows a blank.
        QTest::newRow("bold name, plain extension")
            << QStringLiteral("JO (V.O.)") << QStringLiteral("bb.......")
            << QStringLiteral("**JO** (V.O.)");
        // Underscores are escaped like asterisks, because both can mark emphasis in the notation.
        QTest::newRow("italic with underscores")
            << QStringLiteral("_hi_") << QStringLiteral("iiii") << QStringLiteral("*\\_hi\\_*");
        QTest::newRow("asterisk escaped")
            << QStringLiteral("a*b") << QStringLiteral("bbb") << QStringLiteral("**a\\*b**");
        QTest::newRow("both") << QStringLiteral("ab") << QStringLiteral("x.")
                              << QStringLiteral("***a***b");
        // A blank shows no emphasis, so flags on blanks alone give no markup at all.
        QTest::newRow("emphasised blanks only")
            << QStringLiteral("a b") << QStringLiteral(".b.") << QStringLiteral("-");
        // All three units are flagged bold, yet the markers move inward to the letter and the
        // outer blanks are kept.
        QTest::newRow("blanks at the ends stay plain")
            << QStringLiteral(" a ") << QStringLiteral("bbb") << QStringLiteral(" **a** ");
        // A combining mark makes an asterisk or a backslash part of a cluster that the notation
        // reads as it stands.
        QTest::newRow("asterisk with a combining mark")
            << QStringLiteral(u"a*\u0300\\\u0301") << QStringLiteral("bbbbb")
            << QStringLiteral(u"**a*\u0300\\\u0301**");
        // The emoji takes two UTF-16 units, hence two flags before the plain letter. A marker
        // placed between the two would split the surrogate pair.
        QTest::newRow("astral scalar") << QStringLiteral(u"\U0001F600a") << QStringLiteral("bb.")
                                       << QStringLiteral(u"**\U0001F600**a");
    }

    void emphasisMarkup() {
        QFETCH(QString, text);
        QFETCH(QString, flags);
        QFETCH(QString, markup);
        PDFImporter::EmphasisFlags arrays;
        for (const QChar f : flags) {
            arrays.bold.push_back(f == u'b' || f == u'x');
            arrays.italic.push_back(f == u'i' || f == u'x');
        }
        // The range covers the whole text. An empty result means that no markup is needed, which
        // value_or() turns into the "-" of the table.
        const std::optional<QString> result =
            PDFImporter::emphasisMarkup(text, 0, text.size(), arrays);
        QCOMPARE(result.value_or(QStringLiteral("-")), markup);
    }

    void emphasisFlags() {
        pdftest::FakePage page;
        page.line(QStringLiteral("ab"), 100, 700, 7.2, 12,
                  QStringLiteral("ABCDEF+Courier-BoldOblique"));
        page.line(QStringLiteral("c"), 100, 688, 7.2, 12, QStringLiteral("Courier"));
        const auto flags = PDFImporter::emphasisFlags(page, page.string());
        QVERIFY(flags.has_value());
        // The page text is "ab", a line break, "c" and a line break: five units. The line breaks
        // have entries too but carry no emphasis.
        QCOMPARE(flags->bold, (std::vector<char>{1, 1, 0, 0, 0}));
        QCOMPARE(flags->italic, (std::vector<char>{1, 1, 0, 0, 0}));
        // A text of another length than the attributed text has no flags.
        QVERIFY(!PDFImporter::emphasisFlags(page, page.string() + u'x'));

        pdftest::FakePage plain;
        plain.line(QStringLiteral("ab"), 100, 700, 7.2, 12, QStringLiteral("Courier"));
        // Flags are returned only if some font is bold or italic. A page with plain fonts gives
        // none, just like a page without font information below.
        QVERIFY(!PDFImporter::emphasisFlags(plain, plain.string()));
        plain.withoutFonts();
        QVERIFY(!PDFImporter::emphasisFlags(plain, plain.string()));
    }

    void repairMisdecodedPunctuation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("repaired");

        QTest::newRow("right quote")
            << QStringLiteral(u"don\u00E2\u20AC\u2122t") << QStringLiteral(u"don\u2019t");
        // The same sequence with a capital A circumflex in first place is accepted as well and
        // gives the same quote.
        QTest::newRow("capital A")
            << QStringLiteral(u"don\u00C2\u20AC\u2122t") << QStringLiteral(u"don\u2019t");
        // U+201D is byte 94 in Windows-1252, so these characters are the UTF-8 bytes E2 80 94 of
        // an em dash. The third character decides which mark is restored.
        QTest::newRow("em dash") << QStringLiteral(u"wait\u00E2\u20AC\u201Dno")
                                 << QStringLiteral(u"wait\u2014no");
        QTest::newRow("ellipsis") << QStringLiteral(u"so\u00E2\u20AC\u00A6")
                                  << QStringLiteral(u"so\u2026");
        // The first character of a broken sequence is also an ordinary letter. At the end of the
        // text nothing follows it, so the check must not read beyond the string.
        QTest::newRow("lone at end")
            << QStringLiteral(u"caf\u00E2") << QStringLiteral(u"caf\u00E2");
        QTest::newRow("ordinary letters")
            << QStringLiteral(u"p\u00E2te") << QStringLiteral(u"p\u00E2te");
        // These are the misread bytes of a trade mark sign. Their second character isn't the euro
        // sign, so they fall outside the repair and stay unchanged.
        QTest::newRow("trade mark")
            << QStringLiteral(u"x\u00E2\u201E\u00A2") << QStringLiteral(u"x\u00E2\u201E\u00A2");
        QTest::newRow("nothing to repair") << QStringLiteral("plain") << QStringLiteral("plain");
    }

    void repairMisdecodedPunctuation() {
        QFETCH(QString, text);
        QFETCH(QString, repaired);
        QCOMPARE(PDFImporter::repairMisdecodedPunctuation(text), repaired);
    }

    void fontEmphasis() {
        using E = PDFImporter::FontEmphasis;
        // The pair is bold first, then italic. Oblique counts as italic, and the words are found
        // anywhere in the name, also with "MT" behind them.
        QCOMPARE(PDFImporter::fontEmphasis(QStringLiteral("CourierPrime-Bold")), (E{true, false}));
        QCOMPARE(PDFImporter::fontEmphasis(QStringLiteral("Helvetica-Oblique")), (E{false, true}));
        QCOMPARE(PDFImporter::fontEmphasis(QStringLiteral("X+Arial-BoldItalicMT")),
                 (E{true, true}));
        QCOMPARE(PDFImporter::fontEmphasis(QStringLiteral("CourierPrime")), (E{false, false}));
        // Any case, a name beyond ASCII, no name.
        QCOMPARE(PDFImporter::fontEmphasis(QStringLiteral("TIMES-BOLDOBLIQUE")), (E{true, true}));
        QCOMPARE(PDFImporter::fontEmphasis(QStringLiteral(u"Gar\u00E4mond-Italic")),
                 (E{false, true}));
        QCOMPARE(PDFImporter::fontEmphasis(QStringLiteral(u"\u00C9critureBOLD")), (E{true, false}));
        QCOMPARE(PDFImporter::fontEmphasis(QString()), (E{false, false}));
    }
};

VIVEVOD_REGISTER_TEST(TokenTextTest);

#include "TokenTextTest.moc"

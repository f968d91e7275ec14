/*
 * Compares the project's upper-casing, lower-casing and upper-case test with ICU's root-locale
 * mapping. One test walks through all of Unicode and puts each character into a short mixed-case
 * text; the other uses fixed texts whose mapping changes length or depends on position. ICU's
 * answer is computed directly here and serves as the reference wherever a row gives no expected
 * text.
 */
#include "text/ScreenplayText.h"

#include "support/TestRegistry.h"

#include <QTest>

#include <unicode/locid.h>
#include <unicode/unistr.h>

using namespace vivevod;

namespace {

// QString and ICU both hold UTF-16, so the buffers can be cast without conversion. The mapping
// works in place and may change the length, which is why the result takes its size from u.
QString icuMapped(const QString& text, bool upper) {
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    if (upper) {
        u.toUpper(icu::Locale::getRoot());
    } else {
        u.toLower(icu::Locale::getRoot());
    }
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// Gives one UTF-16 unit up to U+FFFF and a surrogate pair above it.
QString codePoint(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

}  // namespace

// Root-locale case mapping: the shortcuts for text that ICU need not see give ICU's results.
class CaseMappingTest : public QObject {
    Q_OBJECT

  private slots:
    void everyCodePointMapsAsIcuDoes() {
        int mismatches = 0;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            // Surrogates are not characters on their own; the table test has a row for a lone one.
            if (c >= 0xD800 && c <= 0xDFFF) {
                continue;
            }
            // Each character between ASCII letters, so that the shortcut sees mixed text.
            const QString text = QStringLiteral("aZ") + codePoint(c) + QStringLiteral("q");
            const QString upper = icuMapped(text, true);
            // The surrounding "a" and "q" mean the whole text never counts as upper case, so the
            // last comparison tries the character alone to reach the true answers too.
            const bool ok =
                text::upperCased(text) == upper &&
                text::lowerCased(text) == icuMapped(text, false) &&
                text::isUpperCased(text) == (upper == text) &&
                text::isUpperCased(codePoint(c)) == (icuMapped(codePoint(c), true) == codePoint(c));
            // Counts each mismatch but prints only the first five, so a broad failure does not
            // flood the log.
            if (!ok && ++mismatches <= 5) {
                qWarning("U+%04X maps differently", unsigned(c));
            }
        }
        QCOMPARE(mismatches, 0);
    }

    void textsAndLoneSurrogates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("lower");
        QTest::newRow("ascii") << QStringLiteral("Int. Kitchen") << QStringLiteral("INT. KITCHEN")
                               << QStringLiteral("int. kitchen");
        // The sharp s becomes SS, so six characters grow to seven and a mapping of one unit to one
        // unit would fail.
        QTest::newRow("sharp s grows") << QStringLiteral("stra\u00dfe") << QStringLiteral("STRASSE")
                                       << QStringLiteral("stra\u00dfe");
        QTest::newRow("dotted capital I, root locale")
            << QStringLiteral("\u0130i") << QStringLiteral("\u0130I") << QStringLiteral("i\u0307i");
        // A capital sigma at the end of a word becomes U+03C2 and not U+03C3, so lower-casing has
        // to look at the neighbours.
        QTest::newRow("final sigma")
            << QStringLiteral("\u039f\u03a3") << QStringLiteral("\u039f\u03a3")
            << QStringLiteral("\u03bf\u03c2");
        QTest::newRow("punctuation only")
            << QStringLiteral("\u2014 \u2019!") << QStringLiteral("\u2014 \u2019!")
            << QStringLiteral("\u2014 \u2019!");
        QString lone = QStringLiteral("ab");
        lone.insert(1, QChar(0xd800));
        QTest::newRow("lone high surrogate") << lone << QString() << QString();
    }
    void textsAndLoneSurrogates() {
        QFETCH(QString, text);
        QFETCH(QString, upper);
        QFETCH(QString, lower);
        // A null expected text, unlike an empty one, marks the row whose results are taken from
        // ICU.
        if (upper.isNull()) {
            upper = icuMapped(text, true);
            lower = icuMapped(text, false);
        }
        QCOMPARE(text::upperCased(text), upper);
        QCOMPARE(text::lowerCased(text), lower);
        QCOMPARE(text::isUpperCased(text), upper == text);
    }
};

VIVEVOD_REGISTER_TEST(CaseMappingTest);
#include "CaseMappingTest.moc"

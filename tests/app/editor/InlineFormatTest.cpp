/*
 * Checks emphasis markup in both directions: stars and underscores are parsed into attributed
 * runs, and the runs are written back as markup. Slots ending in _data fill tables, and Qt Test
 * calls the slot of the same name once per row. Base formats come from baseFor, and runsOf
 * flattens a parsed string so that a whole result fits in one table cell. The other slots cover
 * the layer underneath: setting traits on a format, escaping, and the map from markup positions to
 * text positions.
 */
#include "editor/engine/ElementStyle.h"
#include "editor/engine/InlineFormat.h"
#include "support/TestRegistry.h"

#include <QFont>
#include <QTest>

using namespace vivevod;

namespace {

// One line per run: the run's text and its traits, e.g. "b:B" or "a c:-".
QString runsOf(const AttributedString& s) {
    QStringList out;
    // The start of a run is the sum of the lengths before it, kept in at. For "a **b** c" the runs
    // start at 0, 2 and 3 of the text "a b c".
    for (qsizetype i = 0, at = 0; i < qsizetype(s.runs().size()); ++i) {
        const auto& run = s.runs()[std::size_t(i)];
        const EmphasisTraits t = InlineFormat::readTraits(run.attributes);
        QString traits;
        if (t.bold)
            traits += QLatin1Char('B');
        if (t.italic)
            traits += QLatin1Char('I');
        if (t.underline)
            traits += QLatin1Char('U');
        // The text goes in unescaped, so a colon of its own stays in the result: a bold "CUT TO:"
        // becomes "CUT TO::B". A string without runs gives an empty result, while a run of length
        // zero would show up as ":-".
        out.append(s.text().mid(at, run.length) + QLatin1Char(':') +
                   (traits.isEmpty() ? QStringLiteral("-") : traits));
        at += run.length;
    }
    return out.join(QLatin1Char('|'));
}

// The base may carry emphasis of its own. The tables below expect headings and transitions to read
// as bold and lyrics as italic, while action reads as plain.
TextAttributes baseFor(ElementType type) {
    return ElementStyle::attributes(type, false, false, nullptr);
}

}  // namespace

class InlineFormatTest : public QObject {
    Q_OBJECT

  private slots:
    // The third column is the normal form that serialize writes, which may differ from the markup
    // that was parsed.
    void parseAndSerialize_data() {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QString>("serialized");
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("bold word") << "a **b** c"
                                   << "a :-|b:B| c:-"
                                   << "a **b** c";
        QTest::newRow("bold italic") << "***x***"
                                     << "x:BI"
                                     << "***x***";
        // At "both" only bold opens and closes; italic stays open across all three runs, so its
        // star is written once at each end.
        QTest::newRow("italic around bold") << "*italic **both** italic*"
                                            << "italic :I|both:BI| italic:I"
                                            << "*italic **both** italic*";
        QTest::newRow("bold around italic") << "**bold *both* bold**"
                                            << "bold :B|both:BI| bold:B"
                                            << "**bold *both* bold**";
        // The nesting order of the source is not kept. Traits have no order once they are in a
        // run, so serialize uses its own, with the star outside the underscore.
        QTest::newRow("underline outside italic") << "_*a*_"
                                                  << "a:IU"
                                                  << "*_a_*";
        QTest::newRow("escaped star") << "a\\*b"
                                      << "a*b:-"
                                      << "a\\*b";
        // A backslash before an ordinary letter escapes nothing and stays in the text. Serialize
        // doubles it, and the doubled form parses back to one backslash, which keeps the second
        // pass stable.
        QTest::newRow("lone backslash") << "a\\b"
                                        << "a\\b:-"
                                        << "a\\\\b";
        // Here no character follows the backslash that it could escape, so it must be kept as text
        // and not be dropped or looked past.
        const QString backslash(QLatin1Char('\\'));
        QTest::newRow("backslash last")
            << QString(QStringLiteral("a") + backslash)
            << QString(QStringLiteral("a") + backslash + QStringLiteral(":-"))
            << QString(QStringLiteral("a") + backslash + backslash);
        // An underscore within a word is a marker too. The underline it opens runs to the end of
        // the text, and serialize then writes the missing closing marker.
        QTest::newRow("snake case") << "snake_case"
                                    << "snake:-|case:U"
                                    << "snake_case_";
        QTest::newRow("unclosed italic") << "*abc"
                                         << "abc:I"
                                         << "*abc*";
        // A marker pair with no text between or after it must leave no run behind, otherwise the
        // runs column would read ":B" here.
        QTest::newRow("markers only") << "**"
                                      << ""
                                      << "";
        // Bold is switched on after the last character, so it covers nothing and does not come
        // back as markup.
        QTest::newRow("trailing toggles") << "a**"
                                          << "a:-"
                                          << "a";
        QTest::newRow("three trailing") << "x***"
                                        << "x:-"
                                        << "x";
        QTest::newRow("plain") << "INT. ROOM - DAY"
                               << "INT. ROOM - DAY:-"
                               << "INT. ROOM - DAY";
        // The accent is a combining mark, and the emoji with its skin tone takes four UTF-16
        // units. Neither may be split or separated into runs of its own.
        QTest::newRow("plain with clusters") << QStringLiteral("Cafe\u0301 \U0001F44B\U0001F3FD")
                                             << QStringLiteral("Cafe\u0301 \U0001F44B\U0001F3FD:-")
                                             << QStringLiteral("Cafe\u0301 \U0001F44B\U0001F3FD");
        // The combining accent joins the star into one visible character, so the star does not
        // toggle italic, and serialize does not escape it either.
        QTest::newRow("star with accent is text")
            << QStringLiteral("*\u0301a") << QStringLiteral("*\u0301a:-")
            << QStringLiteral("*\u0301a");
    }

    void parseAndSerialize() {
        QFETCH(QString, markup);
        QFETCH(QString, runs);
        QFETCH(QString, serialized);
        const AttributedString parsed = InlineFormat::parse(markup, baseFor(ElementType::action));
        QCOMPARE(runsOf(parsed), runs);
        // Asking for the source offsets changes nothing of the text.
        std::vector<qsizetype> offsets;
        QCOMPARE(InlineFormat::parse(markup, baseFor(ElementType::action), &offsets), parsed);
        QCOMPARE(InlineFormat::serialize(parsed), serialized);
        // Stable from the second pass on.
        const AttributedString again =
            InlineFormat::parse(serialized, baseFor(ElementType::action));
        QCOMPARE(InlineFormat::serialize(again), serialized);
    }

    // Emphasis is written relative to the base font of the paragraph's type.
    void relativeToBaseFont_data() {
        // The type travels through the table as an int and is cast back to ElementType in the test
        // slot.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QString>("serialized");
        // The base is italic already, so the stars change nothing: the text stays one run, and the
        // markers are gone after serializing.
        QTest::newRow("lyric") << int(ElementType::lyric) << "la *la* la"
                               << "la la la:I"
                               << "la la la";
        // Only bold goes beyond the base, so only bold is written, although the second run is both
        // bold and italic.
        QTest::newRow("lyric bold") << int(ElementType::lyric) << "la **la**"
                                    << "la :I|la:BI"
                                    << "la **la**";
        QTest::newRow("heading") << int(ElementType::sceneHeading) << "INT. HOUSE"
                                 << "INT. HOUSE:B"
                                 << "INT. HOUSE";
        QTest::newRow("heading toggles add nothing")
            << int(ElementType::sceneHeading) << "**INT.** HOUSE"
            << "INT. HOUSE:B"
            << "INT. HOUSE";
        QTest::newRow("heading italic") << int(ElementType::sceneHeading) << "INT. *HOUSE*"
                                        << "INT. :B|HOUSE:BI"
                                        << "INT. *HOUSE*";
        QTest::newRow("transition") << int(ElementType::transition) << "CUT TO:"
                                    << "CUT TO::B"
                                    << "CUT TO:";
    }

    void relativeToBaseFont() {
        QFETCH(int, type);
        QFETCH(QString, markup);
        QFETCH(QString, runs);
        QFETCH(QString, serialized);
        const ElementType t = ElementType(type);
        const AttributedString parsed = InlineFormat::parse(markup, baseFor(t));
        QCOMPARE(runsOf(parsed), runs);
        // The base traits tell serialize which emphasis the paragraph has anyway. "INT. HOUSE"
        // reads as bold in a heading, yet it comes back without stars.
        QCOMPARE(InlineFormat::serialize(parsed, ElementStyle::baseTraits(t)), serialized);
    }

    // The flags of applyTraits are bold, italic, underline and preserve, in that order. With
    // preserve set, bold and italic of the base survive a false flag.
    void applyTraits() {
        TextAttributes bold = baseFor(ElementType::sceneHeading);
        QVERIFY(InlineFormat::readTraits(bold).bold);
        QVERIFY(
            !InlineFormat::readTraits(InlineFormat::applyTraits(bold, false, false, false, false))
                 .bold);
        QVERIFY(InlineFormat::readTraits(InlineFormat::applyTraits(bold, false, false, false, true))
                    .bold);
        const TextAttributes underlined = InlineFormat::applyTraits(bold, false, false, true, true);
        QVERIFY(InlineFormat::readTraits(underlined).underline);
        // Preserve does not extend to underline: a false flag removes it even here, where preserve
        // is true.
        QVERIFY(!InlineFormat::readTraits(
                     InlineFormat::applyTraits(underlined, false, false, false, true))
                     .underline);
        // Style 0 is Qt's value for no underline, so the presence of the property alone must not
        // count as underlined.
        TextAttributes zero;
        zero.setProperty(QTextFormat::TextUnderlineStyle, 0);
        QVERIFY(!InlineFormat::readTraits(zero).underline);
    }

    // Against setting each trait on a copy of the base, over bases that hold the traits in
    // every way a format can (absent, set, set to another value or stored as another type):
    // the same properties, of the same types.
    void applyTraitsAsSettingEachTrait() {
        // Setting an invalid QVariant clears the property, which gives the absent case. The
        // qlonglong entry holds the same number as Normal in another type, and 600 lies between
        // Normal and Bold.
        const std::vector<QVariant> weights = {QVariant(), QVariant(int(QFont::Normal)),
                                               QVariant(int(QFont::Bold)),
                                               QVariant(qlonglong(QFont::Normal)), QVariant(600)};
        const std::vector<QVariant> italics = {QVariant(), QVariant(true), QVariant(false),
                                               QVariant(0)};
        // Qt can record an underline under two different properties, so each entry names its key
        // along with the value.
        const std::vector<std::pair<int, QVariant>> underlines = {
            {QTextFormat::FontUnderline, QVariant()},
            {QTextFormat::FontUnderline, QVariant(true)},
            {QTextFormat::TextUnderlineStyle, QVariant(0)},
            {QTextFormat::TextUnderlineStyle, QVariant(int(QTextCharFormat::SingleUnderline))}};
        const auto expected = [](const TextAttributes& base, bool bold, bool italic, bool underline,
                                 bool preserve) {
            // The traits are read from the untouched base, before the setters below overwrite the
            // weight and the slant.
            const EmphasisTraits own = InlineFormat::readTraits(base);
            TextAttributes result = base;
            result.setFontWeight((preserve ? bold || own.bold : bold) ? QFont::Bold
                                                                      : QFont::Normal);
            result.setFontItalic(preserve ? italic || own.italic : italic);
            // This must come before setUnderlineStyle, which for a single underline also sets
            // FontUnderline; clearing it afterwards would lose that. Without underline, both
            // properties end up absent.
            result.clearProperty(QTextFormat::FontUnderline);
            if (underline) {
                result.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            } else {
                result.clearProperty(QTextFormat::TextUnderlineStyle);
            }
            return result;
        };
        for (const QVariant& weight : weights) {
            for (const QVariant& italic : italics) {
                for (const auto& [key, value] : underlines) {
                    TextAttributes base = baseFor(ElementType::action);
                    base.setProperty(QTextFormat::FontWeight, weight);
                    base.setProperty(QTextFormat::FontItalic, italic);
                    base.setProperty(key, value);
                    // The four low bits run through all 16 flag combinations: 9 is binary 1001, so
                    // bold and preserve are on, italic and underline off.
                    for (int flags = 0; flags < 16; ++flags) {
                        const bool b = flags & 1, i = flags & 2, u = flags & 4, p = flags & 8;
                        const TextAttributes got = InlineFormat::applyTraits(base, b, i, u, p);
                        const TextAttributes want = expected(base, b, i, u, p);
                        const QByteArray row =
                            QByteArray::number(flags) + ' ' + weight.metaType().name() + ' ' +
                            italic.metaType().name() + ' ' + QByteArray::number(key);
                        QVERIFY2(got == want, row.constData());
                        // QVariant compares numbers by value across types, so an int 400 equals a
                        // qlonglong 400 and the check above would pass. The types are therefore
                        // compared one by one. The map is held in a variable because both
                        // iterators must come from the same object.
                        const auto gotProperties = got.properties();
                        for (auto it = gotProperties.cbegin(); it != gotProperties.cend(); ++it) {
                            QVERIFY2(it.value().metaType() == want.property(it.key()).metaType(),
                                     row.constData());
                        }
                    }
                }
            }
        }
    }

    void escape() {
        QCOMPARE(InlineFormat::escape(QStringLiteral("a*b_c\\d")),
                 QStringLiteral("a\\*b\\_c\\\\d"));
    }

    // The offsets map let revision markup survive the removal of emphasis markers.
    void sourceOffsets() {
        std::vector<qsizetype> offsets;
        InlineFormat::parse(QStringLiteral("**Sam** \\*x"), baseFor(ElementType::action), &offsets);
        // The markup has 11 characters and the map has one entry more, for the end. Entry i is the
        // text position that belongs to markup position i.
        QCOMPARE(offsets.size(), std::size_t(12));
        QCOMPARE(offsets[0], qsizetype(0));
        // Markers take up no text, so the two opening stars and the "S" after them share position
        // 0.
        QCOMPARE(offsets[2], qsizetype(0));   // "S"
        QCOMPARE(offsets[7], qsizetype(3));   // " "
        // The backslash maps to the star it protects, at position 4 of "Sam *x".
        QCOMPARE(offsets[8], qsizetype(4));   // the escape
        QCOMPARE(offsets[10], qsizetype(5));  // "x"
        // The end entry equals the text length, so a range that reaches the end of the markup can
        // be mapped as well.
        QCOMPARE(offsets[11], qsizetype(6));
    }
};

// The class has Q_OBJECT and is defined in a .cpp, so its moc output is included here, after the
// definition it refers to.
VIVEVOD_REGISTER_TEST(InlineFormatTest);
#include "InlineFormatTest.moc"

/*
 * Checks scene numbering from tables. resolve turns a list of optional forced numbers into the
 * numbers shown, and extractForced and stripForced split a heading into its #number# and the
 * remaining text. The resolve rows pack each list into one string cell, which entries and numbers
 * unpack before the comparison. Each data function feeds the test of the same name without _data.
 */
#include "model/SceneNumbering.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

using Entries = std::vector<std::optional<QString>>;

// A table cell lists the entries separated by "|"; "none" is an absent entry.
Entries entries(const QString& cell) {
    Entries result;
    // Splitting an empty string gives one empty part, so without this the empty list would become
    // a list with one blank entry.
    if (cell.isEmpty()) {
        return result;
    }
    for (const QString& part : cell.split(u'|')) {
        if (part == QLatin1String("none")) {
            result.push_back(std::nullopt);
        } else {
            result.push_back(part);
        }
    }
    return result;
}

// Unpacks the expected side. Parts stay plain text here, so "none" has no special meaning.
std::vector<QString> numbers(const QString& cell) {
    if (cell.isEmpty()) {
        return {};
    }
    const QStringList parts = cell.split(u'|');
    return std::vector<QString>(parts.begin(), parts.end());
}

}  // namespace

// Needed for the number column of forcedNumbers; the macro specializes a Qt template, so it stays
// outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class SceneNumberTest : public QObject {
    Q_OBJECT

  private slots:
    void resolve_data() {
        QTest::addColumn<QString>("forced");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty list") << QString() << QString();
        QTest::newRow("all automatic") << "none|none|none"
                                       << "1|2|3";
        // A forced integer sets the counter: after 5 the next automatic number is 6.
        QTest::newRow("integer restarts") << "none|5|none"
                                          << "1|5|6";
        // 12A is not an integer, so it is shown but the counter stays at 1 and the next scene gets
        // 2.
        QTest::newRow("letters keep counter") << "none|12A|none"
                                              << "1|12A|2";
        // The counter follows the last forced integer even downwards: 10, 11, then 3 and 4.
        // Numbers may therefore repeat within a script.
        QTest::newRow("numbering goes back") << "10|none|3|none"
                                             << "10|11|3|4";
        // The entry holds only a space, a no-break space and a tab. It counts as absent and takes
        // 2.
        QTest::newRow("blank entry is automatic") << "none| \u00A0\t|none"
                                                  << "1|2|3";
        // Zero is shown but does not restart the counter, otherwise the next number would be 1 and
        // not 2. The negative row below follows the same rule.
        QTest::newRow("zero") << "none|0|none"
                              << "1|0|2";
        QTest::newRow("negative") << "none|-4|none"
                                  << "1|-4|2";
        // Shown as typed, sign included, yet read as 9, so 10 follows. Leading zeros behave alike:
        // 007 is shown and 8 follows.
        QTest::newRow("plus sign") << "none|+9|none"
                                   << "1|+9|10";
        QTest::newRow("leading zeros") << "none|007|none"
                                       << "1|007|8";
        QTest::newRow("trimmed") << "none|  7\t|none"
                                 << "1|7|8";
        // Spaces and tabs around a number are trimmed, a line break is not. "\n7" is therefore no
        // integer, and the counter goes from 1 to 2.
        QTest::newRow("line breaks kept") << "none|\n7|none"
                                          << "1|\n7|2";
        QTest::newRow("sign alone") << "none|+|none"
                                    << "1|+|2";
        // Only ASCII digits count as an integer; a full-width seven is shown and leaves the
        // counter alone.
        QTest::newRow("full-width digits are not plain") << "none|\uFF17|none"
                                                         << "1|\uFF17|2";
        QTest::newRow("duplicates kept") << "2|none|none"
                                         << "2|3|4";
        // Beyond the signed 64-bit range: shown, counter unchanged.
        QTest::newRow("too large to read") << "none|9223372036854775808|none"
                                           << "1|9223372036854775808|2";
        QTest::newRow("too small to read") << "none|-9223372036854775809|none"
                                           << "1|-9223372036854775809|2";
        // The counter goes on past the signed limit instead of wrapping.
        QTest::newRow("largest forced integer")
            << "9223372036854775807|none|none"
            << "9223372036854775807|9223372036854775808|9223372036854775809";
        QTest::newRow("automatic reaches the signed limit")
            << "9223372036854775806|none|none"
            << "9223372036854775806|9223372036854775807|9223372036854775808";
        // A forced integer still resets the counter once it has passed the signed range.
        QTest::newRow("restart after the limit") << "9223372036854775807|none|3|none"
                                                 << "9223372036854775807|9223372036854775808|3|4";
    }

    void resolve() {
        QFETCH(QString, forced);
        QFETCH(QString, expected);
        QCOMPARE(SceneNumbering::resolve(entries(forced)), numbers(expected));
    }

    void forcedNumbers_data() {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<std::optional<QString>>("number");
        QTest::addColumn<QString>("stripped");

        const QString base = QStringLiteral("INT. HOUSE - DAY");
        QTest::newRow("letters") << base + " #12A#" << std::optional<QString>("12A") << base;
        QTest::newRow("trailing spaces")
            << base + " #12A#   " << std::optional<QString>("12A") << base;
        QTest::newRow("trailing line break") << base + " #12A#\n"
                                             << std::optional<QString>("12A") << base;
        // Spaces next to the # signs are dropped, the one between 12 and A stays.
        QTest::newRow("inner spaces kept")
            << base + " # 12 A #" << std::optional<QString>("12 A") << base;
        QTest::newRow("lower case kept")
            << base + " #12a#" << std::optional<QString>("12a") << base;
        QTest::newRow("punctuation")
            << base + " #A-1.(B)#" << std::optional<QString>("A-1.(B)") << base;
        QTest::newRow("after a tab") << base + "\t#4#" << std::optional<QString>("4") << base;
        // Only the group at the end is the number. The earlier #1# remains part of the heading
        // text.
        QTest::newRow("last of two groups")
            << base + " #1# #2#" << std::optional<QString>("2") << base + " #1#";
        QTest::newRow("only a number")
            << QStringLiteral("#5#") << std::optional<QString>("5") << QString();
        QTest::newRow("leading spaces stay")
            << QStringLiteral("  EXT. ROOF #5#") << std::optional<QString>("5")
            << QStringLiteral("  EXT. ROOF");
        // The emoji takes two UTF-16 units in a QString, so a position counted in characters would
        // cut the heading in the wrong place.
        QTest::newRow("offsets past non-BMP text")
            << QStringLiteral("INT. \U0001F600 CAF\u00C9 #9#") << std::optional<QString>("9")
            << QStringLiteral("INT. \U0001F600 CAF\u00C9");

        // The rows from here on hold no valid number: extraction gives nothing and the heading
        // must come back unchanged.
        const std::optional<QString> none;
        // A group must follow white space or start the heading; here it touches a word.
        QTest::newRow("glued to a word")
            << QStringLiteral("INT. HOUSE#12#") << none << QStringLiteral("INT. HOUSE#12#");
        QTest::newRow("words after") << base + " #12# LATER" << none << base + " #12# LATER";
        // A hyphen is allowed inside, as in A-1.(B), but not as the first character.
        QTest::newRow("leading hyphen") << base + " #-1#" << none << base + " #-1#";
        QTest::newRow("space only") << base + " # #" << none << base + " # #";
        QTest::newRow("empty group") << base + " ##" << none << base + " ##";
        QTest::newRow("underscore") << base + " #1_2#" << none << base + " #1_2#";
        QTest::newRow("slash") << base + " #1/2#" << none << base + " #1/2#";
        QTest::newRow("tab inside") << base + " #1\t2#" << none << base + " #1\t2#";
        // Trailing spaces go only together with a number; compare the "trailing spaces" row above.
        QTest::newRow("no number, trailing spaces kept") << base + "   " << none << base + "   ";
    }

    void forcedNumbers() {
        QFETCH(QString, heading);
        QFETCH(std::optional<QString>, number);
        QFETCH(QString, stripped);
        // Both functions get the same heading, so they have to agree on whether a number is there
        // and where it begins.
        QCOMPARE(SceneNumbering::extractForced(heading), number);
        QCOMPARE(SceneNumbering::stripForced(heading), stripped);
    }
};

VIVEVOD_REGISTER_TEST(SceneNumberTest);
#include "SceneNumberTest.moc"

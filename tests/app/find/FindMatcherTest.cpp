/*
 * Checks FindMatcher through its static calls: findMatches for literal and pattern searches and
 * their errors, then replacementText for the text that a match is replaced with. The literal cases
 * are table rows fed to one test body, while the others call the matcher directly. Small helpers
 * build the options for each mode and turn a failed search into a value that can still be
 * compared. Expected matches are written as {start, length} pairs counted in QChars. No case
 * depends on another.
 */
#include "find/FindMatcher.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QTest>

using namespace vivevod;

// QFETCH and addColumn can only carry types known to Qt's metatype system. The macro has to stand
// at global scope, and since Ranges below is an alias of this same vector type, the one
// declaration covers it.
Q_DECLARE_METATYPE(std::vector<vivevod::TextRange>)

namespace {

using Ranges = std::vector<TextRange>;

// Options is filled by position: query, ignore case, whole word, pattern. The last flag is the
// only difference between this helper and regex().
FindMatcher::Options literal(const QString& query, bool caseInsensitive = true,
                             bool wholeWord = false) {
    return FindMatcher::Options{query, caseInsensitive, wholeWord, false};
}

FindMatcher::Options regex(const QString& query, bool caseInsensitive = true,
                           bool wholeWord = false) {
    return FindMatcher::Options{query, caseInsensitive, wholeWord, true};
}

// A failed search comes back as the single range {-1, -1}. No expected list holds that value, so
// an error can't pass for a search that found nothing, which gives an empty list.
Ranges find(const QString& text, const FindMatcher::Options& options) {
    auto found = FindMatcher::findMatches(text, options);
    return found ? *found : Ranges{{-1, -1}};
}

}  // namespace

class FindMatcherTest : public QObject {
    Q_OBJECT

  private slots:
    void literalMatches_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("caseInsensitive");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<Ranges>("expected");
        QTest::newRow("case ignored") << "Bob saw BOB"
                                      << "bob" << true << false << Ranges{{0, 3}, {8, 3}};
        QTest::newRow("case kept") << "Bob saw BOB"
                                   << "BOB" << false << false << Ranges{{8, 3}};
        // The search goes on one character after the start of a match, not after its end: in
        // "xaaay" the pair at 1 and the pair at 2 share the middle "a", and both are reported.
        QTest::newRow("overlapping") << "xaaay"
                                     << "aa" << true << false << Ranges{{1, 2}, {2, 2}};
        // The query holds a backslash and an n as two characters, while the text holds one real
        // line break. The match therefore has 3 + 1 + 4 = 8 characters.
        QTest::newRow("backslash-n is a paragraph end")
            << "DAY\nMARA"
            << "day\\nmara" << true << false << Ranges{{0, 8}};
        QTest::newRow("whole word: inside a word") << "cats cat"
                                                   << "cat" << true << true << Ranges{{5, 3}};
        QTest::newRow("whole word: underscore") << "_cat cat_"
                                                << "cat" << true << true << Ranges{};
        QTest::newRow("whole word: punctuation and ends")
            << "cat, (cat)"
            << "cat" << true << true << Ranges{{0, 3}, {6, 3}};
        // The first word ends in one composed character and the second in "e" plus a combining
        // accent. The same query finds both, and each length is that of the text found: 4 for the
        // first, 5 for the second.
        QTest::newRow("canonical equivalence")
            << QString::fromUtf8("caf\u00e9 cafe\u0301") << QString::fromUtf8("CAFE\u0301") << true
            << false << Ranges{{0, 4}, {5, 5}};
        QTest::newRow("a base letter needs its marks")
            << QString::fromUtf8("cafe\u0301") << "cafe" << true << false << Ranges{};
        QTest::newRow("empty text") << ""
                                    << "a" << true << false << Ranges{};
        QTest::newRow("empty query") << "abc"
                                     << "" << true << false << Ranges{};
    }

    void literalMatches() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(bool, caseInsensitive);
        QFETCH(bool, wholeWord);
        QFETCH(Ranges, expected);
        QCOMPARE(find(text, literal(query, caseInsensitive, wholeWord)), expected);
    }

    void regularExpressions() {
        QCOMPARE(find("Int. int. EXT.", regex("int\\.")), (Ranges{{0, 4}, {5, 4}}));
        QCOMPARE(find("Int. int.", regex("int\\.", false)), (Ranges{{5, 4}}));
        // The two characters backslash-n are the pattern's own escape.
        QCOMPARE(find("a\nb", regex("a\\nb")), (Ranges{{0, 3}}));
        // The whole-word rule applies to pattern matches too.
        QCOMPARE(find("cats cat", regex("cat", true, true)), (Ranges{{5, 3}}));
        // Anchors refer to the whole text; a dot stops at a line break.
        QCOMPARE(find("ab\nab", regex("^ab")), (Ranges{{0, 2}}));
        QCOMPARE(find("a\nb", regex("a.b")), Ranges{});
    }

    void patternErrors() {
        auto unclosed = FindMatcher::findMatches(QStringLiteral("text"), regex("(ab"));
        QVERIFY(!unclosed);
        QVERIFY2(unclosed.error().contains(QLatin1String("parenthes")),
                 qPrintable(unclosed.error()));
        // A pattern that backtracks without end is given up and reported, within the bound.
        const QString text = QString(40, QLatin1Char('a')) + QLatin1Char('!');
        QElapsedTimer clock;
        clock.start();
        auto runaway = FindMatcher::findMatches(text, regex("(a+)+$"));
        QVERIFY(!runaway);
        QVERIFY(runaway.error().contains(QLatin1String("too long")));
        QVERIFY(clock.elapsed() < 10 * FindMatcher::searchTimeLimitMs);
    }

    void replacementTexts() {
        // Ranges in this text: {0, 8} is "MARA: hi", {10, 7} is "BOB: yo", and {4, 2} is the colon
        // and the blank, where the pattern finds no word.
        const QString text = QStringLiteral("MARA: hi. BOB: yo.");
        // Each match expands its own groups, and the pattern sees the match alone.
        const auto options = regex("(\\w+): (\\w+)");
        QCOMPARE(FindMatcher::replacementText(text, {0, 8}, "$2 to $1", options),
                 QStringLiteral("hi to MARA"));
        QCOMPARE(FindMatcher::replacementText(text, {10, 7}, "$2 to $1", options),
                 QStringLiteral("yo to BOB"));
        // The template reaches the matcher as \$1: the backslash makes the dollar sign plain text,
        // so no group is put in.
        QCOMPARE(FindMatcher::replacementText(text, {10, 7}, "\\$1", options),
                 QStringLiteral("$1"));
        // No match inside the range, or a bad pattern: the template as it stands.
        QCOMPARE(FindMatcher::replacementText(text, {4, 2}, "$1", options), QStringLiteral("$1"));
        QCOMPARE(FindMatcher::replacementText(text, {0, 4}, "$1", regex("(")),
                 QStringLiteral("$1"));
        // Literal mode: backslash-n is a line break.
        QCOMPARE(FindMatcher::replacementText(text, {0, 4}, "A\\nB", literal("MARA")),
                 QStringLiteral("A\nB"));
    }
};

VIVEVOD_REGISTER_TEST(FindMatcherTest);
#include "FindMatcherTest.moc"

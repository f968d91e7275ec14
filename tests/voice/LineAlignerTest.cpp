/*
 * Checks the aligner from the bottom up: splitting a line into words and keys, locating those
 * words in the text, scoring a heard word against an expected one, and then following spoken
 * phrases through a line. The later tests build on the earlier rules, since alignment compares
 * keys and accepts words that are only similar. The aligner itself is constant. Progress lives in
 * a state that the caller passes in and replaces with the returned one.
 */
#include "LineAligner.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using AlignState = LineAligner::State;

namespace {

// Uses the same two trailing values as the alignment rows, with the window fixed at 6.
LineAligner rehearsal(const QString& text) {
    return LineAligner(text, 6, 0.75, 0.6);
}

QStringList keys(const QString& text) {
    QStringList out;
    for (const auto& w : LineAligner::words(text)) {
        out << w.key;
    }
    return out;
}

}  // namespace

class LineAlignerTest : public QObject {
    Q_OBJECT

  private slots:
    // Em and en dashes separate words, while a hyphen or a full stop inside a word just vanishes,
    // as in "xray" and "no9". A run of punctuation alone yields no word rather than an empty key.
    void tokensAndKeys_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("punctuation dropped")
            << "Well, I... never!" << QStringList{"well", "i", "never"};
        QTest::newRow("dashes split")
            << "wait\u2014what\u2013now" << QStringList{"wait", "what", "now"};
        QTest::newRow("runs of separators") << "  a \t\n b  " << QStringList{"a", "b"};
        QTest::newRow("punctuation only") << "... --" << QStringList{};
        QTest::newRow("typographic apostrophe") << "Don\u2019t" << QStringList{"don't"};
        QTest::newRow("contractions") << "Gonna wanna gotta 'cause cause OK yeah yep nah"
                                      << QStringList{"going", "want", "got", "because", "because",
                                                     "okay",  "yes",  "yes", "no"};
        // The replacement needs the whole key to match, so the "gonna" at the start of "gonnabe"
        // is left alone.
        QTest::newRow("contraction only whole") << "gonnabe okay" << QStringList{"gonnabe", "okay"};
        // Accents keep the form they came in: the combining accent stays a separate character and
        // the precomposed capital becomes a precomposed small letter.
        QTest::newRow("letters, marks, digits")
            << "Caf\u0065\u0301 No.9 \u00c9T\u00c9"
            << QStringList{"caf\u0065\u0301", "no9", "\u00e9t\u00e9"};
        QTest::newRow("full lowercasing")
            << "STRASSE \u0130stanbul" << QStringList{"strasse", "i\u0307stanbul"};
        QTest::newRow("hyphen inside a word dropped") << "x-ray" << QStringList{"xray"};
    }
    void tokensAndKeys() {
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        // The fetched variable `keys` hides the helper of that name, hence the `::`.
        QCOMPARE(::keys(text), keys);
    }

    // Range i is the text of word i; separators and surrogates are walked unit by unit.
    void rangesMatchWords_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "I never said that, about you.";
        QTest::newRow("dashes and punctuation") << "\u2014 so\u2014 ... fine \u2013 \"ok\"";
        // Ranges count UTF-16 units, as `mid` does. The first emoji takes two, so "hi" starts at
        // 3, and the bold A with "bc" starts at 6 and is 4 long.
        QTest::newRow("surrogate pairs") << "\U0001F600 hi \U0001D400bc \U0001F600";
        QTest::newRow("empty") << "";
    }
    void rangesMatchWords() {
        QFETCH(QString, text);
        const auto words = LineAligner::words(text);
        const auto ranges = LineAligner::wordRanges(text);
        // A failed comparison leaves the test here, which keeps the indexing of `ranges` below in
        // bounds.
        QCOMPARE(ranges.size(), words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            QCOMPARE(text.mid(ranges[i].location, ranges[i].length), words[i].original);
        }
    }

    void similarity_data() {
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<double>("score");
        QTest::newRow("equal") << "remember"
                               << "remember" << 1.0;
        QTest::newRow("empty heard") << ""
                                     << "x" << 0.0;
        QTest::newRow("prefix") << "remem"
                                << "remember" << 0.9;
        QTest::newRow("prefix of three") << "rem"
                                         << "remember" << 0.9;
        // Too short for the prefix score of 0.9, so edits decide: 6 missing letters out of 8 give
        // 1 - 6/8 = 0.25.
        QTest::newRow("two letters fall to edits") << "re"
                                                   << "remember" << 0.25;
        // Only the heard word can be the prefix. Here 2 extra letters over the longer length of 10
        // give 0.8.
        QTest::newRow("longer heard no prefix credit") << "remembered"
                                                       << "remember" << 0.8;
        QTest::newRow("substitution") << "cat"
                                      << "bat" << 1.0 - 1.0 / 3.0;
        // One character each: an e with its combining accent is one grapheme.
        QTest::newRow("graphemes") << "cafe"
                                   << "caf\u0065\u0301" << 0.75;
    }
    // In the graphemes row one of four characters differs, giving 0.75. Counted by code units,
    // "cafe" would be a prefix of the other word and score 0.9.
    void similarity() {
        QFETCH(QString, heard);
        QFETCH(QString, expected);
        QFETCH(double, score);
        QCOMPARE(LineAligner::similarity(heard, expected), score);
    }

    // Each row feeds phrases one after another to a fresh state of "I never said that about
    // you" (or the row's line) and checks the state after.
    void alignment_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("window");
        QTest::addColumn<QStringList>("phrases");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QList<int>>("matched");
        QTest::addColumn<int>("strays");
        QTest::addColumn<int>("pending");  // -1: none
        const QString six = "I never said that about you";
        QTest::newRow("in order") << six << 6 << QStringList{"i never said"} << 3
                                  << QList<int>{0, 1, 2} << 0 << -1;
        // Words 0 and 1 are jumped over: they stay out of `matched`, yet the cursor moves past
        // them and no stray is counted.
        QTest::newRow("exact skip ahead")
            << six << 6 << QStringList{"said"} << 3 << QList<int>{2} << 0 << -1;
        QTest::newRow("stray") << six << 6 << QStringList{"banana i"} << 1 << QList<int>{0} << 1
                               << -1;
        // "abou" resembles word 4, but a distant inexact match is only held as pending. The cursor
        // stays put, and the word is not a stray.
        QTest::newRow("inexact far waits")
            << six << 6 << QStringList{"abou"} << 0 << QList<int>{} << 0 << 4;
        // The pending word survives into the next phrase, where "you" at 5 confirms "about" at 4.
        // Both are then matched and the cursor lands on 6.
        QTest::newRow("confirmed next")
            << six << 6 << QStringList{"abou", "you"} << 6 << QList<int>{4, 5} << 0 << -1;
        // Confirmation may also skip one word: "now" at 6 confirms 4, and 5 remains unmatched.
        QTest::newRow("confirmed two after")
            << "I never said that abou you now" << 8 << QStringList{"about now"} << 7
            << QList<int>{4, 6} << 0 << -1;
        QTest::newRow("near word clears pending")
            << six << 6 << QStringList{"abou never"} << 2 << QList<int>{1} << 0 << -1;
        // "andd" scores 1 - 1/4 = 0.75 against both word 0 and word 3. The nearer one wins and is
        // matched at once, without pending.
        QTest::newRow("tie goes to nearer")
            << "and the cat and" << 6 << QStringList{"andd"} << 1 << QList<int>{0} << 0 << -1;
        QTest::newRow("window zero")
            << six << 0 << QStringList{"i never"} << 0 << QList<int>{} << 2 << -1;
        // "you" is word 5, outside a window of 2 from the start, so it counts as a stray although
        // the line contains it.
        QTest::newRow("window limits reach")
            << six << 2 << QStringList{"you"} << 0 << QList<int>{} << 1 << -1;
        // Once the cursor has passed the last word, further speech changes nothing, not even the
        // stray count.
        QTest::newRow("passed line ignores")
            << six << 6 << QStringList{"i never said that about you", "again"} << 6
            << QList<int>{0, 1, 2, 3, 4, 5} << 0 << -1;
        QTest::newRow("contraction meets word")
            << "I'm going, okay?" << 6 << QStringList{"i'm gonna ok"} << 3 << QList<int>{0, 1, 2}
            << 0 << -1;
        QTest::newRow("no words") << "..." << 6 << QStringList{"anything"} << 0 << QList<int>{} << 0
                                  << -1;
    }
    void alignment() {
        QFETCH(QString, line);
        QFETCH(int, window);
        QFETCH(QStringList, phrases);
        const LineAligner aligner(line, window, 0.75, 0.6);
        AlignState state;
        for (const auto& phrase : phrases) {
            // Each phrase starts from the state the previous one returned, so pending matches and
            // strays carry over.
            state = aligner.align(state, phrase);
        }
        QTEST(int(state.cursor), "cursor");
        QFETCH(QList<int>, matched);
        QCOMPARE(std::set<std::int64_t>(matched.begin(), matched.end()), state.matched);
        QTEST(int(state.strays), "strays");
        QFETCH(int, pending);
        // Word indexes start at 0, so -1 cannot be mistaken for a real pending word.
        QCOMPARE(int(state.pending.value_or(-1)), pending);
    }

    // A line without words counts as complete from the start, but it has no last word to be on. In
    // a one-word line `isOnLastWord` is false both before and after the word is heard.
    void progressQueries() {
        const auto none = rehearsal("... --");
        QCOMPARE(none.fraction({}), 1.0);
        QVERIFY(none.isDone({}));
        QVERIFY(none.isLastWordMatched({}));
        QVERIFY(!none.isOnLastWord({}));

        const auto one = rehearsal("Hello!");
        QVERIFY(!one.isOnLastWord({}));
        const auto heard = one.align({}, "hello");
        QVERIFY(!one.isOnLastWord(heard));
        QVERIFY(one.isLastWordMatched(heard));

        const auto ten = rehearsal("one two three four five six seven eight nine ten");
        auto s = ten.align({}, "one two three four five");
        QCOMPARE(ten.fraction(s), 0.5);
        QVERIFY(!ten.isDone(s));
        // Five of ten words is 0.5 and not yet done; the sixth brings it to 0.6, which is. Being
        // done therefore says nothing about having reached the last word.
        s = ten.align(s, "six");
        QVERIFY(ten.isDone(s));
        QVERIFY(!ten.isOnLastWord(s));
        // Nine words heard leave the tenth as the next one expected: on the last word, but not yet
        // matched.
        s = ten.align(s, "seven eight nine");
        QVERIFY(ten.isOnLastWord(s));
        QVERIFY(!ten.isLastWordMatched(s));
        s = ten.align(s, "ten");
        QVERIFY(ten.isLastWordMatched(s));
    }
};

VIVEVOD_REGISTER_TEST(LineAlignerTest);
#include "LineAlignerTest.moc"

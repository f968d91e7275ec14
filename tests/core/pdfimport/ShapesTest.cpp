/*
 * Checks the text patterns and small parsers that tell what a line of a script is: cue, heading,
 * transition, number, date or prose. Three of the tests run from tables, where a slot ending in
 * _data fills rows that the slot of the same name fetches by column name. The remaining tests
 * compare the quick answers of Shapes::matches with the plain ICU engine over a grid of patterns
 * and lines, and feed in very long lines that could make matching slow.
 */
#include "pdfimport/Shapes.h"

#include "support/TestRegistry.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace vivevod;

class ShapesTest : public QObject {
    Q_OBJECT

  private slots:
    void looksLikeCue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cue");

        QTest::newRow("name") << QStringLiteral("JOHN") << true;
        QTest::newRow("extension") << QStringLiteral("JOHN (V.O.)") << true;
        QTest::newRow("caret") << QStringLiteral("MARY ^") << true;
        // A full stop is fine within initials but not after a whole name, which the next row
        // rejects.
        QTest::newRow("initials") << QStringLiteral("J.D.") << true;
        QTest::newRow("full stop") << QStringLiteral("JOHN.") << false;
        QTest::newRow("one letter") << QStringLiteral("J") << false;
        QTest::newRow("heading") << QStringLiteral("INT. HOUSE - DAY") << false;
        QTest::newRow("transition") << QStringLiteral("CUT TO:") << false;
        // Inner full stops pass after titles such as MR. and after single initials. The row
        // "sentences" has them after ordinary words and is rejected although it is all capitals.
        QTest::newRow("honorifics") << QStringLiteral("MR. AND MRS. SMITH") << true;
        QTest::newRow("doctor and initial") << QStringLiteral("DR. J. SMITH") << true;
        QTest::newRow("sentences") << QStringLiteral("THE SUN. IT RISES. SLOWLY") << false;
        // Lower case is allowed inside the trailing parentheses as long as the name is in
        // capitals; "Mary (walks)" below has it in the name as well and fails.
        QTest::newRow("lower-case extension") << QStringLiteral("MARY (cont'd)") << true;
        QTest::newRow("prose") << QStringLiteral("Mary walks in.") << false;
        QTest::newRow("prose with parenthesis") << QStringLiteral("Mary (walks)") << false;
        // One character over the limit of 40.
        QTest::newRow("41 capitals") << QString(41, u'A') << false;
        // The limit of 40 applies once a trailing parenthetical is removed.
        QTest::newRow("40 capitals and extension")
            << QString(25, u'A') + QStringLiteral(" (CONT'D)") << true;
        QTest::newRow("exclamation") << QStringLiteral("NO!") << false;
    }

    void looksLikeCue() {
        QFETCH(QString, text);
        QFETCH(bool, cue);
        QCOMPARE(Shapes::looksLikeCue(text), cue);
    }

    void shapes_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");

        // Builds the row name from shape and text, as in "number: 12A", so a failure shows which
        // line was wrong. The text goes in as an argument and not as the format, so a percent sign
        // in it would do no harm.
        const auto row = [](const char* shape, const QString& text, bool matches) {
            QTest::addRow("%s: %s", shape, qPrintable(text))
                << QString::fromLatin1(shape) << text << matches;
        };
        row("heading", QStringLiteral("INT. HOUSE - DAY"), true);
        row("heading", QStringLiteral("12A INT. HOUSE"), true);
        row("heading", QStringLiteral("OMITTED: INT. HOUSE"), true);
        row("heading", QStringLiteral("INT/EXT. CAR - MOVING"), true);
        row("heading", QStringLiteral("SCENE 4 - EXT. ROAD"), true);
        // Starting with INT is not enough to make a heading.
        row("heading", QStringLiteral("INTERIOR"), false);
        row("heading", QStringLiteral("int. house"), false);
        row("transition", QStringLiteral("CUT TO:"), true);
        row("transition", QStringLiteral("FADE OUT."), true);
        row("transition", QStringLiteral("SMASH CUT TO BLACK"), true);
        row("transition", QStringLiteral("BACK TO:"), true);
        row("transition", QStringLiteral("INTERCUT WITH:"), true);
        // Case counts here, as it does for headings: the same words in capitals match above.
        row("transition", QStringLiteral("Cut to:"), false);
        row("marker", QStringLiteral("(MORE)"), true);
        row("marker", QStringLiteral("(CONT'D)"), true);
        row("marker", QStringLiteral("(CONTD)"), true);
        // The marker takes MORE and the short forms of CONT'D when they stand alone, but not the
        // full word. The suffix after a name, in the next row, does take it.
        row("marker", QStringLiteral("(CONTINUED)"), false);
        row("contd", QStringLiteral("JOHN (CONTINUED)"), true);
        // PDF text often carries the typographic apostrophe U+2019, so it has to match like the
        // plain one.
        row("contd", QStringLiteral(u"JOHN (CONT\u2019D)"), true);
        row("contd", QStringLiteral("JOHN (V.O.)"), false);
        row("number", QStringLiteral("12"), true);
        row("number", QStringLiteral("12A"), true);
        row("number", QStringLiteral("12."), true);
        row("number", QStringLiteral("A12"), true);
        row("number", QStringLiteral("12.1"), true);
        // The letter must touch the digits; a space between them ends the match.
        row("number", QStringLiteral("12 A"), false);
        row("page", QStringLiteral("page 3"), true);
        row("page", QStringLiteral("p.12."), true);
        // Five digits are too many for a page number.
        row("page", QStringLiteral("12345"), false);
        row("date", QStringLiteral("Draft 3/14/2024"), true);
        // A date with the year first and dashes is not recognised, while the slashed form is found
        // even after other words.
        row("date", QStringLiteral("2024-03-14"), false);
    }

    void shapes() {
        QFETCH(QString, shape);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        // The map holds the addresses of patterns that the accessors return by reference, so it
        // copies no pattern.
        const std::map<QString, const icu::RegexPattern*> patterns = {
            {QStringLiteral("heading"), &Shapes::sceneHeadingShape()},
            {QStringLiteral("transition"), &Shapes::transitionShape()},
            {QStringLiteral("marker"), &Shapes::continuationMarkerShape()},
            {QStringLiteral("contd"), &Shapes::contdSuffixShape()},
            {QStringLiteral("number"), &Shapes::sceneNumberShape()},
            {QStringLiteral("page"), &Shapes::pageNumberShape()},
            {QStringLiteral("date"), &Shapes::dateShape()},
        };
        // With at(), a misspelt shape name in the table throws instead of yielding a null pattern.
        QCOMPARE(Shapes::matches(*patterns.at(shape), text), matches);
    }

    void splitSceneNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("number");  // empty: none
        QTest::addColumn<QString>("heading");

        QTest::newRow("both ends") << QStringLiteral("12 INT. HOUSE - DAY 12")
                                   << QStringLiteral("12") << QStringLiteral("INT. HOUSE - DAY");
        // The trailing 13 differs from the leading 12, so it stays in the heading; only an equal
        // number at the end is taken off. The full stop after 12 is dropped with the number.
        QTest::newRow("different ends")
            << QStringLiteral("12. INT. HOUSE - DAY 13") << QStringLiteral("12")
            << QStringLiteral("INT. HOUSE - DAY 13");
        // Without a leading number nothing is split, and the trailing 12 is left in the text.
        QTest::newRow("trailing only") << QStringLiteral("INT. HOUSE - DAY 12") << QString()
                                       << QStringLiteral("INT. HOUSE - DAY 12");
        // The dash after the leading number is dropped, and letters count when the two ends are
        // compared.
        QTest::newRow("lettered") << QStringLiteral("4A- EXT. ROAD 4A") << QStringLiteral("4A")
                                  << QStringLiteral("EXT. ROAD");
    }

    void splitSceneNumbers() {
        QFETCH(QString, text);
        QFETCH(QString, number);
        QFETCH(QString, heading);
        const auto [foundNumber, foundHeading] = Shapes::splitSceneNumbers(text);
        QCOMPARE(foundNumber.value_or(QString()), number);
        // value_or turns a missing number into an empty string, so the comparison above cannot
        // tell the two apart. This one makes sure that "none" is a missing value.
        QCOMPARE(foundNumber.has_value(), !number.isEmpty());
        QCOMPARE(foundHeading, heading);
    }

    void looksLikeProse() {
        QVERIFY(Shapes::looksLikeProse(QStringLiteral("She waits.")));
        // The capital need not be ASCII: U+00C9 is an accented E.
        QVERIFY(Shapes::looksLikeProse(QStringLiteral(u"\u00C9tienne arrives.")));
        // A line that opens with a quotation mark is not prose here, even though lower-case words
        // follow.
        QVERIFY(!Shapes::looksLikeProse(QStringLiteral("\"Stop,\" she says.")));
        QVERIFY(!Shapes::looksLikeProse(QStringLiteral("STOP")));
        QVERIFY(!Shapes::looksLikeProse(QString()));
    }

    // The quick character tests that spare most lines the engine never change an answer: every
    // pattern answers each of these lines as the engine alone does, including line ends after
    // "$", digits of other scripts, lower case and lines that only just match.
    void answersAsTheEngineAlone() {
        // A pattern added to Shapes with a quick test of its own belongs in this list too, or its
        // shortcut goes unchecked.
        const std::vector<const icu::RegexPattern*> patterns = {
            &Shapes::sceneHeadingShape(),
            &Shapes::transitionShape(),
            &Shapes::cueShape(),
            &Shapes::sceneNumberShape(),
            &Shapes::pageNumberShape(),
            &Shapes::dateShape(),
            &Shapes::parentheticalOpenShape(),
            &Shapes::continuationMarkerShape(),
            &Shapes::contdSuffixShape(),
            &Shapes::trailingParenthetical(),
            &Shapes::initials(),
            &Shapes::leadingSceneNumber(),
            &Shapes::trailingSceneNumber(),
            &Shapes::wrappedExtension(),
            &Shapes::bareSceneNumber(),
        };
        // In ICU "$" also matches before a line end that closes the text, so "12\n" can match
        // where a test of the last character would say no; U+2028 and "\r\n" count as line ends as
        // well. The date in Arabic-Indic digits matters because \d takes digits of any script,
        // which a test for 0 to 9 would miss.
        const QStringList lines = {
            QString(),
            QStringLiteral("INT. HOUSE - DAY"),
            QStringLiteral("12A INT. HOUSE - DAY 12A"),
            QStringLiteral("OMITTED - EXT. ROAD"),
            QStringLiteral("SCENE 4: I/E CAR"),
            QStringLiteral("EST. CITY"),
            QStringLiteral("INT/EXT. CAR\n"),
            QStringLiteral("She walks INT. the room."),
            QStringLiteral("CUT TO:"),
            QStringLiteral("CUT TO:\n"),
            QStringLiteral(u"SMASH CUT TO BLACK\u2028"),
            QStringLiteral("INTERCUT WITH:"),
            QStringLiteral("FADE IN"),
            QStringLiteral("CUT TO 2:"),
            QStringLiteral("BACK TO:"),
            QStringLiteral("BLACKOUT"),
            QStringLiteral("WIPE."),
            QStringLiteral("JUMP CUT TO:"),
            QStringLiteral("JOHN"),
            QStringLiteral("JOHN (V.O.) ^"),
            QStringLiteral("JOHN (CONT'D)"),
            QStringLiteral(u"MARY (CONT\u2019D)"),
            QStringLiteral("MARY (cont'd)"),
            QStringLiteral("J.D."),
            QStringLiteral("12"),
            QStringLiteral("12\n"),
            QStringLiteral("12A."),
            QStringLiteral("A12"),
            QStringLiteral("12.1"),
            QStringLiteral("a12"),
            QStringLiteral("p.12."),
            QStringLiteral("page 3"),
            QStringLiteral("Page 3"),
            QStringLiteral("3/14/2024"),
            QStringLiteral(u"\u0663/\u0661\u0664/\u0662\u0660\u0662\u0664"),
            QStringLiteral("Draft 14.3.24 revised"),
            QStringLiteral("(beat)"),
            QStringLiteral("(MORE)"),
            QStringLiteral("(MORE)\r\n"),
            QStringLiteral("((v.o.)) and more"),
            QStringLiteral("(pre-lap) HELLO"),
            QStringLiteral("She waits (a long time)."),
            QStringLiteral("THE END 42"),
            QStringLiteral("42 THE END"),
        };
        for (const icu::RegexPattern* pattern : patterns) {
            for (const QString& line : lines) {
                // QString and ICU both hold UTF-16, so the cast needs no conversion. The matcher
                // refers to this string without copying it, so input must be declared first and
                // outlive it.
                const icu::UnicodeString input(reinterpret_cast<const UChar*>(line.utf16()),
                                               int32_t(line.size()));
                UErrorCode status = U_ZERO_ERROR;
                const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
                // A failed check leaves the test function here, so the matcher is not used when
                // ICU could not create it.
                QVERIFY(U_SUCCESS(status));
                // find looks for a match anywhere in the line, so only anchors inside the pattern
                // tie it to the start or end. Using matches on the ICU matcher would demand the
                // whole line and give other answers.
                const bool engine = matcher->find(status);
                QVERIFY(U_SUCCESS(status));
                // The two-argument arg fills both places in one pass, so a "%1" or "%2" within the
                // pattern text would not be replaced again.
                QVERIFY2(Shapes::matches(*pattern, line) == engine,
                         qPrintable(QStringLiteral("pattern %1 on \"%2\"")
                                        .arg(QString::fromUtf16(pattern->pattern().getBuffer(),
                                                                pattern->pattern().length()),
                                             line)));
            }
        }
    }

    // Lines that would make a backtracking engine run for a long time are answered at once.
    void pathologicalLinesAreBounded() {
        // Every character could open a parenthetical and none closes one, so each start is a
        // possible attempt that fails.
        const QString parentheses = QString(20000, u'(');
        QVERIFY(!Shapes::looksLikeCue(parentheses));
        // The B after the spaces rules out a suffix. An engine that tried the run again from each
        // of its spaces would take about 20000 x 20000 / 2, or 200 million, steps to find that
        // out.
        const QString spaces = QStringLiteral("A") + QString(20000, u' ') + QStringLiteral("B");
        QVERIFY(!Shapes::matches(Shapes::contdSuffixShape(), spaces));
    }
};

VIVEVOD_REGISTER_TEST(ShapesTest);

#include "ShapesTest.moc"

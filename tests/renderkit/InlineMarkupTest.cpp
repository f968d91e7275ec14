/*
 * Checks how inline marks in screenplay text become styled runs, and how find matches are painted
 * over them. The parsing tests write the result out with describe() and compare strings; the find
 * tests use highlighted() to collect the painted ranges by colour. Underline pairs take precedence
 * over Markdown, which reads the rest, and several rows pin down where the two meet. The last test
 * feeds very large inputs, so that a change which makes the work quadratic is noticed.
 */
#include "renderkit/InlineMarkdown.h"
#include "renderkit/widgets/ScreenplayDocumentView.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// Plain runs as they are, attributed ones as [text]{flags}: u underline, i italic, b bold,
// s strikethrough, c code, l link, h find highlight.
QString describe(const StyledText& text) {
    QString out;
    for (const StyledText::Run& run : text.runs()) {
        const QString piece = text.text().mid(run.start, run.length);
        const StyledText::Attributes& a = run.attributes;
        QString flags;
        // The letters are added in a fixed order, and expected strings must use it: bold italic is
        // {ib}, never {bi}.
        flags += a.underline ? QStringLiteral("u") : QString();
        flags += a.emphasized ? QStringLiteral("i") : QString();
        flags += a.stronglyEmphasized ? QStringLiteral("b") : QString();
        flags += a.strikethrough ? QStringLiteral("s") : QString();
        flags += a.code ? QStringLiteral("c") : QString();
        flags += a.link.isEmpty() ? QString() : QStringLiteral("l");
        flags += a.background ? QStringLiteral("h") : QString();
        out += flags.isEmpty() ? piece : QStringLiteral("[%1]{%2}").arg(piece, flags);
    }
    return out;
}

std::vector<std::pair<qsizetype, qsizetype>> highlighted(const StyledText& text,
                                                         const QColor& color) {
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (const StyledText::Run& run : text.runs()) {
        // Ranges come from runs, so two matches that touch and share all attributes count as one:
        // "aaaa" searched for "aa" gives 0, 4 and not 0, 2 and 2, 2.
        if (run.attributes.background == color) {
            ranges.emplace_back(run.start, run.length);
        }
    }
    return ranges;
}

}  // namespace

class InlineMarkupTest : public QObject {
    Q_OBJECT

  private slots:
    void parse_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const QString& source, const QString& expected) {
            QTest::newRow(name) << source << expected;
        };
        row("underline pair", QStringLiteral("He _never_ lies"),
            QStringLiteral("He [never]{u} lies"));
        row("italic and bold", QStringLiteral("*soft* and **loud**"),
            QStringLiteral("[soft]{i} and [loud]{b}"));
        row("no marks", QStringLiteral("INT. HOUSE - DAY"), QStringLiteral("INT. HOUSE - DAY"));
        row("empty", QString(), QString());
        row("lone underscore", QStringLiteral("a_b"), QStringLiteral("a_b"));
        row("two pairs", QStringLiteral("_one_ and _two_"),
            QStringLiteral("[one]{u} and [two]{u}"));
        // Only the inner underscores form the pair; the outer two stay as text, and Markdown does
        // not read the whole as strong.
        row("inner pair of a double", QStringLiteral("__x__"), QStringLiteral("_[x]{u}_"));
        // An underline pair must close on its own line. Across a line feed the underscores are
        // left to Markdown, which reads them as emphasis.
        row("pair across a line feed is emphasis, not underline", QStringLiteral("_across\nlines_"),
            QStringLiteral("[across\nlines]{i}"));
        // Markdown alone could pair the stars of a*b and d*e around the middle. The underline pair
        // between them keeps them apart, so both stay as text.
        row("markdown cannot cross a pair", QStringLiteral("a*b _c_ d*e"),
            QStringLiteral("a*b [c]{u} d*e"));
        row("bold italic", QStringLiteral("***both***"), QStringLiteral("[both]{ib}"));
        // The inner ** could open or close, and 1 + 2 = 3 is a multiple of three, so it may not
        // pair with a single star. The outer stars pair with each other and the ** stays as text.
        row("rule of three", QStringLiteral("*foo**bar*"), QStringLiteral("[foo**bar]{i}"));
        // Here the two inner marks pair with each other, as 2 + 2 = 4 is not a multiple of three,
        // and "bar" gets both attributes.
        row("nested strong", QStringLiteral("*foo**bar**baz*"),
            QStringLiteral("[foo]{i}[bar]{ib}[baz]{i}"));
        row("intraword star", QStringLiteral("foo*bar*"), QStringLiteral("foo[bar]{i}"));
        row("unclosed", QStringLiteral("**unclosed"), QStringLiteral("**unclosed"));
        row("code span", QStringLiteral("`*code*` x"), QStringLiteral("[*code*]{c} x"));
        // A backslash escapes punctuation only, so the one before q is kept.
        row("escapes", QStringLiteral("\\*literal\\* \\q"), QStringLiteral("*literal* \\q"));
        row("strikethrough", QStringLiteral("~~gone~~ ~also~"),
            QStringLiteral("[gone]{s} [also]{s}"));
        row("inline link", QStringLiteral("[site](http://example.com \"T\") text"),
            QStringLiteral("[site]{l} text"));
        row("not a link", QStringLiteral("[brackets] (stay)"), QStringLiteral("[brackets] (stay)"));
        row("autolink", QStringLiteral("<https://example.com/a>"),
            QStringLiteral("[https://example.com/a]{l}"));
        // 65 is decimal and x42 is hexadecimal for 66, which give A and B. An unknown name stays
        // as written.
        row("entities", QStringLiteral("&amp; &#65; &#x42; &bogus;"),
            QStringLiteral("& A B &bogus;"));
        row("white space kept", QStringLiteral("  two  spaces\n\n# not a heading  "),
            QStringLiteral("  two  spaces\n\n# not a heading  "));
        row("html stays text", QStringLiteral("<b>bold</b>"), QStringLiteral("<b>bold</b>"));
        // Underline pairs ignore word boundaries, while Markdown would leave underscores inside a
        // word alone.
        row("underline inside markdown words", QStringLiteral("snake_case_name"),
            QStringLiteral("snake[case]{u}name"));
        // The underline is added to whatever Markdown finds inside the pair, so one pair can
        // spread over several runs.
        row("emphasis inside an underline pair", QStringLiteral("_*soft* edge_"),
            QStringLiteral("[soft]{ui}[ edge]{u}"));
    }
    void parse() {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        const StyledText parsed = ScreenplayDocumentView::parseInlineMarkup(source);
        QCOMPARE(describe(parsed), expected);
        // displayText is the plain content of the same reading, for text with * or _ in it.
        const bool hasMarks = source.contains(u'*') || source.contains(u'_');
        // The two readings differ where there is no mark: for the "inline link" row parsed.text()
        // is "site text", yet displayText has to return the source with its brackets and address.
        QCOMPARE(ScreenplayDocumentView::displayText(source), hasMarks ? parsed.text() : source);
    }

    void displayTextLeavesTextWithoutMarksAlone() {
        // Neither * nor _: returned unchanged, even where Markdown would read something.
        const QString text = QStringLiteral("C:\\path `tick` &amp;");
        QCOMPARE(ScreenplayDocumentView::displayText(text), text);
        QCOMPARE(ScreenplayDocumentView::displayText(QStringLiteral("_Rosebud_")),
                 QStringLiteral("Rosebud"));
    }

    void underlineSegments() {
        using Segments = std::vector<std::pair<QString, bool>>;
        QCOMPARE(ScreenplayDocumentView::underlineSegments(QStringLiteral("plain")),
                 (Segments{{QStringLiteral("plain"), false}}));
        QCOMPARE(ScreenplayDocumentView::underlineSegments(QStringLiteral("a _b_ c _d_")),
                 (Segments{{QStringLiteral("a "), false},
                           {QStringLiteral("b"), true},
                           {QStringLiteral(" c "), false},
                           {QStringLiteral("d"), true}}));
        // With no valid pair, the text comes back as one segment that still holds its underscores.
        QCOMPARE(ScreenplayDocumentView::underlineSegments(QStringLiteral("_a\nb_")),
                 (Segments{{QStringLiteral("_a\nb_"), false}}));
    }

    void findHighlights_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("ranges");  // painted stretches: start, length in UTF-16
        // The query is trimmed to "cat" and case is ignored, so it is found at 0, at 5 inside
        // "scatters" and at 17.
        QTest::newRow("case and trimming")
            << QStringLiteral("Cat scatters the CATS") << QStringLiteral(" cat ")
            << QList<int>{0, 3, 5, 3, 17, 3};
        // Matches never overlap: in "aaa" only the first two characters match "aa".
        QTest::newRow("no overlaps")
            << QStringLiteral("aaa") << QStringLiteral("aa") << QList<int>{0, 2};
        // Adjacent matches of one colour paint one stretch.
        QTest::newRow("adjacent") << QStringLiteral("aaaa") << QStringLiteral("aa")
                                  << QList<int>{0, 4};
        // A query with nothing left after trimming paints nothing; it does not match at every
        // position.
        QTest::newRow("empty query") << QStringLiteral("abc") << QString() << QList<int>{};
        QTest::newRow("blank query")
            << QStringLiteral("a b c") << QStringLiteral("   ") << QList<int>{};
        // The text spells its last letter as e plus a combining accent, the query as one
        // character. They match, and the length is counted in the text: 5 units, not the query's
        // 4. The plain "cafe" after it is not a match.
        QTest::newRow("whole clusters") << QStringLiteral("Caf\u0065\u0301 cafe")
                                        << QStringLiteral("caf\u00E9") << QList<int>{0, 5};
        // Painting only the e would split one visible character.
        QTest::newRow("base letter alone does not match a cluster")
            << QStringLiteral("e\u0301") << QStringLiteral("e") << QList<int>{};
        QTest::newRow("no match") << QStringLiteral("abc") << QStringLiteral("x") << QList<int>{};
    }
    void findHighlights() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QList<int>, ranges);
        const Theme& theme = Theme::light();
        // Each row runs for both colours: the active flag may change the colour but not the
        // ranges.
        for (const bool active : {false, true}) {
            StyledText styled(text);
            ScreenplayDocumentView::applyFindHighlights(styled, query, active, theme);
            const QColor expectedColor =
                (active ? theme.findActiveMatch : theme.findMatch).resolve(Appearance::light);
            std::vector<std::pair<qsizetype, qsizetype>> expected;
            for (qsizetype i = 0; i + 1 < ranges.size(); i += 2) {
                expected.emplace_back(ranges[i], ranges[i + 1]);
            }
            QCOMPARE(highlighted(styled, expectedColor), expected);
            QCOMPARE(styled.text(), text);
            if (ranges.isEmpty()) {
                // Without a match the styled text must equal a fresh one, with no stray attributes
                // or split runs.
                QCOMPARE(styled, StyledText(text));
            }
        }
    }

    void findHighlightsKeepOtherAttributes() {
        StyledText text =
            ScreenplayDocumentView::parseInlineMarkup(QStringLiteral("*soft* _tone_"));
        ScreenplayDocumentView::applyFindHighlights(text, QStringLiteral("o"), false,
                                                    Theme::midnight());
        // The parsed text is "soft tone", where o stands at 1 and 6. Each hit splits its run in
        // three, and every piece keeps its italic or underline.
        QCOMPARE(describe(text), QStringLiteral("[s]{i}[o]{ih}[ft]{i} [t]{u}[o]{uh}[ne]{u}"));
        QCOMPARE(text.attributesAt(1).background,
                 Theme::midnight().findMatch.resolve(Appearance::light));
    }

    void hostileInputStaysLinear() {
        // Deeply nested emphasis and long runs of unmatched marks: quadratic work here would
        // not finish within the test's time limit.
        const int depth = 100000;
        QString nested;
        for (int i = 0; i < depth; ++i) {
            nested += QStringLiteral("*a ");
        }
        for (int i = 0; i < depth; ++i) {
            nested += QStringLiteral("a* ");
        }
        const StyledText parsed = InlineMarkdown::parse(nested);
        // Each opening star has a closing one, so position 1, the space after the first "a", lies
        // inside the outermost emphasis.
        QVERIFY(parsed.attributesAt(1).emphasized);
        // One unbroken row of 300,000 stars has no text to enclose, so it all stays.
        QCOMPARE(InlineMarkdown::parse(QString(depth * 3, u'*')).text(), QString(depth * 3, u'*'));
        QString brackets;
        for (int i = 0; i < depth; ++i) {
            // Each repeat starts a link that never closes. Scanning to the end of the text from
            // every one would take quadratic time.
            brackets += QStringLiteral("[](");
        }
        QCOMPARE(InlineMarkdown::parse(brackets).text(), brackets);

        StyledText many(QString(depth * 4, u'a'));
        // Almost every start matches 500 characters before the final b fails, so a plain search
        // would make about 400,000 × 500 = 200 million comparisons.
        ScreenplayDocumentView::applyFindHighlights(many, QString(500, u'a') + u'b', true,
                                                    Theme::light());
        // Nothing matched, so the text is still a single run.
        QCOMPARE(many.runs().size(), std::size_t(1));
    }
};

VIVEVOD_REGISTER_TEST(InlineMarkupTest);
#include "InlineMarkupTest.moc"

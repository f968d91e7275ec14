/*
 * Checks how tokens become rows and how each row gets its line type. Rows come from
 * ImportRow::makeRows, and screenplayClassifier() supplies one fixed page layout against which the
 * x values in the tables are to be read. The classify table also sets the state carried from
 * earlier rows (the distance to the previous row, the last cue, whether a speech is open), because
 * the same text at the same x can change type with it.
 */
#include "FakePdf.h"
#include "pdfimport/LineClassifier.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using pdftest::token;

namespace {

// Goes through makeRows so that the row's derived fields are filled in as for real tokens. The
// last two arguments are the page height and the row tolerance.
ImportRow rowOf(const QString& text, double x, double y, int page = 1) {
    const std::vector<ImportRow> rows = ImportRow::makeRows(page, {token(text, x, y)}, 792, 6);
    // A text of asterisks and blanks alone gives no row, and front() needs one, so the run is
    // aborted here.
    if (rows.size() != 1) {
        qFatal("no row of one token");
    }
    return rows.front();
}

// The columns are far enough apart for a table row to sit clearly on one or between two. With a
// pitch of 12, a gap of 18 is one and a half lines.
LineClassifier screenplayClassifier() {
    LineClassifier classifier;
    classifier.model.actionX = 108;
    classifier.model.dialogueX = 180;
    classifier.model.parentheticalX = 216;
    classifier.model.cueX = 252;
    classifier.model.linePitch = 12;
    // Keys have the form furnitureKey() returns, without digits and in lower case. The first count
    // just reaches the floor of 3, the second stays below it.
    classifier.topBandRepeats = {{QStringLiteral("the last light ."), 3},
                                 {QStringLiteral("draft"), 1}};
    classifier.topBandRepeatFloor = 3;
    return classifier;
}

QString describe(const LineType& type) {
    // Indexed by the kind's integer value, so the names must keep the order of the enum and a new
    // kind needs its name at the matching place.
    static const char* const names[] = {"sceneHeading",  "action",    "character",
                                        "parenthetical", "dialogue",  "transition",
                                        "lyric",         "furniture", "sceneNumber"};
    QString name = QString::fromLatin1(names[int(type.kind)]);
    if (type.number) {
        name += u'#' + *type.number;
    }
    if (type.centered) {
        name += QStringLiteral(" centred");
    }
    return name;
}

}  // namespace

class LineClassifierTest : public QObject {
    Q_OBJECT

  private slots:
    void rowsShareABaselineBand() {
        Token left = token(QStringLiteral("JOHN"), 180, 700);
        Token right = token(QStringLiteral("MARY"), 396, 700);
        // Within the tolerance of the row's first token, in reading order.
        const std::vector<Token> tokens = {
            token(QStringLiteral("a"), 200, 700), token(QStringLiteral("b"), 108, 694),
            token(QStringLiteral("* * *"), 108, 697), token(QStringLiteral("c"), 108, 693.9)};
        // The band hangs from the first token at 700: 694 is exactly 6 below and joins, 693.9 is
        // outside although it lies only 0.1 under its neighbour. The asterisks fall within the
        // band but leave no text.
        const std::vector<ImportRow> rows = ImportRow::makeRows(2, tokens, 792, 6);
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].text, QStringLiteral("b a"));
        QCOMPARE(rows[0].y, 700.0);
        // The row takes y from its first token, but x from the leftmost one and endX from the
        // right edge of the rightmost.
        QCOMPARE(rows[0].x, 108.0);
        QCOMPARE(rows[0].endX, 200 + 7.2);
        QCOMPARE(rows[0].pageNumber, 2);
        QCOMPARE(rows[1].text, QStringLiteral("c"));

        // The two sides of a dual-dialogue group never share a row.
        left.dualGroup = right.dualGroup = 0;
        // Both tokens lie at y 700, so only the differing sides keep them apart.
        left.dualSide = DualSide::left;
        right.dualSide = DualSide::right;
        QCOMPARE(ImportRow::makeRows(1, {left, right}, 792, 6).size(), std::size_t(2));
    }

    void rowText_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("styled");

        // The tokens are 64 points apart and still join without a blank, because the second opens
        // with a comma. An opening full stop does not have this effect, as the next two rows show.
        QTest::newRow("comma") << QStringList{QStringLiteral("HELLO"), QStringLiteral(", WORLD")}
                               << QStringLiteral("HELLO, WORLD") << QStringLiteral("HELLO, WORLD");
        QTest::newRow("ellipsis") << QStringList{QStringLiteral("Wait"), QStringLiteral("...")}
                                  << QStringLiteral("Wait ...") << QStringLiteral("Wait ...");
        QTest::newRow("calibre") << QStringList{QStringLiteral("caliber"), QStringLiteral(".38")}
                                 << QStringLiteral("caliber .38") << QStringLiteral("caliber .38");
        // Only the styled text escapes asterisks and underscores, where they would otherwise read
        // as markup.
        QTest::newRow("escaped") << QStringList{QStringLiteral("a*b"), QStringLiteral("_c_")}
                                 << QStringLiteral("a*b _c_") << QStringLiteral("a\\*b \\_c\\_");
    }

    void rowText() {
        QFETCH(QStringList, texts);
        QFETCH(QString, text);
        QFETCH(QString, styled);
        std::vector<Token> tokens;
        double x = 108;
        for (const QString& t : texts) {
            tokens.push_back(token(t, x, 700));
            x += 100;
        }
        const ImportRow row = ImportRow::makeRows(1, tokens, 792, 6).front();
        QCOMPARE(row.text, text);
        QCOMPARE(row.styledText, styled);
    }

    // Fully emphasised tokens keep their markup only beside other tokens.
    void rowEmphasis() {
        Token bold = token(QStringLiteral("BANG"), 108, 700);
        bold.fullyStyledText = QStringLiteral("**BANG**");
        Token plain = token(QStringLiteral("goes the gun"), 150, 700);
        QCOMPARE(ImportRow::makeRows(1, {bold, plain}, 792, 6).front().styledText,
                 QStringLiteral("**BANG** goes the gun"));
        // With both tokens emphasised, nothing in the row stands out against the rest, so the
        // markup is dropped.
        Token bold2 = bold;
        bold2.x = 150;
        QCOMPARE(ImportRow::makeRows(1, {bold, bold2}, 792, 6).front().styledText,
                 QStringLiteral("BANG BANG"));
    }

    void furniture_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("furniture");

        // y counts from the bottom of a page 792 high, so 750 is near the top. The same text at
        // 400 is kept.
        QTest::newRow("page number, top") << QStringLiteral("12.") << 750.0 << true;
        QTest::newRow("page number, lower") << QStringLiteral("12.") << 400.0 << false;
        QTest::newRow("running header") << QStringLiteral("THE LAST LIGHT 47.") << 760.0 << true;
        // The key is "draft", seen once where three are needed.
        QTest::newRow("header on too few pages") << QStringLiteral("DRAFT 4") << 760.0 << false;
        QTest::newRow("header lower down")
            << QStringLiteral("THE LAST LIGHT 47.") << 500.0 << false;
        QTest::newRow("date, top") << QStringLiteral("3/14/2024") << 760.0 << true;
        QTest::newRow("more") << QStringLiteral("(MORE)") << 400.0 << true;
        QTest::newRow("more, lower case") << QStringLiteral("(more)") << 400.0 << true;
        QTest::newRow("continued alone") << QStringLiteral("(CONT'D)") << 400.0 << false;
        // This text is not among the repeated headers; its place near the bottom is enough.
        QTest::newRow("footer") << QStringLiteral("Confidential") << 30.0 << true;
        QTest::newRow("asterisks") << QStringLiteral("* *") << 400.0 << true;
        QTest::newRow("action") << QStringLiteral("She waits.") << 400.0 << false;
    }

    void furniture() {
        QFETCH(QString, text);
        QFETCH(double, y);
        QFETCH(bool, furniture);
        // Rows of asterisks and spaces only are never built; test the rule on such a text.
        ImportRow row = rowOf(text == u"* *" ? QStringLiteral("x") : text, 300, y);
        // The placeholder supplies the position, and the text under test is put in afterwards,
        // since rowOf() would abort on asterisks alone.
        row.text = text;
        QCOMPARE(screenplayClassifier().isFurniture(row), furniture);
    }

    void classify_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("gap");  // below the previous row; 0: no previous row
        QTest::addColumn<bool>("previousIsCue");
        QTest::addColumn<bool>("inDialogue");
        QTest::addColumn<bool>("sawColumnDialogue");
        QTest::addColumn<QString>("type");

        // Cells are matched to columns by position, so this order must follow the addColumn calls
        // above.
        const auto row = [](const char* name, const QString& text, double x, double gap,
                            bool previousIsCue, bool inDialogue, bool sawColumn, const char* type) {
            QTest::newRow(name) << text << x << gap << previousIsCue << inDialogue << sawColumn
                                << QString::fromLatin1(type);
        };
        row("heading", QStringLiteral("INT. HOUSE - DAY"), 108, 0, false, true, false,
            "sceneHeading");
        row("numbered heading", QStringLiteral("12 INT. HOUSE - DAY 12"), 80, 0, false, false,
            false, "sceneHeading#12");
        // Left of the action column at 108 a bare number is a scene number; at 110, in the next
        // row, it is action.
        row("number in the margin", QStringLiteral("12"), 60, 0, false, false, false,
            "sceneNumber");
        row("number at the action column", QStringLiteral("12"), 110, 0, false, false, false,
            "action");
        row("transition", QStringLiteral("CUT TO:"), 480, 0, false, false, false, "transition");
        row("transition in lower case", QStringLiteral("Cut to:"), 480, 0, false, false, false,
            "action");
        row("cue", QStringLiteral("JOHN"), 252, 0, false, false, false, "character");
        row("continued cue", QStringLiteral("JOHN (CONT'D)"), 252, 0, false, true, true,
            "character");
        row("capitals under dialogue", QStringLiteral("NO"), 180, 12, false, true, true,
            "dialogue");
        // Same text and column as the row above, but with no previous row to continue it is taken
        // for a cue.
        row("capitals at the top of a page", QStringLiteral("NO"), 180, 0, false, true, true,
            "character");
        row("parenthetical outside dialogue", QStringLiteral("(quietly)"), 216, 0, false, false,
            false, "parenthetical");
        row("parenthetical and speech", QStringLiteral("(quietly) I know."), 180, 12, false, true,
            false, "dialogue");
        row("parenthetical at the action column", QStringLiteral("(He waits.)"), 108, 0, false,
            false, false, "action");
        // Once the speech has been seen in its own column, a bracketed line back at the action
        // column is action. Without that, close under a cue, it is a parenthetical, as the next
        // row shows.
        row("bracketed action after a column speech", QStringLiteral("(beat)"), 108, 24, false,
            true, true, "action");
        row("bracketed line under a cue at the action column", QStringLiteral("(beat)"), 108, 12,
            true, true, false, "parenthetical");
        row("dialogue column", QStringLiteral("I know."), 180, 12, true, true, false, "dialogue");
        // At the action column only distance decides: 30 below the cue is still speech, 40 is not.
        // Under an ordinary line the limit is tighter, between 18 and 20.
        row("close under the cue", QStringLiteral("I know."), 108, 30, true, true, false,
            "dialogue");
        row("far under the cue", QStringLiteral("I know."), 108, 40, true, true, false, "action");
        row("close under a line", QStringLiteral("I know."), 108, 18, false, true, false,
            "dialogue");
        row("far under a line", QStringLiteral("I know."), 108, 20, false, true, false, "action");
        // Only 12 below the previous line, but the speech has used the dialogue column, so
        // closeness no longer counts.
        row("prose after column dialogue", QStringLiteral("She leaves."), 108, 12, false, true,
            true, "action");
        row("speech opening with a dash", QStringLiteral("- and then?"), 140, 12, false, true,
            false, "dialogue");
        row("fragment without an ending", QStringLiteral("1999"), 140, 12, false, true, false,
            "action");
        // Where only the place on the page tells.
        row("transition words at the action indent", QStringLiteral("FADE IN:"), 108, 0, false,
            false, false, "action");
        // Eighteen characters of 7.2 end at 540, as do the fourteen in the next row: the shared
        // right edge marks both as transitions.
        row("words at the right margin", QStringLiteral("BACK TO THE FLATS."), 410.4, 24, false,
            false, false, "transition");
        row("words at the right margin in dialogue", QStringLiteral("BURN TO WHITE."), 439.2, 24,
            false, true, false, "transition");
        row("capitals alone at the action indent", QStringLiteral("THE SALT FLATS"), 108, 0, false,
            false, false, "sceneHeading");
        row("numbered capitals alone", QStringLiteral("12 THE SALT FLATS"), 108, 24, false, false,
            false, "sceneHeading#12");
        // The same words as two rows above, but one line pitch under the previous row, so they do
        // not stand alone.
        row("capitals under a line", QStringLiteral("THE SALT FLATS"), 108, 12, false, false, false,
            "action");
        row("capitals ending a sentence", QStringLiteral("BANG!"), 108, 0, false, false, false,
            "action");
        // The text is 50.4 wide, so its middle is at 324, halfway between 108 and 540. In the next
        // row it is at 306, half the page width of 612.
        row("centred on the text column", QStringLiteral("THE END"), 298.8, 24, false, false, false,
            "action centred");
        row("centred on the page", QStringLiteral("THE END"), 280.8, 24, false, true, true,
            "action centred");
        // Its middle is also at 306, but it starts on the cue column, and that wins over centring.
        row("centred cue", QStringLiteral("DETECTIVE SMITH"), 252, 24, false, false, false,
            "character");
    }

    void classify() {
        QFETCH(QString, text);
        QFETCH(double, x);
        QFETCH(double, gap);
        QFETCH(bool, previousIsCue);
        QFETCH(bool, inDialogue);
        QFETCH(bool, sawColumnDialogue);
        QFETCH(QString, type);
        const ImportRow row = rowOf(text, x, 500);
        // y grows upwards, so adding the gap puts the previous row above the tested one.
        const ImportRow previous = rowOf(QStringLiteral("previous"), 180, 500 + gap);
        DialogueContext context;
        context.inDialogue = inDialogue;
        context.sawColumnDialogue = sawColumnDialogue;
        context.beforeFirstCue = false;
        // When the previous row is not the cue, the cue is put at 900, 400 points above the row,
        // too far to count as close.
        context.cueY = previousIsCue ? previous.y : 900;
        // A gap of 0 passes no previous row at all, as at the top of a page.
        const LineType result =
            screenplayClassifier().classify(row, gap > 0 ? &previous : nullptr, context);
        QCOMPARE(describe(result), type);
    }
};

VIVEVOD_REGISTER_TEST(LineClassifierTest);

#include "LineClassifierTest.moc"

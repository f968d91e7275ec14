/*
 * Feeds made-up token positions to ColumnModel and checks which left edges it takes for the
 * columns of a screenplay and which line spacing it finds. The tokens, mostly placed by add(), are
 * wrapped into a page with pageOf, and the constructor does all the work; the tests then read its
 * fields. A column that is not found stays nullopt, whereas actionX falls back to 108.
 */
#include "FakePdf.h"
#include "pdfimport/ColumnModel.h"
#include "pdfimport/PDFImporter.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using pdftest::pageOf;
using pdftest::token;

namespace {

// `count` tokens of `text` at `x`, 12 points apart from `top` down.
void add(std::vector<Token>& tokens, const QString& text, double x, int count, double top = 700) {
    // y falls as the lines go down. In the rows with 1200 tokens it runs far below zero, which
    // does no harm there, as only the cue column is checked.
    for (int i = 0; i < count; ++i) {
        tokens.push_back(token(text, x, top - 12 * i));
    }
}

// All four columns start at the same top, so their tokens share baselines 12 points apart, which
// is the pitch expected from them.
std::vector<Token> screenplayTokens() {
    std::vector<Token> tokens;
    add(tokens, QStringLiteral("She opens the door."), 108, 6);
    add(tokens, QStringLiteral("JOHN"), 252, 5);
    add(tokens, QStringLiteral("I know it by heart."), 180, 5);
    add(tokens, QStringLiteral("(softly)"), 216, 1);
    return tokens;
}

}  // namespace

class ColumnModelTest : public QObject {
    Q_OBJECT

  private slots:
    void screenplayColumns() {
        const ColumnModel model({pageOf(1, screenplayTokens())});
        QCOMPARE(model.actionX, 108.0);
        QCOMPARE(model.cueX, std::optional<double>(252));
        QCOMPARE(model.dialogueX, std::optional<double>(180));
        // A parenthetical column may rest on one token.
        QCOMPARE(model.parentheticalX, std::optional<double>(216));
        QCOMPARE(model.sceneNumberX, std::nullopt);
        QCOMPARE(model.linePitch, 12.0);
    }

    // Left edges that round differently merge while they lie within 3 points.
    void nearbyEdgesMerge() {
        // The three edges have five tokens each, so their mean is (108 + 107.4 + 108.6) / 3 = 108.
        // The tops keep the groups apart on the page: the first ends at 700 - 48 = 652, above 600.
        std::vector<Token> tokens;
        add(tokens, QStringLiteral("She waits."), 108.0, 5);
        add(tokens, QStringLiteral("He waits."), 107.4, 5, 600);
        add(tokens, QStringLiteral("They wait."), 108.6, 5, 500);
        const ColumnModel model({pageOf(1, tokens)});
        QVERIFY(std::abs(model.actionX - 108) < 0.01);
        QCOMPARE(model.cueX, std::nullopt);
    }

    // Without lower-case prose the action column holds the scene headings, and the numbers
    // printed left of it are the scene-number column.
    void allCapitals() {
        std::vector<Token> tokens;
        add(tokens, QStringLiteral("INT. HOUSE - DAY"), 108, 3);
        add(tokens, QStringLiteral("HE RUNS"), 108, 2, 600);
        add(tokens, QStringLiteral("12"), 72, 3);
        const ColumnModel model({pageOf(1, tokens)});
        QCOMPARE(model.actionX, 108.0);
        QCOMPARE(model.sceneNumberX, std::optional<double>(72));
    }

    // Without a supported column: action at 108, no other column, and the document's pitch.
    void tooFewTokens() {
        // One token at 90 does not make an action column, so actionX is 108 and not 90. The pitch
        // is still measured, 700 - 688 = 12; with no pages at all it is 14.
        const ColumnModel model({pageOf(1, {token(QStringLiteral("She waits."), 90, 700),
                                            token(QStringLiteral("JOHN"), 252, 688)})});
        ColumnModel expected;
        expected.actionX = 108;
        expected.linePitch = 12;
        QVERIFY(model == expected);
        QCOMPARE(ColumnModel(std::vector<PageTokens>{}).linePitch, 14.0);
    }

    // The limits fit a twentieth of the largest column: 1200 / 20 = 60, and 59 / 20 = 2.95, which
    // 3 cues reach and 2 do not.
    void supportThreshold_data() {
        QTest::addColumn<int>("largest");
        QTest::addColumn<int>("cues");
        QTest::addColumn<bool>("cueColumn");
        QTest::newRow("1200: 59 too few") << 1200 << 59 << false;
        QTest::newRow("1200: 60 enough") << 1200 << 60 << true;
        QTest::newRow("59: 3 enough") << 59 << 3 << true;
        QTest::newRow("59: 2 too few") << 59 << 2 << false;
    }

    void supportThreshold() {
        QFETCH(int, largest);
        QFETCH(int, cues);
        QFETCH(bool, cueColumn);
        std::vector<Token> tokens;
        add(tokens, QStringLiteral("She waits."), 108, largest);
        add(tokens, QStringLiteral("JOHN"), 252, cues);
        const ColumnModel model({pageOf(1, tokens)});
        QCOMPARE(model.cueX.has_value(), cueColumn);
    }

    // Dialogue is only found between action and cue.
    void noCueNoDialogue() {
        // Two parentheticals would be enough in number, since screenplayColumns finds that column
        // from one. What is lacking here is the cue column.
        std::vector<Token> tokens;
        add(tokens, QStringLiteral("She waits."), 108, 5);
        add(tokens, QStringLiteral("I know."), 180, 5, 600);
        add(tokens, QStringLiteral("(softly)"), 216, 2, 500);
        const ColumnModel model({pageOf(1, tokens)});
        QCOMPARE(model.dialogueX, std::nullopt);
        QCOMPARE(model.parentheticalX, std::nullopt);
    }

    // Spacings of 12.2 points are reported as 12.0: the pitch is the value of a bin, not the
    // measured distance.
    void linePitchBins() {
        std::vector<Token> tokens;
        for (int i = 0; i < 6; ++i) {
            tokens.push_back(token(QStringLiteral("line"), 108, 700 - 12.2 * i));
        }
        QCOMPARE(ColumnModel({pageOf(1, tokens)}).linePitch, 12.0);
    }
};

VIVEVOD_REGISTER_TEST(ColumnModelTest);

#include "ColumnModelTest.moc"

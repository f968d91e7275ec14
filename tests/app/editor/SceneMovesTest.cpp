/*
 * Tests moving whole scenes by their outline rows and revealing a paragraph in the canvas. A move
 * names its source and target by the ids of published outline rows, so the outline has to be
 * published before a row can be looked up. Text, undo name and return value are then compared,
 * including for moves that must be refused. The last test follows the caret and the navigation
 * history.
 */
#include "ViewTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/SceneMoves.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Publishes the outline in the constructor, since row() reads ids from the controller's outline
// and at() throws if the row is not there.
struct MovesView : LoadedCanvas {
    explicit MovesView(const std::vector<ScriptElement>& elements) : LoadedCanvas(elements) {
        partsOf(canvas).document->outlinePublisher().paginationDidUpdate(true);
    }
    QUuid row(int index) const { return controller.outline().at(std::size_t(index)).id; }
};

// Three scenes of two paragraphs each, so outline rows 0, 1 and 2 are scenes A, B and C.
std::vector<ScriptElement> threeScenes() {
    return {element(ElementType::sceneHeading, "INT. A - DAY"), element(ElementType::action, "a."),
            element(ElementType::sceneHeading, "INT. B - DAY"), element(ElementType::action, "b."),
            element(ElementType::sceneHeading, "INT. C - DAY"), element(ElementType::action, "c.")};
}

}  // namespace

class SceneMovesTest : public QObject {
    Q_OBJECT

  private slots:
    void movesBlocksAsOneUndoStep_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("order");
        QTest::newRow("first after last") << 0 << 2 << true << QStringLiteral("BCA");
        QTest::newRow("last before first") << 2 << 0 << false << QStringLiteral("CAB");
        // A already stands before B, so the move would change nothing and is reported as refused.
        QTest::newRow("first before second refused") << 0 << 1 << false << QStringLiteral("ABC");
        QTest::newRow("onto itself refused") << 0 << 0 << true << QStringLiteral("ABC");
    }
    void movesBlocksAsOneUndoStep() {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(bool, after);
        QFETCH(QString, order);
        MovesView v(threeScenes());
        const QString before = v.text();
        const bool moved = SceneMoves::moveOutlineBlock(
            v.document, v.row(source), v.row(target),
            after ? OutlineDropPosition::after : OutlineDropPosition::before);
        // The rows that expect the order ABC are exactly the refused ones, so the order also gives
        // the expected return value.
        QCOMPARE(moved, order != QStringLiteral("ABC"));
        QString got;
        for (const QString& line : v.text().split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("INT. "))) {
                // "INT. " takes five characters, so index 5 is the scene's letter.
                got.append(line.at(5));
            }
        }
        QCOMPARE(got, order);
        // Only a successful move leaves an undo entry to inspect; a single undo must then restore
        // the entire text.
        if (moved) {
            QCOMPARE(partsOf(v.canvas).document->undoRecorder().undoActionName(),
                     QStringLiteral("Reorder Outline"));
            partsOf(v.canvas).commands->undo();
            QCOMPARE(v.text(), before);
        }
    }

    void staleOutlineIsRefreshedBeforeMoving() {
        MovesView v(threeScenes());
        // The ids are taken before the typing and used after it, so they must still find their
        // rows once the text has shifted.
        const QUuid a = v.row(0);
        const QUuid c = v.row(2);
        // Typing in scene A's action shifts every later row; the published outline is stale.
        const qsizetype actionEnd = v.text().indexOf(QStringLiteral("a.")) + 2;
        partsOf(v.canvas).select(actionEnd, actionEnd);
        QTest::keyClicks(&v.canvas, QStringLiteral("XYZ"));
        // Guards the test itself: with no edit pending, the outline would be up to date and the
        // move would prove nothing about refreshing.
        QVERIFY(!partsOf(v.canvas).document->digests().pendingDigestEdits().empty());
        QVERIFY(SceneMoves::moveOutlineBlock(v.document, a, c, OutlineDropPosition::after));
        const QStringList lines = v.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Whole paragraphs moved, in the right order: nothing was cut.
        QCOMPARE(lines, (QStringList{QStringLiteral("INT. B - DAY"), QStringLiteral("b."),
                                     QStringLiteral("INT. C - DAY"), QStringLiteral("c."),
                                     QStringLiteral("INT. A - DAY"), QStringLiteral("a.XYZ")}));
    }

    void missingRowsRefuse() {
        MovesView v(threeScenes());
        // A freshly created id matches no outline row, so the move is refused although the target
        // exists.
        QVERIFY(!SceneMoves::moveOutlineBlock(v.document, QUuid::createUuid(), v.row(0),
                                              OutlineDropPosition::before));
        EditorEngine orphan;  // a document that publishes no outline
        QVERIFY(!SceneMoves::outlineBlockRange(orphan, v.row(0)).has_value());
    }

    void revealPutsTheCaretAndRecordsHistory() {
        MovesView v(threeScenes());
        v.canvas.resize(600, 300);
        const qsizetype c = v.text().indexOf(QStringLiteral("INT. C"));
        partsOf(v.canvas).navigator->revealParagraph(c);
        // Revealing leaves an empty selection at the start of the paragraph.
        QCOMPARE(partsOf(v.canvas).selection->range(), (TextRange{c, 0}));
        // The first reveal moves the caret from elsewhere, so one place to go back to is recorded.
        QCOMPARE(partsOf(v.canvas).navigator->navigationHistory().backStack().size(),
                 std::size_t(1));
        partsOf(v.canvas).navigator->revealParagraph(c);  // nothing changed: nothing recorded
        QCOMPARE(partsOf(v.canvas).navigator->navigationHistory().backStack().size(),
                 std::size_t(1));
        // An offset far beyond the text is accepted, and the caret ends up at the text's length.
        partsOf(v.canvas).navigator->revealParagraphAtTopUnrecorded(100000);
        QCOMPARE(partsOf(v.canvas).selection->range().location,
                 partsOf(v.canvas).document->textStorage().length());
        QVERIFY(partsOf(v.canvas).navigator->typewriterScrollSuppressedUntil().has_value());
    }
};

VIVEVOD_REGISTER_TEST(SceneMovesTest);
#include "SceneMovesTest.moc"

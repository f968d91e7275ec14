/*
 * Checks that the editor's own document layout places paragraphs and lines, and answers hit tests,
 * as Qt's standard layout does, whether the text is laid out in one go, after edits or in delayed
 * steps. One script is loaded into an editor view; the tests clone that view's document with
 * either layout, edit a copy or the view's document itself, and compare the results block by block
 * and line by line. Two tests instead collect the rectangles reported for repainting and hold them
 * against line positions read before and after an edit. A clone does not follow later changes to
 * its source, so a reference must be made after the edits it is to reflect.
 */
#include "EditorTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/layout/ScreenplayDocumentLayout.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorPageGeometry.h"
#include "renderkit/ScreenplayFonts.h"
#include "renderkit/ScreenplayLayout.h"
#include "support/TestRegistry.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>
#include <tuple>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// A script with every kind of paragraph, short and long ones, a word wider than the column,
// tabs and empty paragraphs.
std::vector<ScriptElement> variedScript() {
    // The sentence is 84 characters long with its trailing space, so even a single copy makes a
    // paragraph that passes the 80-character minimum of the repaint tests.
    const QString sentence = QStringLiteral(
        "The rain hammers the tin roof while Mara counts the coins twice, then a third time. ");
    std::vector<ScriptElement> out;
    for (int scene = 0; scene < 6; ++scene) {
        out.push_back(element(ElementType::sceneHeading,
                              QStringLiteral("INT. WAREHOUSE %1 - NIGHT").arg(scene + 1)));
        // The repeat counts vary with the scene: actions take 1, 2, 3, 4, 1, 2 sentences and
        // dialogues 1, 2, 3, 1, 2, 3, so paragraphs of different heights follow one another.
        out.push_back(element(ElementType::action, sentence.repeated(1 + scene % 4)));
        out.push_back(element(ElementType::character, QStringLiteral("MARA")));
        out.push_back(element(ElementType::parenthetical, QStringLiteral("(quietly, to herself)")));
        out.push_back(element(ElementType::dialogue, sentence.repeated(1 + scene % 3)));
        out.push_back(element(ElementType::character, QStringLiteral("JONAS (V.O.)")));
        out.push_back(element(ElementType::dialogue, QStringLiteral("No.")));
        out.push_back(element(ElementType::action, QString()));
        // The 20-letter word is repeated 4 to 9 times without a space, giving an unbroken run of
        // 80 to 180 characters that has to be broken inside the word.
        out.push_back(element(ElementType::action,
                              QStringLiteral("Supercalifragilistic").repeated(4 + scene) +
                                  QStringLiteral(" end\tof\tline")));
        out.push_back(element(ElementType::lyric, QStringLiteral("Row, row, row your boat")));
        out.push_back(element(ElementType::synopsis, QStringLiteral("Mara decides to leave.")));
        out.push_back(element(ElementType::section, QStringLiteral("Act %1").arg(scene + 1)));
        // Centring is a flag on an ordinary action element, not an element type of its own, so it
        // needs a separate case.
        ScriptElement centered = element(ElementType::action, QStringLiteral("THE END?"));
        centered.isCentered = true;
        out.push_back(centered);
        out.push_back(element(ElementType::transition, QStringLiteral("CUT TO:")));
        if (scene == 2) {
            out.push_back(element(ElementType::pageBreak, QStringLiteral("===")));
        }
    }
    return out;
}

// The view is built on the document and given the controller's address, so it is declared last and
// therefore destroyed first, while both still exist.
struct LayoutFixture {
    EditorController controller;
    EditorEngine document;
    std::unique_ptr<EditorCanvas> view;

    LayoutFixture() {
        view = std::make_unique<EditorCanvas>(document);
        view->setController(&controller);
        view->resize(800, 1000);
        partsOf(*view).document->loadAttributedString(EditorBuffer::attributedString(
            variedScript(), partsOf(*view).document->style().source()));
        view->show();
        // Lets events queued by the resize, the load and the show be handled before a test reads
        // the document.
        QCoreApplication::processEvents();
    }
};

// A copy of `source` set up as the editor view sets up its document, laid out by a fresh
// ScreenplayDocumentLayout with `ours`, else by Qt's standard document layout at the text width
// plus the line breaker's slack (which our layout adds to every line).
std::unique_ptr<QTextDocument> setUpCopy(QTextDocument* source, QPaintDevice* device, bool ours) {
    // The clone carries text and formats but not the source's layout object, so each copy starts
    // with nothing laid out and owes nothing to earlier edits.
    std::unique_ptr<QTextDocument> doc(source->clone());
    if (ours) {
        // The layout has to be installed before the settings below, because the paint device is
        // stored in the layout object and would be lost if that object were replaced later. The
        // document takes ownership of the layout.
        doc->setDocumentLayout(new ScreenplayDocumentLayout(doc.get()));
    }
    doc->setDocumentMargin(0);
    doc->setDefaultFont(source->defaultFont());
    // The layout keeps only a pointer to the device, so the caller must keep the device alive as
    // long as the returned document.
    doc->documentLayout()->setPaintDevice(device);
    doc->setTextWidth(EditorPageGeometry::textColumnWidth +
                      (ours ? 0 : ScreenplayLayout::lineWidthSlack));
    QTextOption option = source->defaultTextOption();
    // Both kinds of copy measure text by the font's design metrics. If only one did, glyph
    // advances could differ and lines might break at different words.
    option.setUseDesignMetrics(true);
    doc->setDefaultTextOption(option);
    return doc;
}

// The page width of a document, without the slack of a reference laid out by Qt.
qreal columnWidthOf(QTextDocument* doc) {
    // A reference is set to the column width plus the slack, ours to the column width alone;
    // taking the slack off the former makes the two numbers comparable.
    const qreal width = doc->documentLayout()->documentSize().width();
    return dynamic_cast<ScreenplayDocumentLayout*>(doc->documentLayout())
               ? width
               : width - ScreenplayLayout::lineWidthSlack;
}

QString rectText(const QRectF& r) {
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The first difference between the layouts of two documents with the same text, or empty.
QString layoutDifference(QTextDocument* expected, QTextDocument* actual) {
    // Text and block count are compared first, since the later checks pair blocks by order and
    // lines by index, which means nothing unless both documents hold the same paragraphs.
    if (expected->toPlainText() != actual->toPlainText()) {
        return QStringLiteral("texts differ");
    }
    if (expected->blockCount() != actual->blockCount()) {
        return QStringLiteral("block counts differ");
    }
    QAbstractTextDocumentLayout* e = expected->documentLayout();
    QAbstractTextDocumentLayout* a = actual->documentLayout();
    // The heights are compared without a tolerance, so a small error that adds up over many
    // paragraphs shows here even before the blocks are walked.
    if (e->documentSize().height() != a->documentSize().height() ||
        columnWidthOf(expected) != columnWidthOf(actual)) {
        return QStringLiteral("document size %1 x %2, expected %3 x %4")
            .arg(a->documentSize().width())
            .arg(a->documentSize().height())
            .arg(e->documentSize().width())
            .arg(e->documentSize().height());
    }
    QTextBlock eb = expected->begin();
    QTextBlock ab = actual->begin();
    for (; eb.isValid() && ab.isValid(); eb = eb.next(), ab = ab.next()) {
        // The rectangle is asked for before the block's lines are read: the question makes a
        // layout with work outstanding bring the block up to date, whereas QTextBlock::layout()
        // merely hands over what is there.
        const QRectF er = e->blockBoundingRect(eb);
        const QRectF ar = a->blockBoundingRect(ab);
        if (er != ar) {
            return QStringLiteral("block %1: rect %2, expected %3")
                .arg(eb.blockNumber())
                .arg(rectText(ar), rectText(er));
        }
        const QTextLayout* el = eb.layout();
        const QTextLayout* al = ab.layout();
        if (el->lineCount() != al->lineCount()) {
            return QStringLiteral("block %1: %2 lines, expected %3")
                .arg(eb.blockNumber())
                .arg(al->lineCount())
                .arg(el->lineCount());
        }
        // Line positions are relative to the position of their block's text layout, so equal lines
        // prove equal places only if this offset matches too.
        if (el->position() != al->position()) {
            return QStringLiteral("block %1: layout position differs").arg(eb.blockNumber());
        }
        for (int i = 0; i < el->lineCount(); ++i) {
            const QTextLine elLine = el->lineAt(i);
            const QTextLine alLine = al->lineAt(i);
            // Start and length catch a different line break, position and width a different
            // indent, spacing or measure. Comparing the line count above keeps index i valid on
            // both sides.
            if (elLine.textStart() != alLine.textStart() ||
                elLine.textLength() != alLine.textLength() ||
                elLine.position() != alLine.position() || elLine.width() != alLine.width()) {
                return QStringLiteral("block %1 line %2 differs").arg(eb.blockNumber()).arg(i);
            }
        }
    }
    return QString();
}

// The first point at which the two layouts' hit tests disagree, or empty.
QString hitTestDifference(QTextDocument* expected, QTextDocument* actual) {
    QAbstractTextDocumentLayout* e = expected->documentLayout();
    QAbstractTextDocumentLayout* a = actual->documentLayout();
    const double height = e->documentSize().height();
    // The grid runs from above the first line to below the last. With 12-point lines, a step of
    // 3.7 puts at least three samples in each line, at heights that shift from line to line.
    for (double y = -20; y < height + 40; y += 3.7) {
        // The negative x lies left of the column. Fuzzy hits return the nearest position for
        // points off the text, so both layouts must agree on what nearest means there as well.
        for (double x : {-10.0, 0.0, 35.5, 140.2, 250.0, 431.0, 500.0}) {
            const int ep = e->hitTest(QPointF(x, y), Qt::FuzzyHit);
            const int ap = a->hitTest(QPointF(x, y), Qt::FuzzyHit);
            if (ep != ap) {
                return QStringLiteral("hit test at (%1, %2): %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(ap)
                    .arg(ep);
            }
        }
    }
    return QString();
}

// Gathers into `dirty` every rectangle `layout` (ours) reports for repainting; what it reports
// moved (to be moved as painted, or painted again) counts as repainted. False when it is not ours.
bool watchRepaints(QAbstractTextDocumentLayout* layout, QObject* context, QRectF* dirty) {
    auto* ours = qobject_cast<ScreenplayDocumentLayout*>(layout);
    if (!ours) {
        return false;
    }
    // Uniting with a null rectangle yields the other one, so after a reset to QRectF() the first
    // report stands alone and later ones widen it.
    QObject::connect(layout, &QAbstractTextDocumentLayout::update, context,
                     [dirty](const QRectF& rect) { *dirty = dirty->united(rect); });
    // A move soils both the old and the new place, so the stretch starts at the higher of the two:
    // from 240 by -24 starts at 216, from 240 by 24 starts at 240. The height of 1e7 reaches past
    // the end of the script; the width of 1 is enough because the tests compare only tops and
    // bottoms.
    QObject::connect(ours, &ScreenplayDocumentLayout::blocksMoved, context,
                     [dirty](qreal from, qreal by) {
                         *dirty = dirty->united(QRectF(0, std::min(from, from + by), 1, 1e7));
                     });
    return true;
}

// A copy of the fixture's script laid out by our layout, with every rectangle it reports for
// repainting gathered into `dirty`.
struct WatchedCopy {
    // The order of these members matters, as they are initialised from top to bottom: the copy
    // needs the fixture and the device, and the watch needs the copy and `dirty`. The connections
    // hold the address of `dirty`, so it must stay where it is.
    LayoutFixture fixture;
    std::unique_ptr<QPaintDevice> device = ScreenplayFonts::pointDevice();
    std::unique_ptr<QTextDocument> doc =
        setUpCopy(partsOf(*fixture.view).document->textStorage().document(), device.get(), true);
    QRectF dirty;
    bool watched = watchRepaints(doc->documentLayout(), doc.get(), &dirty);
};

}  // namespace

// Each test slot builds its own fixture or documents, so edits made in one cannot reach another
// and the slots do not depend on their order.
class ScreenplayDocumentLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void matchesQtLayoutOnAFullScript() {
        LayoutFixture fixture;
        QTextDocument* source = partsOf(*fixture.view).document->textStorage().document();
        const std::unique_ptr<QPaintDevice> device = ScreenplayFonts::pointDevice();
        const auto reference = setUpCopy(source, device.get(), false);
        const auto ours = setUpCopy(source, device.get(), true);
        QVERIFY(dynamic_cast<ScreenplayDocumentLayout*>(ours->documentLayout()) != nullptr);
        // The script has 14 elements in each of 6 scenes plus one page break, 85 in all. The check
        // keeps the comparison from passing on a script that was loaded empty or cut short.
        QVERIFY(ours->blockCount() > 80);
        const QString difference = layoutDifference(reference.get(), ours.get());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        const QString hits = hitTestDifference(reference.get(), ours.get());
        QVERIFY2(hits.isEmpty(), qPrintable(hits));
        // The document is one continuous column to Qt, so it reports a single page, and the root
        // frame covers the whole document from the origin.
        QCOMPARE(ours->documentLayout()->pageCount(), 1);
        QCOMPARE(ours->documentLayout()->frameBoundingRect(ours->rootFrame()),
                 QRectF(QPointF(0, 0), ours->documentLayout()->documentSize()));
    }

    void theEditorViewUsesIt() {
        LayoutFixture fixture;
        QVERIFY(dynamic_cast<ScreenplayDocumentLayout*>(
                    partsOf(*fixture.view).document->textStorage().document()->documentLayout()) !=
                nullptr);
        const std::unique_ptr<QPaintDevice> device = ScreenplayFonts::pointDevice();
        // This is the live document of the view, not a copy. The same pointer is compared again
        // after the typing below, when it holds the outcome of many small layouts, while each
        // reference is laid out from scratch.
        QTextDocument* source = partsOf(*fixture.view).document->textStorage().document();
        const auto reference = setUpCopy(source, device.get(), false);
        const QString difference = layoutDifference(reference.get(), source);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        // Typing, Return and Backspace in the view, each change laid out incrementally.
        EditorEngine& engine = *partsOf(*fixture.view).document;
        const qsizetype middle = engine.textStorage().length() / 2;
        // An empty selection places the caret, here in the middle of the script, so that
        // paragraphs both above and below the edits must stay right.
        partsOf(*fixture.view).select(middle, middle);
        typeText(engine, QStringLiteral("Mara looks up from the ledger and laughs."));
        pressReturn(engine);
        typeText(engine, QStringLiteral("MARA"));
        pressReturn(engine);
        typeText(engine, QStringLiteral("Twice is enough."));
        // The last phrase typed has 16 characters, so 25 presses use it up and the remaining ones
        // act at the start of its paragraph and beyond.
        for (int i = 0; i < 25; ++i) {
            pressBackspace(engine);
        }
        // A Return at the very start changes the text above all the other paragraphs, so their
        // places must be brought up to date though their own text is unchanged.
        partsOf(*fixture.view).select(0, 0);
        pressReturn(engine);
        const auto edited = setUpCopy(source, device.get(), false);
        const QString afterEdits = layoutDifference(edited.get(), source);
        QVERIFY2(afterEdits.isEmpty(), qPrintable(afterEdits));
        const QString hits = hitTestDifference(edited.get(), source);
        QVERIFY2(hits.isEmpty(), qPrintable(hits));
    }

    void incrementalLayoutEqualsAFreshOneAfterRandomEdits() {
        LayoutFixture fixture;
        const std::unique_ptr<QPaintDevice> device = ScreenplayFonts::pointDevice();
        const auto edited = setUpCopy(partsOf(*fixture.view).document->textStorage().document(),
                                      device.get(), true);
        // The fixed seed makes each run perform the same edits, so a failing round can be
        // reproduced.
        QRandomGenerator random(20240611);
        const QStringList words = {QStringLiteral("a"),
                                   QStringLiteral("word "),
                                   QStringLiteral("several words at once "),
                                   QStringLiteral("Supercalifragilisticexpialidocious"),
                                   QStringLiteral("\t"),
                                   QStringLiteral(" ")};
        for (int round = 0; round < 12; ++round) {
            // The 15 edits of a round pile up before anything is compared, and the rounds go on
            // with the same document, 180 edits in total. An error left by one edit therefore has
            // the chance to be carried along by the next ones.
            for (int step = 0; step < 15; ++step) {
                QTextCursor cursor(edited.get());
                // characterCount() includes the final paragraph separator, so one less is the last
                // valid cursor position; bounded(length + 1) can return that position too.
                const int length = edited->characterCount() - 1;
                const int at = int(random.bounded(length + 1));
                cursor.setPosition(at);
                switch (random.bounded(6)) {
                    case 0:
                    case 1:
                        cursor.insertText(words.at(int(random.bounded(int(words.size())))));
                        break;
                    case 2:
                        cursor.insertBlock();
                        break;
                    case 3: {
                        // Removes 0 to 199 characters, fewer near the end of the document. The
                        // range may span several paragraphs, which joins what is left of the first
                        // and the last.
                        const int end = std::min(length, at + int(random.bounded(200)));
                        cursor.setPosition(end, QTextCursor::KeepAnchor);
                        cursor.removeSelectedText();
                        break;
                    }
                    case 4: {
                        // Another paragraph's format (its spacing, margins, alignment).
                        const QTextBlock other =
                            edited->findBlockByNumber(int(random.bounded(edited->blockCount())));
                        cursor.setBlockFormat(other.blockFormat());
                        break;
                    }
                    default: {
                        // Within an edit block the layout is told of the insertion, the split and
                        // the second insertion as one change, a different path from three separate
                        // notices.
                        cursor.beginEditBlock();
                        cursor.insertText(QStringLiteral("x"));
                        cursor.insertBlock();
                        cursor.insertText(QStringLiteral("y"));
                        cursor.endEditBlock();
                        break;
                    }
                }
                // Queries between edits, as the view makes them.
                edited->documentLayout()->blockBoundingRect(cursor.block());
            }
            // The fresh copy uses the same layout class, so a difference points to the incremental
            // update. The comparison with Qt below catches mistakes that fresh and incremental
            // layout have in common.
            const auto fresh = setUpCopy(edited.get(), device.get(), true);
            const QString difference = layoutDifference(fresh.get(), edited.get());
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QStringLiteral("round %1: ").arg(round) + difference));
            const auto reference = setUpCopy(edited.get(), device.get(), false);
            const QString qtDifference = layoutDifference(reference.get(), edited.get());
            QVERIFY2(qtDifference.isEmpty(),
                     qPrintable(QStringLiteral("round %1 against Qt: ").arg(round) + qtDifference));
        }
        const auto reference = setUpCopy(edited.get(), device.get(), false);
        const QString hits = hitTestDifference(reference.get(), edited.get());
        QVERIFY2(hits.isEmpty(), qPrintable(hits));
    }

    // After an edit inside one paragraph, one that splits it (a Return, a paste of several
    // lines) or one that joins the next paragraph to it, the rectangle the layout reports for
    // repainting, with the stretch it reports moved, holds every line of that paragraph whose
    // text or place changed; on long paragraphs it leaves the first lines out.
    void repaintRectHoldsEveryChangedLine() {
        WatchedCopy copy;
        QVERIFY(copy.watched);
        const std::unique_ptr<QTextDocument>& doc = copy.doc;
        QAbstractTextDocumentLayout* layout = doc->documentLayout();
        QRectF& dirty = copy.dirty;
        struct Line {
            QString text;
            QRectF rect;
        };
        const auto linesOf = [&](const QTextBlock& block) {
            // The result is dropped on purpose: the call makes the layout finish this block, and
            // report its repaints, before the lines are read.
            layout->blockBoundingRect(block);
            std::vector<Line> lines;
            const QTextLayout* l = block.layout();
            for (int i = 0; i < l->lineCount(); ++i) {
                const QTextLine line = l->lineAt(i);
                // naturalTextRect() is relative to the block's text layout; adding the layout's
                // position gives document coordinates, the ones the repaint rectangles use.
                lines.push_back({block.text().mid(line.textStart(), line.textLength()),
                                 line.naturalTextRect().translated(l->position())});
            }
            return lines;
        };
        QRandomGenerator random(7);
        const QStringList insertions = {QStringLiteral("a"), QStringLiteral(" word"),
                                        QStringLiteral("Supercalifragilisticexpialidocious "),
                                        QStringLiteral("\n"), QStringLiteral(" two\nlines ")};
        int narrowed = 0;
        for (int step = 0; step < 400; ++step) {
            // A paragraph of several lines, edited somewhere after its start.
            QTextBlock block = doc->findBlockByNumber(int(random.bounded(doc->blockCount())));
            // The length counts the paragraph separator, so a single 84-character sentence gives
            // 85 and is kept. Skipped steps still count towards the 400.
            if (block.length() < 80) {
                continue;
            }
            const std::vector<Line> before = linesOf(block);
            // The offset runs from 0 to length - 2, which leaves at least one character after the
            // cursor for the removal below.
            const int at = block.position() + int(random.bounded(block.length() - 1));
            QTextCursor cursor(doc.get());
            cursor.setPosition(at);
            // Reset after the old lines are read and right before the edit, so that only what this
            // edit causes is gathered.
            dirty = QRectF();
            if (random.bounded(2) == 0) {
                cursor.insertText(insertions.at(int(random.bounded(int(insertions.size())))));
            } else {
                // Now and then through the paragraph's end, joining the next one to it.
                const int reach = block.next().isValid() && random.bounded(3) == 0
                                      ? block.position() + block.length() + 2
                                      : block.position() + block.length() - 1;
                // Removes 1 to 12 characters, up to the limit set by `reach`. For a paragraph at
                // 100 with length 85 the separator is at 184: the usual limit of 184 spares it,
                // while 187 takes the separator and two characters of the next paragraph.
                const int end = std::min(reach, at + 1 + int(random.bounded(12)));
                cursor.setPosition(end, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
            // The block is looked up again because the edit may have split or joined paragraphs.
            // After a split, `at` lies in the first part, the one that keeps the earlier lines.
            block = doc->findBlock(at);
            const std::vector<Line> after = linesOf(block);
            QVERIFY(!dirty.isNull());
            for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
                // Lines are paired by index, and an index that exists on one side only counts as
                // changed. If 3 lines become 2, the third is checked at its old place alone.
                const bool same = i < before.size() && i < after.size() &&
                                  before[i].text == after[i].text &&
                                  before[i].rect == after[i].rect;
                if (same) {
                    continue;
                }
                // Both places have to be repainted: the old one to erase what was there, the new
                // one to show the line.
                for (const auto* lines : {&before, &after}) {
                    if (i < lines->size()) {
                        const QRectF r = (*lines)[i].rect;
                        QVERIFY2(
                            r.top() >= dirty.top() - 0.01 && r.bottom() <= dirty.bottom() + 0.01,
                            qPrintable(QStringLiteral("step %1 line %2 %3 outside %4")
                                           .arg(step)
                                           .arg(i)
                                           .arg(rectText(r), rectText(dirty))));
                    }
                }
            }
            // Lines abut (12-point lines, 12-point advances): a repaint that starts at the
            // first line's foot leaves it out.
            if (!after.empty() && dirty.top() >= after.front().rect.bottom()) {
                ++narrowed;
            }
        }
        // A layout that reported the whole paragraph each time would pass every check above; this
        // count demands that the first line was left out in more than 20 steps.
        QVERIFY(narrowed > 20);
    }

    // Characters restyled in place: the rectangle the layout reports for repainting holds every
    // line with restyled characters and every line that changed (bold may move them); a colour
    // that moves no line repaints only the lines of its characters.
    void restyleRepaintsTheLinesOfItsCharacters() {
        WatchedCopy copy;
        QVERIFY(copy.watched);
        const std::unique_ptr<QTextDocument>& doc = copy.doc;
        QAbstractTextDocumentLayout* layout = doc->documentLayout();
        QRectF& dirty = copy.dirty;
        // Each line of a paragraph: its first character, its length and its place.
        using Line = std::tuple<int, int, QRectF>;
        const auto linesOf = [&](const QTextBlock& block) {
            layout->blockBoundingRect(block);
            const QTextLayout* laidOut = block.layout();
            std::vector<Line> lines;
            for (int i = 0; i < laidOut->lineCount(); ++i) {
                const QTextLine line = laidOut->lineAt(i);
                lines.emplace_back(line.textStart(), line.textLength(),
                                   line.naturalTextRect().translated(laidOut->position()));
            }
            return lines;
        };
        QRandomGenerator random(11);
        int narrowed = 0;
        for (int step = 0; step < 300; ++step) {
            QTextBlock block = doc->findBlockByNumber(int(random.bounded(doc->blockCount())));
            if (block.length() < 80) {
                continue;
            }
            const std::vector<Line> before = linesOf(block);
            // The restyled span is 1 to 30 characters long and stops before the paragraph
            // separator: with length 85, `from` is at most 82 and `to` at most 84.
            const int from = int(random.bounded(block.length() - 2));
            const int to = std::min(block.length() - 1, from + 1 + int(random.bounded(30)));
            const bool colour = random.bounded(2) == 0;
            QTextCharFormat format;
            if (colour) {
                format.setForeground(QColor::fromRgb(random.generate() | 0xff000000u));
            } else {
                format.setFontWeight(QFont::Bold);
            }
            QTextCursor cursor(doc.get());
            cursor.setPosition(block.position() + from);
            cursor.setPosition(block.position() + to, QTextCursor::KeepAnchor);
            dirty = QRectF();
            cursor.mergeCharFormat(format);
            // Restyling changes no text, so the block's position still finds the same paragraph,
            // and asking for its lines completes the layout before `dirty` is examined.
            const std::vector<Line> after = linesOf(doc->findBlock(block.position()));
            // A colour moves no line, unless its edge parts glyphs that were shaped together.
            const bool linesKept = before == after;
            for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
                // Takes the line as it is now, or its old place if the paragraph has become
                // shorter by that line.
                const auto& [start, length, rect] = i < after.size() ? after[i] : before[i];
                // Two half-open ranges overlap: a line of 34 characters from 35 ends at 69, so a
                // span from 60 to 72 touches it and a span from 69 to 72 does not.
                const bool restyled = i < after.size() && start < to && start + length > from;
                const bool moved = i >= before.size() || i >= after.size() || before[i] != after[i];
                const bool inside =
                    rect.top() >= dirty.top() - 0.01 && rect.bottom() <= dirty.bottom() + 0.01;
                // Not simply the opposite of `inside`: a line partly covered is neither. The
                // tolerance lets a line share an edge with the repainted area, as neighbouring
                // lines do.
                const bool outside =
                    rect.bottom() <= dirty.top() + 0.01 || rect.top() >= dirty.bottom() - 0.01;
                const QString where = QStringLiteral("step %1 line %2 %3, repainted %4")
                                          .arg(step)
                                          .arg(i)
                                          .arg(rectText(rect), rectText(dirty));
                if (restyled || moved) {
                    QVERIFY2(inside, qPrintable(where));
                } else if (colour && linesKept) {
                    QVERIFY2(outside, qPrintable(where));
                    ++narrowed;
                }
            }
        }
        // Counts lines rather than steps, and makes sure that the check for untouched lines really
        // took place.
        QVERIFY(narrowed > 40);
    }

    // Held while the text changes, then released with a first screen: the paragraphs below it
    // are laid out later, and whatever reaches them first (the turns of the event loop, a
    // question about their place, a hit test, drawing, an edit) finds the layout a fresh one
    // would give.
    void firstScreenFirstThenTheRest_data() {
        QTest::addColumn<QString>("reach");
        // Each name becomes a row, and the test below runs once per row with a new fixture, so
        // each way of reaching the rest starts from a layout that is still pending.
        for (const char* reach : {"later turns", "block rect", "hit test", "drawing", "edit"}) {
            QTest::newRow(reach) << QString::fromLatin1(reach);
        }
    }
    void firstScreenFirstThenTheRest() {
        QFETCH(QString, reach);
        LayoutFixture fixture;
        const std::unique_ptr<QPaintDevice> device = ScreenplayFonts::pointDevice();
        const auto doc = setUpCopy(partsOf(*fixture.view).document->textStorage().document(),
                                   device.get(), true);
        auto* layout = dynamic_cast<ScreenplayDocumentLayout*>(doc->documentLayout());
        QVERIFY(layout != nullptr);
        // The spy is set up before the hold so that it records the sizes announced from the
        // estimate through to the final layout.
        QSignalSpy sizes(layout, &QAbstractTextDocumentLayout::documentSizeChanged);

        layout->holdLayout();
        QTextCursor(doc.get()).insertText(QStringLiteral("FADE IN: "));
        QCOMPARE(layout->documentSize().height(), 0.0);  // nothing laid out while held
        layout->releaseLayout(150);
        QVERIFY(layout->hasPendingLayout());
        QVERIFY(layout->documentSize().height() > 150);  // an estimate

        // The expected place comes from a separate copy laid out by Qt. Asking `doc` itself would
        // finish its pending layout before the route under test had a chance to.
        const double lastTop = [&] {
            const auto reference = setUpCopy(doc.get(), device.get(), false);
            return reference->documentLayout()->blockBoundingRect(reference->lastBlock()).top();
        }();
        if (reach == QLatin1String("later turns")) {
            // Runs the event loop until the delayed work is done or the wait times out. The last
            // size announced must then be the real one, or a listener would be left with the
            // estimate.
            QTRY_VERIFY(!layout->hasPendingLayout());
            QTRY_COMPARE(sizes.last().first().toSizeF(), layout->documentSize());
        } else if (reach == QLatin1String("block rect")) {
            QCOMPARE(layout->blockBoundingRect(doc->lastBlock()).top(), lastTop);
        } else if (reach == QLatin1String("hit test")) {
            // One unit below the top of the last paragraph, at the left edge, the nearest text
            // position is that paragraph's first.
            QCOMPARE(layout->hitTest(QPointF(0, lastTop + 1), Qt::FuzzyHit),
                     doc->lastBlock().position());
        } else if (reach == QLatin1String("drawing")) {
            QImage image(500, 400, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            QAbstractTextDocumentLayout::PaintContext context;
            // The clip starts 100 above the last paragraph, so drawing it depends on the place of
            // everything before it. The pixels are not examined, only the state of the layout
            // afterwards.
            context.clip = QRectF(0, lastTop - 100, 500, 400);
            layout->draw(&painter, context);
        } else {
            QTextCursor cursor(doc->lastBlock());
            cursor.insertText(QStringLiteral("THE END"));
        }
        // Except in the row for later turns, the event loop has not run since the release, so the
        // query, drawing or edit itself must have completed the layout.
        QVERIFY(!layout->hasPendingLayout());
        const auto reference = setUpCopy(doc.get(), device.get(), false);
        const QString difference = layoutDifference(reference.get(), doc.get());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void emptyDocument() {
        // An empty document still has one empty paragraph, whose height both layouts must agree
        // on. No device or font is set on either side, so both use the defaults.
        QTextDocument doc;
        doc.setDocumentLayout(new ScreenplayDocumentLayout(&doc));
        doc.setDocumentMargin(0);
        doc.setTextWidth(EditorPageGeometry::textColumnWidth);
        QTextDocument reference;
        reference.setDocumentMargin(0);
        reference.setTextWidth(EditorPageGeometry::textColumnWidth +
                               ScreenplayLayout::lineWidthSlack);
        const QString difference = layoutDifference(&reference, &doc);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The point lies well below the only paragraph, and position 0 is the single one there is
        // to return.
        QCOMPARE(doc.documentLayout()->hitTest(QPointF(10, 100), Qt::FuzzyHit), 0);
    }

    // With VIVEVOD_LAYOUT_PNG set, saves the editor view showing the script to that file.
    void rendersTheView() {
        const QByteArray path = qgetenv("VIVEVOD_LAYOUT_PNG");
        if (path.isEmpty()) {
            QSKIP("VIVEVOD_LAYOUT_PNG not set");
        }
        LayoutFixture fixture;
        // A selection is made so that its highlight appears in the picture too.
        partsOf(*fixture.view).select(120, 260);
        QImage image(fixture.view->size(), QImage::Format_ARGB32_Premultiplied);
        fixture.view->render(&image);
        // The image format follows from the suffix of the file name, since none is passed.
        QVERIFY(image.save(QString::fromLocal8Bit(path)));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code is included below,
// after the full definition it refers to.
VIVEVOD_REGISTER_TEST(ScreenplayDocumentLayoutTest);
#include "ScreenplayDocumentLayoutTest.moc"

/*
 * Drives a shown editor canvas with synthetic keys, clicks, input-method events and pastes, then
 * checks the resulting text, paragraph types, selection, undo stack and pixels. A test builds a
 * Fixture, which loads script elements into an engine and shows a view over it, and reaches the
 * view's inner parts through partsOf(). Text positions are character offsets, and a paragraph's
 * closing newline counts as one character; pointAt() turns such an offset into a viewport pixel
 * for the current zoom and scroll. The repaint tests rest on one comparison: the pixels built up
 * on screen by partial paints against the same view painted in full. Slots whose names end in
 * _data supply the rows for the slot of the same name without that ending.
 */
#include "EditorTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorInputHandler.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorOverlays.h"
#include "editor/view/EditorRepaints.h"
#include "editor/view/EditorSpellcheck.h"
#include "editor/view/PageColumnControls.h"
#include "editor/view/TextViewDelegate.h"
#include "platform/SpellChecker.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLoggingCategory>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <cmath>

#include <functional>
#include <memory>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// One editor per test, with nothing carried over in the document or the undo stack. The view is
// declared last so that it is destroyed first, while the controller and the engine it was given
// still exist.
struct Fixture {
    EditorController controller;
    EditorEngine document;
    std::unique_ptr<EditorCanvas> view;

    explicit Fixture(const std::vector<ScriptElement>& elements, QSize size = QSize(800, 700)) {
        view = std::make_unique<EditorCanvas>(document);
        view->setController(&controller);
        view->resize(size);
        // The elements become attributed text with the document's own style, so the text is laid
        // out as the editor would show it. Loading leaves the undo stack empty, which lets the
        // tests count steps from zero.
        partsOf(*view).document->loadAttributedString(
            EditorBuffer::attributedString(elements, partsOf(*view).document->style().source()));
        view->show();
        view->activateWindow();
        view->setFocus();
        // Showing, activating and focusing queue events. They are delivered here so that a test
        // starts with a view that already has its size and its first paint behind it.
        QCoreApplication::processEvents();
    }
    // The string ends with a newline even for a single paragraph: one element "Fresh." reads back
    // as "Fresh." plus a newline, seven characters. Expected strings and offsets in the tests
    // count that character.
    QString text() const { return partsOf(*view).document->textStorage().string(); }
    // The viewport's pixels as painted so far, piece by piece.
    QImage shown() const {
        // Repaints asked for with update() are only queued. Without this the grab could still show
        // the state before the last edit.
        QCoreApplication::processEvents();
        QWidget* viewport = view->viewport();
        // The grab is taken from the top-level window, so the viewport's corner has to be given in
        // that window's coordinates.
        const QPoint origin = viewport->mapTo(viewport->window(), QPoint(0, 0));
        return viewport->screen()
            ->grabWindow(viewport->window()->winId(), origin.x(), origin.y(), viewport->width(),
                         viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The viewport painted afresh, all of it.
    QImage repainted() const {
        // Converted to the same format as shown(), because two QImages of different formats
        // compare as unequal even when they look alike. RGB32 also keeps the unused alpha byte out
        // of the comparison.
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The viewport position of the caret before text position `at`, on its line's middle.
    QPoint pointAt(qsizetype at) const {
        // The caret rectangle is asked of the selection, so this call moves the caret to `at` and
        // drops any selection, although the method is const. A test that needs another selection
        // must set it after calling pointAt().
        partsOf(*view).select(at, at);
        // The rectangle is relative to the text column. Adding the insets gives page coordinates,
        // and mapFromView() then applies zoom and scroll, so the point is out of date as soon as
        // either changes. The extra half unit puts the point just to the right of the caret's left
        // edge, on the character that follows.
        const QRectF caret = partsOf(*view).viewport->caretRect();
        const QPointF viewPoint(
            caret.x() + EditorPageGeometry::horizontalInset + 0.5,
            caret.center().y() + partsOf(*view).viewport->geometry().verticalInset());
        return partsOf(*view).viewport->mapFromView(viewPoint).toPoint();
    }
};

// The tests find their places by searching for words of this scene, such as "Rain", "If he",
// "burned", "CUT TO:" and "KITCHEN - NIGHT", and some rely on the action and the dialogue being
// long enough to wrap. Changing the wording or the lengths shifts what those tests exercise.
std::vector<ScriptElement> sampleScene() {
    return {element(ElementType::sceneHeading, "INT. KITCHEN - NIGHT"),
            element(ElementType::action,
                    "Rain hammers the window. MARA, forties, stands at the sink scrubbing a pot "
                    "that has been clean for ten minutes."),
            element(ElementType::character, "MARA"),
            element(ElementType::dialogue,
                    "If he calls again, I am not here. I am never here. Tell him the house "
                    "burned down and we moved to the moon."),
            element(ElementType::transition, "CUT TO:")};
}

// Hands the region of every paint of the watched widget to a function.
class PaintWatcher : public QObject {
  public:
    explicit PaintWatcher(std::function<void(const QRegion&)> onPaint)
        : m_onPaint(std::move(onPaint)) {}
    // Returning false lets the event go on to the widget, so watching does not stop the paint it
    // reports.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            m_onPaint(static_cast<QPaintEvent*>(event)->region());
        }
        return false;
    }

  private:
    std::function<void(const QRegion&)> m_onPaint;
};

// Tells ink from paper by brightness: qGray() runs from 0 for black to 255 for white, so black
// text counts, while a mid grey of 128 and lighter tints do not.
bool isDark(QRgb pixel) {
    return qGray(pixel) < 110;
}

}  // namespace

// QTest runs the private slots one after another, and a slot builds its own Fixture. The clipboard
// belongs to the application and outlives a Fixture, so a test that depends on the pasted text
// sets the clipboard first.
class EditorCanvasTest : public QObject {
    Q_OBJECT

  private slots:
    // Follows a short scene as a writer would type it. Eight steps are expected: heading, Return,
    // action, Return, cue, Return, dialogue, Tab. The same count then drives the undo and redo
    // loops, so a step too many or too few shows up there as well.
    void typingBuildsElementsWithOneUndoStepPerAction() {
        Fixture f({element(ElementType::action, "")});
        QUndoStack* undo = partsOf(*f.view).document->undoRecorder().stack();
        const QString before = f.text();
        int steps = 0;
        // Compares the stack with a running total instead of with its size before the action, so
        // an action that adds two steps fails just as one that adds none.
        const auto expectOneStep = [&](const char* what) {
            ++steps;
            QVERIFY2(undo->count() == steps, what);
        };
        // Typing coalesces into one step; Return, Tab and the other input actions are steps of
        // their own.
        QTest::keyClicks(f.view.get(), QStringLiteral("int. dock - day"));
        expectOneStep("typed heading");
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        expectOneStep("Return");
        QTest::keyClicks(f.view.get(), QStringLiteral("Gulls wheel."));
        expectOneStep("typed action");
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        expectOneStep("Return after action");
        QTest::keyClicks(f.view.get(), QStringLiteral("JOSX"));
        expectOneStep("typed cue");
        // Removes the X of "JOSX", leaving the cue "JOS" that the text check expects. The total is
        // not raised, since a deletion right after typing belongs to the typing's step.
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        QVERIFY2(undo->count() == steps, "Backspace joins the typing");
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        expectOneStep("Return after cue");
        QTest::keyClicks(f.view.get(), QStringLiteral("Hi."));
        expectOneStep("typed dialogue");
        QTest::keyClick(f.view.get(), Qt::Key_Tab);
        expectOneStep("Tab wraps the line in a parenthetical");

        const QString typed = f.text();
        QVERIFY2(typed.startsWith(QStringLiteral("INT. DOCK - DAY\n")), qPrintable(typed));
        QVERIFY2(typed.contains(QStringLiteral("Gulls wheel.\n")), qPrintable(typed));
        QVERIFY2(typed.contains(QStringLiteral("JOS\n(Hi.)\n")), qPrintable(typed));
        // Types and paragraphs are matched by index. Splitting at newlines leaves an empty string
        // after the last one, and empty paragraphs are skipped, so the expected list names just
        // the types of paragraphs that hold text.
        const std::vector<ElementType> types = paragraphTypes(*partsOf(*f.view).document);
        std::vector<ElementType> meaningful;
        const QStringList paragraphs = typed.split(QLatin1Char('\n'));
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (!paragraphs.at(qsizetype(i)).isEmpty()) {
                meaningful.push_back(types[i]);
            }
        }
        const std::vector<ElementType> expected = {ElementType::sceneHeading, ElementType::action,
                                                   ElementType::character,
                                                   ElementType::parenthetical};
        QCOMPARE(typeNames(meaningful), typeNames(expected));

        // One Ctrl+Z per counted step must land exactly on the starting text. The redo loop below
        // must then restore the types as well as the words, this time with empty paragraphs
        // included.
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
        }
        QCOMPARE(f.text(), before);
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        }
        QCOMPARE(f.text(), typed);
        QCOMPARE(typeNames(paragraphTypes(*partsOf(*f.view).document)), typeNames(types));
    }

    // A long run of random keys, clicks, cuts and pastes, then undo back to the start and redo
    // to the end again: no word is lost or gained on the way, and the kinds come back too.
    void randomEditingUndoesAndRedoesExactly() {
        std::vector<ScriptElement> elements = sampleScene();
        // The second scene is a vector of its own because insert() must not be given iterators
        // into the vector it is growing.
        const std::vector<ScriptElement> more = sampleScene();
        elements.insert(elements.end(), more.begin(), more.end());
        Fixture f(elements);
        QUndoStack* undo = partsOf(*f.view).document->undoRecorder().stack();
        const QString startText = f.text();
        const QString startTypes = typeNames(paragraphTypes(*partsOf(*f.view).document));
        // The fixed seed makes the run repeatable: the same keys, clicks and cuts come in the same
        // order, so a failure can be reproduced.
        QRandomGenerator random(1207);
        // Script syntax such as "INT. ", brackets and "CUT TO:" is mixed with plain and accented
        // letters, so the edits can change paragraph types as well as words.
        const QStringList typed = {QStringLiteral("a"),     QStringLiteral("Mara "),
                                   QStringLiteral("INT. "), QStringLiteral("("),
                                   QStringLiteral(")"),     QStringLiteral("CUT TO:"),
                                   QStringLiteral("."),     QStringLiteral("été "),
                                   QStringLiteral("!"),     QStringLiteral("@BOB")};
        const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Tab,   Qt::Key_Backspace, Qt::Key_Delete,
                                Qt::Key_Left,   Qt::Key_Right, Qt::Key_Up,        Qt::Key_Down,
                                Qt::Key_Home,   Qt::Key_End};
        for (int step = 0; step < 300; ++step) {
            // The eight values weight the actions: three in eight type a piece of text, two press
            // an editing or movement key, and one each clicks, cuts and pastes.
            switch (random.bounded(8)) {
                case 0:
                case 1:
                case 2:
                    // Key events that carry their text, as a keyboard layout sends them.
                    for (const QChar c : typed.at(int(random.bounded(int(typed.size()))))) {
                        // The key code is Key_unknown, so the character can reach the document
                        // only through the event's text, as it does for letters that have no key
                        // of their own.
                        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                        QString(c));
                        QCoreApplication::sendEvent(f.view.get(), &press);
                        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier,
                                          QString(c));
                        QCoreApplication::sendEvent(f.view.get(), &release);
                    }
                    break;
                case 3:
                case 4: {
                    // One key in three is pressed with Shift, which turns movements into
                    // selections. Later typing, cuts and pastes then have ranges to replace.
                    const Qt::KeyboardModifiers shift =
                        random.bounded(3) == 0 ? Qt::ShiftModifier : Qt::NoModifier;
                    QTest::keyClick(f.view.get(), keys[random.bounded(int(std::size(keys)))],
                                    shift);
                    break;
                }
                case 5: {
                    // bounded() leaves out its upper limit, so the point stays inside the
                    // viewport. The click goes to the viewport, not the canvas, because that is
                    // the widget that receives mouse events in a scroll area.
                    const QPoint at(int(random.bounded(f.view->viewport()->width())),
                                    int(random.bounded(f.view->viewport()->height())));
                    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                    break;
                }
                case 6:
                    QTest::keyClick(f.view.get(), Qt::Key_X, Qt::ControlModifier);
                    break;
                default:
                    QTest::keyClick(f.view.get(), Qt::Key_V, Qt::ControlModifier);
                    break;
            }
            QCoreApplication::processEvents();
            if (step % 10 == 0) {
                // The published rows sit where their paragraphs are laid out.
                EditorEngine& engine = *partsOf(*f.view).document;
                // Publishes at once, so the rows read from the controller on the next line
                // describe the text as it stands after this step. This happens at steps 0, 10, 20
                // and so on, thirty times in the run.
                engine.outlinePublisher().publishOutline();
                for (const OutlineEntry& row : f.controller.outline()) {
                    QCOMPARE(row.yPosition, engine.digests().paragraphTopY(row.paragraphLocation));
                }
            }
        }
        // After 300 steps of partial painting, the screen must still match a full paint; anything
        // left behind by an earlier step shows up here.
        QVERIFY(f.shown() == f.repainted());
        const QString endText = f.text();
        const QString endTypes = typeNames(paragraphTypes(*partsOf(*f.view).document));
        // Guards the undo check below, which would prove nothing if the random edits had cancelled
        // out.
        QVERIFY(endText != startText);
        // The number of steps is not known here, since typing coalesces, so the stack itself says
        // when to stop. The loop relies on Ctrl+Z moving the stack back each time; the redo loop
        // relies on the same in the other direction.
        while (undo->canUndo()) {
            QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
        }
        QCOMPARE(f.text(), startText);
        QCOMPARE(typeNames(paragraphTypes(*partsOf(*f.view).document)), startTypes);
        while (undo->canRedo()) {
            QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        }
        QCOMPARE(f.text(), endText);
        QCOMPARE(typeNames(paragraphTypes(*partsOf(*f.view).document)), endTypes);
    }

    // Key and modifiers travel as plain ints and are cast back to their Qt types by the test. The
    // caret stands at offset 9, on the space before "brown". Ctrl+Backspace therefore removes 4 to
    // 9 and leaves two spaces, while Ctrl+Delete removes just the space, 9 to 10, and gives the
    // same result as Delete.
    void editingKeysFollowThePlatform_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        // Caret after "quick" in "The quick brown fox".
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier)
                                   << QStringLiteral("The quic brown fox\n");
        QTest::newRow("ctrl+backspace deletes a word")
            << int(Qt::Key_Backspace) << int(Qt::ControlModifier)
            << QStringLiteral("The  brown fox\n");
        QTest::newRow("delete") << int(Qt::Key_Delete) << int(Qt::NoModifier)
                                << QStringLiteral("The quickbrown fox\n");
        QTest::newRow("ctrl+delete deletes to the next word")
            << int(Qt::Key_Delete) << int(Qt::ControlModifier)
            << QStringLiteral("The quickbrown fox\n");
    }
    void editingKeysFollowThePlatform() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        Fixture f({element(ElementType::action, "The quick brown fox")});
        partsOf(*f.view).select(9, 9);
        QTest::keyClick(f.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.text(), expected);
    }

    // Ranges are written as location and length. From 4, Ctrl+Shift+Right runs to the start of
    // "brown" at 10, which gives {4, 6}. Left then collapses to the start of the selection rather
    // than moving one character from its end. End goes to 19, before the newline, and two
    // Shift+Left steps give {17, 2}.
    void arrowsMoveAndShiftSelects() {
        Fixture f({element(ElementType::action, "The quick brown fox")});
        partsOf(*f.view).select(4, 4);
        QTest::keyClick(f.view.get(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{4, 6}));
        QTest::keyClick(f.view.get(), Qt::Key_Left);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{4, 0}));
        QTest::keyClick(f.view.get(), Qt::Key_End);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{19, 0}));
        QTest::keyClick(f.view.get(), Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(f.view.get(), Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{17, 2}));
    }

    // A composition is held beside the text until it is committed: the preedit changes neither the
    // text nor the undo stack, and the commit adds exactly one step.
    void inputMethodPreeditAndCommit() {
        Fixture f({element(ElementType::action, "Hello")});
        partsOf(*f.view).select(5, 5);
        const QString before = f.text();
        const int stepsBefore = partsOf(*f.view).document->undoRecorder().stack()->count();
        {
            QList<QInputMethodEvent::Attribute> attributes;
            // The cursor attribute places the caret at 2, after both letters of "ni". Its length
            // of 1 keeps the caret visible, since a length of zero would hide it.
            attributes.append({QInputMethodEvent::Cursor, 2, 1, QVariant()});
            QInputMethodEvent preedit(QStringLiteral("ni"), attributes);
            QCoreApplication::sendEvent(f.view.get(), &preedit);
        }
        QCOMPARE(partsOf(*f.view).input->preeditText(), QStringLiteral("ni"));
        QCOMPARE(f.text(), before);  // composition is not text
        QCOMPARE(partsOf(*f.view).document->undoRecorder().stack()->count(), stepsBefore);
        // The preedit is stored in the paragraph's QTextLayout, outside the document's characters.
        // The same block is asked again after the commit, to see that the area has been emptied.
        const QTextBlock block = partsOf(*f.view).document->textStorage().document()->firstBlock();
        QCOMPARE(block.layout()->preeditAreaText(), QStringLiteral("ni"));
        {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral(" \u4f60\u597d"));
            QCoreApplication::sendEvent(f.view.get(), &commit);
        }
        QCOMPARE(partsOf(*f.view).input->preeditText(), QString());
        QCOMPARE(block.layout()->preeditAreaText(), QString());
        QCOMPARE(f.text(), QStringLiteral("Hello \u4f60\u597d\n"));
        QCOMPARE(partsOf(*f.view).document->undoRecorder().stack()->count(), stepsBefore + 1);
        // The caret was at 5 and the commit inserts a space and two characters, so it ends at 8
        // with nothing selected.
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{8, 0}));
        const QRect caret =
            static_cast<QWidget*>(f.view.get())->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // An input method uses this rectangle to place its candidate window, so it has to lie
        // within the viewport's own coordinates. A null rectangle would fail here too.
        QVERIFY(f.view->viewport()->rect().intersects(caret));
        // The surrounding text is the paragraph without its closing newline, unlike the string
        // that text() returns.
        QCOMPARE(
            static_cast<QWidget*>(f.view.get())->inputMethodQuery(Qt::ImSurroundingText).toString(),
            QStringLiteral("Hello \u4f60\u597d"));
    }

    // Zoom must scale the drawing and leave the layout alone, so the offsets at which lines start
    // have to be the same at 50%, 100% and 250%. The clicks check the opposite direction, from
    // zoomed pixels back to text offsets.
    void zoomKeepsEveryLineBreak() {
        Fixture f(sampleScene());
        std::vector<std::vector<qsizetype>> layouts;
        for (const double zoom : {0.5, 1.0, 2.5}) {
            partsOf(*f.view).pages->setZoom(zoom);
            QCOMPARE(partsOf(*f.view).viewport->geometry().zoom(), zoom);
            layouts.push_back(TextLayoutQueries::lineStarts(
                *partsOf(*f.view).document->textStorage().document()));
            // A click at the start of each of the first lines lands on that line's start.
            const std::vector<qsizetype>& starts = layouts.back();
            for (std::size_t i = 0; i < std::min<std::size_t>(starts.size(), 6); ++i) {
                // This call also puts the caret on the line being tested, which is what
                // ensureCaretVisible() brings into view below. The point itself is used only in
                // the failure message.
                const QPoint p = f.pointAt(starts[i]);
                f.view->verticalScrollBar()->setValue(0);
                partsOf(*f.view).navigator->ensureCaretVisible();
                // Worked out a second time because the scrolling above may have moved the line
                // since the first call.
                const QPoint visible = f.pointAt(starts[i]);
                QTest::mouseClick(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, visible);
                // A line start inside a wrapped paragraph is also the offset where the line before
                // ends. Getting it back exactly shows that the click was placed on the lower of
                // the two lines.
                QVERIFY2(partsOf(*f.view).selection->range() == (TextRange{starts[i], 0}),
                         qPrintable(QStringLiteral("zoom %1 line %2 at %3,%4 gave %5")
                                        .arg(zoom)
                                        .arg(i)
                                        .arg(p.x())
                                        .arg(p.y())
                                        .arg(partsOf(*f.view).selection->range().location)));
            }
        }
        // Five elements give more than seven lines only if some paragraphs wrap; without wrapping,
        // the comparisons below would hold trivially.
        QVERIFY(layouts[0].size() > 7);  // the long paragraphs wrap
        QCOMPARE(layouts[0], layouts[1]);
        QCOMPARE(layouts[1], layouts[2]);
        // The zoom is still 2.5 from the loop, and neither request may change it. Zero in
        // particular is ignored, not turned into the smallest zoom.
        partsOf(*f.view).pages->setZoom(3.0);
        QCOMPARE(partsOf(*f.view).viewport->geometry().zoom(), 2.5);
        partsOf(*f.view).pages->setZoom(0);
        QCOMPARE(partsOf(*f.view).viewport->geometry().zoom(), 2.5);
    }

    void clickPlacesCaretAndDragSelects() {
        Fixture f(sampleScene());
        const qsizetype action = f.text().indexOf(QStringLiteral("Rain"));
        const QPoint start = f.pointAt(action + 5);
        const QPoint end = f.pointAt(action + 14);
        // pointAt() left the caret at the end point. Moving it away makes sure that the click, not
        // the helper, sets the selection checked next.
        partsOf(*f.view).select(0, 0);
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, start);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{action + 5, 0}));
        QTest::mousePress(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(f.view->viewport(), end);
        // QTest::mouseMove carries no button state; send the drag move itself.
        QMouseEvent move(QEvent::MouseMove, QPointF(end),
                         f.view->viewport()->mapToGlobal(QPointF(end)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.view->viewport(), &move);
        QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, end);
        // The drag runs from offset 5 to 14 of the action, hence a length of 9. "Rain " takes 0 to
        // 4, so the range covers "hammers " and the "t" of "the".
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{action + 5, 9}));
        QCOMPARE(
            partsOf(*f.view).document->textStorage().substring(partsOf(*f.view).selection->range()),
            QStringLiteral("hammers t"));
        // Shift-click extends from the anchor.
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, Qt::ShiftModifier, end);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{action + 5, 9}));
    }

    // The window is wider than the page, which leaves workspace on both sides to click in. The
    // click's height picks the line and the side picks which end of it the caret goes to.
    void clicksBesideThePageGoToLineEdges() {
        Fixture f(sampleScene(), QSize(1000, 700));
        const qsizetype action = f.text().indexOf(QStringLiteral("Rain"));
        const QPoint onFirstLine = f.pointAt(action + 3);
        const QPointF left = partsOf(*f.view).viewport->mapFromView(QPointF(-40, 0));
        const QPointF right =
            partsOf(*f.view).viewport->mapFromView(QPointF(EditorPageGeometry::viewWidth + 40, 0));
        // Makes sure that the point 40 units left of the page is still inside the viewport;
        // otherwise the click would miss the canvas.
        QVERIFY(left.x() > 0);
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(int(left.x()), onFirstLine.y()));
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{action, 0}));
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(int(right.x()), onFirstLine.y()));
        const qsizetype caret = partsOf(*f.view).selection->range().location;
        // More than 20 characters into the action rules out a caret near the line's start. The
        // next two checks place it at a wrap: a space follows the caret and the character before
        // it is not one.
        QVERIFY(caret > action + 20);
        QVERIFY(f.text().at(caret - 1) != QLatin1Char(' '));
        QVERIFY(f.text().at(caret) == QLatin1Char(' '));  // before the line's trailing space
    }

    // The canvas repaints only what an edit, a caret move or a scroll changed. After every step
    // the pixels on screen (painted bit by bit) must equal a full repaint of the view.
    void partialRepaintsMatchAFullRepaint_data() {
        QTest::addColumn<double>("zoom");
        QTest::newRow("50%, the whole sheet in sight") << 0.5;
        QTest::newRow("100%") << 1.0;
        QTest::newRow("150%") << 1.5;
        // A line is 16.44 pixels: the text below an edit moves by a fraction of a pixel.
        QTest::newRow("137%, moves of a fraction of a pixel") << 1.37;
    }
    // Runs one long series of edits on a single view, with a check after each stage, so a stale
    // pixel from one step can also surface in a later one. Offsets are searched for again after
    // edits have shifted the text.
    void partialRepaintsMatchAFullRepaint() {
        QFETCH(double, zoom);
        std::vector<ScriptElement> elements;
        for (int i = 0; i < 8; ++i) {
            const std::vector<ScriptElement> scene = sampleScene();
            elements.insert(elements.end(), scene.begin(), scene.end());
        }
        // At 50% the whole sheet fits, with workspace below its foot.
        Fixture f(elements, QSize(820, zoom < 1 ? 800 : 600));
        partsOf(*f.view).pages->setZoom(zoom);
        QWidget* viewport = f.view->viewport();
        // The test needs refining(), which tells whether pixels are still waiting to be painted
        // afresh. Casting to a reference throws if the part is of another type, instead of handing
        // back null.
        const auto& repaints = dynamic_cast<const EditorRepaints&>(*partsOf(*f.view).repaints);
        const auto check = [&](const char* step) {
            // Pixels that moved by a whole pixel where the text moved by a fraction of one are
            // painted afresh once the edits pause.
            QCoreApplication::processEvents();
            // QTRY_VERIFY2 keeps the event loop running until the condition holds or its time runs
            // out, which gives the delayed repaint the chance to happen.
            QTRY_VERIFY2(!repaints.refining(), step);
            const QImage shown = f.shown();
            const QImage full = f.repainted();
            // Saves both pictures so that a mismatch can be looked at. The names are the same for
            // every step and row, so the files hold the latest mismatch.
            if (shown != full) {
                shown.save(QStringLiteral("/tmp/vivevod-partial-shown.png"));
                full.save(QStringLiteral("/tmp/vivevod-partial-full.png"));
            }
            QVERIFY2(shown == full, step);
        };
        const qsizetype action = f.text().indexOf(QStringLiteral("Rain"));
        // Revised text beside the edits: its markers in the margin are drawn by every band that
        // reaches their lines.
        TextStorage& storage = partsOf(*f.view).document->textStorage();
        // Marks the whole paragraph that the first edits go into, so its margin markers have to
        // survive the rewrapping and the partial paints.
        storage.addAttribute(TextAttributeKey::revisionLevel, QVariant::fromValue<qint64>(2),
                             storage.paragraphRange(action));
        // Misspelt words typed beside the edits, where a dictionary is installed: their waves
        // too are drawn by every band that reaches them.
        QTemporaryDir dictionaryDir;
        SpellChecker checker(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                             QStringLiteral("/usr/share/hunspell/en_US.dic"),
                             dictionaryDir.filePath(QStringLiteral("p.txt")));
        EditorSpellcheck& spelling = *partsOf(*f.view).spellcheck;
        // Without the dictionary files the test still runs, just with no waves drawn.
        if (checker.isAvailable()) {
            spelling.setChecker(&checker);
        }
        // The revision attribute was written straight into the storage, so the whole view is
        // painted once here. The steps that follow then start from a screen that is up to date.
        f.view->viewport()->update();
        f.shown();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, f.pointAt(action + 20));
        check("click");
        // The closing space finishes the last word, so the spelling run below sees whole words,
        // among them "thundr" and "rainn".
        QTest::keyClicks(f.view.get(), QStringLiteral("thundr and moore rainn "));
        // Called directly, so that the waves are there when the pixels are compared.
        spelling.runSpellcheck();
        check("typing that rewraps a paragraph");
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTest::keyClicks(f.view.get(), QStringLiteral("MARA"));
        check("Return and a new paragraph");
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        QTest::keyClick(f.view.get(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(f.view.get(), Qt::Key_Down, Qt::ShiftModifier);
        check("selection over paragraphs");
        // Right drops the selection without changing the text, so the repaint has to clear the
        // highlight from the paragraphs it covered.
        QTest::keyClick(f.view.get(), Qt::Key_Right);
        check("selection collapsed");
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
        check("undo");
        // A join moves the text below it up: the band of the edit and the strip the moved pixels
        // leave at the viewport's foot are painted in one paint, far apart.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, f.pointAt(action));
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        check("Backspace joining two paragraphs");
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
        check("undo of the join");
        // Edits at the start of a later line of a wrapped paragraph: words move between lines.
        const qsizetype burned = f.text().indexOf(QStringLiteral("burned"));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, f.pointAt(burned));
        // Six Backspaces remove "house " before "burned", which leaves "the burned down". With
        // less text in front of it, the word can fit on the line above.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        }
        check("a word moves back to the line before");
        QTest::keyClicks(f.view.get(), QStringLiteral(" extraordinarily"));
        check("words move on to the next line");
        QTest::keyClick(f.view.get(), Qt::Key_End);
        QTest::keyClicks(f.view.get(), QStringLiteral("x"));
        check("typing at a line end");
        f.view->verticalScrollBar()->setValue(f.view->verticalScrollBar()->value() + 137);
        check("scrolled");
        // The foot of the sheet in sight, where it moves with the end of the text.
        partsOf(*f.view).select(f.text().size() - 1, f.text().size() - 1);
        // At the end of the scroll range the sheet's lower edge is in view, so growing and
        // shrinking the last paragraph has to redraw that edge and the workspace under it.
        f.view->verticalScrollBar()->setValue(f.view->verticalScrollBar()->maximum());
        check("caret at the end");
        const QString addition =
            QStringLiteral(
                " and then the lights go out for good, the rain stops and nobody says a word")
                .repeated(3);
        QTest::keyClicks(f.view.get(), addition);
        check("the last paragraph grows");
        // The caret now stands right after the typed text, so counting back by its length selects
        // exactly the addition, and a single Backspace then takes several lines away at once.
        const qsizetype end = partsOf(*f.view).selection->range().location;
        partsOf(*f.view).select(end - addition.size(), end);
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        check("the last paragraph shrinks by several lines");
        {
            // A composition changes the line on screen without changing the document's text, so
            // its repaint cannot depend on a text change.
            QInputMethodEvent preedit(QStringLiteral("ni"), {});
            QCoreApplication::sendEvent(f.view.get(), &preedit);
        }
        check("composition");
        {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("\u4f60"));
            QCoreApplication::sendEvent(f.view.get(), &commit);
        }
        check("commit");
        // Edits in the middle of the page move everything below them, a page rule among it.
        const qsizetype middle = f.text().indexOf(QStringLiteral("If he"), f.text().size() / 2);
        // Puts the caret into a dialogue of the later scenes and scrolls there, so that there is
        // text both above and below the edits that follow.
        partsOf(*f.view).select(middle + 10, middle + 10);
        partsOf(*f.view).navigator->ensureCaretVisible();
        const qsizetype below = f.text().indexOf(QStringLiteral("CUT TO:"), middle);
        // Sets a page break at the top of the "CUT TO:" paragraph that follows the caret, so that
        // its rule lies in the part that the edits push up and down. The full update after it puts
        // the rule on screen before the first edit.
        f.controller.setPageBreaks({PageBreak{
            partsOf(*f.view).document->digests().paragraphTopY(below), 2, std::nullopt}});
        viewport->update();
        check("caret in the middle of the page");
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        check("Return in the middle of the page");
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        check("Backspace joining two paragraphs");
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
        check("undo of the join");
        // Two lines repeated three times make six paragraphs, enough to push the text below down
        // by a good distance in one edit.
        QGuiApplication::clipboard()->setText(
            QStringLiteral("Mara slides the ledger across.\nJonas does not look at it.\n")
                .repeated(3));
        // refining() is read right after the paste, because check() waits until it is false. A
        // line is 12 units high, so at zoom 1.5 it takes 18 whole pixels and nothing is left to
        // refine, while at 1.37 it takes 16.44 and refining is expected.
        QTest::keyClick(f.view.get(), Qt::Key_V, Qt::ControlModifier);
        // The text below moved with its pixels, by the nearest whole pixel at a fractional zoom.
        QCOMPARE(repaints.refining(), std::abs(zoom * 12 - std::round(zoom * 12)) > 1e-6);
        check("paste of six paragraphs");
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
        check("undo of the paste");
    }

    // Focus dimming, the authorship tint and the margin scene numbers change with the caret and
    // the text; the canvas repaints only where they change, so the pixels on screen must equal a
    // full repaint after every step. A keystroke that changes nothing else paints a band.
    void decorationsRepaintWhereTheyChange_data() {
        QTest::addColumn<bool>("focus");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("aiText");
        QTest::newRow("plain") << false << QString() << false;
        QTest::newRow("focus on the paragraph") << true << QStringLiteral("paragraph") << false;
        QTest::newRow("focus on the element") << true << QStringLiteral("element") << false;
        QTest::newRow("AI text") << false << QString() << true;
        QTest::newRow("AI text in focus") << true << QStringLiteral("paragraph") << true;
    }
    // Repeats the screen comparison with decorations that can change far from the caret. The rows
    // switch focus dimming and the authorship tint on alone and together, and "plain" serves as
    // the case without either.
    void decorationsRepaintWhereTheyChange() {
        QFETCH(bool, focus);
        QFETCH(QString, scope);
        QFETCH(bool, aiText);
        std::vector<ScriptElement> elements;
        for (int i = 0; i < 6; ++i) {
            const std::vector<ScriptElement> scene = sampleScene();
            elements.insert(elements.end(), scene.begin(), scene.end());
        }
        Fixture f(elements, QSize(820, 700));
        if (aiText) {
            TextStorage& storage = partsOf(*f.view).document->textStorage();
            // Walks through the text from one "If he" to the next and tints 40 characters of each
            // dialogue. Searching again from one past the last hit moves on to the next scene, and
            // indexOf() returns -1 when there are no more.
            for (qsizetype at = f.text().indexOf(QStringLiteral("If he")); at >= 0;
                 at = f.text().indexOf(QStringLiteral("If he"), at + 1)) {
                storage.addAttribute(TextAttributeKey::authorship, QStringLiteral("ai"),
                                     TextRange{at, 40});
            }
        }
        // The settings are copied, changed and handed back as a whole, so the fields not named
        // here keep their values.
        EditorCanvas::Settings settings = f.view->settings();
        settings.focusModeEnabled = focus;
        settings.focusScope = scope;
        f.view->setSettings(settings);
        partsOf(*f.view).overlays->refreshOverlays();
        QWidget* viewport = f.view->viewport();
        QRegion painted;
        // Adds up the regions of successive paints, so a repaint split over several events is
        // still measured as a whole.
        PaintWatcher watcher([&](const QRegion& region) { painted += region; });
        viewport->installEventFilter(&watcher);
        const auto check = [&](const char* step) {
            const QImage shown = f.shown();
            const QImage full = f.repainted();
            if (shown != full) {
                shown.save(QStringLiteral("/tmp/vivevod-decorations-shown.png"));
                full.save(QStringLiteral("/tmp/vivevod-decorations-full.png"));
            }
            QVERIFY2(shown == full, step);
        };
        partsOf(*f.view).select(0, 0);
        f.shown();
        // The first scene's dialogue begins before offset 200, so this finds a later one, with
        // text above it for the caret to move up into.
        const qsizetype dialogue = f.text().indexOf(QStringLiteral("If he"), 200);
        partsOf(*f.view).select(dialogue + 10, dialogue + 10);
        check("caret into a dialogue");
        // Forgets what the caret move and the grabs painted, so that the measurement covers the
        // keystroke alone.
        painted = QRegion();
        QTest::keyClicks(f.view.get(), QStringLiteral("x"));
        QCoreApplication::processEvents();
        // The limit is a third of the viewport's height, measured on the bounding box, so two
        // small bands far apart would also exceed it. The row with both focus and tint is left out
        // of this limit and is checked by its pixels alone.
        if (!focus || !aiText) {
            // The caret's paragraph, not the viewport.
            QVERIFY2(painted.boundingRect().height() < viewport->height() / 3,
                     qPrintable(QStringLiteral("painted %1 of %2 pixel rows")
                                    .arg(painted.boundingRect().height())
                                    .arg(viewport->height())));
        }
        check("a keystroke");
        QTest::keyClick(f.view.get(), Qt::Key_Down);
        QTest::keyClick(f.view.get(), Qt::Key_Down);
        check("caret down into the next paragraphs");
        QTest::keyClicks(f.view.get(), QStringLiteral("abc "));
        check("typing there");
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(f.view.get(), Qt::Key_Up);
        }
        check("caret up into the scene before");
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTest::keyClicks(f.view.get(), QStringLiteral("more"));
        check("a new paragraph");
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        check("a deletion");
        // A forced number on a heading renumbers the headings after it.
        const qsizetype heading = f.text().indexOf(QStringLiteral("KITCHEN - NIGHT"), 100);
        // "KITCHEN - NIGHT" has 15 characters, so the caret lands at the end of that heading. The
        // search starts at 100 to pass over the first scene's heading, which leaves headings both
        // before and after the one being numbered.
        partsOf(*f.view).select(heading + 15, heading + 15);
        f.shown();
        QTest::keyClicks(f.view.get(), QStringLiteral(" #7#"));
        check("a forced scene number");
        // Removes the closing # so that the text no longer forms a forced number, and the numbers
        // after it have to change back.
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
        check("the forced number broken");
        // Pasted text is not the writer's own: the tint comes with it and goes with its undo.
        partsOf(*f.view).select(dialogue + 4, dialogue + 4);
        QGuiApplication::clipboard()->setText(
            QStringLiteral("Nobody answers.\nThe kettle screams.\n"));
        QTest::keyClick(f.view.get(), Qt::Key_V, Qt::ControlModifier);
        check("a paste of two paragraphs");
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
        check("its undo");
        // The redo brings the pasted paragraphs back without a new paste, so their tint has to be
        // restored from the undo history.
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
        check("its redo");
        viewport->removeEventFilter(&watcher);
    }

    // Checks the picture by sampling colours and counting dark pixels, not by comparing it with a
    // stored image, so it does not depend on the exact shapes of the letters.
    void renderingShowsTheScriptOnPaper() {
        Fixture f(sampleScene(), QSize(760, 640));
        const Theme& theme = ThemeStore::shared().current();
        for (const double zoom : {1.0, 2.0}) {
            partsOf(*f.view).pages->setZoom(zoom);
            f.view->verticalScrollBar()->setValue(0);
            const QImage image = f.view->viewport()->grab().toImage();
            // For looking at: VIVEVOD_EDITOR_PNG names a folder that receives editor-100.png and
            // editor-200.png.
            if (const QString folder = qEnvironmentVariable("VIVEVOD_EDITOR_PNG");
                !folder.isEmpty()) {
                image.save(QStringLiteral("%1/editor-%2.png").arg(folder).arg(int(zoom * 100)));
            }
            // Page measurements are mapped through the view's own transform, so the same checks
            // work at 100% and 200%, wherever the page sits in the viewport.
            const QTransform t = partsOf(*f.view).viewport->viewToViewport();
            const QPointF paperTopLeft = t.map(QPointF(0, EditorPageGeometry::paperTopOffset));
            const QPointF paperRight = t.map(QPointF(EditorPageGeometry::viewWidth, 0));
            // Workspace beside the page, paper on the page.
            if (paperTopLeft.x() > 40) {
                // The workspace colour, at most tinted by the gutter overlay.
                const QColor workspace(image.pixel(5, 300));
                // Compared by brightness with a small tolerance, since a tint may lie over the
                // workspace. The two checks below are exact: the strip has one colour along its
                // height, and it differs from the paper.
                QVERIFY(std::abs(qGray(workspace.rgb()) -
                                 qGray(QColor(theme.workspaceBackground).rgb())) < 8);
                QCOMPARE(image.pixel(5, 100), workspace.rgb());
                QVERIFY(workspace.rgb() != QColor(theme.paperBackground).rgb());
            }
            QCOMPARE(
                QColor(image.pixel(int(paperTopLeft.x()) + 10, int(paperTopLeft.y()) + 10)).rgb(),
                QColor(theme.paperBackground).rgb());
            // Text only inside the column: dark pixels exist between the margins and none in
            // the 36-point margins of the page.
            const double marginLeft = t.map(QPointF(EditorPageGeometry::horizontalInset, 0)).x();
            const double marginRight =
                t.map(QPointF(EditorPageGeometry::viewWidth - EditorPageGeometry::horizontalInset,
                              0))
                    .x();
            int inside = 0;
            int outside = 0;
            // Starts two pixels inside the paper's edges so that the edge itself is not counted.
            // The columns are also held within the image, because an enlarged page can be wider
            // than the viewport.
            for (int y = int(paperTopLeft.y()) + 2; y < image.height(); ++y) {
                for (int x = std::max(0, int(paperTopLeft.x()) + 2);
                     x < std::min(image.width(), int(paperRight.x()) - 2); ++x) {
                    if (!isDark(image.pixel(x, y))) {
                        continue;
                    }
                    // One pixel of slack on both sides allows for letters whose smoothed edges
                    // reach slightly past the column.
                    if (x >= marginLeft - 1 && x <= marginRight + 1) {
                        ++inside;
                    } else {
                        ++outside;
                    }
                }
            }
            // Requires a real amount of ink in the column, since a blank page would also have
            // clean margins.
            QVERIFY2(inside > 200, qPrintable(QString::number(inside)));
            QCOMPARE(outside, 0);
        }
    }

    // Covers the caret's size and place, a selection made backwards and the capitals in headings.
    // The end offset lies after the last newline, on an empty line with no letters to measure,
    // which is why a fixed caret height is expected there.
    void caretAndQueries() {
        Fixture f(sampleScene());
        const qsizetype end = partsOf(*f.view).document->textStorage().length();
        partsOf(*f.view).select(end, end);
        QCOMPARE(partsOf(*f.view).viewport->caretRect().height(),
                 TextLayoutQueries::emptyLineCaretHeight);
        partsOf(*f.view).select(3, 3);
        QVERIFY(partsOf(*f.view).viewport->caretRect().height() > 10);
        // Caret rectangles are relative to the text column, before the page's insets, so a caret
        // on the first line has a y of exactly zero.
        QCOMPARE(partsOf(*f.view).viewport->caretRect().y(), 0.0);
        // The two arguments may come in either order: from 9 to 2 is stored as the range {2, 7},
        // starting at the lower offset.
        partsOf(*f.view).select(9, 2);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{2, 7}));
        // Typing into a heading or a transition is in capitals.
        partsOf(*f.view).select(4, 4);
        QTest::keyClicks(f.view.get(), QStringLiteral("x"));
        QVERIFY(f.text().startsWith(QStringLiteral("INT.X KITCHEN")));
    }

    // One short line still gets the minimum page height and the full column width. The second half
    // checks what makes a title page appear and how that moves the text down.
    void frameIsOnePageColumnAtLeastOnePageHigh() {
        Fixture f({element(ElementType::action, "Short.")});
        QCOMPARE(partsOf(*f.view).viewport->viewHeight(), EditorPageGeometry::minimumViewHeight);
        QCOMPARE(partsOf(*f.view).document->textStorage().document()->textWidth(),
                 EditorPageGeometry::textColumnWidth);
        QCOMPARE(partsOf(*f.view).viewport->geometry().verticalInset(),
                 EditorPageGeometry::bodyVerticalInset);
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("Harbour");
        f.controller.setScriptMetadata(metadata);
        partsOf(*f.view).pages->updateTitlePageInset();
        QCOMPARE(partsOf(*f.view).viewport->geometry().verticalInset(),
                 EditorPageGeometry::titlePageVerticalInset);
        // With the title gone and only the rights line set, no title page is shown, so that field
        // does not bring one up by itself.
        metadata.title.reset();
        metadata.rights = QStringLiteral("All rights");
        f.controller.setScriptMetadata(metadata);
        QVERIFY(!partsOf(*f.view).viewport->showsTitlePage());
    }

    // Loading replaces the document and resets the state around it: the old selection, which would
    // lie past the end of the new text, goes back to the start, and the undo stack is empty. The
    // edit version still goes up, so a load counts as a change of text.
    void loadPrintsOneLineAndSelectsTheStart() {
        Fixture f(sampleScene());
        partsOf(*f.view).select(10, 12);
        const quint64 version = f.view->textEditVersion();
        // The message handler is a plain function pointer, so its lambda cannot capture anything
        // and has to reach the list through static storage. Being static, the list outlives the
        // call and is emptied before use.
        static QStringList loadLines;
        loadLines.clear();
        QLoggingCategory::setFilterRules(
            QStringLiteral("com.vivevod.editor.pointsOfInterest.info=true"));
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
                if (line.startsWith(QStringLiteral("[load]"))) {
                    loadLines.append(line);
                }
            });
        partsOf(*f.view).document->loadAttributedString(EditorBuffer::attributedString(
            {element(ElementType::action, "Fresh.")}, partsOf(*f.view).document->style().source()));
        // The old handler and the default filter rules come back before the first check, because a
        // failed QCOMPARE leaves the function at once and would otherwise skip the clean-up.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(loadLines.size(), 1);
        // Timings differ from run to run, so they match as digits, while the order of the stages
        // and the character count are fixed: "Fresh." and its newline make 7.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\\[load\\] storage-apply \\d+ ms \u00b7 theme \\d+ ms \u00b7 "
                                    "paginate \\d+ ms \u00b7 spell \\d+ ms \u00b7 digest \\d+ "
                                    "ms \u00b7 chars 7$"))
                     .match(loadLines.constFirst())
                     .hasMatch(),
                 qPrintable(loadLines.constFirst()));
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{0, 0}));
        QCOMPARE(f.text(), QStringLiteral("Fresh.\n"));
        QVERIFY(f.view->textEditVersion() > version);
        QCOMPARE(partsOf(*f.view).document->undoRecorder().stack()->count(), 0);
    }
};

// Must follow the complete class. The moc file included below it is needed because a class with
// Q_OBJECT is defined in a .cpp file here, and it too has to come after the definition.
VIVEVOD_REGISTER_TEST(EditorCanvasTest);
#include "EditorCanvasTest.moc"

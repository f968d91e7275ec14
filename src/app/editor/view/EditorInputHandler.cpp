/*
 * Turns key, input method, mouse and drop events into caret moves, selections and proposed text
 * changes. Typed text, deletions and committed input method text go to the ChangeProposer, while
 * undo, clipboard keys and tabs go to the commands object, which the constructor does not set and
 * which must be in place before a bound key arrives. The engine's selection is the one that
 * counts; m_cursor mirrors it and adds a direction, so cursor moves start from cursor() and end in
 * setSelectionFromCursor(). A mouse gesture runs from press through move to release, sharing the
 * drag fields.
 */
#include "editor/view/EditorInputHandler.h"

#include "PerfInterval.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSignals.h"
#include "editor/engine/EditorStyleSource.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/AutocompletePopover.h"
#include "editor/view/ChangeProposer.h"
#include "editor/view/EditorClipboard.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/TitlePageArea.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

namespace vivevod {

EditorInputHandler::EditorInputHandler(EditorEngine& document, EditorViewport& viewport,
                                       ChangeProposer& changes, EditorNavigator& navigator,
                                       EditorClipboard& clipboard,
                                       const EditorViewCollaborators& collaborators,
                                       PerfRecorder* perf)
    : m_document(document),
      m_viewport(viewport),
      m_changes(changes),
      m_navigator(navigator),
      m_clipboard(clipboard),
      m_collaborators(collaborators),
      m_perf(perf),
      m_cursor(document.textStorage().document()) {}

// ---------------------------------------------------------------- keys

bool EditorInputHandler::keyPress(QKeyEvent* event) {
    m_navigator.cancelLoadPin();
    AutocompletePopover* popover = m_collaborators.autocomplete;
    // An open completion list sees the key first. When it declines, the key goes on as usual:
    // Return with no candidate selected closes the list and is then looked up as an ordinary
    // binding.
    if (popover && popover->isVisible() && handleAutocompleteKey(event)) {
        return true;
    }
    PerfInterval total("keyDown.total", m_perf);
    // The modifiers must be Control and nothing else, so Control with Shift and Space does not ask
    // for completions.
    if (popover && event->key() == Qt::Key_Space &&
        event->modifiers() == Qt::KeyboardModifiers(Qt::ControlModifier)) {
        popover->showRequested();  // completion on request
        return true;
    }
    PerfInterval interpret("keyDown.interpretKeyEvents", m_perf);
    // A binding that perform() declines is not the end of the key; it still gets the test for
    // printable text below.
    if (const std::optional<TextEditingKeys::Binding> binding = TextEditingKeys::binding(event)) {
        if (perform(*binding)) {
            return true;
        }
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const QString text = event->text();
    // Alt with a letter is a menu mnemonic, never text (AltGr arrives without the Alt modifier).
    if (!text.isEmpty() && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        text.at(0).isPrint()) {
        PerfInterval perf("insertText.total", m_perf);
        // The text takes the place of the selection, or goes in at the caret when the selection is
        // empty. The print test above has already kept out control characters such as the one
        // Backspace carries.
        m_changes.proposeChange(m_document.selection().range(), text);
        return true;
    }
    return false;
}

// The result says whether the key was used up; false lets keyPress() go on with it.
bool EditorInputHandler::perform(const TextEditingKeys::Binding& binding) {
    using A = TextEditingKeys::Action;
    EditorCommands& commands = *m_commands;
    switch (binding.action) {
        case A::undo:
            commands.undo();
            return true;
        case A::redo:
            commands.redo();
            return true;
        case A::copy:
            commands.copy();
            return true;
        case A::cut:
            commands.cut();
            return true;
        case A::paste:
            commands.paste();
            return true;
        case A::selectAll:
            commands.selectAll();
            return true;
        case A::deleteBy: {
            PerfInterval perf("doCommand.total", m_perf);
            const TextRange selection = m_document.selection().range();
            // An existing selection is deleted as it stands and the binding's move is ignored; the
            // move only decides how far to delete from a bare caret.
            if (!selection.isEmpty()) {
                m_changes.proposeChange(selection, QString());
            } else {
                deleteBy(binding.move);
            }
            return true;
        }
        case A::newParagraph: {
            PerfInterval perf("doCommand.total", m_perf);
            m_changes.proposeChange(m_document.selection().range(), QStringLiteral("\n"));
            return true;
        }
        case A::tab:
        case A::backtab:
            commands.insertTab(binding.action == A::backtab);
            return true;
        case A::moveBy:
            moveCursor(binding.move, binding.extend);
            return true;
        case A::pageUp:
        case A::pageDown:
            movePage(binding.action == A::pageDown, binding.extend);
            return true;
        // Declined on purpose, so the key is not swallowed here.
        case A::reserved:
            return false;
    }
    return false;
}

// Called only while the popover exists and is visible, so the pointer is used without a test. True
// means the key is used up; false sends it on to the bindings and to typing, which is how letters
// still reach the text while the list is open.
bool EditorInputHandler::handleAutocompleteKey(QKeyEvent* event) {
    AutocompletePopover& popover = *m_collaborators.autocomplete;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Tab:
        case Qt::Key_Enter:
            if (popover.hasSelectedCandidate()) {
                popover.acceptSelectedCandidate();
                return true;
            }
            popover.hide();
            return false;
        // Escape is used up by closing the list, whereas Left and Right close it and still move
        // the caret.
        case Qt::Key_Escape:
            popover.hide();
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            popover.hide();
            return false;
        case Qt::Key_Down:
            popover.moveSelection(+1);
            return true;
        case Qt::Key_Up:
            popover.moveSelection(-1);
            return true;
        default:
            return false;
    }
}

void EditorInputHandler::moveCursor(QTextCursor::MoveOperation op, bool extend) {
    QTextCursor moved = cursor();
    // With 10 to 20 selected, a plain Left puts the caret at 10 and a plain Right at 20, whichever
    // end was the moving one. Other moves, such as by word or line, start from the cursor's own
    // position.
    if (!extend && moved.hasSelection() &&
        (op == QTextCursor::PreviousCharacter || op == QTextCursor::NextCharacter)) {
        // An arrow collapses a selection to its edge.
        const int edge =
            op == QTextCursor::PreviousCharacter ? moved.selectionStart() : moved.selectionEnd();
        moved.setPosition(edge);
    } else {
        moved.movePosition(op, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    }
    setSelectionFromCursor(moved);
}

// Selects from the caret to where the move leads and proposes to delete that span: a caret at 8
// with a move back to 3 deletes 3 to 8. Only the local copy of the cursor moves, so the selection
// is still the old caret when the change is proposed.
void EditorInputHandler::deleteBy(QTextCursor::MoveOperation op) {
    QTextCursor moved = cursor();
    moved.clearSelection();
    moved.movePosition(op, QTextCursor::KeepAnchor);
    // A backward move leaves the position before the anchor, so the two are put in order first.
    // The clamp keeps the span inside the storage's length, which the document's own end may lie
    // beyond.
    const qsizetype from = std::min(moved.anchor(), moved.position());
    const qsizetype to = std::max(moved.anchor(), moved.position());
    const qsizetype total = m_document.textStorage().length();
    m_changes.proposeChange(TextRange{from, to - from}.clamped(total), QString());
}

void EditorInputHandler::movePage(bool down, bool extend) {
    // The caret rectangle is in unzoomed text coordinates, so the pixel height is divided by the
    // zoom: 600 pixels at zoom 1.5 move the caret by 400.
    const double step = m_viewport.scrollArea().viewport()->height() / m_viewport.geometry().zoom();
    const QRectF caret = m_viewport.caretRect();
    const QPointF target(caret.x(), caret.center().y() + (down ? step : -step));
    QTextCursor moved = cursor();
    // The fuzzy test takes the nearest position when the target falls outside the lines; a result
    // of -1 becomes 0 below.
    const int position =
        m_document.textStorage().document()->documentLayout()->hitTest(target, Qt::FuzzyHit);
    moved.setPosition(std::max(0, position),
                      extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setSelectionFromCursor(moved);
    // The scroll bar counts in pixels, so here the height is not divided by the zoom, and the text
    // moves as far as the caret did. At either end of the document the bar stops at its limit, and
    // the last call brings the caret into view if needed.
    QScrollBar* scroller = m_viewport.scrollArea().verticalScrollBar();
    scroller->setValue(scroller->value() +
                       (down ? 1 : -1) * m_viewport.scrollArea().viewport()->height());
    m_navigator.ensureCaretVisible();
}

// ---------------------------------------------------------------- selection

void EditorInputHandler::syncCursorFromEngine() {
    const TextRange selection = m_document.selection().range();
    const qsizetype low = std::min(m_cursor.anchor(), m_cursor.position());
    const qsizetype high = std::max(m_cursor.anchor(), m_cursor.position());
    // Only the two ends are compared, because the engine's range has no direction. A cursor with
    // anchor 20 and position 10 already matches 10 to 20 and is left alone; resetting it would
    // turn it round, and the next extending move would shift the wrong end.
    if (low == selection.location && high == selection.end()) {
        return;
    }
    m_cursor.setPosition(int(selection.location));
    m_cursor.setPosition(int(selection.end()), QTextCursor::KeepAnchor);
}

// Hands out an up-to-date copy. Moving the copy changes nothing until it is given to
// setSelectionFromCursor().
QTextCursor EditorInputHandler::cursor() {
    syncCursorFromEngine();
    return m_cursor;
}

void EditorInputHandler::setSelectionFromCursor(const QTextCursor& cursor) {
    // The mirror is set before the engine is told, so a sync during or after the selection change
    // finds matching ends and keeps the direction.
    m_cursor = cursor;
    m_document.selection().select(cursor.anchor(), cursor.position());
}

// ---------------------------------------------------------------- input methods

std::optional<int> EditorInputHandler::compositionCaret() const {
    // The caret is an offset into the composed text, not a position in the document; none means
    // that nothing is being composed.
    if (m_preedit.isEmpty()) {
        return std::nullopt;
    }
    return m_preeditCursor;
}

// Shows text still being composed by placing it in the paragraph's layout. It never enters the
// document, so storage positions stay as they were and there is nothing to undo if the composition
// is dropped.
void EditorInputHandler::setPreedit(const QString& text, int cursor) {
    const qsizetype caret = m_document.selection().range().end();
    QTextDocument* document = m_document.textStorage().document();
    const QTextBlock block = document->findBlock(int(caret));
    if (!block.isValid()) {
        return;
    }
    // The composition has moved to another paragraph, and the old one would go on showing its
    // text. This must come before the fields are filled in below, since clearPreedit() resets
    // them.
    if (m_preeditBlock >= 0 && m_preeditBlock != block.blockNumber()) {
        clearPreedit();
    }
    QTextLayout* layout = block.layout();
    // The layout counts from the start of its block: a caret at 57 in a block starting at 50 gives
    // 7.
    const int relative = int(caret - block.position());
    layout->setPreeditArea(relative, text);
    QTextLayout::FormatRange underline;
    underline.start = relative;
    underline.length = int(text.size());
    underline.format.setFontUnderline(true);
    layout->setFormats({underline});
    m_preedit = text;
    m_preeditCursor = std::clamp(cursor, 0, int(text.size()));
    m_preeditBlock = block.blockNumber();
    // The layout repaints the paragraph it lays out again.
    document->markContentsDirty(block.position(), block.length());
}

void EditorInputHandler::clearPreedit() {
    // No composition is on show, so callers may clear at any time without checking first.
    if (m_preeditBlock < 0) {
        return;
    }
    QTextDocument* document = m_document.textStorage().document();
    const QTextBlock block = document->findBlockByNumber(m_preeditBlock);
    // The fields are reset before the block is tested, so the state is cleared even when the
    // paragraph has gone in the meantime.
    m_preedit.clear();
    m_preeditCursor = 0;
    m_preeditBlock = -1;
    if (block.isValid() && block.layout()) {
        // A position of -1 with empty text is how QTextLayout is told to drop its preedit area.
        block.layout()->setPreeditArea(-1, QString());
        block.layout()->clearFormats();
        document->markContentsDirty(block.position(), block.length());
    }
}

void EditorInputHandler::inputMethodEvent(QInputMethodEvent* event) {
    m_navigator.cancelLoadPin();
    const QString commit = event->commitString();
    // One event may carry both finished text and a new composition. The finished text goes in
    // first, so that setPreedit() below reads the caret as it stands after that change. A
    // replacement length with no text is a plain deletion.
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        PerfInterval perf("insertText.total", m_perf);
        TextRange range = m_document.selection().range();
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            // The replacement start is relative to the caret: with the caret at 12, a start of -3
            // and a length of 3 replace 9 to 12.
            range = TextRange{range.end() + event->replacementStart(), event->replacementLength()};
        }
        m_changes.proposeChange(range, commit);
    }
    {
        PerfInterval perf("setMarkedText.total", m_perf);
        const QString preedit = event->preeditString();
        if (preedit.isEmpty()) {
            clearPreedit();
        } else {
            // Without a cursor attribute the caret stands at the end of the composed text.
            int caret = int(preedit.size());
            for (const QInputMethodEvent::Attribute& a : event->attributes()) {
                if (a.type == QInputMethodEvent::Cursor) {
                    caret = a.start;
                }
            }
            setPreedit(preedit, caret);
        }
    }
    event->accept();
}

QVariant EditorInputHandler::inputMethodQuery(Qt::InputMethodQuery query) const {
    const EditorEngine& engine = m_document;
    const TextRange selection = engine.selection().range();
    // Positions and surrounding text are all given relative to the paragraph holding the
    // selection's end, so they have to agree: a caret at 57 in a paragraph starting at 50 is
    // reported as 7.
    const TextRange paragraph = engine.textStorage().paragraphRange(selection.end());
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle: {
            // The rectangle goes from text coordinates to view coordinates by adding the
            // container's origin, and then through the view's transform to viewport pixels.
            const QRectF caret =
                m_viewport.caretRect().translated(m_viewport.geometry().containerOrigin());
            return m_viewport.viewToViewport().mapRect(caret).toAlignedRect();
        }
        case Qt::ImFont:
            return engine.style().source()->bodyFont();
        case Qt::ImCursorPosition:
            return int(selection.end() - paragraph.location);
        case Qt::ImAnchorPosition:
            return int(selection.location - paragraph.location);
        case Qt::ImSurroundingText: {
            QString text = engine.textStorage().substring(paragraph);
            if (text.endsWith(QLatin1Char('\n'))) {
                text.chop(1);
            }
            return text;
        }
        case Qt::ImCurrentSelection:
            return engine.textStorage().substring(selection);
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        default:
            return QVariant();
    }
}

// ---------------------------------------------------------------- mouse

qsizetype EditorInputHandler::hitTest(QPointF viewPoint) const {
    // The document's layout knows nothing of the container's origin in the view, so it is taken
    // off before the test.
    return TextLayoutQueries::hitTest(*m_document.textStorage().document(),
                                      viewPoint - m_viewport.geometry().containerOrigin());
}

// Stretches the selection from where the drag began to the given position, by characters, words or
// paragraphs. Every case sets both ends of the cursor, so it need not be synced with the engine
// first.
void EditorInputHandler::extendDragSelection(qsizetype position) {
    QTextCursor moved = m_cursor;
    switch (m_dragGranularity) {
        case DragGranularity::character: {
            // The anchor was fixed at the press, so the drag can cross to the other side of it and
            // back without losing the starting point.
            const int anchor = int(m_dragAnchorOffset.value_or(moved.anchor()));
            moved.setPosition(anchor);
            moved.setPosition(int(position), QTextCursor::KeepAnchor);
            break;
        }
        case DragGranularity::word:
        case DragGranularity::paragraph: {
            const TextRange target =
                m_dragGranularity == DragGranularity::word
                    ? TextLayoutQueries::wordRange(*m_document.textStorage().document(), position)
                    : m_document.textStorage().paragraphRange(position);
            // The unit first clicked stays selected in either direction. With the word 10 to 15 as
            // origin, dragging to a word at 2 to 6 selects from 15 back to 2, and dragging to one
            // at 20 to 24 selects from 10 to 24.
            if (target.location < m_dragOrigin.location) {
                moved.setPosition(int(m_dragOrigin.end()));
                moved.setPosition(int(target.location), QTextCursor::KeepAnchor);
            } else {
                moved.setPosition(int(m_dragOrigin.location));
                moved.setPosition(int(std::max(target.end(), m_dragOrigin.end())),
                                  QTextCursor::KeepAnchor);
            }
            break;
        }
    }
    setSelectionFromCursor(moved);
}

// Puts the caret at the start or end of the line level with a click beside the column. False means
// the click was not used, and mousePress() then treats it like one in the text.
bool EditorInputHandler::handleSideClick(QPointF viewPoint, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier)) {
        return false;
    }
    if (viewPoint.y() < 0 || viewPoint.y() > m_viewport.viewHeight()) {
        return false;  // below the document: standard behaviour
    }
    const bool right = viewPoint.x() > EditorPageGeometry::viewWidth;
    // Taking off the vertical inset turns the view's height into one within the text.
    const std::optional<qsizetype> target =
        TextLayoutQueries::lineEdge(*m_document.textStorage().document(),
                                    viewPoint.y() - m_viewport.geometry().verticalInset(), right);
    if (!target) {
        return false;
    }
    m_viewport.scrollArea().setFocus(Qt::MouseFocusReason);
    m_document.selection().setRange(TextRange{*target, 0});
    return true;
}

bool EditorInputHandler::mousePress(QMouseEvent* event) {
    m_navigator.cancelLoadPin();
    const QPointF viewPoint = m_viewport.mapToView(event->position());
    // The order matters: the title page area is tried first, then the space beside the column, and
    // only then the text, since a hit test on the text would find a position for the earlier two
    // as well.
    const bool besideColumn = viewPoint.x() < 0 || viewPoint.x() > EditorPageGeometry::viewWidth;
    const bool plainSingle = TitlePageArea::isOpeningClick(*event, 1);
    if (m_viewport.showsTitlePage() && plainSingle &&
        EditorPageGeometry::titlePageAreaContains(viewPoint)) {
        emit EditorSignals::shared().editTitlePageRequested(m_collaborators.controller.data());
        return true;
    }
    if (besideColumn && event->button() == Qt::LeftButton &&
        !(event->modifiers() & Qt::ShiftModifier) && handleSideClick(viewPoint, event)) {
        return true;
    }
    if (event->button() != Qt::LeftButton) {
        return false;
    }
    m_viewport.scrollArea().setFocus(Qt::MouseFocusReason);
    // Text still being composed is dropped before the caret moves, so that it does not stay behind
    // in the old paragraph.
    clearPreedit();
    const qsizetype position = hitTest(viewPoint);
    const TextRange selection = m_document.selection().range();
    // The end is not part of the selection: with 10 to 20 selected, a press at 19 may begin a
    // drag, while one at 20 starts a new selection.
    if (!selection.isEmpty() && !(event->modifiers() & Qt::ShiftModifier) &&
        selection.location <= position && position < selection.end()) {
        // Perhaps the start of a drag of the selection; a release without one places the caret.
        m_selectionDragStart = event->position();
        m_selectionDragPosition = position;
        return true;
    }
    m_selectionDragStart.reset();
    m_dragGranularity = DragGranularity::character;
    if (event->modifiers() & Qt::ShiftModifier) {
        // cursor() syncs first, so the selection is extended from the engine's present anchor even
        // if it was changed elsewhere since the last event.
        m_dragAnchorOffset = cursor().anchor();
    } else {
        m_dragAnchorOffset = position;
    }
    m_dragging = true;
    // Without Shift the anchor equals the position, so this first call simply places the caret.
    extendDragSelection(position);
    return true;
}

void EditorInputHandler::mouseDoubleClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const qsizetype position = hitTest(m_viewport.mapToView(event->position()));
    // A further double click inside the word just selected widens the selection to its paragraph,
    // provided no press has set the granularity back to characters.
    const bool triple =
        m_dragGranularity == DragGranularity::word && m_dragOrigin.contains(position);
    m_dragGranularity = triple ? DragGranularity::paragraph : DragGranularity::word;
    m_dragOrigin =
        triple ? m_document.textStorage().paragraphRange(position)
               : TextLayoutQueries::wordRange(*m_document.textStorage().document(), position);
    // Holding the button and moving on now extends by whole words or paragraphs, measured from
    // m_dragOrigin.
    m_dragging = true;
    QTextCursor selected = m_cursor;
    selected.setPosition(int(m_dragOrigin.location));
    selected.setPosition(int(m_dragOrigin.end()), QTextCursor::KeepAnchor);
    setSelectionFromCursor(selected);
}

void EditorInputHandler::mouseMove(QMouseEvent* event) {
    const QPointF viewPoint = m_viewport.mapToView(event->position());
    // While the press might still become a drag of the selected text, moves do not touch the
    // selection; only the platform's start distance settles it.
    if (m_selectionDragStart && (event->buttons() & Qt::LeftButton)) {
        if ((event->position() - *m_selectionDragStart).manhattanLength() >=
            QApplication::startDragDistance()) {
            // Cleared before the drag starts, so that a later release does not take it for a plain
            // click and collapse the selection.
            m_selectionDragStart.reset();
            m_clipboard.startDrag();
        }
        return;
    }
    if (!(event->buttons() & Qt::LeftButton) || !m_dragging) {
        // The left gutter keeps the arrow; the title page area takes the pointing hand.
        Qt::CursorShape shape = Qt::IBeamCursor;
        const bool titlePage = m_viewport.showsTitlePage();
        if (titlePage && EditorPageGeometry::titlePageAreaContains(viewPoint)) {
            shape = Qt::PointingHandCursor;
        } else if (!titlePage && viewPoint.x() < EditorPageGeometry::leftGutterWidth) {
            shape = Qt::ArrowCursor;
        }
        // Moves arrive constantly, so the cursor is set only when its shape changes.
        if (m_viewport.scrollArea().viewport()->cursor().shape() != shape) {
            m_viewport.scrollArea().viewport()->setCursor(shape);
        }
        return;
    }
    extendDragSelection(hitTest(viewPoint));
    m_navigator.ensureCaretVisible();
}

void EditorInputHandler::mouseRelease() {
    m_dragging = false;
    if (m_selectionDragStart) {
        m_selectionDragStart.reset();
        // The text position remembered at the press is used, so small movements before the release
        // do not shift the caret.
        m_document.selection().setRange(TextRange{m_selectionDragPosition, 0});
    }
}

// ---------------------------------------------------------------- drops

bool EditorInputHandler::acceptsDrag(const QDropEvent* event) const {
    return event->mimeData()->hasText();
}

void EditorInputHandler::drop(QDropEvent* event) {
    if (!event->mimeData()->hasText()) {
        return;
    }
    const qsizetype position = hitTest(m_viewport.mapToView(event->position()));
    // The clipboard part decides whether the drop can be used; the event is accepted only when it
    // reports success.
    if (m_clipboard.drop(event->mimeData(), position, event->possibleActions())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

}  // namespace vivevod

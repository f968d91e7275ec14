// Key, text, input-method, mouse and drop input of the editor view, and its editing commands.
#include "NotificationCenter.h"
#include "PerfInterval.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/InputProcessor.h"
#include "editor/engine/UndoGroup.h"
#include "editor/view/AutocompletePopover.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/TextEditingKeys.h"
#include "editor/view/TextViewDelegate.h"
#include "editor/view/TitlePageArea.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

namespace vivevod {

namespace {

// Brings the line ends of text from outside (clipboard, drops, input methods) to a single \n, so
// that paragraphs are separated in one way only.
QString plainText(const QString& text) {
    QString out = text;
    // The pair has to go first. If lone \r were replaced before it, "a\r\nb" would become "a\n\nb"
    // and gain an empty paragraph.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // U+2029 and U+2028 are the paragraph and line separators, which Qt's rich text uses inside
    // documents where plain text has \n.
    out.replace(QChar(0x2029), QLatin1Char('\n'));
    out.replace(QChar(0x2028), QLatin1Char('\n'));
    return out;
}

}  // namespace

// ---------------------------------------------------------------- keys

bool EditorCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Text-editing keys belong to the text: no application shortcut may take them.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead
        // of firing the shortcut bound to it.
        if (TextEditingKeys::matches(key)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Offers a key to the open completion list. True means the key is used up; false lets
// keyPressEvent go on with it, also after the list was closed here. The caller checks that the
// list exists and is visible.
bool EditorCanvas::handleAutocompleteKey(QKeyEvent* event) {
    AutocompletePopover& popover = *m_autocomplete;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Tab:
        case Qt::Key_Enter:
            if (popover.hasSelectedCandidate()) {
                popover.acceptSelectedCandidate();
                return true;
            }
            // With no candidate selected, Return or Tab closes the list and then does its normal
            // work in the text.
            popover.hide();
            return false;
        case Qt::Key_Escape:
            // Escape is used up by closing the list, so it has no further effect on the editor.
            popover.hide();
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            // The caret is about to leave the place the completions were made for, so the list
            // closes and the arrow then moves the caret.
            popover.hide();
            return false;
        case Qt::Key_Down:
            popover.moveSelection(+1);
            return true;
        case Qt::Key_Up:
            popover.moveSelection(-1);
            return true;
        default:
            // Other keys leave the list open and reach the text, so the writer can go on typing
            // while it shows.
            return false;
    }
}

// Tries the key in a fixed order: the completion list, the editing and movement keys, printable
// text, then the base class. The list must come first, or Return and the arrows would act on the
// text beneath it.
void EditorCanvas::keyPressEvent(QKeyEvent* event) {
    // Cleared even when the completion list takes the key. Mouse presses and input-method events
    // clear it in the same way, so any of these inputs ends the pinning.
    m_loadPinsViewportToTop = false;
    if (m_autocomplete && m_autocomplete->isVisible() && handleAutocompleteKey(event)) {
        event->accept();
        return;
    }
    // Started after the completion list had its turn, so keys it used up are not in these timings.
    PerfInterval total("keyDown.total", perfRecorder());
    PerfInterval interpret("keyDown.interpretKeyEvents", perfRecorder());
    if (handleStandardKey(event)) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const QString text = event->text();
    // Ctrl and Meta combinations are commands, not text. Alt is not excluded, so characters a
    // keyboard layout makes with it can be typed. The print test keeps out control characters such
    // as the one Escape carries.
    if (!text.isEmpty() && !(mods & (Qt::ControlModifier | Qt::MetaModifier)) &&
        text.at(0).isPrint()) {
        PerfInterval perf("insertText.total", perfRecorder());
        // Typing replaces the selection; with an empty one the text goes in at the caret.
        proposeChange(m_engine.selectedRange(), text);
        ensureCaretVisible();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Runs the command a key stands for and returns true, or returns false for a key it does not know.
// The tests run in order and the first match wins, with the movement keys tried last.
bool EditorCanvas::handleStandardKey(QKeyEvent* event) {
    using K = QKeySequence;
    const TextRange selection = m_engine.selectedRange();
    // A deletion key removes a selection as it is, whatever unit the key stands for. The cursor
    // movement counts only when nothing is selected.
    const auto deleteSelectionOr = [&](QTextCursor::MoveOperation op) {
        PerfInterval perf("doCommand.total", perfRecorder());
        if (!selection.isEmpty()) {
            proposeChange(selection, QString());
        } else {
            deleteWithMove(op);
        }
        ensureCaretVisible();
    };
    if (event->matches(K::Undo)) {
        undo();
    } else if (event->matches(K::Redo)) {
        redo();
    } else if (event->matches(K::Copy)) {
        copy();
    } else if (event->matches(K::Cut)) {
        cut();
    } else if (event->matches(K::Paste)) {
        paste();
    } else if (event->matches(K::SelectAll)) {
        selectAll();
    } else if (event->matches(K::DeleteStartOfWord)) {
        deleteSelectionOr(QTextCursor::PreviousWord);
    } else if (event->matches(K::DeleteEndOfWord)) {
        deleteSelectionOr(QTextCursor::NextWord);
    } else if (event->matches(K::DeleteEndOfLine)) {
        deleteSelectionOr(QTextCursor::EndOfLine);
    } else if (event->matches(K::Backspace) ||
               (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))) {
        // The extra test lets Shift+Backspace delete a character too, since Shift is masked out
        // before the modifiers are checked. Deleting by word was matched further up.
        deleteSelectionOr(QTextCursor::PreviousCharacter);
    } else if (event->matches(K::Delete)) {
        deleteSelectionOr(QTextCursor::NextCharacter);
    } else if (event->matches(K::InsertParagraphSeparator) ||
               event->matches(K::InsertLineSeparator)) {
        PerfInterval perf("doCommand.total", perfRecorder());
        // Paragraph and line separators both become \n, so Shift+Return starts a new paragraph
        // just as Return does.
        proposeChange(selection, QStringLiteral("\n"));
        ensureCaretVisible();
    } else if (event->key() == Qt::Key_Backtab ||
               (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ShiftModifier)) {
        // Qt usually reports Shift+Tab as Key_Backtab, but the plain Tab key with Shift is
        // accepted as well.
        insertTab(true);
    } else if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        insertTab(false);
    } else {
        // Pairs a standard key with a cursor movement; `extend` keeps the anchor in place, so the
        // movement selects.
        struct Move {
            K::StandardKey key;
            QTextCursor::MoveOperation op;
            bool extend;
        };
        static const Move moves[] = {
            {K::MoveToNextChar, QTextCursor::NextCharacter, false},
            {K::MoveToPreviousChar, QTextCursor::PreviousCharacter, false},
            {K::MoveToNextWord, QTextCursor::NextWord, false},
            {K::MoveToPreviousWord, QTextCursor::PreviousWord, false},
            {K::MoveToNextLine, QTextCursor::Down, false},
            {K::MoveToPreviousLine, QTextCursor::Up, false},
            {K::MoveToStartOfLine, QTextCursor::StartOfLine, false},
            {K::MoveToEndOfLine, QTextCursor::EndOfLine, false},
            {K::MoveToStartOfBlock, QTextCursor::StartOfBlock, false},
            {K::MoveToEndOfBlock, QTextCursor::EndOfBlock, false},
            {K::MoveToStartOfDocument, QTextCursor::Start, false},
            {K::MoveToEndOfDocument, QTextCursor::End, false},
            {K::SelectNextChar, QTextCursor::NextCharacter, true},
            {K::SelectPreviousChar, QTextCursor::PreviousCharacter, true},
            {K::SelectNextWord, QTextCursor::NextWord, true},
            {K::SelectPreviousWord, QTextCursor::PreviousWord, true},
            {K::SelectNextLine, QTextCursor::Down, true},
            {K::SelectPreviousLine, QTextCursor::Up, true},
            {K::SelectStartOfLine, QTextCursor::StartOfLine, true},
            {K::SelectEndOfLine, QTextCursor::EndOfLine, true},
            {K::SelectStartOfBlock, QTextCursor::StartOfBlock, true},
            {K::SelectEndOfBlock, QTextCursor::EndOfBlock, true},
            {K::SelectStartOfDocument, QTextCursor::Start, true},
            {K::SelectEndOfDocument, QTextCursor::End, true},
        };
        for (const Move& move : moves) {
            if (event->matches(move.key)) {
                moveCursor(move.op, move.extend);
                return true;
            }
        }
        // QTextCursor has no movement by page, so the target is found by geometry: the same x, one
        // viewport height up or down.
        if (event->matches(K::MoveToNextPage) || event->matches(K::MoveToPreviousPage) ||
            event->matches(K::SelectNextPage) || event->matches(K::SelectPreviousPage)) {
            const bool down =
                event->matches(K::MoveToNextPage) || event->matches(K::SelectNextPage);
            const bool extend =
                event->matches(K::SelectNextPage) || event->matches(K::SelectPreviousPage);
            // The viewport is measured in pixels and the layout in points. A viewport 800 pixels
            // high at zoom 2 shows 400 points, and that is the step.
            const double step = viewport()->height() / m_zoom;
            const QRectF caret = caretRect();
            const QPointF target(caret.x(), caret.center().y() + (down ? step : -step));
            QTextCursor cursor = m_cursor;
            // A fuzzy hit answers the nearest position, so a target above or below the text still
            // lands in it. The max() below guards against -1, the answer for no hit.
            const int position =
                m_engine.document()->documentLayout()->hitTest(target, Qt::FuzzyHit);
            cursor.setPosition(std::max(0, position),
                               extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            setSelectionFromCursor(cursor);
            // The bar moves by the same distance in pixels and stops at its own limits. The call
            // after it corrects the view if the caret still ended up outside.
            verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                          (down ? 1 : -1) * viewport()->height());
            ensureCaretVisible();
            return true;
        }
        return false;
    }
    return true;
}

// Moves the caret or, with `extend`, the free end of the selection. It works on a copy of the
// cursor brought up to date from the engine, and only setSelectionFromCursor makes the result the
// selection.
void EditorCanvas::moveCursor(QTextCursor::MoveOperation op, bool extend) {
    syncCursorFromEngine();
    QTextCursor cursor = m_cursor;
    if (!extend && cursor.hasSelection() &&
        (op == QTextCursor::PreviousCharacter || op == QTextCursor::NextCharacter)) {
        // An arrow collapses a selection to its edge.
        const int edge =
            op == QTextCursor::PreviousCharacter ? cursor.selectionStart() : cursor.selectionEnd();
        // With 4 to 9 selected, Left puts the caret at 4 and Right at 9, not at 3 or 10. Other
        // movements start from the cursor's moving end.
        cursor.setPosition(edge);
    } else {
        cursor.movePosition(op, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    }
    setSelectionFromCursor(cursor);
    ensureCaretVisible();
}

// Deletes from the caret to where the movement would take it. With the caret at 10 after a
// four-letter word, PreviousWord lands on 6 and the range is {6, 4}. Where the cursor cannot move,
// as for Backspace at the start of the text, the proposed range is empty.
void EditorCanvas::deleteWithMove(QTextCursor::MoveOperation op) {
    syncCursorFromEngine();
    QTextCursor cursor = m_cursor;
    cursor.clearSelection();
    cursor.movePosition(op, QTextCursor::KeepAnchor);
    // A backward movement leaves the position before the anchor, so the two are put in order to
    // keep the length from going negative.
    const qsizetype from = std::min(cursor.anchor(), cursor.position());
    const qsizetype to = std::max(cursor.anchor(), cursor.position());
    const qsizetype total = m_engine.textStorage().length();
    // Cursor positions come from the QTextDocument, while changes are made against the storage, so
    // the range is held to the storage's length.
    const TextRange range = TextRange{from, to - from}.clamped(total);
    proposeChange(range, QString());
}

// The way in for typing, deletion, cut, paste, drops and input-method commits. Nothing here writes
// to the document itself: the delegate receives the range, held within the text, and the
// replacement with its line ends made uniform.
void EditorCanvas::proposeChange(TextRange range, const QString& text) {
    // The composition is remembered by paragraph number, which a change that adds or removes
    // paragraphs would shift, so it is taken out first.
    clearPreedit();
    m_delegate->shouldChangeTextIn(this, range.clamped(m_engine.textStorage().length()),
                                   plainText(text));
}

// With type cycling off, Tab in either direction puts in a tab character. Otherwise InputProcessor
// chooses an action from the context at the selection's start, and this method carries it out.
void EditorCanvas::insertTab(bool backward) {
    if (!m_settings.tabCyclesElementType) {
        proposeChange(m_engine.selectedRange(), QStringLiteral("\t"));
        return;
    }
    const TextRange selection = m_engine.selectedRange();
    const InputContext context = m_engine.makeInputContext(selection.location);
    const InputAction action = InputProcessor::handleTab(context, backward);
    // Stays empty when the action is not one of those below, and then no toast appears.
    std::optional<ElementType> shown;
    switch (action.kind) {
        case InputAction::Kind::forceType:
            m_engine.setElementType(action.type, selection.location,
                                    action.type != ElementType::action, false);
            if (m_controller) {
                m_controller->markDirty();
            }
            shown = action.type;
            break;
        case InputAction::Kind::unwrapParenthetical:
            m_engine.applyAction(action, selection);
            // This action carries the resulting type itself; the parenthetical cases below have a
            // fixed one.
            shown = action.newType;
            break;
        case InputAction::Kind::removeEmptyParenthetical:
            m_engine.applyAction(action, selection);
            shown = ElementType::dialogue;
            break;
        case InputAction::Kind::insertEmptyParenthetical:
        case InputAction::Kind::wrapInParenthetical:
            m_engine.applyAction(action, selection);
            shown = ElementType::parenthetical;
            break;
        default:
            break;
    }
    if (shown && m_controller) {
        m_controller->showElementTypeToast(*shown);
    }
    ensureCaretVisible();
}

// ---------------------------------------------------------------- commands

void EditorCanvas::cmInsertNote() {
    // With nothing selected, this puts in an empty note to type into. A selection is wrapped in
    // the note marks instead. Both go straight to the engine rather than through proposeChange.
    const TextRange selection = m_engine.selectedRange();
    const TextAttributes attributes = m_engine.typingAttributes(selection.location);
    if (selection.isEmpty()) {
        // The caret goes just behind the opening brackets: for an insertion at 10 it lands on 12,
        // before the space.
        m_engine.replaceText(selection, AttributedString(QStringLiteral("[[ ]]"), attributes),
                             QStringLiteral("Insert Note"), selection.location + 2);
    } else {
        // The caret ends up after the closing brackets. A selection of 4 characters at 10 becomes
        // 8 characters, and the caret lands on 18. The whole text takes the attributes read at the
        // selection's start.
        const QString text = QStringLiteral("[[") + m_engine.textStorage().substring(selection) +
                             QStringLiteral("]]");
        m_engine.replaceText(selection, AttributedString(text, attributes),
                             QStringLiteral("Insert Note"), selection.location + text.size());
    }
    if (m_controller) {
        m_controller->markDirty();
    }
}

void EditorCanvas::cmInsertSection() {
    const TextRange selection = m_engine.selectedRange();
    // Inserts no text. It changes the type at the selection's end, so with several paragraphs
    // selected the last position decides.
    m_engine.setElementType(ElementType::section, selection.end(), true, false);
    if (m_controller) {
        m_controller->markDirty();
    }
}

void EditorCanvas::cmInsertPageBreak() {
    const TextRange selection = m_engine.selectedRange();
    // The break goes before the paragraph that holds the selection's end, so that paragraph is
    // never split.
    const qsizetype start = m_engine.paragraphRange(selection.end()).location;
    {
        // Gathers the text and type changes under one undo action. The braces close the group
        // before the controller is told.
        UndoGroup group(m_engine);
        // "===\n" is 4 characters long. With the paragraph starting at 20, the break fills 20 to
        // 23 and the old paragraph, with the caret at its start, begins at 24.
        m_engine.replaceText(
            TextRange{start, 0},
            AttributedString(QStringLiteral("===\n"), m_engine.typingAttributes(start)),
            QStringLiteral("Insert Page Break"), start + 4);
        m_engine.setElementType(ElementType::pageBreak, start, true, false);
        // Set again after the type change, so the caret's final place does not depend on what that
        // call does to the selection.
        m_engine.setSelectedRange(TextRange{start + 4, 0});
        m_engine.setUndoActionName(QStringLiteral("Insert Page Break"));
    }
    if (m_controller) {
        m_controller->markDirty();
    }
}

void EditorCanvas::undo() {
    m_engine.undo();
    // The undone change may lie outside the visible part of the document, so the view goes to the
    // caret.
    ensureCaretVisible();
}

void EditorCanvas::redo() {
    m_engine.redo();
    ensureCaretVisible();
}

// An empty selection leaves the clipboard as it was, so a stray Copy does not wipe what is there.
void EditorCanvas::copy() {
    const TextRange selection = m_engine.selectedRange();
    if (selection.isEmpty()) {
        return;
    }
    QApplication::clipboard()->setText(m_engine.textStorage().substring(selection));
}

void EditorCanvas::cut() {
    const TextRange selection = m_engine.selectedRange();
    if (selection.isEmpty()) {
        return;
    }
    // The copy must come before the deletion, because it reads the selected text from the storage.
    copy();
    proposeChange(selection, QString());
}

void EditorCanvas::paste() {
    const QString text = QApplication::clipboard()->text();
    // A clipboard without text changes nothing. Without this test, pasting would delete the
    // selection.
    if (text.isEmpty()) {
        return;
    }
    proposeChange(m_engine.selectedRange(), text);
    ensureCaretVisible();
}

void EditorCanvas::selectAll() {
    QTextCursor cursor = m_cursor;
    // The first call moves the anchor and the caret to 0. The second leaves the anchor there and
    // takes the caret to the end.
    cursor.setPosition(0);
    cursor.setPosition(int(m_engine.textStorage().length()), QTextCursor::KeepAnchor);
    setSelectionFromCursor(cursor);
}

// ---------------------------------------------------------------- input methods

void EditorCanvas::setPreedit(const QString& text, int cursor) {
    // Shows the text being composed by an input method at the caret. It lives only in the
    // paragraph's QTextLayout, so the storage and the undo history do not see it until it is
    // committed.
    const qsizetype caret = m_engine.selectedRange().end();
    QTextDocument* document = m_engine.document();
    const QTextBlock block = document->findBlock(int(caret));
    if (!block.isValid()) {
        return;
    }
    // The caret has moved to another paragraph since the last update, and the old one would go on
    // showing its composition.
    if (m_preeditBlock >= 0 && m_preeditBlock != block.blockNumber()) {
        clearPreedit();
    }
    QTextLayout* layout = block.layout();
    // Layout positions count from the start of the paragraph: with the paragraph at 100 and the
    // caret at 107, the composition is placed at 7.
    const int relative = int(caret - block.position());
    layout->setPreeditArea(relative, text);
    QTextLayout::FormatRange underline;
    underline.start = relative;
    underline.length = int(text.size());
    underline.format.setFontUnderline(true);
    // Replaces the layout's extra formats altogether, so an underline from an earlier, longer
    // composition does not linger.
    layout->setFormats({underline});
    m_preedit = text;
    // The input method supplies this number, so it is held between the start and the end of the
    // composed text.
    m_preeditCursor = std::clamp(cursor, 0, int(text.size()));
    m_preeditBlock = block.blockNumber();
    // The layout repaints the paragraph it lays out again.
    document->markContentsDirty(block.position(), block.length());
}

// Removes the composition from the paragraph that shows it. A paragraph number of -1 means there
// is none, so calling this without need costs nothing.
void EditorCanvas::clearPreedit() {
    if (m_preeditBlock < 0) {
        return;
    }
    QTextDocument* document = m_engine.document();
    const QTextBlock block = document->findBlockByNumber(m_preeditBlock);
    // The members are reset before the paragraph is checked, so the state is clean even if that
    // paragraph no longer exists.
    m_preedit.clear();
    m_preeditCursor = 0;
    m_preeditBlock = -1;
    if (block.isValid() && block.layout()) {
        block.layout()->setPreeditArea(-1, QString());
        block.layout()->clearFormats();
        document->markContentsDirty(block.position(), block.length());
    }
}

// Handles one step of a composition, which can carry committed text, new composed text or both.
// The commit comes first, since proposeChange clears the old composition and the new one belongs
// at the caret as it stands afterwards.
void EditorCanvas::inputMethodEvent(QInputMethodEvent* event) {
    m_loadPinsViewportToTop = false;
    const QString commit = event->commitString();
    // A replacement length without any commit text is a valid request: it deletes text near the
    // caret.
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        PerfInterval perf("insertText.total", perfRecorder());
        TextRange range = m_engine.selectedRange();
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            // The start is counted from the caret and may be negative. With the caret at 20, a
            // start of -3 and a length of 3 give {17, 3}, the three characters before it.
            range = TextRange{range.end() + event->replacementStart(), event->replacementLength()};
        }
        proposeChange(range, commit);
    }
    {
        PerfInterval perf("setMarkedText.total", perfRecorder());
        const QString preedit = event->preeditString();
        if (preedit.isEmpty()) {
            clearPreedit();
        } else {
            // The caret sits behind the composed text unless the input method sends a cursor
            // attribute with another place.
            int cursor = int(preedit.size());
            for (const QInputMethodEvent::Attribute& a : event->attributes()) {
                if (a.type == QInputMethodEvent::Cursor) {
                    cursor = a.start;
                }
            }
            setPreedit(preedit, cursor);
        }
    }
    ensureCaretVisible();
    event->accept();
}

// Describes the text around the caret to the input method. Only the paragraph with the selection's
// end is offered, and positions are counted from its start, so they must change together with the
// surrounding text.
QVariant EditorCanvas::inputMethodQuery(Qt::InputMethodQuery query) const {
    const TextRange selection = m_engine.selectedRange();
    const TextRange paragraph = m_engine.paragraphRange(selection.end());
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle: {
            // caretRect() is relative to the text container. Adding its origin gives view points,
            // and the transform then applies zoom and scrolling to reach viewport pixels.
            const QRectF caret = caretRect().translated(containerOrigin());
            return viewToViewport().mapRect(caret).toAlignedRect();
        }
        case Qt::ImFont:
            return m_style.bodyFont();
        case Qt::ImCursorPosition:
            // In a paragraph that starts at 100, a caret at 112 is reported as 12.
            return int(selection.end() - paragraph.location);
        case Qt::ImAnchorPosition:
            return int(selection.location - paragraph.location);
        case Qt::ImSurroundingText: {
            QString text = m_engine.textStorage().substring(paragraph);
            // The closing line break belongs to the paragraph's range but not to its words. The
            // last paragraph of the text may have none.
            if (text.endsWith(QLatin1Char('\n'))) {
                text.chop(1);
            }
            return text;
        }
        case Qt::ImCurrentSelection:
            return m_engine.textStorage().substring(selection);
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---------------------------------------------------------------- mouse

TextRange EditorCanvas::wordRange(qsizetype at) const {
    // A cursor of its own leaves m_cursor alone. The const_cast is needed only to reach the
    // document, which is not edited here.
    QTextCursor cursor(const_cast<EditorEngine&>(m_engine).document());
    cursor.setPosition(int(at));
    // Where there is no word at the position, nothing is selected and the range comes back empty.
    cursor.select(QTextCursor::WordUnderCursor);
    return TextRange{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

// Reshapes the selection for the pointer's new position. Dragging by character runs from a fixed
// anchor; by word or paragraph, the unit first clicked stays selected and whole units are added on
// either side.
void EditorCanvas::extendDragSelection(qsizetype position) {
    QTextCursor cursor = m_cursor;
    switch (m_dragGranularity) {
        case DragGranularity::character: {
            const int anchor = int(m_dragAnchorOffset.value_or(cursor.anchor()));
            cursor.setPosition(anchor);
            cursor.setPosition(int(position), QTextCursor::KeepAnchor);
            break;
        }
        case DragGranularity::word:
        case DragGranularity::paragraph: {
            const TextRange target = m_dragGranularity == DragGranularity::word
                                         ? wordRange(position)
                                         : m_engine.paragraphRange(position);
            if (target.location < m_dragOrigin.location) {
                // Dragging backwards anchors at the far end of the first unit. With {10, 5}
                // clicked first and the pointer on {2, 4}, the selection runs from 15 back to 2.
                cursor.setPosition(int(m_dragOrigin.end()));
                cursor.setPosition(int(target.location), QTextCursor::KeepAnchor);
            } else {
                cursor.setPosition(int(m_dragOrigin.location));
                // Dragging forwards from {10, 5} to {20, 3} selects 10 to 23. The max() keeps the
                // first unit whole while the pointer is still on it.
                cursor.setPosition(int(std::max(target.end(), m_dragOrigin.end())),
                                   QTextCursor::KeepAnchor);
            }
            break;
        }
    }
    setSelectionFromCursor(cursor);
}

// Handles a click beside the column by putting the caret at the start or end of the line at that
// height. False means nothing was done, and mousePressEvent goes on with an ordinary press.
bool EditorCanvas::handleSideClick(QPointF viewPoint, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier)) {
        return false;
    }
    if (viewPoint.y() < 0 || viewPoint.y() > viewHeight()) {
        return false;  // below the document: standard behaviour
    }
    const bool right = viewPoint.x() > viewWidth;
    const double y = viewPoint.y() - m_verticalInset;
    // One point inside the right edge keeps the hit on the line's end; the max() covers a column
    // narrower than that point.
    const double x = right ? std::max(0.0, textColumnWidth - 1) : 0.0;
    QTextDocument* document = m_engine.document();
    const int hit = document->documentLayout()->hitTest(QPointF(x, y), Qt::FuzzyHit);
    const QTextBlock block = document->findBlock(std::max(0, hit));
    if (!block.isValid() || !block.layout()) {
        return false;
    }
    // Finds the line as it is wrapped on the page, so a click beside a long paragraph goes to that
    // line's end rather than the paragraph's.
    const QTextLine line = block.layout()->lineForTextPosition(hit - block.position());
    if (!line.isValid()) {
        return false;
    }
    const qsizetype start = block.position() + line.textStart();
    qsizetype target = start;
    if (right) {
        target = std::min<qsizetype>(start + line.textLength(), m_engine.textStorage().length());
        const TextStorage& storage = m_engine.textStorage();
        // Steps back over trailing spaces and line ends. For a line at 40 that holds "Hello" and
        // two spaces, the target goes from 47 to 45. A blank line stops at its start.
        while (target > start) {
            const QChar c = storage.characterAt(target - 1);
            if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char(' ')) {
                break;
            }
            --target;
        }
    }
    setFocus(Qt::MouseFocusReason);
    // No drag is started, so moving on with the button held does not select from here.
    m_engine.setSelectedRange(TextRange{target, 0});
    return true;
}

// Tries the title page first, then the space beside the column, and only then treats the click as
// one in the text. Other buttons than the left go to the base class.
void EditorCanvas::mousePressEvent(QMouseEvent* event) {
    m_loadPinsViewportToTop = false;
    const QPointF viewPoint = mapToView(event->position());
    const bool besideColumn = viewPoint.x() < 0 || viewPoint.x() > viewWidth;
    const bool plainSingle = TitlePageArea::isOpeningClick(*event, 1);
    if (showsTitlePage() && plainSingle && TitlePageArea::contains(viewPoint, viewWidth)) {
        // Only a notification goes out. The caret and the selection stay where they were.
        m_center.post(TitlePageArea::editTitlePageNotification);
        event->accept();
        return;
    }
    if (besideColumn && event->button() == Qt::LeftButton &&
        !(event->modifiers() & Qt::ShiftModifier) && handleSideClick(viewPoint, event)) {
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // The composition is taken out of the layout before the hit test, so the position is found
    // among the document's own text.
    clearPreedit();
    const qsizetype position = hitTest(viewPoint);
    m_dragGranularity = DragGranularity::character;
    if (event->modifiers() & Qt::ShiftModifier) {
        // Shift extends what is already selected, so the anchor comes from the engine's current
        // selection: with the caret at 5, a Shift click at 12 selects 5 to 12.
        syncCursorFromEngine();
        m_dragAnchorOffset = m_cursor.anchor();
    } else {
        // Anchor and position are the same here, so the call below sets a bare caret until the
        // mouse moves.
        m_dragAnchorOffset = position;
    }
    m_dragging = true;
    extendDragSelection(position);
    event->accept();
}

void EditorCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF viewPoint = mapToView(event->position());
    const qsizetype position = hitTest(viewPoint);
    const bool triple =
        m_dragGranularity == DragGranularity::word && m_dragOrigin.contains(position);
    m_dragGranularity = triple ? DragGranularity::paragraph : DragGranularity::word;
    // Kept as the first unit of the drag: extendDragSelection never lets the selection shrink
    // below it.
    m_dragOrigin = triple ? m_engine.paragraphRange(position) : wordRange(position);
    m_dragging = true;
    QTextCursor cursor = m_cursor;
    cursor.setPosition(int(m_dragOrigin.location));
    cursor.setPosition(int(m_dragOrigin.end()), QTextCursor::KeepAnchor);
    setSelectionFromCursor(cursor);
    event->accept();
}

void EditorCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF viewPoint = mapToView(event->position());
    // The button alone is not enough. After a click on the title page or beside the column it is
    // held without a drag, and the move must not select.
    if (!(event->buttons() & Qt::LeftButton) || !m_dragging) {
        // The left gutter keeps the arrow; the title page area takes the pointing hand.
        Qt::CursorShape shape = Qt::IBeamCursor;
        if (showsTitlePage() && TitlePageArea::contains(viewPoint, viewWidth)) {
            shape = Qt::PointingHandCursor;
        } else if (!showsTitlePage() && viewPoint.x() < leftGutterWidth) {
            shape = Qt::ArrowCursor;
        }
        // Moves come in quick succession, so the cursor is set only when its shape really changes.
        if (viewport()->cursor().shape() != shape) {
            viewport()->setCursor(shape);
        }
        return;
    }
    extendDragSelection(hitTest(viewPoint));
    // Scrolls along when the selection is dragged past the visible part.
    ensureCaretVisible();
    event->accept();
}

void EditorCanvas::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    event->accept();
}

// ---------------------------------------------------------------- drops

void EditorCanvas::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that offer text are accepted; for others the event is left as it came.
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
    }
}

void EditorCanvas::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
    }
}

void EditorCanvas::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasText()) {
        return;
    }
    const qsizetype position = hitTest(mapToView(event->position()));
    // The caret moves to the drop point first, and the range proposed next is empty, so a drop
    // adds text there and does not replace what was selected before.
    m_engine.setSelectedRange(TextRange{position, 0});
    proposeChange(TextRange{position, 0}, event->mimeData()->text());
    event->acceptProposedAction();
}

}  // namespace vivevod

/*
 * Decides which key events belong to the text and what they do there, from one compile-time table.
 * binding() returns the action for a key, while matches() only says whether the text claims it,
 * which also covers typed characters. Both pass a table match through yieldsToApplication() before
 * accepting it, and both deal with Tab by hand after the table.
 */
#include "editor/view/TextEditingKeys.h"

#include <QKeyEvent>

#include <array>

namespace vivevod {

namespace {

using SK = QKeySequence::StandardKey;
using A = TextEditingKeys::Action;
using Op = QTextCursor::MoveOperation;

// Row order matters, since binding() stops at the first row that matches. Rows without a move keep
// Op::NoMove, and the fourth column turns a caret move into a selection.
constexpr TextEditingKeys::Binding kBindings[] = {
    {SK::Undo, A::undo},
    {SK::Redo, A::redo},
    {SK::Copy, A::copy},
    {SK::Cut, A::cut},
    {SK::Paste, A::paste},
    {SK::SelectAll, A::selectAll},
    {SK::DeleteStartOfWord, A::deleteBy, Op::PreviousWord},
    {SK::DeleteEndOfWord, A::deleteBy, Op::NextWord},
    {SK::DeleteEndOfLine, A::deleteBy, Op::EndOfLine},
    {SK::Backspace, A::deleteBy, Op::PreviousCharacter},
    {SK::Delete, A::deleteBy, Op::NextCharacter},
    {SK::InsertParagraphSeparator, A::newParagraph},
    {SK::InsertLineSeparator, A::newParagraph},
    {SK::MoveToNextChar, A::moveBy, Op::NextCharacter},
    {SK::MoveToPreviousChar, A::moveBy, Op::PreviousCharacter},
    {SK::MoveToNextWord, A::moveBy, Op::NextWord},
    {SK::MoveToPreviousWord, A::moveBy, Op::PreviousWord},
    {SK::MoveToNextLine, A::moveBy, Op::Down},
    {SK::MoveToPreviousLine, A::moveBy, Op::Up},
    {SK::MoveToStartOfLine, A::moveBy, Op::StartOfLine},
    {SK::MoveToEndOfLine, A::moveBy, Op::EndOfLine},
    {SK::MoveToStartOfBlock, A::moveBy, Op::StartOfBlock},
    {SK::MoveToEndOfBlock, A::moveBy, Op::EndOfBlock},
    {SK::MoveToStartOfDocument, A::moveBy, Op::Start},
    {SK::MoveToEndOfDocument, A::moveBy, Op::End},
    {SK::SelectNextChar, A::moveBy, Op::NextCharacter, true},
    {SK::SelectPreviousChar, A::moveBy, Op::PreviousCharacter, true},
    {SK::SelectNextWord, A::moveBy, Op::NextWord, true},
    {SK::SelectPreviousWord, A::moveBy, Op::PreviousWord, true},
    {SK::SelectNextLine, A::moveBy, Op::Down, true},
    {SK::SelectPreviousLine, A::moveBy, Op::Up, true},
    {SK::SelectStartOfLine, A::moveBy, Op::StartOfLine, true},
    {SK::SelectEndOfLine, A::moveBy, Op::EndOfLine, true},
    {SK::SelectStartOfBlock, A::moveBy, Op::StartOfBlock, true},
    {SK::SelectEndOfBlock, A::moveBy, Op::EndOfBlock, true},
    {SK::SelectStartOfDocument, A::moveBy, Op::Start, true},
    {SK::SelectEndOfDocument, A::moveBy, Op::End, true},
    {SK::MoveToNextPage, A::pageDown},
    {SK::MoveToPreviousPage, A::pageUp},
    {SK::SelectNextPage, A::pageDown, Op::NoMove, true},
    {SK::SelectPreviousPage, A::pageUp, Op::NoMove, true},
    {SK::Deselect, A::reserved},
    {SK::DeleteCompleteLine, A::reserved},
};

// Derived from the table at compile time, so a new row reaches matches() without a second list to
// maintain.
constexpr auto kStandardKeys = [] {
    std::array<SK, std::size(kBindings)> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = kBindings[i].key;
    }
    return keys;
}();

}  // namespace

std::span<const TextEditingKeys::Binding> TextEditingKeys::bindings() {
    return kBindings;
}

std::span<const QKeySequence::StandardKey> TextEditingKeys::standardKeys() {
    return kStandardKeys;
}

bool TextEditingKeys::yieldsToApplication(QKeySequence::StandardKey key, const QKeyEvent* event) {
    if (key != SK::Delete && key != SK::DeleteEndOfLine && key != SK::DeleteCompleteLine) {
        return false;
    }
    const int letter = event->key();
    // The keypad flag is masked out and the rest must be Control alone, so Control-Shift-K does
    // not yield. Control-K matched as DeleteEndOfLine yields; the Delete key itself does not, as
    // its code lies outside A to Z.
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
           letter >= Qt::Key_A && letter <= Qt::Key_Z;
}

std::optional<TextEditingKeys::Binding> TextEditingKeys::binding(const QKeyEvent* event) {
    for (const Binding& b : kBindings) {
        // A yielded match does not end the search: later rows are still tried.
        if (event->matches(b.key) && !yieldsToApplication(b.key, event)) {
            return b;
        }
    }
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Reached when no row took the key; masking out Shift accepts Backspace both with and without
    // it.
    if (key == Qt::Key_Backspace && !(mods & ~Qt::ShiftModifier)) {
        return Binding{SK::Backspace, A::deleteBy, Op::PreviousCharacter};
    }
    // Shift-Tab can arrive as its own Backtab key or as Tab with Shift, so both forms are
    // accepted.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && mods == Qt::ShiftModifier)) {
        return Binding{SK::UnknownKey, A::backtab};
    }
    if (key == Qt::Key_Tab && mods == Qt::NoModifier) {
        return Binding{SK::UnknownKey, A::tab};
    }
    return std::nullopt;
}

bool TextEditingKeys::matches(const QKeyEvent* event) {
    for (const SK key : kStandardKeys) {
        if (event->matches(key) && !yieldsToApplication(key, event)) {
            return true;
        }
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Tab has to be settled before the text test below, because a tab character is not printable
    // and would be refused there.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        return !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    }
    const QString text = event->text();
    // Shift and the keypad flag are not excluded, so capitals and keypad digits count as typing.
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

}  // namespace vivevod

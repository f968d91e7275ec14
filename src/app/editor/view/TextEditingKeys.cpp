#include "editor/view/TextEditingKeys.h"

#include <QKeyEvent>

namespace vivevod {

namespace {

using SK = QKeySequence::StandardKey;

constexpr SK kStandardKeys[] = {
    SK::Undo,
    SK::Redo,
    SK::Cut,
    SK::Copy,
    SK::Paste,
    SK::SelectAll,
    SK::Deselect,
    SK::Delete,
    SK::Backspace,
    SK::DeleteStartOfWord,
    SK::DeleteEndOfWord,
    SK::DeleteEndOfLine,
    SK::DeleteCompleteLine,
    SK::InsertParagraphSeparator,
    SK::InsertLineSeparator,
    SK::MoveToNextChar,
    SK::MoveToPreviousChar,
    SK::MoveToNextWord,
    SK::MoveToPreviousWord,
    SK::MoveToNextLine,
    SK::MoveToPreviousLine,
    SK::MoveToNextPage,
    SK::MoveToPreviousPage,
    SK::MoveToStartOfLine,
    SK::MoveToEndOfLine,
    SK::MoveToStartOfBlock,
    SK::MoveToEndOfBlock,
    SK::MoveToStartOfDocument,
    SK::MoveToEndOfDocument,
    SK::SelectNextChar,
    SK::SelectPreviousChar,
    SK::SelectNextWord,
    SK::SelectPreviousWord,
    SK::SelectNextLine,
    SK::SelectPreviousLine,
    SK::SelectNextPage,
    SK::SelectPreviousPage,
    SK::SelectStartOfLine,
    SK::SelectEndOfLine,
    SK::SelectStartOfBlock,
    SK::SelectEndOfBlock,
    SK::SelectStartOfDocument,
    SK::SelectEndOfDocument,
};

}  // namespace

std::span<const QKeySequence::StandardKey> TextEditingKeys::standardKeys() {
    return kStandardKeys;
}

bool TextEditingKeys::matches(const QKeyEvent* event) {
    for (const SK key : kStandardKeys) {
        if (event->matches(key)) {
            return true;
        }
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        return !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    }
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(mods & (Qt::ControlModifier | Qt::MetaModifier));
}

}  // namespace vivevod

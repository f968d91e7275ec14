#pragma once

#include "editor/engine/TextRange.h"

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

namespace vivevod {

class DefinitionLookup;
class EditorEngine;
class EditorSpellcheck;
class EditorViewport;
struct EditTarget;

// The represented object of a spelling-suggestion item: the misspelled word's range in the
// text, the word itself (the suggestion applies only while the range still holds it) and the
// replacement.
struct SpellingApplyArgs {
    TextRange range;
    QString word;
    QString replacement;
};

// The represented object of a per-line action item: the action's closure.
struct TableReadLineActionBox {
    std::function<void()> perform;
};

// The small text commands of the editor view that the context menu and the menu bar send: look
// up and web search of the selection, the three spelling commands, speech, and the two
// read-aloud notifications with the per-line actions. None changes the text except applying a
// spelling suggestion ("Correct Spelling"). A command whose preconditions fail (no selection, a
// range outside the text, the wrong represented object) does nothing.
//
// GUI thread only.
struct TextCommands {
    TextCommands() = delete;

    // The web search address for `text`: the whole text is one query value, so "&", "=", "+"
    // and "#" are percent-encoded with everything else that is not unreserved.
    static QUrl webSearchURL(const QString& text);
    // The selected text when the selection is not empty and lies within the text.
    static std::optional<QString> selectedText(const EditorEngine& document);

    // Shows the dictionary's definitions of the selected text below its end, through `lookup`.
    static void lookUp(EditorEngine& document, EditorViewport& view, DefinitionLookup& lookup);
    // Opens the web search for the selected text in the desktop's browser.
    static void searchWeb(const EditorEngine& document);
    // `sender` holds a SpellingApplyArgs.
    static void applySpellingSuggestion(const EditTarget& target, EditorSpellcheck& spellcheck,
                                        const QVariant& sender);
    // `sender` holds the word.
    static void learnSpelling(EditorSpellcheck& spellcheck, const QVariant& sender);
    static void ignoreSpelling(EditorSpellcheck& spellcheck, const QVariant& sender);
    // Speaks the selected text, or the whole text when nothing (or nothing but an empty text) is
    // selected.
    static void startSpeaking(const EditorEngine& document);
    static void stopSpeaking();
    // Asks the active window's table read to read the caret's scene / from the caret
    // (TableReadSignals).
    static void tableReadScene();
    static void tableReadFromHere();
    // `sender` holds a TableReadLineActionBox: its closure runs once.
    static void runLineAction(const QVariant& sender);
};

}  // namespace vivevod

Q_DECLARE_METATYPE(vivevod::SpellingApplyArgs)
Q_DECLARE_METATYPE(vivevod::TableReadLineActionBox)

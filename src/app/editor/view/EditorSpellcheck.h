#pragma once

#include "editor/engine/SpellcheckScheduler.h"
#include "editor/engine/TextRange.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

class SpellChecker;
class TextStorage;

// The editor's own list of the misspelled words of the whole text, for its context menu. Only
// the paragraphs where prose is written are checked: action, dialogue and paragraphs of a kind
// the editor does not know. Checks run on the main thread, 0.4 s after the last request of a
// burst (scheduleSpellcheck()), or at once over the whole text (runSpellcheck(), after the
// dictionary changed). A scheduled check after the first one reads only the paragraphs edited
// since the last check and replaces their part of the list, so a pause in typing on a long
// script costs a paragraph, not the script.
//
// Between two checks every edit moves the list with the text (textReplaced()): a misspelling
// after the edit shifts, one the edit touched is dropped unless its characters still spell the
// same word. So a range taken from the list always holds the word it names, or has left it.
//
// Checking is on unless the setting says off (the view's "vivevod.spellcheckEnabled"); when
// off, the list is empty. Main thread only.
class EditorSpellcheck final : public SpellcheckScheduler {
  public:
    static constexpr int delayMs = 400;

    struct Misspelling {
        TextRange range;
        QString word;
        friend bool operator==(const Misspelling&, const Misspelling&) = default;
    };

    // `enabled` reads the setting afresh for every request; `redraw` asks the view to repaint.
    EditorSpellcheck(const TextStorage& storage, std::function<bool()> enabled,
                     std::function<void()> redraw);
    ~EditorSpellcheck() override;

    // The checker asked (the process-wide one by default).
    void setChecker(SpellChecker* checker) { m_checker = checker; }
    SpellChecker& checker() const;

    void scheduleSpellcheck() override;
    void runSpellcheck();
    bool isPending() const { return m_pending.isActive(); }

    const std::vector<Misspelling>& misspellings() const { return m_misspellings; }
    std::vector<TextRange> misspelledRanges() const;
    // The first misspelling whose range holds `index`, when that range ends within the text.
    std::optional<Misspelling> misspellingAt(qsizetype index) const;
    // Whether `range` still holds `word` as a listed misspelling.
    bool holds(TextRange range, const QString& word) const;

    // Follows an edit: `removed` characters at `location` became `added` ones.
    void textReplaced(qsizetype location, qsizetype removed, qsizetype added);

    // Whether a paragraph of this element type's raw value is checked.
    static bool checksElementType(const std::optional<QString>& rawType);

  private:
    void clearList();
    // The misspellings of the paragraphs from the one holding `from` through the one holding
    // `to`, in text order; the end of the last paragraph checked.
    qsizetype checkParagraphs(qsizetype from, qsizetype to, std::vector<Misspelling>& found);
    void checkEdited();

    const TextStorage& m_storage;
    std::function<bool()> m_enabled;
    std::function<void()> m_redraw;
    SpellChecker* m_checker = nullptr;
    QTimer m_pending;
    std::vector<Misspelling> m_misspellings;
    // Whether the list is of the whole text as it was at the last check (false before the first
    // check and after checking was off), and the span edited since, in current positions.
    bool m_listed = false;
    std::optional<TextRange> m_edited;
};

}  // namespace vivevod

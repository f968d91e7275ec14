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
// the editor does not know. A scheduled check (scheduleSpellcheck()) starts 0.4 s after the last
// request of a burst and reads only what is unchecked: the whole text before the first check,
// afterwards the paragraphs edited since, each edited stretch on its own (an edit on page 10 and
// one on page 150 read two paragraphs, not the pages between). It runs in slices of a few
// milliseconds, one per turn of the event loop, so even the first check of a long script never
// holds the main thread for long; a new request stops the slices and waits again. runSpellcheck()
// checks the whole text at once (after the dictionary changed); checkEditedNow() brings the list
// up to date at once.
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
    // The longest a slice of a scheduled check keeps checking paragraphs.
    static constexpr int sliceMs = 2;
    // How often a scheduled check looks whether the process-wide dictionary has loaded.
    static constexpr int loadPollMs = 20;

    struct Misspelling {
        TextRange range;
        QString word;
        friend bool operator==(const Misspelling&, const Misspelling&) = default;
    };

    // `enabled` reads the setting afresh for every request; `redraw` asks the view to repaint
    // the paragraphs of a text range whose list changed.
    EditorSpellcheck(const TextStorage& storage, std::function<bool()> enabled,
                     std::function<void(TextRange)> redraw);
    ~EditorSpellcheck() override;

    // The checker asked (the process-wide one by default).
    void setChecker(SpellChecker* checker) { m_checker = checker; }
    SpellChecker& checker() const;

    void scheduleSpellcheck() override;
    void runSpellcheck();
    // Checks what is unchecked now, in one go (the whole text before the first check).
    void checkEditedNow();
    // Runs the next slice of the scheduled check now, without waiting; whether work remains.
    bool checkNextSlice();
    // Whether a scheduled check has not finished yet.
    bool isPending() const { return m_pending.isActive() || m_continue.isActive(); }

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
    // Stops the waiting and the sliced checks; false (with the list cleared) when spelling is
    // off or the text is empty.
    bool stopForNewCheck();
    void clearList();
    // Marks the whole text unchecked when no check has listed it yet.
    void startListing();
    // Checks the unchecked stretches in text order until they are done or `budgetMs` has passed
    // (no limit when negative); whether any remain.
    bool checkUnchecked(double budgetMs);
    // Replaces the part of the list from `from` to `to` with `found` (misspellings in it).
    void replaceListed(qsizetype from, qsizetype to, const std::vector<Misspelling>& found);
    // The misspellings of one paragraph, appended to `found`.
    void checkParagraph(TextRange paragraph, std::vector<Misspelling>& found);
    void addUnchecked(TextRange range);

    const TextStorage& m_storage;
    std::function<bool()> m_enabled;
    std::function<void(TextRange)> m_redraw;
    SpellChecker* m_checker = nullptr;
    // The wait after the last request, and the turn of the event loop that runs the next slice.
    QTimer m_pending;
    QTimer m_continue;
    std::vector<Misspelling> m_misspellings;
    // Whether the list is kept for the whole text (false before the first check and after
    // checking was off), and the stretches not checked since they were edited, in current
    // positions, ascending and apart. A stretch stands for the paragraphs from the one holding
    // its start through the one holding its end.
    bool m_listed = false;
    std::vector<TextRange> m_unchecked;
};

}  // namespace vivevod

#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/TextRange.h"

#include <QString>
#include <QUndoStack>

#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

// One replacement as undo needs it: where the replacement now lies, the text it replaced and
// the selection before it.
struct ReplacementRecord {
    TextRange range;  // location of the change and length of the replacement
    AttributedString oldText;
    QString actionName;
    qsizetype oldSelectionLocation = 0;
    qsizetype oldSelectionEnd = 0;
};

// The undo history of one editor text: collects the records of the replace operation into undo
// steps (one per outermost group, or one per replacement outside any group) and plays them
// back through the applier it is given. Undoing a step applies the inverses of its records in
// reverse order and keeps the inverses of those for the redo, so undo and redo are symmetric.
//
// Typing coalesces: a group marked as typing joins the typing step before it, which is then
// named "Typing", until coalescing is broken (a caret move, a non-typing step, undo or redo, or
// breakCoalescing() from a command that must stand alone). A pause in the typing breaks it too:
// a pause of typingPauseMs at once, a shorter one of wordPauseMs at the start of the next word,
// so that Undo takes back what was typed since the writer last stopped, not a whole paragraph.
//
// GUI thread only.
class UndoRecorder {
  public:
    // Applies `records` (their old texts over their ranges), last first, and returns the
    // inverse records in the order they were made. Called while undoing or redoing, when
    // isApplying() is true.
    using Applier = std::function<std::vector<ReplacementRecord>(
        const std::vector<ReplacementRecord>& records)>;

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;
    static constexpr qint64 typingPauseMs = 1000;
    static constexpr qint64 wordPauseMs = 500;

    explicit UndoRecorder(Applier applier);
    // The clock that times the pauses in typing (a steady clock unless replaced).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    ~UndoRecorder();
    UndoRecorder(const UndoRecorder&) = delete;
    UndoRecorder& operator=(const UndoRecorder&) = delete;

    // Records one replacement just made: into the open group, or as a step of its own. Ignored
    // while an undo or redo applies its inverses (they collect their own records).
    void record(ReplacementRecord record);
    // Every replacement between the outermost begin and end becomes one undo step, named after
    // the last action name set in it. An empty group leaves no step.
    void beginGrouping();
    void endGrouping();
    // Marks the open group as typing: when it closes it joins the typing step before it, if
    // coalescing has not been broken since.
    // `startsWord`: the typing begins a word (after a space or at a paragraph's start).
    void markGroupAsTyping(bool startsWord = false) {
        m_groupIsTyping = true;
        m_groupStartsWord = startsWord;
    }
    // The next typing step starts a step of its own.
    void breakCoalescing() {
        ++m_coalescingEpoch;
        m_pausedInWord = false;
    }
    bool isGrouping() const { return m_depth > 0; }
    // The name the open group has so far (empty when none is set, or no group is open): what a
    // step that only tidies up after the group's edit names its own replacements, so that the
    // Edit menu keeps naming what the writer did.
    QString groupActionName() const { return m_depth > 0 ? m_groupActionName : QString(); }
    // Names the open group, or the last step when no group is open.
    void setActionName(const QString& name);
    // Undo and redo are refused (and logged) inside an open group.
    void undo();
    void redo();
    // Empties the history and closes any open group (a newly loaded document).
    void clear();
    bool isApplying() const { return m_applying; }

    QString undoActionName() const { return m_stack.undoText(); }
    QString redoActionName() const { return m_stack.redoText(); }
    QUndoStack* stack() { return &m_stack; }

  private:
    class Command;

    void push(std::vector<ReplacementRecord> records, const QString& name, bool typing);
    // Breaks coalescing before the typing group that closes now when the writer paused.
    void notePause();
    std::vector<ReplacementRecord> applyInverse(const std::vector<ReplacementRecord>& records);

    Applier m_applier;
    int m_depth = 0;
    std::vector<ReplacementRecord> m_groupRecords;
    QString m_groupActionName;
    bool m_groupIsTyping = false;
    bool m_groupStartsWord = false;
    bool m_applying = false;
    Clock m_clock;
    std::optional<qint64> m_lastTypingAt;
    // A short pause came since the typing step's last word began.
    bool m_pausedInWord = false;
    quint64 m_coalescingEpoch = 0;
    // Declared last: its commands refer to the recorder and go first.
    QUndoStack m_stack;
};

}  // namespace vivevod

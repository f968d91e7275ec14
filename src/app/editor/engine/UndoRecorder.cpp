#include "editor/engine/UndoRecorder.h"

#include "editor/engine/EditorLogging.h"

#include <QElapsedTimer>
#include <QUndoCommand>

#include <memory>

#include <optional>

namespace vivevod {

namespace {

constexpr int kTypingCommandId = 1;

// Folds `later` into `earlier` when it changed only text that `earlier` put in (a paste that
// then marks its own text, a word typed and then corrected): undoing both is putting the earlier
// old text back over the whole stretch, one replacement instead of one per change. False when
// it reaches outside it.
bool composeInto(ReplacementRecord& earlier, const ReplacementRecord& later) {
    const qsizetype replacedEnd = later.range.location + later.oldText.length();
    if (later.range.location < earlier.range.location || replacedEnd > earlier.range.end()) {
        return false;
    }
    earlier.range.length += later.range.length - later.oldText.length();
    earlier.actionName = later.actionName;
    return true;
}

}  // namespace

// One undo step: the replacements of one group, already applied when the step is pushed. A
// typing step (epoch set) takes the next typing step of the same epoch into itself.
class UndoRecorder::Command final : public QUndoCommand {
  public:
    Command(UndoRecorder* recorder, std::vector<ReplacementRecord> records, const QString& name,
            std::optional<quint64> typingEpoch)
        : QUndoCommand(name),
          m_recorder(recorder),
          m_records(std::move(records)),
          m_typingEpoch(typingEpoch) {}

    int id() const override { return m_typingEpoch ? kTypingCommandId : -1; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const Command*>(other);
        if (!m_typingEpoch || next->m_typingEpoch != m_typingEpoch) {
            return false;
        }
        m_records.insert(m_records.end(), next->m_records.begin(), next->m_records.end());
        setText(QStringLiteral("Typing"));
        return true;
    }

    void undo() override { m_records = m_recorder->applyInverse(m_records); }
    void redo() override {
        if (m_alreadyApplied) {
            m_alreadyApplied = false;
            return;
        }
        m_records = m_recorder->applyInverse(m_records);
    }

  private:
    UndoRecorder* m_recorder;
    std::vector<ReplacementRecord> m_records;
    std::optional<quint64> m_typingEpoch;
    bool m_alreadyApplied = true;
};

UndoRecorder::UndoRecorder(Applier applier) : m_applier(std::move(applier)) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_clock = [timer] { return timer->elapsed(); };
}

UndoRecorder::~UndoRecorder() {
    m_stack.clear();
}

void UndoRecorder::record(ReplacementRecord record) {
    if (m_applying) {
        return;  // undo and redo collect their inverses themselves
    }
    if (m_depth > 0) {
        m_groupActionName = record.actionName;
        if (!m_groupRecords.empty() && composeInto(m_groupRecords.back(), record)) {
            return;
        }
        m_groupRecords.push_back(std::move(record));
        return;
    }
    const QString name = record.actionName;
    std::vector<ReplacementRecord> records;
    records.push_back(std::move(record));
    push(std::move(records), name, false);
}

void UndoRecorder::push(std::vector<ReplacementRecord> records, const QString& name, bool typing) {
    if (records.empty()) {
        return;
    }
    if (!typing) {
        breakCoalescing();
    }
    // The records are already applied; the stack merges a typing step into the one before it
    // when both are typing steps of one epoch.
    m_stack.push(new Command(this, std::move(records), name,
                             typing ? std::optional(m_coalescingEpoch) : std::nullopt));
}

std::vector<ReplacementRecord> UndoRecorder::applyInverse(
    const std::vector<ReplacementRecord>& records) {
    const bool wasApplying = m_applying;
    m_applying = true;
    std::vector<ReplacementRecord> inverses = m_applier(records);
    m_applying = wasApplying;
    return inverses;
}

void UndoRecorder::beginGrouping() {
    if (m_depth == 0) {
        m_groupRecords.clear();
        m_groupActionName.clear();
        m_groupIsTyping = false;
    }
    ++m_depth;
}

void UndoRecorder::endGrouping() {
    if (m_depth <= 0) {
        qCWarning(lcEditor, "endUndoGrouping without a matching begin");
        return;
    }
    if (--m_depth == 0) {
        std::vector<ReplacementRecord> records;
        records.swap(m_groupRecords);
        if (m_groupIsTyping && !records.empty()) {
            notePause();
        }
        push(std::move(records), m_groupActionName, m_groupIsTyping);
        m_groupIsTyping = false;
        m_groupStartsWord = false;
    }
}

void UndoRecorder::notePause() {
    const qint64 now = m_clock();
    if (m_lastTypingAt) {
        const qint64 gap = now - *m_lastTypingAt;
        if (gap >= typingPauseMs) {
            breakCoalescing();
        } else if (gap >= wordPauseMs) {
            m_pausedInWord = true;
        }
    }
    if (m_groupStartsWord && m_pausedInWord) {
        breakCoalescing();
    }
    m_lastTypingAt = now;
}

void UndoRecorder::setActionName(const QString& name) {
    if (m_depth > 0) {
        m_groupActionName = name;
    } else if (m_stack.index() > 0) {
        const_cast<QUndoCommand*>(m_stack.command(m_stack.index() - 1))->setText(name);
    }
}

void UndoRecorder::undo() {
    if (m_depth > 0) {
        qCWarning(lcEditor, "undo inside an open undo group ignored");
        return;
    }
    breakCoalescing();
    m_stack.undo();
}

void UndoRecorder::redo() {
    if (m_depth > 0) {
        qCWarning(lcEditor, "redo inside an open undo group ignored");
        return;
    }
    breakCoalescing();
    m_stack.redo();
}

void UndoRecorder::clear() {
    m_stack.clear();
    m_depth = 0;
    m_groupRecords.clear();
    m_groupActionName.clear();
    m_groupIsTyping = false;
    breakCoalescing();
}

}  // namespace vivevod

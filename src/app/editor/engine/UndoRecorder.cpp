#include "editor/engine/UndoRecorder.h"

#include "editor/engine/EditorLogging.h"

#include <QUndoCommand>

namespace vivevod {

// One undo step: the replacements of one group, already applied when the step is pushed.
class UndoRecorder::Command final : public QUndoCommand {
  public:
    Command(UndoRecorder* recorder, std::vector<ReplacementRecord> records, const QString& name)
        : QUndoCommand(name), m_recorder(recorder), m_records(std::move(records)) {}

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
    bool m_alreadyApplied = true;
};

UndoRecorder::UndoRecorder(Applier applier) : m_applier(std::move(applier)) {}

UndoRecorder::~UndoRecorder() {
    m_stack.clear();
}

void UndoRecorder::record(ReplacementRecord record) {
    if (m_applying) {
        return;  // undo and redo collect their inverses themselves
    }
    if (m_depth > 0) {
        m_groupActionName = record.actionName;
        m_groupRecords.push_back(std::move(record));
        return;
    }
    const QString name = record.actionName;
    std::vector<ReplacementRecord> records;
    records.push_back(std::move(record));
    push(std::move(records), name);
}

void UndoRecorder::push(std::vector<ReplacementRecord> records, const QString& name) {
    if (records.empty()) {
        return;
    }
    m_stack.push(new Command(this, std::move(records), name));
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
        push(std::move(records), m_groupActionName);
    }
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
    m_stack.undo();
}

void UndoRecorder::redo() {
    if (m_depth > 0) {
        qCWarning(lcEditor, "redo inside an open undo group ignored");
        return;
    }
    m_stack.redo();
}

void UndoRecorder::clear() {
    m_stack.clear();
    m_depth = 0;
    m_groupRecords.clear();
    m_groupActionName.clear();
}

}  // namespace vivevod

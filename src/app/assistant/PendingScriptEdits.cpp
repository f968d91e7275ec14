/*
 * Keeps the list of staged edits and signals its changes, and holds the one factory, shared by the
 * whole program, that connects documents to the proposal engine.
 */
#include "assistant/PendingScriptEdits.h"

namespace vivevod {

namespace {

ScriptProposals::Factory& factorySlot() {
    // Created on first use and empty until installFactory() fills it.
    static ScriptProposals::Factory factory;
    return factory;
}

}  // namespace

void PendingScriptEditsStore::setEdits(std::vector<PendingScriptEdit> edits) {
    // Compared before the move empties the argument. The new list is stored either way, so changed
    // contents under the same ids arrive without a signal.
    const bool same = edits == m_edits;
    m_edits = std::move(edits);
    if (!same) {
        emit editsChanged();
    }
}

void PendingScriptEditsStore::append(PendingScriptEdit edit) {
    m_edits.push_back(std::move(edit));
    emit editsChanged();
}

void PendingScriptEditsStore::remove(const QUuid& id) {
    std::erase_if(m_edits, [&id](const PendingScriptEdit& edit) { return edit.id == id; });
    emit editsChanged();
}

void PendingScriptEditsStore::removeAll() {
    m_edits.clear();
    emit editsChanged();
}

void ScriptProposals::installFactory(Factory factory) {
    factorySlot() = std::move(factory);
}

const ScriptProposals::Factory& ScriptProposals::factory() {
    return factorySlot();
}

}  // namespace vivevod

#include "editor/engine/DocumentSelection.h"

#include "editor/engine/EditorEngine.h"

#include <algorithm>

namespace vivevod {

DocumentSelection::DocumentSelection(EditorEngine& document) : m_document(document) {
    m_own.setTypingAttributes(m_document.style().attributes(ElementType::action, false, false));
    // The selections of views that do not edit now stay on their characters.
    connect(&m_document, &EditorEngine::textReplaced, &m_own,
            [this](qsizetype location, qsizetype oldLength, qsizetype newLength) {
                if (m_active != &m_own) {
                    m_own.followReplacement(location, oldLength, newLength);
                }
            });
}

void DocumentSelection::setActive(EditorSelection* selection) {
    EditorSelection* next = selection ? selection : &m_own;
    if (next == m_active) {
        return;
    }
    if (next == &m_own) {
        m_own.assign(*m_active);
    }
    m_document.endTypingRun();  // the writer turned to another view
    m_active = next;
    emit changed();
}

void DocumentSelection::setRange(TextRange range) {
    const TextStorage& storage = m_document.textStorage();
    const TextRange clamped = range.clamped(storage.length());
    if (clamped == m_active->range()) {
        return;
    }
    const bool writerMove =
        !m_document.m_actions.isApplying() && !m_document.undoRecorder().isApplying();
    if (writerMove) {
        m_document.endTypingRun();  // the writer moved the caret or changed the selection
    }
    m_active->setRange(clamped);
    // The paragraph after the final line feed has no character to take attributes from, so the
    // text typed there takes the typing attributes (or the pending ones of a kind chosen for it).
    // Left as they were, those are whatever the caret last had, often the first paragraph's from
    // when the script opened, and a line typed at the end of a script came out as an act. A
    // caret that the writer puts there starts a plain action, as in an empty script. An input
    // action places its caret itself and sets what it needs, and an undo or redo leaves them as
    // the step it takes back found them.
    if (writerMove && clamped.isEmpty() && clamped.location > 0 &&
        clamped.location == storage.length() &&
        storage.characterAt(clamped.location - 1) == QLatin1Char('\n')) {
        m_active->setTypingAttributes(
            m_document.style().attributes(ElementType::action, false, false));
    }
    emit m_active->changed();
    emit changed();
}

void DocumentSelection::select(qsizetype from, qsizetype to) {
    const qsizetype total = m_document.textStorage().length();
    const qsizetype a = std::clamp<qsizetype>(std::min(from, to), 0, total);
    const qsizetype b = std::clamp<qsizetype>(std::max(from, to), 0, total);
    setRange(TextRange{a, b - a});
}

}  // namespace vivevod

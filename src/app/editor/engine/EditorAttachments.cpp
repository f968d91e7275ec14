/*
 * Keeps the lists of what is attached to a document and passes calls on to them in attachment
 * order. Views and recorders are held once each by pointer, while mark sets are stored as copies
 * and matched by their hook pointers.
 */
#include "editor/engine/EditorAttachments.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorViewHooks.h"

#include <algorithm>

namespace vivevod {

namespace {

bool sameHooks(const EditorMarkHooks& a, const EditorMarkHooks& b) {
    return a.analysis == b.analysis && a.decorations == b.decorations &&
           a.authorshipStats == b.authorshipStats && a.completion == b.completion &&
           a.continuedExtension == b.continuedExtension;
}

}  // namespace

void EditorAttachments::attachView(EditorViewHooks* view) {
    // Null and repeated views are ignored, so one detach always undoes any number of attaches.
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) {
        m_views.push_back(view);
    }
}

void EditorAttachments::detachView(EditorViewHooks* view) {
    std::erase(m_views, view);
}

void EditorAttachments::scheduleSpellcheck() const {
    // Iterates over a copy, because a view that attaches or detaches during the call would
    // invalidate the iterators of the member list.
    const std::vector<EditorViewHooks*> views = m_views;
    for (EditorViewHooks* view : views) {
        view->scheduleSpellcheck();
    }
}

void EditorAttachments::addMarks(const EditorMarkHooks& hooks) {
    // Not checked for duplicates: a set added twice is called twice, and one removal drops both.
    m_marks.push_back(hooks);
}

void EditorAttachments::removeMarks(const EditorMarkHooks& hooks) {
    std::erase_if(m_marks, [&hooks](const EditorMarkHooks& set) { return sameHooks(set, hooks); });
}

void EditorAttachments::addPerfRecorder(PerfRecorder* recorder) {
    std::vector<PerfRecorder*>& list = m_recorders.list;
    if (recorder && std::find(list.begin(), list.end(), recorder) == list.end()) {
        list.push_back(recorder);
    }
}

void EditorAttachments::removePerfRecorder(PerfRecorder* recorder) {
    std::erase(m_recorders.list, recorder);
}

// A single recorder is returned directly, and only two or more go through the fan-out object. The
// result fits the list as it is now, so ask again after a recorder is added or removed.
PerfRecorder* EditorAttachments::perfRecorder() const {
    switch (m_recorders.list.size()) {
        case 0:
            return nullptr;
        case 1:
            return m_recorders.list.front();
        default:
            return &m_recorders;
    }
}

void EditorAttachments::Recorders::record(const QString& label, double ms) {
    const std::vector<PerfRecorder*> recorders = list;
    for (PerfRecorder* recorder : recorders) {
        recorder->record(label, ms);
    }
}

void EditorAttachments::Recorders::recordStep(const char* label, double ms) {
    const std::vector<PerfRecorder*> recorders = list;
    for (PerfRecorder* recorder : recorders) {
        recorder->recordStep(label, ms);
    }
}

void EditorAttachments::setController(EditorController* controller) {
    m_controller = controller;
}

EditorController* EditorAttachments::controller() const {
    // Null once the controller has been destroyed, since the QPointer clears itself.
    return m_controller.data();
}

}  // namespace vivevod

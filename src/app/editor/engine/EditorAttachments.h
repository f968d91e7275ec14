#pragma once

#include "PerfRecorder.h"
#include "editor/engine/EditorMarkHooks.h"

#include <QPointer>

#include <vector>

namespace vivevod {

class EditorController;
class EditorViewHooks;
class LivePagination;

// The views, marks and performance recorders attached to one screenplay document. Any number
// of each may attach; the document calls them around its edits:
// - views: the layout queries go to the first attached view (every view of a document shares
//   its layout, so any one answers them); spell checks are scheduled in every view;
// - marks: the view-local marks (background analysis, caret decorations, completion) of every
//   attached set are told; the hooks that change the document or publish for it (the automatic
//   (CONT'D), the authorship statistics) run once, through the first set that has them;
// - performance recorders: every measured step reaches each of them;
// - the window's controller, which the document publishes its outline and page information to
//   (held weakly), and the live paginator that lays its pages out (not owned); either may be
//   absent.
// Each party detaches what it attached before it goes.
//
// GUI thread only.
class EditorAttachments {
  public:
    EditorAttachments() = default;
    EditorAttachments(const EditorAttachments&) = delete;
    EditorAttachments& operator=(const EditorAttachments&) = delete;

    // --- views
    void attachView(EditorViewHooks* view);
    void detachView(EditorViewHooks* view);
    // The view that answers layout queries: the first attached, else none.
    EditorViewHooks* layoutView() const { return m_views.empty() ? nullptr : m_views.front(); }
    // Views and mark sets still attached (the document checks that none is left when it goes).
    std::size_t viewCount() const { return m_views.size(); }
    std::size_t markSetCount() const { return m_marks.size(); }
    void scheduleSpellcheck() const;

    // --- marks
    void addMarks(const EditorMarkHooks& hooks);
    // Removes the sets that equal `hooks`, member by member.
    void removeMarks(const EditorMarkHooks& hooks);
    // Calls `call` with every non-null `member` of the attached sets, in attachment order.
    template <typename T, typename Call>
    void forEach(T* EditorMarkHooks::*member, Call&& call) const {
        const std::vector<EditorMarkHooks> sets = m_marks;  // a call may attach or detach
        for (const EditorMarkHooks& set : sets) {
            if (T* hook = set.*member) {
                call(*hook);
            }
        }
    }
    // The first non-null `member` of the attached sets, else none.
    template <typename T>
    T* first(T* EditorMarkHooks::*member) const {
        for (const EditorMarkHooks& set : m_marks) {
            if (T* hook = set.*member) {
                return hook;
            }
        }
        return nullptr;
    }

    // --- performance recorders
    void addPerfRecorder(PerfRecorder* recorder);
    void removePerfRecorder(PerfRecorder* recorder);
    // What the document's measured steps report to: none without a recorder.
    PerfRecorder* perfRecorder() const;

    // --- the window's controller and the live paginator
    void setController(EditorController* controller);
    EditorController* controller() const;
    void setPagination(LivePagination* pagination) { m_pagination = pagination; }
    LivePagination* pagination() const { return m_pagination; }

  private:
    // Passes every step on to each attached recorder.
    class Recorders final : public PerfRecorder {
      public:
        void record(const QString& label, double ms) override;
        void recordStep(const char* label, double ms) override;
        std::vector<PerfRecorder*> list;
    };

    std::vector<EditorViewHooks*> m_views;
    std::vector<EditorMarkHooks> m_marks;
    mutable Recorders m_recorders;
    QPointer<EditorController> m_controller;
    LivePagination* m_pagination = nullptr;
};

}  // namespace vivevod

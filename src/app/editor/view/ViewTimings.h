#pragma once

#include "PerfRecorder.h"
#include "editor/view/EditorViewCollaborators.h"

#include <QString>

#include <map>

namespace vivevod {

// The timings of one editor view: remembers the last duration of every measured step (the
// "[load]" line reads them) and passes each on to the performance aggregator in the view's
// collaborators when one is installed.
//
// GUI thread only.
class ViewTimings final : public PerfRecorder {
  public:
    explicit ViewTimings(const EditorViewCollaborators& collaborators)
        : m_collaborators(collaborators) {}

    void record(const QString& label, double ms) override {
        m_last[label] = ms;
        if (m_collaborators.perf) {
            m_collaborators.perf->record(label, ms);
        }
    }
    // A step of a PerfInterval: its label becomes a string only the first time it is seen.
    void recordStep(const char* label, double ms) override {
        const QLatin1StringView key(label);
        const auto it = m_last.find(key);
        if (it == m_last.end()) {
            m_last.emplace(QString(key), ms);
        } else {
            it->second = ms;
        }
        if (m_collaborators.perf) {
            m_collaborators.perf->recordStep(label, ms);
        }
    }
    // The last duration of `label`, 0 when it was not measured since the last clear().
    double last(const QString& label) const {
        const auto it = m_last.find(label);
        return it == m_last.end() ? 0.0 : it->second;
    }
    void clear() { m_last.clear(); }

  private:
    const EditorViewCollaborators& m_collaborators;
    std::map<QString, double, std::less<>> m_last;
};

}  // namespace vivevod

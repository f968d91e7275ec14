#pragma once

#include "window/WindowLinks.h"

namespace vivevod {

class RevisionMode;

// The document windows' link to the process-wide revision mode (RevisionMode::shared() unless
// another is given): the window that becomes key binds its editing model, and a loaded project
// file hands over its stored active revision generation.
//
// Main thread only.
class RevisionModeFollower final : public RevisionModeLink {
  public:
    explicit RevisionModeFollower(RevisionMode* mode = nullptr);
    static RevisionModeFollower& shared();

    EditorController* currentController() const override;
    void bind(EditorController* controller) override;
    // Nothing while no model is bound. A level from 1 to 9 turns revision marking on with that
    // generation; anything else (none included) turns it off and keeps the generation. Writes
    // the bound model directly: no telemetry, no remembered level.
    void applyDocumentState(std::optional<std::int64_t> activeGenerationLevel) override;

  private:
    RevisionMode& mode() const;
    RevisionMode* m_mode;
};

}  // namespace vivevod

#pragma once

#include "editor/engine/ContinuedCueExtension.h"

namespace vivevod {

struct EditorViewCollaborators;

// The automatic " (CONT'D)": when Return leaves a character cue for its dialogue and the same
// character (same cue text, force marker aside) spoke the previous speech of the scene, the
// extension is appended to the end of the cue as an undo step of its own ("Add (CONT'D)"). A
// cue that already holds "(CONT'D)" is left alone, and so is every cue while
// "vivevod.continuationCueAutoInsert" is false.
//
// GUI thread only.
class ContinuedCues final : public ContinuedCueExtension {
  public:
    static constexpr char extension[] = " (CONT'D)";

    explicit ContinuedCues(const EditorViewCollaborators& collaborators)
        : m_collaborators(collaborators) {}

    void addContinuedExtension(EditorEngine& engine, qsizetype location) override;

  private:
    const EditorViewCollaborators& m_collaborators;
};

}  // namespace vivevod

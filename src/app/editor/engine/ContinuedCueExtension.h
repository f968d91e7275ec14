#pragma once

#include <QtGlobal>

namespace vivevod {

class EditorEngine;

// The automatic " (CONT'D)": when Return leaves a character cue for its dialogue, the cue at
// `location` gets the extension when its rules apply, through the engine's replace operation.
// The marks subsystem provides it; without one cues are left as typed.
class ContinuedCueExtension {
  public:
    virtual ~ContinuedCueExtension() = default;

    virtual void addContinuedExtension(EditorEngine& engine, qsizetype location) = 0;
};

}  // namespace vivevod

#pragma once

#include <QtGlobal>

namespace vivevod {

class EditorEngine;

// The editor marks, revisions and commands that the text engine calls around its edits:
// production highlight, style check, character cue colours, focus dimming and authorship tint,
// authorship statistics, completion and the automatic "(CONT'D)". The marks subsystem provides
// it; an engine without one skips these steps.
class EditorMarkHooks {
  public:
    virtual ~EditorMarkHooks() = default;

    // A replacement at `location` inserted `changeLength` units; merges it into the pending
    // dirty range and queues at most one flush.
    virtual void scheduleProductionHighlight(qsizetype location, qsizetype changeLength,
                                             bool containedNewline) = 0;
    virtual void scheduleStyleCheck(qsizetype location, qsizetype changeLength,
                                    bool containedNewline) = 0;
    // Recompute at once around the paragraph holding `location`.
    virtual void refreshProductionHighlight(qsizetype location) = 0;
    virtual void refreshStyleCheck(qsizetype location) = 0;
    virtual void recolorCueBlock(qsizetype location) = 0;
    virtual void refreshFocusAndAuthorship(qsizetype location) = 0;
    // Counts characters by authorship and publishes them into the editor controller.
    virtual void publishAuthorshipStats(EditorEngine& engine) = 0;
    // Recomputes the completion suggestions for the caret.
    virtual void refreshAutocomplete(EditorEngine& engine) = 0;
    // Appends " (CONT'D)" to the cue at `location` when its rules apply, through the engine's
    // replace operation.
    virtual void addContinuedExtension(EditorEngine& engine, qsizetype location) = 0;
};

}  // namespace vivevod

#pragma once

namespace vivevod {

class AuthorshipStatsPublisher;
class BackgroundMarkAnalysis;
class CaretDecorations;
class CompletionRefresh;
class ContinuedCueExtension;

// The collaborators of other subsystems (marks, revisions, completion) that the text engine
// calls around its edits, one small interface per role. Each may be absent; the engine then
// skips its steps, as each interface's header says.
struct EditorMarkHooks {
    BackgroundMarkAnalysis* analysis = nullptr;
    CaretDecorations* decorations = nullptr;
    AuthorshipStatsPublisher* authorshipStats = nullptr;
    CompletionRefresh* completion = nullptr;
    ContinuedCueExtension* continuedExtension = nullptr;
};

}  // namespace vivevod

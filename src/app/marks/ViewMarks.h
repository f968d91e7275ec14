#pragma once

#include "marks/AuthorshipMarks.h"
#include "marks/ProductionHighlighter.h"
#include "marks/RevisionMarks.h"
#include "marks/SceneNumberLocks.h"
#include "marks/StyleCheckMarks.h"
#include "marks/TextDecorationLayer.h"

namespace vivevod {

class MarkView;

// The marks of one editor view, made together over the view as they see it (MarkView): the
// layer of temporary colours they lay over the text, the production highlight, the style check
// (which shares the highlight's cue names), the revision and authorship marks, and the
// scene-number locks.
//
// GUI thread only.
struct ViewMarks {
    // `view` must outlive the marks.
    explicit ViewMarks(MarkView& view);
    ViewMarks(const ViewMarks&) = delete;
    ViewMarks& operator=(const ViewMarks&) = delete;

    TextDecorationLayer decorations;
    ProductionHighlighter production;
    StyleCheckMarks styleCheck;
    RevisionMarks revisions;
    AuthorshipMarks authorship;
    SceneNumberLocks sceneNumbers;
};

}  // namespace vivevod

#pragma once

#include "editor/engine/TextRange.h"

#include <QRectF>

#include <optional>

namespace vivevod {

// What the editor text engine needs of the editor views that show it: layout geometry in the
// text container's coordinates and each view's own deferred work. Every attached view provides
// one (EditorAttachments); the layout is the document's, so the first answers the geometry.
// Without any, positions and heights measure as 0 and the view-only steps are skipped.
class EditorViewHooks {
  public:
    virtual ~EditorViewHooks() = default;

    // Lays out the text of `range` (and what it needs before it).
    virtual void ensureLayout(TextRange range) = 0;
    // The bounding rectangle of the glyphs of `range` in the text container.
    virtual QRectF glyphBoundingRect(TextRange range) = 0;
    // The top of the glyphs of the paragraph numbered `index` (0 for the first), the same as
    // glyphBoundingRect of that paragraph measures, when the view can tell it by number alone;
    // otherwise nullopt, and the caller measures the paragraph's range.
    virtual std::optional<double> paragraphTop(qsizetype index) {
        Q_UNUSED(index);
        return std::nullopt;
    }
    // Width of the text container.
    virtual double containerWidth() const = 0;
    // Schedules spell checking of the text (coalesced).
    virtual void scheduleSpellcheck() = 0;
};

}  // namespace vivevod

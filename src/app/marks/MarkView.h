#pragma once

#include "editor/engine/TextRange.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace vivevod {

class EditorEngine;
class EditorSelection;
class TextDecorationLayer;
class UserDefaults;

// What the marks of one editor view need of that view: the document it shows, the decoration
// layer the marks lay their temporary colours into, the view's selection, the settings they read,
// the part of the text on screen, the caret brought into sight, and where repaints go. The editor
// view implements it; the marks never see the widget.
//
// GUI thread only.
class MarkView {
  public:
    virtual ~MarkView() = default;

    // --- the document and the layer of temporary marks
    virtual EditorEngine& document() = 0;
    virtual const EditorEngine& document() const = 0;
    virtual TextDecorationLayer& decorationLayer() = 0;
    // The view's own selection (the document's active one while the writer works in the view):
    // where its caret is and what the marks' commands for the view act on.
    virtual EditorSelection& selection() = 0;
    virtual const EditorSelection& selection() const = 0;

    // --- settings
    // The defaults the production highlight, the style check and the authorship tint read.
    virtual UserDefaults& markDefaults() const = 0;
    virtual bool focusModeEnabled() const = 0;
    virtual bool showFountainMarkers() const = 0;
    // Completed edit passes of the view's text since its creation, loads included.
    virtual quint64 textEditVersion() const = 0;

    // --- geometry and scrolling
    // The viewport in text-container coordinates (points); nothing while the view is hidden or
    // has no height.
    virtual std::optional<QRectF> visibleTextRect() const = 0;
    // Scrolls the caret into sight.
    virtual void revealCaret() = 0;

    // --- repaints
    virtual void setNeedsDisplay() = 0;
    virtual void setNeedsDisplay(TextRange range) = 0;
    virtual void setNeedsDisplay(const std::vector<TextRange>& ranges) = 0;
    // Focus dimming, then the other overlays, then a redraw of the whole view, or only of the text
    // whose dimming, tint or highlight changed.
    virtual void refreshOverlays() = 0;
    virtual void refreshOverlaysWhereChanged() = 0;
    // Lays the character colours over the text again (after its theme colours were restored).
    virtual void reapplyCharacterColors() = 0;
};

}  // namespace vivevod

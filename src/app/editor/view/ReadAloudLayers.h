#pragma once

#include "editor/engine/TextRange.h"
#include "editor/view/LineActionSlots.h"

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QRectF;
class QWidget;

namespace vivevod {

class EditorEngine;
class EditorOverlays;
class RepaintSink;
class TextDecorationLayer;

// What a table read lays over an editor view: what it draws behind the text (its band and word
// box), the rehearsal dimming laid over the text as temporary colours, and the per-line actions
// it offers to the context menu. The view only hosts them.
//
// GUI thread only.
class ReadAloudLayers {
  public:
    ReadAloudLayers(EditorEngine& document, TextDecorationLayer& decorations,
                    EditorOverlays& overlays, RepaintSink& repaints, QWidget& viewport)
        : m_document(document),
          m_decorations(decorations),
          m_overlays(overlays),
          m_repaints(repaints),
          m_viewport(viewport) {}

    // What the table read draws behind the text, in text-container points with the clip in the
    // same points; none draws nothing.
    using TextUnderlay = std::function<void(QPainter&, const QRectF&)>;
    void setTextUnderlay(TextUnderlay underlay);
    const TextUnderlay& textUnderlay() const { return m_textUnderlay; }

    // The writer's lines in the accent colour and the other parts' lines faded, laid over the
    // text as temporary colours until removed; re-laid whenever the view rebuilds its temporary
    // colours. Ranges that reach beyond the text are left out.
    struct RehearseDim {
        std::vector<TextRange> mine;
        std::vector<TextRange> others;
        friend bool operator==(const RehearseDim&, const RehearseDim&) = default;
    };
    void setRehearseDim(RehearseDim dim);
    const std::optional<RehearseDim>& rehearseDim() const { return m_rehearseDim; }
    // Takes the dimming off and rebuilds the temporary colours (focus dimming and the rest).
    void removeRehearseDim();
    // Lays the dimming into the decoration layer again (or clears it when there is none).
    void layRehearseDim();

    // The per-line actions the table read and the prompter offer to the context menu.
    LineActionSlots& lineActions() { return m_lineActions; }
    const LineActionSlots& lineActions() const { return m_lineActions; }

  private:
    EditorEngine& m_document;
    TextDecorationLayer& m_decorations;
    EditorOverlays& m_overlays;
    RepaintSink& m_repaints;
    QWidget& m_viewport;
    TextUnderlay m_textUnderlay;
    std::optional<RehearseDim> m_rehearseDim;
    LineActionSlots m_lineActions;
};

}  // namespace vivevod

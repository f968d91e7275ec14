#pragma once

#include "editor/view/FocusDimming.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>

#include <vector>

namespace vivevod {

class TextStorage;

// The editor's decorations that exist only while painting: focus mode's dimming, as character
// formats laid over the text for the stretch being painted. A dimmed run keeps its own colour
// (a character colour, say) at the dim alpha; a run without a colour takes the body colour.
// Nothing reaches the text storage, the undo history or the saved file.
//
// Same thread as the storage.
class TextDecorationLayer {
  public:
    explicit TextDecorationLayer(const TextStorage& storage) : m_storage(storage) {}

    // Replaces the dimming; true when it differs from the one before.
    bool setFocusDims(std::vector<FocusDimming::Dim> dims);
    const std::vector<FocusDimming::Dim>& focusDims() const { return m_dims; }

    // The formats over the text positions from `from` to `to`.
    QList<QAbstractTextDocumentLayout::Selection> selections(qsizetype from, qsizetype to,
                                                             const QColor& bodyText) const;

  private:
    const TextStorage& m_storage;
    std::vector<FocusDimming::Dim> m_dims;
};

}  // namespace vivevod

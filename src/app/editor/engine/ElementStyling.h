#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/HeadingCapitals.h"
#include "model/ElementType.h"

#include <QColor>

#include <optional>

namespace vivevod {

class EditorStyleSource;
class TextStorage;

// How one screenplay document styles its elements: the style source it takes fonts and theme
// colours from, whether the Fountain markers show, the attribute set of each element type and
// the restyling of a paragraph for a new type. The document owns it (EditorEngine::style());
// without a style source the paragraphs get no fonts, paragraph styles or colours.
//
// GUI thread only.
class ElementStyling {
  public:
    explicit ElementStyling(TextStorage& storage) : m_storage(storage) {}

    // Sets the style source (which must outlive its use) and restyles every paragraph.
    void setSource(const EditorStyleSource* source);
    const EditorStyleSource* source() const { return m_source; }
    // The show-Fountain-markers setting (on by default); it decides the marker colour.
    void setShowFountainMarkers(bool show) { m_showFountainMarkers = show; }
    bool showFountainMarkers() const { return m_showFountainMarkers; }

    // The attribute set of an element type.
    TextAttributes attributes(ElementType type, bool forced, bool centered) const;
    // The marker colour: the theme's dimGlyph, at 15 % alpha while markers are hidden.
    std::optional<QColor> markerColor() const;
    // Restyles a copy of one paragraph for `type`. The writer's bold, italic and underline
    // (emphasis beyond the old type's base font) survive the change.
    // A copy that becomes a heading, transition or cue shows its text in capitals; one that was
    // one of them already keeps its letters; every other kind gives the letters shown in
    // capitals their own case back. The result says how that moved the offsets of the copy.
    HeadingCapitals::OffsetShift applyElementStyle(AttributedString& to, ElementType type,
                                                   bool forced, bool centered) const;

  private:
    TextStorage& m_storage;
    const EditorStyleSource* m_source = nullptr;
    bool m_showFountainMarkers = true;
};

}  // namespace vivevod

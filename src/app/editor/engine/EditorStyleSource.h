#pragma once

#include "model/ElementType.h"

#include <QColor>
#include <QFont>
#include <QTextBlockFormat>

namespace vivevod {

// The theme colours the editor text engine uses.
enum class ThemeColorRole {
    bodyText,     // body text
    divider,      // divider lines and page breaks
    dimGlyph,     // marker characters
    folSection,   // sections
    folSynopsis,  // synopses
    folNote,      // notes
};

// What the editor text engine needs of the screenplay rendering kit: the screenplay fonts, the
// paragraph style of each element type and the current theme's colours. The rendering kit
// provides it; an engine without one writes no font families, paragraph styles or colours (the
// bold and italic traits of the element types are still written, they carry meaning).
class EditorStyleSource {
  public:
    virtual ~EditorStyleSource() = default;

    virtual QFont bodyFont() const = 0;
    virtual QFont boldBodyFont() const = 0;
    virtual QFont italicBodyFont() const = 0;
    virtual QTextBlockFormat paragraphStyle(ElementType type, bool centered) const = 0;
    virtual QColor color(ThemeColorRole role) const = 0;
};

}  // namespace vivevod

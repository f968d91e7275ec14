#pragma once

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QList>

#include <vector>

namespace vivevod {

// What one paint lays over the text besides the text's own formats, for the stretch it draws.
struct TextPaint {
    // A stretch of text drawn in a colour of its own: a paint-time decoration that changes
    // nothing but the text's colour (focus dimming, highlights, the authorship tint).
    struct ColourRun {
        int location = 0;
        int length = 0;
        QColor colour;
        int end() const { return location + length; }
        friend bool operator==(const ColourRun&, const ColourRun&) = default;
    };

    // Document positions, in text order, never overlapping.
    std::vector<ColourRun> colours;
    // The other decorations (the style check's dotted underlines), as Qt's selections.
    QList<QAbstractTextDocumentLayout::Selection> selections;
};

}  // namespace vivevod

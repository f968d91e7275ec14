/*
 * Gives the whole stored text its foreground colours, chosen for each set of attributes from the
 * theme by element type first and by the note and marker flags after that.
 */
#include "marks/ThemeTextColors.h"

#include "editor/engine/TextStorage.h"
#include "renderkit/Theme.h"

namespace vivevod {

void ThemeTextColors::apply(TextStorage& storage, const Theme& theme, bool showFountainMarkers) {
    if (storage.length() == 0) {
        return;
    }
    const QColor body = theme.bodyText;
    const QColor synopsis = theme.folSynopsis;
    const QColor section = theme.folSection;
    const QColor note = theme.folNote;
    QColor marker = theme.dimGlyph;
    if (!showFountainMarkers) {
        // This replaces whatever alpha dimGlyph brought; marker is a copy, so the theme itself
        // keeps its value.
        marker.setAlphaF(0.15f);
    }
    storage.performEditingTransaction([&] {
        storage.modifyAttributes(TextRange{0, storage.length()}, [&](TextAttributes& a) {
            QColor color = body;
            const ElementType type = textattr::elementType(a);
            if (type == ElementType::synopsis) {
                color = synopsis;
            } else if (type == ElementType::section) {
                color = section;
            }
            // The later test wins: a force marker within a note in a synopsis goes from body to
            // synopsis to note and ends in the marker colour.
            if (textattr::isTrue(a, TextAttributeKey::folNote)) {
                color = note;
            }
            if (textattr::isTrue(a, TextAttributeKey::forceMarkerChar)) {
                color = marker;
            }
            textattr::setForeground(a, color);
        });
    });
}

}  // namespace vivevod

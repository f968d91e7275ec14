#pragma once

#include "ParagraphStyle.h"
#include "model/ElementType.h"

#include <QFont>
#include <QtGlobal>

namespace vivevod {

// The screenplay's page geometry and its typography per element kind, in points (72 per inch):
// the US Letter page and its margins, the editor's page column, the three screenplay fonts, and
// for every element kind its indents, alignment and paragraph style. Pure and stateless; callable
// from any thread that may build fonts.
struct ScreenplayLayout {
    static constexpr qreal bodyFontSize = 12;
    static constexpr qreal pageWidthPoints = 612;
    static constexpr qreal pageHeightPoints = 792;
    static constexpr qreal leftMarginPoints = 108;
    static constexpr qreal rightMarginPoints = 72;
    static constexpr qreal topMarginPoints = 72;
    static constexpr qreal bottomMarginPoints = 72;
    static constexpr qreal contentWidthPoints = 432;  // 612 - 108 - 72
    static constexpr qreal contentHeightPoints = 684;
    static constexpr qreal editorLeftMarginPoints = 36;
    static constexpr qreal editorRightMarginPoints = 36;
    static constexpr qreal editorPageWidthPoints = 504;  // 432 + 36 + 36
    static constexpr qreal pageGutterPoints = 36;

    // Distances of an element's text from the leading and trailing edges of the text column.
    struct Indents {
        qreal leadingIndent = 0;
        qreal trailingIndent = 0;
        friend bool operator==(const Indents&, const Indents&) = default;
    };

    // 12-point screenplay fonts, built anew on every call: Courier Prime, else Courier New, else
    // the system's fixed-pitch font in the face's weight and slant (see ScreenplayFonts).
    static QFont bodyFont();
    static QFont boldBodyFont();
    static QFont italicBodyFont();

    static Indents indents(ElementType type);
    // Right for transitions, left for every other kind; knows nothing of centring.
    static Qt::Alignment alignment(ElementType type);
    // Centred with no indents when `centered` or for a page break; otherwise the kind's indents
    // and alignment. Line and paragraph spacing are 0.
    static ParagraphStyle paragraphStyle(ElementType type, bool centered);
};

}  // namespace vivevod

#pragma once

#include "model/ElementType.h"
#include "renderkit/ParagraphStyle.h"
#include "renderkit/ScreenplayFonts.h"

#include <QFont>
#include <QtGlobal>

namespace vivevod {

// The screenplay's page geometry and its typography per element kind, in points (72 per inch):
// the US Letter page and its margins, the page body that pagination fills, the editor's page
// column, the three screenplay fonts, the line rules of the one paragraph line breaker
// (ParagraphLineBreaker), and for every element kind its indents, alignment and paragraph style.
// Every other place takes these values from here. Pure and stateless; callable from any thread
// that may build fonts.
struct ScreenplayLayout {
    static constexpr qreal bodyFontSize = 12;
    static constexpr qreal pageWidthPoints = 612;
    static constexpr qreal pageHeightPoints = 792;
    static constexpr qreal leftMarginPoints = 108;
    static constexpr qreal rightMarginPoints = 72;
    static constexpr qreal topMarginPoints = 72;
    static constexpr qreal bottomMarginPoints = 72;
    static constexpr qreal contentWidthPoints =
        pageWidthPoints - leftMarginPoints - rightMarginPoints;  // 432
    // The page body that the editor's and the PDF's pages fill (Pagination, screenplay cuts):
    // from 72 points below the top edge to 36 above the bottom edge.
    static constexpr qreal contentHeightPoints = pageHeightPoints - topMarginPoints - 36;  // 684
    // The body of a preview page (Pagination, cuts between any lines): inside the top and
    // bottom margins.
    static constexpr qreal previewBodyHeightPoints =
        pageHeightPoints - topMarginPoints - bottomMarginPoints;  // 648
    static constexpr qreal editorLeftMarginPoints = 36;
    static constexpr qreal editorRightMarginPoints = 36;
    static constexpr qreal editorPageWidthPoints =
        contentWidthPoints + editorLeftMarginPoints + editorRightMarginPoints;  // 504
    static constexpr qreal pageGutterPoints = 36;

    // What a line may hold beyond its width: 10-pitch text fills its nominal width (60
    // characters to 432 points) although a 12-point Courier advance is a hair over 7.2 points.
    static constexpr qreal lineWidthSlack = 0.5;

    // The vertical advance of a line of these ascent, descent and leading: their sum rounded up
    // to a whole point. The screenplay faces carry their typographic ascender and descender as
    // their line metrics (ScreenplayFonts), so a line of 12-point text is 12 points: six lines
    // to the inch, 57 to the page body.
    static qreal lineAdvance(qreal ascent, qreal descent, qreal leading);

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

    // The surfaces that print screenplay text. The PDF prints the editor's text with the
    // editor's faces, and the file manager's preview prints what the PDF prints.
    enum class Surface { editor, pdf, documentRows };
    // The face and case of an element kind's text on one surface.
    struct Typography {
        FontFace face = FontFace::regular;
        bool upperCase = false;  // shown in capitals whatever was typed
        friend bool operator==(const Typography&, const Typography&) = default;
    };
    // The one table of element typography, a column per surface.
    static Typography typography(ElementType type, Surface surface);
    // Right for transitions, left for every other kind; knows nothing of centring.
    static Qt::Alignment alignment(ElementType type);
    // Centred with no indents when `centered` or for a page break; otherwise the kind's indents
    // and alignment. Line and paragraph spacing are 0.
    static ParagraphStyle paragraphStyle(ElementType type, bool centered);
};

}  // namespace vivevod

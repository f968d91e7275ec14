#pragma once

#include "pagemodel/PDFExportOptions.h"
#include "pagemodel/PageBreak.h"

#include <QFont>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace vivevod {

// The marks drawn straight onto a printed page besides its body text: "(MORE)" and the
// continuing speaker's "(CONT'D)" at a page break inside a speech, the page header with the page
// label, and the watermark. The painter's units are points, origin at the page's top-left
// corner, y downward; a drawn string's position is the top-left corner of its text. The painter's
// state is restored afterwards. Any thread that may paint with fonts.
struct PrintPageDecorations {
    PrintPageDecorations() = delete;

    // "(MORE)" stands at the cue's indent (the text column's left edge, 108, and the cue's 144).
    static constexpr double moreX = 252;
    static constexpr double continuedX = 252;
    static constexpr double headerY = 36;
    static constexpr double pageLabelRightMargin = 36;

    // The line height of the body font: its ascent, descent and leading added and rounded up.
    static double bodyLineHeight();

    // The marks of body page `pageIndex` (0 for the first) of a script paginated by `breaks`:
    // "(MORE)" with its top at `moreTop` (the line after the page's last printed line) when the
    // break that ends it carries a continuing speaker, the speaker with " (CONT'D)" on the line
    // just above the body (one body line above its top, on the body's line grid) when the break
    // that starts it does.
    static void drawContinuationMarks(QPainter& painter, const std::vector<PageBreak>& breaks,
                                      std::size_t pageIndex, double moreTop);
    // How texts are drawn in the body font (ScreenplayLayout::bodyFont()): the font to draw a
    // text in (the body font or one that draws the text alike) and the text's advance in points.
    struct BodyText {
        std::function<const QFont&(const QString&)> fontFor;
        std::function<double(const QString&)> widthOf;
    };
    // The header centred at y 36 when not empty, and `pageLabel` ending 36 points before the
    // right edge when `showsPageLabel`, both in the body font.
    static void drawHeader(QPainter& painter, const QString& header, bool showsPageLabel,
                           const QString& pageLabel, double pageWidth, const BodyText& body);
    // The watermark of `options` centred on the page and rotated by its orientation, in a heavy
    // system font of its size, black at 12 % opacity; nothing when it is only spaces and tabs.
    static void drawWatermark(QPainter& painter, const PDFExportOptions& options, double pageWidth,
                              double pageHeight);

    // A continuing speaker's name as printed: trimmed of spaces and tabs, every trailing
    // continuation mark ("(CONT'D)", "(cont’d)", "(CONTD)", any case) removed, " (CONT'D)"
    // appended.
    static QString continuedName(const QString& name);
};

}  // namespace vivevod

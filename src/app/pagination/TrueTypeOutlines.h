#pragma once

#include <QByteArray>
#include <QRawFont>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// A TrueType font program made from the outlines of some glyphs of a font, whatever the font's own
// outline format: quadratic curves are kept as they are, cubic ones (CFF fonts, Courier Prime
// among them) become chains of quadratics within a quarter of a design unit of them. Glyph i of
// the program is glyphs[i] of the font; the program holds the tables a PDF reader needs of an
// embedded CID font (head, hhea, maxp, hmtx, loca, glyf, post) and no character map: the PDF
// maps its codes to the glyphs.
struct TrueTypeOutlines {
    TrueTypeOutlines() = delete;

    struct Program {
        QByteArray data;
        int unitsPerEm = 1000;
        QRectF boundingBox;            // over all glyphs, in design units, y up
        double ascent = 0;             // in design units
        double descent = 0;            // negative below the baseline
        std::vector<double> advances;  // in design units, one per glyph
    };

    // Whether `font` draws its glyphs from outlines that a program can be made of; a colour
    // bitmap face (as emoji come) has none.
    static bool hasOutlines(const QRawFont& font);

    // The program of `glyphs` of `font` (its first entry should be glyph 0, the missing glyph),
    // or nothing with the reason in `error` when the font has no outlines that can be read.
    static std::optional<Program> build(const QRawFont& font, const std::vector<quint32>& glyphs,
                                        QString* error);
};

}  // namespace vivevod

#include "editor/layout/ColouredText.h"

#include <QBrush>
#include <QColor>
#include <QGlyphRun>
#include <QPainter>
#include <QTextBlock>

#include <algorithm>
#include <vector>

namespace vivevod {

namespace {

// Characters [start, end) of the paragraph drawn with one brush.
struct Piece {
    int start = 0;
    int end = 0;
    QBrush brush;
};

// The pieces of the paragraph's text (`length` characters): the colour runs in their colours,
// the other characters in the colours of their formats (`textColour` where a format has none).
std::vector<Piece> piecesOf(const QTextBlock& block, int length,
                            std::span<const TextPaint::ColourRun> colours,
                            const QColor& textColour) {
    std::vector<Piece> pieces;
    pieces.reserve(colours.size());
    std::vector<Piece> own;  // the formats' colours, read once the first gap asks for them
    const auto addOwn = [&](int from, int to) {
        if (own.empty()) {
            const int blockPosition = block.position();
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QBrush brush = fragment.charFormat().foreground();
                const int start = fragment.position() - blockPosition;
                own.push_back(Piece{start, start + fragment.length(),
                                    brush.style() == Qt::NoBrush ? QBrush(textColour) : brush});
            }
        }
        for (const Piece& piece : own) {
            const int start = std::max(from, piece.start);
            const int end = std::min(to, piece.end);
            if (start < end) {
                pieces.push_back(Piece{start, end, piece.brush});
            }
        }
    };
    int at = 0;
    for (const TextPaint::ColourRun& run : colours) {
        if (run.location > at) {
            addOwn(at, run.location);
        }
        pieces.push_back(Piece{run.location, run.end(), QBrush(run.colour)});
        at = run.end();
    }
    if (at < length) {
        addOwn(at, length);
    }
    return pieces;
}

// `pieces` without the characters of `shown` (ranges in any order).
std::vector<Piece> without(std::vector<Piece> pieces,
                           const std::vector<std::pair<int, int>>& shown) {
    for (const auto& [from, to] : shown) {
        std::vector<Piece> kept;
        kept.reserve(pieces.size() + 1);
        for (const Piece& piece : pieces) {
            if (piece.end <= from || piece.start >= to) {
                kept.push_back(piece);
                continue;
            }
            if (piece.start < from) {
                kept.push_back(Piece{piece.start, from, piece.brush});
            }
            if (piece.end > to) {
                kept.push_back(Piece{to, piece.end, piece.brush});
            }
        }
        pieces = std::move(kept);
    }
    return pieces;
}

// Whether the layout draws anything of `block` besides its glyphs: a background or an outline
// of its characters.
bool drawsMoreThanGlyphs(const QTextBlock& block) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.background().style() != Qt::NoBrush ||
            format.hasProperty(QTextFormat::TextOutline)) {
            return true;
        }
    }
    return false;
}

// Whether a shaper gives `c` one glyph of its own in text order unless the font joins it with
// its neighbours (a ligature, which leaves fewer glyphs than characters): a character of a
// left-to-right or neutral class that is no mark, control, format character, separator of lines
// or object, and has no canonical decomposition.
bool standsAlone(QChar c) {
    if (c.isSurrogate() || c.isMark() || c == QChar::ObjectReplacementCharacter ||
        c.decompositionTag() == QChar::Canonical) {
        return false;
    }
    switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
    }
    switch (c.direction()) {
        case QChar::DirL:
        case QChar::DirEN:
        case QChar::DirES:
        case QChar::DirET:
        case QChar::DirCS:
        case QChar::DirWS:
        case QChar::DirON:
            return true;
        default:
            return false;
    }
}

// The glyphs of one laid-out line, shaped once, paired with its characters: the n-th glyph of
// the line's runs is that of its n-th character. They pair so when every character stands
// alone, the runs run left to right, and the glyphs are as many as the characters (a ligature
// would leave fewer), or as many as those before the white space the line ends with when that
// has none.
class LineGlyphs {
  public:
    // Reads `line` of a paragraph of `text`.
    void read(const QTextLine& line, const QString& text) {
        const int start = line.textStart();
        const int length = line.textLength();
        for (int i = start; i < start + length; ++i) {
            if (!standsAlone(text.at(i))) {
                return;
            }
        }
        m_runs = line.glyphRuns(start, length);
        qsizetype count = 0;
        for (const QGlyphRun& run : m_runs) {
            Glyphs glyphs{run.glyphIndexes(), run.positions()};
            if (run.isRightToLeft() || glyphs.positions.size() != glyphs.indexes.size()) {
                m_runs.clear();
                return;
            }
            count += glyphs.indexes.size();
            m_glyphs.push_back(std::move(glyphs));
            m_ends.push_back(int(count));
        }
        // A line that wraps gives the white space it ends with no glyphs.
        int inked = length;
        while (inked > 0 && text.at(start + inked - 1).isSpace()) {
            --inked;
        }
        if (count != length &&
            (count != inked || !line.glyphRuns(start + inked, length - inked).isEmpty())) {
            m_runs.clear();
        }
    }
    bool paired() const { return !m_runs.isEmpty(); }

    // Draws the glyphs of the line's characters [from, to) (counted from its start).
    void draw(QPainter* painter, QPointF origin, int from, int to) {
        int runStart = 0;
        for (qsizetype r = 0; r < m_runs.size() && from < to; ++r) {
            const int runEnd = m_ends[std::size_t(r)];
            if (from < runEnd) {
                const int end = std::min(to, runEnd);
                const Glyphs& glyphs = m_glyphs[std::size_t(r)];
                // The run's own font and flags over a stretch of its glyphs.
                m_runs[r].setRawData(glyphs.indexes.constData() + (from - runStart),
                                     glyphs.positions.constData() + (from - runStart), end - from);
                painter->drawGlyphRun(origin, m_runs[r]);
                from = end;
            }
            runStart = runEnd;
        }
    }

  private:
    struct Glyphs {
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    QList<QGlyphRun> m_runs;
    // Each run's glyphs, and where they end counted over the line.
    std::vector<Glyphs> m_glyphs;
    std::vector<int> m_ends;
};

}  // namespace

void ColouredText::draw(QPainter* painter, const QTextBlock& block, const QTextLayout& layout,
                        const QList<QTextLayout::FormatRange>& selections,
                        std::span<const TextPaint::ColourRun> colours, const QRectF& clip,
                        const QColor& textColour) {
    if (colours.empty()) {
        layout.draw(painter, QPointF(0, 0), selections, clip);
        return;
    }
    // The layout draws the paragraph's text in a transparent colour, which draws nothing and
    // keeps the layout from drawing it again. (Holding back less, the clip of what is held back,
    // rounded out to whole pixels, would cut into the glyphs beside it.) It comes first, so
    // that a selection with a background still has its text drawn by the layout.
    // Without selections and with nothing but glyphs to draw, the layout would draw nothing.
    const int length = std::max(0, block.length() - 1);
    if (!selections.empty() || drawsMoreThanGlyphs(block)) {
        QList<QTextLayout::FormatRange> all;
        all.reserve(selections.size() + 1);
        QTextLayout::FormatRange held;
        held.start = 0;
        held.length = length;
        held.format.setForeground(QColor(Qt::transparent));
        all.append(held);
        all.append(selections);
        layout.draw(painter, QPointF(0, 0), all, clip);
    }

    std::vector<std::pair<int, int>> shown;
    for (const QTextLayout::FormatRange& selection : selections) {
        if (selection.format.background().style() != Qt::NoBrush && selection.length > 0) {
            shown.emplace_back(selection.start, selection.start + selection.length);
        }
    }
    const std::vector<Piece> pieces = without(piecesOf(block, length, colours, textColour), shown);
    if (pieces.empty()) {
        return;
    }

    // The lines the layout drew (those the clip reaches), the pieces on each.
    const QPointF origin = layout.position();
    const bool clipped = clip.isValid();
    const qreal clipTop = clip.top() - origin.y();
    const qreal clipBottom = clip.bottom() - origin.y();
    const QPen oldPen = painter->pen();
    const QString text = block.text();
    const bool leftToRight = layout.textOption().textDirection() != Qt::RightToLeft;
    std::size_t first = 0;
    for (int i = 0; i < layout.lineCount() && first < pieces.size(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int lineStart = line.textStart();
        const int lineEnd = lineStart + line.textLength();
        if (lineEnd <= pieces[first].start) {
            continue;
        }
        if (clipped && line.y() > clipBottom) {
            break;
        }
        if (clipped && line.y() + line.height() < clipTop) {
            continue;
        }
        // The line shaped once, each piece a slice of its glyphs; else each piece shaped alone.
        LineGlyphs glyphs;
        if (leftToRight) {
            glyphs.read(line, text);
        }
        for (std::size_t p = first; p < pieces.size() && pieces[p].start < lineEnd; ++p) {
            const int start = std::max(lineStart, pieces[p].start);
            const int end = std::min(lineEnd, pieces[p].end);
            if (start >= end) {
                continue;
            }
            painter->setPen(QPen(pieces[p].brush, 0));
            if (glyphs.paired()) {
                glyphs.draw(painter, origin, start - lineStart, end - lineStart);
                continue;
            }
            for (const QGlyphRun& run : line.glyphRuns(start, end - start)) {
                painter->drawGlyphRun(origin, run);
            }
        }
        while (first < pieces.size() && pieces[first].end <= lineEnd) {
            ++first;
        }
    }
    painter->setPen(oldPen);
}

}  // namespace vivevod

/*
 * Flattens the words of a page into one string, with a box for each UTF-16 unit and runs of equal
 * fonts beside it. The constructor walks the words in the given order, measures each, and decides
 * from its position relative to the word before whether blanks, a line feed or nothing separates
 * them. Text and boxes grow only through append(), which keeps an index into the string valid as
 * an index into the boxes. The queries afterwards only read that state.
 */
#include "platform/PdfPageText.h"

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// The extent of a word over its usable glyph boxes. `measured` counts those boxes; while it is 0
// the other fields say nothing about the word's place.
struct WordGeometry {
    double left = 0;
    double right = 0;
    double bottom = 0;
    double height = 0;
    int measured = 0;
};

WordGeometry geometryOf(const PdfWord& word) {
    WordGeometry geometry;
    for (const PdfRect& box : word.glyphBoxes) {
        // Written as !(x > 0) so that a NaN size is rejected along with zero and negative ones.
        if (box.isZero() || !(box.width > 0) || !(box.height > 0)) {
            continue;
        }
        if (geometry.measured == 0) {
            geometry.left = box.x;
            geometry.right = box.x + box.width;
            geometry.bottom = box.y;
            geometry.height = box.height;
        } else {
            geometry.left = std::min(geometry.left, box.x);
            geometry.right = std::max(geometry.right, box.x + box.width);
            geometry.bottom = std::min(geometry.bottom, box.y);
            geometry.height = std::max(geometry.height, box.height);
        }
        ++geometry.measured;
    }
    return geometry;
}

// Whether `next` continues the line that `previous` ends: their vertical centres lie within half
// the smaller height of each other and `next` does not start left of `previous`'s end (by more
// than a quarter of a character).
bool continuesLine(const WordGeometry& previous, const WordGeometry& next, double advance) {
    if (previous.measured == 0 || next.measured == 0) {
        return false;
    }
    const double previousMid = previous.bottom + previous.height / 2;
    const double nextMid = next.bottom + next.height / 2;
    // For a word of height 10 at bottom 100 (centre 105), a word of height 6 may be off by at most
    // 3: at bottom 104 (centre 107) it stays on the line, at 106 (centre 109) it starts a new one.
    if (std::abs(previousMid - nextMid) > std::min(previous.height, next.height) / 2) {
        return false;
    }
    return next.left >= previous.right - advance / 4;
}

}  // namespace

PdfPageText::PdfPageText(const std::vector<PdfWord>& words, PdfRect mediaBox)
    : m_mediaBox(mediaBox) {
    // Room for the words and one separator after each; wide gaps add more.
    qsizetype units = 0;
    for (const PdfWord& word : words) {
        units += word.text.size() + 1;
    }
    m_text.reserve(units);
    m_boxes.reserve(std::size_t(units));
    static const QString noFont;
    const PdfWord* previous = nullptr;
    WordGeometry previousGeometry;
    for (const PdfWord& word : words) {
        if (word.text.isEmpty()) {
            continue;
        }
        const WordGeometry geometry = geometryOf(word);
        if (previous) {
            const int glyphs = std::max(previousGeometry.measured, 1);
            // The mean width of a character in the previous word: a span of 30 over 5 measured
            // glyphs gives 6. It stays 0 when no glyph was measured, which leads to a line feed
            // below.
            const double advance = previousGeometry.measured > 0
                                       ? (previousGeometry.right - previousGeometry.left) / glyphs
                                       : 0;
            if (advance > 0 && continuesLine(previousGeometry, geometry, advance)) {
                const double gap = geometry.left - previousGeometry.right;
                int blanks = 0;
                if (gap > 0) {
                    // With an advance of 6, a gap of 20 rounds to 3 blanks and a gap of 2 to none.
                    // The cap is applied while the value is still a double, so a huge gap cannot
                    // overflow the int.
                    blanks = int(std::min<double>(std::round(gap / advance), maximumGapBlanks));
                }
                if (previous->spaceAfter) {
                    blanks = std::max(blanks, 1);
                }
                for (int b = 0; b < blanks; ++b) {
                    PdfRect box;
                    // The blanks tile the gap: after a word ending at 100, a gap of 18 with 3
                    // blanks gives boxes at 100, 106 and 112, each 6 wide. When the words touch or
                    // overlap, a blank owed to spaceAfter keeps the zero box.
                    if (gap > 0) {
                        box =
                            PdfRect{previousGeometry.right + gap * b / blanks,
                                    previousGeometry.bottom, gap / blanks, previousGeometry.height};
                    }
                    append(u' ', box, noFont);
                }
            } else {
                // Also reached when either word has no measurable glyph, since nothing then shows
                // that they share a line.
                append(u'\n', PdfRect{}, noFont);
            }
        }
        // One glyph per Unicode scalar; a surrogate pair shares its glyph's box and font.
        std::size_t glyph = 0;
        for (qsizetype i = 0; i < word.text.size(); ++i) {
            const QChar c = word.text[i];
            // The box and font lists may be shorter than the text; glyphs beyond their end get the
            // zero box and no font.
            const PdfRect box = glyph < word.glyphBoxes.size() ? word.glyphBoxes[glyph] : PdfRect{};
            const QString& font = glyph < word.glyphFonts.size() ? word.glyphFonts[glyph] : noFont;
            append(c, box, font);
            // Both halves of a pair are appended, which keeps one box per UTF-16 unit, while
            // `glyph` advances once. A surrogate without its partner counts as a glyph of its own.
            const bool pairStart = c.isHighSurrogate() && i + 1 < word.text.size() &&
                                   word.text[i + 1].isLowSurrogate();
            if (pairStart) {
                append(word.text[++i], box, font);
            }
            ++glyph;
        }
        previous = &word;
        previousGeometry = geometry;
    }
}

void PdfPageText::append(QChar c, const PdfRect& box, const QString& font) {
    const qsizetype position = m_text.size();
    m_text += c;
    m_boxes.push_back(box);
    if (font.isEmpty()) {
        return;
    }
    if (!m_fontRuns.empty()) {
        // A run grows only when it ends exactly at this position, so a separator without a font
        // splits it: "ab cd" in one font gives runs at 0 and 3, each of length 2.
        PdfFontRun& last = m_fontRuns.back();
        // Glyphs of one font share its name's storage: most comparisons end at the pointers.
        if (last.start + last.length == position &&
            ((last.fontName.constData() == font.constData() &&
              last.fontName.size() == font.size()) ||
             last.fontName == font)) {
            ++last.length;
            return;
        }
    }
    m_fontRuns.push_back({position, 1, font});
}

PdfRect PdfPageText::characterBounds(qsizetype index) const {
    if (index < 0 || index >= qsizetype(m_boxes.size())) {
        return PdfRect{};
    }
    return m_boxes[std::size_t(index)];
}

std::optional<PdfRect> PdfPageText::selectionBounds(qsizetype start, qsizetype end) const {
    // The range is half-open, in UTF-16 units. An empty, reversed or out-of-range one gives no
    // value, unlike a valid range without any boxes, which gives the zero rectangle.
    if (start < 0 || end > qsizetype(m_boxes.size()) || start >= end) {
        return std::nullopt;
    }
    if (end - start == 1) {
        return m_boxes[std::size_t(start)];
    }
    bool any = false;
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
    for (qsizetype i = start; i < end; ++i) {
        const PdfRect& box = m_boxes[std::size_t(i)];
        // Line feeds and glyphs without a box are passed over; including their zero rectangles
        // would stretch the union to the page's origin.
        if (box.isZero()) {
            continue;
        }
        if (!any) {
            left = box.x;
            bottom = box.y;
            right = box.x + box.width;
            top = box.y + box.height;
            any = true;
            continue;
        }
        left = std::min(left, box.x);
        bottom = std::min(bottom, box.y);
        right = std::max(right, box.x + box.width);
        top = std::max(top, box.y + box.height);
    }
    if (!any) {
        return PdfRect{};
    }
    return PdfRect{left, bottom, right - left, top - bottom};
}

std::optional<PdfAttributedText> PdfPageText::attributedText() const {
    // Units without a font, such as separators, lie in the gaps between runs, so the run lengths
    // may add up to less than the text's length.
    return PdfAttributedText{m_text.size(), m_fontRuns};
}

}  // namespace vivevod

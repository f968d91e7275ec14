#include "pagemodel/Pagination.h"

#include <algorithm>
#include <cmath>

namespace vivevod {

size_t qHash(const PageBreak& value, size_t seed) {
    // +0.0 and -0.0 compare equal, so they hash alike.
    const double y = value.yPosition == 0 ? 0.0 : value.yPosition;
    seed = ::qHash(y, seed);
    seed = ::qHash(qint64(value.pageNumber), seed);
    seed = ::qHash(value.continuingCharacter.has_value() ? 1 : 0, seed);
    if (value.continuingCharacter) {
        seed = ::qHash(*value.continuingCharacter, seed);
    }
    return seed;
}

std::size_t Pagination::breakIndex(const std::vector<ParagraphMeasurement>& paragraphs,
                                   std::size_t i, double contentHeight) {
    const auto typeAt = [&](std::size_t index) { return paragraphs[index].elementType; };
    if (typeAt(i) == ElementType::lyric) {
        std::size_t first = i;
        while (first > 0 && typeAt(first - 1) == ElementType::lyric) {
            --first;
        }
        std::size_t last = i;
        while (last + 1 < paragraphs.size() && typeAt(last + 1) == ElementType::lyric) {
            ++last;
        }
        double run = 0;
        for (std::size_t k = first; k <= last; ++k) {
            run += paragraphs[k].height;
        }
        return first < i && run <= contentHeight ? first : i;
    }
    if (i == 0) {
        return 0;
    }
    const ElementType previous = typeAt(i - 1);
    if (previous == ElementType::character || previous == ElementType::sceneHeading) {
        return i - 1;
    }
    if (previous == ElementType::parenthetical) {
        if (i == 1) {
            return 0;
        }
        return typeAt(i - 2) == ElementType::character ? i - 2 : i - 1;
    }
    return i;
}

std::optional<QString> Pagination::continuingCharacter(
    const std::vector<ParagraphMeasurement>& paragraphs, std::size_t k) {
    const auto inSpeech = [&](std::size_t index) {
        const ElementType type = paragraphs[index].elementType;
        return type == ElementType::dialogue || type == ElementType::parenthetical;
    };
    if (k == 0 || !inSpeech(k)) {
        return std::nullopt;
    }
    std::size_t index = k;
    while (index > 0) {
        --index;
        if (inSpeech(index)) {
            continue;
        }
        const ParagraphMeasurement& cue = paragraphs[index];
        if (cue.elementType == ElementType::character && !cue.characterName.isEmpty()) {
            return cue.characterName;
        }
        return std::nullopt;
    }
    return std::nullopt;  // the run reaches the first paragraph
}

std::optional<std::size_t> Pagination::cutLine(const ParagraphMeasurement& paragraph, double offset,
                                               double before, double contentHeight) {
    constexpr double slack = 0.01;
    const std::vector<double>& bottoms = paragraph.lineBottoms;
    const std::size_t count = bottoms.size();
    // The first line below the part already placed on earlier pages.
    std::size_t first = 0;
    while (first < count && bottoms[first] <= offset + slack) {
        ++first;
    }
    const double room = contentHeight - before;
    std::size_t fit = first;  // lines of the part that fit on this page
    while (fit < count && bottoms[fit] - offset <= room + slack) {
        ++fit;
    }
    if (fit == first || fit >= count) {
        return std::nullopt;
    }
    std::size_t kept = fit - first;
    const std::size_t left = count - fit;
    // Two lines at least go on to the next page, while two at least stay on this one.
    if (left < minimumLinesAtACut && kept >= 2 * minimumLinesAtACut - left) {
        kept -= minimumLinesAtACut - left;
    }
    return first + kept - 1;
}

std::vector<PageBreak> Pagination::lineBreaks(const std::vector<ParagraphMeasurement>& paragraphs,
                                              double contentHeight) {
    std::vector<PageBreak> breaks;
    double used = 0;
    for (const ParagraphMeasurement& paragraph : paragraphs) {
        double top = 0;
        const auto place = [&](double bottom) {
            const double advance = bottom - top;
            if (used > 0 && used + advance > contentHeight) {
                breaks.push_back(PageBreak{paragraph.yStart + top, std::int64_t(breaks.size()) + 2,
                                           std::nullopt});
                used = 0;
            }
            used += advance;
            top = bottom;
        };
        if (paragraph.lineBottoms.empty()) {
            place(paragraph.height);
        } else {
            for (const double bottom : paragraph.lineBottoms) {
                place(bottom);
            }
        }
    }
    return breaks;
}

std::vector<PageBreak> Pagination::computeBreaks(
    const std::vector<ParagraphMeasurement>& paragraphs, double contentHeight, Cuts cuts) {
    if (cuts == Cuts::betweenAnyLines) {
        return lineBreaks(paragraphs, contentHeight);
    }
    std::vector<PageBreak> breaks;
    double used = 0;
    std::int64_t page = 1;
    // The first paragraph of the current page (the page may begin inside it).
    std::size_t pageStart = 0;
    // A new page begins at the next paragraph that is not blank.
    bool pending = false;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const ParagraphMeasurement& paragraph = paragraphs[i];
        if (pending) {
            if (paragraph.blank) {
                continue;  // stays below the foot of the page before
            }
            pending = false;
            ++page;
            breaks.push_back(PageBreak{paragraph.yStart, page, continuingCharacter(paragraphs, i)});
            pageStart = i;
            used = 0;
        }
        double total = used + paragraph.height;
        if (used > 0 && total > contentHeight) {
            std::size_t k = breakIndex(paragraphs, i, contentHeight);
            while (k <= i && paragraphs[k].blank) {
                ++k;
            }
            if (k > i) {
                pending = true;  // only blanks overflow
                continue;
            }
            // A paragraph that no page holds is cut wherever it begins: here, when the rest of
            // this page takes enough of its lines.
            const bool cutHere =
                paragraph.height > contentHeight &&
                paragraph.lineBottoms.size() >= minimumLinesAtACut &&
                paragraph.lineBottoms[minimumLinesAtACut - 1] <= contentHeight - used;
            // Keeping together with the paragraph that opens this page would break twice at
            // one place and leave a blank page: the page keeps its paragraphs.
            if (!cutHere && k > pageStart) {
                ++page;
                breaks.push_back(
                    PageBreak{paragraphs[k].yStart, page, continuingCharacter(paragraphs, k)});
                pageStart = k;
                total = 0;
                for (std::size_t j = k; j <= i; ++j) {
                    total += paragraphs[j].height;
                }
            }
        }
        // While the page overflows, the paragraph is cut between lines.
        double offset = 0;  // the part of the paragraph on earlier pages
        while (total > contentHeight) {
            const double before = total - (paragraph.height - offset);
            const std::optional<std::size_t> last =
                cutLine(paragraph, offset, before, contentHeight);
            if (!last) {
                break;  // cannot be cut: the page overflows
            }
            offset = paragraph.lineBottoms[*last];
            ++page;
            breaks.push_back(
                PageBreak{paragraph.yStart + offset, page, continuingCharacter(paragraphs, i)});
            pageStart = i;
            total = paragraph.height - offset;
        }
        if (paragraph.elementType == ElementType::pageBreak) {
            pending = true;
            used = 0;
            continue;
        }
        used = total;
    }
    return breaks;
}

double Pagination::pagePosition(double of, const std::vector<PageBreak>& breaks,
                                double contentHeight) {
    if (!(contentHeight > 0)) {
        return 0;
    }
    std::size_t count = 0;
    double base = 0;
    for (const PageBreak& b : breaks) {
        if (!(b.yPosition <= of)) {
            break;
        }
        ++count;
        base = b.yPosition;
    }
    double fraction = (of - base) / contentHeight;
    if (std::isnan(fraction)) {
        fraction = 0;
    }
    return double(count) + std::clamp(fraction, 0.0, 1.0);
}

}  // namespace vivevod

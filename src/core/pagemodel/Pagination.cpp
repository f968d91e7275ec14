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

namespace {

constexpr double slack = 0.01;

// The lines of `paragraph` laid out from the start of its sentence `sentence` (0: its own).
const std::vector<double>& linesFrom(const ParagraphMeasurement& paragraph, std::size_t sentence) {
    return sentence == 0 ? paragraph.lineBottoms : paragraph.sentences[sentence].lineBottoms;
}

// Its height laid out from the start of its sentence `sentence`.
double heightFrom(const ParagraphMeasurement& paragraph, std::size_t sentence) {
    if (sentence == 0) {
        return paragraph.height;
    }
    const std::vector<double>& lines = paragraph.sentences[sentence].lineBottoms;
    return lines.empty() ? 0 : lines.back();
}

// The line, of lines beginning at `lineStarts`, that holds the character `at`.
std::size_t lineHolding(const std::vector<qsizetype>& lineStarts, qsizetype at) {
    const auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), at);
    return after == lineStarts.begin() ? 0 : std::size_t(after - lineStarts.begin()) - 1;
}

// The top, below the paragraph's own top, of its own line that holds the character `at`.
double topOfLineHolding(const ParagraphMeasurement& paragraph, qsizetype at) {
    const ParagraphMeasurement::Sentence& own = paragraph.sentences.front();
    const std::size_t line = std::min(lineHolding(own.lineStarts, at), own.lineBottoms.size());
    return line == 0 ? 0 : own.lineBottoms[line - 1];
}

}  // namespace

std::optional<std::size_t> Pagination::cutLine(const std::vector<double>& bottoms, double offset,
                                               double before, double contentHeight) {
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

std::optional<std::size_t> Pagination::cutSentence(const ParagraphMeasurement& paragraph,
                                                   std::size_t from, double offset, double before,
                                                   double contentHeight) {
    const std::vector<ParagraphMeasurement::Sentence>& sentences = paragraph.sentences;
    if (sentences.size() < 2) {
        return std::nullopt;
    }
    const ParagraphMeasurement::Sentence& laid = sentences[from];
    const std::vector<double>& bottoms = laid.lineBottoms;
    std::size_t first = 0;
    while (first < bottoms.size() && bottoms[first] <= offset + slack) {
        ++first;
    }
    const double room = contentHeight - before;
    // After the last sentence that ends on this page, two lines at least kept on either side.
    std::optional<std::size_t> opening;
    for (std::size_t next = from + 1; next < sentences.size(); ++next) {
        const std::size_t last = lineHolding(laid.lineStarts, sentences[next - 1].end - 1);
        if (last >= bottoms.size() || bottoms[last] - offset > room + slack) {
            break;
        }
        if (last + 1 >= first + minimumLinesAtACut &&
            sentences[next].lineBottoms.size() >= minimumLinesAtACut) {
            opening = next;
        }
    }
    if (!opening) {
        return std::nullopt;
    }
    // A sentence longer than a page is cut between lines wherever it stands: here, filling this
    // page, rather than on the next.
    const ParagraphMeasurement::Sentence& opened = sentences[*opening];
    const double length =
        *opening + 1 < sentences.size()
            ? opened.lineBottoms[std::min(lineHolding(opened.lineStarts, opened.end - 1),
                                          opened.lineBottoms.size() - 1)]
            : opened.lineBottoms.back();
    if (length > contentHeight + slack) {
        return std::nullopt;
    }
    return opening;
}

std::vector<PageBreak> Pagination::computeBreaks(
    const std::vector<ParagraphMeasurement>& paragraphs, double contentHeight) {
    return computePages(paragraphs, contentHeight).breaks;
}

Pagination::Pages Pagination::computePages(const std::vector<ParagraphMeasurement>& paragraphs,
                                           double contentHeight) {
    Pages pages;
    std::vector<PageBreak>& breaks = pages.breaks;
    double used = 0;
    std::int64_t page = 1;
    const auto newPage = [&](double y, std::optional<QString> speaker, PageStart start) {
        ++page;
        // Never above the page before (a page that continues a sentence laid out anew breaks at
        // the paragraph's own line that holds the page's first character).
        if (!breaks.empty()) {
            y = std::max(y, breaks.back().yPosition);
        }
        breaks.push_back(PageBreak{y, page, std::move(speaker)});
        pages.starts.push_back(start);
    };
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
            newPage(paragraph.yStart, continuingCharacter(paragraphs, i), PageStart{i, 0, 0});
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
                newPage(paragraphs[k].yStart, continuingCharacter(paragraphs, k),
                        PageStart{k, 0, 0});
                pageStart = k;
                total = 0;
                for (std::size_t j = k; j <= i; ++j) {
                    total += paragraphs[j].height;
                }
            }
        }
        // While the page overflows, the paragraph is cut: after a sentence where the page allows,
        // else between lines.
        std::size_t laidFrom = 0;  // the sentence its part on this page is laid out from
        double offset = 0;         // the part of that layout on earlier pages
        while (total > contentHeight) {
            const double before = total - (heightFrom(paragraph, laidFrom) - offset);
            if (const std::optional<std::size_t> opening =
                    cutSentence(paragraph, laidFrom, offset, before, contentHeight)) {
                const qsizetype first = paragraph.sentences[*opening].start;
                newPage(paragraph.yStart + topOfLineHolding(paragraph, first),
                        continuingCharacter(paragraphs, i), PageStart{i, *opening, 0});
                laidFrom = *opening;
                offset = 0;
                pageStart = i;
                total = heightFrom(paragraph, laidFrom);
                continue;
            }
            const std::vector<double>& lines = linesFrom(paragraph, laidFrom);
            const std::optional<std::size_t> last = cutLine(lines, offset, before, contentHeight);
            if (!last) {
                break;  // cannot be cut: the page overflows
            }
            offset = lines[*last];
            const double y =
                laidFrom == 0 ? offset
                              : topOfLineHolding(
                                    paragraph, paragraph.sentences[laidFrom].lineStarts[*last + 1]);
            newPage(paragraph.yStart + y, continuingCharacter(paragraphs, i),
                    PageStart{i, laidFrom, offset});
            pageStart = i;
            total = heightFrom(paragraph, laidFrom) - offset;
        }
        if (paragraph.elementType == ElementType::pageBreak) {
            pending = true;
            used = 0;
            continue;
        }
        used = total;
    }
    return pages;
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

// Page statistics for the reading order, line-pitch estimates, the index orders and the key of
// running headers and footers.
#include "pdfimport/PDFImporter.h"
#include "pdfimport/PdfImportText.h"
#include "text/ScreenplayText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>

namespace vivevod {

using pdfimport::roundedKey;
using pdfimport::upperMedian;

// Takes the tokens by value and moves them into the context last, because both medians and the
// size of dualAssignments are read from them first. With no token of positive height, or none with
// both width and text, the matching default of OrderingContext stays.
OrderingContext PDFImporter::orderingContext(std::vector<Token> tokens) {
    OrderingContext context;
    std::vector<double> heights;
    std::vector<double> characterWidths;
    heights.reserve(tokens.size());
    characterWidths.reserve(tokens.size());
    for (const Token& token : tokens) {
        if (token.height > 0) {
            heights.push_back(token.height);
        }
        if (token.width > 0 && !token.text.isEmpty()) {
            // The average width per character of this token; the test for text above keeps the
            // divisor from being zero.
            characterWidths.push_back(token.width / double(pdfimport::characterCount(token.text)));
        }
    }
    if (!heights.empty()) {
        // A median height of 12 gives a tolerance of 6, while one of 5 would give 2.5 and is
        // raised to 3.
        context.rowTolerance = std::max(0.5 * upperMedian(heights), 3.0);
    }
    if (!characterWidths.empty()) {
        context.gapThreshold = std::max(1.5 * upperMedian(characterWidths), 10.0);
    }
    context.dualAssignments.assign(tokens.size(), std::nullopt);
    context.tokens = std::move(tokens);
    return context;
}

// Expects ys in descending order: gaps of zero or less are skipped. Gives nothing for fewer than
// three values or when no gap is positive.
std::optional<double> PDFImporter::blockLinePitch(const std::vector<double>& ys) {
    if (ys.size() < 3) {
        return std::nullopt;
    }
    std::map<std::int64_t, int> buckets;
    double smallestGap = 0;
    bool anyGap = false;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const double gap = ys[i] - ys[i + 1];
        if (!(gap > 0)) {
            continue;
        }
        // Doubling the gap makes buckets half a point wide, so 12.0 and 12.1 both count under key
        // 24, which the loop below turns back into 12.
        ++buckets[roundedKey(gap * 2)];
        if (!anyGap || gap < smallestGap) {
            smallestGap = gap;
        }
        anyGap = true;
    }
    if (!anyGap) {
        return std::nullopt;
    }
    double candidate = smallestGap;
    // The map runs in ascending order, so this picks the smallest gap that repeats, not the
    // commonest: 24 three times and 12 twice gives 12. If none repeats, the smallest gap stands.
    for (const auto& [key, count] : buckets) {
        if (count >= 2) {
            candidate = double(key) * 0.5;
            break;
        }
    }
    return std::max(candidate, 6.0);
}

std::vector<int> PDFImporter::indicesByDescendingY(std::vector<int> indices,
                                                   const OrderingContext& in) {
    const std::vector<Token>& tokens = in.tokens;
    std::sort(indices.begin(), indices.end(), [&](int a, int b) {
        const double ya = tokens[std::size_t(a)].y;
        const double yb = tokens[std::size_t(b)].y;
        // The index settles equal heights, which makes the order total and the result independent
        // of how std::sort treats ties.
        return ya > yb || (ya == yb && a < b);
    });
    return indices;
}

std::vector<int> PDFImporter::indicesByX(std::vector<int> indices, const OrderingContext& in) {
    const std::vector<Token>& tokens = in.tokens;
    // Tokens with equal x keep their incoming order, so an earlier sort by y survives;
    // indicesByXThenIndex falls back on the extraction index instead.
    std::stable_sort(indices.begin(), indices.end(), [&](int a, int b) {
        return tokens[std::size_t(a)].x < tokens[std::size_t(b)].x;
    });
    return indices;
}

std::vector<int> PDFImporter::indicesByXThenIndex(std::vector<int> indices,
                                                  const OrderingContext& in) {
    const std::vector<Token>& tokens = in.tokens;
    std::sort(indices.begin(), indices.end(), [&](int a, int b) {
        const double xa = tokens[std::size_t(a)].x;
        const double xb = tokens[std::size_t(b)].x;
        return xa < xb || (xa == xb && a < b);
    });
    return indices;
}

double PDFImporter::documentLinePitch(const std::vector<PageTokens>& pages) {
    std::map<std::int64_t, int> buckets;
    std::vector<double> ys;
    for (const PageTokens& page : pages) {
        if (page.tokens.size() < 2) {
            continue;
        }
        ys.clear();
        for (const Token& token : page.tokens) {
            ys.push_back(token.y);
        }
        // Tokens need not arrive from top to bottom, and neighbouring gaps mean something only
        // once sorted.
        std::sort(ys.begin(), ys.end(), std::greater<>());
        for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
            const double gap = ys[i] - ys[i + 1];
            // Leaves out the near-zero gaps between tokens of one line, and large jumps.
            if (gap > 6 && gap <= 60) {
                ++buckets[roundedKey(gap)];
            }
        }
    }
    if (buckets.empty()) {
        return 14;
    }
    std::int64_t bestKey = 0;
    int bestCount = 0;
    for (const auto& [key, count] : buckets) {
        // The strict comparison lets the smaller gap win a tie: 12 and 24 seen equally often give
        // 12.
        if (count > bestCount) {
            bestKey = key;
            bestCount = count;
        }
    }
    return bestKey < 8 ? 14 : double(bestKey);
}

// Headers that differ only in case, numbers or spacing share a key: "Page 12 of 90" gives "page
// of". A text of numbers alone gives an empty key, which callers do not count as a repeat.
QString PDFImporter::furnitureKey(const QString& text) {
    const QString lower = text::lowerCased(text);
    QString key;
    key.reserve(lower.size());
    // The nearest preceding character that is not a number: none, white space, or other.
    enum class Previous { none, whiteSpace, other } previous = Previous::none;
    const qsizetype size = lower.size();
    for (qsizetype i = 0; i < size;) {
        char32_t scalar = lower[i].unicode();
        qsizetype length = 1;
        // ICU needs the whole code point, so a surrogate pair is joined before its properties are
        // looked up.
        if (QChar::isHighSurrogate(scalar) && i + 1 < size && lower[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(char16_t(scalar), lower[i + 1].unicode());
            length = 2;
        }
        if (u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            // Leaves `previous` untouched, so the spaces on both sides of a dropped number merge
            // into one.
            i += length;
            continue;
        }
        if (u_isUWhiteSpace(UChar32(scalar))) {
            if (previous == Previous::other) {
                key += u' ';
            }
            previous = Previous::whiteSpace;
        } else {
            key += QStringView(lower).sliced(i, length);
            previous = Previous::other;
        }
        i += length;
    }
    return pdfimport::trimmedSpacesAndTabs(key);
}

}  // namespace vivevod

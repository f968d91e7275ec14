// The watermark census: texts stamped on many pages in type much larger than the body text.
#include "pdfimport/PDFImporter.h"
#include "pdfimport/PdfImportText.h"

#include <QHash>
#include <QSet>

namespace vivevod {

namespace {

struct Census {
    double heightSum = 0;
    int count = 0;
};

}  // namespace

std::vector<PageTokens> PDFImporterV2::removeWatermarks(std::vector<PageTokens> pages) {
    const std::size_t pageCount = pages.size();
    if (pageCount < 3) {
        return pages;
    }
    std::vector<double> heights;
    for (const PageTokens& page : pages) {
        for (const Token& token : page.tokens) {
            if (token.height > 0) {
                heights.push_back(token.height);
            }
        }
    }
    if (heights.empty()) {
        return pages;
    }
    const double median = pdfimport::upperMedian(heights);

    // A text whose tokens are 2.5 times the median tall on average has one at least that tall:
    // only such texts are counted.
    const double tall = 2.5 * median;
    QSet<QString> tallTexts;
    for (const PageTokens& page : pages) {
        for (const Token& token : page.tokens) {
            if (token.height >= tall) {
                tallTexts.insert(pdfimport::trimmedSpacesAndTabs(token.text));
            }
        }
    }
    if (tallTexts.isEmpty()) {
        return pages;
    }
    QHash<QString, Census> census;
    for (const PageTokens& page : pages) {
        for (const Token& token : page.tokens) {
            const QString text = pdfimport::trimmedSpacesAndTabs(token.text);
            if (text.isEmpty() || pdfimport::characterCount(text) > 60 ||
                !tallTexts.contains(text)) {
                continue;
            }
            Census& entry = census[text];
            entry.heightSum += token.height;
            entry.count += 1;
        }
    }
    // A text on enough pages is on at least as many tokens; the pages of the few texts large
    // and frequent enough are counted afterwards.
    const qsizetype minimumPages = pageCount >= 5 ? qsizetype((pageCount + 1) / 2) : 3;
    QHash<QString, QSet<int>> candidates;
    for (auto it = census.cbegin(); it != census.cend(); ++it) {
        const Census& entry = it.value();
        if (entry.count >= minimumPages && entry.heightSum / entry.count >= tall) {
            candidates.insert(it.key(), {});
        }
    }
    if (candidates.isEmpty()) {
        return pages;
    }
    for (const PageTokens& page : pages) {
        for (const Token& token : page.tokens) {
            const auto found = candidates.find(pdfimport::trimmedSpacesAndTabs(token.text));
            if (found != candidates.end()) {
                found->insert(page.pageNumber);
            }
        }
    }
    QSet<QString> watermarks;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        if (it.value().size() >= minimumPages) {
            watermarks.insert(it.key());
        }
    }
    if (watermarks.isEmpty()) {
        return pages;
    }
    for (PageTokens& page : pages) {
        std::erase_if(page.tokens, [&](const Token& token) {
            return token.height >= 2 * median &&
                   watermarks.contains(pdfimport::trimmedSpacesAndTabs(token.text));
        });
    }
    return pages;
}

}  // namespace vivevod

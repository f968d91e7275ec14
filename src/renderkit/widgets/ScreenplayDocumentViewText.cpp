// The text functions of the read-only screenplay view: inline markup and find highlighting.
#include "renderkit/InlineMarkdown.h"
#include "renderkit/widgets/ScreenplayDocumentView.h"

#include <QTextBoundaryFinder>

namespace vivevod {
namespace {

// The start of every grapheme cluster of `text`, and its end as the last entry.
std::vector<qsizetype> graphemeBoundaries(const QString& text) {
    std::vector<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype position = 0; position >= 0 && position <= text.size();
         position = finder.toNextBoundary()) {
        boundaries.push_back(position);
        if (position == text.size()) {
            break;
        }
    }
    if (boundaries.empty() || boundaries.back() != text.size()) {
        boundaries.push_back(text.size());
    }
    return boundaries;
}

// A cluster compared without regard to case or to the way it is composed.
QString foldedCluster(QStringView cluster) {
    return cluster.toString()
        .normalized(QString::NormalizationForm_D)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_C);
}

std::vector<QString> foldedClusters(const QString& text, const std::vector<qsizetype>& bounds) {
    std::vector<QString> clusters;
    clusters.reserve(bounds.size());
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        clusters.push_back(
            foldedCluster(QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i])));
    }
    return clusters;
}

}  // namespace

std::vector<std::pair<QString, bool>> ScreenplayDocumentView::underlineSegments(
    const QString& text) {
    // The pattern _([^_\n]+)_ : an underscore, one or more characters that are neither an
    // underscore nor a line feed, and a closing underscore; matches never overlap.
    std::vector<std::pair<QString, bool>> segments;
    const qsizetype n = text.size();
    qsizetype cursor = 0;
    qsizetype i = text.indexOf(u'_');
    while (i >= 0 && i < n) {
        qsizetype j = i + 1;
        while (j < n && text[j] != u'_' && text[j] != u'\n') {
            ++j;
        }
        if (j > i + 1 && j < n && text[j] == u'_') {
            if (cursor < i) {
                segments.emplace_back(text.mid(cursor, i - cursor), false);
            }
            segments.emplace_back(text.mid(i + 1, j - i - 1), true);
            cursor = j + 1;
            i = text.indexOf(u'_', cursor);
        } else {
            i = text.indexOf(u'_', i + 1);
        }
    }
    if (segments.empty()) {
        return {{text, false}};
    }
    if (cursor < n) {
        segments.emplace_back(text.mid(cursor), false);
    }
    return segments;
}

StyledText ScreenplayDocumentView::parseInlineMarkup(const QString& text) {
    StyledText result;
    if (text.isEmpty()) {
        return result;
    }
    for (const auto& [segment, underlined] : underlineSegments(text)) {
        StyledText piece = InlineMarkdown::parse(segment);
        if (underlined) {
            piece.modify(0, piece.text().size(),
                         [](StyledText::Attributes& a) { a.underline = true; });
        }
        result.append(piece);
    }
    return result;
}

QString ScreenplayDocumentView::displayText(const QString& text) {
    if (!text.contains(u'*') && !text.contains(u'_')) {
        return text;
    }
    return parseInlineMarkup(text).text();
}

void ScreenplayDocumentView::applyFindHighlights(StyledText& text, const QString& query,
                                                 bool isActive, const Theme& theme) {
    if (query.isEmpty()) {
        return;
    }
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    const QString& plain = text.text();
    const std::vector<qsizetype> textBounds = graphemeBoundaries(plain);
    const std::vector<qsizetype> queryBounds = graphemeBoundaries(trimmed);
    const std::vector<QString> haystack = foldedClusters(plain, textBounds);
    const std::vector<QString> needle = foldedClusters(trimmed, queryBounds);
    if (needle.empty() || haystack.size() < needle.size()) {
        return;
    }

    // Knuth-Morris-Pratt over clusters: linear in the text, so long texts cost no more than
    // their length. After a match the search resumes where it ended.
    std::vector<std::size_t> failure(needle.size(), 0);
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k]) {
            k = failure[k - 1];
        }
        if (needle[i] == needle[k]) {
            ++k;
        }
        failure[i] = k;
    }
    std::vector<std::pair<qsizetype, qsizetype>> ranges;  // UTF-16 start and length
    for (std::size_t i = 0, k = 0; i < haystack.size(); ++i) {
        while (k > 0 && haystack[i] != needle[k]) {
            k = failure[k - 1];
        }
        if (haystack[i] == needle[k]) {
            ++k;
        }
        if (k == needle.size()) {
            const std::size_t first = i + 1 - needle.size();
            const qsizetype start = textBounds[first];
            ranges.emplace_back(start, textBounds[i + 1] - start);
            k = 0;
        }
    }
    if (ranges.empty()) {
        return;
    }
    const QColor color = (isActive ? theme.findActiveMatch : theme.findMatch).resolved();
    text.modify(ranges, [&color](StyledText::Attributes& a) { a.background = color; });
}

}  // namespace vivevod

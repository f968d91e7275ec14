/*
 * Rebuilds the content in one left-to-right pass, copying the text between markers and replacing
 * each usable marker by its inner text. For "a{{r id:3,type:add}}bc{{/r}}d" the result is "abcd"
 * with the range (1, 2) under the key "3". The type in the header is not looked at here.
 */
#include "fountain/FountainRevisionMarkers.h"

#include "fountain/FountainPatterns.h"
#include "text/ScreenplayText.h"

namespace vivevod {

std::pair<QString, std::optional<RevisionRanges>> stripFountainRevisionMarkers(
    const QString& content) {
    // Every marker opens with "{{r"; without one the search would find nothing.
    if (content.isEmpty() || !text::containsLiteral(content, u"{{r")) {
        return {content, std::nullopt};
    }
    const std::vector<text::Match> matches =
        text::allMatches(FountainPatterns::revisionMarker(), content);
    if (matches.empty()) {
        return {content, std::nullopt};
    }
    QString clean;
    clean.reserve(content.size());
    RevisionRanges ranges;
    qsizetype cursor = 0;
    for (const text::Match& match : matches) {
        clean.append(QStringView(content).mid(cursor, match.location - cursor));
        // Moved past the marker before any check, so a branch that keeps the markup must append
        // the whole match itself or that text would be lost.
        cursor = match.location + match.length;
        const QStringView matched = QStringView(content).mid(match.location, match.length);
        const qsizetype headerEnd = matched.indexOf(u"}}");
        const qsizetype closing = matched.lastIndexOf(u"{{/r}}");
        // Guards the slice below, whose length would be negative if the closing tag began inside
        // the header.
        if (headerEnd < 0 || closing < 0 || closing < headerEnd + 2) {
            clean.append(matched);
            continue;
        }
        const QStringView header = matched.left(headerEnd + 2);
        const QStringView inner = matched.mid(headerEnd + 2, closing - (headerEnd + 2));
        const qsizetype idAt = header.indexOf(u"id:");
        std::optional<std::int64_t> id;
        if (idAt >= 0) {
            qsizetype end = idAt + 3;
            while (end < header.size() && header.at(end).isDigit()) {
                ++end;
            }
            const QStringView digits = header.mid(idAt + 3, end - (idAt + 3));
            if (!digits.isEmpty() && digits.at(0) != QLatin1Char('+') &&
                digits.at(0) != QLatin1Char('-')) {
                id = text::parseDecimalInteger(digits);
            }
        }
        if (!id || *id <= 0) {
            clean.append(matched);
            continue;
        }
        // The offset is measured in the clean text, so markup removed earlier is already accounted
        // for.
        const qsizetype before = clean.size();
        clean.append(inner);
        // A marker around nothing is dropped and records no range.
        if (clean.size() > before) {
            ranges.ranges[QString::number(*id)].push_back(
                {std::int64_t(before), std::int64_t(clean.size() - before)});
        }
    }
    clean.append(QStringView(content).mid(cursor));
    // The text may still differ from the input here, since empty markers were removed, so callers
    // need the returned string even without ranges.
    if (ranges.ranges.empty()) {
        return {clean, std::nullopt};
    }
    return {clean, ranges};
}

}  // namespace vivevod

/*
 * Derives paragraph, attribute and substring queries from the virtual reads of the interface, so
 * that each implementation shares them. They hold no state and work in absolute locations of the
 * whole text.
 */
#include "editor/engine/AttributedText.h"

#include "editor/engine/AttributedString.h"

namespace vivevod {

TextRange AttributedText::paragraphRange(TextRange range) const {
    const TextRange first = paragraphRange(range.location);
    if (range.length <= 0) {
        return first;
    }
    // Looks at the last character inside the range, not the location after it: in "ab\ncd", range
    // {0, 3} ends with the line feed and must give {0, 3}, without the second paragraph.
    const qsizetype lastLocation = std::clamp<qsizetype>(range.end() - 1, 0, length());
    const TextRange last = paragraphRange(lastLocation);
    const qsizetype end = std::max(first.end(), last.end());
    return TextRange{first.location, end - first.location};
}

std::vector<TextRange> AttributedText::paragraphRanges() const {
    std::vector<TextRange> ranges;
    qsizetype location = 0;
    while (location < length()) {
        const TextRange range = paragraphRange(location);
        // A range that doesn't move forward would repeat this loop forever.
        if (range.end() <= location) {
            break;
        }
        ranges.push_back(range);
        location = range.end();
    }
    return ranges;
}

TextRange AttributedText::withoutLineFeed(TextRange range) const {
    if (range.length > 0 && substring(TextRange{range.end() - 1, 1}) == u"\n") {
        --range.length;
    }
    return range;
}

QVariant AttributedText::attribute(TextAttributeKey key, qsizetype location) const {
    return attributes(location).property(propertyId(key));
}

void AttributedText::enumerateAttribute(int property, TextRange range,
                                        const ValueVisitor& visit) const {
    TextRange pending;
    QVariant pendingValue;
    bool havePending = false;
    enumerateRuns(range, [&](TextRange run, const TextAttributes& attributes) {
        const QVariant value = attributes.property(property);
        // Runs that differ in other properties are joined here while this value stays the same.
        // The type is compared too, because QVariant can call an int 1 and a double 1.0 equal.
        if (havePending && pending.end() == run.location && pendingValue == value &&
            pendingValue.metaType() == value.metaType()) {
            pending.length += run.length;
            return;
        }
        if (havePending) {
            visit(pending, pendingValue);
        }
        pending = run;
        pendingValue = value;
        havePending = true;
    });
    // The last stretch has no following run to trigger its visit.
    if (havePending) {
        visit(pending, pendingValue);
    }
}

AttributedString AttributedText::attributedSubstring(TextRange range) const {
    AttributedString result;
    const QString text = substring(range);
    const TextRange clampedRange = range.clamped(length());
    enumerateRuns(clampedRange, [&](TextRange run, const TextAttributes& attributes) {
        // Run locations count from the start of the whole text, `text` from the start of the
        // range: for range {4, 3}, run {5, 2} is read at 1.
        result.append(text.mid(run.location - clampedRange.location, run.length), attributes);
    });
    return result;
}

}  // namespace vivevod

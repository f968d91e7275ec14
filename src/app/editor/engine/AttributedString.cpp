/*
 * Keeps a text as one string beside a list of attribute runs whose lengths add up to the string's
 * length, and edits the two together. Reads find their run by binary search over the run starts, a
 * cache rebuilt on the first lookup after the runs change. Edits over a range split the runs at
 * its two ends, work on the whole runs between them, then coalesce so that no run is empty and
 * neighbours differ. An edit that changes run lengths or their number must invalidate the cached
 * starts, or lookups give the wrong run.
 */
#include "editor/engine/AttributedString.h"

#include <algorithm>

namespace vivevod {

AttributedString::AttributedString(const QString& text, const TextAttributes& attributes)
    : m_text(text) {
    // An empty text gets no run, so its attributes are dropped.
    if (!text.isEmpty()) {
        m_runs.push_back(Run{text.size(), attributes});
    }
}

const std::vector<qsizetype>& AttributedString::starts() const {
    if (!m_startsValid) {
        m_starts.resize(m_runs.size());
        qsizetype position = 0;
        for (std::size_t i = 0; i < m_runs.size(); ++i) {
            m_starts[i] = position;
            position += m_runs[i].length;
        }
        m_startsValid = true;
    }
    return m_starts;
}

// Steps back from the first start greater than the location: with starts 0, 5, 9, location 5 finds
// the 9 and gives run 1, start 5. An empty text gives {0, 0} although there is no run 0, so
// callers check bounds before they index m_runs.
std::pair<std::size_t, qsizetype> AttributedString::runAt(qsizetype location) const {
    const std::vector<qsizetype>& s = starts();
    auto it = std::upper_bound(s.begin(), s.end(), location);
    const std::size_t index = it == s.begin() ? 0 : std::size_t(it - s.begin()) - 1;
    return {index, s.empty() ? 0 : s[index]};
}

QString AttributedString::substring(TextRange range) const {
    const TextRange r = range.clamped(length());
    return m_text.mid(r.location, r.length);
}

TextAttributes AttributedString::attributes(qsizetype location, TextRange* effectiveRange) const {
    if (location < 0 || location >= length()) {
        if (effectiveRange) {
            *effectiveRange = TextRange{std::clamp<qsizetype>(location, 0, length()), 0};
        }
        return {};
    }
    const auto [index, start] = runAt(location);
    if (effectiveRange) {
        // A run may span several paragraphs, so it is cut to the one around the location;
        // enumerateRuns makes no such cut.
        const TextRange paragraph = paragraphRange(location);
        *effectiveRange = TextRange{start, m_runs[index].length}.intersected(paragraph);
    }
    return m_runs[index].attributes;
}

// With runs of 5 and 3, range {3, 4} visits {3, 2} and {5, 2}. The visitor gets a reference into
// m_runs, so it must not change this string during the walk.
void AttributedString::enumerateRuns(TextRange range, const RunVisitor& visit) const {
    const TextRange r = range.clamped(length());
    if (r.isEmpty()) {
        return;
    }
    auto [index, start] = runAt(r.location);
    qsizetype position = start;
    for (; index < m_runs.size() && position < r.end(); ++index) {
        const TextRange run = TextRange{position, m_runs[index].length}.intersected(r);
        if (!run.isEmpty()) {
            visit(run, m_runs[index].attributes);
        }
        position += m_runs[index].length;
    }
}

TextRange AttributedString::paragraphRange(qsizetype location) const {
    const qsizetype len = length();
    const qsizetype at = std::clamp<qsizetype>(location, 0, len);
    // The end of a text without a final line feed falls through to the last paragraph: in
    // "ab\ncd", locations 3 and 5 both give {3, 2}, while location 2, the line feed itself, gives
    // {0, 3}.
    if (at == len && (len == 0 || m_text.at(len - 1) == QLatin1Char('\n'))) {
        return TextRange{len, 0};
    }
    qsizetype start = at;
    while (start > 0 && m_text.at(start - 1) != QLatin1Char('\n')) {
        --start;
    }
    const qsizetype newline = m_text.indexOf(QLatin1Char('\n'), at);
    const qsizetype end = newline < 0 ? len : newline + 1;
    return TextRange{start, end - start};
}

void AttributedString::append(const QString& text, const TextAttributes& attributes) {
    if (text.isEmpty()) {
        return;
    }
    m_text.append(text);
    if (!m_runs.empty() && m_runs.back().attributes == attributes) {
        m_runs.back().length += text.size();
    } else {
        m_runs.push_back(Run{text.size(), attributes});
    }
    m_startsValid = false;
}

void AttributedString::append(const AttributedString& other) {
    qsizetype position = 0;
    for (const Run& run : other.m_runs) {
        append(other.m_text.mid(position, run.length), run.attributes);
        position += run.length;
    }
}

// Runs of 5 and 3 split at 7 become 5, 2, 1, and the result is 2. The two ends of the text need no
// split and give 0 and the number of runs, so two results form a half-open span of runs.
std::size_t AttributedString::splitAt(qsizetype location) {
    if (location <= 0) {
        return 0;
    }
    if (location >= length()) {
        return m_runs.size();
    }
    const auto [index, start] = runAt(location);
    if (start == location) {
        return index;
    }
    Run tail{m_runs[index].length - (location - start), m_runs[index].attributes};
    m_runs[index].length = location - start;
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(index) + 1, tail);
    m_startsValid = false;
    return index + 1;
}

void AttributedString::coalesce() {
    std::vector<Run> merged;
    merged.reserve(m_runs.size());
    for (Run& run : m_runs) {
        if (run.length <= 0) {
            continue;
        }
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().length += run.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    m_runs = std::move(merged);
    m_startsValid = false;
}

void AttributedString::replaceCharacters(TextRange range, const AttributedString& replacement) {
    const TextRange r = range.clamped(length());
    const std::size_t first = splitAt(r.location);
    // The end is split second: it lies at or after the start, so a new run goes in behind `first`
    // and that index stays valid. Both splits measure against the old text, so m_text changes
    // after them.
    const std::size_t last = splitAt(r.end());
    m_runs.erase(m_runs.begin() + std::ptrdiff_t(first), m_runs.begin() + std::ptrdiff_t(last));
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(first), replacement.m_runs.begin(),
                  replacement.m_runs.end());
    m_text.replace(r.location, r.length, replacement.m_text);
    coalesce();
}

// Run lengths stay as they are, so the cached starts remain valid. A location outside the text
// changes nothing.
void AttributedString::replaceCodeUnit(qsizetype location, QChar character) {
    if (location >= 0 && location < length()) {
        m_text[location] = character;
    }
}

// Calls `change` once for each run piece inside the range, not once per character; coalesce then
// joins pieces that have become equal to a neighbour.
void AttributedString::modifyAttributes(TextRange range,
                                        const std::function<void(TextAttributes&)>& change) {
    const TextRange r = range.clamped(length());
    if (r.isEmpty()) {
        return;
    }
    const std::size_t first = splitAt(r.location);
    const std::size_t last = splitAt(r.end());
    for (std::size_t i = first; i < last; ++i) {
        change(m_runs[i].attributes);
    }
    coalesce();
}

void AttributedString::setAttributes(TextRange range, const TextAttributes& attributes) {
    modifyAttributes(range, [&](TextAttributes& a) { a = attributes; });
}

void AttributedString::addAttribute(TextAttributeKey key, const QVariant& value, TextRange range) {
    modifyAttributes(range, [&](TextAttributes& a) { textattr::set(a, key, value); });
}

void AttributedString::removeAttribute(TextAttributeKey key, TextRange range) {
    modifyAttributes(range, [&](TextAttributes& a) { textattr::remove(a, key); });
}

void AttributedString::removeProperty(int property, TextRange range) {
    modifyAttributes(range, [&](TextAttributes& a) { a.clearProperty(property); });
}

void AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
    modifyAttributes(range, [&](TextAttributes& a) { a.merge(attributes); });
}

AttributedString AttributedString::attributedSubstring(TextRange range) const {
    AttributedString result;
    const TextRange r = range.clamped(length());
    enumerateRuns(r, [&](TextRange run, const TextAttributes& attributes) {
        result.append(m_text.mid(run.location, run.length), attributes);
    });
    return result;
}

}  // namespace vivevod

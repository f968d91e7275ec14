#include "editor/view/SceneNumberCache.h"

#include "editor/engine/TextStorage.h"
#include "model/SceneNumbering.h"
#include "text/ScreenplayText.h"

#include <QTextBlock>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

namespace vivevod {

namespace {

bool isHeading(const TextStorage& storage, const QTextBlock& block) {
    // Nothing for the empty last paragraph.
    const std::optional<TextAttributes> attributes = storage.paragraphAttributes(block);
    return attributes && textattr::storedElementType(*attributes) == ElementType::sceneHeading;
}

}  // namespace

const SceneNumberCache::Numbering& SceneNumberCache::numbering() {
    if (!m_read) {
        recompute();
    } else if (m_stale) {
        relabel();
    }
    return m_numbering;
}

std::optional<qsizetype> SceneNumberCache::firstChangedLabel() {
    if (!m_read) {
        // Emptied by a change of the whole text after labels were shown: any of them may have
        // changed, from the top.
        return std::exchange(m_emptiedAfterRead, false) ? std::optional<qsizetype>(0)
                                                        : std::nullopt;
    }
    if (!m_stale) {
        return std::nullopt;
    }
    const std::vector<QString> before = std::move(m_numbering.labels);
    relabel();
    const std::vector<QString>& after = m_numbering.labels;
    const auto [was, now] = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
    const std::size_t shifted = std::exchange(m_headingsShiftedFrom, SIZE_MAX);
    if (was == before.end() && now == after.end() && shifted == SIZE_MAX) {
        return std::nullopt;
    }
    const std::size_t index = std::min(std::size_t(now - after.begin()), shifted);
    if (index < m_numbering.ranges.size()) {
        return m_numbering.ranges[index].location;
    }
    // The last headings went: from the end of the one that is left.
    return m_numbering.ranges.empty() ? 0 : m_numbering.ranges.back().end();
}

std::optional<QString> SceneNumberCache::ownNumber(TextRange paragraph) const {
    ++m_headingsRead;
    if (const std::optional<QString> stored = textattr::string(
            m_storage.attributes(paragraph.location), TextAttributeKey::sceneNumber)) {
        if (QString trimmed = text::trimmedBlanks(*stored); !trimmed.isEmpty()) {
            return trimmed;
        }
    }
    QString text = m_storage.substring(paragraph);
    text.remove(QLatin1Char('\n'));
    return SceneNumbering::extractForced(text);
}

void SceneNumberCache::relabel() {
    m_stale = false;
    m_numbering.labels =
        m_ownNumbers.empty() ? std::vector<QString>{} : SceneNumbering::resolve(m_ownNumbers);
}

void SceneNumberCache::recompute() {
    ++m_computations;
    m_read = true;
    m_emptiedAfterRead = false;
    m_headingsShiftedFrom = SIZE_MAX;
    m_numbering = {};
    m_ownNumbers.clear();
    const QTextDocument* document = m_storage.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!isHeading(m_storage, block)) {
            continue;
        }
        const TextRange paragraph = m_storage.paragraphRange(block.position());
        m_numbering.ranges.push_back(paragraph);
        m_ownNumbers.push_back(ownNumber(paragraph));
    }
    relabel();
}

void SceneNumberCache::contentsChanged(int position, int charsRemoved, int charsAdded) {
    if (!m_read) {
        return;
    }
    if (position == 0 && qsizetype(charsAdded) >= m_storage.length()) {
        // Every paragraph came with the change: read afresh on the next request.
        m_read = false;
        m_emptiedAfterRead = true;
        m_numbering = {};
        m_ownNumbers.clear();
        m_headingsShiftedFrom = SIZE_MAX;
        m_stale = true;
        return;
    }
    // Before the change: the headings whose paragraphs the change touched, from the one that
    // ends where it starts (the last paragraph has no line feed, and a change at its end
    // changes it) to the one that starts where it ends (removing the line feed before a
    // heading joins it to the paragraph above).
    const qsizetype removedEnd = qsizetype(position) + charsRemoved;
    std::vector<TextRange>& ranges = m_numbering.ranges;
    const auto first =
        std::lower_bound(ranges.begin(), ranges.end(), qsizetype(position),
                         [](const TextRange& range, qsizetype at) { return range.end() < at; });
    const auto last =
        std::upper_bound(first, ranges.end(), removedEnd,
                         [](qsizetype at, const TextRange& range) { return at < range.location; });
    const std::ptrdiff_t index = first - ranges.begin();
    const std::ptrdiff_t touched = last - first;
    bool changed = first != last;
    const qsizetype delta = qsizetype(charsAdded) - charsRemoved;
    for (auto it = last; it != ranges.end(); ++it) {
        it->location += delta;
    }
    ranges.erase(first, last);
    m_ownNumbers.erase(m_ownNumbers.begin() + index, m_ownNumbers.begin() + index + (last - first));
    // After it: the headings among the paragraphs it spans now, with the one before it.
    const QTextDocument* document = m_storage.document();
    std::vector<TextRange> found;
    std::vector<std::optional<QString>> numbers;
    const qsizetype addedEnd = qsizetype(position) + charsAdded;
    for (QTextBlock block = document->findBlock(std::max(0, position - 1));
         block.isValid() && block.position() <= addedEnd; block = block.next()) {
        if (isHeading(m_storage, block)) {
            const TextRange paragraph = m_storage.paragraphRange(block.position());
            found.push_back(paragraph);
            numbers.push_back(ownNumber(paragraph));
        }
    }
    if (!found.empty()) {
        changed = true;
        ranges.insert(ranges.begin() + index, found.begin(), found.end());
        m_ownNumbers.insert(m_ownNumbers.begin() + index, std::make_move_iterator(numbers.begin()),
                            std::make_move_iterator(numbers.end()));
    }
    if (std::ptrdiff_t(found.size()) != touched) {
        m_headingsShiftedFrom = std::min(m_headingsShiftedFrom, std::size_t(index));
    }
    m_stale = m_stale || changed;
}

}  // namespace vivevod

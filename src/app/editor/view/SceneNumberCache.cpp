#include "editor/view/SceneNumberCache.h"

#include "editor/engine/TextStorage.h"
#include "model/SceneNumbering.h"
#include "text/ScreenplayText.h"

#include <QTextBlock>

#include <algorithm>
#include <optional>

namespace vivevod {

namespace {

bool isHeading(const TextStorage& storage, const QTextBlock& block) {
    if (block.position() >= storage.length()) {
        return false;  // the empty last paragraph
    }
    return textattr::storedElementType(storage.attributes(block.position())) ==
           ElementType::sceneHeading;
}

}  // namespace

const SceneNumberCache::Numbering& SceneNumberCache::numbering() {
    if (m_stale) {
        recompute();
    }
    return m_numbering;
}

std::optional<qsizetype> SceneNumberCache::firstChangedLabel() {
    if (!m_stale) {
        return std::nullopt;
    }
    const std::vector<QString> before = std::move(m_numbering.labels);
    recompute();
    const std::vector<QString>& after = m_numbering.labels;
    const auto [was, now] = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
    if (was == before.end() && now == after.end()) {
        return std::nullopt;
    }
    const std::size_t index = std::size_t(now - after.begin());
    if (index < m_numbering.ranges.size()) {
        return m_numbering.ranges[index].location;
    }
    // The last headings went: from the end of the one that is left.
    return m_numbering.ranges.empty() ? 0 : m_numbering.ranges.back().end();
}

void SceneNumberCache::recompute() {
    ++m_computations;
    m_stale = false;
    m_numbering = {};
    const QTextDocument* document = m_storage.document();
    std::vector<std::optional<QString>> forced;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!isHeading(m_storage, block)) {
            continue;
        }
        const TextRange paragraph = m_storage.paragraphRange(block.position());
        m_numbering.ranges.push_back(paragraph);
        std::optional<QString> number;
        if (const std::optional<QString> stored = textattr::string(
                m_storage.attributes(paragraph.location), TextAttributeKey::sceneNumber)) {
            if (const QString trimmed = text::trimmedBlanks(*stored); !trimmed.isEmpty()) {
                number = trimmed;
            }
        }
        if (!number) {
            QString text = m_storage.substring(paragraph);
            text.remove(QLatin1Char('\n'));
            number = SceneNumbering::extractForced(text);
        }
        forced.push_back(number);
    }
    if (!forced.empty()) {
        m_numbering.labels = SceneNumbering::resolve(forced);
    }
}

bool SceneNumberCache::touchesHeading(int position, int charsRemoved, int charsAdded) const {
    const QTextDocument* document = m_storage.document();
    const qsizetype removedEnd = position + charsRemoved;
    const qsizetype addedEnd = position + charsAdded;
    // A heading that was there before the change: in the removed stretch, or right after it
    // and no longer beginning a paragraph of its own (joined to the one before). One that still
    // begins a paragraph right after the change keeps its text and attributes, so its number.
    const auto first =
        std::lower_bound(m_numbering.ranges.begin(), m_numbering.ranges.end(), position,
                         [](const TextRange& range, qsizetype at) { return range.end() <= at; });
    bool intactAfter = false;
    if (first != m_numbering.ranges.end()) {
        if (first->location < removedEnd) {
            return true;
        }
        if (first->location == removedEnd) {
            if (document->findBlock(int(addedEnd)).position() != addedEnd) {
                return true;
            }
            intactAfter = true;
        }
    }
    // A heading there now, in the added stretch, or one that begins right after it that was
    // not the intact one.
    for (QTextBlock block = document->findBlock(position);
         block.isValid() && block.position() <= addedEnd; block = block.next()) {
        if (block.position() == addedEnd && intactAfter) {
            continue;
        }
        if (isHeading(m_storage, block)) {
            return true;
        }
    }
    return false;
}

void SceneNumberCache::contentsChanged(int position, int charsRemoved, int charsAdded) {
    if (m_stale) {
        return;
    }
    // Paragraphs that come or go away from every heading (a Return in dialogue) leave the
    // headings, their order and their numbers as they were: they only move.
    if (touchesHeading(position, charsRemoved, charsAdded)) {
        m_stale = true;
        return;
    }
    const qsizetype delta = qsizetype(charsAdded) - charsRemoved;
    for (TextRange& range : m_numbering.ranges) {
        if (range.location >= position + charsRemoved) {
            range.location += delta;
        }
    }
}

}  // namespace vivevod

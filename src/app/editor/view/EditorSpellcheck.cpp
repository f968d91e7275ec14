#include "editor/view/EditorSpellcheck.h"

#include "SpellChecker.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "model/ElementType.h"

#include <QLoggingCategory>

#include <algorithm>

namespace vivevod {

namespace {
Q_LOGGING_CATEGORY(lcSpellcheck, "ziri.roredodaz.vivevod.editor.spellcheck", QtWarningMsg)
}  // namespace

EditorSpellcheck::EditorSpellcheck(const TextStorage& storage, std::function<bool()> enabled,
                                   std::function<void()> redraw)
    : m_storage(storage), m_enabled(std::move(enabled)), m_redraw(std::move(redraw)) {
    m_pending.setSingleShot(true);
    m_pending.setInterval(delayMs);
    QObject::connect(&m_pending, &QTimer::timeout, [this] { checkEdited(); });
}

EditorSpellcheck::~EditorSpellcheck() = default;

SpellChecker& EditorSpellcheck::checker() const {
    return m_checker ? *m_checker : SpellChecker::shared();
}

bool EditorSpellcheck::checksElementType(const std::optional<QString>& rawType) {
    if (!rawType) {
        return true;  // counts as action
    }
    const std::optional<ElementType> type = elementTypeFromRawValue(*rawType);
    return !type || *type == ElementType::action || *type == ElementType::dialogue;
}

void EditorSpellcheck::clearList() {
    m_listed = false;
    m_edited.reset();
    if (!m_misspellings.empty()) {
        m_misspellings.clear();
        m_redraw();
    }
}

void EditorSpellcheck::scheduleSpellcheck() {
    if (!m_enabled()) {
        m_pending.stop();
        clearList();
        return;
    }
    // Every request restarts the wait: only the last of a burst runs.
    m_pending.start();
}

void EditorSpellcheck::runSpellcheck() {
    m_pending.stop();
    const qsizetype total = m_storage.length();
    if (!m_enabled() || total == 0) {
        clearList();
        return;
    }
    std::vector<Misspelling> found;
    checkParagraphs(0, total, found);
    qCDebug(lcSpellcheck, "checked %lld characters, %zu misspellings",
            static_cast<long long>(total), found.size());
    m_misspellings = std::move(found);
    m_listed = true;
    m_edited.reset();
    m_redraw();
}

void EditorSpellcheck::checkEdited() {
    const qsizetype total = m_storage.length();
    if (!m_listed || !m_enabled() || total == 0) {
        runSpellcheck();
        return;
    }
    if (!m_edited) {
        return;
    }
    const TextRange edited = m_edited->clamped(total);
    m_edited.reset();
    std::vector<Misspelling> found;
    const qsizetype from = m_storage.paragraphRange(std::min(edited.location, total - 1)).location;
    const qsizetype to = checkParagraphs(from, edited.end(), found);
    // The part of the list in the checked paragraphs gives way to what they hold now.
    const auto first =
        std::lower_bound(m_misspellings.begin(), m_misspellings.end(), from,
                         [](const Misspelling& m, qsizetype at) { return m.range.location < at; });
    const auto last =
        std::lower_bound(first, m_misspellings.end(), to,
                         [](const Misspelling& m, qsizetype at) { return m.range.location < at; });
    const auto at = m_misspellings.erase(first, last);
    m_misspellings.insert(at, found.begin(), found.end());
    qCDebug(lcSpellcheck, "checked %lld of %lld characters", static_cast<long long>(to - from),
            static_cast<long long>(total));
    m_redraw();
}

qsizetype EditorSpellcheck::checkParagraphs(qsizetype from, qsizetype to,
                                            std::vector<Misspelling>& found) {
    SpellChecker& spelling = checker();
    const qsizetype total = m_storage.length();
    qsizetype p = from;
    qsizetype checkedEnd = from;
    while (p < total) {
        const TextRange paragraph = m_storage.paragraphRange(p);
        if (paragraph.isEmpty() && paragraph.location >= total) {
            break;
        }
        const std::optional<QString> rawType = textattr::string(
            m_storage.attributes(paragraph.location), TextAttributeKey::elementType);
        if (checksElementType(rawType)) {
            const QString text = m_storage.substring(paragraph);
            for (const Utf16Range& word : spelling.findMisspellings(text)) {
                if (word.length <= 0) {
                    continue;
                }
                found.push_back(
                    Misspelling{TextRange{paragraph.location + word.location, word.length},
                                text.mid(word.location, word.length)});
            }
        }
        checkedEnd = std::max(checkedEnd, paragraph.end());
        const qsizetype next = paragraph.end();
        // The paragraph holding `to` is the last one checked.
        if (next <= p || next > to) {
            break;
        }
        p = next;
    }
    return checkedEnd;
}

std::vector<TextRange> EditorSpellcheck::misspelledRanges() const {
    std::vector<TextRange> out;
    out.reserve(m_misspellings.size());
    for (const Misspelling& m : m_misspellings) {
        out.push_back(m.range);
    }
    return out;
}

std::optional<EditorSpellcheck::Misspelling> EditorSpellcheck::misspellingAt(
    qsizetype index) const {
    for (const Misspelling& m : m_misspellings) {
        if (m.range.location <= index && index < m.range.end()) {
            if (m.range.end() > m_storage.length()) {
                return std::nullopt;  // stale: left out
            }
            return m;
        }
    }
    return std::nullopt;
}

bool EditorSpellcheck::holds(TextRange range, const QString& word) const {
    if (range.location < 0 || range.end() > m_storage.length()) {
        return false;
    }
    for (const Misspelling& m : m_misspellings) {
        if (m.range == range) {
            return m.word == word && m_storage.substring(range) == word;
        }
    }
    return false;
}

void EditorSpellcheck::textReplaced(qsizetype location, qsizetype removed, qsizetype added) {
    const qsizetype editEnd = location + removed;
    // The edited span: the earlier one carried through this edit, joined with what it wrote.
    const auto carried = [&](qsizetype x) {
        return x <= location ? x : x >= editEnd ? x + added - removed : location + added;
    };
    const TextRange written{location, added};
    if (m_edited) {
        const qsizetype from = carried(m_edited->location);
        m_edited = written.united(TextRange{from, carried(m_edited->end()) - from});
    } else {
        m_edited = written;
    }
    if (m_misspellings.empty()) {
        return;
    }
    const qsizetype delta = added - removed;
    std::vector<Misspelling> kept;
    kept.reserve(m_misspellings.size());
    for (Misspelling m : m_misspellings) {
        if (m.range.end() <= location) {
            // Before the edit. An insertion right after the word may have lengthened it.
            if (m.range.end() == location && added > 0) {
                if (m_storage.substring(m.range) != m.word ||
                    m_storage.substring(TextRange{location, 1}).front().isLetterOrNumber()) {
                    continue;
                }
            }
            kept.push_back(std::move(m));
        } else if (removed == 0 && m.range.location == location) {
            // An insertion right before the word: it stays the word unless the insertion ends in
            // a letter or digit that joins it.
            if (!m_storage.substring(TextRange{location + added - 1, 1})
                     .front()
                     .isLetterOrNumber()) {
                m.range.location += delta;
                kept.push_back(std::move(m));
            }
        } else if (m.range.location >= editEnd) {
            m.range.location += delta;
            kept.push_back(std::move(m));
        } else {
            // The edit touched the word: kept only where its characters still spell it (an
            // attribute change over it, say).
            if (removed == added && m_storage.substring(m.range) == m.word) {
                kept.push_back(std::move(m));
            }
        }
    }
    m_misspellings = std::move(kept);
}

}  // namespace vivevod

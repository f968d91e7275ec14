#include "editor/view/EditorSpellcheck.h"

#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "model/ElementType.h"
#include "platform/SpellChecker.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>

namespace vivevod {

namespace {
Q_LOGGING_CATEGORY(lcSpellcheck, "ziri.roredodaz.vivevod.editor.spellcheck", QtWarningMsg)
}  // namespace

EditorSpellcheck::EditorSpellcheck(const TextStorage& storage, std::function<bool()> enabled,
                                   std::function<void(TextRange)> redraw)
    : m_storage(storage), m_enabled(std::move(enabled)), m_redraw(std::move(redraw)) {
    m_pending.setSingleShot(true);
    m_pending.setInterval(delayMs);
    QObject::connect(&m_pending, &QTimer::timeout, [this] { checkNextSlice(); });
    m_continue.setSingleShot(true);
    m_continue.setInterval(0);
    QObject::connect(&m_continue, &QTimer::timeout, [this] { checkNextSlice(); });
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
    m_unchecked.clear();
    m_continue.stop();
    if (!m_misspellings.empty()) {
        const TextRange all{0, m_storage.length()};
        m_misspellings.clear();
        m_redraw(all);
    }
}

void EditorSpellcheck::startListing() {
    if (!m_listed) {
        m_listed = true;
        m_unchecked.assign(1, TextRange{0, m_storage.length()});
    }
}

void EditorSpellcheck::scheduleSpellcheck() {
    if (!m_enabled()) {
        m_pending.stop();
        clearList();
        return;
    }
    // Every request restarts the wait (and stops a check in slices): only the last of a burst
    // runs.
    m_continue.stop();
    m_pending.start();
}

bool EditorSpellcheck::stopForNewCheck() {
    m_pending.stop();
    m_continue.stop();
    if (!m_enabled() || m_storage.length() == 0) {
        clearList();
        return false;
    }
    return true;
}

void EditorSpellcheck::runSpellcheck() {
    if (!stopForNewCheck()) {
        return;
    }
    m_listed = false;
    startListing();
    checkUnchecked(-1);
}

void EditorSpellcheck::checkEditedNow() {
    if (!stopForNewCheck()) {
        return;
    }
    startListing();
    checkUnchecked(-1);
}

bool EditorSpellcheck::checkNextSlice() {
    if (!stopForNewCheck()) {
        return false;
    }
    if (m_checker == nullptr && !SpellChecker::isLoaded()) {
        // The dictionary loads on a worker thread; the check starts once it is there, so the
        // first keys after a script opens do not wait for it.
        SpellChecker::loadInBackground();
        m_continue.start(loadPollMs);
        return true;
    }
    startListing();
    const bool remains = checkUnchecked(sliceMs);
    if (remains) {
        m_continue.start(0);
    }
    return remains;
}

bool EditorSpellcheck::checkUnchecked(double budgetMs) {
    QElapsedTimer clock;
    clock.start();
    const qsizetype total = m_storage.length();
    qsizetype checkedCharacters = 0;
    while (!m_unchecked.empty()) {
        const TextRange span = m_unchecked.front().clamped(total);
        const qsizetype from =
            m_storage.paragraphRange(std::min(span.location, total - 1)).location;
        // The paragraphs from the one holding the start through the one holding the end.
        std::vector<Misspelling> found;
        qsizetype p = from;
        bool done = false;
        while (!done) {
            const TextRange paragraph = m_storage.paragraphRange(p);
            if (paragraph.end() <= p) {
                done = true;
                break;
            }
            checkParagraph(paragraph, found);
            p = paragraph.end();
            done = p >= total || p > span.end();
            if (!done && budgetMs >= 0 && double(clock.nsecsElapsed()) / 1e6 >= budgetMs) {
                break;
            }
        }
        p = std::min(p, total);
        replaceListed(from, p, found);
        checkedCharacters += p - from;
        m_redraw(TextRange{from, p - from});
        // What is checked leaves the stretches; a stretch that reaches into the checked text
        // keeps its rest (from the paragraph after it).
        std::vector<TextRange> rest;
        if (!done) {
            rest.push_back(TextRange{p, std::max<qsizetype>(0, span.end() - p)});
        }
        for (auto it = m_unchecked.begin() + 1; it != m_unchecked.end(); ++it) {
            if (it->end() < p) {
                continue;
            }
            const qsizetype start = std::max(it->location, p);
            rest.push_back(TextRange{start, it->end() - start});
        }
        m_unchecked = std::move(rest);
        if (budgetMs >= 0 && double(clock.nsecsElapsed()) / 1e6 >= budgetMs) {
            break;
        }
    }
    qCDebug(lcSpellcheck, "checked %lld of %lld characters, %zu misspellings, %zu stretches left",
            static_cast<long long>(checkedCharacters), static_cast<long long>(total),
            m_misspellings.size(), m_unchecked.size());
    return !m_unchecked.empty();
}

void EditorSpellcheck::replaceListed(qsizetype from, qsizetype to,
                                     const std::vector<Misspelling>& found) {
    const auto byLocation = [](const Misspelling& m, qsizetype at) {
        return m.range.location < at;
    };
    const auto first =
        std::lower_bound(m_misspellings.begin(), m_misspellings.end(), from, byLocation);
    const auto last = std::lower_bound(first, m_misspellings.end(), to, byLocation);
    const auto at = m_misspellings.erase(first, last);
    m_misspellings.insert(at, found.begin(), found.end());
}

void EditorSpellcheck::checkParagraph(TextRange paragraph, std::vector<Misspelling>& found) {
    const std::optional<QString> rawType =
        textattr::string(m_storage.attributes(paragraph.location), TextAttributeKey::elementType);
    if (!checksElementType(rawType)) {
        return;
    }
    const QString text = m_storage.substring(paragraph);
    for (const Utf16Range& word : checker().findMisspellings(text)) {
        if (word.length <= 0) {
            continue;
        }
        found.push_back(Misspelling{TextRange{paragraph.location + word.location, word.length},
                                    text.mid(word.location, word.length)});
    }
}

void EditorSpellcheck::addUnchecked(TextRange range) {
    const auto at =
        std::lower_bound(m_unchecked.begin(), m_unchecked.end(), range,
                         [](TextRange a, TextRange b) { return a.location < b.location; });
    m_unchecked.insert(at, range);
    // Stretches that overlap or touch become one.
    std::vector<TextRange> merged;
    merged.reserve(m_unchecked.size());
    for (const TextRange r : m_unchecked) {
        if (!merged.empty() && r.location <= merged.back().end()) {
            merged.back() = merged.back().united(r);
        } else {
            merged.push_back(r);
        }
    }
    // Many edits far apart (a replace-all, say) are read as one stretch.
    constexpr std::size_t maxStretches = 64;
    if (merged.size() > maxStretches) {
        merged.assign(1, merged.front().united(merged.back()));
    }
    m_unchecked = std::move(merged);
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
    if (m_listed) {
        // The unchecked stretches move with the text, and what the edit wrote joins them.
        const auto carried = [&](qsizetype x) {
            return x <= location ? x : x >= editEnd ? x + added - removed : location + added;
        };
        for (TextRange& r : m_unchecked) {
            const qsizetype from = carried(r.location);
            r = TextRange{from, carried(r.end()) - from};
        }
        addUnchecked(TextRange{location, added});
    }
    if (m_misspellings.empty()) {
        return;
    }
    const qsizetype delta = added - removed;
    // The list is in text order: the words that end before the edit stay as they are, and only
    // the others are visited, kept in place (moved down over the ones dropped).
    const auto first =
        std::lower_bound(m_misspellings.begin(), m_misspellings.end(), location,
                         [](const Misspelling& m, qsizetype at) { return m.range.end() < at; });
    auto out = first;
    for (auto it = first; it != m_misspellings.end(); ++it) {
        Misspelling& m = *it;
        bool keep = true;
        if (m.range.end() <= location) {
            // Right before the edit: an insertion after the word may have lengthened it.
            if (added > 0) {
                keep = m_storage.substring(m.range) == m.word &&
                       !m_storage.substring(TextRange{location, 1}).front().isLetterOrNumber();
            }
        } else if (removed == 0 && m.range.location == location) {
            // An insertion right before the word: it stays the word unless the insertion ends in
            // a letter or digit that joins it.
            keep =
                !m_storage.substring(TextRange{location + added - 1, 1}).front().isLetterOrNumber();
            m.range.location += delta;
        } else if (m.range.location >= editEnd) {
            m.range.location += delta;
        } else {
            // The edit touched the word: kept only where its characters still spell it (an
            // attribute change over it, say).
            keep = removed == added && m_storage.substring(m.range) == m.word;
        }
        if (keep) {
            if (out != it) {
                *out = std::move(m);
            }
            ++out;
        }
    }
    m_misspellings.erase(out, m_misspellings.end());
}

}  // namespace vivevod

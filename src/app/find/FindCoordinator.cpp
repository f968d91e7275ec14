/*
 * Holds the state of find and replace for one editor view at a time and carries out the operations
 * on it. Setters only store a value and emit changed(); search() turns the stored query, options
 * and filters into the match list, which next(), prev() and the replace operations then use. Edits
 * arrive through textReplaced(), which shifts or drops matches and marks the list stale, and a
 * stale list is computed again before anything is replaced. The current index is either empty or
 * points into the match list, so the two are changed together.
 */
#include "find/FindCoordinator.h"

#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorFindSupport.h"
#include "editor/view/EditorNavigator.h"
#include "text/ScreenplayText.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>

namespace vivevod {

namespace {

// The category's threshold is warnings, so the debug lines below stay silent until logging rules
// turn them on.
Q_LOGGING_CATEGORY(lcFind, "ziri.roredodaz.vivevod.find.coordinator", QtWarningMsg)

// Whether a match in a paragraph of kind `kind` passes the element filter `filter`: the kind
// itself, and the right-hand column of dual dialogue under its plain kind.
bool kindPasses(ElementType kind, ElementType filter) {
    return kind == filter ||
           (kind == ElementType::dualDialogue && filter == ElementType::dialogue) ||
           (kind == ElementType::dualDialogueCharacter && filter == ElementType::character) ||
           (kind == ElementType::dualDialogueParenthetical && filter == ElementType::parenthetical);
}

// The index of the first match at or after `location`; the first match when all lie before it;
// none without matches.
std::optional<qsizetype> firstAtOrAfter(const std::vector<TextRange>& matches, qsizetype location) {
    if (matches.empty()) {
        return std::nullopt;
    }
    const auto it =
        std::find_if(matches.begin(), matches.end(),
                     [location](const TextRange& range) { return range.location >= location; });
    return it == matches.end() ? 0 : qsizetype(it - matches.begin());
}

}  // namespace

FindCoordinator::FindCoordinator(QObject* parent) : FindMatchSource(parent) {}

FindCoordinator::~FindCoordinator() {
    // Cut before the members are destroyed; the base class would drop the connection only after
    // that.
    disconnect(m_hostEdits);
}

// Stores and announces a value only if it differs. No search happens here: callers set what they
// need and then call search() once.
template <typename T>
void FindCoordinator::assign(T& field, const T& value) {
    if (field == value) {
        return;
    }
    field = value;
    emit changed();
}

void FindCoordinator::setVisible(bool visible) {
    assign(m_isVisible, visible);
}

void FindCoordinator::setReplaceVisible(bool visible) {
    assign(m_replaceVisible, visible);
}

void FindCoordinator::setQuery(const QString& query) {
    assign(m_query, query);
}

void FindCoordinator::setReplacement(const QString& replacement) {
    assign(m_replacement, replacement);
}

void FindCoordinator::setCaseInsensitive(bool value) {
    assign(m_caseInsensitive, value);
}

void FindCoordinator::setWholeWord(bool value) {
    assign(m_wholeWord, value);
}

void FindCoordinator::setUseRegex(bool value) {
    assign(m_useRegex, value);
}

void FindCoordinator::setElementTypeFilter(std::optional<ElementType> filter) {
    assign(m_elementTypeFilter, filter);
}

void FindCoordinator::setCharacterFilter(const std::optional<QString>& filter) {
    assign(m_characterFilter, filter);
}

void FindCoordinator::setHost(const EditorViewParts& host) {
    // Setting the same view again keeps the matches and the connection.
    if (m_host.view == host.view) {
        return;
    }
    disconnect(m_hostEdits);
    m_host = host;
    if (host.isLive()) {
        m_hostEdits = connect(host.document, &EditorEngine::textReplaced, this,
                              [this](qsizetype location, qsizetype oldLength, qsizetype newLength) {
                                  textReplaced(location, oldLength, newLength);
                              });
    }
    // The matches still describe the earlier host's text, so the next replacement has to compute
    // them again first.
    m_stale = true;
}

// ---------------------------------------------------------------- bar state

void FindCoordinator::toggle() {
    m_isVisible = !m_isVisible;
    emit changed();
    // Hiding the bar this way also forgets the query and the matches, but unlike dismiss() it
    // leaves the replace row's state alone.
    if (!m_isVisible) {
        reset();
    }
}

void FindCoordinator::toggleReplace() {
    m_isVisible = true;
    m_replaceVisible = !m_replaceVisible;
    emit changed();
}

void FindCoordinator::dismiss() {
    m_isVisible = false;
    m_replaceVisible = false;
    emit changed();
    reset();
}

// The options, the filters and the replacement text are kept for the next time the bar opens.
void FindCoordinator::reset() {
    m_query.clear();
    m_matches.clear();
    m_currentIndex.reset();
    m_lastRevealedSelection.reset();
    if (host()) {
        m_host.find->setFindHighlights({}, std::nullopt);
    }
    emit changed();
}

// ---------------------------------------------------------------- search

FindMatcher::Options FindCoordinator::options() const {
    return FindMatcher::Options{m_query, m_caseInsensitive, m_wholeWord, m_useRegex};
}

// A pattern error is stored and reported as an empty list, so callers need no error path of their
// own. search() clears an earlier error before it comes here.
std::vector<TextRange> FindCoordinator::findMatches(QStringView text) {
    auto found = FindMatcher::findMatches(text, options());
    if (!found) {
        m_regexError = found.error();
        return {};
    }
    return std::move(*found);
}

// A match is judged by the place where it starts, even if it runs on into another paragraph. The
// host must be present. Names are compared in upper case, so "Anna" as the filter accepts the cue
// "ANNA"; a place without a cue fails any character filter.
bool FindCoordinator::matchPassesFilters(TextRange range) const {
    const EditorFindSupport& support = *m_host.find;
    if (m_elementTypeFilter &&
        !kindPasses(support.elementType(range.location), *m_elementTypeFilter)) {
        return false;
    }
    if (m_characterFilter) {
        const std::optional<QString> name = support.dialogBlockCharacterCue(range.location);
        if (!name || text::upperCased(*name) != text::upperCased(*m_characterFilter)) {
            return false;
        }
    }
    return true;
}

std::vector<TextRange> FindCoordinator::applyFilters(const std::vector<TextRange>& matches) const {
    if (!m_elementTypeFilter && !m_characterFilter) {
        return matches;
    }
    std::vector<TextRange> kept;
    for (const TextRange& range : matches) {
        if (matchPassesFilters(range)) {
            kept.push_back(range);
        }
    }
    return kept;
}

void FindCoordinator::search() {
    if (!host()) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    m_regexError.reset();
    m_replacedCount.reset();
    // Gathered before the test for an empty query, so that the character menu has its names before
    // anything is typed.
    m_availableCharacters = m_host.find->distinctCharacterCues();
    if (m_query.isEmpty()) {
        m_matches.clear();
        m_currentIndex.reset();
        m_stale = false;
        pushHighlights();
        emit changed();
        return;
    }
    const QString text = m_host.document->textStorage().string();
    std::vector<TextRange> found = applyFilters(findMatches(text));
    // True while the selection is still where the last reveal left it, so the user has not moved
    // since. Typing "an" then records one navigation jump, for "a", and the search for "an"
    // reveals its match without adding another.
    const bool selectionUnchanged =
        m_lastRevealedSelection && *m_lastRevealedSelection == m_host.selection->range();
    m_matches = std::move(found);
    m_currentIndex = m_matches.empty() ? std::nullopt : std::optional<qsizetype>(0);
    m_stale = false;
    pushHighlights();
    if (m_currentIndex) {
        revealCurrent(!selectionUnchanged);
        // Read back after the reveal, since that is the selection the next search has to compare
        // with.
        m_lastRevealedSelection = m_host.selection->range();
    }
    qCDebug(lcFind, "search: %zu matches over %lld code units in %lld ms", m_matches.size(),
            static_cast<long long>(text.size()), static_cast<long long>(clock.elapsed()));
    emit changed();
}

void FindCoordinator::next() {
    const qsizetype n = qsizetype(m_matches.size());
    if (n == 0) {
        return;
    }
    // Without a current match -1 stands in, so the step lands on 0; from index 4 of 5 it wraps to
    // 0.
    m_currentIndex = (m_currentIndex.value_or(-1) + 1) % n;
    pushHighlights();
    if (host()) {
        revealCurrent(true);
        m_lastRevealedSelection = m_host.selection->range();
    }
    emit changed();
}

void FindCoordinator::prev() {
    const qsizetype n = qsizetype(m_matches.size());
    if (n == 0) {
        return;
    }
    // Without a current match n stands in, so the step lands on the last one: with 5 matches, (5 +
    // 5 - 1) % 5 is 4. Adding n keeps index 0 from going negative.
    m_currentIndex = (m_currentIndex.value_or(n) + n - 1) % n;
    pushHighlights();
    if (host()) {
        revealCurrent(true);
        m_lastRevealedSelection = m_host.selection->range();
    }
    emit changed();
}

// Needs a host and a current index; callers check both. `recorded` sends the reveal through the
// navigator as a navigation jump.
void FindCoordinator::revealCurrent(bool recorded) {
    EditorFindSupport* find = m_host.find;
    const qsizetype index = *m_currentIndex;
    if (recorded) {
        m_host.navigator->performNavigationJump([find, index] { find->revealFindMatch(index); });
    } else {
        find->revealFindMatch(index);
    }
}

void FindCoordinator::pushHighlights() {
    if (host()) {
        m_host.find->setFindHighlights(m_matches, m_currentIndex);
    }
}

// ---------------------------------------------------------------- replace

namespace {

// Whether `text` is written in capitals: two letters or more, none of them lower case.
bool writtenInCapitals(QStringView text) {
    int letters = 0;
    for (const QChar c : text) {
        if (c.isLower()) {
            return false;
        }
        letters += c.isLetter() ? 1 : 0;
    }
    // Digits and punctuation neither count nor disqualify: "JO 2" is in capitals, while "A" has
    // too few letters to tell.
    return letters >= 2;
}

}  // namespace

QString FindCoordinator::replacementText(TextRange range) const {
    QString with;
    // Capture groups are expanded against the whole text, so `range` must be a match in the text
    // as it stands now.
    if (m_useRegex && host()) {
        const QString text = m_host.document->textStorage().string();
        with = FindMatcher::replacementText(text, range, m_replacement, options());
    } else {
        with = FindMatcher::literalPattern(m_replacement);
    }
    // A match found regardless of case that stands in capitals (a cue, a heading) where the
    // query does not is replaced in capitals.
    if (m_caseInsensitive && host() && !writtenInCapitals(m_query)) {
        const QString matched = m_host.document->textStorage().substring(range);
        if (writtenInCapitals(matched)) {
            with = with.toUpper();
        }
    }
    return with;
}

// Computes the matches again if the text or the host changed, and tells whether the current match
// still stands at exactly the same range. On false the index has moved to another match, which the
// user has not yet chosen to replace.
bool FindCoordinator::refreshStaleMatches() {
    if (!m_stale) {
        return true;
    }
    const bool hadCurrent = m_currentIndex.has_value();
    // Copied first, because the index refers to the list that is about to be overwritten.
    const TextRange current = hadCurrent ? m_matches[std::size_t(*m_currentIndex)] : TextRange{};
    const QString text = m_host.document->textStorage().string();
    m_matches = applyFilters(findMatches(text));
    m_stale = false;
    const auto same =
        hadCurrent ? std::find(m_matches.begin(), m_matches.end(), current) : m_matches.end();
    const bool currentStillMatches = same != m_matches.end();
    if (currentStillMatches) {
        m_currentIndex = qsizetype(same - m_matches.begin());
    } else {
        m_currentIndex = firstAtOrAfter(m_matches, current.location);
        qCDebug(lcFind, "the current match changed since the search: not replaced");
    }
    pushHighlights();
    emit changed();
    return currentStillMatches;
}

void FindCoordinator::replaceCurrent() {
    if (!host() || !m_currentIndex || *m_currentIndex < 0 ||
        *m_currentIndex >= qsizetype(m_matches.size())) {
        return;
    }
    // When the current match is gone, the call only shows the new one; a second call is needed to
    // replace it.
    if (!refreshStaleMatches()) {
        return;
    }
    const TextRange range = m_matches[std::size_t(*m_currentIndex)];
    const QString with = replacementText(range);
    // While the flag is set, textReplaced() marks the list stale but leaves the matches alone; the
    // full recomputation below takes care of them.
    m_replacing = true;
    m_host.find->replaceRangeForFind(range, with);
    m_replacing = false;
    // The search goes on behind the inserted text, so it is not matched again at once: "a" at 10
    // replaced by "aa" continues from 12.
    recomputeMatches(range.location + with.size());
}

void FindCoordinator::replaceAll() {
    if (!host() || m_matches.empty()) {
        return;
    }
    // The result is not needed: only fresh ranges matter here, not whether the current match
    // survived.
    refreshStaleMatches();
    if (m_matches.empty()) {
        return;
    }
    // Every replacement text is made before anything changes, against the text as it is.
    std::vector<std::pair<TextRange, QString>> pairs;
    pairs.reserve(m_matches.size());
    for (const TextRange& range : m_matches) {
        pairs.emplace_back(range, replacementText(range));
    }
    m_replacing = true;
    m_host.find->replaceMatchesForFindAll(pairs);
    m_replacing = false;
    search();
    // Set after search(), which clears the count, and announced by a signal of its own so that the
    // bar shows it.
    m_replacedCount = qsizetype(pairs.size());
    emit changed();
}

// Unlike search(), this goes on from `from` instead of the first match and records no navigation
// jump.
void FindCoordinator::recomputeMatches(qsizetype from) {
    if (!host() || m_query.isEmpty()) {
        m_matches.clear();
        m_currentIndex.reset();
        pushHighlights();
        emit changed();
        return;
    }
    const QString text = m_host.document->textStorage().string();
    m_matches = applyFilters(findMatches(text));
    m_currentIndex = firstAtOrAfter(m_matches, from);
    m_stale = false;
    pushHighlights();
    if (m_currentIndex) {
        revealCurrent(false);
    }
    emit changed();
}

// ---------------------------------------------------------------- edits

void FindCoordinator::textReplaced(qsizetype location, qsizetype oldLength, qsizetype newLength) {
    // Set for the coordinator's own replacements too. The shifting below can only keep or drop
    // known matches; those an edit newly creates come in with the next computation.
    m_stale = true;
    if (!m_replacing && m_replacedCount) {
        m_replacedCount.reset();  // the count spoke of the text before this edit
        emit changed();
    }
    if (m_replacing || m_matches.empty()) {
        return;
    }
    const qsizetype editEnd = location + oldLength;
    const qsizetype delta = newLength - oldLength;
    const std::optional<qsizetype> current = m_currentIndex;
    std::vector<TextRange> kept;
    kept.reserve(m_matches.size());
    std::optional<qsizetype> keptCurrent;
    // Take matches at 2 to 5, 10 to 13 and 20 to 23, and an edit replacing 2 units at 11 with 5.
    // The first stays, the second is dropped, and the third moves by 3 to 23.
    for (std::size_t i = 0; i < m_matches.size(); ++i) {
        TextRange range = m_matches[i];
        // Both comparisons are strict, so a match that merely borders on the edit is dropped as
        // well: a letter typed right behind a whole word makes it a different word.
        if (range.end() < location) {
            // Before the edit: unchanged.
        } else if (range.location > editEnd) {
            range.location += delta;
        } else {
            continue;  // the edit touched it
        }
        if (current && *current == qsizetype(i)) {
            // The number of matches kept so far is this one's index in the new list.
            keptCurrent = qsizetype(kept.size());
        }
        kept.push_back(range);
    }
    m_matches = std::move(kept);
    // If the current match was dropped, the first one behind the inserted text takes its place, or
    // the first of all when none follows.
    m_currentIndex = keptCurrent ? keptCurrent : firstAtOrAfter(m_matches, location + newLength);
    pushHighlights();
    emit changed();
}

}  // namespace vivevod

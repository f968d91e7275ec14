#pragma once

#include "editor/chrome/FindMatchSource.h"
#include "editor/engine/TextRange.h"
#include "editor/view/EditorViewParts.h"
#include "find/FindMatcher.h"
#include "model/ElementType.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// The find-and-replace model of one document window: what the find bar shows and edits (its
// visibility, the query, the replacement, the case, whole-word and regular-expression options,
// the element-type and character filters), the matches over the editor's text with one current
// match, stepping with wrap-around, replacing one match or all of them, and the highlights it
// hands to the editor view (EditorFindSupport), which draws them, reveals a match and applies
// the replacements through the editor's undoable replace operation.
//
// Setting a property has no side effect of its own: the caller that changes the query, an option
// or a filter calls search() afterwards (the find bar does). Every change emits changed() once.
//
// Matches follow edits: the coordinator watches the editor's replacements; a match that an edit
// touches (overlaps or borders) is dropped, later ones move with the text, and the search is
// stale until it runs again. Before a replacement on stale matches the coordinator searches the
// current text again and replaces only a range that still matches, so a replacement is never
// applied to text that no longer matches.
//
// The editor view (`host`) is held weakly and never owned; the window sets it. Without a host,
// search and replacement do nothing, and next() and prev() still move over existing matches.
// Nothing here is saved.
//
// GUI thread only.
class FindCoordinator final : public FindMatchSource {
    Q_OBJECT

  public:
    explicit FindCoordinator(QObject* parent = nullptr);
    ~FindCoordinator() override;

    // --- FindMatchSource
    bool isVisible() const override { return m_isVisible; }
    QString query() const override { return m_query; }
    std::vector<TextRange> matches() const override { return m_matches; }
    std::optional<qsizetype> currentIndex() const override { return m_currentIndex; }

    // --- properties
    void setVisible(bool visible);
    bool replaceVisible() const { return m_replaceVisible; }
    void setReplaceVisible(bool visible);
    void setQuery(const QString& query);
    QString replacement() const { return m_replacement; }
    void setReplacement(const QString& replacement);
    bool caseInsensitive() const { return m_caseInsensitive; }
    void setCaseInsensitive(bool value);
    bool wholeWord() const { return m_wholeWord; }
    void setWholeWord(bool value);
    bool useRegex() const { return m_useRegex; }
    void setUseRegex(bool value);
    std::optional<QString> regexError() const { return m_regexError; }
    // How many matches the last Replace All replaced, until the next search.
    std::optional<qsizetype> replacedCount() const { return m_replacedCount; }
    std::optional<ElementType> elementTypeFilter() const { return m_elementTypeFilter; }
    void setElementTypeFilter(std::optional<ElementType> filter);
    std::optional<QString> characterFilter() const { return m_characterFilter; }
    void setCharacterFilter(const std::optional<QString>& filter);
    const std::vector<QString>& availableCharacters() const { return m_availableCharacters; }
    std::optional<TextRange> lastRevealedSelection() const { return m_lastRevealedSelection; }
    // True when the text changed since the matches were computed.
    bool matchesAreStale() const { return m_stale; }

    // The editor whose text is searched (none by default).
    void setHost(const EditorViewParts& host);

    // --- operations
    // Flips the bar's visibility; hiding it resets the find.
    void toggle();
    // Shows the bar if hidden, then flips the replace row.
    void toggleReplace();
    // Hides the bar and its replace row, then resets.
    void dismiss();
    // Runs the whole find again over the editor's text; the first match becomes current and is
    // revealed.
    void search();
    void next();
    void prev();
    // Replaces the current match and moves on to the first match after the new text.
    void replaceCurrent();
    void replaceAndFind() { replaceCurrent(); }
    // Replaces every match in one undo step, then searches again.
    void replaceAll();
    // Empties the query and the matches and clears the highlights; the replacement, the options,
    // the filters and the character list stay.
    void reset();

    // The matches of the current query and options over `text` (no filters); sets regexError
    // when the pattern fails.
    std::vector<TextRange> findMatches(QStringView text);
    // The replacement text of one match of the editor's text.
    QString replacementText(TextRange range) const;

  private:
    FindMatcher::Options options() const;
    std::vector<TextRange> applyFilters(const std::vector<TextRange>& matches) const;
    bool matchPassesFilters(TextRange range) const;
    // Finds and filters again and makes the first match at or after `from` current (or the
    // first one), revealing it without recording the jump.
    void recomputeMatches(qsizetype from);
    void pushHighlights();
    void revealCurrent(bool recorded);
    void textReplaced(qsizetype location, qsizetype oldLength, qsizetype newLength);
    // Searches the current text again when the matches are stale; false when there is nothing
    // to work on.
    bool refreshStaleMatches();
    template <typename T>
    void assign(T& field, const T& value);

    // The editor while it lives, else none.
    const EditorViewParts* host() const { return m_host.isLive() ? &m_host : nullptr; }

    EditorViewParts m_host;
    QMetaObject::Connection m_hostEdits;
    bool m_isVisible = false;
    bool m_replaceVisible = false;
    QString m_query;
    QString m_replacement;
    bool m_caseInsensitive = true;
    bool m_wholeWord = false;
    bool m_useRegex = false;
    std::optional<QString> m_regexError;
    std::optional<qsizetype> m_replacedCount;
    std::optional<ElementType> m_elementTypeFilter;
    std::optional<QString> m_characterFilter;
    std::vector<QString> m_availableCharacters;
    std::vector<TextRange> m_matches;
    std::optional<qsizetype> m_currentIndex;
    std::optional<TextRange> m_lastRevealedSelection;
    bool m_stale = false;
    // Set while the coordinator's own replacement runs (it searches again afterwards).
    bool m_replacing = false;
};

}  // namespace vivevod

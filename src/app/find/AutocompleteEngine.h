#pragma once

#include "editor/engine/CompletionListSink.h"
#include "model/ElementType.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace vivevod {

// What the editor tells the completion engine about the caret's paragraph.
struct AutocompleteContext {
    ElementType paragraphType = ElementType::action;
    // The paragraph's text without its line break.
    QString paragraphText;
    // UTF-16 offset of the caret from the paragraph's start (for the editor's own use).
    qsizetype caretOffsetInParagraph = 0;
    bool caretAtEnd = false;
};

struct AutocompleteSuggestion {
    enum class Kind { characterCue, sceneLocation, sceneTimeOfDay, characterExtension };
};

// One proposed completion: the whole entry as its list spells it, and the part of it the writer
// has not typed yet (the entry without as many user-perceived characters as were typed).
struct AutocompleteCandidate {
    QString display;
    QString suffix;
    AutocompleteSuggestion::Kind kind = AutocompleteSuggestion::Kind::characterCue;
    friend bool operator==(const AutocompleteCandidate&, const AutocompleteCandidate&) = default;
};

// Decides what to propose while the writer types a character cue (names of characters who
// already speak, then the cue extensions after a name) or a scene heading (locations of earlier
// headings, then the times of day after " - "). It looks only at the caret's paragraph and at
// its two vocabulary lists, which the editor replaces whole from its paragraph digests (most
// used first, ties in ascending order). At most `maxCandidates` are returned, in list order.
//
// Letters compare after the locale-independent full upper-casing, as canonically equivalent
// text.
//
// GUI thread, like the editor view that owns it.
class AutocompleteEngine final : public CompletionListSink {
  public:
    static constexpr std::size_t maxCandidates = 8;
    static const std::array<QString, 12>& sceneHeadingPrefixes();
    static const std::array<QString, 12>& timeOfDay();
    static const std::array<QString, 4>& parentheticalExtensions();

    AutocompleteEngine() = default;

    const std::vector<QString>& characterCues() const { return m_characterCues; }
    const std::vector<QString>& locations() const { return m_locations; }
    void setCharacterCues(const std::vector<QString>& cues) override { m_characterCues = cues; }
    void setLocations(const std::vector<QString>& locations) override { m_locations = locations; }

    // The candidates for the caret's paragraph: none unless the caret is at its end and the
    // paragraph is a scene heading or a character cue holding more than blanks.
    std::vector<AutocompleteCandidate> suggestions(const AutocompleteContext& context) const;

    std::vector<AutocompleteCandidate> characterSuggestions(const QString& text,
                                                            const QString& trimmed) const;
    std::vector<AutocompleteCandidate> sceneHeadingSuggestions(const QString& text) const;
    // The text after the first heading prefix it begins with (in any case; a plain prefix test)
    // and the spaces after it; none without a prefix.
    static std::optional<QString> sceneHeadingRemainder(const QString& heading);
    // The shared matching loop: the entries whose upper-cased form begins with the typed text
    // upper-cased, entries equal to it skipped; with `skipWhenComplete`, nothing at all when
    // some entry equals it.
    template <typename List>
    static std::vector<AutocompleteCandidate> prefixMatches(const List& in, const QString& typed,
                                                            AutocompleteSuggestion::Kind kind,
                                                            bool skipWhenComplete);

  private:
    std::vector<QString> m_characterCues;
    std::vector<QString> m_locations;
};

}  // namespace vivevod

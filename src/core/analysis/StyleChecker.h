#pragma once

#include "analysis/StyleCheckCategory.h"
#include "analysis/StyleCheckLineCache.h"
#include "analysis/StyleCheckMatch.h"
#include "model/ElementType.h"
#include "model/ScriptElement.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace vivevod {

// A prose lint for screenplay text. For every paragraph it returns its findings: passive voice,
// adverbs, unfilmable writing (camera directions and interior states), over-long action
// paragraphs, over-long speeches and words repeated within a scene. Only action paragraphs and
// parentheticals are examined phrase by phrase; dialogue is judged only for the length of a whole
// speech; repeated words are counted over the action paragraphs of one scene.
//
// A checker is an immutable value and may be used from any thread; its shared patterns and word
// lists are built once per process on first use.
class StyleChecker {
  public:
    // One paragraph: its element type and its text without the paragraph separator.
    struct Line {
        ElementType type = ElementType::action;
        QString text;

        Line(ElementType typeValue, QString textValue)
            : type(typeValue), text(std::move(textValue)) {}

        friend bool operator==(const Line&, const Line&) = default;
    };

    struct Options {
        // An action paragraph whose estimated printed lines exceed this is flagged.
        std::int64_t maxActionLines;
        // Characters per printed line of action.
        std::int64_t actionCharsPerLine;
        // A speech whose estimated printed lines exceed this is flagged.
        std::int64_t maxDialogueLines;
        // Characters per printed line of dialogue.
        std::int64_t dialogueCharsPerLine;
        // Normalised words shorter than this (in characters) never count as repeated.
        std::int64_t minRepeatedWordLength;

        friend bool operator==(const Options&, const Options&) = default;
    };

    struct ElementMatch {
        qsizetype elementIndex = 0;
        StyleCheckMatch match;

        friend bool operator==(const ElementMatch&, const ElementMatch&) = default;
    };

    // `characterCues` as written in the cue paragraphs (duplicates allowed): the words of their
    // names are never flagged as adverbs and never counted as repeated words.
    StyleChecker(const std::vector<QString>& characterCues,
                 std::set<StyleCheckCategory> enabledCategories, Options options);

    const std::set<StyleCheckCategory>& enabledCategories() const { return m_enabledCategories; }
    const Options& options() const { return m_options; }

    // Exactly one list of matches per line, in line order. Each list holds the paragraph-level
    // match first (long speech or long action), then the phrase-level matches by location without
    // overlaps. With a cache, the per-paragraph work of paragraphs seen before is taken from it and
    // new paragraphs are stored in it; the results equal those without a cache. A cache last
    // filled by a checker of another configuration is emptied first.
    std::vector<std::vector<StyleCheckMatch>> check(const std::vector<Line>& lines,
                                                    StyleCheckLineCache* cache = nullptr) const;
    // Every element as a line of its type and content (absent content as the empty text), checked
    // without a cache; each match paired with its element index, in element order.
    std::vector<ElementMatch> matches(const std::vector<ScriptElement>& in) const;
    // The matches of one paragraph alone: no long-speech and no repeated-word matches.
    std::vector<StyleCheckMatch> matches(const QString& inLine, ElementType type) const;

    // The printed lines of a text: each non-empty piece between line feeds counts its
    // user-perceived characters divided by `charsPerLine`, rounded up; 0 when `charsPerLine` is
    // zero or negative.
    static std::int64_t estimatedLines(const QString& of, std::int64_t charsPerLine);

    // The normalised form of a word: lower case, typographic apostrophes made straight, apostrophes
    // trimmed from both ends and a final "'s" removed ("Table’s" -> "table").
    static QString normalizedWord(const QString& word);

  private:
    // The candidate words of an action paragraph for the repeated-word rule, in text order.
    std::vector<StyleCheckLineCache::Word> candidateWords(const QString& text) const;

    std::set<StyleCheckCategory> m_enabledCategories;
    Options m_options;
    QSet<QString> m_cueWords;
    // Everything the results depend on besides the lines, in one comparable form; a cache
    // remembers the configuration of the checker that filled it.
    std::shared_ptr<const QByteArray> m_configuration;
};

}  // namespace vivevod

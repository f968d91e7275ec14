/*
 * Turns the text of the caret's paragraph into completion candidates. suggestions() drops the
 * cases with nothing to complete and passes headings and character cues to their own method, which
 * picks a word list and cuts out the fragment typed so far. Both then hand list and fragment to
 * prefixMatches(), except that a known name followed by a space gets the cue extensions directly.
 * Nothing here changes state: the results depend on the context and on the two vocabulary lists
 * set beforehand.
 */
#include "find/AutocompleteEngine.h"

#include "text/ScreenplayText.h"

namespace vivevod {

namespace {

// The comparable form of an entry or of typed text.
QString comparable(QStringView text) {
    // Composition comes last because upper-casing can itself produce decomposed sequences, and
    // these would not equal a composed spelling of the same text.
    return text::composed(text::upperCased(text));
}

// `text` without its first `count` user-perceived characters.
QString dropCharacters(const QString& text, qsizetype count) {
    // The boundaries include the end of the text, so there is one more of them than there are
    // characters: "DAY" gives 0, 1, 2, 3, and dropping one character leaves "AY".
    const std::vector<qsizetype> boundaries = text::graphemeBoundaries(text);
    const qsizetype characters = qsizetype(boundaries.size()) - 1;
    if (count >= characters) {
        return QString();
    }
    return text.mid(boundaries[std::size_t(count)]);
}

}  // namespace

const std::array<QString, 12>& AutocompleteEngine::sceneHeadingPrefixes() {
    // The order matters, since sceneHeadingRemainder() takes the first match: a longer spelling
    // must stand before its own beginning. With "INT" ahead of "INT.", the heading "INT. HOUSE"
    // would leave ". HOUSE".
    static const std::array<QString, 12> prefixes = {
        QStringLiteral("INT./EXT."), QStringLiteral("INT/EXT."), QStringLiteral("INT./EXT"),
        QStringLiteral("INT/EXT"),   QStringLiteral("I/E."),     QStringLiteral("I/E"),
        QStringLiteral("INT."),      QStringLiteral("INT"),      QStringLiteral("EXT."),
        QStringLiteral("EXT"),       QStringLiteral("EST."),     QStringLiteral("EST"),
    };
    return prefixes;
}

const std::array<QString, 12>& AutocompleteEngine::timeOfDay() {
    // Candidates keep this order, so "D" proposes DAY, DAWN, DUSK.
    static const std::array<QString, 12> times = {
        QStringLiteral("DAY"),           QStringLiteral("NIGHT"),   QStringLiteral("CONTINUOUS"),
        QStringLiteral("MORNING"),       QStringLiteral("EVENING"), QStringLiteral("LATER"),
        QStringLiteral("MOMENTS LATER"), QStringLiteral("SAME"),    QStringLiteral("AFTERNOON"),
        QStringLiteral("DAWN"),          QStringLiteral("DUSK"),    QStringLiteral("NIGHTTIME"),
    };
    return times;
}

const std::array<QString, 4>& AutocompleteEngine::parentheticalExtensions() {
    // The opening parenthesis belongs to the entry because characterSuggestions() matches from the
    // typed parenthesis on.
    static const std::array<QString, 4> extensions = {
        QStringLiteral("(V.O.)"),
        QStringLiteral("(O.S.)"),
        QStringLiteral("(CONT'D)"),
        QStringLiteral("(MORE)"),
    };
    return extensions;
}

template <typename List>
std::vector<AutocompleteCandidate> AutocompleteEngine::prefixMatches(
    const List& in, const QString& typed, AutocompleteSuggestion::Kind kind,
    bool skipWhenComplete) {
    std::vector<AutocompleteCandidate> out;
    if (typed.isEmpty()) {
        return out;
    }
    const QString wanted = comparable(typed);
    // This needs a pass of its own, since an equal entry may stand after longer ones. For a typed
    // "NIGHT" it also holds back NIGHTTIME, as the time of day is already complete.
    if (skipWhenComplete) {
        for (const QString& entry : in) {
            if (comparable(entry) == wanted) {
                return out;
            }
        }
    }
    // Counted in the text as typed, because upper-casing can change the number of characters ("ß"
    // becomes "SS").
    const qsizetype typedCharacters = text::graphemeCount(typed);
    for (const QString& entry : in) {
        const QString form = comparable(entry);
        if (form == wanted || !form.startsWith(wanted)) {
            continue;
        }
        out.push_back(AutocompleteCandidate{entry, dropCharacters(entry, typedCharacters), kind});
        if (out.size() >= maxCandidates) {
            break;
        }
    }
    return out;
}

// The template's body is in this source file, so code elsewhere can link to it for a vector only
// through this instantiation.
template std::vector<AutocompleteCandidate> AutocompleteEngine::prefixMatches(
    const std::vector<QString>&, const QString&, AutocompleteSuggestion::Kind, bool);

std::vector<AutocompleteCandidate> AutocompleteEngine::suggestions(
    const AutocompleteContext& context) const {
    if (!context.caretAtEnd) {
        return {};
    }
    const QString trimmed = text::trimmedWhitespaceAndNewlines(context.paragraphText);
    if (trimmed.isEmpty()) {
        return {};
    }
    switch (context.paragraphType) {
        case ElementType::sceneHeading:
            return sceneHeadingSuggestions(context.paragraphText);
        case ElementType::character:
            return characterSuggestions(context.paragraphText, trimmed);
        default:
            return {};
    }
}

std::optional<QString> AutocompleteEngine::sceneHeadingRemainder(const QString& heading) {
    const QString upper = text::upperCased(heading);
    for (const QString& prefix : sceneHeadingPrefixes()) {
        if (!upper.startsWith(prefix)) {
            continue;
        }
        // The prefix was found in the upper-cased text but is cut from the original, which keeps
        // the writer's case. Upper-casing can lengthen text, hence the limit to the heading's own
        // size.
        qsizetype start = std::min(prefix.size(), heading.size());
        while (start < heading.size() && heading.at(start) == QLatin1Char(' ')) {
            ++start;
        }
        return heading.mid(start);
    }
    return std::nullopt;
}

std::vector<AutocompleteCandidate> AutocompleteEngine::sceneHeadingSuggestions(
    const QString& text) const {
    const std::optional<QString> remainder =
        sceneHeadingRemainder(text::trimmedWhitespaceAndNewlines(text));
    if (!remainder) {
        return {};
    }
    // The last separator counts, so a location may contain one itself: "HOUSE - KITCHEN - D"
    // completes "D" as a time of day.
    const qsizetype dash = remainder->lastIndexOf(QLatin1String(" - "));
    if (dash < 0) {
        // A bare "INT." leaves an empty fragment and so no candidates. A location typed in full
        // still lets longer ones through, as "HOUSE" does for "HOUSE KITCHEN".
        return prefixMatches(m_locations, text::trimmedSpacesAndTabs(*remainder),
                             AutocompleteSuggestion::Kind::sceneLocation, false);
    }
    return prefixMatches(timeOfDay(), remainder->mid(dash + 3),
                         AutocompleteSuggestion::Kind::sceneTimeOfDay, true);
}

std::vector<AutocompleteCandidate> AutocompleteEngine::characterSuggestions(
    const QString& text, const QString& trimmed) const {
    // Once a parenthesis is typed, names are no longer proposed: "ANNA (V" is matched as "(V" and
    // gives "(V.O.)" with the suffix ".O.)".
    const qsizetype paren = text.lastIndexOf(QLatin1Char('('));
    if (paren >= 0) {
        return prefixMatches(parentheticalExtensions(), text.mid(paren),
                             AutocompleteSuggestion::Kind::characterExtension, false);
    }
    if (text.endsWith(QLatin1Char(' '))) {
        const QString name = comparable(trimmed);
        for (const QString& cue : m_characterCues) {
            if (comparable(cue) == name) {
                std::vector<AutocompleteCandidate> out;
                for (const QString& extension : parentheticalExtensions()) {
                    // Nothing of the extension is typed yet, so the suffix is the whole entry.
                    out.push_back(AutocompleteCandidate{
                        extension, extension, AutocompleteSuggestion::Kind::characterExtension});
                }
                return out;
            }
        }
    }
    return prefixMatches(m_characterCues, trimmed, AutocompleteSuggestion::Kind::characterCue,
                         false);
}

}  // namespace vivevod

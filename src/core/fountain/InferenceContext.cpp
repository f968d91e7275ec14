#include "fountain/InferenceContext.h"

#include "fountain/FountainPatterns.h"
#include "text/ScreenplayText.h"

#include <array>

namespace vivevod {

namespace {

// A cue-shaped line that starts like a scene heading prefix is taken as action. Plain prefixes,
// no word boundary: ESTHER and INTERN count too.
bool startsWithHeadingPrefix(const QString& text) {
    static constexpr std::array<QLatin1StringView, 6> prefixes = {
        QLatin1StringView("INT"), QLatin1StringView("EXT"), QLatin1StringView("EST"),
        QLatin1StringView("I/E"), QLatin1StringView("E/I"), QLatin1StringView("INT/EXT"),
    };
    const QString upper = text::upperCased(text);
    for (const QLatin1StringView prefix : prefixes) {
        if (upper.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace

ElementType inferElementType(const QString& from, const InferenceContext& context) {
    if (context.forced) {
        return *context.forced;
    }
    const QString line = text::trimmedBlanks(from);
    if (line.isEmpty()) {
        return ElementType::none;
    }
    if (matches(FountainPatterns::pageBreak(), line)) {
        return ElementType::pageBreak;
    }
    if (matches(FountainPatterns::section(), line) && text::firstCharacterIs(line, u'#')) {
        return ElementType::section;
    }
    if (matches(FountainPatterns::synopsis(), line) && text::firstCharacterIs(line, u'=')) {
        return ElementType::synopsis;
    }
    if (matches(FountainPatterns::sceneHeader(), line)) {
        return ElementType::sceneHeading;
    }
    if (matches(FountainPatterns::transition(), line)) {
        return ElementType::transition;
    }
    if (matches(FountainPatterns::parenthetical(), line)) {
        return ElementType::parenthetical;
    }
    const std::optional<ElementType> previous = context.previousType;
    if (matches(FountainPatterns::character(), line)) {
        if (previous && isAnyCharacterCue(*previous)) {
            return ElementType::dialogue;
        }
        if (startsWithHeadingPrefix(line)) {
            return ElementType::action;
        }
        if (matches(FountainPatterns::dualDialog(), line)) {
            return ElementType::dualDialogueCharacter;
        }
        return ElementType::character;
    }
    if (matches(FountainPatterns::lyric(), line) && text::firstCharacterIs(line, u'~')) {
        return ElementType::lyric;
    }
    // A plain line continues a speech only right after its cue or a parenthetical; after a line
    // of dialogue it starts action, since a speech is one paragraph.
    if (previous && (isAnyCharacterCue(*previous) || isAnyParenthetical(*previous))) {
        return ElementType::dialogue;
    }
    return ElementType::action;
}

}  // namespace vivevod

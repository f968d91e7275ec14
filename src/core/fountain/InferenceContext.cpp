#include "fountain/InferenceContext.h"

#include "fountain/FountainPatterns.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <limits>

namespace vivevod {

namespace {

// Blanks: the tab and the Unicode space separators (all of which lie in the BMP).
bool isBlank(char16_t c) {
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

QString trimmedBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin).unicode())) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1).unicode())) {
        --end;
    }
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

// True when the first user-perceived character of `text` is exactly `c`. `c` is an ASCII
// symbol, which starts a grapheme cluster that only an extending mark (Extend, ZWJ,
// SpacingMark) can continue.
bool firstCharacterIs(const QString& text, char16_t c) {
    if (text.isEmpty() || text.at(0).unicode() != c) {
        return false;
    }
    if (text.size() == 1) {
        return true;
    }
    UChar32 next = text.at(1).unicode();
    if (U16_IS_LEAD(next) && text.size() > 2 && U16_IS_TRAIL(text.at(2).unicode())) {
        next = U16_GET_SUPPLEMENTARY(next, text.at(2).unicode());
    }
    switch (u_getIntPropertyValue(next, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
        case U_GCB_EXTEND:
        case U_GCB_ZWJ:
        case U_GCB_SPACING_MARK:
            return false;
        default:
            return true;
    }
}

QString upperCased(const QString& text) {
    if (text.size() > std::numeric_limits<int32_t>::max()) {
        return text.toUpper();  // beyond ICU's reach; Qt's mapping is locale-independent too
    }
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()),
                         static_cast<int32_t>(text.size()));
    u.toUpper(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// A cue-shaped line that starts like a scene heading prefix is taken as action. Plain prefixes,
// no word boundary: ESTHER and INTERN count too.
bool startsWithHeadingPrefix(const QString& text) {
    static constexpr std::array<QLatin1StringView, 6> prefixes = {
        QLatin1StringView("INT"), QLatin1StringView("EXT"), QLatin1StringView("EST"),
        QLatin1StringView("I/E"), QLatin1StringView("E/I"), QLatin1StringView("INT/EXT"),
    };
    const QString upper = upperCased(text);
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
    const QString line = trimmedBlanks(from);
    if (line.isEmpty()) {
        return ElementType::none;
    }
    if (matches(FountainPatterns::pageBreak(), line)) {
        return ElementType::pageBreak;
    }
    if (matches(FountainPatterns::section(), line) && firstCharacterIs(line, u'#')) {
        return ElementType::section;
    }
    if (matches(FountainPatterns::synopsis(), line) && firstCharacterIs(line, u'=')) {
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
    if (matches(FountainPatterns::lyric(), line) && firstCharacterIs(line, u'~')) {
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

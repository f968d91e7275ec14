#pragma once

#include <QString>
#include <QStringView>

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// The text rules every part of the system applies the same way, each in one place: the blank
// and line-break character classes, trimming, the locale-independent case mappings, the
// canonical composed form, splitting into words, user-perceived characters, pattern matching
// and the bridge from a QString's UTF-16 buffer to ICU. Where two rules look alike but differ
// on purpose (trimming blanks or only spaces and tabs), both stand here under their own names.
// Everything here is locale-independent and safe to call from any thread.
namespace vivevod::text {

// Blanks: the tab and the Unicode space separators (general category Zs, all of which lie in
// the BMP). A line break is never a blank.
inline bool isBlank(char16_t c) {
    if (c < 0x80) {
        return c == u' ' || c == u'\t';
    }
    return u_charType(c) == U_SPACE_SEPARATOR;
}

// White space and newlines: the blanks, U+000A to U+000D, U+0085 and the line and paragraph
// separators (Zl, Zp). This is exactly the set of characters with the Unicode White_Space
// property.
inline bool isWhitespaceOrNewline(char16_t c) {
    if (c < 0x80) {
        return c == u' ' || (c >= u'\t' && c <= u'\r');
    }
    return c == 0x0085 || c == 0x2028 || c == 0x2029 || u_charType(c) == U_SPACE_SEPARATOR;
}

// Spaces and tabs only: the narrower blank class that a few rules name on purpose (a cue's
// extension cut, the parenthetical test of the input rules). isBlank() also takes the other
// space separators, such as the no-break space.
inline bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}
inline bool isSpaceOrTab(QChar c) {
    return isSpaceOrTab(c.unicode());
}
inline bool isBlank(QChar c) {
    return isBlank(c.unicode());
}
inline bool isWhitespaceOrNewline(QChar c) {
    return isWhitespaceOrNewline(c.unicode());
}

// The text without the characters for which `trims(char16_t)` holds at either end. A text with
// nothing to trim is returned as it is, without a copy.
template <typename Predicate>
QString trimmedBy(const QString& text, Predicate trims) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trims(text.at(begin).unicode())) {
        ++begin;
    }
    while (end > begin && trims(text.at(end - 1).unicode())) {
        --end;
    }
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

// The same as a view into the text, without a copy.
template <typename Predicate>
QStringView trimmedViewBy(QStringView text, Predicate trims) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trims(text[begin].unicode())) {
        ++begin;
    }
    while (end > begin && trims(text[end - 1].unicode())) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

template <typename Predicate>
QString trimmedBy(QStringView text, Predicate trims) {
    return trimmedViewBy(text, trims).toString();
}

// Blanks off both ends; line breaks stay.
inline QString trimmedBlanks(const QString& text) {
    return trimmedBy(text, [](char16_t c) { return isBlank(c); });
}
inline QString trimmedBlanks(QStringView text) {
    return trimmedBy(text, [](char16_t c) { return isBlank(c); });
}

// Spaces and tabs off both ends; other blanks and line breaks stay.
inline QString trimmedSpacesAndTabs(const QString& text) {
    return trimmedBy(text, [](char16_t c) { return isSpaceOrTab(c); });
}
inline QString trimmedSpacesAndTabs(QStringView text) {
    return trimmedBy(text, [](char16_t c) { return isSpaceOrTab(c); });
}

// White space and newlines off both ends.
inline QString trimmedWhitespaceAndNewlines(const QString& text) {
    return trimmedBy(text, [](char16_t c) { return isWhitespaceOrNewline(c); });
}
inline QString trimmedWhitespaceAndNewlines(QStringView text) {
    return trimmedBy(text, [](char16_t c) { return isWhitespaceOrNewline(c); });
}

// True when ICU can address the text (its lengths are 32-bit).
inline bool fitsIcu(QStringView text) {
    return text.size() <= std::numeric_limits<int32_t>::max();
}

// A read-only ICU view of the text's UTF-16 buffer, without a copy; the buffer must outlive the
// view and stay unchanged. Callers check fitsIcu() first.
inline icu::UnicodeString icuAlias(QStringView text) {
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

// The QString holding the UTF-16 code units of an ICU string.
inline QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Full Unicode case mappings of the root locale: no Turkish dotted i, "ß" upper-cases to "SS".
// A text too long for ICU falls back on Qt's mappings, which are locale-independent too.
QString upperCased(QStringView text);
QString lowerCased(QStringView text);
// Whether `upperCased(text) == text`, without building the upper-cased copy.
bool isUpperCased(QStringView text);

// True when every code unit of the text lies below U+0300, where the combining marks begin. Such
// a text is always in canonical composed form, and each of its code units is a user-perceived
// character of its own, but for a carriage return followed by a line feed.
bool liesBelowCombiningMarks(QStringView text);

// The canonical composed form (NFC). A text that is already composed is returned as it is, and
// so is a text ICU cannot normalise.
QString composed(const QString& text);

// Order by Unicode code point of the canonical composed forms: case-sensitive, no locale.
bool composedLess(const QString& a, const QString& b);

// An optional "+" or "-" followed by one or more ASCII digits and nothing else, within the
// signed 64-bit range.
std::optional<std::int64_t> parseDecimalInteger(QStringView text);

// True when the first user-perceived character of the text is exactly the ASCII character `c`.
// An ASCII symbol starts a grapheme cluster that only an extending mark (Extend, ZWJ,
// SpacingMark) can continue.
bool firstCharacterIs(QStringView text, char16_t c);

// Compiles one constant pattern. The sources are fixed, so a failure is a programming error: it
// stops the process with a message that names `owner`. The pattern is deliberately never freed:
// it lives for the whole process and stays usable by code that runs during static destruction.
const icu::RegexPattern* compiledPattern(const char16_t* source, uint32_t flags,
                                         const char* owner = "text");

// True when the text consists of white space and line breaks only (or is empty).
bool isBlankText(QStringView text);

// The pieces of the text between runs of white space and line breaks; no piece is empty.
std::vector<QString> splitAtWhiteSpace(const QString& text);
// The pieces of the text between spaces and hyphens; no piece is empty.
std::vector<QString> splitAtSpacesAndHyphens(const QString& text);

// The code point of the text at `index` (a lone surrogate stands for itself).
char32_t codePointAt(QStringView text, qsizetype index);

// User-perceived characters (extended grapheme clusters, ICU's root rules; a carriage return
// and line feed are one). Without a break iterator, or for a text too long for ICU, every
// code unit but the line feed of a CR LF counts as one character.
//
// Calls `visit(start, end)` for every character of the text, in order (UTF-16 offsets).
void forEachGrapheme(QStringView text, const std::function<void(qsizetype, qsizetype)>& visit);
// The number of user-perceived characters.
qsizetype graphemeCount(QStringView text);
// Offsets of the character boundaries, from 0 to the text's length inclusive.
std::vector<qsizetype> graphemeBoundaries(QStringView text);
// True when the text is exactly one user-perceived character.
bool isSingleGrapheme(QStringView text);

// One regular-expression match: offset and length in UTF-16 units.
struct Match {
    qsizetype location = 0;
    qsizetype length = 0;
    friend bool operator==(const Match&, const Match&) = default;
};
// Every match of `pattern` over the whole text, in order; none for an empty text or one too
// long for ICU.
std::vector<Match> allMatches(const icu::RegexPattern& pattern, QStringView text);
// Whether `text` holds `literal` (not empty); a quick test before a search whose every match
// holds it.
bool containsLiteral(QStringView text, QStringView literal);
// The first match, if any.
std::optional<Match> firstMatch(const icu::RegexPattern& pattern, QStringView text);
// The matches as [start, end) pairs.
std::vector<std::pair<qsizetype, qsizetype>> matchRanges(const icu::RegexPattern& pattern,
                                                         QStringView text);
// The text with every match of the pattern replaced by `replacement` (taken literally).
QString replacingMatches(const icu::RegexPattern& pattern, const QString& text,
                         const QString& replacement);

}  // namespace vivevod::text

#include "model/CanonicalCueName.h"

#include <QtGlobal>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace vivevod {

namespace {

// Blanks: the tab and the Unicode space separators (all of which lie in the BMP).
bool isBlank(char16_t c) {
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// White space and newlines: the blanks, U+000A to U+000D, U+0085 and the line and paragraph
// separators.
bool isBlankOrNewline(char16_t c) {
    return isBlank(c) || (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

template <typename Predicate>
QString trimmed(const QString& text, Predicate isTrimmed) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin).unicode())) {
        ++begin;
    }
    while (end > begin && isTrimmed(text.at(end - 1).unicode())) {
        --end;
    }
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

// True when the last user-perceived character of the text is a lone "^". A caret always starts
// a grapheme cluster of its own unless it follows a prepended concatenation mark.
bool endsWithCaret(const QString& text) {
    const qsizetype n = text.size();
    if (n == 0 || text.at(n - 1) != u'^') {
        return false;
    }
    if (n == 1) {
        return true;
    }
    UChar32 previous = text.at(n - 2).unicode();
    if (U16_IS_TRAIL(previous) && n > 2 && U16_IS_LEAD(text.at(n - 3).unicode())) {
        previous = U16_GET_SUPPLEMENTARY(text.at(n - 3).unicode(), previous);
    }
    return u_getIntPropertyValue(previous, UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_PREPEND;
}

// One trailing parenthetical extension with the white space around it.
const icu::RegexPattern& trailingExtension() {
    static const icu::RegexPattern* const pattern = [] {
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexPattern* compiled = icu::RegexPattern::compile(
            icu::UnicodeString(uR"re(\s*\([^)]*\)\s*$)re"), 0, parseError, status);
        if (U_FAILURE(status) || compiled == nullptr) {
            qFatal("canonicalCueName: cannot compile the extension pattern (%s)",
                   u_errorName(status));
        }
        return compiled;
    }();
    return *pattern;
}

// Removes the trailing extension, if any. The pattern is anchored at the end, so it matches at
// most once and its match runs to the end of the text.
QString withoutTrailingExtension(const QString& text) {
    if (text.size() > std::numeric_limits<int32_t>::max()) {
        return text;
    }
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(trailingExtension().matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return text;
    }
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) {
        return text;
    }
    QString result = text;
    result.remove(start, end - start);
    return result;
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

}  // namespace

QString canonicalCueName(const QString& cue) {
    QString text = trimmed(cue, isBlankOrNewline);
    for (;;) {
        const QString before = text;
        while (endsWithCaret(text)) {
            text.chop(1);
            text = trimmed(text, isBlank);
        }
        text = withoutTrailingExtension(text);
        if (text == before) {
            break;
        }
    }
    return upperCased(text);
}

}  // namespace vivevod

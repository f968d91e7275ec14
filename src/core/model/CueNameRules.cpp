#include "model/CueNameRules.h"

#include "text/ScreenplayText.h"

#include <QtGlobal>

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <memory>

namespace vivevod {

namespace {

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
    if (!text::fitsIcu(text)) {
        return text;
    }
    const icu::UnicodeString input = text::icuAlias(text);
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

}  // namespace

QString cueNameText(QStringView paragraphText, bool startsWithForceMarker) {
    if (startsWithForceMarker && !paragraphText.isEmpty()) {
        paragraphText = paragraphText.sliced(1);
    }
    return text::trimmedWhitespaceAndNewlines(paragraphText);
}

QString canonicalCueName(const QString& cue) {
    QString text = text::trimmedWhitespaceAndNewlines(cue);
    for (;;) {
        const QString before = text;
        while (endsWithCaret(text)) {
            text.chop(1);
            text = text::trimmedBlanks(text);
        }
        text = withoutTrailingExtension(text);
        if (text == before) {
            break;
        }
    }
    return text::upperCased(text);
}

QString resolverCueName(const QString& cue) {
    QString text = cue;
    text.replace(u'^', u' ');
    text = text::trimmedWhitespaceAndNewlines(text);
    text = text::trimmedBy(text, [](char16_t c) { return c == u'*' || c == u'_'; });
    return text::composed(canonicalCueName(text));
}

namespace {

// The two single-loop rules: carets first, then extensions, trimming with `trims` after each
// cut.
template <typename Trims>
QString singleLoopCueName(const QString& cue, Trims trims) {
    QString text = text::trimmedWhitespaceAndNewlines(cue);
    while (text.endsWith(u'^')) {
        text.chop(1);
        text = text::trimmedBy(text, trims);
    }
    while (text.endsWith(u')')) {
        const qsizetype open = text.lastIndexOf(u'(');
        if (open < 0) {
            break;
        }
        text = text::trimmedBy(QStringView(text).left(open), trims);
    }
    return text::upperCased(text);
}

}  // namespace

QString editorCueName(const QString& cue) {
    return singleLoopCueName(cue, [](char16_t c) { return text::isSpaceOrTab(c); });
}

QString highlightCueName(const QString& cue) {
    return singleLoopCueName(cue, [](char16_t c) { return text::isBlank(c); });
}

}  // namespace vivevod

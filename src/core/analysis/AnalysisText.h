#pragma once

#include "text/ScreenplayText.h"

#include <QString>
#include <QStringView>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Text primitives shared by the script analysis services, beyond the common ones of
// text/ScreenplayText.h: white-space splitting, case mapping, user-perceived characters and ICU
// pattern matching over a QString's UTF-16 buffer. Everything here is locale-independent and
// safe to call from any thread.
namespace vivevod::analysis {

// True when the text consists of white space and line breaks only (or is empty).
bool isBlankText(const QString& text);

// The pieces of the text between runs of white space and line breaks; no piece is empty.
std::vector<QString> splitAtWhiteSpace(const QString& text);
// The pieces of the text between spaces and hyphens; no piece is empty.
std::vector<QString> splitAtSpacesAndHyphens(const QString& text);

// Full Unicode case mappings of the root locale (no Turkish dotted i, "ß" upper-cases to "SS"),
// as text::upperCased() and text::lowerCased(); an ASCII text goes through Qt's mapping, which
// gives the same letters and keeps a null text null.
QString upperCased(const QString& text);
QString lowerCased(const QString& text);

// Calls `visit(start, end)` for every user-perceived character (extended grapheme cluster) of
// the text, in order; positions are UTF-16 offsets.
void forEachGrapheme(const QString& text, const std::function<void(qsizetype, qsizetype)>& visit);
// The number of user-perceived characters of the text.
qsizetype graphemeCount(const QString& text);

// The first code point of the text at `index` (a lone surrogate stands for itself).
char32_t codePointAt(const QString& text, qsizetype index);

// Compiles a constant pattern once; a pattern that does not compile is a programming error and
// stops the process. The pattern is never freed.
const icu::RegexPattern* compilePattern(const char16_t* source, uint32_t flags);

// The [start, end) ranges of every match of the pattern over the whole text, in order.
std::vector<std::pair<qsizetype, qsizetype>> matchRanges(const icu::RegexPattern& pattern,
                                                         const QString& text);
// The text with every match of the pattern replaced by `replacement` (taken literally).
QString replacingMatches(const icu::RegexPattern& pattern, const QString& text,
                         const QString& replacement);

// The UTF-8 bytes of the text (an unpaired surrogate becomes a replacement character).
QByteArray utf8Bytes(const QString& text);

}  // namespace vivevod::analysis

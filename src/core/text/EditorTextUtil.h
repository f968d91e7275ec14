#pragma once

#include <QString>
#include <QStringView>

#include <unicode/regex.h>

#include <optional>
#include <vector>

namespace vivevod::edtext {

// Offsets of the grapheme cluster boundaries of `text`, from 0 to its length inclusive.
std::vector<qsizetype> graphemeBoundaries(QStringView text);
// True when `text` is exactly one user-perceived character.
bool isSingleGrapheme(QStringView text);

// Spaces and tabs only.
bool isSpaceOrTab(QChar c);
// Horizontal white space: the tab and the Unicode space separators.
bool isHorizontalWhitespace(QChar c);
// White space and line breaks (the Unicode White_Space property).
bool isWhitespaceOrNewline(QChar c);

QString trimmedSpacesAndTabs(QStringView text);
QString trimmedHorizontalWhitespace(QStringView text);
QString trimmedWhitespaceAndNewlines(QStringView text);

// Locale-independent upper case (ICU root locale).
QString upperCased(const QString& text);

// One regular-expression match: offset and length in UTF-16 units.
struct Match {
    qsizetype location = 0;
    qsizetype length = 0;
};
// Every match of `pattern` in `text`, in order.
std::vector<Match> allMatches(const icu::RegexPattern& pattern, const QString& text);
// The first match, if any.
std::optional<Match> firstMatch(const icu::RegexPattern& pattern, const QString& text);

}  // namespace vivevod::edtext

#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// Character classes and small text helpers shared by the Final Draft reader and writer.
namespace vivevod::fdxtext {

// Blanks: the tab and the Unicode space separators (general category Zs).
bool isBlank(char16_t c);
// White space and newlines: the blanks plus U+000A to U+000D, U+0085 and the Unicode line and
// paragraph separators.
bool isWhitespaceOrNewline(char16_t c);
// The white-space class of the notation's regular expressions ("\s"): tab, line feed, form feed,
// carriage return and every Unicode separator (Zs, Zl, Zp).
bool isPatternSpace(char16_t c);

QString trimmedBlanks(QStringView text);
QString trimmedWhitespaceAndNewlines(QStringView text);
bool isAllWhitespaceAndNewlines(QStringView text);

// Trims white space and newlines from both ends, then turns every run of pattern white space
// into one space.
QString collapsedWhitespace(QStringView text);

// Locale-independent Unicode lower-case mapping.
QString lowercased(QStringView text);

// Puts a backslash before every asterisk, underscore and backslash, so that the text reads as
// itself inside the inline emphasis notation.
QString escapedNotation(QStringView text);

// An optional "+" or "-" followed by one or more ASCII digits and nothing else, within the
// signed 64-bit range.
std::optional<std::int64_t> parseDecimalInteger(QStringView text);

}  // namespace vivevod::fdxtext

#pragma once

#include "text/ScreenplayText.h"

#include <QString>
#include <QStringView>

// Character classes and small text helpers shared by the Final Draft reader and writer.
namespace vivevod::fdxtext {

// The blank and white-space classes, trimming, the case mappings and the integer reader of the
// shared text rules.
using text::isBlank;
using text::isWhitespaceOrNewline;
using text::lowerCased;
using text::parseDecimalInteger;
using text::trimmedBlanks;
using text::trimmedWhitespaceAndNewlines;

// The white-space class of the notation's regular expressions ("\s"): tab, line feed, form feed,
// carriage return and every Unicode separator (Zs, Zl, Zp).
bool isPatternSpace(char16_t c);

bool isAllWhitespaceAndNewlines(QStringView text);

// Trims white space and newlines from both ends, then turns every run of pattern white space
// (line breaks included) into one space.
QString collapsedWhitespace(QStringView text);

// Puts a backslash before every asterisk, underscore and backslash, so that the text reads as
// itself inside the inline emphasis notation.
QString escapedNotation(QStringView text);

// Whether `name` is an attribute name the writer writes: an ASCII letter or "_", then letters,
// digits, "_", "." and "-".
bool isAttributeName(QStringView name);

}  // namespace vivevod::fdxtext

#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// The small text and number rules every stage of the PDF importer applies the same way:
// trimming of spaces and tabs, character counts, lower-case tests, rounding to integer keys and
// medians. Pure functions, callable from any thread.
namespace vivevod::pdfimport {

inline bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}

// The text without spaces and tabs at either end (line breaks stay).
QString trimmedSpacesAndTabs(QStringView text);
// The same, sharing the text's characters when there is nothing to trim (most tokens).
QString trimmedSpacesAndTabs(const QString& text);

// The text without control characters (C0 and C1, DEL) and without the invisible marks that
// change the direction of text (embeddings, overrides, isolates, direction marks), which a PDF's
// text may carry but a script must not; a tab becomes a space. The text itself when it holds
// none of them.
QString withoutControlCharacters(const QString& text);

// User-perceived characters (extended grapheme clusters) of the text.
qsizetype characterCount(const QString& text);

// A cased letter in lower case (general category Ll).
bool isLowerCaseScalar(char32_t scalar);
// Whether the text holds a lower-case character.
bool containsLowerCase(QStringView text);
// The first Unicode scalar of the text; 0 for an empty text.
char32_t firstScalar(QStringView text);
// The last Unicode scalar of the text; 0 for an empty text.
char32_t lastScalar(QStringView text);

// The value rounded to the nearest integer, halves away from zero, as a key: clamped to a range
// any double converts to safely; a value that is not a number gives the lowest key.
std::int64_t roundedKey(double value);

// The element at index count / 2 of the values sorted ascending (the upper median of an even
// count). The values must not be empty; they are sorted in place.
double upperMedian(std::vector<double>& values);

}  // namespace vivevod::pdfimport

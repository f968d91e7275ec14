/*
 * Turns raw PDF text and numbers into forms the importer can compare: trimmed and cleaned strings,
 * single Unicode scalars, integer keys and medians. Trimming and grapheme counting are left to the
 * shared text helpers. The case and scalar functions join a surrogate pair before judging it, so
 * characters outside the 16-bit range count as one. No state is kept between calls, and only
 * upperMedian changes its argument.
 */
#include "pdfimport/PdfImportText.h"

#include "text/ScreenplayText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace vivevod::pdfimport {

QString trimmedSpacesAndTabs(QStringView text) {
    return text::trimmedBy(text, isSpaceOrTab);
}

QString trimmedSpacesAndTabs(const QString& text) {
    return text::trimmedBy(text, isSpaceOrTab);
}

namespace {

bool isControlOrDirectionMark(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString withoutControlCharacters(const QString& text) {
    // Searching for a first hit lets an unaffected string go back as it is, without a character by
    // character rebuild.
    const auto found = std::find_if(text.cbegin(), text.cend(),
                                    [](QChar c) { return isControlOrDirectionMark(c.unicode()); });
    if (found == text.cend()) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The tab is tested first because it lies below 0x20 and would otherwise be dropped. A
        // line feed is dropped with nothing in its place, so "A\nB" becomes "AB".
        if (c == u'\t') {
            out += u' ';
        } else if (!isControlOrDirectionMark(c.unicode())) {
            out += c;
        }
    }
    return out;
}

qsizetype characterCount(const QString& text) {
    return text::graphemeCount(text);
}

bool isLowerCaseScalar(char32_t scalar) {
    if (scalar < 0x80) {
        return scalar >= U'a' && scalar <= U'z';
    }
    return u_charType(UChar32(scalar)) == U_LOWERCASE_LETTER;
}

bool containsLowerCase(QStringView text) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t scalar = text[i].unicode();
        // A surrogate without its partner fails this test and is judged alone, which does not
        // count as lower case.
        if (QChar::isHighSurrogate(scalar) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(char16_t(scalar), text[i + 1].unicode());
            ++i;
        }
        if (isLowerCaseScalar(scalar)) {
            return true;
        }
    }
    return false;
}

char32_t firstScalar(QStringView text) {
    if (text.isEmpty()) {
        return 0;
    }
    const QChar first = text.front();
    if (first.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(first, text[1]);
    }
    return first.unicode();
}

char32_t lastScalar(QStringView text) {
    if (text.isEmpty()) {
        return 0;
    }
    const QChar last = text.back();
    if (last.isLowSurrogate() && text.size() > 1 && text[text.size() - 2].isHighSurrogate()) {
        return QChar::surrogateToUcs4(text[text.size() - 2], last);
    }
    return last.unicode();
}

std::int64_t roundedKey(double value) {
    constexpr double limit = 4.0e18;
    // NaN has to be caught before the clamp, which would let it through to an integer conversion
    // that is undefined for it.
    if (std::isnan(value)) {
        return std::int64_t(-limit);
    }
    return std::int64_t(std::round(std::clamp(value, -limit, limit)));
}

// nth_element puts the middle element in its sorted place but leaves the rest only partitioned, so
// the caller's order is lost. For {4, 1, 3, 2} the middle index is 2 and the result 3.
double upperMedian(std::vector<double>& values) {
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace vivevod::pdfimport

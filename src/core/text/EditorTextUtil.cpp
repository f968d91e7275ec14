/*
 * Finds grapheme boundaries, classifies and trims white space, upper-cases text and runs ICU
 * regular expressions. Offsets count UTF-16 units, so they can index a QString directly. The trims
 * share one routine and differ only in the character test handed to it. ICU lengths are 32-bit, so
 * longer text is turned away before the cast: upper-casing goes to Qt instead, and the searches
 * report no match.
 */
#include "text/EditorTextUtil.h"

#include <QTextBoundaryFinder>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <limits>
#include <memory>

namespace vivevod::edtext {

namespace {

// Control characters are kept out because CR LF is one cluster of two units, which only the
// boundary finder would keep together.
bool isSimpleText(QStringView text) {
    // Printable ASCII without combining sequences: every code unit is one grapheme.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<qsizetype> graphemeBoundaries(QStringView text) {
    std::vector<qsizetype> boundaries;
    boundaries.reserve(std::size_t(text.size()) + 1);
    if (isSimpleText(text)) {
        for (qsizetype i = 0; i <= text.size(); ++i) {
            boundaries.push_back(i);
        }
        return boundaries;
    }
    boundaries.push_back(0);
    if (text.isEmpty()) {
        return boundaries;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    // The finder starts at 0, already recorded, so each step adds the end of one cluster until -1
    // tells that none is left.
    while (finder.toNextBoundary() != -1) {
        boundaries.push_back(finder.position());
    }
    if (boundaries.back() != text.size()) {
        boundaries.push_back(text.size());
    }
    return boundaries;
}

bool isSingleGrapheme(QStringView text) {
    if (text.isEmpty()) {
        return false;
    }
    // A lone unit is one cluster whatever it is; longer text is one when its only boundaries are 0
    // and its length.
    if (text.size() == 1) {
        return true;
    }
    return graphemeBoundaries(text).size() == 2;
}

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isHorizontalWhitespace(QChar c) {
    // One UTF-16 unit is enough for the test, as the Unicode space separators all lie in the basic
    // plane; the no-break space is among them.
    return c == QLatin1Char('\t') || u_charType(c.unicode()) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(QChar c) {
    return u_isUWhiteSpace(c.unicode());
}

namespace {

template <typename Pred>
QString trimmedBy(QStringView text, Pred pred) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && pred(text.at(begin))) {
        ++begin;
    }
    // When the whole text matches, `begin` has reached `end` by now, so this loop does nothing and
    // the result is empty.
    while (end > begin && pred(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin).toString();
}

}  // namespace

QString trimmedSpacesAndTabs(QStringView text) {
    return trimmedBy(text, isSpaceOrTab);
}

QString trimmedHorizontalWhitespace(QStringView text) {
    return trimmedBy(text, isHorizontalWhitespace);
}

QString trimmedWhitespaceAndNewlines(QStringView text) {
    return trimmedBy(text, isWhitespaceOrNewline);
}

QString upperCased(const QString& text) {
    if (text.size() > std::numeric_limits<int32_t>::max()) {
        return text.toUpper();
    }
    // This constructor copies, so mapping in place leaves `text` alone. The result can be longer
    // than the input ("ß" becomes "SS"), hence the length is read back from `u`.
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()),
                         static_cast<int32_t>(text.size()));
    u.toUpper(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

std::vector<Match> allMatches(const icu::RegexPattern& pattern, const QString& text) {
    std::vector<Match> out;
    if (text.isEmpty() || text.size() > std::numeric_limits<int32_t>::max()) {
        return out;
    }
    // Wraps the characters of `text` without copying them. The matcher in turn refers to `input`,
    // so both must outlive it.
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status)) {
        return out;
    }
    // ICU steps past an empty match by itself, so the loop ends; an error ends it too and keeps
    // the matches found so far.
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status)) {
            break;
        }
        out.push_back(Match{start, end - start});
    }
    return out;
}

std::optional<Match> firstMatch(const icu::RegexPattern& pattern, const QString& text) {
    if (text.isEmpty() || text.size() > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    if (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_SUCCESS(status)) {
            return Match{start, end - start};
        }
    }
    return std::nullopt;
}

}  // namespace vivevod::edtext

/*
 * Maps case, composes and orders text, parses integers, splits text, finds grapheme clusters and
 * runs regular expressions, with ICU behind the Unicode rules. Case mapping, composition and the
 * cluster walk try a cheap pass first and call ICU only for text that needs it. The cluster walk
 * uses one break iterator per thread, and the match ranges and replacements are built on
 * allMatches(). When ICU fails, composed() hands back its input, whereas a built-in pattern that
 * does not compile ends the process.
 */
#include "text/ScreenplayText.h"

#include <QList>
#include <QtGlobal>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace vivevod::text {

namespace {

// Calls `visit` with each code point of the text (a lone surrogate as itself) until it answers
// false; returns whether every call answered true.
template <typename Visit>
bool allCodePoints(QStringView text, Visit visit) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // Joins a surrogate pair into one code point and skips its second half; a high surrogate
        // at the very end stays on its own.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        }
        if (!visit(c)) {
            return false;
        }
    }
    return true;
}

// True when no character outside ASCII changes under the mapping, so that mapping the ASCII
// letters alone gives the full result (the root locale's mappings are free of context there).
bool onlyAsciiChanges(QStringView text, bool upper) {
    // A character already in the wanted case does not count: "cafÉ" can be upper-cased through its
    // ASCII letters alone, while "café" needs ICU.
    const UProperty changes = upper ? UCHAR_CHANGES_WHEN_UPPERCASED : UCHAR_CHANGES_WHEN_LOWERCASED;
    return allCodePoints(text, [changes](char32_t c) {
        return c < 0x80 || !u_hasBinaryProperty(UChar32(c), changes);
    });
}

QString caseMapped(QStringView text, bool upper) {
    if (text.isEmpty()) {
        return text.toString();  // a null text stays null
    }
    // Most script lines hold nothing but ASCII letters that change.
    if (onlyAsciiChanges(text, upper)) {
        // Here one unit maps to one unit ('a' is 97, 'A' is 65), so the length is known and the
        // loop fills every unit of the uninitialised string.
        QString mapped(text.size(), Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(mapped.data());
        for (const QChar c : text) {
            char16_t u = c.unicode();
            if (upper && u >= u'a' && u <= u'z') {
                u = char16_t(u - 32);
            } else if (!upper && u >= u'A' && u <= u'Z') {
                u = char16_t(u + 32);
            }
            *out++ = u;
        }
        return mapped;
    }
    // From here on the length may change, as when "ß" becomes "SS". Text that fitsIcu() refuses
    // goes to Qt's mapping instead.
    if (!fitsIcu(text)) {
        return upper ? text.toString().toUpper() : text.toString().toLower();
    }
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()),
                         static_cast<int32_t>(text.size()));
    if (upper) {
        u.toUpper(icu::Locale::getRoot());
    } else {
        u.toLower(icu::Locale::getRoot());
    }
    return fromIcu(u);
}

}  // namespace

QString upperCased(QStringView text) {
    return caseMapped(text, true);
}

QString lowerCased(QStringView text) {
    return caseMapped(text, false);
}

// Text without letters, the empty text included, counts as upper-cased: "12" passes, "Int." does
// not.
bool isUpperCased(QStringView text) {
    if (!fitsIcu(text)) {
        return upperCased(text) == text;
    }
    // Case mappings are closed under canonical equivalence, so a text equals its upper-cased
    // form exactly when none of its characters changes when upper-cased.
    return allCodePoints(text, [](char32_t c) {
        if (c < 0x80) {
            return !(c >= U'a' && c <= U'z');
        }
        return !u_hasBinaryProperty(UChar32(c), UCHAR_CHANGES_WHEN_UPPERCASED);
    });
}

// The gate for the cheap passes: U+0300 is the first combining mark, so text below it is already
// composed and its only cluster longer than one unit is CR LF. Surrogates lie above and fail the
// test.
bool liesBelowCombiningMarks(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x0300; });
}

// Gives the NFC form, in which "e" followed by U+0301 becomes the single "é". When there is
// nothing to change, or ICU fails, the text itself comes back.
QString composed(const QString& text) {
    if (liesBelowCombiningMarks(text) || !fitsIcu(text)) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return text;
    }
    const icu::UnicodeString input = icuAlias(text);
    if (nfc->isNormalized(input, status) || U_FAILURE(status)) {
        return text;
    }
    const icu::UnicodeString output = nfc->normalize(input, status);
    if (U_FAILURE(status)) {
        return text;
    }
    return fromIcu(output);
}

// Compares code points, as UTF-16 units would order differently: U+FF21 comes before U+1D400 here,
// though the latter's first unit, 0xD835, is the smaller.
bool composedLess(const QString& a, const QString& b) {
    const QList<uint> ua = composed(a).toUcs4();
    const QList<uint> ub = composed(b).toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// Takes an optional sign and then ASCII digits up to the end of the text; white space, a sign
// alone, the empty text and a value out of range give nothing.
std::optional<std::int64_t> parseDecimalInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulate as a negative number so that the minimum of the range is reachable.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        // Checked before multiplying, so nothing overflows. Division rounds toward zero: after
        // -922337203685477580, the digit 8 gives that same number as the bound and is taken,
        // reaching the minimum, while 9 gives -922337203685477579 and is refused.
        if (value < (min + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so "9223372036854775808" is refused without a
        // minus sign and accepted with one.
        if (value == min) {
            return std::nullopt;
        }
        return -value;
    }
    return value;
}

// Tells whether `c` stands as a character of its own at the start: a "*" followed by U+0301 forms
// another character and does not count.
bool firstCharacterIs(QStringView text, char16_t c) {
    if (text.isEmpty() || text[0].unicode() != c) {
        return false;
    }
    if (text.size() == 1) {
        return true;
    }
    char32_t next = text[1].unicode();
    // Nothing below the combining diacritical marks continues a cluster.
    if (next < 0x0300) {
        return true;
    }
    // Code points beyond the basic plane can extend a cluster too (U+E0100, a variation selector),
    // so the pair is decoded before the lookup.
    if (QChar::isHighSurrogate(next) && text.size() > 2 && text[2].isLowSurrogate()) {
        next = QChar::surrogateToUcs4(text[1], text[2]);
    }
    switch (u_getIntPropertyValue(static_cast<UChar32>(next), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
        case U_GCB_EXTEND:
        case U_GCB_ZWJ:
        case U_GCB_SPACING_MARK:
            return false;
        default:
            return true;
    }
}

// The caller owns the returned pattern, which is never null, as qFatal() ends the process on
// failure.
const icu::RegexPattern* compiledPattern(const char16_t* source, uint32_t flags,
                                         const char* owner) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexPattern* pattern =
        icu::RegexPattern::compile(icu::UnicodeString(source), flags, parseError, status);
    if (U_FAILURE(status) || pattern == nullptr) {
        qFatal("%s: cannot compile a built-in pattern (%s at offset %d)", owner,
               u_errorName(status), int(parseError.offset));
    }
    return pattern;
}

bool isBlankText(QStringView text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return isWhitespaceOrNewline(c.unicode()); });
}

std::vector<QString> splitAtWhiteSpace(const QString& text) {
    std::vector<QString> pieces;
    // The offset of the piece being read, or -1 between pieces, so that repeated, leading or
    // trailing white space yields no empty piece.
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isWhitespaceOrNewline(text.at(i).unicode())) {
            if (start >= 0) {
                pieces.push_back(text.mid(start, i - start));
                start = -1;
            }
        } else if (start < 0) {
            start = i;
        }
    }
    if (start >= 0) {
        pieces.push_back(text.mid(start));
    }
    return pieces;
}

std::vector<QString> splitAtSpacesAndHyphens(const QString& text) {
    std::vector<QString> pieces;
    qsizetype start = 0;
    // Runs one past the last unit so that the end closes a piece like a separator; the size test
    // comes first to keep at() in range. In "a--b" the second hyphen finds `i` equal to `start`
    // and adds nothing.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text.at(i) == u' ' || text.at(i) == u'-') {
            if (i > start) {
                pieces.push_back(text.mid(start, i - start));
            }
            start = i + 1;
        }
    }
    return pieces;
}

// `index` must lie inside the text; on the second half of a pair the answer is that low surrogate
// alone.
char32_t codePointAt(QStringView text, qsizetype index) {
    const char16_t c = text[index].unicode();
    if (QChar::isHighSurrogate(c) && index + 1 < text.size() &&
        QChar::isLowSurrogate(text[index + 1].unicode())) {
        return QChar::surrogateToUcs4(c, text[index + 1].unicode());
    }
    return c;
}

namespace {

// One character break iterator per thread, created on first use.
icu::BreakIterator* characterIterator() {
    // A failed creation is remembered as null and not tried again on this thread;
    // forEachGrapheme() then steps without ICU.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            created.reset();
        }
        return created;
    }();
    return iterator.get();
}

}  // namespace

// Calls `visit` with the start and end of each cluster, in order. The iterator is shared within
// the thread, so `visit` must not start another walk of its own.
void forEachGrapheme(QStringView text, const std::function<void(qsizetype, qsizetype)>& visit) {
    if (text.isEmpty()) {
        return;
    }
    icu::BreakIterator* iterator = characterIterator();
    if (liesBelowCombiningMarks(text) || iterator == nullptr || !fitsIcu(text)) {
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype width =
                (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
            visit(i, i + width);
            i += width;
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    // Wraps the text without copying; its indexes are UTF-16 offsets, so the iterator's boundaries
    // are passed on as they are.
    utext_openUChars(&utext, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    iterator->setText(&utext, status);
    if (U_SUCCESS(status)) {
        int32_t start = iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
             end = iterator->next()) {
            visit(start, end);
            start = end;
        }
    }
    utext_close(&utext);
}

qsizetype graphemeCount(QStringView text) {
    if (liesBelowCombiningMarks(text)) {
        // Each CR LF takes one off the length: "a", CR, LF, "b" has 4 units and 3 clusters.
        qsizetype count = text.size();
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == u'\r' && text[i + 1] == u'\n') {
                --count;
            }
        }
        return count;
    }
    qsizetype count = 0;
    forEachGrapheme(text, [&count](qsizetype, qsizetype) { ++count; });
    return count;
}

std::vector<qsizetype> graphemeBoundaries(QStringView text) {
    std::vector<qsizetype> boundaries;
    boundaries.reserve(std::size_t(text.size()) + 1);
    boundaries.push_back(0);
    // A CR rules out the cheap pass, as it may begin a CR LF, which has no boundary inside.
    if (liesBelowCombiningMarks(text) && !text.contains(u'\r')) {
        for (qsizetype i = 1; i <= text.size(); ++i) {
            boundaries.push_back(i);
        }
        return boundaries;
    }
    forEachGrapheme(text, [&boundaries](qsizetype, qsizetype end) { boundaries.push_back(end); });
    return boundaries;
}

bool isSingleGrapheme(QStringView text) {
    if (text.size() <= 1) {
        return text.size() == 1;
    }
    return graphemeCount(text) == 1;
}

std::vector<Match> allMatches(const icu::RegexPattern& pattern, QStringView text) {
    std::vector<Match> out;
    if (text.isEmpty() || !fitsIcu(text)) {
        return out;
    }
    const icu::UnicodeString input = icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status)) {
        return out;
    }
    // An empty match does not hold the loop up, since ICU moves on by itself; an error ends it
    // with the matches found so far.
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

// `literal` must not be empty, as its first character is read.
bool containsLiteral(QStringView text, QStringView literal) {
    // The first character is looked for alone (a vectorised scan), the rest compared where it
    // is found.
    const QChar first = literal.front();
    // Negative when the literal is longer than the text, which ends the loop at once. For "DAY" in
    // "INT. DAY" it is 8 - 3 = 5, just where the match begins.
    const qsizetype last = text.size() - literal.size();
    for (qsizetype at = text.indexOf(first); at >= 0 && at <= last;
         at = text.indexOf(first, at + 1)) {
        if (text.mid(at, literal.size()) == literal) {
            return true;
        }
    }
    return false;
}

std::optional<Match> firstMatch(const icu::RegexPattern& pattern, QStringView text) {
    if (text.isEmpty() || !fitsIcu(text)) {
        return std::nullopt;
    }
    const icu::UnicodeString input = icuAlias(text);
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

std::vector<std::pair<qsizetype, qsizetype>> matchRanges(const icu::RegexPattern& pattern,
                                                         QStringView text) {
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (const Match& m : allMatches(pattern, text)) {
        ranges.emplace_back(m.location, m.location + m.length);
    }
    return ranges;
}

// The replacement goes in literally; a "$1" in it is not expanded.
QString replacingMatches(const icu::RegexPattern& pattern, const QString& text,
                         const QString& replacement) {
    const std::vector<Match> matches = allMatches(pattern, text);
    if (matches.empty()) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    // Matches come in order and do not overlap, so `copied` only moves forward. Replacing "--" by
    // "-" in "a--b" appends "a" and "-", sets `copied` to 3, and leaves "b" for the tail.
    for (const Match& m : matches) {
        result.append(QStringView(text).mid(copied, m.location - copied));
        result.append(replacement);
        copied = m.location + m.length;
    }
    result.append(QStringView(text).mid(copied));
    return result;
}

}  // namespace vivevod::text

// The character scans of the Fountain reader: white space and line terminators as the
// notation's patterns see them, the linear scans that stand in for patterns that would backtrack
// (centred text, scene numbers, extensions, headings, page breaks, cue shapes), the boneyard
// removal and the cutting of a text into lines.
#include "fountain/FountainImporter.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace vivevod {

// ---------------------------------------------------------------------------------------------
// Text helpers

namespace fountaintext {

bool isPatternSpace(char16_t c) {
    if (c < 0x80) {
        return (c >= 0x09 && c <= 0x0D) || c == u' ';
    }
    return u_isUWhiteSpace(c);
}

bool containsLetterAToZ(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z') {
            return true;
        }
    }
    return false;
}

bool search(const icu::RegexPattern& pattern, QStringView text) {
    if (!text::fitsIcu(text)) {
        return false;
    }
    struct Cached {
        const icu::RegexPattern* pattern;
        std::unique_ptr<icu::RegexMatcher> matcher;
    };
    thread_local std::vector<Cached> cache;
    thread_local const icu::UnicodeString nothing;

    const icu::UnicodeString input = text::icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher* matcher = nullptr;
    for (const Cached& entry : cache) {
        if (entry.pattern == &pattern) {
            matcher = entry.matcher.get();
            break;
        }
    }
    if (matcher == nullptr) {
        std::unique_ptr<icu::RegexMatcher> created(pattern.matcher(input, status));
        if (U_FAILURE(status) || !created) {
            return false;
        }
        matcher = created.get();
        cache.push_back({&pattern, std::move(created)});
    } else {
        matcher->reset(input);
    }
    const bool found = matcher->find(status);
    // Let go of the input, which dies with this call.
    matcher->reset(nothing);
    return U_SUCCESS(status) && found;
}

namespace {

// Line terminators as the patterns' "." and "$" see them.
bool isLineTerminator(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The index just past the last character before `end` that is not pattern white space.
qsizetype skipSpaceBackward(QStringView s, qsizetype end) {
    while (end > 0 && isPatternSpace(s[end - 1].unicode())) {
        --end;
    }
    return end;
}

}  // namespace

// FountainPatterns::center decided by one scan: ">" first, "<" as the last
// character before trailing white space, and between them some text that holds no line
// terminator once its leading and trailing white space are set aside.
bool matchesCenter(QStringView s) {
    if (s.isEmpty() || s[0] != u'>') {
        return false;
    }
    // After the "<" only white space may follow (every line terminator is white space).
    const qsizetype afterLess = skipSpaceBackward(s, s.size());
    if (afterLess < 2 || s[afterLess - 1] != u'<') {
        return false;
    }
    const qsizetype less = afterLess - 1;
    qsizetype a = 1;
    qsizetype b = less;
    while (a < b && isPatternSpace(s[a].unicode())) {
        ++a;
    }
    while (b > a && isPatternSpace(s[b - 1].unicode())) {
        --b;
    }
    if (a < b) {
        // The text between the white space must lie on one line.
        for (qsizetype k = a; k < b; ++k) {
            if (isLineTerminator(s[k].unicode())) {
                return false;
            }
        }
        return true;
    }
    // Only white space between the marks: one character of it that is not a line terminator
    // serves as the text.
    for (qsizetype k = 1; k < less; ++k) {
        if (!isLineTerminator(s[k].unicode())) {
            return true;
        }
    }
    return false;
}

// The closing "#" is the last character before trailing white space, the opening one the "#"
// before it, and white space must precede the opening one.
std::optional<SceneNumberMatch> findSceneNumber(QStringView s) {
    const qsizetype afterClose = skipSpaceBackward(s, s.size());
    if (afterClose < 1 || s[afterClose - 1] != u'#') {
        return std::nullopt;
    }
    const qsizetype close = afterClose - 1;
    const qsizetype open = close > 0 ? s.first(close).lastIndexOf(u'#') : -1;
    if (open < 1 || open + 1 >= close || !isPatternSpace(s[open - 1].unicode())) {
        return std::nullopt;
    }
    qsizetype start = open - 1;
    while (start > 0 && isPatternSpace(s[start - 1].unicode())) {
        --start;
    }
    return SceneNumberMatch{start, s.sliced(open + 1, close - open - 1)};
}

QStringView withoutTrailingExtension(QStringView s) {
    const qsizetype afterClose = skipSpaceBackward(s, s.size());
    if (afterClose < 1 || s[afterClose - 1] != u')') {
        return s;
    }
    const qsizetype close = afterClose - 1;
    // The extension may not hold ")"; the leftmost "(" after the previous ")" opens it.
    qsizetype open = -1;
    for (qsizetype k = close - 1; k >= 0 && s[k] != u')'; --k) {
        if (s[k] == u'(') {
            open = k;
        }
    }
    if (open < 0) {
        return s;
    }
    qsizetype start = open;
    while (start > 0 && isPatternSpace(s[start - 1].unicode())) {
        --start;
    }
    return s.first(start);
}

qsizetype lengthWithoutTrailingSpace(QStringView text) {
    return skipSpaceBackward(text, text.size());
}

QString removingTrailingExtension(QStringView s) {
    return withoutTrailingExtension(s).toString();
}

const icu::RegexPattern* compileConstantPattern(const char16_t* source, uint32_t flags) {
    return text::compiledPattern(source, flags, "Fountain");
}

}  // namespace fountaintext

// ---------------------------------------------------------------------------------------------
// Scene headings and page breaks

namespace {

using namespace fountaintext;

// "^(?:OMIT\s+)?(?:INT|EXT|EST|I/E|INT/EXT|INT./EXT.)[.\s]", case-insensitive: the start of a
// natural scene heading. Linear: every branch is decided within a few characters.
const icu::RegexPattern& naturalHeadingPattern() {
    static const icu::RegexPattern* const pattern = compileConstantPattern(
        uR"re(^(?:OMIT\s+)?(?:INT|EXT|EST|I\/E|INT\/EXT|INT\.\/EXT\.)[\.\s])re",
        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

// What a scan can tell of a text on its own: yes, no, or that a character that matters is not
// ASCII, where only the pattern knows (case folding maps some other letters onto ASCII ones).
enum class Scan { no, yes, unsure };

// The upper-case ASCII word at `i`, matched without regard to ASCII case: the end, or -1 for no
// match, or -2 for a character that is not ASCII.
qsizetype matchWordIgnoringCase(QStringView s, qsizetype i, std::u16string_view word) {
    for (const char16_t w : word) {
        if (i >= s.size()) {
            return -1;
        }
        const char16_t c = s[i].unicode();
        if (c >= 0x80) {
            return -2;
        }
        if ((c >= u'a' && c <= u'z' ? char16_t(c - 32) : c) != w) {
            return -1;
        }
        ++i;
    }
    return i;
}

// "(?:INT|EXT|EST|I/E|INT/EXT|INT./EXT.)[.\s]" at `i`, case-insensitive.
Scan scanHeadingWord(QStringView s, qsizetype i) {
    Scan result = Scan::no;
    for (const std::u16string_view word :
         {u"INT", u"EXT", u"EST", u"I/E", u"INT/EXT", u"INT./EXT."}) {
        const qsizetype end = matchWordIgnoringCase(s, i, word);
        if (end == -2) {
            result = Scan::unsure;
            continue;
        }
        if (end < 0 || end >= s.size()) {
            continue;
        }
        const char16_t c = s[end].unicode();
        if (c >= 0x80) {
            result = Scan::unsure;
        } else if (c == u'.' || isPatternSpace(c)) {
            return Scan::yes;
        }
    }
    return result;
}

// Whether the first two characters can open a natural heading: every word of the pattern starts
// with "IN", "I/", "EX", "ES" or "OM" (either case). Where one of them is not ASCII the scan
// decides.
bool canOpenNaturalHeading(QStringView s) {
    if (s.size() < 2) {
        return false;
    }
    const char16_t first = s[0].unicode();
    const char16_t second = s[1].unicode();
    if (first >= 0x80 || second >= 0x80) {
        return true;
    }
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    switch (lower(first)) {
        case u'i':
            return lower(second) == u'n' || second == u'/';
        case u'e':
            return lower(second) == u'x' || lower(second) == u's';
        case u'o':
            return lower(second) == u'm';
        default:
            return false;
    }
}

// "^(?:OMIT\s+)?" and the heading word.
Scan scanNaturalHeading(QStringView s) {
    if (!canOpenNaturalHeading(s)) {
        return Scan::no;
    }
    const Scan plain = scanHeadingWord(s, 0);
    if (plain == Scan::yes) {
        return plain;
    }
    const qsizetype omit = matchWordIgnoringCase(s, 0, u"OMIT");
    if (omit == -2) {
        return Scan::unsure;
    }
    if (omit < 0) {
        return plain;
    }
    qsizetype i = omit;
    while (i < s.size() && s[i].unicode() < 0x80 && isPatternSpace(s[i].unicode())) {
        ++i;
    }
    if (i < s.size() && s[i].unicode() >= 0x80) {
        return Scan::unsure;
    }
    if (i == omit) {
        return plain;
    }
    const Scan afterOmit = scanHeadingWord(s, i);
    return afterOmit == Scan::no ? plain : afterOmit;
}

}  // namespace

bool fountaintext::isPageBreakLine(QStringView t) {
    if (t.size() < 3 || t[0] != u'=' || t[1] != u'=' || t[2] != u'=') {
        return false;
    }
    qsizetype i = 3;
    while (i < t.size() && t[i] == u'=') {
        ++i;
    }
    while (i < t.size() && isPatternSpace(t[i].unicode())) {
        ++i;
    }
    return i == t.size();
}

// The key runs to the first colon and holds at least one character.
bool fountaintext::isTitleKeyWithValue(QStringView t) {
    const qsizetype colon = t.indexOf(u':');
    if (colon < 1 || colon + 1 >= t.size() || !isPatternSpace(t[colon + 1].unicode())) {
        return false;
    }
    for (qsizetype i = colon + 2; i < t.size(); ++i) {
        if (!isPatternSpace(t[i].unicode())) {
            return true;
        }
    }
    return false;
}

bool fountaintext::isTitleKeyAlone(QStringView t) {
    const qsizetype colon = t.indexOf(u':');
    return colon >= 1 && lengthWithoutTrailingSpace(t.sliced(colon + 1)) == 0;
}

bool fountaintext::startsNaturalHeading(QStringView text) {
    const Scan scan = scanNaturalHeading(text);
    return scan == Scan::yes || (scan == Scan::unsure && search(naturalHeadingPattern(), text));
}

// ---------------------------------------------------------------------------------------------
// Cue shapes, boneyards and lines

namespace {

// The classes of the cue shape.
bool inNameClass(char16_t c) {  // [A-Z \.\-'’]
    return (c >= u'A' && c <= u'Z') || c == u' ' || c == u'.' || c == u'-' || c == u'\'' ||
           c == u'\u2019';
}
bool inNumberClass(char16_t c) {  // [A-Z0-9\.\-]
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
}
bool inExtensionClass(char16_t c) {  // [A-Z0-9 \.\-'’/]
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' || c == u'.' ||
           c == u'-' || c == u'\'' || c == u'\u2019' || c == u'/';
}

qsizetype skipPatternSpace(QStringView s, qsizetype i) {
    while (i < s.size() && isPatternSpace(s[i].unicode())) {
        ++i;
    }
    return i;
}

// "\s*+#\s*+[A-Z0-9\.\-]++" at `i`: the end of the match, or -1.
qsizetype matchCueNumber(QStringView s, qsizetype i) {
    i = skipPatternSpace(s, i);
    if (i >= s.size() || s[i] != u'#') {
        return -1;
    }
    i = skipPatternSpace(s, i + 1);
    const qsizetype start = i;
    while (i < s.size() && inNumberClass(s[i].unicode())) {
        ++i;
    }
    return i > start ? i : -1;
}

// "\s*+\([A-Z0-9 \.\-'’/]++\)" at `i`: the end of the match, or -1.
qsizetype matchCueExtension(QStringView s, qsizetype i) {
    i = skipPatternSpace(s, i);
    if (i >= s.size() || s[i] != u'(') {
        return -1;
    }
    const qsizetype start = ++i;
    while (i < s.size() && inExtensionClass(s[i].unicode())) {
        ++i;
    }
    if (i == start || i >= s.size() || s[i] != u')') {
        return -1;
    }
    return i + 1;
}

// "\s*+\^?\s*+$" at `i` ("$" at the very end: the possessive runs leave no line terminator).
bool matchCueEnd(QStringView s, qsizetype i) {
    i = skipPatternSpace(s, i);
    if (i == s.size()) {
        return true;
    }
    return s[i] == u'^' && skipPatternSpace(s, i + 1) == s.size();
}

// "(?:\s*+\([A-Z0-9 \.\-'’/]++\)){0,2}" then the end, at `i`, trying each count.
bool matchCueExtensionsAndEnd(QStringView s, qsizetype i) {
    if (matchCueEnd(s, i)) {
        return true;
    }
    const qsizetype one = matchCueExtension(s, i);
    if (one < 0) {
        return false;
    }
    if (matchCueEnd(s, one)) {
        return true;
    }
    const qsizetype two = matchCueExtension(s, one);
    return two >= 0 && matchCueEnd(s, two);
}

}  // namespace

// FountainPatterns::cueLineShape decided by scans. Every run in the pattern is possessive, so
// the only choices are whether the optional number is there and how many extensions follow
// (none, one or two); each is tried, which keeps the scan linear.
bool FountainImporter::matchesCueLineShape(QStringView s) {
    if (s.isEmpty() || s[0].unicode() < u'A' || s[0].unicode() > u'Z') {
        return false;
    }
    qsizetype i = 1;
    while (i < s.size() && inNameClass(s[i].unicode())) {
        ++i;
    }
    const qsizetype number = matchCueNumber(s, i);
    return (number >= 0 && matchCueExtensionsAndEnd(s, number)) || matchCueExtensionsAndEnd(s, i);
}

namespace {

// Where the two characters `a` `b` first stand together at or after `from`, or -1. Both are
// compared eight positions at a time, so a text with many an `a` alone costs no more.
qsizetype indexOfPair(QStringView text, char16_t a, char16_t b, qsizetype from) {
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(a));
    const __m128i second = _mm_set1_epi16(short(b));
    for (; i + 9 <= size; i += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 1));
        const int mask = _mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(here, first), _mm_cmpeq_epi16(next, second)));
        if (mask != 0) {
            return i + std::countr_zero(unsigned(mask)) / 2;
        }
    }
#endif
    for (; i + 1 < size; ++i) {
        if (units[i] == a && units[i + 1] == b) {
            return i;
        }
    }
    return -1;
}

}  // namespace

QString FountainImporter::strippingBoneyard(const QString& text) {
    qsizetype open = indexOfPair(text, u'/', u'*', 0);
    if (open < 0) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    while (open >= 0) {
        const qsizetype close = indexOfPair(text, u'*', u'/', open + 2);
        if (close < 0) {
            // No later "*/": neither this "/*" nor any after it closes.
            break;
        }
        result.append(QStringView(text).sliced(copied, open - copied));
        copied = close + 2;
        // A "/" left before the removed span and a "*" after it make a new "/*". It opens a
        // boneyard too, so that reading the result again removes nothing more.
        while (copied < text.size() && text[copied] == u'*' && result.endsWith(u'/')) {
            const qsizetype joinedClose = indexOfPair(text, u'*', u'/', copied + 1);
            if (joinedClose < 0) {
                break;
            }
            result.chop(1);
            copied = joinedClose + 2;
        }
        open = indexOfPair(text, u'/', u'*', copied);
    }
    result.append(QStringView(text).sliced(copied));
    return result;
}

// The feeds are found sixteen positions at a time. Most steps hold no feed or one, and those
// write their slot without a branch that depends on the text (a step without a feed writes one
// that is not counted); only a step with two or more feeds loops. A step finds at most sixteen
// feeds, so the room for them is made before a run of steps, never inside one.
LineFeeds fountaintext::findLineFeeds(QStringView text) {
    LineFeeds feeds;
    const char16_t* const units = text.utf16();
    const qsizetype size = text.size();
    std::vector<qsizetype>& at = feeds.at;
    // Room for lines of about forty characters, grown when it runs short.
    at.resize(std::size_t(size / 40 + 32));
    qsizetype count = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi16(short(u'\n'));
    const __m128i asterisk = _mm_set1_epi16(short(u'*'));
    while (i + 16 <= size) {
        if (qsizetype(at.size()) - count < 16) {
            at.resize(at.size() * 2);
        }
        qsizetype* const found = at.data();
        const qsizetype steps = std::min((size - i) / 16, (qsizetype(at.size()) - count) / 16);
        const qsizetype stop = i + 16 * steps;
        // Kept apart from the growing, so that it stays in a register.
        __m128i asterisks = _mm_setzero_si128();
        for (; i < stop; i += 16) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
            asterisks = _mm_or_si128(asterisks, _mm_or_si128(_mm_cmpeq_epi16(low, asterisk),
                                                             _mm_cmpeq_epi16(high, asterisk)));
            // One bit a position: the sign bit of each 16-bit lane after packing to bytes.
            unsigned mask = unsigned(_mm_movemask_epi8(
                _mm_packs_epi16(_mm_cmpeq_epi16(low, feed), _mm_cmpeq_epi16(high, feed))));
            found[count] = i + std::countr_zero(mask | 0x10000u);
            count += mask != 0 ? 1 : 0;
            mask &= mask - 1;
            while (mask != 0) {
                found[count++] = i + std::countr_zero(mask);
                mask &= mask - 1;
            }
        }
        feeds.hasAsterisk = feeds.hasAsterisk || _mm_movemask_epi8(asterisks) != 0;
    }
#endif
    for (; i < size; ++i) {
        if (units[i] == u'\n') {
            if (std::size_t(count) == at.size()) {
                at.resize(at.size() * 2);
            }
            at[std::size_t(count++)] = i;
        } else if (units[i] == u'*') {
            feeds.hasAsterisk = true;
        }
    }
    at.resize(std::size_t(count));
    return feeds;
}

}  // namespace vivevod

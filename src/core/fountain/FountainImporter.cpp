#include "fountain/FountainImporter.h"

#include "fountain/FountainPatterns.h"

#include <QFile>
#include <QStringDecoder>
#include <QtGlobal>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    return SceneNumberMatch{start, s.sliced(open + 1, close - open - 1).toString()};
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

QString removingTrailingExtension(QStringView s) {
    return withoutTrailingExtension(s).toString();
}

const icu::RegexPattern* compileConstantPattern(const char16_t* source, uint32_t flags) {
    return text::compiledPattern(source, flags, "Fountain");
}

}  // namespace fountaintext

// ---------------------------------------------------------------------------------------------
// Line rules

namespace {

using namespace fountaintext;

// Blanks off both ends, without a copy.
QStringView trimmedView(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin].unicode())) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1].unicode())) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

// firstCharacterIs, with another first character (the common case) turned away inline.
bool opensWith(QStringView t, char16_t c) {
    return !t.isEmpty() && t[0].unicode() == c && firstCharacterIs(t, c);
}

// A line as the rules read it: blanks off both ends, and carriage returns at the line's end
// (among its trailing blanks) dropped. CR LF line ends, a lone CR before a line feed and a CR
// at the end of the file therefore all read as the plain line, and so does whatever the writer
// writes for a text that ends in CR.
QStringView lineText(QStringView line) {
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == u'\r' || isBlank(line[end - 1].unicode()))) {
        --end;
    }
    return trimmedView(line.first(end));
}

// "^(?:OMIT\s+)?(?:INT|EXT|EST|I/E|INT/EXT|INT./EXT.)[.\s]", case-insensitive: the start of a
// natural scene heading. Linear: every branch is decided within a few characters.
const icu::RegexPattern& naturalHeadingPattern() {
    static const icu::RegexPattern* const pattern = compileConstantPattern(
        uR"re(^(?:OMIT\s+)?(?:INT|EXT|EST|I\/E|INT\/EXT|INT\.\/EXT\.)[\.\s])re",
        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

// A title-page key with a value on the same line: "Key: value".
const icu::RegexPattern& titleKeyValuePattern() {
    static const icu::RegexPattern* const pattern =
        compileConstantPattern(uR"re(^([^\:]+):[\s\t]+\S)re", 0);
    return *pattern;
}

// A title-page key alone on its line: "Key:".
const icu::RegexPattern& titleKeyOnlyPattern() {
    static const icu::RegexPattern* const pattern =
        compileConstantPattern(uR"re(^([^\:]+):\s*$)re", 0);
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

// "^(?:OMIT\s+)?" and the heading word.
Scan scanNaturalHeading(QStringView s) {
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

bool fountaintext::startsNaturalHeading(QStringView text) {
    const Scan scan = scanNaturalHeading(text);
    return scan == Scan::yes || (scan == Scan::unsure && search(naturalHeadingPattern(), text));
}

namespace {

// "^(?:[A-Z]\.)+$": initials such as "J.R.".
bool isInitials(QStringView word) {
    if (word.isEmpty() || word.size() % 2 != 0) {
        return false;
    }
    for (qsizetype i = 0; i < word.size(); i += 2) {
        const char16_t letter = word[i].unicode();
        if (letter < u'A' || letter > u'Z' || word[i + 1] != u'.') {
            return false;
        }
    }
    return true;
}

struct Heading {
    QString text;
    QString sceneNumber;
};

// The heading with its forced number split off, when the text ends in one.
Heading splitSceneNumber(QStringView text) {
    if (const std::optional<SceneNumberMatch> match = findSceneNumber(text)) {
        return {trimmedBlanks(text.first(match->start)), match->number};
    }
    return {text.toString(), QString()};
}

// A forced heading: "." and not "..".
bool isForcedHeading(QStringView t) {
    return opensWith(t, u'.') && (t.size() == 1 || t[1] != u'.');
}

// A natural heading (INT., EXT. and the like).
bool isNaturalHeading(QStringView t) {
    if (t.isEmpty()) {
        return false;
    }
    // Every natural heading starts with O, I or E (in either case); other ASCII letters and
    // marks are turned away before the scan.
    switch (t[0].unicode()) {
        case u'O':
        case u'o':
        case u'I':
        case u'i':
        case u'E':
        case u'e':
            break;
        default:
            if (t[0].unicode() < 0x80) {
                return false;
            }
    }
    return startsNaturalHeading(t);
}

// Whether headingFor() reads the line as a heading, without building it.
bool isHeading(QStringView t) {
    return isForcedHeading(t) || isNaturalHeading(t);
}

// The heading rules: a forced heading (".") or a natural one (INT., EXT. and the like).
std::optional<Heading> headingFor(QStringView t) {
    if (isForcedHeading(t)) {
        // All white space off the body, a carriage return inside the line included, so that a
        // number is split off only where heading text stands before it.
        const QString body = trimmedWhitespaceAndNewlines(t.sliced(1));
        return splitSceneNumber(body);
    }
    if (isNaturalHeading(t)) {
        return splitSceneNumber(t);
    }
    return std::nullopt;
}

// The transition rules: a forced transition (">", unless it reads as centred text) or a line in
// capitals that ends with "TO:".
std::optional<QString> transitionFor(QStringView t) {
    if (opensWith(t, u'>')) {
        // A line whose last mark is "<" is centred text or action, never a transition.
        const qsizetype end = skipSpaceBackward(t, t.size());
        if (end > 1 && t[end - 1] == u'<') {
            return std::nullopt;
        }
        return trimmedBlanks(t.sliced(1));
    }
    // A line that a force marker claims ("!GO TO:", "@ANN TO:", "~ BACK TO:") keeps its kind, and
    // one that starts with the writer's escape is never a transition.
    if (opensWith(t, u'!') || opensWith(t, u'@') || opensWith(t, u'~') || t.startsWith(u'\\')) {
        return std::nullopt;
    }
    // A line that ends in "TO:" holds a letter A to Z; it must be in capitals throughout.
    const qsizetype n = t.size();
    if (n >= 3 && t[n - 1] == u':' && t[n - 2] == u'O' && t[n - 3] == u'T' && isUpperCased(t)) {
        return t.toString();
    }
    return std::nullopt;
}

bool passesCueTest(QStringView t) {
    // The cue shape starts with a capital A to Z, and the name keeps the line's first character.
    if (t.isEmpty() || t[0].unicode() < u'A' || t[0].unicode() > u'Z') {
        return false;
    }
    QStringView caretless = t;
    if (caretless.endsWith(u'^')) {
        caretless = trimmedView(caretless.chopped(1));
    }
    const QStringView name = withoutTrailingExtension(caretless);
    // The shape turns most lines away at their first lower-case letter, so it goes first.
    if (!FountainImporter::matchesCueLineShape(name) || !isUpperCased(name)) {
        return false;
    }
    if (name.endsWith(u'.')) {
        // The last word between spaces; the name ends in ".", so it is not empty.
        const QStringView last = name.sliced(name.lastIndexOf(u' ') + 1);
        return isInitials(last) || last == QLatin1String("JR.") || last == QLatin1String("SR.");
    }
    return true;
}

// A cue needs a following line that can be its speech.
bool passesNextLineTest(std::optional<QStringView> next) {
    if (!next) {
        return false;
    }
    const QStringView t = lineText(*next);
    return !t.isEmpty() && !isPageBreakLine(t) && !opensWith(t, u'#') && !opensWith(t, u'>') &&
           !isHeading(t);
}

// Makes `e` the cue of the text and returns the state of its speech.
FountainImporter::SpeechState cue(QStringView text, ScriptElement& e) {
    const QStringView c = trimmedView(text);
    if (!c.endsWith(u'^')) {
        e.type = ElementType::character;
        e.content = c.toString();
        return {true, false};
    }
    // Every caret at the end is taken as the marker: a name that kept one would be written back
    // with its last caret read as the marker again.
    QStringView name = c;
    while (name.endsWith(u'^')) {
        name = trimmedView(name.chopped(1));
    }
    e.type = ElementType::dualDialogueCharacter;
    e.content = name.toString();
    return {true, true};
}

// The left-hand cue of a dual-dialogue pair: the nearest cue before the right-hand one, past
// its speech and blank lines. `end` is the index of the right-hand cue.
void markLeftHandCue(std::vector<ScriptElement>& elements, std::size_t end) {
    for (auto it = elements.rend() - std::ptrdiff_t(end); it != elements.rend(); ++it) {
        const bool blankAction =
            it->type == ElementType::action && (!it->content || it->content->isEmpty());
        if (it->type == ElementType::dialogue || it->type == ElementType::parenthetical ||
            blankAction) {
            continue;
        }
        if (it->type == ElementType::character) {
            it->nextElementIsDualDialogue = true;
        }
        return;
    }
}

// A first line that opens with one of these marks is a paragraph of the body, not a title-page
// key.
bool startsWithBodyMark(QStringView t) {
    for (const char16_t mark : {u'.', u'!', u'@', u'~', u'>', u'#', u'='}) {
        if (opensWith(t, mark)) {
            return true;
        }
    }
    return false;
}

bool startsWithSpaceOrTab(QStringView line) {
    return !line.isEmpty() && (line[0] == u' ' || line[0] == u'\t');
}

}  // namespace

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

// The lines of the text, as views without their line feeds; a text without a line feed is one
// line. The feeds are found sixteen positions at a time.
std::vector<QStringView> splitIntoLines(QStringView text) {
    std::vector<QStringView> lines;
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi16(short(u'\n'));
    for (; i + 16 <= size; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        // One bit a position: the sign bit of each 16-bit lane after packing to bytes.
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_packs_epi16(_mm_cmpeq_epi16(low, feed), _mm_cmpeq_epi16(high, feed))));
        while (mask != 0) {
            const qsizetype at = i + std::countr_zero(mask);
            lines.push_back(text.sliced(start, at - start));
            start = at + 1;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        if (units[i] == u'\n') {
            lines.push_back(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    lines.push_back(text.sliced(start));
    return lines;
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

bool FountainImporter::startsTitlePage(QStringView firstLine,
                                       std::optional<QStringView> secondLine) {
    const QStringView t = lineText(firstLine);
    if (startsWithBodyMark(t) || isHeading(t)) {
        return false;
    }
    // The line as the title page reads it: its leading blanks kept.
    const QStringView line = firstLine.first(t.data() - firstLine.data() + t.size());
    if (search(titleKeyValuePattern(), line)) {
        return true;
    }
    return search(titleKeyOnlyPattern(), line) && secondLine && startsWithSpaceOrTab(*secondLine) &&
           !lineText(*secondLine).isEmpty();
}

namespace {

// Makes `e` the element of the given type and content.
void set(ScriptElement& e, ElementType type, std::optional<QString> content) {
    e.type = type;
    e.content = std::move(content);
}

// readBodyLine, writing the line's element into `e` (a default element) where it will stay, and
// returning the state after the line.
FountainImporter::SpeechState readBodyLineInto(QStringView line,
                                               std::optional<QStringView> nextLine,
                                               FountainImporter::SpeechState state,
                                               ScriptElement& e) {
    const QStringView t = lineText(line);
    const FountainImporter::SpeechState ended{};

    if (t.isEmpty()) {
        set(e, ElementType::action, QString());
        return ended;
    }
    if (state.inSpeech && t[0] == u'\\' &&
        (t.size() == 1 || (t[1] != u'*' && t[1] != u'_' && t[1] != u'\\'))) {
        set(e, state.rightHandSpeaker ? ElementType::dualDialogue : ElementType::dialogue,
            t.sliced(1).toString());
        return state;
    }
    if (isPageBreakLine(t)) {
        set(e, ElementType::pageBreak, std::nullopt);
        return ended;
    }
    if (opensWith(t, u'#')) {
        qsizetype hashes = 0;
        while (hashes < t.size() && t[hashes] == u'#') {
            ++hashes;
        }
        if (hashes <= 6) {
            set(e, ElementType::section, trimmedBlanks(t.sliced(hashes)));
            e.level = hashes;
            return ended;
        }
    }
    if (opensWith(t, u'=')) {
        set(e, ElementType::synopsis, trimmedBlanks(t.sliced(1)));
        return ended;
    }
    if (std::optional<Heading> heading = headingFor(t)) {
        set(e, ElementType::sceneHeading, std::move(heading->text));
        e.sceneNumber = std::move(heading->sceneNumber);
        return ended;
    }
    if (matchesCenter(t)) {
        // Between the ">" and the "<", which white space (a vertical tab, say) may follow.
        const qsizetype less = skipSpaceBackward(t, t.size()) - 1;
        set(e, ElementType::action, trimmedBlanks(t.sliced(1, less - 1)));
        e.isCentered = true;
        return ended;
    }
    if (std::optional<QString> transition = transitionFor(t)) {
        set(e, ElementType::transition, std::move(*transition));
        return ended;
    }
    if (opensWith(t, u'!')) {
        set(e, ElementType::action, t.sliced(1).toString());
        return ended;
    }
    if (opensWith(t, u'@')) {
        return cue(t.sliced(1), e);
    }
    if (state.inSpeech) {
        if (opensWith(t, u'~')) {
            set(e, ElementType::lyric, trimmedBlanks(t.sliced(1)));
            return state;
        }
        if (t.startsWith(u'(') && t.endsWith(u')')) {
            set(e,
                state.rightHandSpeaker ? ElementType::dualDialogueParenthetical
                                       : ElementType::parenthetical,
                t.toString());
            return state;
        }
        set(e, state.rightHandSpeaker ? ElementType::dualDialogue : ElementType::dialogue,
            t.toString());
        return state;
    }
    if (passesCueTest(t) && passesNextLineTest(nextLine)) {
        return cue(t, e);
    }
    if (opensWith(t, u'~')) {
        set(e, ElementType::lyric, trimmedBlanks(t.sliced(1)));
        return state;
    }
    set(e, ElementType::action, t.toString());
    return {false, state.rightHandSpeaker};
}

}  // namespace

FountainImporter::LineReading FountainImporter::readBodyLine(QStringView line,
                                                             std::optional<QStringView> nextLine,
                                                             SpeechState state) {
    LineReading reading;
    reading.state = readBodyLineInto(line, nextLine, state, reading.element);
    return reading;
}

FountainImporter::Result FountainImporter::parse(const QString& text) {
    const QString source =
        strippingBoneyard(text.startsWith(QChar(0xFEFF)) ? text.sliced(1) : text);
    const std::vector<QStringView> lines = splitIntoLines(source);
    const std::size_t count = lines.size();
    const auto lineAfter = [&](std::size_t i) -> std::optional<QStringView> {
        return i + 1 < count ? std::optional<QStringView>(lines[i + 1]) : std::nullopt;
    };

    std::size_t first = 0;
    while (first < count && lineText(lines[first]).isEmpty()) {
        ++first;
    }

    Result result;
    std::size_t body = first;
    if (first < count && startsTitlePage(lines[first], lineAfter(first))) {
        // The value that indented lines continue; appended to, never rebuilt.
        QString* value = nullptr;
        std::size_t i = first;
        body = count;
        for (; i < count; ++i) {
            const QStringView line = lines[i];
            const QStringView t = lineText(line);
            if (t.isEmpty()) {
                body = i + 1;
                break;
            }
            if (startsWithSpaceOrTab(line) && value != nullptr) {
                if (!value->isEmpty()) {
                    value->append(u'\n');
                }
                value->append(t);
                continue;
            }
            const qsizetype colon = line.indexOf(u':');
            if (colon < 0) {
                body = i;
                break;
            }
            const QString key = lowerCased(trimmedView(line.first(colon)));
            if (key.isEmpty()) {
                value = nullptr;
                continue;
            }
            value = &result.metadata[key];
            *value = lineText(line.sliced(colon + 1)).toString();
        }
    }

    SpeechState state;
    result.elements.resize(count - body);
    for (std::size_t i = body; i < count; ++i) {
        ScriptElement& e = result.elements[i - body];
        state = readBodyLineInto(lines[i], lineAfter(i), state, e);
        if (e.type == ElementType::dualDialogueCharacter) {
            markLeftHandCue(result.elements, i - body);
        }
    }
    return result;
}

std::expected<FountainImporter::Result, FountainImporter::ImportError> FountainImporter::importFile(
    const QString& at) {
    QFile file(at);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(ImportError::unreadable);
    }
    // Read one byte past the limit so that devices without a size are bounded too.
    const QByteArray bytes = file.read(maximumFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maximumFileBytes ||
        bytes.count('\n') > maximumLineFeeds) {
        return std::unexpected(ImportError::unreadable);
    }
    // Stateless: an incomplete sequence at the end is an error, not input kept for later.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::unexpected(ImportError::unreadable);
    }
    return parse(text);
}

}  // namespace vivevod

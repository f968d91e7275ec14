#include "pdfimport/Shapes.h"

#include "pdfimport/PdfImportText.h"
#include "text/ScreenplayText.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace vivevod {

namespace {

const icu::RegexPattern* compile(const char16_t* source, uint32_t flags = 0) {
    return text::compiledPattern(source, flags, "Shapes");
}

// A match that takes more steps of the engine than this (in the order of milliseconds) is
// abandoned and counts as no match; the shapes stay far below it on real lines.
constexpr int32_t kMatchTimeLimit = 50;

// One matcher per pattern and thread, reset onto each text: building a matcher for every test
// would cost more than most matches.
icu::RegexMatcher* matcherFor(const icu::RegexPattern& pattern, const icu::UnicodeString& input) {
    struct Cached {
        const icu::RegexPattern* pattern = nullptr;
        std::unique_ptr<icu::RegexMatcher> matcher;
    };
    thread_local std::vector<Cached> cache;
    for (Cached& entry : cache) {
        if (entry.pattern == &pattern) {
            entry.matcher->reset(input);
            return entry.matcher.get();
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher) {
        return nullptr;
    }
    matcher->setTimeLimit(kMatchTimeLimit, status);
    cache.push_back({&pattern, std::move(matcher)});
    return cache.back().matcher.get();
}

// Character tests the shapes' prechecks are made of. `[A-Z]`, `[0-9]` and `[a-z]` in the patterns
// are the ASCII ranges (no pattern but wrappedExtension ignores case).
bool isAsciiUpper(char16_t c) {
    return c >= u'A' && c <= u'Z';
}

bool isAsciiLower(char16_t c) {
    return c >= u'a' && c <= u'z';
}

bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool startsWith(QStringView text, bool (*test)(char16_t)) {
    return !text.isEmpty() && test(text.front().unicode());
}

bool containsAny(QStringView text, bool (*test)(char16_t)) {
    return std::any_of(text.begin(), text.end(), [test](QChar c) { return test(c.unicode()); });
}

// A test that every text a pattern matches passes: a few character checks that let most lines
// of a script go by without running the engine. Each follows from its pattern's literal shape
// (what its match must begin with, must hold, or cannot hold); a text that passes still runs the
// pattern. Patterns without one always run.
using Precheck = bool (*)(QStringView);

Precheck precheckFor(const icu::RegexPattern& pattern) {
    static const std::array<std::pair<const icu::RegexPattern*, Precheck>, 15> table = {{
        // An optional scene number, OMIT(TED) or SCENE label, then INT, EXT, EST or I/E.
        {&Shapes::sceneHeadingShape(),
         [](QStringView t) {
             return !t.isEmpty() && QStringView(u"0123456789OSIE").contains(t.front()) &&
                    (t.contains(u"INT") || t.contains(u"EXT") || t.contains(u"EST") ||
                     t.contains(u"I/E"));
         }},
        // Every alternative starts with a capital, holds nothing but capitals, blanks and
        // punctuation, and names its cut, fade, dissolve, ... or ends in "TO:".
        {&Shapes::transitionShape(),
         [](QStringView t) {
             if (!startsWith(t, isAsciiUpper) || containsAny(t, isAsciiLower) ||
                 containsAny(t, isAsciiDigit)) {
                 return false;
             }
             static constexpr std::array<std::u16string_view, 9> words = {
                 u"CUT",  u"FADE", u"DISSOLVE", u"SMASH", u"MATCH",
                 u"WIPE", u"JUMP", u"BLACK",    u"TO:"};
             return std::any_of(words.begin(), words.end(),
                                [t](std::u16string_view word) { return t.contains(word); });
         }},
        {&Shapes::cueShape(),
         [](QStringView t) {
             return startsWith(t, isAsciiUpper) && !containsAny(t, isAsciiLower);
         }},
        {&Shapes::sceneNumberShape(),
         [](QStringView t) {
             return (startsWith(t, isAsciiDigit) || startsWith(t, isAsciiUpper)) &&
                    containsAny(t, isAsciiDigit) && !containsAny(t, isAsciiLower);
         }},
        {&Shapes::pageNumberShape(),
         [](QStringView t) {
             return (startsWith(t, isAsciiDigit) || t.startsWith(u'p')) &&
                    containsAny(t, isAsciiDigit);
         }},
        // Two separators between its numbers (which may be any decimal digits).
        {&Shapes::dateShape(),
         [](QStringView t) {
             return std::count_if(t.begin(), t.end(),
                                  [](QChar c) { return c == u'/' || c == u'.' || c == u'-'; }) >= 2;
         }},
        {&Shapes::parentheticalOpenShape(), [](QStringView t) { return t.startsWith(u'('); }},
        {&Shapes::continuationMarkerShape(), [](QStringView t) { return t.startsWith(u'('); }},
        {&Shapes::contdSuffixShape(), [](QStringView t) { return t.contains(u"(CONT"); }},
        {&Shapes::trailingParenthetical(), [](QStringView t) { return t.contains(u'('); }},
        {&Shapes::initials(),
         [](QStringView t) { return startsWith(t, isAsciiUpper) && t.contains(u'.'); }},
        {&Shapes::leadingSceneNumber(), [](QStringView t) { return startsWith(t, isAsciiDigit); }},
        {&Shapes::trailingSceneNumber(),
         [](QStringView t) { return containsAny(t, isAsciiDigit); }},
        {&Shapes::wrappedExtension(), [](QStringView t) { return t.startsWith(u'('); }},
        {&Shapes::bareSceneNumber(), [](QStringView t) { return startsWith(t, isAsciiDigit); }},
    }};
    for (const auto& [known, precheck] : table) {
        if (known == &pattern) {
            return precheck;
        }
    }
    return nullptr;
}

// Whether the pattern cannot match the text, by its precheck.
bool ruledOut(const icu::RegexPattern& pattern, QStringView text) {
    const Precheck precheck = precheckFor(pattern);
    return precheck != nullptr && !precheck(text);
}

QString trimmedNumber(QStringView text) {
    return text::trimmedBy(
        text, [](char16_t c) { return c == u'.' || c == u'-' || c == u' ' || c == u'\t'; });
}

}  // namespace

const icu::RegexPattern& Shapes::sceneHeadingShape() {
    static const icu::RegexPattern* const pattern = compile(
        uR"re(^(?:[0-9]+[A-Z]?[\.\-]?\s+)?(?:OMIT(?:TED)?\s*[-–—:]?\s+)?(?:SCENE\s+[0-9]+[A-Z]?\s*[-–—:.]?\s*)?(?:INT|EXT|EST|INT\/EXT|EXT\/INT|I\/E)[\.\s])re");
    return *pattern;
}

const icu::RegexPattern& Shapes::transitionShape() {
    static const icu::RegexPattern* const pattern = compile(
        uR"re(^(?:[A-Z][A-Z\s\.'’-]*\s)?(?:CUT|FADE|DISSOLVE|SMASH|MATCH|WIPE|JUMP)[A-Z\s\.'’-]*(?:TO|OUT|IN|BLACK)?\s*[:\.]$|^[A-Z][A-Z\s]+TO:$|^INTERCUT\b[A-Z\s\.:'’-]*$|^(?:FADE|SMASH\s+CUT|CUT|DISSOLVE|MATCH\s+CUT)\s+TO\s+[A-Z][A-Z\s\.'’-]*$|^(?:FADE|BLACK)\s?OUT$|^FADE\s?IN$|^DISSOLVE$)re");
    return *pattern;
}

const icu::RegexPattern& Shapes::cueShape() {
    static const icu::RegexPattern* const pattern =
        compile(uR"re(^[A-Z][A-Z0-9\s\.\-–—'’#&\/]{0,30}(?:\s*\([A-Z0-9\s\.'’,-]+\))?\s*\^?$)re");
    return *pattern;
}

const icu::RegexPattern& Shapes::sceneNumberShape() {
    static const icu::RegexPattern* const pattern =
        compile(uR"re(^[0-9]+[A-Z]?\.?$|^[A-Z]?[0-9]+(?:\.[0-9]+)?$)re");
    return *pattern;
}

const icu::RegexPattern& Shapes::pageNumberShape() {
    static const icu::RegexPattern* const pattern =
        compile(uR"re(^(?:p(?:age)?\.?\s*)?[0-9]{1,4}\.?$)re");
    return *pattern;
}

const icu::RegexPattern& Shapes::dateShape() {
    static const icu::RegexPattern* const pattern =
        compile(uR"re(\b\d{1,2}[/\.-]\d{1,2}[/\.-]\d{2,4}\b)re");
    return *pattern;
}

const icu::RegexPattern& Shapes::parentheticalOpenShape() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^\()re");
    return *pattern;
}

const icu::RegexPattern& Shapes::continuationMarkerShape() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^\((?:MORE|CONT'?D.?)\)$)re");
    return *pattern;
}

const icu::RegexPattern& Shapes::contdSuffixShape() {
    static const icu::RegexPattern* const pattern =
        compile(uR"re(\s*\((?:CONT'?['’]?D\.?|CONTINUED)\))re");
    return *pattern;
}

const icu::RegexPattern& Shapes::trailingParenthetical() {
    static const icu::RegexPattern* const pattern = compile(uR"re(\s*\([^)]*\)\s*\^?$)re");
    return *pattern;
}

const icu::RegexPattern& Shapes::initials() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^(?:[A-Z]\.)+$)re");
    return *pattern;
}

const icu::RegexPattern& Shapes::leadingSceneNumber() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^[0-9]+[A-Z]?[\.\-]?\s+)re");
    return *pattern;
}

const icu::RegexPattern& Shapes::trailingSceneNumber() {
    static const icu::RegexPattern* const pattern = compile(uR"re(\s+[0-9]+[A-Z]?[\.\-]?$)re");
    return *pattern;
}

const icu::RegexPattern& Shapes::wrappedExtension() {
    static const icu::RegexPattern* const pattern =
        compile(uR"re(^\(+\s*(?:O\.?S\.?|V\.?O\.?|O\.?C\.?|CONT'?['’]?D\.?|PRE-LAP)\s*\)+\s*)re",
                UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

const icu::RegexPattern& Shapes::bareSceneNumber() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^[0-9]+[A-Z]?\.?$)re");
    return *pattern;
}

std::optional<Shapes::Match> Shapes::firstMatch(const icu::RegexPattern& pattern,
                                                const QString& text) {
    if (ruledOut(pattern, text) || !text::fitsIcu(text)) {
        return std::nullopt;
    }
    const icu::UnicodeString input = text::icuAlias(text);
    icu::RegexMatcher* matcher = matcherFor(pattern, input);
    if (!matcher) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return Match{start, end};
}

bool Shapes::matches(const icu::RegexPattern& pattern, const QString& text) {
    return firstMatch(pattern, text).has_value();
}

QString Shapes::removingFirstMatch(const icu::RegexPattern& pattern, const QString& text) {
    const std::optional<Match> match = firstMatch(pattern, text);
    if (!match) {
        return text;
    }
    QString result = text;
    result.remove(match->start, match->end - match->start);
    return result;
}

QString Shapes::removingAllMatches(const icu::RegexPattern& pattern, const QString& text) {
    if (ruledOut(pattern, text) || !text::fitsIcu(text)) {
        return text;
    }
    const icu::UnicodeString input = text::icuAlias(text);
    icu::RegexMatcher* matcher = matcherFor(pattern, input);
    if (!matcher) {
        return text;
    }
    QString result;
    qsizetype kept = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status)) {
            break;
        }
        result += QStringView(text).sliced(kept, start - kept);
        kept = end;
    }
    if (kept == 0) {
        return text;
    }
    result += QStringView(text).sliced(kept);
    return result;
}

bool Shapes::isHonorific(QStringView word) {
    static constexpr std::array<std::u16string_view, 26> honorifics = {
        u"MR",  u"MRS", u"MS",  u"DR",  u"ST",   u"SGT", u"LT",  u"CPL", u"CAPT",
        u"COL", u"GEN", u"MAJ", u"DET", u"PROF", u"REV", u"FR",  u"JR",  u"SR",
        u"GOV", u"SEN", u"REP", u"AGT", u"OFC",  u"PVT", u"ADM", u"CMDR"};
    const std::u16string_view view(reinterpret_cast<const char16_t*>(word.utf16()),
                                   std::size_t(word.size()));
    for (const std::u16string_view honorific : honorifics) {
        if (honorific == view) {
            return true;
        }
    }
    return false;
}

namespace {

// Whether a text that is not in lower case without a parenthesis has the shape of a character
// cue (Shapes::looksLikeCue).
bool cueShaped(const QString& text) {
    using namespace pdfimport;
    if (characterCount(text) < 2) {
        return false;
    }
    if (characterCount(Shapes::removingFirstMatch(Shapes::trailingParenthetical(), text)) > 40) {
        return false;
    }
    if (containsLowerCase(text)) {
        const qsizetype paren = text.indexOf(u'(');
        if (paren < 0) {
            return false;
        }
        const QString name = trimmedSpacesAndTabs(QStringView(text).first(paren));
        if (name.isEmpty() || containsLowerCase(name)) {
            return false;
        }
        return Shapes::matches(Shapes::cueShape(), name);
    }
    if (!Shapes::matches(Shapes::cueShape(), text)) {
        return false;
    }
    if (text.endsWith(u'.') || text.endsWith(QChar(0x2026))) {
        return Shapes::matches(Shapes::initials(), text);
    }
    const QStringList parts = text.split(QStringLiteral(". "));
    if (parts.size() >= 3) {
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            QString part = parts[i];
            part.remove(QStringLiteral("& "));
            part.remove(QStringLiteral("AND "));
            part = trimmedSpacesAndTabs(part);
            if (characterCount(part) != 1 && !Shapes::isHonorific(part)) {
                return false;
            }
        }
    }
    if (Shapes::matches(Shapes::sceneHeadingShape(), text)) {
        return false;
    }
    if (characterCount(text) <= 40 && Shapes::matches(Shapes::transitionShape(), text)) {
        return false;
    }
    return true;
}

// The answers of cueShaped for the texts one thread asked about last. A script repeats its cues
// (the same names, over and over) and the importer asks about each line at several stages, so
// most questions have been answered before; the table is emptied when it holds kCueAnswersAtMost
// texts, which bounds its memory.
constexpr qsizetype kCueAnswersAtMost = 4096;
thread_local QHash<QString, bool> cueAnswers;

}  // namespace

bool Shapes::looksLikeCue(const QString& text) {
    // Most lines of a script are lower case without a parenthesis, which no pattern needs to
    // look at.
    if (text.indexOf(u'(') < 0 && pdfimport::containsLowerCase(text)) {
        return false;
    }
    if (const auto known = cueAnswers.constFind(text); known != cueAnswers.constEnd()) {
        return *known;
    }
    const bool answer = cueShaped(text);
    if (cueAnswers.size() >= kCueAnswersAtMost) {
        cueAnswers.clear();
    }
    cueAnswers.insert(text, answer);
    return answer;
}

bool Shapes::looksLikeProse(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    return u_isalpha(UChar32(pdfimport::firstScalar(text))) && pdfimport::containsLowerCase(text);
}

std::pair<std::optional<QString>, QString> Shapes::splitSceneNumbers(const QString& text) {
    const std::optional<Match> leading = firstMatch(leadingSceneNumber(), text);
    if (!leading) {
        return {std::nullopt, pdfimport::trimmedSpacesAndTabs(text)};
    }
    const QString number =
        trimmedNumber(QStringView(text).sliced(leading->start, leading->end - leading->start));
    QString rest = text;
    rest.remove(leading->start, leading->end - leading->start);
    if (const std::optional<Match> trailing = firstMatch(trailingSceneNumber(), rest)) {
        const QString last = trimmedNumber(
            QStringView(rest).sliced(trailing->start, trailing->end - trailing->start));
        if (last == number) {
            rest.remove(trailing->start, trailing->end - trailing->start);
        }
    }
    return {number, pdfimport::trimmedSpacesAndTabs(rest)};
}

}  // namespace vivevod

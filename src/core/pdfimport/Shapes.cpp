#include "pdfimport/Shapes.h"

#include "pdfimport/PdfImportText.h"
#include "text/ScreenplayText.h"

#include <QStringList>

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
    if (!text::fitsIcu(text)) {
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
    if (!text::fitsIcu(text)) {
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

bool Shapes::looksLikeCue(const QString& text) {
    using namespace pdfimport;
    if (characterCount(text) < 2) {
        return false;
    }
    // Most lines of a script are lower case without a parenthesis (the test below), which no
    // pattern needs to look at.
    if (text.indexOf(u'(') < 0 && containsLowerCase(text)) {
        return false;
    }
    if (characterCount(removingFirstMatch(trailingParenthetical(), text)) > 40) {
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
        return matches(cueShape(), name);
    }
    if (!matches(cueShape(), text)) {
        return false;
    }
    if (text.endsWith(u'.') || text.endsWith(QChar(0x2026))) {
        return matches(initials(), text);
    }
    const QStringList parts = text.split(QStringLiteral(". "));
    if (parts.size() >= 3) {
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            QString part = parts[i];
            part.remove(QStringLiteral("& "));
            part.remove(QStringLiteral("AND "));
            part = trimmedSpacesAndTabs(part);
            if (characterCount(part) != 1 && !isHonorific(part)) {
                return false;
            }
        }
    }
    if (matches(sceneHeadingShape(), text)) {
        return false;
    }
    if (characterCount(text) <= 40 && matches(transitionShape(), text)) {
        return false;
    }
    return true;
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

#include "fountain/FountainPatterns.h"

#include "text/ScreenplayText.h"

#include <cstdint>
#include <memory>

namespace vivevod {

namespace {

const icu::RegexPattern* compile(const char16_t* source, uint32_t flags) {
    return text::compiledPattern(source, flags, "FountainPatterns");
}

// Every match is bounded: a pattern that backtracks beyond this many steps of the engine (in the
// order of milliseconds) is abandoned and counts as no match. The built-in patterns stay far below
// it on text a writer types; it guards against pathological pasted lines.
constexpr int32_t kMatchTimeLimit = 50;

}  // namespace

// A heading's location may hold any letter, digit or combining mark ("INT. CAFÉ - DAY",
// "INT. STRAßE - NACHT"), as the Fountain import reads it.
const icu::RegexPattern& FountainPatterns::sceneHeader() {
    static const icu::RegexPattern* const pattern = compile(
        uR"re(^(?:OMIT\s+)?(?:INT|EXT|EST|INT\/EXT|I\/E|E\/I)(?:\.\s*$|\.?\s+[\p{L}\p{M}\p{N} .,'’\"&()\/#,–—-]+\s*(?:#\s*[A-Z0-9 .\-()]+?\s*#)?\s*$))re",
        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::sceneNumber() {
    static const icu::RegexPattern* const pattern = compile(
        uR"re((?<!\S)#\s*(?:[A-Z0-9][A-Z0-9.\-() ]*)\s*#(?=\s*$))re", UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::synopsis() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^=(?!=)\s*.+?\s*$)re", 0);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::transition() {
    static const icu::RegexPattern* const pattern = compile(
        uR"re(^(?:[A-Z0-9 '’.\-()/]*\bTO\s*:|FADE(?:\s+OUT|\s+IN|\s+TO\s+BLACK)?\s*[:.]|(?:CUT|SMASH\s+CUT|MATCH\s+CUT|DISSOLVE|WIPE|TRANSITION)\s*:)\s*$)re",
        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

// The cue patterns below use possessive quantifiers where nothing after a run could take back a
// character of it: they accept exactly what the plain forms accept, but fail in linear time on
// long lines (the plain forms backtrack through every split of a run of spaces, which froze the
// editor on a long pasted line).
const icu::RegexPattern& FountainPatterns::cueLineShape() {
    static const icu::RegexPattern* const pattern = compile(
        uR"re(^[A-Z][A-Z \.\-'’]*+(?:\s*+#\s*+[A-Z0-9\.\-]++)?(?:\s*+\([A-Z0-9 \.\-'’/]++\)){0,2}\s*+\^?\s*+$)re",
        0);
    return *pattern;
}

// A cue is a name in capitals of any script ("JOSÉ", "ÇA") and may hold an apostrophe
// ("O'BRIEN").
const icu::RegexPattern& FountainPatterns::character() {
    static const icu::RegexPattern* const pattern = compile(
        uR"re(^(?=.*\p{Lu})[\p{Lu}0-9][\p{Lu}\p{M}0-9 _\/\-\.#'’]++(?<![.,:!?()])\s*+(?:\^)?(?:\s*+\([^\n)]*+\))?(?:\s*+\([^\n)]*+\)?)?$)re",
        0);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::dualDialog() {
    static const icu::RegexPattern* const pattern = compile(uR"re(\s*\^$)re", 0);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::center() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^>\s*.+?\s*<\s*$)re", 0);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::parenthetical() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^\s*\([^)]*\)?\s*$)re", 0);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::pageBreak() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^={3,}$)re", 0);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::lyric() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^~.*$)re", 0);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::section() {
    static const icu::RegexPattern* const pattern = compile(uR"re(^(?:#{1,}\s?).*$)re", 0);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::noteFinder() {
    static const icu::RegexPattern* const pattern = compile(uR"re(\[\[[\s\S]*?\]\])re", 0);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::boneyard() {
    static const icu::RegexPattern* const pattern = compile(uR"re(/\*[\s\S]*?\*/)re", 0);
    return *pattern;
}

const icu::RegexPattern& FountainPatterns::revisionMarker() {
    static const icu::RegexPattern* const pattern = compile(
        uR"re(\{\{r\s+id:\s*[^,}\s]+\s*,\s*type:\s*(?:add|remove)\s*\}\}[\s\S]*?\{\{\/r\}\})re", 0);
    return *pattern;
}

void FountainPatterns::compileAll() {
    for (const auto accessor : {&sceneHeader, &sceneNumber, &synopsis, &transition, &cueLineShape,
                                &character, &dualDialog, &center, &parenthetical, &pageBreak,
                                &lyric, &section, &noteFinder, &boneyard, &revisionMarker}) {
        accessor();
    }
}

QString FountainPatterns::stripBoneyard(const QString& text) {
    if (!text.contains(QLatin1String("/*")) || !text::fitsIcu(text)) {
        return text;
    }
    const icu::UnicodeString input = text::icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(boneyard().matcher(input, status));
    if (U_FAILURE(status)) {
        return text;
    }
    matcher->setTimeLimit(kMatchTimeLimit, status);
    const icu::UnicodeString stripped = matcher->replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status)) {
        return text;
    }
    return text::fromIcu(stripped);
}

bool matches(const icu::RegexPattern& pattern, const QString& text) {
    if (!text::fitsIcu(text)) {
        return false;
    }
    const icu::UnicodeString input = text::icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status)) {
        return false;
    }
    matcher->setTimeLimit(kMatchTimeLimit, status);
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

}  // namespace vivevod

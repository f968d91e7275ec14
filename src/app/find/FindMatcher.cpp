/*
 * Finds the occurrences of a query in a text, either by literal comparison or through ICU regular
 * expressions, and builds the text that replaces one match. The literal path folds query and text
 * with the same rules, searches the folded key, and maps each hit back to offsets in the original
 * text. The regular-expression path compiles the query anew on each call and runs it over the text
 * itself, so its offsets need no mapping. Both paths pass their hits through the same whole-word
 * check when that option is set. Failures travel back as message strings in the expected result,
 * and no state outlives a call except one constant message.
 */
#include "find/FindMatcher.h"

#include "text/ScreenplayText.h"

#include <QElapsedTimer>

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <memory>
#include <unordered_map>

namespace vivevod {

namespace {

// A text folded for literal comparison, with the offset in the original text of the code point
// each key unit came from.
struct FoldedText {
    // Both members have the same length. For "aé" with a precomposed é, the key holds a, e and
    // U+0301, and the source holds 0, 1, 1.
    QString key;
    std::vector<qsizetype> source;
};

// A grapheme extender: a code point that continues the user-perceived character before it.
bool isExtender(char32_t cp) {
    // No code point below U+0300 has one of the three break values tested below, so common Latin
    // text skips the property lookup.
    if (cp < 0x300) {
        return false;
    }
    const auto kind = u_getIntPropertyValue(UChar32(cp), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// Folds code points one at a time, so query and text compare equal whenever their folded units do.
// The cache depends on the fold setting, which stays fixed for the object's life.
class Folder {
  public:
    explicit Folder(bool caseInsensitive) : m_fold(caseInsensitive) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU owns this shared instance, so it must not be deleted. If it can't be loaded,
        // append() still folds case but leaves characters undecomposed.
        m_nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status)) {
            m_nfd = nullptr;
        }
    }

    // Appends the folded form of `cp`.
    void append(char32_t cp, QString& out) {
        // ASCII has no decompositions, and its case folding only moves A to Z up by 32, so neither
        // ICU nor the cache is needed.
        if (cp < 0x80) {
            const bool upper = cp >= U'A' && cp <= U'Z';
            out.append(QChar(char16_t(m_fold && upper ? cp + 32 : cp)));
            return;
        }
        auto it = m_cache.find(cp);
        if (it == m_cache.end()) {
            icu::UnicodeString s;
            // getDecomposition() returns false for a code point that has no decomposition; it then
            // stands for itself.
            if (!m_nfd || !m_nfd->getDecomposition(UChar32(cp), s)) {
                s = icu::UnicodeString(UChar32(cp));
            }
            if (m_fold) {
                s.foldCase(U_FOLD_CASE_DEFAULT);
            }
            it = m_cache.emplace(cp, text::fromIcu(s)).first;
        }
        out.append(it->second);
    }

    FoldedText fold(QStringView text) {
        FoldedText folded;
        folded.key.reserve(text.size());
        folded.source.reserve(std::size_t(text.size()));
        for (qsizetype i = 0; i < text.size();) {
            const char32_t cp = text::codePointAt(text, i);
            const qsizetype before = folded.key.size();
            append(cp, folded.key);
            // One code point can yield several key units, and each gets the same offset. With case
            // folding, ß becomes "ss", two entries pointing at one original unit.
            folded.source.insert(folded.source.end(), std::size_t(folded.key.size() - before), i);
            i += cp > 0xFFFF ? 2 : 1;
        }
        return folded;
    }

    // The query needs no offset map, only the key. It must go through the same append() as the
    // text, or equal characters would stop matching.
    QString foldOnly(QStringView text) {
        QString key;
        for (qsizetype i = 0; i < text.size();) {
            const char32_t cp = text::codePointAt(text, i);
            append(cp, key);
            i += cp > 0xFFFF ? 2 : 1;
        }
        return key;
    }

  private:
    bool m_fold;
    const icu::Normalizer2* m_nfd = nullptr;
    std::unordered_map<char32_t, QString> m_cache;
};

std::vector<TextRange> literalMatches(QStringView text, const FindMatcher::Options& options) {
    std::vector<TextRange> matches;
    const QString pattern = FindMatcher::literalPattern(options.query);
    if (text.isEmpty() || pattern.isEmpty()) {
        return matches;
    }
    Folder folder(options.caseInsensitive);
    const QString needle = folder.foldOnly(pattern);
    const FoldedText folded = folder.fold(text);
    const QString& key = folded.key;
    const std::vector<qsizetype>& source = folded.source;
    const qsizetype keyLength = key.size();
    // Whether key position `k` is the first unit of its code point.
    const auto startsCodePoint = [&](qsizetype k) {
        // The end of the key counts as a boundary and is tested before the lookup, because source
        // has no entry there. Two neighbouring units with equal offsets belong to one code point,
        // so a hit on the first "s" of a folded ß is refused.
        return k == 0 || k == keyLength || source[std::size_t(k)] != source[std::size_t(k - 1)];
    };
    qsizetype position = 0;
    while (position < keyLength) {
        const qsizetype k = QStringView(key).indexOf(needle, position);
        if (k < 0) {
            break;
        }
        const qsizetype e = k + needle.size();
        const qsizetype from = source[std::size_t(k)];
        // The match ends where the code point after the hit begins, which takes in the whole
        // original character even if its folded form is longer.
        const qsizetype to = e < keyLength ? source[std::size_t(e)] : text.size();
        // Two cases need refusing when "e" is searched: in a precomposed é the hit ends inside a
        // code point, and in e followed by U+0301 the next code point is an extender.
        const bool onBoundaries = startsCodePoint(k) && startsCodePoint(e) &&
                                  (to >= text.size() || !isExtender(text::codePointAt(text, to)));
        if (onBoundaries) {
            const TextRange range{from, to - from};
            if (!options.wholeWord || FindMatcher::passesWholeWord(text, range)) {
                matches.push_back(range);
            }
        }
        // Go on at the character after the first character of this occurrence.
        qsizetype next = k + 1;
        // Stepping by one character instead of by the needle's length is what finds overlaps: "aa"
        // in "aaa" gives matches at 0 and 1. The loop also runs after a refused hit, so the search
        // always advances.
        while (next < keyLength &&
               (source[std::size_t(next)] == from ||
                isExtender(text::codePointAt(text, source[std::size_t(next)])))) {
            ++next;
        }
        position = next;
    }
    return matches;
}

// The length is narrowed to 32 bits, so callers check fitsIcu() first.
icu::UnicodeString icuCopy(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString describe(UErrorCode status) {
    switch (status) {
        case U_REGEX_MISMATCHED_PAREN:
            return QStringLiteral("unbalanced parentheses");
        case U_REGEX_MISSING_CLOSE_BRACKET:
            return QStringLiteral("missing closing bracket");
        case U_REGEX_BAD_ESCAPE_SEQUENCE:
            return QStringLiteral("unknown backslash escape");
        case U_REGEX_INVALID_RANGE:
            return QStringLiteral("invalid range in a character class");
        // Both codes concern counts in braces; a{3,1}, for instance, has a maximum below its
        // minimum.
        case U_REGEX_BAD_INTERVAL:
        case U_REGEX_MAX_LT_MIN:
            return QStringLiteral("invalid repetition count");
        case U_REGEX_INVALID_BACK_REF:
            return QStringLiteral("reference to a group that does not exist");
        case U_REGEX_LOOK_BEHIND_LIMIT:
            return QStringLiteral("look-behind without a bounded length");
        case U_REGEX_PROPERTY_SYNTAX:
            return QStringLiteral("invalid character property");
        case U_REGEX_INVALID_FLAG:
            return QStringLiteral("invalid flag");
        case U_REGEX_RULE_SYNTAX:
            return QStringLiteral("syntax error");
        default:
            return QString::fromLatin1(u_errorName(status));
    }
}

// Shared by several outcomes: a text too large for ICU, an exhausted step or time limit, and an
// overflow of the engine's backtracking stack.
const QString& tooLong() {
    static const QString text =
        QStringLiteral("The regular expression takes too long to match this script.");
    return text;
}

std::expected<std::unique_ptr<icu::RegexPattern>, QString> compile(const QString& query,
                                                                   bool caseInsensitive) {
    if (!text::fitsIcu(query)) {
        return std::unexpected(QStringLiteral("The pattern is too long."));
    }
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    // Case-insensitivity is the only flag passed, so ^ and $ anchor to the whole text rather than
    // to lines unless the query itself carries (?m).
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icuCopy(query), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, where, status));
    if (U_FAILURE(status) || !pattern) {
        QString message = QStringLiteral("Invalid pattern: ") + describe(status);
        // ICU counts the offset from zero, the message from one: offset 4 is shown as "at 5".
        if (where.offset >= 0) {
            message += QStringLiteral(" (at %1)").arg(where.offset + 1);
        }
        return std::unexpected(message);
    }
    return pattern;
}

std::expected<std::vector<TextRange>, QString> regexMatches(QStringView text,
                                                            const FindMatcher::Options& options) {
    auto pattern = compile(options.query, options.caseInsensitive);
    if (!pattern) {
        return std::unexpected(pattern.error());
    }
    std::vector<TextRange> matches;
    if (!text::fitsIcu(text)) {
        return std::unexpected(tooLong());
    }
    // The matcher refers to this string and to the pattern without owning them, so both must be
    // declared before it and outlive it.
    const icu::UnicodeString input = text::icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher((*pattern)->matcher(input, status));
    if (U_FAILURE(status)) {
        return std::unexpected(QStringLiteral("Invalid pattern: ") + describe(status));
    }
    // The step limit bounds the search for the next match, while the clock below bounds the sum
    // over many quick matches. The clock is read only after a match, so neither limit replaces the
    // other.
    matcher->setTimeLimit(FindMatcher::matchStepLimit, status);
    QElapsedTimer clock;
    clock.start();
    // A match may be empty, as with x* over "ab", and find() moves on by itself after one. It also
    // returns false on an error, so status has to be examined after the loop.
    while (matcher->find(status) && U_SUCCESS(status)) {
        const qsizetype start = matcher->start(status);
        const qsizetype end = matcher->end(status);
        const TextRange range{start, end - start};
        if (!options.wholeWord || FindMatcher::passesWholeWord(text, range)) {
            matches.push_back(range);
        }
        if (clock.elapsed() > FindMatcher::searchTimeLimitMs) {
            // Matches gathered so far are discarded, so the caller gets a complete list or an
            // error.
            return std::unexpected(tooLong());
        }
    }
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
        return std::unexpected(tooLong());
    }
    if (U_FAILURE(status)) {
        return std::unexpected(QStringLiteral("Invalid pattern: ") + describe(status));
    }
    return matches;
}

}  // namespace

QString FindMatcher::literalPattern(const QString& query) {
    // The backslash has no escape of its own here: two backslashes and an n become one backslash
    // and a line feed.
    QString pattern = query;
    pattern.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return pattern;
}

bool FindMatcher::isWordCharacter(char16_t c) {
    if (QChar::isSurrogate(c)) {
        return false;
    }
    // The underscore is punctuation to Unicode, so the category switch would reject it.
    if (c == u'_') {
        return true;
    }
    const auto category = u_charType(UChar32(c));
    switch (category) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

// Only the neighbours outside the range are looked at, and either end of the text counts as a
// boundary. "cat" passes in "cat's" but fails in "cat_1". The position tests also keep the
// indexing within the text.
bool FindMatcher::passesWholeWord(QStringView text, TextRange range) {
    if (range.location > 0 && isWordCharacter(text[range.location - 1].unicode())) {
        return false;
    }
    if (range.end() < text.size() && isWordCharacter(text[range.end()].unicode())) {
        return false;
    }
    return true;
}

std::expected<std::vector<TextRange>, QString> FindMatcher::findMatches(QStringView text,
                                                                        const Options& options) {
    // Handled before the mode is chosen, since an empty regular expression would otherwise match
    // at every position.
    if (options.query.isEmpty()) {
        return std::vector<TextRange>{};
    }
    if (options.useRegex) {
        return regexMatches(text, options);
    }
    return literalMatches(text, options);
}

// For the pattern (\d+)-(\d+), the match "12-34" and the template $2/$1, the result is "34/12".
QString FindMatcher::replacementText(QStringView text, TextRange range, const QString& replacement,
                                     const Options& options) {
    if (!options.useRegex) {
        return literalPattern(replacement);
    }
    auto pattern = compile(options.query, options.caseInsensitive);
    const TextRange clipped = range.clamped(text.size());
    if (!pattern || !text::fitsIcu(text) || !text::fitsIcu(replacement)) {
        return replacement;
    }
    // The pattern sees the text of the match alone.
    const icu::UnicodeString input = text::icuAlias(text.sliced(clipped.location, clipped.length));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher((*pattern)->matcher(input, status));
    if (U_FAILURE(status)) {
        return replacement;
    }
    matcher->setTimeLimit(matchStepLimit, status);
    // The match has to be found again because appendReplacement() takes its groups from the
    // matcher's latest successful match.
    if (!matcher->find(status) || U_FAILURE(status)) {
        return replacement;
    }
    const int32_t start = matcher->start(status);
    icu::UnicodeString expanded;
    matcher->appendReplacement(expanded, icuCopy(replacement), status);
    // A template that names a group the pattern lacks, such as $5 with two groups, ends here and
    // is inserted as typed.
    if (U_FAILURE(status)) {
        return replacement;
    }
    // appendReplacement() first copies the input that precedes the match and then adds the
    // expansion. Dropping the first `start` units leaves the expansion alone.
    return text::fromIcu(expanded.tempSubString(start));
}

}  // namespace vivevod

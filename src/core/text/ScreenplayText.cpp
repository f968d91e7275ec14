#include "text/ScreenplayText.h"

#include <QtGlobal>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>

namespace vivevod::text {

namespace {

// Calls `visit` with each code point of the text (a lone surrogate as itself) until it answers
// false; returns whether every call answered true.
template <typename Visit>
bool allCodePoints(QStringView text, Visit visit) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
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
    const UProperty changes = upper ? UCHAR_CHANGES_WHEN_UPPERCASED : UCHAR_CHANGES_WHEN_LOWERCASED;
    return allCodePoints(text, [changes](char32_t c) {
        return c < 0x80 || !u_hasBinaryProperty(UChar32(c), changes);
    });
}

QString caseMapped(QStringView text, bool upper) {
    // Most script lines hold nothing but ASCII letters that change.
    if (onlyAsciiChanges(text, upper)) {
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

bool liesBelowCombiningMarks(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x0300; });
}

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
        if (value < (min + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == min) {
            return std::nullopt;
        }
        return -value;
    }
    return value;
}

bool firstCharacterIs(QStringView text, char16_t c) {
    if (text.isEmpty() || text[0].unicode() != c) {
        return false;
    }
    if (text.size() == 1) {
        return true;
    }
    char32_t next = text[1].unicode();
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

GraphemeCounter::GraphemeCounter() {
    UErrorCode status = U_ZERO_ERROR;
    iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        iterator_.reset();
    }
}

GraphemeCounter::~GraphemeCounter() = default;

qsizetype GraphemeCounter::count(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    if (!iterator_ || !fitsIcu(text)) {
        return text.size();
    }
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUChars(&utext, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    iterator_->setText(&utext, status);
    qsizetype clusters = 0;
    if (U_SUCCESS(status)) {
        iterator_->first();
        while (iterator_->next() != icu::BreakIterator::DONE) {
            ++clusters;
        }
    } else {
        clusters = text.size();
    }
    utext_close(&utext);
    return clusters;
}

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

}  // namespace vivevod::text

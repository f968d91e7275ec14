#include "text/ScreenplayText.h"

#include <QtGlobal>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>

#include <algorithm>

namespace vivevod::text {

namespace {

QString caseMapped(QStringView text, bool upper) {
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

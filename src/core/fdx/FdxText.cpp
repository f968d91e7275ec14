#include "fdx/FdxText.h"

#include <QChar>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <limits>

namespace vivevod::fdxtext {

bool isBlank(char16_t c) {
    return c == u'\t' || QChar::category(char32_t(c)) == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(char16_t c) {
    return isBlank(c) || (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

bool isPatternSpace(char16_t c) {
    if (c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r') {
        return true;
    }
    const auto category = QChar::category(char32_t(c));
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

namespace {

template <typename Pred>
QString trimmedBy(QStringView text, Pred pred) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && pred(text[from].unicode())) {
        ++from;
    }
    while (to > from && pred(text[to - 1].unicode())) {
        --to;
    }
    return text.sliced(from, to - from).toString();
}

}  // namespace

QString trimmedBlanks(QStringView text) {
    return trimmedBy(text, isBlank);
}

QString trimmedWhitespaceAndNewlines(QStringView text) {
    return trimmedBy(text, isWhitespaceOrNewline);
}

bool isAllWhitespaceAndNewlines(QStringView text) {
    for (const QChar c : text) {
        if (!isWhitespaceOrNewline(c.unicode())) {
            return false;
        }
    }
    return true;
}

QString collapsedWhitespace(QStringView text) {
    const QString trimmed = trimmedWhitespaceAndNewlines(text);
    QString out;
    out.reserve(trimmed.size());
    bool inSpace = false;
    for (const QChar c : trimmed) {
        if (isPatternSpace(c.unicode())) {
            if (!inSpace) {
                out.append(u' ');
            }
            inSpace = true;
        } else {
            out.append(c);
            inSpace = false;
        }
    }
    return out;
}

QString lowercased(QStringView text) {
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.utf16()),
                         static_cast<int32_t>(text.size()));
    u.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

QString escapedNotation(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'*' || c == u'_' || c == u'\\') {
            out.append(u'\\');
        }
        out.append(c);
    }
    return out;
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

}  // namespace vivevod::fdxtext

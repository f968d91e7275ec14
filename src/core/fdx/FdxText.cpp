/*
 * Stateless character tests and string helpers that work one UTF-16 unit at a time; the string
 * helpers build a new string and leave their input untouched.
 */
#include "fdx/FdxText.h"

#include <QChar>

#include <algorithm>

namespace vivevod::fdxtext {

bool isPatternSpace(char16_t c) {
    if (c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r') {
        return true;
    }
    // The other control characters, such as vertical tab and U+0085, are in no separator category
    // and give false.
    const auto category = QChar::category(char32_t(c));
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// Empty text gives true, so an element without content counts as blank.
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
            // Only the first unit of a run writes a space: "A \n\tB" becomes "A B".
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

QString escapedNotation(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is escaped too, or one already in the text would read as escaping the
        // character after it.
        if (c == u'*' || c == u'_' || c == u'\\') {
            out.append(u'\\');
        }
        out.append(c);
    }
    return out;
}

bool isAttributeName(QStringView name) {
    const auto isLetter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    };
    // The empty check must come first: name[0] and begin() + 1 below need at least one character.
    if (name.isEmpty() || !isLetter(name[0])) {
        return false;
    }
    return std::all_of(name.begin() + 1, name.end(), [&](QChar c) {
        return isLetter(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
    });
}

}  // namespace vivevod::fdxtext

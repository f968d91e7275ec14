/*
 * Groups the text tokens of one page into rows. Tokens are read in the given order and gathered
 * while they stay near the row's first baseline and in the same dual-dialogue group and side; a
 * closed row is never reopened, so tokens of one row must arrive together. Closing a row sorts it
 * from left to right and builds its plain and styled text side by side.
 */
#include "pdfimport/ImportRow.h"

#include "pdfimport/PdfImportText.h"
#include "text/EmphasisMarkup.h"

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// Also true for an empty text, so empty tokens are dropped as well.
bool isOnlyAsterisksAndSpaces(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'*' || c == u' '; });
}

// Whether a token is joined to the text before it with a space: not before closing punctuation,
// but before "..", and before a full stop that opens a number (".38").
bool needsSpaceBefore(const QString& text) {
    if (text.isEmpty()) {
        return true;
    }
    const QChar first = text.front();
    // So "..." and ".38" get a space before them, while "." and ".com" do not.
    if (first == u'.' && text.size() > 1 && (text[1] == u'.' || text[1].isDigit())) {
        return true;
    }
    static const QString closers = QStringLiteral(",.;:!?\u201D)");
    return !closers.contains(first);
}

// Literal notation characters get a backslash, so that printed text is not read as emphasis.
QString escapedMarkup(const QString& text) {
    if (!emphasis::holdsNotation(text)) {
        return text;
    }
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (emphasis::isNotationCharacter(c)) {
            escaped += u'\\';
        }
        escaped += c;
    }
    return escaped;
}

// The tokens must not be empty, as front() is read without a check.
ImportRow closedRow(std::vector<Token> tokens, double anchor, int pageNumber, double pageHeight) {
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const Token& a, const Token& b) { return a.x < b.x; });
    const bool anyEmphasis = std::any_of(tokens.begin(), tokens.end(), [](const Token& t) {
        return t.styledText.has_value() || t.fullyStyledText.has_value();
    });
    const bool allFullyEmphasised = std::all_of(tokens.begin(), tokens.end(), [](const Token& t) {
        return t.fullyStyledText.has_value() && !t.styledText.has_value();
    });
    // Full-token emphasis is kept only where it sets words apart. If every token has it and none
    // has partial styling, the row is written as plain escaped text.
    const bool keepsFullMarkup = anyEmphasis && !allFullyEmphasised;

    ImportRow row;
    QString text;
    QString styled;
    double endX = tokens.front().x + std::max(tokens.front().width, 0.0);
    double height = tokens.front().height;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& token = tokens[k];
        if (k > 0 && needsSpaceBefore(token.text)) {
            text += u' ';
            styled += u' ';
        }
        text += token.text;
        if (token.styledText) {
            styled += *token.styledText;
        } else if (token.fullyStyledText && keepsFullMarkup) {
            styled += *token.fullyStyledText;
        } else {
            styled += escapedMarkup(token.text);
        }
        // An earlier token can reach further than a later one: 100 with width 50 and 120 with
        // width 10 end at 150. Negative widths count as zero.
        endX = std::max(endX, token.x + std::max(token.width, 0.0));
        height = std::max(height, token.height);
    }
    row.text = pdfimport::trimmedSpacesAndTabs(text);
    row.styledText = pdfimport::trimmedSpacesAndTabs(styled);
    row.x = tokens.front().x;
    row.endX = endX;
    row.y = anchor;
    row.height = height;
    row.pageNumber = pageNumber;
    row.pageHeight = pageHeight;
    row.dualGroup = tokens.front().dualGroup;
    row.dualSide = tokens.front().dualSide;
    // Moved last, because the lines above still read the tokens.
    row.tokens = std::move(tokens);
    return row;
}

}  // namespace

std::vector<ImportRow> ImportRow::makeRows(int pageNumber, const std::vector<Token>& tokens,
                                           double pageHeight, double tolerance) {
    std::vector<ImportRow> rows;
    std::vector<Token> open;
    double anchor = 0;
    for (const Token& token : tokens) {
        if (isOnlyAsterisksAndSpaces(token.text)) {
            continue;
        }
        // Distance is measured from the row's first token, not the previous one, so a row cannot
        // drift. With tolerance 2 and anchor 700, 698.5 joins but 697 opens a new row.
        if (!open.empty() && std::abs(token.y - anchor) <= tolerance &&
            token.dualGroup == open.front().dualGroup && token.dualSide == open.front().dualSide) {
            open.push_back(token);
            continue;
        }
        if (!open.empty()) {
            rows.push_back(closedRow(std::move(open), anchor, pageNumber, pageHeight));
            open.clear();
        }
        open.push_back(token);
        anchor = token.y;
    }
    if (!open.empty()) {
        rows.push_back(closedRow(std::move(open), anchor, pageNumber, pageHeight));
    }
    return rows;
}

}  // namespace vivevod

/*
 * Splits marked-up text into runs in one left-to-right pass over its grapheme clusters. The flags
 * being toggled live in the run under construction, which is added to the result when a marker
 * changes them; the plain text is those runs joined.
 */
#include "text/EmphasisMarkup.h"

#include "text/ScreenplayText.h"

#include <algorithm>

namespace vivevod::emphasis {

std::vector<Run> runs(const QString& markup) {
    std::vector<Run> out;
    if (markup.isEmpty()) {
        return out;
    }
    if (!holdsNotation(markup)) {
        // Plain text: one run, the text itself (shared, not copied), however long it is.
        out.push_back(Run{markup});
        return out;
    }
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(markup);
    const std::size_t count = bounds.size() - 1;
    const auto grapheme = [&](std::size_t i) {
        return QStringView(markup).mid(bounds[i], bounds[i + 1] - bounds[i]);
    };
    const auto isStar = [&](std::size_t i) { return i < count && grapheme(i) == u"*"; };
    Run current;
    // Clears the text but keeps the flags for the next run. Markers with nothing between them add
    // no run: "a__b" gives two plain runs, "a" and "b".
    const auto flush = [&] {
        if (!current.text.isEmpty()) {
            out.push_back(current);
            current.text.clear();
        }
    };
    std::size_t i = 0;
    while (i < count) {
        const QStringView g = grapheme(i);
        const bool escapable =
            i + 1 < count &&
            (grapheme(i + 1) == u"*" || grapheme(i + 1) == u"_" || grapheme(i + 1) == u"\\");
        // Comes before the marker tests, or an escaped star would toggle. A backslash before
        // anything else, or at the end, stays as text.
        if (g == u"\\" && escapable) {
            current.text.append(grapheme(i + 1));
            i += 2;
        } else if (isStar(i) && isStar(i + 1) && isStar(i + 2)) {
            // The longest marker is tried first: "****" turns bold and italic on with three stars,
            // then italic off with the fourth, which leaves bold.
            flush();
            current.bold = !current.bold;
            current.italic = !current.italic;
            i += 3;
        } else if (isStar(i) && isStar(i + 1)) {
            flush();
            current.bold = !current.bold;
            i += 2;
        } else if (g == u"*") {
            flush();
            current.italic = !current.italic;
            i += 1;
        } else if (g == u"_") {
            flush();
            current.underline = !current.underline;
            i += 1;
        } else {
            current.text.append(g);
            i += 1;
        }
    }
    flush();
    return out;
}

QString plainText(const QString& markup) {
    QString out;
    for (const Run& run : runs(markup)) {
        out += run.text;
    }
    return out;
}

bool holdsNotation(QStringView text) {
    return std::any_of(text.begin(), text.end(), isNotationCharacter);
}

}  // namespace vivevod::emphasis

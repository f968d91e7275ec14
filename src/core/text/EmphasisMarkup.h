#pragma once

#include <QString>

#include <vector>

namespace vivevod {

// The inline emphasis notation of screenplay text outside the editor (title-page fields): "***"
// toggles bold and italic, "**" bold, "*" italic, "_" underline, and a backslash before "*", "_"
// or a backslash makes that character literal. Markers are toggles; one still open at the end
// runs to the end. Characters are compared as whole grapheme clusters, as the editor reads the
// same notation in element text.
namespace emphasis {

// One run of text with its emphasis.
struct Run {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const Run&, const Run&) = default;
};

// The runs of `markup`, in order; no run is empty.
std::vector<Run> runs(const QString& markup);
// The text of `markup` without its markers.
QString plainText(const QString& markup);

// Whether `c` is one of the notation's characters: "*", "_" or the backslash.
constexpr bool isNotationCharacter(QChar c) {
    return c == u'*' || c == u'_' || c == u'\\';
}
// Whether `text` holds any of them; text without one is its own plain text, in one run.
bool holdsNotation(QStringView text);

}  // namespace emphasis
}  // namespace vivevod

#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/ElementStyle.h"

#include <QString>

#include <vector>

namespace vivevod {

// The inline emphasis format of element content: "***" toggles bold and italic, "**" bold, "*"
// italic, "_" underline, and a backslash before "*", "_" or a backslash makes that character
// literal. Markers are toggles; one still open at the end runs to the end. Characters are
// compared as whole grapheme clusters.
//
// In the editor text, bold and italic are the weight and slant of the run's font and underline
// is the single underline style.
struct InlineFormat {
    InlineFormat() = delete;

    // Turns markup into attributed text whose runs carry `base` with the font and underline
    // the markup asks for; markup can add bold or italic to the base font but not take away
    // what the base font has. With `sourceToOutput`, also fills, for every UTF-16 offset of
    // `markup` (its length included), the number of output code units produced before it.
    static AttributedString parse(const QString& markup, const TextAttributes& base,
                                  std::vector<qsizetype>* sourceToOutput = nullptr);

    // Writes the emphasis of the runs of `range` as markup. Traits that `base` already has
    // (the traits of the paragraph's base font) are not written: a run of a bold scene heading
    // comes out without "**", a bold word in it too, while an italic word gets "*". Bold is the
    // outermost marker, then italic, then underline; markers still open are closed at the end.
    static QString serialize(const AttributedText& text, TextRange range, EmphasisTraits base = {});
    static QString serialize(const AttributedText& text, EmphasisTraits base = {}) {
        return serialize(text, TextRange{0, text.length()}, base);
    }

    // The bold, italic and underline traits of an attribute dictionary.
    static EmphasisTraits readTraits(const TextAttributes& attributes);
    // `base` with its font converted to the requested traits and the underline set or removed.
    // With `preserveBaseTraits`, bold and italic of the base font are kept.
    static TextAttributes applyTraits(const TextAttributes& base, bool bold, bool italic,
                                      bool underline, bool preserveBaseTraits);
    // A backslash before every "*", "_" and backslash.
    static QString escape(const QString& text);
};

}  // namespace vivevod

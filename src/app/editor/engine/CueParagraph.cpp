/*
 * Reads a cue's name from the paragraph's text and the marker flag on its first character; the two
 * public names differ only in the rule applied to that shared result.
 */
#include "editor/engine/CueParagraph.h"

#include "editor/engine/AttributedText.h"
#include "editor/engine/TextAttributeKey.h"
#include "model/CueNameRules.h"

namespace vivevod {

QString CueParagraph::nameText(const AttributedText& text, TextRange paragraph) {
    // An empty range has no first character to read the flag from.
    if (paragraph.isEmpty()) {
        return {};
    }
    return cueNameText(
        text.substring(paragraph),
        textattr::isTrue(text.attributes(paragraph.location), TextAttributeKey::forceMarkerChar));
}

QString CueParagraph::editorName(const AttributedText& text, TextRange paragraph) {
    return editorCueName(nameText(text, paragraph));
}

QString CueParagraph::canonicalName(const AttributedText& text, TextRange paragraph) {
    return canonicalCueName(nameText(text, paragraph));
}

}  // namespace vivevod

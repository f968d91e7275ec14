#pragma once

#include "editor/engine/EditorStyleSource.h"
#include "editor/engine/TextAttributeKey.h"
#include "model/ElementType.h"

#include <QColor>
#include <QTextBlockFormat>

#include <optional>

namespace vivevod {

// The bold, italic and underline traits of a stretch of text.
struct EmphasisTraits {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(EmphasisTraits, EmphasisTraits) = default;
};

// The style of each element type, shared by loading, re-typing, typing attributes and the
// emphasis format, so that a paragraph looks and serialises the same whichever way it got its
// type. Stateless; `style` may be null (no fonts, paragraph styles or colours then).
struct ElementStyle {
    ElementStyle() = delete;

    // Traits of the type's base font: bold for scene headings, transitions and sections, italic
    // for lyrics, none otherwise. Emphasis is stored relative to them.
    static EmphasisTraits baseTraits(ElementType type);

    // Sets the type's base font on `attributes`: family and size from the style source when
    // there is one, and always the weight and slant of baseTraits().
    static void applyBaseFont(TextAttributes& attributes, ElementType type,
                              const EditorStyleSource* style);

    // The theme colour of the type's text: divider for page breaks, folSynopsis for synopses,
    // folSection for sections, bodyText otherwise. Nothing without a style source.
    static std::optional<QColor> textColor(ElementType type, const EditorStyleSource* style);
    static std::optional<QColor> color(ThemeColorRole role, const EditorStyleSource* style);

    // The attribute set of a type: base font, text colour, `elementType`, and `forced` /
    // `isCentered` only when true.
    static TextAttributes attributes(ElementType type, bool forced, bool centered,
                                     const EditorStyleSource* style);

    // The block format of a paragraph whose first character carries `attributes`: the style
    // source's paragraph style for its type and centring (a default format without a source),
    // with the element type mirrored as a block property for the layout.
    static QTextBlockFormat paragraphStyle(const TextAttributes& attributes,
                                           const EditorStyleSource* style);
};

}  // namespace vivevod

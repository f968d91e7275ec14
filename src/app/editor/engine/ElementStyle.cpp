/*
 * Turns an element type into the character attributes and block format its text carries. The
 * typography table decides bold or italic, and the optional style source adds fonts, colours and
 * paragraph layout. Without a source, the traits and the type itself are still written, so the
 * text keeps its meaning.
 */
#include "editor/engine/ElementStyle.h"

#include "renderkit/ScreenplayLayout.h"

#include <QFont>

namespace vivevod {

// A type has a single face, so bold and italic are never both set here.
EmphasisTraits ElementStyle::baseTraits(ElementType type) {
    const FontFace face =
        ScreenplayLayout::typography(type, ScreenplayLayout::Surface::editor).face;
    return EmphasisTraits{face == FontFace::bold, face == FontFace::italic, false};
}

void ElementStyle::applyBaseFont(TextAttributes& attributes, ElementType type,
                                 const EditorStyleSource* style) {
    const EmphasisTraits traits = baseTraits(type);
    if (style) {
        const QFont font = traits.bold     ? style->boldBodyFont()
                           : traits.italic ? style->italicBodyFont()
                                           : style->bodyFont();
        // A font without a family list falls back to its single family name.
        attributes.setFontFamilies(font.families().isEmpty() ? QStringList{font.family()}
                                                             : font.families());
        // QFont reports -1 when its size was set in pixels; no point size is written then.
        if (font.pointSizeF() > 0) {
            attributes.setFontPointSize(font.pointSizeF());
        }
    }
    // Weight and slant are written even when plain, so they replace whatever the attributes held
    // before.
    attributes.setFontWeight(traits.bold ? QFont::Bold : QFont::Normal);
    attributes.setFontItalic(traits.italic);
}

std::optional<QColor> ElementStyle::color(ThemeColorRole role, const EditorStyleSource* style) {
    if (!style) {
        return std::nullopt;
    }
    return style->color(role);
}

std::optional<QColor> ElementStyle::textColor(ElementType type, const EditorStyleSource* style) {
    switch (type) {
        case ElementType::pageBreak:
            return color(ThemeColorRole::divider, style);
        case ElementType::synopsis:
            return color(ThemeColorRole::folSynopsis, style);
        case ElementType::section:
            return color(ThemeColorRole::folSection, style);
        default:
            return color(ThemeColorRole::bodyText, style);
    }
}

TextAttributes ElementStyle::attributes(ElementType type, bool forced, bool centered,
                                        const EditorStyleSource* style) {
    TextAttributes attributes;
    applyBaseFont(attributes, type, style);
    textattr::setForeground(attributes, textColor(type, style));
    textattr::set(attributes, TextAttributeKey::elementType, rawValue(type));
    // The flags are written only when true; plain text carries no such key instead of a false one.
    if (forced) {
        textattr::set(attributes, TextAttributeKey::forced, true);
    }
    if (centered) {
        textattr::set(attributes, TextAttributeKey::isCentered, true);
    }
    return attributes;
}

// Reads type and centring back from the attributes, so the block format follows what the text says
// about itself.
QTextBlockFormat ElementStyle::paragraphStyle(const TextAttributes& attributes,
                                              const EditorStyleSource* style) {
    const ElementType type = textattr::elementType(attributes);
    const bool centered = textattr::isTrue(attributes, TextAttributeKey::isCentered);
    QTextBlockFormat format = style ? style->paragraphStyle(type, centered) : QTextBlockFormat();
    // The type is recorded on the block even when no style source supplies a format.
    format.setProperty(propertyId(TextAttributeKey::elementType), rawValue(type));
    return format;
}

}  // namespace vivevod

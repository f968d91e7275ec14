/*
 * Decides how each kind of screenplay element is set on the page: its face and capitals, its
 * indents and its alignment. The paragraph style is put together from the indents and the
 * alignment, which depend on the element type alone, while the typography also depends on the
 * surface shown. Nothing is kept between calls here; the body fonts come from ScreenplayFonts,
 * which differ only in face and share one size.
 */
#include "renderkit/ScreenplayLayout.h"

#include "renderkit/ScreenplayFonts.h"

#include <cmath>

namespace vivevod {

// The first call may resolve the font families, so a QGuiApplication must exist by then.
QFont ScreenplayLayout::bodyFont() {
    return ScreenplayFonts::font(FontFace::regular, bodyFontSize);
}

QFont ScreenplayLayout::boldBodyFont() {
    return ScreenplayFonts::font(FontFace::bold, bodyFontSize);
}

QFont ScreenplayLayout::italicBodyFont() {
    return ScreenplayFonts::font(FontFace::italic, bodyFontSize);
}

// Rounds the sum up once, not each part: 9.5 + 2.75 + 0 = 12.25 gives 13, while a sum of exactly
// 12 stays 12.
qreal ScreenplayLayout::lineAdvance(qreal ascent, qreal descent, qreal leading) {
    return std::ceil(ascent + descent + leading);
}

// Both values are distances inward from their own edge, so neither is negative; paragraphStyle()
// turns the trailing one into a signed offset.
ScreenplayLayout::Indents ScreenplayLayout::indents(ElementType type) {
    switch (type) {
        case ElementType::character:
            return {144, 0};
        case ElementType::dialogue:
        case ElementType::lyric:
            return {72, 108};
        case ElementType::parenthetical:
            return {108, 1.7 * 72};  // 122.39999999999999
        case ElementType::dualDialogue:
            return {162, 72};
        case ElementType::dualDialogueCharacter:
            return {216, 36};
        case ElementType::dualDialogueParenthetical:
            return {198, 126};
        case ElementType::sceneHeading:
        case ElementType::action:
        case ElementType::transition:
        case ElementType::pageBreak:
        case ElementType::synopsis:
        case ElementType::section:
        case ElementType::none:
            return {0, 0};
    }
    return {0, 0};
}

ScreenplayLayout::Typography ScreenplayLayout::typography(ElementType type, Surface surface) {
    constexpr Typography plain{};
    constexpr Typography bold{FontFace::bold, false};
    constexpr Typography italic{FontFace::italic, false};
    constexpr Typography capitals{FontFace::regular, true};
    struct Row {
        ElementType type;
        // Columns: editor, PDF, document rows.
        Typography on[3];
    };
    // The order of the columns must follow the values of Surface, since the lookup below uses the
    // surface as an index.
    static constexpr Row table[] = {
        {ElementType::sceneHeading, {bold, bold, bold}},
        {ElementType::action, {plain, plain, plain}},
        {ElementType::character, {plain, plain, capitals}},
        {ElementType::dialogue, {plain, plain, plain}},
        {ElementType::parenthetical, {plain, plain, plain}},
        {ElementType::transition, {bold, bold, capitals}},
        {ElementType::dualDialogue, {plain, plain, plain}},
        {ElementType::dualDialogueCharacter, {plain, plain, bold}},
        {ElementType::dualDialogueParenthetical, {plain, plain, plain}},
        {ElementType::lyric, {italic, italic, italic}},
        {ElementType::pageBreak, {plain, plain, plain}},
        {ElementType::synopsis, {plain, plain, plain}},
        {ElementType::section, {bold, bold, plain}},
        {ElementType::none, {plain, plain, plain}},
    };
    for (const Row& row : table) {
        if (row.type == type) {
            return row.on[std::size_t(surface)];
        }
    }
    // A type without a row ends up here and is set plain, with no warning from the compiler.
    return plain;
}

Qt::Alignment ScreenplayLayout::alignment(ElementType type) {
    return type == ElementType::transition ? Qt::AlignRight : Qt::AlignLeft;
}

ParagraphStyle ScreenplayLayout::paragraphStyle(ElementType type, bool centered) {
    ParagraphStyle style;
    // Centring wins over the type's own indents and alignment, so a centred transition is not set
    // to the right.
    if (centered || type == ElementType::pageBreak) {
        style.alignment = Qt::AlignHCenter;
    } else {
        const Indents in = indents(type);
        style.headIndent = in.leadingIndent;
        style.firstLineHeadIndent = in.leadingIndent;
        // The trailing distance becomes a negative offset: dialogue gets 72 at the head and -108
        // at the tail. Zero is handled apart, as negating it would give -0.0.
        style.tailIndent = in.trailingIndent == 0 ? 0 : -in.trailingIndent;
        style.alignment = alignment(type);
    }
    style.lineSpacing = 0;
    style.paragraphSpacing = 0;
    return style;
}

}  // namespace vivevod

#include "editor/engine/ElementStyling.h"

#include "editor/engine/ElementStyle.h"
#include "editor/engine/ForceMarkers.h"
#include "editor/engine/InlineFormat.h"
#include "editor/engine/TextStorage.h"
#include "fountain/FountainPatterns.h"
#include "text/ScreenplayText.h"

#include <QFont>

namespace vivevod {

void ElementStyling::setSource(const EditorStyleSource* source) {
    m_source = source;
    m_storage.syncAllParagraphStyles();
}

TextAttributes ElementStyling::attributes(ElementType type, bool forced, bool centered) const {
    return ElementStyle::attributes(type, forced, centered, m_source);
}

std::optional<QColor> ElementStyling::markerColor() const {
    std::optional<QColor> color = ElementStyle::color(ThemeColorRole::dimGlyph, m_source);
    if (color && !m_showFountainMarkers) {
        color->setAlphaF(0.15f);
    }
    return color;
}

HeadingCapitals::OffsetShift ElementStyling::applyElementStyle(AttributedString& to,
                                                               ElementType type, bool forced,
                                                               bool centered) const {
    const qsizetype length = to.length();
    if (length == 0) {
        return {};
    }
    const TextRange all{0, length};
    // A line that stays among the kinds shown in capitals (a cue re-typed as a cue, a heading
    // made a transition, a join into a cue) keeps its letters: one the writer kept in lower case
    // ("@McCLANE", or the words a join brought up) is the writer's. A line that becomes one of
    // them shows its text in capitals, as what is typed in it does.
    const bool keepsLetters =
        HeadingCapitals::showsCapitals(type) &&
        HeadingCapitals::showsCapitals(textattr::elementType(to.attributes(0)));
    const EmphasisTraits newBase = ElementStyle::baseTraits(type);
    const std::optional<QColor> color = ElementStyle::textColor(type, m_source);
    to.modifyAttributes(all, [&](TextAttributes& a) {
        // The writer's emphasis is what the run has beyond its old type's base font, plus what
        // an earlier bold or italic base font absorbed.
        const EmphasisTraits oldBase = ElementStyle::baseTraits(textattr::elementType(a));
        const EmphasisTraits traits = InlineFormat::readTraits(a);
        const bool writerBold =
            (traits.bold && !oldBase.bold) || textattr::isTrue(a, TextAttributeKey::emphasisBold);
        const bool writerItalic = (traits.italic && !oldBase.italic) ||
                                  textattr::isTrue(a, TextAttributeKey::emphasisItalic);
        textattr::set(a, TextAttributeKey::elementType, rawValue(type));
        ElementStyle::applyBaseFont(a, type, m_source);
        a.setFontWeight(newBase.bold || writerBold ? QFont::Bold : QFont::Normal);
        a.setFontItalic(newBase.italic || writerItalic);
        if (writerBold && newBase.bold) {
            textattr::set(a, TextAttributeKey::emphasisBold, true);
        } else {
            textattr::remove(a, TextAttributeKey::emphasisBold);
        }
        if (writerItalic && newBase.italic) {
            textattr::set(a, TextAttributeKey::emphasisItalic, true);
        } else {
            textattr::remove(a, TextAttributeKey::emphasisItalic);
        }
        textattr::setForeground(a, color);
        if (forced) {
            textattr::set(a, TextAttributeKey::forced, true);
        } else {
            textattr::remove(a, TextAttributeKey::forced);
        }
        if (centered) {
            textattr::set(a, TextAttributeKey::isCentered, true);
        } else {
            textattr::remove(a, TextAttributeKey::isCentered);
        }
    });
    const QString& text = to.text();
    qsizetype last = length - 1;
    if (text.at(last) == QLatin1Char('\n')) {
        --last;
    }
    // A closing mark a centred line had stays one.
    const bool closing = centered && last > 0 && text.at(last) == QLatin1Char('<') &&
                         textattr::isTrue(to.attributes(last), TextAttributeKey::forceMarkerChar);
    // Only the first character keeps a mark it had: the marks after it are the kind's own and
    // are put back below (a centred line's "<", a right-hand cue's caret), and any other is text.
    if (length >= 2) {
        to.removeAttribute(TextAttributeKey::forceMarkerChar, TextRange{1, length - 1});
    }
    // A right-hand cue's caret is never a line's leading marker: one that stood alone on the
    // line is text of its new kind, as one after a name is.
    if (text.at(0) == QLatin1Char('^')) {
        to.removeAttribute(TextAttributeKey::forceMarkerChar, TextRange{0, 1});
    }
    if (centered) {
        // Between its marks a centred line holds text only (a scene number that no longer ends
        // a heading's text among it). A ">" and a "<" around the text are its marks, as Fountain
        // reads ">THE END<"; a lone ">" or "<" the writer typed at either end is text, which the
        // marks go around.
        if (last > 0 && text.at(0) == QLatin1Char('>') && text.at(last) == QLatin1Char('<')) {
            to.addAttribute(TextAttributeKey::forceMarkerChar, true, TextRange{0, 1});
            to.addAttribute(TextAttributeKey::forceMarkerChar, true, TextRange{last, 1});
        } else if (closing) {
            to.addAttribute(TextAttributeKey::forceMarkerChar, true, TextRange{last, 1});
        }
    } else if (type == ElementType::dualDialogueCharacter) {
        // The "^" that ends a right-hand cue is its mark.
        qsizetype caret = last;
        while (caret >= 0 && text::isBlank(text.at(caret))) {
            --caret;
        }
        if (caret >= 0 && text.at(caret) == QLatin1Char('^')) {
            to.addAttribute(TextAttributeKey::forceMarkerChar, true, TextRange{caret, 1});
        }
    }
    HeadingCapitals::OffsetShift shift;
    if (type == ElementType::sceneHeading || type == ElementType::transition) {
        const bool marked = textattr::isTrue(to.attributes(0), TextAttributeKey::forceMarkerChar);
        if (!keepsLetters) {
            const std::optional<TextRange> number = ForceMarkers::sceneNumber(to.text(), marked);
            shift = HeadingCapitals::show(to, number ? number->location : to.length());
        }
        if (const auto number = ForceMarkers::sceneNumber(to.text(), marked)) {
            to.addAttribute(TextAttributeKey::forceMarkerChar, true,
                            TextRange{number->location, number->length});
        }
    } else if (!HeadingCapitals::showsCapitals(type)) {
        shift = HeadingCapitals::restore(to);
    } else if (!keepsLetters) {
        shift = HeadingCapitals::show(to, to.length());
    }
    const std::optional<QColor> marker = markerColor();
    std::vector<TextRange> markers;
    to.enumerateAttribute(TextAttributeKey::forceMarkerChar, TextRange{0, to.length()},
                          [&](TextRange run, const QVariant& value) {
                              if (value.metaType().id() == QMetaType::Bool && value.toBool()) {
                                  markers.push_back(run);
                              }
                          });
    for (const TextRange run : markers) {
        to.modifyAttributes(run, [&](TextAttributes& a) { textattr::setForeground(a, marker); });
    }
    return shift;
}

}  // namespace vivevod

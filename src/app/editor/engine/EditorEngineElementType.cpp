// Element-type changes of the editor engine: re-typing a paragraph and re-inference around an
// edit.
#include "editor/engine/EditorEngine.h"

#include "PerfInterval.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/ElementStyle.h"
#include "editor/engine/HeadingCapitals.h"
#include "editor/engine/InlineFormat.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/UndoGroup.h"
#include "fountain/FountainForceMarker.h"
#include "fountain/FountainPatterns.h"
#include "fountain/InferenceContext.h"
#include "text/ScreenplayText.h"

#include <QFont>

namespace vivevod {

// Restyles `to` in place and leaves the storage alone; retype() passes a copy and writes it back.
// The order of steps matters: the type's font and colour first, then the marker flags, then the
// capitals, which can move characters, and last the marker colour. The returned shift maps an
// offset in the text as passed in to the same place in the restyled text.
HeadingCapitals::OffsetShift EditorEngine::applyElementStyle(AttributedString& to, ElementType type,
                                                             bool forced, bool centered) const {
    const qsizetype length = to.length();
    if (length == 0) {
        return {};
    }
    const TextRange all{0, length};
    const EmphasisTraits newBase = ElementStyle::baseTraits(type);
    const std::optional<QColor> color = ElementStyle::textColor(type, m_style);
    to.modifyAttributes(all, [&](TextAttributes& a) {
        // The writer's emphasis is what the run has beyond its old type's base font.
        // The writer's emphasis is what the run has beyond its old type's base font, plus what
        // an earlier bold or italic base font absorbed.
        const EmphasisTraits oldBase = ElementStyle::baseTraits(textattr::elementType(a));
        const EmphasisTraits traits = InlineFormat::readTraits(a);
        // The emphasis key remembers bold that a bold base font hides. A bold run in a type with a
        // plain base moves to a bold-based type: the weight alone would no longer tell it apart,
        // so the key is set. Moved back, oldBase.bold is true and the weight proves nothing, but
        // the key still yields writerBold: the run stays bold and the key is removed again. Italic
        // works the same way.
        const bool writerBold =
            (traits.bold && !oldBase.bold) || textattr::isTrue(a, TextAttributeKey::emphasisBold);
        const bool writerItalic = (traits.italic && !oldBase.italic) ||
                                  textattr::isTrue(a, TextAttributeKey::emphasisItalic);
        // Written only after oldBase was read from this same key; set earlier, the old base font
        // could no longer be found.
        textattr::set(a, TextAttributeKey::elementType, rawValue(type));
        ElementStyle::applyBaseFont(a, type, m_style);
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
    if (centered) {
        // For ">THE END<\n", length 10: index 0 is flagged, `last` steps from 9 back over the line
        // break to 8, and the "<" there is flagged. The check `last > 0` keeps the first character
        // from being taken as the closing one.
        if (length > 1) {
            if (text.at(0) == QLatin1Char('>')) {
                to.addAttribute(TextAttributeKey::forceMarkerChar, true, TextRange{0, 1});
            }
            qsizetype last = length - 1;
            if (text.at(last) == QLatin1Char('\n')) {
                --last;
            }
            if (last > 0 && text.at(last) == QLatin1Char('<')) {
                to.addAttribute(TextAttributeKey::forceMarkerChar, true, TextRange{last, 1});
            }
        }
    } else if (length >= 2) {
        // Past the first character no marker flag survives from the old type, such as that of a
        // closing "<". Index 0 keeps its flag, since a force marker stands there; a scene number
        // gets its flag back below.
        to.removeAttribute(TextAttributeKey::forceMarkerChar, TextRange{1, length - 1});
    }
    HeadingCapitals::OffsetShift shift;
    if (type == ElementType::sceneHeading || type == ElementType::transition) {
        const std::optional<text::Match> number =
            text::firstMatch(FountainPatterns::sceneNumber(), to.text());
        // The capitals stop where the scene number begins, or run to the end of the text when
        // there is none.
        shift = HeadingCapitals::show(to, number ? number->location : to.length());
        // Searched again because show() may have changed the text before the number, which would
        // leave the first match's location stale.
        if (const auto again = text::firstMatch(FountainPatterns::sceneNumber(), to.text())) {
            to.addAttribute(TextAttributeKey::forceMarkerChar, true,
                            TextRange{again->location, again->length});
        }
    } else if (HeadingCapitals::showsCapitals(type)) {
        shift = HeadingCapitals::show(to, to.length());
    } else {
        // A type shown without capitals gets the writer's own letters back, which may also move
        // offsets.
        shift = HeadingCapitals::restore(to);
    }
    const std::optional<QColor> marker = markerColor();
    // The ranges are collected first and coloured afterwards, so the attributes do not change
    // while they are being enumerated. This has to follow the type's text colour, which was set
    // over the whole text and would otherwise cover the marker colour.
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

// Has two paths. Inside an input action or an undo it only retypes, leaving the typing run and the
// force marker to the operation in progress. Called from outside, it ends the run and makes the
// retyping and the marker's removal one undo step.
void EditorEngine::setElementType(ElementType type, qsizetype forParagraphAt, bool forced,
                                  bool centered) {
    if (m_actions.isApplying() || m_undo.isApplying()) {
        retype(type, forParagraphAt, forced, centered);
        return;
    }
    // The writer's choice (a menu, Tab, a completion): it ends the typing run, and the force
    // marker of the old kind goes with it.
    endTypingRun();
    UndoGroup group(*this);
    const TextRange before = paragraphRange(forParagraphAt);
    // Looked up before retype(), which overwrites the attributes that identify the marker. The
    // character counts as one only if the paragraph is forced, the character is flagged, and it is
    // the marker belonging to the old type; an ordinary first character is left alone.
    std::optional<QChar> oldMarker;
    if (!before.isEmpty()) {
        const TextAttributes attrs = m_storage.attributes(before.location);
        if (textattr::isTrue(attrs, TextAttributeKey::forced) &&
            textattr::isTrue(attrs, TextAttributeKey::forceMarkerChar) &&
            markerFor(textattr::elementType(attrs)) ==
                std::optional(m_storage.characterAt(before.location))) {
            oldMarker = m_storage.characterAt(before.location);
        }
    }
    retype(type, forParagraphAt, forced, centered);
    // If the new type uses the same marker, the character stays in the text.
    if (oldMarker && markerFor(type) != oldMarker) {
        m_forceMarkers.removeForceMarker(paragraphRange(forParagraphAt).location);
    }
    // Set last because a group takes the last name set in it, and removing the marker may have set
    // another.
    setUndoActionName(QStringLiteral("Change Element Type"));
}

// Gives one paragraph a new type by replacing it with a restyled copy, so the change passes
// through replaceText() and its undo record, digest edit and signals. An empty paragraph has no
// characters to carry attributes; its type waits in the active selection instead.
void EditorEngine::retype(ElementType type, qsizetype forParagraphAt, bool forced, bool centered) {
    const TextRange paragraph = paragraphRange(forParagraphAt);
    const TextAttributes typeAttributes = attributes(type, forced, centered);
    if (!paragraph.isEmpty()) {
        m_active->setPendingEmptyParagraphAttrs(std::nullopt);
        AttributedString copy =
            m_storage.attributedSubstring(paragraph.intersected(TextRange{0, m_storage.length()}));
        const HeadingCapitals::OffsetShift shift = applyElementStyle(copy, type, forced, centered);
        // Read before the replacement, which collapses the selection to the caret it is given. An
        // end inside the paragraph follows its character: with the paragraph at 100 and the end at
        // 105, offset 5 is mapped, and if that gives 6 the caret goes to 106.
        qsizetype selectionEnd = m_active->range().end();
        if (selectionEnd > paragraph.location && selectionEnd <= paragraph.end()) {
            selectionEnd = paragraph.location + shift.map(selectionEnd - paragraph.location);
        }
        replaceText(paragraph, copy, QStringLiteral("Change Element Type"), selectionEnd);
        // Only a caret that ends up in this paragraph takes the new typing attributes; elsewhere,
        // the next typed text would get the type of a paragraph it is not in.
        if (selectionEnd >= paragraph.location &&
            selectionEnd <= paragraph.location + copy.length()) {
            m_active->setTypingAttributes(typeAttributes);
        }
    } else {
        m_active->setPendingEmptyParagraphAttrs(typeAttributes);
        m_active->setTypingAttributes(typeAttributes);
    }
}

// Finds the context the classifier needs at `before`, the start of a paragraph, by walking back to
// the nearest significant one. With text in 0 to 6, a blank line at 6 and `before` 7, the walk
// counts one blank and then returns the first paragraph's type with 1, if that type is
// significant. Non-blank paragraphs of other types are passed over without resetting the count.
// Reaching the start of the text gives the empty seed, whatever blanks were counted.
ContinuousParser::Seed EditorEngine::reinferenceSeed(qsizetype before) const {
    if (before <= 0) {
        return ContinuousParser::Seed::empty();
    }
    qsizetype blanks = 0;
    TextRange paragraph = paragraphRange(before - 1);
    while (true) {
        QString text = m_storage.substring(paragraph);
        text.remove(QLatin1Char('\n'));
        if (text::trimmedBlanks(text).isEmpty()) {
            ++blanks;
        } else {
            const ElementType type =
                textattr::elementType(m_storage.attributes(paragraph.location));
            if (ContinuousParser::isSignificant(type)) {
                return ContinuousParser::Seed{type, blanks};
            }
        }
        if (paragraph.location <= 0) {
            return ContinuousParser::Seed::empty();
        }
        paragraph = paragraphRange(paragraph.location - 1);
    }
}

// Classifies the paragraphs around an edit again and retypes those whose type should change. It
// works in two passes: the whole window is read and classified first, and only then is the text
// changed, so each decision rests on the types that stood before.
void EditorEngine::reinferElementTypes(qsizetype around, qsizetype length) {
    const qsizetype total = m_storage.length();
    if (total == 0) {
        return;
    }
    const qsizetype windowStart = paragraphRange(std::clamp<qsizetype>(around, 0, total)).location;
    qsizetype windowEnd = std::clamp<qsizetype>(around + std::max<qsizetype>(0, length), 0, total);
    // Extends the window by up to six paragraph ends, since an edit can change how the lines after
    // it read. With paragraphs of 10 in a longer text, an edit at 12 of length 1 starts with an
    // end of 13, which moves to 20, 30 and on to 70; the window is then 10 to 70.
    for (int i = 0; i < 6 && windowEnd < total; ++i) {
        const qsizetype next = paragraphRange(windowEnd).end();
        if (next <= windowEnd) {
            break;
        }
        windowEnd = next;
    }
    const ContinuousParser::Seed seed = reinferenceSeed(windowStart);

    // The edit's own paragraphs: those its range touches.
    const qsizetype editStart = std::clamp<qsizetype>(around, 0, total);
    const qsizetype editEnd =
        std::clamp<qsizetype>(around + std::max<qsizetype>(0, length), 0, total);

    struct Paragraph {
        TextRange range;
        KindSettlement::Paragraph standing;
    };
    std::vector<Paragraph> paragraphs;
    std::vector<ContinuousParser::Input> inputs;
    qsizetype position = windowStart;
    while (position < windowEnd) {
        const TextRange paragraph = paragraphRange(position);
        if (paragraph.isEmpty()) {
            break;
        }
        const TextAttributes attrs = m_storage.attributes(paragraph.location);
        const ElementType type = textattr::elementType(attrs);
        const bool forced = textattr::isTrue(attrs, TextAttributeKey::forced);
        const bool capitals = type == ElementType::sceneHeading || type == ElementType::transition;
        // These types are displayed in capitals, so the classifier is given the letters the writer
        // typed; the displayed capitals could themselves influence the result.
        QString text = capitals ? HeadingCapitals::ownCase(m_storage, paragraph)
                                : m_storage.substring(paragraph);
        text.remove(QLatin1Char('\n'));
        KindSettlement::Paragraph standing;
        standing.type = type;
        standing.forced = forced;
        standing.centered = textattr::isTrue(attrs, TextAttributeKey::isCentered);
        // The end of the edit is inclusive: an edit from 12 to 20 also marks a paragraph starting
        // at 20 as edited. An empty edit at 20 marks that paragraph but not the one ending there.
        standing.edited = paragraph.location <= editEnd && paragraph.end() > editStart;
        standing.unsettled = m_unsettled.contains(paragraph.location);
        paragraphs.push_back(Paragraph{paragraph, standing});
        // A forced paragraph hands its type to the classifier as given, so it still serves as
        // context for the lines after it.
        inputs.push_back(
            ContinuousParser::Input{text, forced ? std::optional(type) : std::nullopt});
        if (paragraph.end() <= position) {
            break;
        }
        position = paragraph.end();
    }
    const std::vector<ContinuousParser::Output> outputs = ContinuousParser::classify(inputs, seed);
    std::optional<qsizetype> firstChanged;
    qsizetype lastChanged = 0;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const Paragraph& p = paragraphs[i];
        const std::optional<ContinuousParser::Output> change =
            KindSettlement::change(p.standing, outputs[i]);
        if (change) {
            // The forced flag is carried over as it stood; the type and the centering come from
            // the inference.
            retype(change->type, p.range.location, p.standing.forced, change->centered);
            // A later pass reads this back as `standing.unsettled`.
            m_unsettled.add(p.range.location);
            firstChanged = firstChanged.value_or(p.range.location);
            lastChanged = p.range.location;
        }
    }
    if (firstChanged) {
        PerfInterval perf("reinfer.needsDisplay", m_attachments.perfRecorder());
        // Read again from the storage, as retyping can change the paragraph's length. One range
        // spans the first to the last change, including unchanged paragraphs between: changes at
        // 20 and 40, the latter ending at 50, report location 20 and length 30.
        const TextRange last = paragraphRange(std::min(lastChanged, m_storage.length()));
        emit textDisplayNeeded(TextRange{*firstChanged, last.end() - *firstChanged});
    }
}

}  // namespace vivevod

#include "editor/engine/ForceMarkers.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/ElementStyle.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/UndoGroup.h"
#include "fountain/FountainExporter.h"
#include "fountain/FountainForceMarker.h"
#include "fountain/FountainImporter.h"
#include "fountain/FountainPatterns.h"
#include "fountain/InferenceContext.h"
#include "text/ScreenplayText.h"

#include <algorithm>

namespace vivevod {

namespace {

bool isTrueVariant(const QVariant& value) {
    return value.metaType().id() == QMetaType::Bool && value.toBool();
}

// A paragraph's text, its line feed included, that holds nothing but white space.
bool isBlankLine(const QString& paragraph) {
    return text::trimmedWhitespaceAndNewlines(paragraph).isEmpty();
}

}  // namespace

bool ForceMarkers::typeNeedsMarker(qsizetype at, ElementType type) const {
    const TextStorage& storage = m_engine.textStorage();
    const TextRange paragraph = m_engine.textStorage().paragraphRange(at);
    if (storage.length() == 0 || paragraph.isEmpty()) {
        return true;
    }
    QString text = storage.substring(paragraph);
    text.remove(QLatin1Char('\n'));
    if (!text.isEmpty() && textattr::isTrue(storage.attributes(paragraph.location),
                                            TextAttributeKey::forceMarkerChar)) {
        text.remove(0, 1);
    }
    return textNeedsMarker(text, previousSavedType(paragraph.location), type);
}

std::optional<ElementType> ForceMarkers::previousSavedType(qsizetype before) const {
    const TextStorage& storage = m_engine.textStorage();
    qsizetype end = std::min(before, storage.length());
    while (end > 0) {
        const TextRange paragraph = storage.paragraphRange(end - 1);
        const TextAttributes attrs = storage.attributes(paragraph.location);
        end = paragraph.location;
        if (textattr::has(attrs, TextAttributeKey::proposedEdit)) {
            continue;
        }
        const ElementType type = textattr::elementType(attrs);
        if (type != ElementType::none) {
            return type;
        }
        // A blank line that holds blanks is saved as an action line that keeps them.
        if (paragraph.length > 1 || storage.characterAt(paragraph.location) != QLatin1Char('\n')) {
            return ElementType::action;
        }
    }
    return std::nullopt;
}

bool ForceMarkers::textNeedsMarker(const QString& text, std::optional<ElementType> previousType,
                                   ElementType type) {
    InferenceContext context;
    context.previousType = previousType;
    const ElementType inferred = inferElementType(text, context);
    const auto pair = [&](ElementType x, ElementType y) {
        return (type == x && inferred == y) || (type == y && inferred == x);
    };
    if (pair(ElementType::character, ElementType::dualDialogueCharacter) ||
        pair(ElementType::parenthetical, ElementType::dualDialogueParenthetical)) {
        return false;
    }
    if (type != inferred) {
        return true;
    }
    // "!" is what keeps a line action in Fountain: a line that a Fountain reader takes for
    // another kind when text follows it (an all-capitals line for a cue) needs it as well, and
    // so does every line the Fountain export writes with it, so that the editor shows the
    // marker the script is saved with.
    return type == ElementType::action &&
           (FountainExporter::actionWrittenForced(text) ||
            FountainImporter::readBodyLine(text, QStringView(u"x"), {}).element.type != type);
}

std::optional<TextRange> ForceMarkers::sceneNumber(QStringView text, bool marked) {
    const std::optional<text::Match> number =
        text::firstMatch(FountainPatterns::sceneNumber(), text);
    const qsizetype lead = marked ? 1 : 0;
    if (!number || number->location < lead ||
        text::trimmedBlanks(text.mid(lead, number->location - lead)).isEmpty()) {
        return std::nullopt;  // none, or the line's whole text
    }
    return TextRange{number->location, number->length};
}

std::optional<QChar> ForceMarkers::markerShownFor(ElementType type) {
    // A right-hand cue is a cue: its caret says which column it stands in, the "@" that it is a
    // cue.
    return markerFor(type == ElementType::dualDialogueCharacter ? ElementType::character : type);
}

QStringView ForceMarkers::cueName(QStringView text) {
    qsizetype end = text.size();
    while (end > 0 && (text::isBlank(text.at(end - 1)) || text.at(end - 1) == QLatin1Char('^'))) {
        --end;
    }
    return text.first(end);
}

void ForceMarkers::ensureForceMarker(qsizetype at) {
    TextStorage& storage = m_engine.textStorage();
    if (storage.length() == 0) {
        return;
    }
    const TextRange paragraph = m_engine.textStorage().paragraphRange(at);
    if (paragraph.isEmpty()) {
        return;
    }
    const TextAttributes attrs = storage.attributes(paragraph.location);
    const ElementType type = textattr::elementType(attrs);
    const bool forced = textattr::isTrue(attrs, TextAttributeKey::forced);
    if (textattr::isTrue(attrs, TextAttributeKey::isCentered)) {
        return;
    }
    QString text = storage.substring(paragraph);
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    // The leading marker is a force marker character in the marker style (the caret of a
    // right-hand cue without a name is none).
    const bool hasMarker = !text.isEmpty() &&
                           textattr::isTrue(attrs, TextAttributeKey::forceMarkerChar) &&
                           fountainForceMarkerFromRawValue(text.front());
    // A right-hand cue without a name shows its caret alone: nothing on it could be read as
    // another kind.
    if (type == ElementType::dualDialogueCharacter &&
        text::trimmedBlanks(cueName(QStringView(text).mid(hasMarker ? 1 : 0))).isEmpty()) {
        if (hasMarker) {
            removeForceMarker(paragraph.location);
        }
        return;
    }
    if (forced && typeNeedsMarker(paragraph.location, type)) {
        // A blank line shows no marker: nothing on it could be read as another kind, and a
        // marker would be text on it.
        const std::optional<QChar> marker = markerShownFor(type);
        if (!marker) {
            // A kind without a marker keeps none of the kind the line had before.
            if (hasMarker) {
                removeForceMarker(paragraph.location);
            }
            return;
        }
        if (isBlankLine(text)) {
            return;
        }
        if (hasMarker && text.front() != *marker) {
            // The marker of the kind the line had before.
            removeForceMarker(paragraph.location);
            insertForceMarker(QString(*marker), paragraph.location);
        } else if (!hasMarker) {
            insertForceMarker(QString(*marker), paragraph.location);
        }
        return;
    }
    if (hasMarker) {
        removeForceMarker(paragraph.location);
    }
}

void ForceMarkers::setCentringMarkers(qsizetype at, bool centred) {
    TextStorage& storage = m_engine.textStorage();
    const TextRange paragraph = storage.paragraphRange(at);
    const qsizetype start = paragraph.location;
    QString text = storage.substring(paragraph);
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    const qsizetype contentEnd = start + text.size();
    const auto isMarker = [&](qsizetype location) {
        return textattr::isTrue(storage.attributes(location), TextAttributeKey::forceMarkerChar);
    };
    const bool leadingMarker = !text.isEmpty() && isMarker(start);
    const bool opened = leadingMarker && text.front() == QLatin1Char('>');
    // A "<" the writer typed at the end of the text is text: the mark comes after it.
    const bool closed =
        text.size() > 1 && text.back() == QLatin1Char('<') && isMarker(contentEnd - 1);
    qsizetype caret = m_engine.selection().range().end();
    if (centred) {
        TextAttributes attrs = m_engine.elementTypes().typingAttributes(start);
        textattr::setForeground(attrs, m_engine.style().markerColor());
        textattr::set(attrs, TextAttributeKey::forceMarkerChar, true);
        // The closing mark first, so that the paragraph start stays where it is.
        if (!closed) {
            m_engine.replaceText(TextRange{contentEnd, 0},
                                 AttributedString(QStringLiteral("<"), attrs), tidyingName(),
                                 caret > contentEnd ? caret + 1 : caret);
            caret = m_engine.selection().range().end();
        }
        if (!opened) {
            const TextRange replaced{start, leadingMarker ? 1 : 0};
            if (!leadingMarker && caret >= start) {
                ++caret;
            }
            m_engine.replaceText(replaced, AttributedString(QStringLiteral(">"), attrs),
                                 tidyingName(), caret);
        }
        return;
    }
    // A paragraph that is not centred has none: its leading ">" forces a transition.
    const CentringMarks marks = centringMarks(at);
    if (marks.closing) {
        m_engine.replaceText(TextRange{*marks.closing, 1}, AttributedString(), tidyingName(),
                             caret > *marks.closing ? caret - 1 : caret);
        caret = m_engine.selection().range().end();
    }
    if (marks.opening) {
        m_engine.replaceText(TextRange{start, 1}, AttributedString(), tidyingName(),
                             caret > start ? caret - 1 : caret);
    }
}

ForceMarkers::CentringMarks ForceMarkers::centringMarks(qsizetype at) const {
    const TextStorage& storage = m_engine.textStorage();
    const TextRange paragraph = storage.paragraphRange(at);
    if (paragraph.isEmpty() ||
        !textattr::isTrue(storage.attributes(paragraph.location), TextAttributeKey::isCentered)) {
        return {};
    }
    const auto isMark = [&](qsizetype location, char16_t mark) {
        return storage.characterAt(location) == mark &&
               textattr::isTrue(storage.attributes(location), TextAttributeKey::forceMarkerChar);
    };
    qsizetype contentEnd = paragraph.end();
    if (storage.characterAt(contentEnd - 1) == QLatin1Char('\n')) {
        --contentEnd;
    }
    CentringMarks marks;
    if (contentEnd > paragraph.location && isMark(paragraph.location, u'>')) {
        marks.opening = paragraph.location;
    }
    // Never the first character: a lone "<" is text.
    if (contentEnd - 1 > paragraph.location && isMark(contentEnd - 1, u'<')) {
        marks.closing = contentEnd - 1;
    }
    return marks;
}

void ForceMarkers::forEachParagraph(qsizetype from, qsizetype to,
                                    const std::function<void(qsizetype)>& each) {
    TextStorage& storage = m_engine.textStorage();
    if (storage.length() == 0) {
        return;
    }
    from = std::clamp<qsizetype>(from, 0, storage.length());
    to = std::clamp<qsizetype>(to, from, storage.length());
    qsizetype start = storage.paragraphRange(from).location;
    while (start < storage.length() && start <= to) {
        const qsizetype before = storage.length();
        each(start);
        // What `each` inserted or deleted moves the end of the edit with it.
        to += storage.length() - before;
        const qsizetype next = storage.paragraphRange(start).end();
        if (next <= start) {
            break;
        }
        start = next;
    }
}

void ForceMarkers::settleMarkers(qsizetype from, qsizetype to) {
    forEachParagraph(from, to, [this](qsizetype start) { settleParagraph(start); });
}

void ForceMarkers::settleParagraph(qsizetype start) {
    TextStorage& storage = m_engine.textStorage();
    const auto textOf = [&] {
        QString text = storage.substring(storage.paragraphRange(start));
        if (text.endsWith(QLatin1Char('\n'))) {
            text.chop(1);
        }
        return text;
    };
    const QString text = textOf();
    if (text.isEmpty()) {
        return;
    }
    const TextAttributes attrs = storage.attributes(start);
    const ElementType type = textattr::elementType(attrs);
    const bool centred = textattr::isTrue(attrs, TextAttributeKey::isCentered);
    const bool forced = textattr::isTrue(attrs, TextAttributeKey::forced);
    const auto flagged = [&](qsizetype i) {
        return textattr::isTrue(storage.attributes(start + i), TextAttributeKey::forceMarkerChar);
    };
    const bool closed =
        centred && text.size() > 1 && text.back() == QLatin1Char('<') && flagged(text.size() - 1);
    // A heading's scene number ends its text, before a centred heading's closing mark.
    std::optional<TextRange> number;
    if (type == ElementType::sceneHeading || type == ElementType::transition) {
        number = sceneNumber(QStringView(text).chopped(closed ? 1 : 0), flagged(0));
    }
    qsizetype lastText = text.size() - 1;
    while (lastText >= 0 && text::isBlank(text.at(lastText))) {
        --lastText;
    }
    const auto stands = [&](qsizetype i) {
        const QChar c = text.at(i);
        // A leading marker marks a forced or centred line; a "<" closes a centred one, and a
        // "^" ends a right-hand cue.
        return (i == 0 && c != QLatin1Char('<') && c != QLatin1Char('^') && (forced || centred)) ||
               (closed && i == text.size() - 1) ||
               (number && i >= number->location && i < number->location + number->length) ||
               (type == ElementType::dualDialogueCharacter && i == lastText &&
                c == QLatin1Char('^'));
    };
    // A force marker or centring mark out of its place was never text: it goes. A scene number
    // that no longer ends a heading, or a caret that no longer ends a right-hand cue, is the
    // writer's text: it stays, as text.
    std::vector<qsizetype> strays;
    std::vector<qsizetype> texts;
    storage.enumerateAttribute(
        TextAttributeKey::forceMarkerChar, TextRange{start, text.size()},
        [&](TextRange run, const QVariant& value) {
            if (!isTrueVariant(value)) {
                return;
            }
            QStringView shown = QStringView(text).mid(run.location - start, run.length);
            if (closed && run.end() == start + text.size()) {
                shown.chop(1);
            }
            const bool numbered = shown.size() >= 2 && shown.front() == QLatin1Char('#') &&
                                  shown.back() == QLatin1Char('#');
            for (qsizetype at = run.location; at < run.end(); ++at) {
                const QChar c = text.at(at - start);
                if (stands(at - start)) {
                    continue;
                }
                // A right-hand cue's caret out of its place goes too; its place is its end.
                const bool strayCaret =
                    type == ElementType::dualDialogueCharacter && c == QLatin1Char('^');
                if (!numbered &&
                    (fountainForceMarkerFromRawValue(c) || c == QLatin1Char('<') || strayCaret)) {
                    strays.push_back(at);
                } else {
                    texts.push_back(at);
                }
            }
        });
    if (!texts.empty()) {
        const TextRange paragraph = storage.paragraphRange(start);
        AttributedString restyled = storage.attributedSubstring(paragraph);
        const std::optional<QColor> color =
            ElementStyle::textColor(type, m_engine.style().source());
        for (const qsizetype at : texts) {
            restyled.modifyAttributes(TextRange{at - start, 1}, [&](TextAttributes& a) {
                textattr::remove(a, TextAttributeKey::forceMarkerChar);
                textattr::setForeground(a, color);
            });
        }
        restyleParagraph(paragraph, restyled);
    }
    // From the end backwards, so that each location still holds.
    for (auto it = strays.rbegin(); it != strays.rend(); ++it) {
        const qsizetype caret = m_engine.selection().range().end();
        m_engine.replaceText(TextRange{*it, 1}, AttributedString(), tidyingName(),
                             caret > *it ? caret - 1 : caret);
    }
    // Every character of a line carries the line's kind; the text a join brought up still has
    // the kind of the line it came from, and takes this line's (as text typed there would), so
    // that the line stays what it is whichever of its characters comes first.
    const TextRange joined{start, textOf().size()};
    const QString kind = textattr::string(attrs, TextAttributeKey::elementType).value_or(QString());
    bool mixed = false;
    storage.enumerateAttribute(
        TextAttributeKey::elementType, joined,
        [&](TextRange, const QVariant& value) { mixed = mixed || value.toString() != kind; });
    for (const TextAttributeKey key : {TextAttributeKey::forced, TextAttributeKey::isCentered}) {
        storage.enumerateAttribute(key, joined, [&](TextRange, const QVariant& value) {
            mixed = mixed || isTrueVariant(value) != textattr::isTrue(attrs, key);
        });
    }
    if (mixed) {
        const QString name = tidyingName();
        m_engine.elementTypes().set(type, start, forced, centred);
        if (m_engine.undoRecorder().isGrouping()) {
            m_engine.undoRecorder().setActionName(name);
        }
    }
    if (centred && !textOf().isEmpty()) {
        setCentringMarkers(start, true);
    }
}

void ForceMarkers::ensureForceMarkers(qsizetype from, qsizetype to) {
    std::optional<qsizetype> last;
    forEachParagraph(from, to, [&](qsizetype start) {
        ensureForceMarker(start);
        last = start;
    });
    if (last) {
        ensureFollowingMarker(*last);
    }
}

void ForceMarkers::ensureFollowingMarker(qsizetype at) {
    TextStorage& storage = m_engine.textStorage();
    qsizetype next = storage.paragraphRange(std::clamp<qsizetype>(at, 0, storage.length())).end();
    while (next < storage.length()) {
        const TextRange paragraph = storage.paragraphRange(next);
        if (paragraph.isEmpty() || paragraph.end() <= next) {
            return;
        }
        if (textattr::elementType(storage.attributes(next)) != ElementType::none) {
            ensureForceMarker(next);
            return;
        }
        next = paragraph.end();
    }
}

QString ForceMarkers::tidyingName() const {
    const QString name = m_engine.undoRecorder().groupActionName();
    return name.isEmpty() ? QStringLiteral("Type") : name;
}

void ForceMarkers::restyleParagraph(TextRange paragraph, const AttributedString& restyled) {
    const TextRange selection = m_engine.selection().range();
    m_engine.replaceText(paragraph, restyled, tidyingName(), selection.end());
    m_engine.selection().select(selection.location, selection.end());
}

void ForceMarkers::insertForceMarker(const QString& marker, qsizetype at) {
    TextAttributes attrs = m_engine.elementTypes().typingAttributes(at);
    textattr::setForeground(attrs, m_engine.style().markerColor());
    textattr::set(attrs, TextAttributeKey::forceMarkerChar, true);
    const qsizetype selectionEnd = m_engine.selection().range().end();
    const qsizetype caret = selectionEnd >= at ? selectionEnd + 1 : selectionEnd;
    m_engine.replaceText(TextRange{at, 0}, AttributedString(marker, attrs), QStringLiteral("Type"),
                         caret);
}

void ForceMarkers::removeForceMarker(qsizetype at) {
    TextStorage& storage = m_engine.textStorage();
    const TextRange paragraph = m_engine.textStorage().paragraphRange(at);
    if (paragraph.isEmpty() || paragraph.location >= storage.length()) {
        return;
    }
    const TextAttributes attrs = storage.attributes(paragraph.location);
    if (!textattr::isTrue(attrs, TextAttributeKey::forceMarkerChar)) {
        return;
    }
    // The caret that a right-hand cue with no name shows alone is its mark, no force marker.
    if (textattr::elementType(attrs) == ElementType::dualDialogueCharacter &&
        storage.characterAt(paragraph.location) == QLatin1Char('^')) {
        return;
    }
    const qsizetype selectionEnd = m_engine.selection().range().end();
    const qsizetype caret = paragraph.location < selectionEnd ? selectionEnd - 1 : selectionEnd;
    m_engine.replaceText(TextRange{paragraph.location, 1}, AttributedString(),
                         QStringLiteral("Force Type"), caret);
}

void ForceMarkers::restyleForceMarkers(TextRange in, const std::optional<QColor>& color) {
    TextStorage& storage = m_engine.textStorage();
    std::vector<TextRange> markers;
    storage.enumerateAttribute(TextAttributeKey::forceMarkerChar, in,
                               [&](TextRange run, const QVariant& value) {
                                   if (value.metaType().id() == QMetaType::Bool && value.toBool()) {
                                       markers.push_back(run);
                                   }
                               });
    for (const TextRange run : markers) {
        storage.modifyAttributes(run,
                                 [&](TextAttributes& a) { textattr::setForeground(a, color); });
    }
}

void ForceMarkers::applyFountainMarkerVisibility() {
    TextStorage& storage = m_engine.textStorage();
    if (storage.length() == 0) {
        return;
    }
    std::vector<qsizetype> starts;
    for (QTextBlock block = m_engine.textStorage().document()->begin(); block.isValid();
         block = block.next()) {
        if (block.position() < storage.length()) {
            starts.push_back(block.position());
        }
    }
    UndoGroup group(m_engine);
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        ensureForceMarker(*it);
    }
    const std::optional<QColor> color = m_engine.style().markerColor();
    storage.performEditingTransaction([&] {
        restyleForceMarkers(TextRange{0, storage.length()}, color);
    });
    m_engine.undoRecorder().setActionName(QStringLiteral("Show Fountain Markers"));
    emit m_engine.displayNeeded();
    if (LivePagination* pagination = m_engine.attachments().pagination()) {
        pagination->scheduleRecompute();
    }
}

void ForceMarkers::ensureDualMarkers(qsizetype from, qsizetype to) {
    const qsizetype before = m_engine.textStorage().length();
    forEachParagraph(from, to, [this](qsizetype start) { ensureDualMarker(start); });
    // A cue that became or stopped being the right-hand one takes its speech with it.
    m_engine.elementTypes().settleSpeechColumns(from,
                                                to + m_engine.textStorage().length() - before);
}

void ForceMarkers::ensureDualMarker(qsizetype at) {
    TextStorage& storage = m_engine.textStorage();
    if (storage.length() == 0) {
        return;
    }
    const TextRange paragraph = m_engine.textStorage().paragraphRange(at);
    if (paragraph.isEmpty()) {
        return;
    }
    const TextAttributes attrs = storage.attributes(paragraph.location);
    const ElementType type = textattr::elementType(attrs);
    QString content = storage.substring(paragraph);
    if (content.endsWith(QLatin1Char('\n'))) {
        content.chop(1);
    }
    if (content.isEmpty()) {
        return;
    }
    qsizetype last = content.size() - 1;
    while (last >= 0 && text::isBlank(content.at(last))) {
        --last;
    }
    if (last < 0) {
        return;
    }
    const auto marked = [&](qsizetype i) {
        return textattr::isTrue(storage.attributes(paragraph.location + i),
                                TextAttributeKey::forceMarkerChar);
    };
    const bool isCaret = content.at(last) == QLatin1Char('^');
    const bool centred = textattr::isTrue(attrs, TextAttributeKey::isCentered);
    if (type == ElementType::character && isCaret && !centred) {
        // A cue that ends in "^" is the right-hand cue, whatever made it a cue (its kind set by
        // key, or the cue above it), as the script opened again reads it.
        const QString name = tidyingName();
        m_engine.elementTypes().set(ElementType::character, paragraph.location,
                                    textattr::isTrue(attrs, TextAttributeKey::forced), false);
        if (m_engine.undoRecorder().isGrouping()) {
            m_engine.undoRecorder().setActionName(name);
        }
        if (textattr::elementType(storage.attributes(paragraph.location)) ==
            ElementType::dualDialogueCharacter) {
            ensureDualMarker(paragraph.location);
        }
        return;
    }
    const bool dual = type == ElementType::dualDialogueCharacter;
    // A right-hand cue with a name shows its caret as the script opened again shows it: the
    // name, a blank and the "^" in the marker style, whatever an edit left after the name (a
    // "^" typed next to the caret is the same caret).
    const qsizetype nameStart = marked(0) && content.at(0) != QLatin1Char('^') ? 1 : 0;
    const qsizetype nameEnd =
        std::max(nameStart, cueName(QStringView(content).first(last + 1)).size());
    if (dual && isCaret && nameEnd == nameStart && !(content.size() == 1 && marked(0))) {
        // Without a name it shows its caret alone, as the script opened again shows it.
        TextAttributes marker = attrs;
        textattr::set(marker, TextAttributeKey::forceMarkerChar, true);
        textattr::setForeground(marker, m_engine.style().markerColor());
        // The caret stays before the mark, or after it when it stood after the old one.
        qsizetype caret = m_engine.selection().range().end();
        const qsizetype contentEnd = paragraph.location + content.size();
        if (caret > contentEnd) {
            caret -= content.size() - 1;
        } else if (caret >= paragraph.location) {
            caret = paragraph.location + (caret > paragraph.location + last ? 1 : 0);
        }
        m_engine.replaceText(TextRange{paragraph.location, content.size()},
                             AttributedString(QStringLiteral("^"), marker), tidyingName(), caret);
        return;
    }
    if (dual && nameEnd > nameStart) {
        const bool shownAsOpened = content.size() == nameEnd + 2 &&
                                   content.at(nameEnd) == QLatin1Char(' ') && !marked(nameEnd) &&
                                   isCaret && last == nameEnd + 1 && marked(last);
        if (shownAsOpened) {
            return;
        }
        TextAttributes plain = storage.attributes(paragraph.location + nameEnd - 1);
        textattr::remove(plain, TextAttributeKey::forceMarkerChar);
        textattr::setForeground(plain, ElementStyle::textColor(type, m_engine.style().source()));
        TextAttributes marker = attrs;
        textattr::set(marker, TextAttributeKey::forceMarkerChar, true);
        textattr::setForeground(marker, m_engine.style().markerColor());
        AttributedString tail(QStringLiteral(" "), plain);
        tail.append(QStringLiteral("^"), marker);
        // The caret stays with the name, or after the caret mark it stood after.
        const qsizetype tailStart = paragraph.location + nameEnd;
        qsizetype caret = m_engine.selection().range().end();
        if (caret > paragraph.location + last && caret <= paragraph.location + content.size()) {
            caret = isCaret ? tailStart + 2 : tailStart;
        } else if (caret > tailStart && caret <= paragraph.location + content.size()) {
            caret = tailStart + 1;
        } else if (caret > paragraph.location + content.size()) {
            caret += 2 - (content.size() - nameEnd);
        }
        m_engine.replaceText(TextRange{tailStart, content.size() - nameEnd}, tail, tidyingName(),
                             caret);
        return;
    }
    if ((dual && isCaret && !marked(last)) || (!dual && isCaret && marked(last))) {
        const std::optional<QColor> color =
            dual ? m_engine.style().markerColor()
                 : ElementStyle::color(ThemeColorRole::bodyText, m_engine.style().source());
        AttributedString restyled = storage.attributedSubstring(paragraph);
        restyled.modifyAttributes(TextRange{last, 1}, [&](TextAttributes& a) {
            if (dual) {
                textattr::set(a, TextAttributeKey::forceMarkerChar, true);
            } else {
                textattr::remove(a, TextAttributeKey::forceMarkerChar);
            }
            textattr::setForeground(a, color);
        });
        restyleParagraph(paragraph, restyled);
    }
}

void ForceMarkers::refreshSceneNumberMarkers(qsizetype at) {
    TextStorage& storage = m_engine.textStorage();
    if (storage.length() == 0) {
        return;
    }
    const TextRange paragraph = m_engine.textStorage().paragraphRange(at);
    if (paragraph.isEmpty() || textattr::elementType(storage.attributes(paragraph.location)) !=
                                   ElementType::sceneHeading) {
        return;
    }
    const QString text = storage.substring(paragraph);
    const std::optional<TextRange> match =
        sceneNumber(text, textattr::isTrue(storage.attributes(paragraph.location),
                                           TextAttributeKey::forceMarkerChar));
    const std::optional<TextRange> number =
        match ? std::optional(TextRange{paragraph.location + match->location, match->length})
              : std::nullopt;
    // The "<" that closes a centred heading is a mark of its own, as the ">" that opens it.
    const std::optional<qsizetype> closing = centringMarks(paragraph.location).closing;
    std::vector<TextRange> stale;
    storage.enumerateAttribute(
        TextAttributeKey::forceMarkerChar, paragraph, [&](TextRange run, const QVariant& value) {
            if (!isTrueVariant(value) || run.location == paragraph.location) {
                return;
            }
            if (closing && run.end() == *closing + 1) {
                --run.length;
            }
            const bool inside =
                number && run.location >= number->location && run.end() <= number->end();
            if (!inside && !run.isEmpty()) {
                stale.push_back(run);
            }
        });
    bool numberStyled = true;
    if (number) {
        storage.enumerateAttribute(TextAttributeKey::forceMarkerChar, *number,
                                   [&](TextRange, const QVariant& value) {
                                       numberStyled = numberStyled && isTrueVariant(value);
                                   });
    }
    if (stale.empty() && numberStyled) {
        return;
    }
    const std::optional<QColor> body =
        ElementStyle::color(ThemeColorRole::bodyText, m_engine.style().source());
    const std::optional<QColor> marker = m_engine.style().markerColor();
    AttributedString restyled = storage.attributedSubstring(paragraph);
    for (const TextRange run : stale) {
        restyled.modifyAttributes(TextRange{run.location - paragraph.location, run.length},
                                  [&](TextAttributes& a) {
                                      textattr::remove(a, TextAttributeKey::forceMarkerChar);
                                      textattr::setForeground(a, body);
                                  });
    }
    if (number) {
        restyled.modifyAttributes(TextRange{number->location - paragraph.location, number->length},
                                  [&](TextAttributes& a) {
                                      textattr::set(a, TextAttributeKey::forceMarkerChar, true);
                                      textattr::setForeground(a, marker);
                                  });
    }
    restyleParagraph(paragraph, restyled);
}

}  // namespace vivevod

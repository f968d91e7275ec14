#include "editor/engine/TypedReplacement.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/InputProcessor.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TrackedRange.h"
#include "fountain/FountainForceMarker.h"
#include "text/ScreenplayText.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <optional>

namespace vivevod {

namespace {

// The marker characters of the line holding a position.
struct LineMarks {
    qsizetype contentEnd = 0;          // before the line feed
    std::optional<qsizetype> lead;     // a force marker, or a centred line's ">"
    std::optional<qsizetype> opening;  // a centred line's marks
    std::optional<qsizetype> closing;
    std::optional<qsizetype> caret;  // a right-hand cue's "^"

    static LineMarks of(EditorEngine& engine, qsizetype at) {
        const TextStorage& storage = engine.textStorage();
        const TextRange paragraph = storage.paragraphRange(at);
        LineMarks line;
        line.contentEnd = paragraph.end();
        if (line.contentEnd > paragraph.location &&
            storage.characterAt(line.contentEnd - 1) == QLatin1Char('\n')) {
            --line.contentEnd;
        }
        if (line.contentEnd <= paragraph.location) {
            return line;
        }
        const auto flagged = [&](qsizetype i) {
            return textattr::isTrue(storage.attributes(i), TextAttributeKey::forceMarkerChar);
        };
        const qsizetype start = paragraph.location;
        if (flagged(start) && fountainForceMarkerFromRawValue(storage.characterAt(start))) {
            line.lead = start;
        }
        const ForceMarkers::CentringMarks marks =
            engine.elementTypes().forceMarkers().centringMarks(start);
        line.opening = marks.opening;
        line.closing = marks.closing;
        if (textattr::elementType(storage.attributes(start)) ==
            ElementType::dualDialogueCharacter) {
            qsizetype last = line.contentEnd - 1;
            while (last > start && text::isBlank(storage.characterAt(last))) {
                --last;
            }
            if (storage.characterAt(last) == QLatin1Char('^') && flagged(last)) {
                line.caret = last;
            }
        }
        return line;
    }
};

bool endsWithCaret(const QString& text) {
    qsizetype last = text.size() - 1;
    while (last >= 0 && text::isBlank(text.at(last))) {
        --last;
    }
    return last >= 0 && text.at(last) == QLatin1Char('^');
}

// The text as typed over `at`: inserted, or the range deleted.
void put(EditorEngine& engine, TextRange at, const QString& text) {
    if (!text.isEmpty()) {
        engine.applyAction(InputAction::insertText(text), at);
    } else if (!at.isEmpty()) {
        engine.applyAction(InputAction::deleteBackward(), at);
    }
}

// Backspace over the marker character at `at`: it goes with its role.
void backspaceOver(EditorEngine& engine, qsizetype at) {
    engine.applyAction(InputAction::deleteBackward(), TextRange{at, 1});
}

// Replaces what `followed` holds with `text` (see TypedReplacement::apply()).
void replaceFollowed(EditorEngine& engine, const TrackedRange& followed, const QString& text) {
    const TextStorage& storage = engine.textStorage();
    const QString typed = TextStorage::normalizedLineBreaks(text);
    if (storage.length() == 0 || typed.contains(QLatin1Char('\n')) ||
        storage.substring(followed.range()).contains(QLatin1Char('\n'))) {
        put(engine, followed.range(), typed);
        return;
    }
    const auto range = [&] { return followed.range(); };
    const auto line = [&] { return LineMarks::of(engine, range().location); };
    // A centred line's mark replaced by the same character stays the mark.
    const LineMarks before = line();
    const bool keepsOpening = before.opening && range().location == *before.opening &&
                              range().contains(*before.opening) &&
                              typed.startsWith(QLatin1Char('>'));
    const bool keepsClosing =
        before.closing && range().contains(*before.closing) && range().end() == before.contentEnd &&
        typed.size() > (keepsOpening ? 1 : 0) && typed.endsWith(QLatin1Char('<'));
    // The markers the range takes away and the text does not put back go first, with their
    // roles, the last first.
    if (const LineMarks now = line();
        now.caret && range().contains(*now.caret) && !endsWithCaret(typed)) {
        backspaceOver(engine, *now.caret);
    }
    if (const LineMarks now = line();
        now.closing && range().contains(*now.closing) && !keepsClosing) {
        backspaceOver(engine, *now.closing);
    }
    const auto forcesKind = [&] {
        return !keepsOpening && !typed.isEmpty() &&
               fountainForceMarkerFromRawValue(typed.front()).has_value() &&
               engine.elementTypes().makeInputContext(range().location).caretOffsetInParagraph == 0;
    };
    const bool forces = forcesKind();
    if (const LineMarks now = line();
        now.lead && range().contains(*now.lead) && !forces && !keepsOpening) {
        backspaceOver(engine, *now.lead);
    }
    // What is left of the range takes the text; the marks kept stay outside it.
    const LineMarks now = line();
    TextRange at = range();
    QString rest = typed;
    if (keepsOpening && now.opening && *now.opening == at.location && !at.isEmpty()) {
        at = TextRange{at.location + 1, at.length - 1};
        rest.remove(0, 1);
    }
    if (keepsClosing && now.closing && at.contains(*now.closing) && at.end() == now.contentEnd) {
        at.length -= 1;
        rest.chop(1);
    }
    if (forces && !rest.isEmpty()) {
        const InputContext context = engine.elementTypes().makeInputContext(at.location);
        engine.applyAction(InputProcessor::handleInsertText(rest.left(1), context), at);
        rest.remove(0, 1);
        at = TextRange{engine.selection().range().end(), 0};
    }
    put(engine, at, rest);
}

}  // namespace

void TypedReplacement::apply(EditorEngine& engine, TextRange range, const QString& text) {
    TextStorage& storage = engine.textStorage();
    const TrackedRange followed(storage, range.clamped(storage.length()),
                                TrackedRange::Edges::exclusive);
    replaceFollowed(engine, followed, text);
}

qsizetype TypedReplacement::applyAll(EditorEngine& engine,
                                     const std::vector<std::pair<TextRange, QString>>& pairs) {
    std::vector<std::size_t> order(pairs.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return pairs[a].first.location > pairs[b].first.location;
    });
    TextStorage& storage = engine.textStorage();
    const qsizetype length = storage.length();
    // Each range kept on its characters (see TrackedRange) while the replacements after it
    // change the text, until its turn comes.
    std::deque<TrackedRange> followed;
    std::vector<TextRange> ranges;  // as they were
    std::vector<bool> outside;
    ranges.reserve(order.size());
    outside.reserve(order.size());
    for (const std::size_t i : order) {
        const TextRange range = pairs[i].first;
        outside.push_back(range.location < 0 || range.length < 0 || range.end() > length);
        ranges.push_back(range.clamped(length));
        followed.emplace_back(storage, ranges.back(), TrackedRange::Edges::exclusive);
    }
    qsizetype replaced = 0;
    // Where the last range replaced began, in the text as it was: a range reaching past it
    // overlaps text a replacement wrote.
    qsizetype limit = length;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!outside[k] && ranges[k].end() <= limit && !followed.front().touched()) {
            replaceFollowed(engine, followed.front(), pairs[order[k]].second);
            limit = ranges[k].location;
            ++replaced;
        }
        followed.pop_front();  // its turn is over: no longer followed
    }
    return replaced;
}

}  // namespace vivevod

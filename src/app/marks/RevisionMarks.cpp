/*
 * Paints, navigates and accepts revision marks, which are stored as two integer attributes of the
 * text, a level and a type; a run counts as marked when it carries a level. The colours and the
 * strikethrough are derived from those attributes by applyDecorations, so a command that changes
 * marks repaints afterwards. Where marks go away, the text first takes the body colour, then
 * restoreColours lays theme colours, character colours and revision looks over the whole text, in
 * that order. Marking and clearing edit the storage in place, while commit prepares a changed copy
 * and swaps it in through the engine.
 */
#include "marks/RevisionMarks.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/RevisionMode.h"
#include "editor/engine/RevisionType.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "marks/MarkView.h"
#include "marks/ThemeTextColors.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <algorithm>

namespace vivevod {

namespace {

const Theme& currentTheme() {
    return ThemeStore::shared().current();
}

// The level held by an attribute value, when it is an integer.
std::optional<std::int64_t> levelOf(const QVariant& value) {
    return textattr::integerValue(value);
}

// Takes both attributes off together. The level is the one that matters to the rest of the code: a
// run that kept it would still be coloured, jumped to and committed.
void removeRevision(TextAttributes& a) {
    textattr::remove(a, TextAttributeKey::revisionLevel);
    textattr::remove(a, TextAttributeKey::revisionType);
}

}  // namespace

// Can be null, so callers check it before marking the document dirty.
EditorController* RevisionMarks::controller() const {
    return m_view.document().attachments().controller();
}

RevisionGeneration RevisionMarks::currentGeneration() const {
    return RevisionMode::shared().currentGeneration(controller());
}

void RevisionMarks::applyDecorations(TextRange in) {
    TextStorage& storage = m_view.document().textStorage();
    const TextRange range = in.clamped(storage.length());
    if (storage.length() == 0 || range.isEmpty()) {
        return;
    }
    const Theme& theme = currentTheme();
    // The marked runs first: the text is changed only after the walk.
    struct Marked {
        TextRange run;
        std::int64_t level = 0;
        std::optional<std::int64_t> type;
    };
    std::vector<Marked> marked;
    // Noted for unmarked runs too, so a strikethrough left over from a mark that is gone is
    // cleared even when the range holds no mark any more.
    bool struckOut = false;
    storage.enumerateRuns(range, [&](TextRange run, const TextAttributes& attributes) {
        struckOut = struckOut || attributes.hasProperty(QTextFormat::FontStrikeOut);
        if (const auto level = textattr::integer(attributes, TextAttributeKey::revisionLevel)) {
            marked.push_back(
                Marked{run, *level, textattr::integer(attributes, TextAttributeKey::revisionType)});
        }
    });
    if (marked.empty() && !struckOut) {
        return;  // nothing to clear or colour
    }
    storage.performEditingTransaction([&] {
        // Has to come before the loop below, which strikes the deletion suggestions out again; the
        // other way round would wipe their line.
        if (struckOut) {
            storage.modifyAttributes(
                range, [](TextAttributes& a) { a.clearProperty(QTextFormat::FontStrikeOut); });
        }
        for (const Marked& m : marked) {
            // Such a run gets no colour of its own, though a strikethrough on it has already been
            // cleared above.
            if (m.type == rawValue(RevisionType::characterRemoved)) {
                continue;
            }
            if (m.type == rawValue(RevisionType::deletionSuggestion)) {
                storage.modifyAttributes(m.run, [](TextAttributes& a) {
                    textattr::setForeground(a, QColor(Qt::gray));
                    a.setFontStrikeOut(true);
                });
                continue;
            }
            // Reached by additions and also by runs that have a level but no type: an empty
            // optional equals neither of the types tested above.
            const QColor colour = theme.revisionColor(int(m.level));
            storage.modifyAttributes(
                m.run, [&](TextAttributes& a) { textattr::setForeground(a, colour); });
        }
    });
    // The colours are attributes of the text: the layout repaints the lines they changed.
}

void RevisionMarks::markSelection() {
    EditorEngine& engine = m_view.document();
    TextStorage& storage = engine.textStorage();
    const TextRange selection = m_view.selection().range().clamped(storage.length());
    if (selection.isEmpty()) {
        return;
    }
    const RevisionGeneration generation = currentGeneration();
    storage.performEditingTransaction([&] {
        // An earlier mark on the selection is replaced whatever its level or type, so a deletion
        // suggestion becomes an addition of the current generation.
        storage.modifyAttributes(selection, [&](TextAttributes& a) {
            removeRevision(a);
            textattr::set(a, TextAttributeKey::revisionLevel,
                          QVariant::fromValue<qint64>(generation.level));
            textattr::set(a, TextAttributeKey::revisionType,
                          QVariant::fromValue<qint64>(rawValue(RevisionType::addition)));
        });
    });
    // Covers the whole paragraph in which the selection starts, so marks beside the selection are
    // laid again as well.
    applyDecorations(engine.textStorage().paragraphRange(selection.location));
    // A selection over several paragraphs: the others take their colour too.
    applyDecorations(selection);
    m_view.setNeedsDisplay();
    if (EditorController* c = controller()) {
        c->markDirty();
    }
}

void RevisionMarks::clearSelection() {
    EditorEngine& engine = m_view.document();
    TextStorage& storage = engine.textStorage();
    const TextRange selection = m_view.selection().range().clamped(storage.length());
    if (selection.isEmpty()) {
        return;
    }
    storage.performEditingTransaction(
        [&] { storage.modifyAttributes(selection, [](TextAttributes& a) { removeRevision(a); }); });
    const QColor body = currentTheme().bodyText;
    // applyDecorations leaves the colour of unmarked runs alone, so the revision colour has to be
    // taken off here, once the marks themselves are gone.
    storage.performEditingTransaction([&] {
        storage.modifyAttributes(selection, [&](TextAttributes& a) {
            textattr::setForeground(a, body);
            a.clearProperty(QTextFormat::FontStrikeOut);
        });
    });
    // The cleared text goes back to its theme and character colours.
    restoreColours();
    m_view.setNeedsDisplay();
    if (EditorController* c = controller()) {
        c->markDirty();
    }
}

void RevisionMarks::restoreColours() {
    TextStorage& storage = m_view.document().textStorage();
    if (storage.length() == 0) {
        return;
    }
    // The order matters: each step may recolour what the one before it laid down, and the revision
    // looks come last so that the remaining marks stay visible.
    ThemeTextColors::apply(storage, currentTheme(), m_view.showFountainMarkers());
    m_view.reapplyCharacterColors();
    applyDecorations(TextRange{0, storage.length()});
}

// Searches forward from `end`, then wraps. With marks over 5-7 and 12-14, `end` 6 gives 12, while
// `end` 12 finds nothing further on and wraps to 5.
std::optional<qsizetype> RevisionMarks::nextMarkStart(const AttributedText& text, qsizetype end) {
    const qsizetype length = text.length();
    if (length == 0) {
        return std::nullopt;
    }
    const qsizetype from = std::clamp<qsizetype>(end, 0, length);
    std::optional<qsizetype> target;
    text.enumerateAttribute(TextAttributeKey::revisionLevel, TextRange{from, length - from},
                            [&](TextRange run, const QVariant& value) {
                                if (target || !levelOf(value)) {
                                    return;
                                }
                                // A mark that covers `from` or starts right at it is passed over.
                                // A jump leaves the caret on the start of a mark, so without this
                                // the next jump would stay where it is.
                                if (run.location > from || (from == 0 && run.location == 0)) {
                                    target = run.location;
                                }
                            });
    if (target) {
        return target;
    }
    std::optional<qsizetype> first;
    text.enumerateAttribute(TextAttributeKey::revisionLevel, TextRange{0, length},
                            [&](TextRange run, const QVariant& value) {
                                if (!first && levelOf(value)) {
                                    first = run.location;
                                }
                            });
    // Compared with `end` so that wrapping only goes backwards: a lone mark starting exactly at
    // `end` gives no target.
    if (first && *first < end) {
        return first;
    }
    return std::nullopt;
}

// Searches backward from `end`, then wraps. With marks over 5-7 and 12-14 in a text of 20, `end`
// 13 steps back to 12 and finds 5; `end` 5 finds nothing before it and wraps to 12.
std::optional<qsizetype> RevisionMarks::previousMarkStart(const AttributedText& text,
                                                          qsizetype end) {
    const qsizetype length = text.length();
    if (length == 0) {
        return std::nullopt;
    }
    const auto startBefore = [&](qsizetype position) -> std::optional<qsizetype> {
        qsizetype p = std::clamp<qsizetype>(position, 0, length);
        // No character lies at `length`, so nothing is read there. The wrapping call passes
        // `length` and therefore skips this step, which lets a mark reaching the end of the text
        // count.
        if (p > 0 && p < length) {
            const QVariant here = text.attribute(TextAttributeKey::revisionLevel, p);
            if (levelOf(here)) {
                // Walks to the start of the mark holding the position, so that this mark falls
                // outside the range searched below. A neighbouring mark of another level ends the
                // walk and can be found.
                while (p > 0 && text.attribute(TextAttributeKey::revisionLevel, p - 1) == here) {
                    --p;
                }
            }
        }
        std::optional<qsizetype> last;
        text.enumerateAttribute(TextAttributeKey::revisionLevel, TextRange{0, p},
                                [&](TextRange run, const QVariant& value) {
                                    if (levelOf(value)) {
                                        // Overwritten by each marked run in turn, so the last one
                                        // before `p` remains.
                                        last = run.location;
                                    }
                                });
        return last;
    };
    if (const auto found = startBefore(end)) {
        return found;
    }
    const auto wrapped = startBefore(length);
    if (wrapped && *wrapped > end) {
        return wrapped;
    }
    return std::nullopt;
}

void RevisionMarks::jumpTo(qsizetype location) {
    EditorEngine& engine = m_view.document();
    // The range is set through the engine's selection, so this view's selection is made the active
    // one first.
    engine.selection().setActive(&m_view.selection());
    engine.selection().setRange(TextRange{location, 0});
    m_view.revealCaret();
    m_view.setNeedsDisplay();
}

void RevisionMarks::jumpToNext() {
    const EditorEngine& engine = m_view.document();
    if (const auto target = nextMarkStart(engine.textStorage(), m_view.selection().range().end())) {
        jumpTo(*target);
    }
}

void RevisionMarks::jumpToPrevious() {
    const EditorEngine& engine = m_view.document();
    if (const auto target =
            previousMarkStart(engine.textStorage(), m_view.selection().range().end())) {
        jumpTo(*target);
    }
}

void RevisionMarks::commit(bool allLevels) {
    EditorEngine& engine = m_view.document();
    const TextStorage& storage = engine.textStorage();
    const qsizetype length = storage.length();
    if (length == 0) {
        return;
    }
    const std::int64_t level = currentGeneration().level;
    // The work is done on a copy, so the storage stays untouched until the single replacement
    // below.
    AttributedString copy = storage.attributedSubstring(TextRange{0, length});
    std::vector<TextRange> accepted;
    std::vector<TextRange> deleted;
    // Maximal runs over which both revision attributes are constant.
    struct Pending {
        TextRange range;
        std::optional<std::int64_t> level;
        std::optional<std::int64_t> type;
    };
    std::optional<Pending> pending;
    const auto flush = [&] {
        // Drops stretches without a level and, unless every level is wanted, those of another
        // generation; their marks stay in the copy.
        if (!pending || !pending->level || (!allLevels && *pending->level != level)) {
            return;
        }
        if (pending->type == rawValue(RevisionType::deletionSuggestion)) {
            deleted.push_back(pending->range);
        } else {
            accepted.push_back(pending->range);
        }
    };
    copy.enumerateRuns(TextRange{0, length}, [&](TextRange run, const TextAttributes& a) {
        const auto runLevel = textattr::integer(a, TextAttributeKey::revisionLevel);
        const auto runType = textattr::integer(a, TextAttributeKey::revisionType);
        // Runs also break where other attributes change, such as a font style in the middle of a
        // mark, so touching runs with equal level and type are joined again.
        if (pending && pending->range.end() == run.location && pending->level == runLevel &&
            pending->type == runType) {
            pending->range.length += run.length;
            return;
        }
        flush();
        pending = Pending{run, runLevel, runType};
    });
    // The walk flushes a stretch only when the next one begins, so the last one is still waiting
    // here.
    flush();
    // Leaves before the replacement, so a commit with nothing to accept neither edits the text nor
    // marks the document dirty.
    if (accepted.empty() && deleted.empty()) {
        return;
    }
    const QColor body = currentTheme().bodyText;
    // Runs before the deletions because the ranges were measured on the full text; changing
    // attributes moves no characters.
    for (const TextRange& range : accepted) {
        copy.modifyAttributes(range, [&](TextAttributes& a) {
            removeRevision(a);
            textattr::setForeground(a, body);
            a.clearProperty(QTextFormat::FontStrikeOut);
        });
    }
    // Deletes from the back so that earlier ranges stay valid. With 3-4 and 10-13 to delete,
    // removing 3-4 first would move the second stretch to 8-11.
    std::sort(deleted.begin(), deleted.end(),
              [](TextRange a, TextRange b) { return a.location > b.location; });
    for (const TextRange& range : deleted) {
        copy.deleteCharacters(range);
    }
    const QString name =
        allLevels ? QStringLiteral("Clear All Revisions") : QStringLiteral("Commit Revisions");
    engine.endTypingRun();
    // The caret keeps its old offset, limited to the new length: in a text of 20 with the caret at
    // 18, deleting 6 characters puts it at 14.
    engine.replaceText(TextRange{0, length}, copy, name,
                       std::min(copy.length(), engine.selection().range().end()));
    // The accepted text goes back to its theme and character colours; the remaining marks keep
    // theirs.
    restoreColours();
    if (LivePagination* pagination = m_view.document().attachments().pagination()) {
        pagination->scheduleRecompute();
    }
    engine.outlinePublisher().publishOutline();
    m_view.setNeedsDisplay();
    if (EditorController* c = controller()) {
        c->markDirty();
    }
}

void RevisionMarks::advanceToNextGeneration() {
    RevisionMode& mode = RevisionMode::shared();
    // Handed on to the mode even when null; there is no check here.
    EditorController* c = controller();
    if (!mode.isEnabled(c)) {
        mode.setEnabled(c, true);
    }
    mode.advanceToNextGeneration(c);
}

}  // namespace vivevod

/*
 * Moves a block of the script by turning outline rows into text positions and then editing the
 * text there. Both the block's range and the place to insert it come from the same outline lookup
 * and the same rule for where a block ends. The move checks these positions against the text
 * before its first edit, so a refusal leaves the text as it was. Both edits run inside one undo
 * group, followed by the repaint, pagination and dirty notices.
 */
#include "editor/view/SceneMoves.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorLogging.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/UndoGroup.h"

namespace vivevod {

namespace {

// The pointer leads into the given vector, so it holds only until the outline is rebuilt.
// blockEnd() needs a row of that same vector, because it finds its place by address.
const OutlineEntry* findRow(const std::vector<OutlineEntry>& outline, const QUuid& id) {
    for (const OutlineEntry& row : outline) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// The end of a row's block: the next section of the same or a higher level for a section, the
// next scene heading or section for a whole scene, the very next row for any other kind, else
// the end of the text.
qsizetype blockEnd(const std::vector<OutlineEntry>& outline, const OutlineEntry& row,
                   qsizetype textLength, OutlineBlockExtent extent) {
    // The scene extent matters for scene headings only; a section keeps its level rule under
    // either extent.
    const bool wholeScene =
        extent == OutlineBlockExtent::scene && row.kind == OutlineEntry::Kind::sceneHeading;
    bool after = false;
    for (const OutlineEntry& other : outline) {
        if (&other == &row) {
            after = true;
            continue;
        }
        if (!after) {
            continue;
        }
        if (wholeScene) {
            if (other.kind == OutlineEntry::Kind::sceneHeading ||
                other.kind == OutlineEntry::Kind::section) {
                return qsizetype(other.paragraphLocation);
            }
            continue;
        }
        if (row.kind != OutlineEntry::Kind::section) {
            return qsizetype(other.paragraphLocation);
        }
        // A section of level 2 runs past scene headings and level 3 sections, and stops at the
        // next section of level 2 or 1.
        if (other.kind == OutlineEntry::Kind::section && other.sectionLevel <= row.sectionLevel) {
            return qsizetype(other.paragraphLocation);
        }
    }
    return textLength;
}

// Refreshes the published outline when edits are waiting in the digest queue.
const std::vector<OutlineEntry>* currentOutline(EditorEngine& document) {
    EditorController* controller = document.attachments().controller();
    if (!controller) {
        return nullptr;
    }
    // Rows carry text positions, so waiting edits must reach the outline before any position is
    // read from it.
    if (!document.digests().pendingDigestEdits().empty()) {
        document.outlinePublisher().publishOutline();
    }
    return &controller->outline();
}

bool isParagraphStart(const TextStorage& storage, qsizetype location) {
    if (location < 0 || location > storage.length()) {
        return false;
    }
    // The end of the text counts as a start, since the last block ends there and a block can be
    // dropped there even without a final line feed. The first test also keeps the read at location
    // - 1 from going below zero.
    return location == 0 || location == storage.length() ||
           storage.characterAt(location - 1) == QLatin1Char('\n');
}

}  // namespace

std::optional<TextRange> SceneMoves::outlineBlockRange(EditorEngine& document,
                                                       const QUuid& forEntryId,
                                                       OutlineBlockExtent extent) {
    const std::vector<OutlineEntry>* outline = currentOutline(document);
    if (!outline) {
        return std::nullopt;
    }
    const OutlineEntry* row = findRow(*outline, forEntryId);
    if (!row) {
        return std::nullopt;
    }
    const qsizetype start = qsizetype(row->paragraphLocation);
    const qsizetype end = blockEnd(*outline, *row, document.textStorage().length(), extent);
    if (end - start < 1) {
        return std::nullopt;
    }
    return TextRange{start, end - start};
}

std::optional<qsizetype> SceneMoves::outlineInsertionLocation(EditorEngine& document,
                                                              const QUuid& forEntryId,
                                                              OutlineDropPosition position,
                                                              OutlineBlockExtent extent) {
    const std::vector<OutlineEntry>* outline = currentOutline(document);
    if (!outline) {
        return std::nullopt;
    }
    const OutlineEntry* row = findRow(*outline, forEntryId);
    if (!row) {
        return std::nullopt;
    }
    if (position == OutlineDropPosition::before) {
        return qsizetype(row->paragraphLocation);
    }
    // Dropping after a row means after its whole block: after a section, that is behind all the
    // scenes and deeper sections it holds.
    return blockEnd(*outline, *row, document.textStorage().length(), extent);
}

bool SceneMoves::moveOutlineBlock(EditorEngine& document, const QUuid& sourceEntryId,
                                  const QUuid& targetEntryId, OutlineDropPosition position,
                                  OutlineBlockExtent extent) {
    const std::optional<TextRange> src = outlineBlockRange(document, sourceEntryId, extent);
    const std::optional<qsizetype> target =
        outlineInsertionLocation(document, targetEntryId, position, extent);
    if (!src || !target) {
        return false;
    }
    // Both edges count as no move: for a block from 10 to 20, a target of 10 or 20 would leave the
    // order unchanged, and one between them lies inside the block.
    if (src->location <= *target && *target <= src->end()) {
        return false;
    }
    EditorEngine& engine = document;
    const TextStorage& storage = engine.textStorage();
    if (storage.length() < src->end() || storage.length() < *target) {
        return false;
    }
    if (!isParagraphStart(storage, src->location) || !isParagraphStart(storage, src->end()) ||
        !isParagraphStart(storage, *target)) {
        qCWarning(lcEditor, "outline block move refused: edges are not paragraph starts");
        return false;
    }
    AttributedString block = storage.attributedSubstring(*src);
    // A block that ends the text may lack its line feed; without one it would run into the
    // paragraph it is put before. The block holds at least one character here, so there is a last
    // one to take the attributes from.
    if (!block.text().endsWith(QLatin1Char('\n'))) {
        block.append(QStringLiteral("\n"), block.attributes(block.length() - 1));
    }
    const QString name = QStringLiteral("Reorder Outline");
    {
        UndoGroup group(engine);
        // Moving down, the block is taken out first and the target slides back by its length: with
        // a block from 10 to 20 and a target of 35, it goes in at 25.
        if (src->end() < *target) {
            engine.replaceText(*src, AttributedString(), name, src->location);
            const qsizetype at = *target - src->length;
            // Now the end of the shortened text. If the last paragraph has no line feed, the block
            // brings one in front, or its first line would join that paragraph.
            if (at >= 1 && at == storage.length() &&
                storage.characterAt(at - 1) != QLatin1Char('\n')) {
                AttributedString prefixed(QStringLiteral("\n"), storage.attributes(at - 1));
                prefixed.append(block);
                block = prefixed;
            }
            engine.replaceText(TextRange{at, 0}, block, name, at);
        } else {
            engine.replaceText(TextRange{*target, 0}, block, name, *target);
            // Moving up, the copy goes in first and pushes the original on by the copy's length,
            // which can be one more than the original's. A block from 30 to 40 that gained a line
            // feed, put in at 10, leaves its original at 41, where 10 characters are removed.
            engine.replaceText(TextRange{src->location + block.length(), src->length},
                               AttributedString(), name, *target);
        }
        emit document.displayNeeded();
        if (document.attachments().pagination()) {
            document.attachments().pagination()->scheduleRecompute();
        }
        if (EditorController* controller = document.attachments().controller()) {
            controller->markDirty();
        }
        engine.undoRecorder().setActionName(name);
    }
    return true;
}

}  // namespace vivevod

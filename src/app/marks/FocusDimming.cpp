/*
 * Works out which stretches of the text are dimmed around the caret and how strongly. compute()
 * finds the stretch to keep clear, either the caret's paragraph or its dialogue block within a
 * scene, and turns what surrounds it into ranges with an alpha; dimAlpha() then looks a range up
 * in that list. The functions keep no state, so a list must be computed again after the text or
 * the caret changes.
 */
#include "marks/FocusDimming.h"

#include "editor/engine/TextStorage.h"

namespace vivevod {

QString rawValue(FocusScope scope) {
    return scope == FocusScope::element ? QStringLiteral("element") : QStringLiteral("paragraph");
}

FocusScope focusScopeFromRawValue(const QString& raw) {
    // A string other than "element" falls back to the paragraph scope.
    return raw == QLatin1String("element") ? FocusScope::element : FocusScope::paragraph;
}

ElementType FocusDimming::elementTypeOfParagraph(const TextStorage& storage, TextRange paragraph) {
    const qsizetype length = storage.length();
    if (length == 0 || paragraph.length == 0) {
        return ElementType::action;
    }
    // The paragraph's first character decides its type; min() keeps the index on an existing
    // character.
    const qsizetype at = std::min(paragraph.location, length - 1);
    return textattr::elementType(storage.attributes(at));
}

bool FocusDimming::continuesDialogueBlock(ElementType type) {
    switch (type) {
        case ElementType::parenthetical:
        case ElementType::dualDialogueParenthetical:
        case ElementType::dialogue:
        case ElementType::dualDialogue:
        case ElementType::lyric:
        // This type continues a block, while a plain character paragraph is absent here because it
        // starts one.
        case ElementType::dualDialogueCharacter:
            return true;
        default:
            return false;
    }
}

TextRange FocusDimming::dialogueBlockRange(const TextStorage& storage, qsizetype at) {
    const TextRange paragraph = storage.paragraphRange(at);
    if (storage.length() == 0) {
        return paragraph;
    }
    const ElementType type = elementTypeOfParagraph(storage, paragraph);
    if (type != ElementType::character && !continuesDialogueBlock(type)) {
        return paragraph;
    }
    qsizetype start = paragraph.location;
    if (type != ElementType::character) {
        // With a character paragraph from 0 to 5, a parenthetical to 12 and dialogue to 30, a
        // caret at 20 walks back from 12 over 5 to 0; the character paragraph is included and ends
        // the walk.
        while (start > 0) {
            const TextRange previous = storage.paragraphRange(start - 1);
            const ElementType previousType = elementTypeOfParagraph(storage, previous);
            if (previousType == ElementType::character) {
                start = previous.location;
                break;
            }
            if (!continuesDialogueBlock(previousType)) {
                break;
            }
            start = previous.location;
        }
    }
    qsizetype end = paragraph.end();
    while (end < storage.length()) {
        const TextRange next = storage.paragraphRange(end);
        // An empty paragraph would not move end forward, so it has to end the loop.
        if (next.length == 0 || !continuesDialogueBlock(elementTypeOfParagraph(storage, next))) {
            break;
        }
        end = next.end();
    }
    return TextRange{start, end - start};
}

TextRange FocusDimming::sceneRange(const TextStorage& storage, TextRange block) {
    qsizetype start = block.location;
    if (elementTypeOfParagraph(storage, storage.paragraphRange(start)) !=
        ElementType::sceneHeading) {
        // Without a heading further up, the scene starts at 0.
        while (start > 0) {
            const TextRange previous = storage.paragraphRange(start - 1);
            start = previous.location;
            if (elementTypeOfParagraph(storage, previous) == ElementType::sceneHeading) {
                break;
            }
        }
    }
    qsizetype end = block.end();
    while (end < storage.length()) {
        const TextRange next = storage.paragraphRange(end);
        if (next.length == 0 ||
            elementTypeOfParagraph(storage, next) == ElementType::sceneHeading) {
            break;
        }
        end = next.end();
    }
    return TextRange{start, end - start};
}

std::vector<TextRange> FocusDimming::complementRanges(TextRange inner, TextRange outer) {
    std::vector<TextRange> pieces;
    // An inner range from 10 to 15 in an outer one from 0 to 30 gives 0 to 10 and 15 to 30; an
    // inner range that covers the outer one gives nothing.
    if (outer.location < inner.location) {
        const qsizetype end = std::min(outer.end(), inner.location);
        if (end > outer.location) {
            pieces.push_back(TextRange{outer.location, end - outer.location});
        }
    }
    if (inner.end() < outer.end()) {
        const qsizetype start = std::max(inner.end(), outer.location);
        if (outer.end() > start) {
            pieces.push_back(TextRange{start, outer.end() - start});
        }
    }
    return pieces;
}

std::vector<FocusDimming::Dim> FocusDimming::compute(const TextStorage& storage, qsizetype caret,
                                                     FocusScope scope) {
    std::vector<Dim> dims;
    const qsizetype length = storage.length();
    if (length == 0) {
        return dims;
    }
    caret = std::clamp<qsizetype>(caret, 0, length);
    const TextRange whole{0, length};
    if (scope == FocusScope::element) {
        const TextRange block = dialogueBlockRange(storage, caret);
        const TextRange scene = sceneRange(storage, block);
        // With a block from 20 to 30, a scene from 10 to 50 and 100 characters of text, 10 to 20
        // and 30 to 50 get sceneAlpha, while 0 to 10 and 50 to 100 get outsideSceneAlpha.
        for (const TextRange piece : complementRanges(block, scene)) {
            dims.push_back({piece, sceneAlpha});
        }
        for (const TextRange piece : complementRanges(scene, whole)) {
            dims.push_back({piece, outsideSceneAlpha});
        }
    } else {
        for (const TextRange piece : complementRanges(storage.paragraphRange(caret), whole)) {
            dims.push_back({piece, paragraphAlpha});
        }
    }
    return dims;
}

std::optional<double> FocusDimming::dimAlpha(const std::vector<Dim>& dims, TextRange range) {
    // The first overlap in list order wins, and compute() lists the scene's pieces first, so a
    // range over both kinds gets sceneAlpha. An empty range overlaps nothing.
    for (const Dim& dim : dims) {
        const qsizetype start = std::max(dim.range.location, range.location);
        const qsizetype end = std::min(dim.range.end(), range.end());
        if (end > start) {
            return dim.alpha;
        }
    }
    return std::nullopt;
}

}  // namespace vivevod

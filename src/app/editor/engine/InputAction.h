#pragma once

#include "editor/engine/TextAttributeKey.h"
#include "model/ElementType.h"

#include <QString>

#include <optional>

namespace vivevod {

// One screenplay-aware edit that the input rules ask the editor to carry out. A closed set of
// cases with payloads; the factory functions leave every field a case does not use at its
// default, so that two actions are equal exactly when their case and payloads are.
struct InputAction {
    enum class Kind {
        insertText,                // text
        forceType,                 // type, marker
        splitParagraph,            // newType
        splitParagraphWithSpacer,  // spacerType, newType
        unwrapParenthetical,       // newType
        insertEmptyParenthetical,
        removeEmptyParenthetical,
        wrapInParenthetical,
        exitToAction,
        endCentring,
        deleteBackward,
        revertParagraphType,
        none,
    };

    Kind kind = Kind::none;
    QString text;
    ElementType type = ElementType::action;
    std::optional<QString> marker;
    ElementType spacerType = ElementType::action;
    ElementType newType = ElementType::action;
    // insertText: attributes laid over the typing attributes of the inserted characters (the
    // authorship and revision marks of a paste), so that the text arrives with them in one
    // replacement.
    TextAttributes marks;

    static InputAction of(Kind kind) {
        InputAction a;
        a.kind = kind;
        return a;
    }
    static InputAction insertText(const QString& text, const TextAttributes& marks = {}) {
        InputAction a;
        a.kind = Kind::insertText;
        a.text = text;
        a.marks = marks;
        return a;
    }
    static InputAction forceType(ElementType type, std::optional<QString> marker = std::nullopt) {
        InputAction a;
        a.kind = Kind::forceType;
        a.type = type;
        a.marker = std::move(marker);
        return a;
    }
    static InputAction splitParagraph(ElementType newType) {
        InputAction a;
        a.kind = Kind::splitParagraph;
        a.newType = newType;
        return a;
    }
    static InputAction splitParagraphWithSpacer(ElementType spacerType, ElementType newType) {
        InputAction a;
        a.kind = Kind::splitParagraphWithSpacer;
        a.spacerType = spacerType;
        a.newType = newType;
        return a;
    }
    static InputAction unwrapParenthetical(ElementType newType) {
        InputAction a;
        a.kind = Kind::unwrapParenthetical;
        a.newType = newType;
        return a;
    }
    static InputAction insertEmptyParenthetical() { return of(Kind::insertEmptyParenthetical); }
    static InputAction removeEmptyParenthetical() { return of(Kind::removeEmptyParenthetical); }
    static InputAction wrapInParenthetical() { return of(Kind::wrapInParenthetical); }
    static InputAction exitToAction() { return of(Kind::exitToAction); }
    static InputAction deleteBackward() { return of(Kind::deleteBackward); }
    static InputAction revertParagraphType() { return of(Kind::revertParagraphType); }
    static InputAction noAction() { return of(Kind::none); }

    friend bool operator==(const InputAction&, const InputAction&) = default;
};

// A readable form for logs and test failures (without the typed text itself).
QString describe(const InputAction& action);

}  // namespace vivevod

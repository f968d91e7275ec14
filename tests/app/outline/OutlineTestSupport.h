#pragma once

// A shown editor with a loaded script, its document and its controller, for the navigator
// tests.

#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "model/ScriptElement.h"
#include "outline/OutlineTree.h"

#include <QCoreApplication>

#include <memory>

namespace vivevod::navtest {

inline ScriptElement element(ElementType type, const QString& content, qint64 level = 0) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    if (level > 0) {
        e.level = level;
    }
    return e;
}

struct Editor {
    EditorController controller;
    EditorEngine document;
    std::unique_ptr<EditorCanvas> view;

    explicit Editor(const std::vector<ScriptElement>& elements) {
        view = std::make_unique<EditorCanvas>(document);
        partsOf(*view).document->outlinePublisher().setTreeBuilder(&OutlineTree::builder());
        view->setController(&controller);
        view->resize(700, 800);
        partsOf(*view).document->loadAttributedString(
            EditorBuffer::attributedString(elements, partsOf(*view).document->style().source()));
        view->show();
        publish();
    }
    // What the live paginator does after each pass.
    void publish() {
        document.outlinePublisher().publishOutline();
        QCoreApplication::processEvents();
    }
    QString text() const { return document.textStorage().string(); }
};

// Four scenes, the second with a synopsis and the third with a forced number.
// Three scenes of one action line each.
inline std::vector<ScriptElement> threeScenes() {
    return {element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
            element(ElementType::action, "Alpha."),
            element(ElementType::sceneHeading, "EXT. PARK - NIGHT"),
            element(ElementType::action, "Bravo."),
            element(ElementType::sceneHeading, "INT. CAR - DAY"),
            element(ElementType::action, "Charlie.")};
}

inline std::vector<ScriptElement> fourScenes() {
    return {element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
            element(ElementType::synopsis, "Breakfast goes wrong."),
            element(ElementType::action, "Alpha."),
            element(ElementType::sceneHeading, "EXT. PARK - NIGHT"),
            element(ElementType::action, "Bravo."),
            element(ElementType::sceneHeading, "INT. CAR - DAY #12A#"),
            element(ElementType::action, "Charlie."),
            element(ElementType::sceneHeading, "EXT. ROOF - DAWN"),
            element(ElementType::action, "Delta.")};
}

}  // namespace vivevod::navtest

#pragma once

#include <QAbstractScrollArea>
#include <QPointer>

namespace vivevod {

class CharacterColors;
class DocumentLoadFollower;
class EditorCanvas;
class EditorClipboard;
class EditorCommands;
class EditorEngine;
class EditorFindSupport;
class EditorInputHandler;
class EditorNavigator;
class EditorOverlays;
class EditorSelection;
class EditorSpellcheck;
class EditorViewSetup;
class EditorViewport;
class MarkerHover;
class PageColumnControls;
class ReadAloudLayers;
class RepaintSink;
class TextViewDelegate;
class ViewMotion;
struct EditorViewCollaborators;
struct ViewMarks;

// The parts of one editor view that everything beside it (the window's editor host and content
// view, find, completion, the go-to sheets, the table read, the assistant's proposals, the voice
// drift markers) works with, without the view's class. Each takes the few it uses. `view` guards
// the rest: the parts live exactly as long as the view, so every pointer is usable while `view`
// is set, and none once it is null. A default-constructed value names no view.
struct EditorViewParts {
    QPointer<QAbstractScrollArea> view;
    EditorEngine* document = nullptr;
    // The view's own selection and typing attributes (the document's active ones while the
    // writer works in this view).
    EditorSelection* selection = nullptr;
    EditorViewport* viewport = nullptr;
    RepaintSink* repaints = nullptr;
    EditorNavigator* navigator = nullptr;
    EditorFindSupport* find = nullptr;
    EditorViewCollaborators* collaborators = nullptr;
    EditorCommands* commands = nullptr;
    // Zoom, insets, the title page's inset and the page-number pills.
    PageColumnControls* pages = nullptr;
    ViewMotion* motion = nullptr;
    EditorViewSetup* setup = nullptr;
    // What the view does around a load of its document. It follows the document's
    // loadStarting() and loaded(); the owner of a view attached to a document that was loaded
    // before calls loaded() once.
    DocumentLoadFollower* loads = nullptr;
    EditorSpellcheck* spellcheck = nullptr;
    ReadAloudLayers* readAloud = nullptr;
    MarkerHover* markerHover = nullptr;
    // The change vetting every proposed change goes through.
    TextViewDelegate* delegate = nullptr;
    // Keys, mouse, input method and drops.
    EditorInputHandler* input = nullptr;
    // The production highlight, style check, revision and authorship marks, scene-number locks
    // and the layer of temporary colours they lay over the text.
    ViewMarks* marks = nullptr;
    EditorClipboard* clipboard = nullptr;
    // Theme colours, focus dimming and the overlays of other subsystems.
    EditorOverlays* overlays = nullptr;
    CharacterColors* characterColors = nullptr;

    // Whether the view still exists.
    bool isLive() const { return !view.isNull(); }
    explicit operator bool() const { return isLive(); }
    // Selects from `from` to `to` in the view, which becomes the one the document edits
    // through (as a click there would).
    void select(qsizetype from, qsizetype to) const;
};

// The parts of `view`.
EditorViewParts partsOf(EditorCanvas& view);

// Makes an editor view of `document` (which must outlive it) without a parent; the caller places
// it.
EditorCanvas* makeEditorView(EditorEngine& document);

}  // namespace vivevod

#pragma once

#include <QPointer>

namespace vivevod {

class AutocompletePopover;
class DefinitionLookup;
class EditorController;
class EditorDecorationHooks;
class PerfRecorder;
class SpellcheckScheduler;
class UserDefaults;
class WritingSessionSink;
class WritingToolsCoordinator;

// The collaborators of other subsystems that an editor view and its parts call (all optional,
// none owned). The view holds them; its parts read them through a reference that stays valid
// for the view's life, so a collaborator installed later reaches every part.
struct EditorViewCollaborators {
    // Told of every measured step besides the view's own "[load]" line.
    PerfRecorder* perf = nullptr;
    // Who schedules spell checks after loads and edits: none by default; a window's editor
    // installs its own list (EditorCanvas::spellcheck()).
    SpellcheckScheduler* spellcheck = nullptr;
    // The temporary decorations (revision colours, authorship tint, rehearsal dimming): the
    // view's own unless others are installed.
    EditorDecorationHooks* decorations = nullptr;
    AutocompletePopover* autocomplete = nullptr;
    // Where the look-up command shows definitions: none offers no look-up; a window's editor
    // installs the definition panel.
    DefinitionLookup* definitions = nullptr;
    WritingSessionSink* writingSession = nullptr;
    // No writing tools service exists on this platform: none unless one is installed.
    WritingToolsCoordinator* writingTools = nullptr;
    // The defaults the production highlight and the style check read (the process-wide ones
    // when none).
    UserDefaults* markDefaults = nullptr;
    // The window's controller (outline, page information, script metadata), held weakly. Set
    // it through EditorViewSetup::setController(), which also wires the controller's requests.
    QPointer<EditorController> controller;

    // The defaults the marks read: markDefaults, else the process-wide ones.
    UserDefaults& markDefaultsInForce() const;
};

}  // namespace vivevod

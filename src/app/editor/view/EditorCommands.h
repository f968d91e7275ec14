#pragma once

#include "editor/view/EditTarget.h"
#include "platform/CommandTarget.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <map>

class QAction;

namespace vivevod {

class ChangeProposer;
class EditorClipboard;
class EditorEngine;
class EditorInputHandler;
class EditorNavigator;
class EditorSpellcheck;
class EditorViewport;
class RepaintSink;
struct EditorViewCollaborators;
struct EditorViewSettings;
struct ViewMarks;

// The editing commands that the editor view answers (from keys and menus): undo and redo, the
// clipboard (EditorClipboard), the authorship, revision and scene-number commands, the change
// marks, the title page's visibility, select all, Tab and Shift-Tab, the insert commands for notes,
// sections and page breaks, bold, italic and underline, and Go Back and Go Forward. Text typed or
// pasted goes through the view's change vetting; the insert commands are the engine's own undoable
// edits and mark the document dirty.
//
// The menu commands are also actions of the view, named by their command names ("cmGoBack:",
// "cmToggleBold:", ...), so that the shell can give them their keys; they trigger while the
// editor has the focus. Besides these, the view answers the format commands (FormatCommands),
// the text commands (TextCommands) and the read-aloud items by name through perform(), which
// hands the sender's value (a context-menu item's represented object) to the command.
//
// GUI thread only.
class EditorCommands {
  public:
    // The parts of the view that the commands act on.
    struct Parts {
        EditorEngine& document;
        EditorViewport& viewport;
        RepaintSink& repaints;
        ChangeProposer& changes;
        const EditorViewSettings& settings;
        const EditorViewCollaborators& collaborators;
        ViewMarks& marks;
        EditorNavigator& navigator;
        EditorInputHandler& input;
        EditorClipboard& clipboard;
        EditorSpellcheck& spellcheck;
    };

    // The actions are children of the view (parts.viewport's scroll area) and respond to keys
    // while it has focus.
    explicit EditorCommands(Parts parts);

    // The view's action for a command name, or null.
    QAction* action(const QString& command) const;
    // Whether the view answers `command`, and performing it with the sender's value.
    bool responds(const QString& command) const;
    void perform(const QString& command, const QVariant& sender = {});
    // The menu state of the clipboard, undo and Mark As commands: undo and redo titled after
    // their step, cut and copy with a selection, paste with text on the clipboard, Mark As when
    // some character would change. Nothing for the other commands.
    std::optional<CommandTarget::ActionState> state(const QString& command) const;

    void undo();
    void redo();
    void copy();
    void cut();
    void paste();
    void selectAll();
    // Tab and Shift-Tab: the Tab rule, or a tab character while cycling is off.
    void insertTab(bool backward);
    void cmInsertNote();
    void cmInsertSection();
    void cmInsertPageBreak();
    void cmToggleBold();
    void cmToggleItalic();
    void cmToggleUnderline();
    void cmGoBack();
    void cmGoForward();
    // The recent edit places (the view's change marks); neither direction wraps.
    void cmGoToPreviousChange();
    void cmGoToNextChange();
    // Records in the document's metadata whether the title page shows above the script: the
    // sender's Boolean, true for any other sender.
    void cmSetTitlePageVisible(const QVariant& sender);

    // The view's refreshes after the document took a step back or forward.
    void afterUndoOrRedo();

  private:
    // The document, repaints and current controller the format and style commands act through.
    EditTarget editTarget() const;
    void markDirty();
    void revealChange(qsizetype location);

    void add(const char* name, std::function<void(const QVariant&)> command);

    Parts m_parts;
    std::map<QString, QAction*> m_actions;
    std::map<QString, std::function<void(const QVariant&)>> m_commands;
};

}  // namespace vivevod

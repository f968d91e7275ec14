#pragma once

#include "editor/engine/RevisionGeneration.h"

#include <QObject>
#include <QPointer>

namespace vivevod {

class EditorController;
class UserDefaults;

// The process-wide revision mode: which document's editing model the revision menu and toolbar
// act on (the one of the document window that became active or appeared last), whether revision
// marking is on there, and its current generation. changed() is emitted whenever the bound
// controller changes or republishes its revision state, so menus can follow.
//
// Main thread only.
class RevisionMode : public QObject {
    Q_OBJECT
  public:
    static constexpr char lastUsedLevelKey[] = "vivevod.revision.lastUsedLevel";

    static RevisionMode& shared();

    EditorController* currentController() const { return m_controller.data(); }
    // Follows `controller` (null unbinds).
    void bind(EditorController* controller);

    // Revision marking is on for the bound controller (off without one).
    bool isEnabled() const;
    // Turns revision marking on or off in the bound controller; when that changes it, records
    // "feature:revision_mode_toggled" with "enabled".
    void setEnabled(bool enabled);
    // Makes `generation` the bound controller's current one and remembers its level.
    void setCurrentGeneration(const RevisionGeneration& generation);
    // The generation of the remembered level (1 to 9), else level 1 "blue".
    RevisionGeneration lastUsedGeneration() const;
    // The bound controller's generation, else the remembered one.
    RevisionGeneration currentGeneration() const;
    void toggle() { setEnabled(!isEnabled()); }
    // Makes the palette row of `level` current; other levels change nothing.
    void selectGeneration(std::int64_t level);
    // Moves to the next palette row (9 wraps to 1).
    void advanceToNextGeneration();

    // The same operations on one document's editing model, whether or not it is the bound one:
    // a window's editor commands act on their own document. A null `target` means the bound
    // controller.
    bool isEnabled(const EditorController* target) const;
    void setEnabled(EditorController* target, bool enabled);
    RevisionGeneration currentGeneration(const EditorController* target) const;
    void setCurrentGeneration(EditorController* target, const RevisionGeneration& generation);
    void advanceToNextGeneration(EditorController* target);

    // A loaded document's stored active generation: a level from 1 to 9 turns revision marking
    // on with that generation, anything else turns it off and keeps the generation. Writes the
    // model directly: no telemetry, no remembered level.
    static void applyDocumentState(EditorController& controller,
                                   std::optional<std::int64_t> activeGenerationLevel);
    // What a save stores: the generation's level while revision marking is on, else nothing.
    static std::optional<std::int64_t> documentStateForSave(const EditorController& controller);

    // Where the remembered level lives; the standard preferences when unset.
    void setDefaults(UserDefaults* defaults) { m_defaults = defaults; }

  signals:
    void changed();

  private:
    RevisionMode() = default;
    UserDefaults& defaults() const;
    EditorController* resolve(const EditorController* target) const;

    QPointer<EditorController> m_controller;
    QList<QMetaObject::Connection> m_connections;
    UserDefaults* m_defaults = nullptr;
};

}  // namespace vivevod

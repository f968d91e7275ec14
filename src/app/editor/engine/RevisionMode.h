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

    // Where the remembered level lives; the standard preferences when unset.
    void setDefaults(UserDefaults* defaults) { m_defaults = defaults; }

  signals:
    void changed();

  private:
    RevisionMode() = default;
    UserDefaults& defaults() const;

    QPointer<EditorController> m_controller;
    QList<QMetaObject::Connection> m_connections;
    UserDefaults* m_defaults = nullptr;
};

}  // namespace vivevod

#pragma once

#include "tableread/TableReadTypes.h"

#include <QObject>

#include <functional>
#include <optional>

namespace vivevod {

class ContentView;
class TableReadController;
class TableReadNowPlaying;
class UserDefaults;
class VoiceCapabilitySource;

// The table-read side of the document windows: attach() gives a window its controller (bound to
// the window session's editor controller, its editor view's read display and its document's
// project id and title, given again on every load), makes it the Play menu's one when the window
// is shown or becomes active, and carries the Play menu's commands to it while the window is the
// active window.
//
// The casting sheet and the export panel belong to the casting area; until it registers them the
// cast, rehearse and export commands reach no sheet.
//
// Main thread. The defaults must outlive it.
class TableReadWindows final : public QObject {
    Q_OBJECT
  public:
    explicit TableReadWindows(UserDefaults& defaults, QObject* parent = nullptr);
    // Over the standard user defaults.
    static TableReadWindows& shared();

    // The constructors every new controller gets (the on-device set unless replaced).
    void setFactories(std::function<TableReadFactories()> factories) {
        m_factories = std::move(factories);
    }
    // Whether voice features are enabled; the editors' read-aloud menu items follow it.
    void setCapability(VoiceCapabilitySource* capability) { m_capability = capability; }
    // The Now Playing display the windows' runs are shown on (none: not shown).
    void setNowPlaying(TableReadNowPlaying* nowPlaying) { m_nowPlaying = nowPlaying; }

    // The casting sheet for a character (none: the whole cast), shown over the window; rehearse
    // asks with `showsMe`.
    std::function<void(ContentView&, TableReadController&, std::optional<QString> focus,
                       bool showsMe)>
        presentCastingSheet;
    // The export panel of the window's read.
    std::function<void(ContentView&, TableReadController&)> presentExportPanel;

    void attach(ContentView& view);
    static TableReadController* controller(ContentView& view);

  private:
    UserDefaults& m_defaults;
    std::function<TableReadFactories()> m_factories;
    VoiceCapabilitySource* m_capability = nullptr;
    TableReadNowPlaying* m_nowPlaying = nullptr;
};

}  // namespace vivevod

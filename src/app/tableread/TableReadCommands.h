#pragma once

#include <QObject>
#include <QPointer>

#include <array>

class QAction;
class QMenu;

namespace vivevod {

class NotificationCenter;
class TableReadMenuState;
class VoiceCapabilitySource;

// The Play menu of the menu bar: reading the scene at the caret, the selection, from the caret
// or the whole script, rehearsing, the prompter, play and pause, stop, casting and saving a read
// as audio. Its items never touch a document: each posts its name on the notification centre and
// the active document window acts on it. The menu is there only while voice features are enabled
// for the signed-in account; its titles and enabled states follow the shared menu state.
//
// Main thread only.
class TableReadCommands : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* scene = "vivevod.tableRead.scene";
    static constexpr const char* selection = "vivevod.tableRead.selection";
    static constexpr const char* fromHere = "vivevod.tableRead.fromHere";
    static constexpr const char* wholeScript = "vivevod.tableRead.wholeScript";
    static constexpr const char* rehearse = "vivevod.tableRead.rehearse";
    static constexpr const char* prompterToggle = "vivevod.prompter.toggle";
    static constexpr const char* togglePlay = "vivevod.tableRead.togglePlay";
    static constexpr const char* stop = "vivevod.tableRead.stop";
    static constexpr const char* cast = "vivevod.tableRead.cast";
    static constexpr const char* exportRead = "vivevod.tableRead.export";
    static const std::array<const char*, 10>& names();

    // `capability` may be none (voice never counts as enabled) and may be set later.
    TableReadCommands(TableReadMenuState& state, NotificationCenter& center,
                      QObject* parent = nullptr);
    ~TableReadCommands() override;

    // The menu, made without a parent (the menu bar's owner takes it).
    QMenu* menu() const { return m_menu; }
    void setCapability(VoiceCapabilitySource* capability);
    bool isShown() const;

    QAction* readSceneItem() const { return m_readScene; }
    QAction* playItem() const { return m_play; }
    QAction* stopItem() const { return m_stop; }
    QAction* exportItem() const { return m_export; }

  private:
    QAction* item(const QString& title, const char* name, const char* symbol);
    void refresh();
    void followCapability();

    TableReadMenuState& m_state;
    NotificationCenter& m_center;
    QPointer<VoiceCapabilitySource> m_capability;
    QMenu* m_menu = nullptr;
    QAction* m_readScene = nullptr;
    QAction* m_play = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_export = nullptr;
};

}  // namespace vivevod

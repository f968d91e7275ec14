#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;

namespace vivevod {

class TableReadMenuState;
class VoiceCapabilitySource;

// The Play menu of the menu bar: reading the scene at the caret, the selection, from the caret
// or the whole script, rehearsing, the prompter, play and pause, stop, casting and saving a read
// as audio. Its items never touch a document: each emits its TableReadSignals signal and the
// active document window acts on it. The menu is there only while voice features are enabled
// for the signed-in account; its titles and enabled states follow the shared menu state.
//
// Main thread only.
class TableReadCommands : public QObject {
    Q_OBJECT
  public:
    // `capability` may be none (voice never counts as enabled) and may be set later.
    explicit TableReadCommands(TableReadMenuState& state, QObject* parent = nullptr);
    ~TableReadCommands() override;

    // The menu, made without a parent (the menu bar's owner takes it).
    QMenu* menu() const { return m_menu; }
    void setCapability(VoiceCapabilitySource* capability);
    bool isShown() const;

    // The keys of "Prompter…", which opens the prompter and closes one that is showing.
    static QKeySequence prompterShortcut() {
        return QKeySequence(QStringLiteral("Ctrl+Alt+Shift+P"), QKeySequence::PortableText);
    }

    QAction* readSceneItem() const { return m_readScene; }
    QAction* playItem() const { return m_play; }
    QAction* stopItem() const { return m_stop; }
    QAction* exportItem() const { return m_export; }

  private:
    QAction* item(const QString& title, std::function<void()> emitter, const char* symbol);
    void refresh();
    void followCapability();

    TableReadMenuState& m_state;
    QPointer<VoiceCapabilitySource> m_capability;
    QMenu* m_menu = nullptr;
    QAction* m_readScene = nullptr;
    QAction* m_play = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_export = nullptr;
};

}  // namespace vivevod

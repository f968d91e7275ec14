#pragma once

#include "platform/SettingsSignals.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace vivevod {

class UserDefaults;

// The items of the Focus menu, shared by the application's Focus menu and the focus menu of each
// document window's toolbar row: Focus Mode, the focus scope (Paragraph or Element), Typewriter
// Scrolling, Show Authorship, Voice Drift Hints, and the Production Highlight and Style Check
// submenus with their categories. Each item writes its view setting through EditorDefaults, so
// every editor and every copy of the menu follows (the item's "vivevod.settingSignal" property
// names the SettingsSignals signal it emits); refresh() sets the check marks from the
// settings (and is run before the menu shows).
//
// Main thread only.
class FocusMenuContents : public QObject {
    Q_OBJECT
  public:
    // Called for each toggle item with its title once it is made (the application menu gives
    // the items their shortcuts).
    using ItemHook = std::function<void(QAction*, const QString& title)>;

    FocusMenuContents(QMenu* menu, UserDefaults& defaults, const ItemHook& hook = {});

    void refresh();
    QAction* focusModeItem() const { return m_focusMode; }

  private:
    QAction* toggleItem(QMenu* menu, const QString& title, const QString& key, bool unsetValue,
                        SettingsSignals::Signal changed, const ItemHook& hook);

    struct Toggle {
        QAction* action;
        QString key;
        bool unsetValue;
    };

    UserDefaults& m_defaults;
    std::vector<Toggle> m_toggles;
    std::vector<QAction*> m_productionCategories;
    std::vector<QAction*> m_styleCategories;
    std::vector<QAction*> m_focusScopes;
    QAction* m_focusMode = nullptr;
};

}  // namespace vivevod

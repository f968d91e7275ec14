/*
 * Gives assistive tools a tree for a menu bar: the bar, its titles, and under each title its QMenu
 * as the only child. install() hands Qt a factory, which wraps a QMenuBar in an interface that
 * makes a title's item the first time a query reaches it and reuses it afterwards. The items
 * belong to Qt's accessibility cache, while the bar's interface keeps their ids so that it can
 * remove them.
 */
#include "windowing/MenuBarAccessibility.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace vivevod {

namespace {

// "&File" reads "File"; "&&" stands for one "&".
QString withoutMnemonic(const QString& title) {
    QString text;
    text.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title.at(i) == QLatin1Char('&')) {
            // "Save && &Quit" becomes "Save & Quit": the first marker of the pair adds one "&" and
            // skips the second, and the single one before Q is dropped, as is one at the very end.
            if (i + 1 < title.size() && title.at(i + 1) == QLatin1Char('&')) {
                text.append(QLatin1Char('&'));
                ++i;
            }
            continue;
        }
        text.append(title.at(i));
    }
    return text;
}

// One top-level menu of one menu bar.
class MenuTitleAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    MenuTitleAccessible(QMenuBar* bar, QAction* action) : m_bar(bar), m_action(action) {}

    // Null once the action is deleted, which is how itemFor() recognises a stale item.
    QAction* action() const { return m_action; }

    bool isValid() const override { return m_bar && m_action; }
    // A title is not a QObject of its own, so it is registered and removed by id instead of being
    // found through an object.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return m_bar ? QAccessible::queryAccessibleInterface(m_bar) : nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        QMenu* menu = m_action ? m_action->menu() : nullptr;
        return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int childCount() const override { return m_action && m_action->menu() ? 1 : 0; }
    // Compares the objects behind the interfaces, so any interface for the same menu counts as the
    // child.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && m_action && m_action->menu() && child->object() == m_action->menu() ? 0
                                                                                            : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* menu = child(0);
        // A closed menu still has a rectangle, so a point counts only while the menu is showing.
        return menu && menu->state().invisible == false && menu->rect().contains(x, y) ? menu
                                                                                       : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (!m_action) {
            return {};
        }
        switch (t) {
            case QAccessible::Name:
                return withoutMnemonic(m_action->text());
            case QAccessible::Accelerator:
                return QKeySequence::mnemonic(m_action->text()).toString(QKeySequence::NativeText);
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // actionGeometry() is relative to the bar while rect() must be in screen coordinates: a
        // title at x 40 in a bar whose corner is at (100, 200) gives x 140.
        return m_bar->actionGeometry(m_action).translated(m_bar->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.invisible = !m_bar->isVisible() || !m_action->isVisible();
        state.disabled = !m_action->isEnabled();
        state.focusable = true;
        state.focused = m_bar->activeAction() == m_action;
        state.hasPopup = m_action->menu() != nullptr;
        state.expanded = m_action->menu() && m_action->menu()->isVisible();
        return state;
    }
    // QAccessibleInterface offers no actions by itself; callers reach actionNames() and doAction()
    // only through the pointer returned here.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        return m_action && m_action->menu() ? QStringList{showMenuAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (!isValid() || !m_action->isEnabled() || name != showMenuAction()) {
            return;
        }
        // Works as a toggle: an open menu is hidden, otherwise the bar itself makes the title
        // active, so its highlight and activeAction(), which state() reads for focus, stay in
        // step.
        QMenu* menu = m_action->menu();
        if (menu && menu->isVisible()) {
            menu->hide();
        } else {
            m_bar->setActiveAction(m_action);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        // The key comes from the mnemonic in the title, Alt+F for "&File"; a title without one has
        // no binding.
        const QString key = text(QAccessible::Accelerator);
        return name == showMenuAction() && !key.isEmpty() ? QStringList{key} : QStringList{};
    }

  private:
    // Guarded pointers, because the action can be deleted while the item is still registered; the
    // methods then answer with empty or invalid values.
    QPointer<QMenuBar> m_bar;
    QPointer<QAction> m_action;
};

// A menu bar whose items are its own. The items are registered with Qt's accessibility cache
// when made and removed from it with the bar's interface (which goes with the bar).
class MenuBarAccessible final : public QAccessibleWidget {
  public:
    explicit MenuBarAccessible(QMenuBar* bar) : QAccessibleWidget(bar, QAccessible::MenuBar) {}
    ~MenuBarAccessible() override {
        for (const Item& item : m_items) {
            // Removing an id also deletes its interface, so the items must not be deleted directly
            // as well.
            QAccessible::deleteAccessibleInterface(item.id);
        }
    }

    // Counts hidden actions too, so that indexes match the bar's action list; a hidden title
    // reports itself invisible in state().
    int childCount() const override { return int(bar()->actions().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAction*> actions = bar()->actions();
        return index >= 0 && index < actions.size() ? itemFor(actions.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto found = std::find_if(m_items.begin(), m_items.end(),
                                        [child](const Item& item) { return item.item == child; });
        // The position comes from the bar's current actions, since m_items is in order of first
        // use. An item not made here, or whose action has gone, gives -1.
        return found == m_items.end() ? -1 : int(bar()->actions().indexOf(found->item->action()));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAction* action = bar()->actionAt(bar()->mapFromGlobal(QPoint(x, y)));
        return action ? itemFor(action) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        QAction* active = bar()->activeAction();
        return active ? itemFor(active) : nullptr;
    }

  private:
    struct Item {
        MenuTitleAccessible* item;
        QAccessible::Id id;
    };

    QMenuBar* bar() const { return static_cast<QMenuBar*>(widget()); }

    // Returns the same interface for an action each time, so a client that holds one keeps a valid
    // identity for the title; only an action seen for the first time gets a new item.
    MenuTitleAccessible* itemFor(QAction* action) const {
        // Items whose action has gone are dropped first: a new action may take its address.
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (it->item->action() == nullptr) {
                QAccessible::deleteAccessibleInterface(it->id);
                it = m_items.erase(it);
            } else {
                ++it;
            }
        }
        for (const Item& item : m_items) {
            if (item.item->action() == action) {
                return item.item;
            }
        }
        auto* item = new MenuTitleAccessible(bar(), action);
        m_items.push_back({item, QAccessible::registerAccessibleInterface(item)});
        return item;
    }

    // Mutable because the const queries of the interface create and drop items as they go.
    mutable std::vector<Item> m_items;
};

// Qt asks factories for an object's own class and then for its base classes, so a subclass of
// QMenuBar is served when the search reaches this name.
QAccessibleInterface* menuBarFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QMenuBar")) {
        return nullptr;
    }
    auto* bar = qobject_cast<QMenuBar*>(object);
    return bar ? new MenuBarAccessible(bar) : nullptr;
}

}  // namespace

// The static runs its initialiser on the first call only, so repeated calls are harmless. Call it
// before anything asks for a menu bar's interface, because Qt keeps the one it has already made.
void MenuBarAccessibility::install() {
    static const bool installed = [] {
        QAccessible::installFactory(menuBarFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace vivevod

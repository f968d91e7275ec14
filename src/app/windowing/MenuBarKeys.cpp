#include "windowing/MenuBarKeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace vivevod {

namespace {

class MenuEscape final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) {
            return false;
        }
        // The menu closes as Qt closes it, which puts the keys on the bar; the bar's own Escape
        // then ends its keyboard mode and gives them back to where they were.
        watched->event(event);
        if (auto* bar = qobject_cast<QMenuBar*>(QApplication::focusWidget())) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &escape);
        }
        return true;
    }
};

}  // namespace

void MenuBarKeys::install(QMenuBar* bar) {
    static MenuEscape* const filter = new MenuEscape;
    for (QAction* title : bar->actions()) {
        if (QMenu* menu = title->menu()) {
            menu->installEventFilter(filter);
        }
    }
}

}  // namespace vivevod

#pragma once

#include "onboarding/OOBSessionFlag.h"
#include "platform/UserDefaults.h"
#include "shell/MainMenu.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/UnsavedChangesRegistry.h"
#include "windowing/WindowIdentifier.h"
#include "windowing/WindowManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QWidget>

// Marks the first-run onboarding as done for an application started with `configHome` as its
// XDG_CONFIG_HOME, so that it opens its documents or the start window at launch.
inline void markOnboardingComplete(const QString& configHome) {
    vivevod::UserDefaults defaults(
        QDir(configHome).filePath(QStringLiteral("Vivevod/Vivevod/defaults.json")));
    defaults.setBool(vivevod::OOBSessionFlag::completeKey, true);
    defaults.synchronize();
}

// A document window root for tests: takes its document from the pending list when first shown
// and titles its window with the file name, as the document window does.
class TestDocumentContent : public QWidget {
  public:
    std::optional<QUrl> url;

  protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (!m_shown) {
            m_shown = true;
            url = vivevod::PendingOpenURLs::shared().takeFirst();
            window()->setWindowTitle(url ? url->fileName() : QStringLiteral("Untitled"));
        }
    }

  private:
    bool m_shown = false;
};

// Deletes every top-level window but menus, without a question. Deleting a window deletes the
// windows it owns, so the list is read again after each one.
inline void deleteTopLevelWindows() {
    for (bool more = true; more;) {
        more = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->inherits("QMenu") && w->parentWidget() == nullptr) {
                delete w;
                more = true;
                break;
            }
        }
    }
}

inline QList<QWidget*> visibleWindows(const char* identifier) {
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && vivevod::WindowIdentifier::is(w, identifier)) {
            windows.append(w);
        }
    }
    return windows;
}

// Closes and deletes every top-level window and empties the process-wide lists.
inline void resetWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isWindow() && !w->inherits("QMenu")) {
            delete w;
        }
    }
    QCoreApplication::processEvents();
    vivevod::PendingOpenURLs::shared().clear();
    vivevod::UnsavedChangesRegistry::shared().hasRegisteredWindows();
}

// The menu bar item at `path` ("File > Export > PDF…"; an item's shortcut after a tab is not part
// of its title), or null.
inline QAction* findMenuItem(const vivevod::MainMenu& menu, const QString& path) {
    const QStringList parts = path.split(QStringLiteral(" > "));
    QList<QAction*> actions;
    for (QMenu* m : menu.menus()) {
        if (m->title().remove(QLatin1Char('&')) == parts.first()) {
            actions = m->actions();
        }
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* action : actions) {
            if (action->text().section(QLatin1Char('\t'), 0, 0) == parts.at(i)) {
                found = action;
            }
        }
        if (!found || i + 1 == parts.size()) {
            return found;
        }
        actions = found->menu() ? found->menu()->actions() : QList<QAction*>();
    }
    return nullptr;
}

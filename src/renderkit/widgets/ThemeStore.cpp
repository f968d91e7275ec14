/*
 * Keeps one selected theme id and the theme it resolves to, and pushes the resulting look onto the
 * editor windows. Selections and system appearance changes are queued to the store's thread and
 * meet in refreshCurrent(), which swaps the theme, restyles the windows and then emits
 * currentChanged(). Two atomics hold the installed storage and the created store, so storage can
 * be installed before or after the first shared() call.
 */
#include "renderkit/widgets/ThemeStore.h"

#include "renderkit/SystemAppearance.h"
#include "renderkit/widgets/WindowAppearance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>

namespace vivevod {
namespace {

std::atomic<ThemeStore::Storage*> sharedStorage{nullptr};
std::atomic<ThemeStore*> sharedStore{nullptr};

const QString editorWindowName = QStringLiteral("editor");

}  // namespace

ThemeStore& ThemeStore::shared() {
    static ThemeStore* store = [] {
        auto* created = new ThemeStore(sharedStorage.load(), SystemAppearance::shared());
        // First access may come from another thread. Queued calls run on the thread the object
        // lives in, so the store moves to the application's thread; without an application it
        // stays where it was made.
        if (QCoreApplication::instance() &&
            created->thread() != QCoreApplication::instance()->thread()) {
            created->moveToThread(QCoreApplication::instance()->thread());
        }
        sharedStore.store(created);
        return created;
    }();
    return *store;
}

void ThemeStore::installSharedStorage(Storage* storage) {
    // Published first, so a store created later picks it up in shared(); one that already exists
    // has to adopt it explicitly.
    sharedStorage.store(storage);
    if (ThemeStore* store = sharedStore.load()) {
        store->adoptStorage(storage);
    }
}

void ThemeStore::adoptStorage(Storage* storage) {
    m_storage = storage;
    // The stored id replaces the one in memory and is not written back. Null storage or a missing
    // key selects "system", even over an earlier choice.
    const QString stored = storage ? storage->string(userDefaultsKey).value_or(systemID) : systemID;
    if (stored == m_selectedID) {
        return;
    }
    m_selectedID = stored;
    emit selectedIDChanged();
    refreshCurrent(true);
}

ThemeStore::ThemeStore(Storage* storage, SystemAppearance& appearance, QObject* parent)
    : QObject(parent),
      m_storage(storage),
      m_appearance(appearance),
      m_selectedID(storage ? storage->string(userDefaultsKey).value_or(systemID) : systemID),
      m_current(resolve(m_selectedID)) {
    connect(&m_appearance, &SystemAppearance::appearanceChanged, this,
            &ThemeStore::systemAppearanceDidChange);
}

const Theme& ThemeStore::resolve(const QString& id) const {
    if (id == systemID) {
        return m_appearance.isDark() ? Theme::focus() : Theme::light();
    }
    return Theme::byID(id);
}

void ThemeStore::set(const Theme& theme) {
    if (theme.id == m_selectedID) {
        return;
    }
    // Queued even on the main thread; dropped if the store is gone by then.
    QMetaObject::invokeMethod(
        this, [this, id = theme.id] { select(id); }, Qt::QueuedConnection);
}

void ThemeStore::select(const QString& id) {
    // Checked again because set() compared ids before queuing: two quick calls with the same theme
    // both get queued, and the second ends here.
    if (id == m_selectedID) {
        return;
    }
    m_selectedID = id;
    if (m_storage) {
        m_storage->setString(userDefaultsKey, id);
    }
    emit selectedIDChanged();
    refreshCurrent(true);
}

void ThemeStore::refreshCurrent(bool selectionChanged) {
    const Theme& resolved = resolve(m_selectedID);
    if (resolved.id == m_current.id) {
        // The theme in force is the same, but a new selection still changes how the windows
        // look: choosing "light" while "system" gave light holds them light from now on, and
        // choosing "system" again lets them follow the system.
        if (selectionChanged) {
            applyToWindows(m_current);
        }
        return;
    }
    m_current = resolved;
    applyToWindows(m_current);
    emit currentChanged();
}

void ThemeStore::systemAppearanceDidChange() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested when the queued call runs, so a fixed theme selected in the meantime is left
            // alone.
            if (m_selectedID == systemID) {
                refreshCurrent(false);
            }
        },
        Qt::QueuedConnection);
}

void ThemeStore::applyToWindows() {
    applyToWindows(m_current);
}

void ThemeStore::applyToWindows(const Theme& theme) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application) {
        return;
    }
    const Appearance system = m_appearance.appearance();
    std::optional<Appearance> held;
    // Stays empty for "system", which lets the windows follow the desktop. With a light theme
    // selected on a dark desktop, held is light while system is dark.
    if (m_selectedID != systemID) {
        held = theme.isDark(system) ? Appearance::dark : Appearance::light;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == editorWindowName) {
            WindowAppearance::apply(window, held, system);
        }
    }
}

}  // namespace vivevod

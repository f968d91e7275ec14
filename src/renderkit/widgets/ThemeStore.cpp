#include "ThemeStore.h"

#include "NotificationCenter.h"
#include "SystemAppearance.h"
#include "WindowAppearance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>

namespace vivevod {
namespace {

std::atomic<ThemeStore::Storage*> sharedStorage{nullptr};

const QString editorWindowName = QStringLiteral("editor");

}  // namespace

ThemeStore& ThemeStore::shared() {
    static ThemeStore* store = [] {
        auto* created = new ThemeStore(sharedStorage.load(), SystemAppearance::shared(),
                                       NotificationCenter::defaultCenter());
        if (QCoreApplication::instance() &&
            created->thread() != QCoreApplication::instance()->thread()) {
            created->moveToThread(QCoreApplication::instance()->thread());
        }
        return created;
    }();
    return *store;
}

void ThemeStore::installSharedStorage(Storage* storage) {
    sharedStorage.store(storage);
}

ThemeStore::ThemeStore(Storage* storage, SystemAppearance& appearance, NotificationCenter& center,
                       QObject* parent)
    : QObject(parent),
      storage_(storage),
      appearance_(appearance),
      center_(center),
      selectedID_(storage ? storage->string(userDefaultsKey).value_or(systemID) : systemID),
      current_(resolve(selectedID_)) {
    connect(&appearance_, &SystemAppearance::appearanceChanged, this,
            &ThemeStore::systemAppearanceDidChange);
}

const Theme& ThemeStore::resolve(const QString& id) const {
    if (id == systemID) {
        return appearance_.isDark() ? Theme::focus() : Theme::light();
    }
    return Theme::byID(id);
}

void ThemeStore::set(const Theme& theme) {
    if (theme.id == selectedID_) {
        return;
    }
    // Queued even on the main thread; dropped if the store is gone by then.
    QMetaObject::invokeMethod(
        this, [this, id = theme.id] { select(id); }, Qt::QueuedConnection);
}

void ThemeStore::select(const QString& id) {
    if (id == selectedID_) {
        return;
    }
    selectedID_ = id;
    if (storage_) {
        storage_->setString(userDefaultsKey, id);
    }
    emit selectedIDChanged();
    refreshCurrent(true);
}

void ThemeStore::refreshCurrent(bool selectionChanged) {
    const Theme& resolved = resolve(selectedID_);
    if (resolved.id == current_.id) {
        // The theme in force is the same, but a new selection still changes how the windows
        // look: choosing "light" while "system" gave light holds them light from now on, and
        // choosing "system" again lets them follow the system.
        if (selectionChanged) {
            applyToWindows(current_);
        }
        return;
    }
    current_ = resolved;
    emit currentChanged();
    applyToWindows(current_);
    center_.post(didChangeNotification);
}

void ThemeStore::systemAppearanceDidChange() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (selectedID_ == systemID) {
                refreshCurrent(false);
            }
        },
        Qt::QueuedConnection);
}

void ThemeStore::applyToWindows() {
    applyToWindows(current_);
}

void ThemeStore::applyToWindows(const Theme& theme) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application) {
        return;
    }
    const Appearance system = appearance_.appearance();
    std::optional<Appearance> held;
    if (selectedID_ != systemID) {
        held = theme.isDark(system) ? Appearance::dark : Appearance::light;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == editorWindowName) {
            WindowAppearance::apply(window, held, system);
        }
    }
}

}  // namespace vivevod

#pragma once

#include "renderkit/Theme.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vivevod {

class SystemAppearance;

// The process-wide holder of the writer's theme choice. It keeps the chosen id under
// "vivevod.theme", resolves it to the theme in force (following the system's light or dark
// appearance while "system" is chosen), holds the document windows (object name "editor") to
// the matching light or dark look, and emits currentChanged() whenever the theme in force changes
// (after the windows took the new look).
//
// Lives on the main thread and changes its state only there: set() and appearance changes hop to
// the main event loop before they take effect, so set() returns before selectedID() changes.
class ThemeStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedID READ selectedID NOTIFY selectedIDChanged)

  public:
    // Where the store keeps the writer's choice (the application's user defaults).
    class Storage {
      public:
        virtual ~Storage() = default;
        virtual std::optional<QString> string(const QString& key) const = 0;
        virtual void setString(const QString& key, const QString& value) = 0;
    };

    static inline const QString userDefaultsKey = QStringLiteral("vivevod.theme");
    static inline const QString systemID = QStringLiteral("system");

    // The single store, created on first access with the storage installed by then and the
    // desktop's appearance. Without an installed storage
    // the choice is neither read nor kept: "system" is in force until set() is called.
    static ThemeStore& shared();
    // Gives the shared store its storage, which must outlive the store. A store made before
    // takes it now: it reads the stored choice (announcing the change when it differs) and
    // keeps later ones there. Main thread.
    static void installSharedStorage(Storage* storage);

    // A store over the given storage (may be null) and appearance, which must outlive it. Reads
    // the stored id; emits nothing and touches no window.
    ThemeStore(Storage* storage, SystemAppearance& appearance, QObject* parent = nullptr);

    // The id the writer chose; "system" when nothing is stored.
    const QString& selectedID() const { return m_selectedID; }
    // The theme in force.
    const Theme& current() const { return m_current; }

    // Selects `theme`'s id (only the id is used; the theme is looked up again).
    void set(const Theme& theme);
    // Holds every document window to the light or dark look of `theme` (the current one when
    // none is given), or lets them follow the system while "system" is selected.
    void applyToWindows();
    void applyToWindows(const Theme& theme);

  signals:
    void selectedIDChanged();
    void currentChanged();

  private:
    void adoptStorage(Storage* storage);
    const Theme& resolve(const QString& id) const;
    void select(const QString& id);
    void refreshCurrent(bool selectionChanged);
    void systemAppearanceDidChange();

    Storage* m_storage;
    SystemAppearance& m_appearance;
    QString m_selectedID;
    Theme m_current;
};

}  // namespace vivevod

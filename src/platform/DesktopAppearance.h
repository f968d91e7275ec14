#pragma once

#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace vivevod {

// The desktop's colour-scheme preference, read from the XDG desktop portal
// (org.freedesktop.appearance "color-scheme" through org.freedesktop.portal.Settings) and followed
// through its SettingChanged signal. Without a portal, or when it states no preference, there is
// no preference (the caller falls back to the palette's lightness). Main thread.
class DesktopAppearance : public QObject {
    Q_OBJECT
  public:
    explicit DesktopAppearance(QObject* parent = nullptr);

    // True when the desktop prefers dark, false when it prefers light; none without a
    // preference.
    std::optional<bool> prefersDark() const { return m_prefersDark; }

    // The portal's "color-scheme" value: 1 prefers dark, 2 prefers light, anything else states
    // no preference.
    static std::optional<bool> prefersDarkFromColorScheme(uint value);

  signals:
    void preferenceChanged();

  private slots:
    void portalSettingChanged(const QString& nameSpace, const QString& key,
                              const QDBusVariant& value);

  private:
    std::optional<bool> m_prefersDark;
};

}  // namespace vivevod

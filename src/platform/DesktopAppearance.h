#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace vivevod {

// The desktop's appearance preferences, read from the XDG desktop portal (through
// org.freedesktop.portal.Settings) and followed through its SettingChanged signal:
// - the colour scheme (org.freedesktop.appearance "color-scheme"); without a portal, or when it
//   states no preference, there is none (the caller falls back to the palette's lightness);
// - reduced motion (org.freedesktop.appearance "reduced-motion"; portals that predate it give
//   GNOME's org.gnome.desktop.interface "enable-animations", animations off meaning reduced
//   motion); without either, motion is not reduced.
// Main thread.
class DesktopAppearance : public QObject {
    Q_OBJECT
  public:
    explicit DesktopAppearance(QObject* parent = nullptr);
    // Reads the portal on `bus` (tests give a private bus).
    explicit DesktopAppearance(QDBusConnection bus, QObject* parent = nullptr);

    // The process's reader on the session bus, made on first use.
    static DesktopAppearance& shared();

    // True when the desktop prefers dark, false when it prefers light; none without a
    // preference.
    std::optional<bool> prefersDark() const { return m_prefersDark; }
    // Whether the writer asked the desktop for less motion.
    bool prefersReducedMotion() const {
        return m_reducedMotion ? *m_reducedMotion : m_animationsOff.value_or(false);
    }

    // The portal's "color-scheme" value: 1 prefers dark, 2 prefers light, anything else states
    // no preference.
    static std::optional<bool> prefersDarkFromColorScheme(uint value);

  signals:
    void preferenceChanged();
    void motionPreferenceChanged();

  private slots:
    void portalSettingChanged(const QString& nameSpace, const QString& key,
                              const QDBusVariant& value);

  private:
    // Takes one setting's value; returns whether it was one this reader follows.
    bool take(const QString& nameSpace, const QString& key, const QVariant& value);

    std::optional<bool> m_prefersDark;
    std::optional<bool> m_reducedMotion;  // "reduced-motion", when the portal has it
    std::optional<bool> m_animationsOff;  // GNOME's "enable-animations", inverted
};

}  // namespace vivevod

#pragma once

#include "SystemAppearance.h"

#include <QDBusVariant>
#include <QPalette>

#include <optional>

namespace vivevod {

// The desktop's colour-scheme preference, read from the XDG desktop portal
// (org.freedesktop.appearance "color-scheme" through org.freedesktop.portal.Settings) and followed
// through its SettingChanged signal. Where no portal answers, or it states no preference, the
// lightness of the application palette's window colour decides, and palette changes are followed.
class DesktopAppearance : public SystemAppearance {
    Q_OBJECT
  public:
    explicit DesktopAppearance(QObject* parent = nullptr);

    Appearance appearance() const override;
    // Whether the portal answered with a preference (which then outranks the palette).
    bool hasPortalPreference() const { return portalPreference_.has_value(); }

    // The portal's "color-scheme" value: 1 prefers dark, 2 prefers light, anything else states
    // no preference.
    static std::optional<Appearance> appearanceFromColorScheme(uint value);
    // Dark when the window colour's lightness is below the middle.
    static Appearance appearanceOfPalette(const QPalette& palette);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void portalSettingChanged(const QString& nameSpace, const QString& key,
                              const QDBusVariant& value);

  private:
    void update();

    std::optional<Appearance> portalPreference_;
    Appearance current_ = Appearance::light;
};

}  // namespace vivevod

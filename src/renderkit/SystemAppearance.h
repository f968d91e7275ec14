#pragma once

#include <QObject>

class QPalette;

namespace vivevod {

// The two appearances the system can be in.
enum class Appearance { light, dark };

// A source of the system's light or dark appearance. Lives on the main thread; emits
// appearanceChanged() after the appearance it reports has changed.
class SystemAppearance : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual Appearance appearance() const = 0;
    bool isDark() const { return appearance() == Appearance::dark; }

    // The appearance in force for the process: the one given to install(), else the shared
    // PaletteAppearance (which DesktopColorScheme::follow() ties to the desktop's preference).
    // Must first be called on the main thread, after the QGuiApplication exists.
    static SystemAppearance& shared();
    // Makes `appearance` the shared one; it must live as long as the process uses it.
    static void install(SystemAppearance* appearance);

    // Dark when the window colour's lightness is below the middle.
    static Appearance ofPalette(const QPalette& palette);

  signals:
    void appearanceChanged();
};

}  // namespace vivevod

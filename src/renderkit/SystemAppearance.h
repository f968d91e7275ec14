#pragma once

#include <QObject>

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

    // The desktop's appearance (DesktopAppearance), created on first use and kept for the life
    // of the process. Must first be called on the main thread, after the QGuiApplication exists.
    static SystemAppearance& shared();

  signals:
    void appearanceChanged();
};

}  // namespace vivevod

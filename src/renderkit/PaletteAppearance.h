#pragma once

#include "renderkit/SystemAppearance.h"

#include <optional>

namespace vivevod {

// The appearance of the application palette, followed through its changes, unless a preference
// of the desktop (its colour scheme) is set, which then outranks the palette.
class PaletteAppearance : public SystemAppearance {
    Q_OBJECT
  public:
    explicit PaletteAppearance(QObject* parent = nullptr);

    Appearance appearance() const override { return m_current; }

    // The desktop's preference; none when it states none.
    const std::optional<Appearance>& preference() const { return m_preference; }
    void setPreference(std::optional<Appearance> preference);

    // The process-wide one, created on first use and kept for the life of the process.
    static PaletteAppearance& shared();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void update();

    std::optional<Appearance> m_preference;
    Appearance m_current = Appearance::light;
};

}  // namespace vivevod

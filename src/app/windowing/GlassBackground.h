#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace vivevod {

// The translucent backdrop of small overlays (toasts, popovers, highlights): a rounded
// rectangle of the palette's window colour at high translucency, tinted when a tint is given.
// Placed behind the overlay's content; takes no clicks.
//
// Main thread only.
class GlassBackground : public QWidget {
    Q_OBJECT
  public:
    explicit GlassBackground(double cornerRadius, std::optional<QColor> tint = std::nullopt,
                             QWidget* parent = nullptr);

    void setCornerRadius(double radius);
    void setTint(std::optional<QColor> tint);
    double cornerRadius() const { return m_cornerRadius; }

    // The fill the backdrop paints.
    QColor fillColor() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double m_cornerRadius;
    std::optional<QColor> m_tint;
};

}  // namespace vivevod

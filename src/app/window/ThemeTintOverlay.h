#pragma once

#include <QColor>
#include <QWidget>

namespace vivevod {

struct Theme;

// The tint behind a document window's content: the current theme's workspace colour laid over
// the window's own background, at 0.3 opacity with a dark theme and 0.15 with a light one, so
// the chrome around the editor (title strip, toolbar row, status row) takes the theme's hue.
// It fills its parent, lies beneath every sibling, takes no clicks and follows theme changes.
//
// GUI thread only.
class ThemeTintOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit ThemeTintOverlay(QWidget* parent);

    // The tint of `theme`, its opacity in the alpha channel.
    static QColor tint(const Theme& theme);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vivevod

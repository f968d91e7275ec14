#pragma once

#include <QTimer>
#include <QWidget>

namespace vivevod {

// An indeterminate progress indicator: a ring of twelve spokes whose brightness turns while it
// is visible. `diameter` is its size in pixels (the account chip uses a small one).
class BusyIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit BusyIndicator(int diameter, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    int phase() const { return m_phase; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int m_diameter;
    int m_phase = 0;
    QTimer m_timer;
};

}  // namespace vivevod

#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace vivevod {

// One large clickable row of the start window's action column: a symbol in the accent colour,
// a title above a subtitle (both wrap), and the whole row one button. While the pointer is over
// it a rounded rectangle of the accent at 0.1 lies behind it and the pointer is the pointing
// hand. A click runs its action. GUI thread.
class ActionRow : public QAbstractButton {
    Q_OBJECT
  public:
    ActionRow(QString systemImage, QString title, QString subtitle, QColor accent,
              QColor titleColor, QColor subtitleColor, std::function<void()> action,
              QWidget* parent = nullptr);

    bool hovering() const { return m_hovering; }
    QString title() const { return m_title; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    int layoutText(int width, QRect* titleRect, QRect* subtitleRect) const;

    QString m_systemImage;
    QString m_title;
    QString m_subtitle;
    QColor m_accent;
    QColor m_titleColor;
    QColor m_subtitleColor;
    bool m_hovering = false;
};

}  // namespace vivevod

#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;

namespace vivevod {

// The drawing helpers and the small controls the onboarding window is made of. Sizes are in the
// window's logical pixels, one per point of the layout.
namespace oob_style {

// The application font at `size` with `weight`.
QFont font(int size, QFont::Weight weight = QFont::Normal);
// `color` at `opacity` (0 to 1) of its own alpha.
QColor faded(const QColor& color, double opacity);
// A label in `font`, centred and wrapping unless `wrap` is false. A wrapping label with a
// `maxWidth` is exactly that wide; otherwise `maxWidth` bounds it (0: no limit).
QLabel* label(const QString& text, const QFont& font, QWidget* parent, int maxWidth = 0,
              bool wrap = true, Qt::Alignment alignment = Qt::AlignHCenter);
void setColor(QLabel* label, const QColor& color);
// Whether motion should be reduced (the desktop's preference).
bool reduceMotion();

}  // namespace oob_style

// The few symbols the onboarding shows, drawn in one colour.
enum class OOBSymbol { none, cloud, lockShield, sealCheck, envelope, apple, globe };
void paintSymbol(QPainter& painter, OOBSymbol symbol, const QRectF& box, const QColor& color);

// A symbol as a widget of a fixed size.
class OOBSymbolView : public QWidget {
    Q_OBJECT
  public:
    OOBSymbolView(OOBSymbol symbol, int size, QWidget* parent = nullptr);
    void setColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    OOBSymbol m_symbol;
    QColor m_color;
};

// A button drawn by the onboarding: the pointing-hand cursor over it, Space presses it while it
// has the focus; focus reached from the keyboard shows as a ring.
//
// - plain: text (and an optional symbol) without chrome, in `textColor`;
// - primary: white semibold text on a rounded rectangle, `fillColor` (the disabled colour while
//   disabled);
// - chip: text on a rounded rectangle in `fillColor` while checked, white then, else clear;
// - bordered: symbol and text centred in a rounded outline as wide as the button.
class OOBButton : public QAbstractButton {
    Q_OBJECT
  public:
    enum class Style { plain, primary, chip, bordered };

    OOBButton(Style style, const QString& text, QWidget* parent = nullptr);

    void setSymbol(OOBSymbol symbol) { m_symbol = symbol; }
    void setPadding(int horizontal, int vertical);
    void setColors(const QColor& text, const QColor& fill, const QColor& disabledFill = {});
    Style style() const { return m_style; }
    const QColor& fillColor() const { return m_fill; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    bool m_keyboardFocus = false;
    Style m_style;
    OOBSymbol m_symbol = OOBSymbol::none;
    int m_padX = 0;
    int m_padY = 0;
    QColor m_text;
    QColor m_fill;
    QColor m_disabledFill;
};

// One of two answers on the analytics and sync steps: a selection ring, a title (with an optional
// "Recommended" badge) and a subtitle, on a rounded card outlined in the accent colour while
// selected. The whole card is the button, exclusive with the other answer and checked while
// selected, so a screen reader hears a radio button; a press does not check it by itself.
class OOBChoiceCard : public QAbstractButton {
    Q_OBJECT
  public:
    struct Colors {
        QColor accent;
        QColor divider;
        QColor chromeText;
        QColor panelBackground;
    };

    OOBChoiceCard(const QString& title, QString subtitle, bool recommended,
                  QWidget* parent = nullptr);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    void setColors(const Colors& colors);
    const QString& subtitle() const { return m_subtitle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void nextCheckState() override;

  private:
    bool m_keyboardFocus = false;
    QString m_subtitle;
    bool m_recommended;
    Colors m_colors;
};

// A widget that fills its rectangle in one colour, with rounded corners and an optional outline
// drawn inside its edge; a plain background for a group of children.
class OOBPanel : public QWidget {
    Q_OBJECT
  public:
    explicit OOBPanel(int radius, QWidget* parent = nullptr);
    void setColors(const QColor& fill, const QColor& outline = {}, double outlineWidth = 1);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_radius;
    QColor m_fill;
    QColor m_outline;
    double m_outlineWidth = 1;
};

}  // namespace vivevod

#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

class QBoxLayout;
class QTimer;

namespace vivevod::syncui {

// The few symbols the sync cards show, drawn in the palette's secondary text colour.
enum class CardSymbol { lock, cloud, key, seal, warning, document };

class CardSymbolView : public QWidget {
    Q_OBJECT
  public:
    explicit CardSymbolView(CardSymbol symbol, QWidget* parent = nullptr);
    CardSymbol symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {22, 22}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CardSymbol m_symbol;
};

// A small indeterminate spinner.
class BusyIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QTimer* m_timer = nullptr;
    int m_angle = 0;
};

// Text in the palette's secondary colour, wrapping onto as many lines as it needs.
QLabel* secondaryText(const QString& text, qreal pointScale, QWidget* parent);
// A label in a font scaled from the application font.
QLabel* scaledText(const QString& text, qreal pointScale, QFont::Weight weight, QWidget* parent);
// A button of a row: the prominent one is filled with the accent colour and is the default.
QPushButton* rowButton(const QString& title, bool prominent, QWidget* parent);

// The header every card starts with: the symbol, the title and under it the status line with a
// spinner while busy, and optionally a detail line.
QWidget* cardHeader(CardSymbol symbol, const QString& title, const QString& status, bool busy,
                    const std::optional<QString>& detail, QWidget* parent);

}  // namespace vivevod::syncui

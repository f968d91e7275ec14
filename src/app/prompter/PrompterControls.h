#pragma once

#include "TableReadSession.h"
#include "prompter/PrompterController.h"
#include "prompter/PrompterScreen.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QSlider;

namespace vivevod {

// The prompter's symbols as line art in one colour: "backward.end.fill", "chevron.left",
// "chevron.right", "pause.fill", "play.fill", "xmark", "text.bubble", "textformat.size.smaller",
// "textformat.size.larger", the mirror arrows, "mic.fill", "speaker.fill",
// "speaker.wave.2.fill", "speaker.wave.3.fill", "tortoise.fill" and "hare.fill".
struct PrompterSymbols {
    PrompterSymbols() = delete;
    static constexpr const char* mirror =
        "arrow.left.and.right.righttriangle.left.righttriangle.right";
    static void draw(QPainter& painter, const QString& name, const QRectF& rect,
                     const QColor& color);
};

// A borderless icon button with a tooltip (also its accessible name), in a square of size + 12.
// It never takes the keyboard focus: the prompter's window keeps the keys.
class PrompterBarButton : public QAbstractButton {
    Q_OBJECT
  public:
    PrompterBarButton(QString symbol, const QString& help, double size,
                      std::function<void()> action, QWidget* parent = nullptr);
    const QString& symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol, const QString& help);
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_symbol;
    double m_size;
    double m_opacity = 1.0;
};

// A slider for the steady-scroll speed (words per second) or the pace of the voices reading the
// other parts; it writes through the controller, which keeps the value in range.
class PrompterSpeedControl : public QWidget {
    Q_OBJECT
  public:
    PrompterSpeedControl(PrompterController& controller, PrompterSettings::SpeedControl control,
                         bool compact, QWidget* parent = nullptr);
    QSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_value; }
    static QString paceText(double pace);

  private:
    void sync();

    QPointer<PrompterController> m_controller;
    PrompterSettings::SpeedControl m_control;
    QSlider* m_slider = nullptr;
    QLabel* m_value = nullptr;
};

// The run's current note (the table read's attention, else its rehearsal note) with a button per
// action the note offers; empty and without size when there is none.
class PrompterNoteLine : public QWidget {
    Q_OBJECT
  public:
    PrompterNoteLine(PrompterController& controller, bool compact, QWidget* parent = nullptr);

    static std::optional<QString> label(const TableReadSession::Attention::Action& action);
    void perform(const TableReadSession::Attention::Action& action);
    // Opens the microphone settings of the desktop (replaced by tests).
    static std::function<void()>& openMicrophoneSettings();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();

    QPointer<PrompterController> m_controller;
    bool m_compact;
    QHBoxLayout* m_row = nullptr;
    std::optional<TableReadSession::Attention> m_shown;
};

// Whether the application listens to the reader (a microphone, brighter with the input level) or
// reads the other part (a speaker); nothing when idle.
class PrompterStatusGlyph : public QWidget {
    Q_OBJECT
  public:
    PrompterStatusGlyph(PrompterController& controller, double size, QWidget* parent = nullptr);
    void setStatus(PrompterScreen::Status status);
    PrompterScreen::Status status() const { return m_status; }
    double opacity() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<PrompterController> m_controller;
    PrompterScreen::Status m_status = PrompterScreen::Status::idle;
    double m_size;
};

}  // namespace vivevod

#pragma once

#include "prompter/PrompterController.h"
#include "prompter/PrompterTextColumn.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QHBoxLayout;
class QScreen;
class QSlider;

namespace vivevod {

class PrompterBarButton;
class PrompterNoteLine;
class PrompterStatusGlyph;

// The full-screen page of the prompter: a black page with the text column, the status glyph at
// the top right, the note line near the bottom and under it a control bar that shows itself when
// the pointer moves and hides itself two seconds after the last movement.
class PrompterFullScreenView : public QWidget {
    Q_OBJECT
  public:
    PrompterFullScreenView(PrompterController& controller, bool reduceMotion,
                           QWidget* parent = nullptr);

    // Shows the bar and restarts its countdown.
    void pokeBar();
    bool barVisible() const { return m_barVisible; }
    QWidget* bar() const { return m_bar; }
    QTimer& hideTimer() { return m_hideTimer; }
    // The column as it is painted now.
    PrompterTextColumn column() const;
    PrompterLineTransition& lineTransition() { return m_transition; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildBar();
    void syncBar();
    void place();
    void controllerChanged(PrompterController::Property property);

    QPointer<PrompterController> m_controller;
    bool m_reduceMotion;
    bool m_barVisible = true;
    QTimer m_hideTimer;
    QWidget* m_bar = nullptr;
    PrompterBarButton* m_pause = nullptr;
    PrompterBarButton* m_otherLines = nullptr;
    QWidget* m_patience = nullptr;
    QWidget* m_volume = nullptr;
    QSlider* m_volumeSlider = nullptr;
    QHBoxLayout* m_speedRow = nullptr;
    QButtonGroup* m_cameraGroup = nullptr;
    QButtonGroup* m_patienceGroup = nullptr;
    PrompterNoteLine* m_note = nullptr;
    PrompterStatusGlyph* m_glyph = nullptr;
    PrompterLineTransition m_transition;
};

// The prompter's own window for the full-screen layout: it covers one screen, enters full screen,
// takes the prompter's keys before any of its views, and ends the prompter once when it is
// closed, when it leaves full screen or on Escape.
class PrompterWindow : public QWidget {
    Q_OBJECT
  public:
    PrompterWindow(PrompterController& controller, QScreen* screen);
    ~PrompterWindow() override;

    PrompterController* controller() const { return m_controller; }
    PrompterFullScreenView* view() const { return m_view; }
    bool isClosing() const { return m_closing; }
    void showOnScreen();
    // Begins the teardown; the prompter is not stopped from here.
    void closeWindow();

  protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void tearDown();

    QPointer<PrompterController> m_controller;
    PrompterFullScreenView* m_view = nullptr;
    bool m_closing = false;
    bool m_tornDown = false;
};

// Presents and dismisses the prompter windows of a controller (at most one full-screen window
// each).
struct PrompterWindowController {
    PrompterWindowController() = delete;

    // Shows the full-screen window on a screen by index (the primary screen when absent or
    // unknown); nothing when there is no screen.
    static void present(PrompterController& controller, std::optional<int> displayId);
    static void dismiss(PrompterController& controller);
    static PrompterWindow* window(const PrompterController& controller);
    // The controller's hooks: the window of the layout, and every window.
    static void presentForLayout(PrompterController& controller, std::optional<int> displayId);
    static void dismissAll(PrompterController& controller);
    // Whether reduced motion is asked for by the desktop (replaced by tests).
    static std::function<bool()>& reduceMotion();
};

}  // namespace vivevod

#pragma once

#include "onboarding/OOBFlow.h"

#include <QPointer>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QScrollArea;

namespace vivevod {

class OOBButton;
class OOBStepView;
struct Theme;

// The five progress dots of the onboarding window: the current step's dot larger and in the
// accent colour, the steps before it half-filled, the steps after it faint. A change of step
// eases over 0.2 seconds, or at once while motion is reduced.
class OOBProgressDots : public QWidget {
    Q_OBJECT
  public:
    struct Look {
        double diameter = 9;
        QColor fill;
        QColor outline;
    };

    explicit OOBProgressDots(QWidget* parent = nullptr);
    void setAccent(const QColor& accent);
    void setStep(int step, bool animated);
    // How dot `index` is drawn now.
    Look look(int index) const;
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look lookFor(int index, int step) const;

    QColor m_accent;
    int m_from = 0;
    int m_to = 0;
    QVariantAnimation m_animation;
};

// The onboarding window's root view, a fixed 720 by 600: under a clear band for the title bar,
// the header with the wordmark and "Feedback", the current step (scrolling when it is taller
// than its area), and the navigation band with the progress dots, "Skip Setup", "Back" and the
// primary button ("Next", or "Start Writing" on the last step). Everything is drawn in the theme
// store's current theme and follows it. Files dropped anywhere on it are held for "Start
// Writing" when the application opens them. A screen reader meets it as a dialog; Return presses
// the focused button, else the primary one. Each step starts with the keys on the primary button
// (on the window while that waits for an answer), and the step area scrolls to the control that
// has them.
//
// Main thread only.
class OOBView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int fixedWidth = 720;
    static constexpr int fixedHeight = 600;

    explicit OOBView(OOBFlow::Environment environment, QWidget* parent = nullptr);

    // The first top-level window whose identifier is "oob"; none when there is none.
    static QWidget* existingWindow();
    // Brings the onboarding window forward, or makes it with `make` and shows it: identifier
    // "oob", titled "Vivevod Setup", closable but neither resizable nor minimisable, in front of
    // other windows, centred on its screen, active. After either exit the window goes away.
    static QWidget* present(const std::function<OOBView*()>& make);

    // The feedback message's address ("mailto:").
    static QUrl feedbackURL();

    OOBFlow& flow() { return m_flow; }
    OOBStepView* stepView(OOBFlow::Step step) const { return m_steps.at(int(step)); }
    OOBStepView* currentStepView() const { return stepView(m_flow.currentStep()); }
    OOBButton* skipButton() const { return m_skip; }
    OOBButton* backButton() const { return m_back; }
    OOBButton* primaryButton() const { return m_primary; }
    OOBButton* feedbackButton() const { return m_feedback; }
    OOBProgressDots* dots() const { return m_dots; }

    // Opens the feedback message; QDesktopServices by default.
    std::function<void(const QUrl&)> openURL;

  signals:
    // The window was closed by its close button, not by one of the two exits.
    void closedWithoutExit();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void applyTheme();
    void refresh();
    void showStep(OOBFlow::Step step);
    void placeKeys();

    OOBFlow m_flow;
    std::array<OOBStepView*, OOBFlow::stepCount> m_steps{};
    QWidget* m_header = nullptr;
    QLabel* m_wordmark = nullptr;
    OOBButton* m_feedback = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_nav = nullptr;
    OOBProgressDots* m_dots = nullptr;
    OOBButton* m_skip = nullptr;
    OOBButton* m_back = nullptr;
    OOBButton* m_primary = nullptr;
    bool m_exiting = false;
    bool m_placeKeys = false;  // a new step waits for its keys
};

}  // namespace vivevod

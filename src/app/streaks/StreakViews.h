#pragma once

#include <QColor>
#include <QMarginsF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVariantAnimation;

namespace vivevod {

// The streak's figure: its decimal digits in the streak typeface (serif, semibold) at `size` points
// in `fol`. A new value counts up (or down) to itself over half a second, unless motion is
// reduced.
class StreakNumber : public QWidget {
    Q_OBJECT
  public:
    StreakNumber(std::int64_t value, double size, QColor fol, QWidget* parent = nullptr);
    std::int64_t value() const { return m_value; }
    // The figure on screen now (the value once the count is over).
    std::int64_t shownValue() const { return m_shown; }
    void setValue(std::int64_t value);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont digitFont() const;
    std::int64_t m_value;
    std::int64_t m_shown;
    QPointer<QVariantAnimation> m_count;
    double m_size;
    QColor m_fol;
};

// Where a streak stands: the placeholder while none is known; otherwise the figure at 40 points
// with "day" or "days", and from three days on a short rule in the accent colour and the name of
// the milestone reached. On first showing the figure grows from 94 % to full size, the rule draws
// out and the name fades in (0.55 s), unless the entrance is off or motion is reduced. One
// accessible element: "7 day writing streak. A full week at the desk". No screen shows it yet.
class StreakStandingView : public QWidget {
    Q_OBJECT
  public:
    StreakStandingView(std::optional<std::int64_t> streak, QString placeholder, QColor fol,
                       QColor accent, bool animateEntrance, QWidget* parent = nullptr);

    static const std::vector<std::int64_t>& milestoneRungs();  // 3 ... 365
    // A rung's name; the number and " days" for any other value.
    static QString milestoneName(std::int64_t rung);
    // The largest rung not above `streak`; none below 3.
    static std::optional<std::int64_t> rungFor(std::int64_t streak);
    // Whether motion is reduced: the desktop's preference (DesktopAppearance), unless a test
    // forces it.
    static bool reduceMotion();
    static std::optional<bool>& reduceMotionOverride();

    bool settled() const { return m_progress >= 1.0; }
    QString unitText() const;
    QString milestoneText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    QSize sizeHint() const override;

  private:
    std::optional<std::int64_t> m_streak;
    QString m_placeholder;
    QColor m_fol;
    QColor m_accent;
    bool m_animateEntrance;
    double m_progress = 0;  // 0 before the entrance, 1 once settled
    bool m_entered = false;
};

// One showing of the streak toast; a fresh id for every toast.
struct StreakToastState {
    QUuid id;
    std::int64_t streak = 0;
    bool isNewRecord = false;
    friend bool operator==(const StreakToastState&, const StreakToastState&) = default;
};

// The toast capsule: the figure at 22 points beside "New record" / "A streak begins" /
// "Streak kept" and "Day one — today's in" or "<n> days — today's in". The capsule casts a
// shadow of black at 18 %, radius 12, 4 points down; the widget leaves room for it around the
// capsule.
class StreakToast : public QWidget {
    Q_OBJECT
  public:
    static constexpr double shadowRadius = 12;
    static constexpr double shadowOffset = 4;
    static constexpr double shadowOpacity = 0.18;

    StreakToast(std::int64_t streak, bool isNewRecord, QWidget* parent = nullptr);
    QString titleText() const;
    QString lineText() const;
    // Where the capsule lies in the widget.
    QRectF capsuleRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::int64_t m_streak;
    bool m_isNewRecord;
    QMarginsF m_shadowRoom;
};

// Shows a StreakToast at the top centre of `host`, its capsule 14 points down, while its state
// holds one,
// and clears the state itself 2.5 s after each new state (a newer state restarts the wait). A
// toast comes in from the top edge with a fade and leaves the same way (half a second each), unless
// motion is reduced. The owner assigns states through setToast(); no part of the application
// does yet.
class StreakToastOverlay : public QObject {
    Q_OBJECT
  public:
    static constexpr int showMs = 2500;

    explicit StreakToastOverlay(QWidget* host);
    const std::optional<StreakToastState>& toast() const { return m_state; }
    void setToast(std::optional<StreakToastState> state);
    StreakToast* shownToast() const { return m_toast; }

  signals:
    void toastChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPoint shownPosition(const StreakToast& toast) const;
    void place();
    // Slides `toast` in from the top edge with a fade (in), or out and then deletes it.
    void animate(StreakToast* toast, bool in);

    QPointer<QWidget> m_host;
    std::optional<StreakToastState> m_state;
    QPointer<StreakToast> m_toast;
    QTimer m_wait;
};

}  // namespace vivevod

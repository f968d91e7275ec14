/*
 * Paints the streak figures and runs their animations: a counting number, a standing with its
 * milestone, and a toast that an overlay places on a host widget. The number and the standing keep
 * their animated value in a member that paintEvent() reads, so a skipped animation must set that
 * member to its end value itself. StreakStandingView::reduceMotion() decides about motion for the
 * number and the overlay as well. The overlay owns the toast's timing: setToast() creates,
 * replaces and retires the widgets, and the timer calls it with no state to end a showing.
 */
#include "streaks/StreakViews.h"

#include "platform/DesktopAppearance.h"
#include "renderkit/SoftShadow.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vivevod {
namespace {

QFont streakFont(double size, QFont::Weight weight) {
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

}  // namespace

// ---------------------------------------------------------------- StreakNumber

StreakNumber::StreakNumber(std::int64_t value, double size, QColor fol, QWidget* parent)
    : QWidget(parent), m_value(value), m_shown(value), m_size(size), m_fol(std::move(fol)) {
    setAccessibleName(QString::number(value));
}

void StreakNumber::setValue(std::int64_t value) {
    if (value == m_value) {
        return;
    }
    m_value = value;
    setAccessibleName(QString::number(value));
    updateGeometry();
    // The old count goes before a new one starts, or both would write m_shown. The new one begins
    // at the figure on screen: set to 12 while a count from 5 to 10 shows 7, it runs from 7 to 12.
    delete m_count.data();
    if (StreakStandingView::reduceMotion() || !isVisible()) {
        m_shown = value;
        update();
        return;
    }
    m_count = new QVariantAnimation(this);
    m_count->setStartValue(double(m_shown));
    m_count->setEndValue(double(value));
    m_count->setDuration(500);
    m_count->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_count, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shown = std::llround(v.toDouble());
        update();
    });
    connect(m_count, &QVariantAnimation::finished, this, [this] {
        // Ends on the exact integer, since the count runs in doubles, which cannot hold every
        // integer above 2^53.
        m_shown = m_value;
        update();
    });
    m_count->start(QAbstractAnimation::DeleteWhenStopped);
}

QFont StreakNumber::digitFont() const {
    return streakFont(m_size, QFont::DemiBold);
}

// Measured from the final value, not the figure shown, so the hint does not change with each step
// of a count. The 2 leaves a little room beside the last digit.
QSize StreakNumber::sizeHint() const {
    const QFontMetricsF metrics(digitFont());
    return QSizeF(metrics.horizontalAdvance(QString::number(m_value)) + 2, metrics.height())
        .toSize();
}

void StreakNumber::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(digitFont());
    painter.setPen(m_fol);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignBottom, QString::number(m_shown));
}

// ---------------------------------------------------------------- StreakStandingView

const std::vector<std::int64_t>& StreakStandingView::milestoneRungs() {
    // rungFor() relies on the ascending order, and a rung added here needs its own case in
    // milestoneName() or it reads as a plain number of days.
    static const std::vector<std::int64_t> rungs{3, 7, 14, 30, 60, 100, 180, 365};
    return rungs;
}

QString StreakStandingView::milestoneName(std::int64_t rung) {
    switch (rung) {
        case 3:
            return tr("Three days running");
        case 7:
            return tr("A full week at the desk");
        case 14:
            return tr("Two weeks strong");
        case 30:
            return tr("Thirty days");
        case 60:
            return tr("Sixty days");
        case 100:
            return tr("One hundred days");
        case 180:
            return tr("Half a year");
        case 365:
            return tr("A year of showing up");
        default:
            return QString::number(rung) + QStringLiteral(" days");
    }
}

// The last rung that fits wins: 45 gives 30, 365 and above give 365, and 2 gives none.
std::optional<std::int64_t> StreakStandingView::rungFor(std::int64_t streak) {
    std::optional<std::int64_t> found;
    for (const std::int64_t rung : milestoneRungs()) {
        if (rung <= streak) {
            found = rung;
        }
    }
    return found;
}

std::optional<bool>& StreakStandingView::reduceMotionOverride() {
    static std::optional<bool> forced;
    return forced;
}

bool StreakStandingView::reduceMotion() {
    return reduceMotionOverride().value_or(DesktopAppearance::shared().prefersReducedMotion());
}

StreakStandingView::StreakStandingView(std::optional<std::int64_t> streak, QString placeholder,
                                       QColor fol, QColor accent, bool animateEntrance,
                                       QWidget* parent)
    : QWidget(parent),
      m_streak(streak),
      m_placeholder(std::move(placeholder)),
      m_fol(std::move(fol)),
      m_accent(std::move(accent)),
      m_animateEntrance(animateEntrance) {
    // The label is composed once: the class has no way to change its streak, so another figure
    // needs a new widget.
    if (!m_streak) {
        setAccessibleName(m_placeholder);
    } else {
        QString label = *m_streak == 1 ? tr("1 day writing streak")
                                       : QString::number(*m_streak) + tr(" day writing streak");
        if (const auto rung = rungFor(*m_streak)) {
            label += QStringLiteral(". ") + milestoneName(*rung);
        }
        setAccessibleName(label);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString StreakStandingView::unitText() const {
    return m_streak && *m_streak == 1 ? tr("day") : tr("days");
}

QString StreakStandingView::milestoneText() const {
    const auto rung = m_streak ? rungFor(*m_streak) : std::nullopt;
    return rung ? milestoneName(*rung) : QString();
}

QSize StreakStandingView::sizeHint() const {
    return QSize(240, m_streak ? 100 : 32);
}

void StreakStandingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows, for example after the window was hidden, do not replay the entrance.
    if (m_entered) {
        return;
    }
    m_entered = true;
    if (!m_animateEntrance || reduceMotion()) {
        m_progress = 1;
        update();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(550);
    animation->setEasingCurve(QEasingCurve::OutBack);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // OutBack runs past 1 before it settles. Capped, the figure does not outgrow its full
        // size, and the alpha and rule width derived from the progress stay in range. settled()
        // therefore turns true at the first overshoot, before the animation finishes.
        m_progress = std::min(1.0, v.toDouble());
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 1;
        update();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void StreakStandingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_streak) {
        QColor color = m_fol;
        color.setAlphaF(0.85);
        painter.setPen(color);
        painter.setFont(streakFont(15, QFont::Normal));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
        return;
    }
    const QFont digits = streakFont(40, QFont::DemiBold);
    const QFontMetricsF digitMetrics(digits);
    const QString number = QString::number(*m_streak);
    const double baseline = digitMetrics.ascent();
    // A progress of 0.5 gives a scale of 0.97, a rule 36 wide and a milestone name at alpha 0.425.
    const double scale = 0.94 + 0.06 * m_progress;
    painter.save();
    // The origin moves to the left end of the baseline, so scaling keeps that point fixed and the
    // digits grow up and to the right.
    painter.translate(0, baseline);
    painter.scale(scale, scale);
    painter.setFont(digits);
    painter.setPen(m_fol);
    painter.drawText(QPointF(0, 0), number);
    painter.restore();
    // Uses the scaled width, so the unit keeps its gap of 5 while the digits grow.
    const double unitX = digitMetrics.horizontalAdvance(number) * scale + 5;
    QColor unitColor = m_fol;
    unitColor.setAlphaF(0.6);
    painter.setPen(unitColor);
    painter.setFont(streakFont(12, QFont::Normal));
    painter.drawText(QPointF(unitX, baseline), unitText());
    const QString milestone = milestoneText();
    if (milestone.isEmpty()) {
        return;
    }
    const double ruleY = baseline + digitMetrics.descent() + 5;
    QColor rule = m_accent;
    rule.setAlphaF(0.8);
    painter.fillRect(QRectF(0, ruleY, 72 * m_progress, 1), rule);
    QColor name = m_fol;
    name.setAlphaF(0.85 * m_progress);
    painter.setPen(name);
    const QFont nameFont = streakFont(12, QFont::Normal);
    painter.setFont(nameFont);
    painter.drawText(QPointF(0, ruleY + 5 + QFontMetricsF(nameFont).ascent()), milestone);
}

// ---------------------------------------------------------------- StreakToast

StreakToast::StreakToast(std::int64_t streak, bool isNewRecord, QWidget* parent)
    : QWidget(parent),
      m_streak(streak),
      m_isNewRecord(isNewRecord),
      m_shadowRoom(SoftShadow::margins(shadowRadius, QPointF(0, shadowOffset))) {
    setObjectName(QStringLiteral("streakToast"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(titleText() + QStringLiteral(". ") + lineText());
    const QFontMetricsF digits(streakFont(22, QFont::DemiBold));
    QFont titleFont = font();
    titleFont.setWeight(QFont::DemiBold);
    const double textWidth = std::max(QFontMetricsF(titleFont).horizontalAdvance(titleText()),
                                      QFontMetricsF(font()).horizontalAdvance(lineText()));
    // Must mirror paintEvent(): padding 14, digits, gap 10, the wider text line, padding 14.
    // Digits 24 wide and text 100 wide make 162. The 2 added below is the one unit capsuleRect()
    // takes off each side, so the capsule comes out at 162, or slightly more through rounding up.
    const double width =
        14 + digits.horizontalAdvance(QString::number(streak)) + 10 + textWidth + 14;
    setFixedSize(int(std::ceil(width + m_shadowRoom.left() + m_shadowRoom.right())) + 2,
                 int(std::ceil(digits.height() + m_shadowRoom.top() + m_shadowRoom.bottom())) + 20);
}

// Undoes the constructor's sizing: the shadow room comes off first, then one unit on each side for
// the outline, whose pen straddles the path.
QRectF StreakToast::capsuleRect() const {
    return QRectF(rect()).marginsRemoved(m_shadowRoom).adjusted(1, 1, -1, -1);
}

// A record outranks the first day: a streak of 1 that is a record reads "New record" above the
// "Day one" line.
QString StreakToast::titleText() const {
    if (m_isNewRecord) {
        return tr("New record");
    }
    return m_streak == 1 ? tr("A streak begins") : tr("Streak kept");
}

QString StreakToast::lineText() const {
    return m_streak == 1 ? tr("Day one — today's in")
                         : QString::number(m_streak) + tr(" days — today's in");
}

void StreakToast::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = capsuleRect();
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    QColor shadow(Qt::black);
    shadow.setAlphaF(shadowOpacity);
    SoftShadow::paint(painter, path, shadow, shadowRadius, QPointF(0, shadowOffset));
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.92);
    painter.fillPath(path, fill);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.12);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
    const QFont digits = streakFont(22, QFont::DemiBold);
    const QString number = QString::number(m_streak);
    painter.setFont(digits);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetricsF digitMetrics(digits);
    const double digitsWidth = digitMetrics.horizontalAdvance(number);
    const double left = capsule.left() - 1;  // the padding counts from the widget's own edge
    painter.drawText(QRectF(left + 14, capsule.top(), digitsWidth + 1, capsule.height()),
                     Qt::AlignVCenter, number);
    QFont titleFont = font();
    titleFont.setWeight(QFont::DemiBold);
    const double x = left + 14 + digitsWidth + 10;
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF lineMetrics(font());
    // Centres the two lines and their gap of 1 as one block: heights 18 and 16 in a capsule of 50
    // leave 15, so the block starts 7.5 down.
    const double top =
        capsule.top() + (capsule.height() - titleMetrics.height() - 1 - lineMetrics.height()) / 2;
    painter.setFont(titleFont);
    painter.drawText(QPointF(x, top + titleMetrics.ascent()), titleText());
    painter.setFont(font());
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    painter.setPen(secondary);
    painter.drawText(QPointF(x, top + titleMetrics.height() + 1 + lineMetrics.ascent()),
                     lineText());
}

// ---------------------------------------------------------------- StreakToastOverlay

StreakToastOverlay::StreakToastOverlay(QWidget* host) : QObject(host), m_host(host) {
    m_wait.setSingleShot(true);
    m_wait.setInterval(showMs);
    connect(&m_wait, &QTimer::timeout, this, [this] { setToast(std::nullopt); });
    // The host's resizes reach eventFilter(), which recentres the toast. As the host is also the
    // parent, the overlay is deleted with it.
    host->installEventFilter(this);
}

void StreakToastOverlay::setToast(std::optional<StreakToastState> state) {
    if (state == m_state) {
        return;
    }
    // Worked out before m_state is overwritten, since it compares the old id with the new. Another
    // streak under the same id is an update, not a new showing.
    const bool newShowing = state && (!m_state || m_state->id != state->id);
    m_state = std::move(state);
    // The toast of another showing leaves; the same showing changes in place.
    if (m_toast && newShowing == bool(m_state)) {
        animate(m_toast, false);
    } else {
        delete m_toast.data();
    }
    // A leaving toast deletes itself when its slide ends, so the overlay lets go of it now and
    // place() no longer moves it.
    m_toast = nullptr;
    if (m_state && m_host) {
        m_toast = new StreakToast(m_state->streak, m_state->isNewRecord, m_host);
        place();
        m_toast->show();
        m_toast->raise();
        if (newShowing) {
            animate(m_toast, true);
        }
    }
    // An update under the same id leaves the wait running: changed after 1 s, the toast still goes
    // 1.5 s later.
    if (!m_state) {
        m_wait.stop();
    } else if (newShowing) {
        m_wait.start();  // a new toast gets its full time
    }
    emit toastChanged();
}

QPoint StreakToastOverlay::shownPosition(const StreakToast& toast) const {
    // The capsule's box (its outline drawn one point inside) starts 14 points down.
    const int above = int(std::lround(toast.capsuleRect().top() - 1));
    // With 20 of shadow room above the capsule, the widget goes to y = -6 and the capsule's box
    // starts at 14.
    return QPoint((m_host->width() - toast.width()) / 2, 14 - above);
}

void StreakToastOverlay::place() {
    if (m_toast && m_host) {
        m_toast->move(shownPosition(*m_toast));
    }
}

void StreakToastOverlay::animate(StreakToast* toast, bool in) {
    if (StreakStandingView::reduceMotion() || !m_host || !m_host->isVisible()) {
        if (!in) {
            delete toast;
        }
        return;
    }
    const QPoint shown = shownPosition(*toast);
    const QPoint hidden(shown.x(), -toast->height());
    auto* fade = new QGraphicsOpacityEffect(toast);
    toast->setGraphicsEffect(fade);
    // The group belongs to the toast, so deleting the toast in mid-slide ends its animations too.
    auto* group = new QParallelAnimationGroup(toast);
    auto* slide = new QPropertyAnimation(toast, "pos", group);
    slide->setStartValue(in ? hidden : toast->pos());
    slide->setEndValue(in ? shown : hidden);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setStartValue(in ? 0.0 : 1.0);
    opacity->setEndValue(in ? 1.0 : 0.0);
    for (QPropertyAnimation* animation : {slide, opacity}) {
        animation->setDuration(500);
        animation->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InOutCubic);
    }
    toast->move(slide->startValue().toPoint());
    connect(group, &QAbstractAnimation::finished, toast, [toast, in] {
        if (in) {
            toast->setGraphicsEffect(nullptr);
        } else {
            // Deferred because the group emitting this signal is the toast's child and would be
            // destroyed along with it.
            toast->deleteLater();
        }
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool StreakToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        place();
    }
    // The resize is only observed: the base filter returns false, so the host still handles the
    // event.
    return QObject::eventFilter(watched, event);
}

}  // namespace vivevod

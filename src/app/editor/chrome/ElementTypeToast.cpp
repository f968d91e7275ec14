/*
 * Shows a short-lived label at the bottom centre of its parent, driven by two single-shot timers
 * and one animation. showToast springs m_visibility up from 0 and starts the hold timer; when that
 * ends, the fade-out and the fade timer start together; when the fade timer ends, the widget hides
 * and the expiry callback runs. The animation writes m_visibility, which paintEvent turns into
 * opacity and scale. A new toast or a dismissal stops both timers first, so that a phase of the
 * old toast cannot end the new one.
 */
#include "editor/chrome/ElementTypeToast.h"

#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace vivevod {

namespace {

QFont labelFont() {
    QFont font;
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

}  // namespace

ElementTypeToast::ElementTypeToast(QWidget* parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_visibility = value.toDouble();
        update();
    });
    m_hold.setSingleShot(true);
    m_fade.setSingleShot(true);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        animateTo(0, fadeMs, false);
        m_fade.start(fadeMs);
    });
    connect(&m_fade, &QTimer::timeout, this, [this] {
        hide();
        // The callback leaves the member before it runs, so it runs once at most, and a toast that
        // it shows itself keeps the callback it was given.
        if (auto expire = std::exchange(m_onExpire, nullptr)) {
            expire();
        }
    });
    // A child gets no event when its parent is resized; the filter lets the toast centre itself
    // again.
    if (parent) {
        parent->installEventFilter(this);
    }
}

QString ElementTypeToast::label(ElementType type) {
    switch (type) {
        case ElementType::sceneHeading:
            return QStringLiteral("SCENE HEADING");
        case ElementType::character:
        case ElementType::dualDialogueCharacter:
            return QStringLiteral("CHARACTER");
        case ElementType::dialogue:
        case ElementType::dualDialogue:
            return QStringLiteral("DIALOGUE");
        case ElementType::parenthetical:
        case ElementType::dualDialogueParenthetical:
            return QStringLiteral("PARENTHETICAL");
        case ElementType::transition:
            return QStringLiteral("TRANSITION");
        case ElementType::pageBreak:
            return QStringLiteral("PAGE BREAK");
        case ElementType::lyric:
            return QStringLiteral("LYRIC");
        case ElementType::synopsis:
            return QStringLiteral("SYNOPSIS");
        case ElementType::section:
            return QStringLiteral("SECTION");
        case ElementType::action:
        case ElementType::none:
            return QStringLiteral("ACTION");
    }
    return QStringLiteral("ACTION");
}

void ElementTypeToast::showToast(ElementType type, qint64 id, std::function<void()> onExpire) {
    m_text = label(type);
    m_id = id;
    m_onExpire = std::move(onExpire);
    m_fade.stop();
    m_hold.stop();
    // A toast that replaces a visible one springs in from nothing too, as animateTo starts at the
    // current visibility.
    m_visibility = 0;
    // The size comes first: reposition centres by the width and height set here.
    resize(sizeHint());
    reposition();
    show();
    raise();
    animateTo(1, 250, true);
    m_hold.start(holdMs);
}

void ElementTypeToast::dismiss() {
    m_hold.stop();
    m_fade.stop();
    m_animation->stop();
    m_onExpire = nullptr;
    hide();
}

void ElementTypeToast::animateTo(double target, int durationMs, bool spring) {
    m_animation->stop();
    m_animation->setStartValue(m_visibility);
    m_animation->setEndValue(target);
    m_animation->setDuration(durationMs);
    // OutBack runs past its end value before it settles, so m_visibility goes briefly above 1 on
    // the way in.
    m_animation->setEasingCurve(spring ? QEasingCurve::OutBack : QEasingCurve::OutCubic);
    m_animation->start();
}

QSize ElementTypeToast::sizeHint() const {
    // Across, 28 is the label's padding and 16 the shadow's room, 8 a side. paintEvent takes the
    // same 16 and 28 off again to find the box, so the numbers must change together.
    const QFontMetrics metrics(labelFont());
    // The padded label, room for the shadow and 28 points below.
    return QSize(metrics.horizontalAdvance(m_text) + 28 + 16, metrics.height() + 14 + 16 + 28);
}

void ElementTypeToast::reposition() {
    if (QWidget* host = parentWidget()) {
        move((host->width() - width()) / 2, host->height() - height());
    }
}

bool ElementTypeToast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        reposition();
    }
    return QWidget::eventFilter(watched, event);
}

void ElementTypeToast::paintEvent(QPaintEvent*) {
    if (m_visibility <= 0) {
        return;
    }
    const Theme& theme = ThemeStore::shared().current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the opacity is clamped; the scale follows the spring's overshoot, so the box grows a
    // little past full size. At a visibility of 0.5 the scale is 0.96.
    const double opacity = std::clamp(m_visibility, 0.0, 1.0);
    const double scale = 0.92 + 0.08 * m_visibility;
    painter.setOpacity(opacity);
    const QRectF box(8, 8, width() - 16, height() - 16 - 28);
    // Moving the box's centre to the origin and back makes it scale about its centre, not the
    // widget's corner.
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-box.center());
    // The shadow, then the glass.
    QPainterPath shape;
    shape.addRoundedRect(box, 9, 9);
    painter.fillPath(shape.translated(0, 2), QColor(0, 0, 0, int(0.18 * 255 * 0.5)));
    QColor glass(theme.panelBackground);
    glass.setAlphaF(0.85f);
    painter.fillPath(shape, glass);
    painter.setFont(labelFont());
    painter.setPen(QColor(theme.secondaryText));
    painter.drawText(box, Qt::AlignCenter, m_text);
}

}  // namespace vivevod

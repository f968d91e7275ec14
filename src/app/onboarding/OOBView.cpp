/*
 * Builds the onboarding window and keeps it in step with its flow. A header, a scrolling area
 * holding the steps and a navigation band are stacked in a window of fixed size. The navigation
 * buttons only call the flow; its signals then come back here, where stepChanged swaps the visible
 * step and moves the dots, and changed refreshes the buttons and the current step. A step change
 * also leaves a flag that the next refresh uses to place the keyboard focus, once the new buttons
 * are known. present() reuses an existing onboarding window before it makes one.
 */
#include "onboarding/OOBView.h"

#include "onboarding/OOBSteps.h"
#include "onboarding/OOBStyle.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "windowing/AccessibleRole.h"
#include "windowing/DefaultButton.h"
#include "windowing/WindowIdentifier.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vivevod {

namespace {

using oob_style::faded;

// These bands take 28 + 36 + 80 = 144 pixels of the fixed height, and the step area gets the rest.
// resizeEvent() also uses the header height to centre what stands in the header.
constexpr int kTitleBand = 28;
constexpr int kHeaderHeight = 36;
constexpr int kNavHeight = 80;

// A band of the window in the panel colour with a hairline along one edge.
class Band : public QWidget {
  public:
    Band(bool lineAtTop, QWidget* parent) : QWidget(parent), m_lineAtTop(lineAtTop) {}
    void setColors(const QColor& fill, const QColor& line) {
        m_fill = fill;
        m_line = line;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_fill);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_line);
        // The hairline is a filled rectangle half a logical pixel thick, which is one device pixel
        // on a display at double scale. In a band 36 high the lower line starts at 35.5.
        const double y = m_lineAtTop ? 0 : height() - 0.5;
        painter.drawRect(QRectF(0, y, width(), 0.5));
    }

  private:
    bool m_lineAtTop;
    QColor m_fill;
    QColor m_line;
};

}  // namespace

// -- OOBProgressDots --

OOBProgressDots::OOBProgressDots(QWidget* parent) : QWidget(parent) {
    m_animation.setDuration(200);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    // The animation only runs a progress value from 0 to 1. look() reads it to blend the old and
    // new looks, and each new value asks for a repaint.
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("Progress"));
    // The first step is where the dots start: it is never set, so it is said here.
    setAccessibleDescription(tr("Step %1 of %2").arg(m_to + 1).arg(OOBFlow::stepCount));
}

// Each dot has a slot of 11, the largest diameter, with 10 between slots, so a growing dot does
// not push its neighbours. Five dots need 55 + 40 = 95.
QSize OOBProgressDots::sizeHint() const {
    return {OOBFlow::stepCount * 11 + (OOBFlow::stepCount - 1) * 10, 11};
}

void OOBProgressDots::setAccent(const QColor& accent) {
    m_accent = accent;
    update();
}

void OOBProgressDots::setStep(int step, bool animated) {
    // Setting the step already shown does nothing while the dots are at rest.
    if (step == m_to && !isAnimating()) {
        return;
    }
    // The blend starts from the last target. If a step changes in mid-animation, the dots go on
    // from that target's look rather than from the half-way one.
    m_from = m_to;
    m_to = step;
    setAccessibleDescription(tr("Step %1 of %2").arg(step + 1).arg(OOBFlow::stepCount));
    // Stopping first makes a running animation begin again at 0. Without animation, the update()
    // below shows the new step at once.
    m_animation.stop();
    if (animated) {
        m_animation.start();
    }
    update();
}

OOBProgressDots::Look OOBProgressDots::lookFor(int index, int step) const {
    if (index == step) {
        // The current dot's outline is transparent rather than left out, so that look() can fade
        // it in and out like the others.
        return {11, m_accent, faded(m_accent, 0)};
    }
    if (index < step) {
        return {9, faded(m_accent, 0.55), faded(m_accent, 0.45)};
    }
    // Steps still to come differ from those already passed only in the strength of their fill,
    // 0.18 against 0.55.
    return {9, faded(m_accent, 0.18), faded(m_accent, 0.45)};
}

OOBProgressDots::Look OOBProgressDots::look(int index) const {
    const Look to = lookFor(index, m_to);
    if (!isAnimating()) {
        return to;
    }
    // Size and colours move in a straight line between the two looks. Going from step 0 to 1 with
    // an opaque accent, dot 1 at t = 0.5 has a diameter of 10, a fill alpha of 0.59 and an outline
    // alpha of 0.225.
    const double t = m_animation.currentValue().toDouble();
    const Look from = lookFor(index, m_from);
    const auto mix = [t](const QColor& a, const QColor& b) {
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                                float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t),
                                float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
    };
    return {from.diameter + (to.diameter - from.diameter) * t, mix(from.fill, to.fill),
            mix(from.outline, to.outline)};
}

void OOBProgressDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The row is centred in case the widget is wider than its hint, then x moves on by one slot
    // and one gap, 21, for each dot.
    double x = (width() - sizeHint().width()) / 2.0;
    for (int i = 0; i < OOBFlow::stepCount; ++i) {
        const Look dot = look(i);
        const QPointF centre(x + 5.5, height() / 2.0);
        const double r = dot.diameter / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot.fill);
        painter.drawEllipse(centre, r, r);
        painter.setPen(QPen(dot.outline, 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel less in radius keeps the one pixel outline inside the dot's diameter.
        painter.drawEllipse(centre, r - 0.5, r - 0.5);
        x += 11 + 10;
    }
}

// -- OOBView --

OOBView::OOBView(OOBFlow::Environment environment, QWidget* parent)
    : QWidget(parent), m_flow(std::move(environment)) {
    // A default that can be replaced: feedback links go through this function, and the click
    // handler checks that it is not empty.
    openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setFixedSize(fixedWidth, fixedHeight);
    setAcceptDrops(true);
    // The window itself can hold the focus without being a Tab stop. showStep(), placeKeys() and
    // refresh() rely on this to park the keys.
    setFocusPolicy(Qt::ClickFocus);
    setWindowTitle(tr("Vivevod Setup"));
    AccessibleRole::set(this, QAccessible::Dialog);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(kTitleBand);

    // The header has no layout of its own. resizeEvent() places the wordmark and the feedback
    // button by hand, so the wordmark stays in the middle whatever the button's width.
    m_header = new Band(false, this);
    m_header->setFixedHeight(kHeaderHeight);
    m_wordmark = oob_style::label(QStringLiteral("Vivevod"), oob_style::font(13, QFont::DemiBold),
                                  m_header, 0, false);
    m_feedback = new OOBButton(OOBButton::Style::plain, tr("Feedback"), m_header);
    m_feedback->setSymbol(OOBSymbol::envelope);
    m_feedback->setFont(oob_style::font(11));
    column->addWidget(m_header);

    // The steps share one scrolling area; only the current one is shown.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The area is stretched to the viewport, and a step taller than that scrolls vertically.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The Tab key goes from control to control; the area itself shows no focus of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* area = new QWidget;
    area->setAutoFillBackground(false);
    auto* steps = new QVBoxLayout(area);
    steps->setContentsMargins(32, 24, 32, 24);
    // The order must match the values of OOBFlow::Step, since showStep() compares a position in
    // this list with the step's number.
    m_steps = {new OOBWelcomeStep(area), new OOBThemeStep(m_flow, area),
               new OOBAnalyticsStep(m_flow, area), new OOBSyncStep(m_flow, area),
               new OOBCompletionStep(m_flow, area)};
    for (OOBStepView* step : m_steps) {
        steps->addWidget(step);
    }
    // setWidget() turns the area's background filling on, so it has to be switched off again after
    // this call, not just before it.
    m_scroll->setWidget(area);
    // The window's own panel colour shows through the step area.
    area->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    m_nav = new Band(true, this);
    m_nav->setFixedHeight(kNavHeight);
    auto* nav = new QVBoxLayout(m_nav);
    nav->setContentsMargins(24, 8, 24, 8);
    nav->setSpacing(14);
    m_dots = new OOBProgressDots(m_nav);
    nav->addWidget(m_dots, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    m_skip = new OOBButton(OOBButton::Style::plain, tr("Skip Setup"), m_nav);
    m_back = new OOBButton(OOBButton::Style::plain, tr("Back"), m_nav);
    m_back->setPadding(10, 6);
    m_primary = new OOBButton(OOBButton::Style::primary, tr("Next"), m_nav);
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    buttons->addWidget(m_primary);
    nav->addLayout(buttons);
    column->addWidget(m_nav);

    connect(m_feedback, &QAbstractButton::clicked, this, [this] {
        // The address is checked before use, and nothing happens if no opener is set.
        const QUrl url = feedbackURL();
        if (url.isValid() && openURL) {
            openURL(url);
        }
    });
    // The buttons change nothing in the view themselves; what they cause comes back through the
    // flow's signals.
    connect(m_skip, &QAbstractButton::clicked, this, [this] { m_flow.skip(); });
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_flow.goBack(); });
    // One button serves every step: it finishes on the completion step and advances on the others.
    connect(m_primary, &QAbstractButton::clicked, this, [this] {
        if (m_flow.currentStep() == OOBFlow::Step::completion) {
            m_flow.finish();
        } else {
            m_flow.advance();
        }
    });
    m_flow.closeWindow = [this] {
        // Set before close(), because closeEvent() runs within that call and would otherwise
        // report a close without an exit.
        m_exiting = true;
        // A window carrying the onboarding identifier is closed first. Without one, the view
        // closes whatever top-level window it sits in, if that is visible.
        if (QWidget* window = existingWindow()) {
            window->close();
        } else {
            window = this->window();
            if (window->isVisible()) {
                window->close();
            }
        }
    };
    connect(&m_flow, &OOBFlow::changed, this, &OOBView::refresh);
    connect(&m_flow, &OOBFlow::stepChanged, this, [this](OOBFlow::Step step) {
        // The step's number is also the dot's index. With reduced motion the dots jump instead of
        // blending.
        m_dots->setStep(int(step), !oob_style::reduceMotion());
        showStep(step);
        // The keys are placed once the new step's buttons are known (refresh()).
        m_placeKeys = true;
    });
    // The step area follows the keys: a control Tab (or a step) gives them to is scrolled into
    // sight.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The new focus widget is null when the application loses the focus. Controls outside the
        // step area, such as the navigation buttons, cause no scrolling.
        if (now != nullptr && m_scroll->widget()->isAncestorOf(now)) {
            m_scroll->ensureWidgetVisible(now, 0, 16);
        }
    });
    ThemeStore& themes = m_flow.environment().themes;
    connect(&themes, &ThemeStore::currentChanged, this, &OOBView::applyTheme);

    // The flow's signals report changes only, so the first step, the colours and the button states
    // are put in place by hand.
    showStep(m_flow.currentStep());
    applyTheme();
    refresh();
}

// Hidden top-level windows are searched too, so an onboarding window that was closed without an
// exit is found again.
QWidget* OOBView::existingWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (WindowIdentifier::is(window, WindowIdentifier::oob)) {
            return window;
        }
    }
    return nullptr;
}

// Shows the onboarding window, and calls `make` only when there is none yet. An empty `make`, or
// one that returns null, gives null and shows nothing. An exit deletes the view through
// deleteLater(), so the flow, which lives inside the view, is not destroyed while it is still
// sending its signal.
QWidget* OOBView::present(const std::function<OOBView*()>& make) {
    QWidget* window = existingWindow();
    if (window == nullptr) {
        OOBView* view = make ? make() : nullptr;
        if (view == nullptr) {
            return nullptr;
        }
        // This is the identifier existingWindow() looks for, so the next call can find this window
        // instead of making a second one.
        view->setObjectName(QString::fromLatin1(WindowIdentifier::oob));
        // The flags allow a title and a close button but no minimise or maximise button. They are
        // set before the window is shown, because changing them hides a visible one.
        view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                             Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
        // The window outlives a close by its close button (it comes back as it was) and goes
        // with either exit.
        connect(&view->flow(), &OOBFlow::exited, view, &QObject::deleteLater);
        view->adjustSize();
        // The window is centred in the part of the screen left free by panels and docks. With no
        // screen at all it stays where it is.
        if (QScreen* screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen()) {
            QRect frame = view->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            view->move(frame.topLeft());
        }
        window = view;
    }
    // show() alone would leave a minimised window minimised.
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void OOBView::keyPressEvent(QKeyEvent* event) {
    // Return presses the focused button, else the primary one.
    if (!DefaultButton::pressForReturn(this, event, m_primary)) {
        QWidget::keyPressEvent(event);
    }
}

QUrl OOBView::feedbackURL() {
    return QUrl(QStringLiteral("mailto:feedback@vivevod.app?subject=Vivevod%20feedback"));
}

void OOBView::showStep(OOBFlow::Step step) {
    // Keys in the step that goes would pass on to the next control in the window (the
    // navigation's "Skip Setup"); they wait on the window until refresh() places them.
    if (m_scroll->widget()->isAncestorOf(QApplication::focusWidget())) {
        setFocus(Qt::OtherFocusReason);
    }
    for (int i = 0; i < OOBFlow::stepCount; ++i) {
        // The steps share a layout in which hidden ones take no room. Step number 2, for example,
        // shows the third entry of m_steps and hides the rest.
        m_steps.at(i)->setVisible(i == int(step));
    }
    // The scroll position belongs to the shared area, so a new step would otherwise open as far
    // down as the last one was left.
    m_scroll->verticalScrollBar()->setValue(0);
}

void OOBView::placeKeys() {
    // Each step starts with the keys on its primary button ("Next", "Start Writing"), so that
    // Return goes on; while that waits for an answer, on the window, where Return does nothing.
    // Keys the writer left on "Back" stay there.
    if (m_back->hasFocus() && m_back->isVisible()) {
        return;
    }
    if (m_primary->isEnabled()) {
        // OtherFocusReason does not count as the keyboard for OOBButton, so no ring appears until
        // the user tabs.
        m_primary->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

// Brings the navigation and the current step into line with the flow. The order matters:
// placeKeys() looks at whether Back is visible and the primary button enabled, so it comes last.
void OOBView::refresh() {
    const bool last = m_flow.currentStep() == OOBFlow::Step::completion;
    m_back->setVisible(m_flow.currentStep() != OOBFlow::Step::welcome);
    m_primary->setText(last ? tr("Start Writing") : tr("Next"));
    // The completion step can be left in any case; the other steps ask the flow.
    const bool canGoOn = last || m_flow.canAdvance();
    if (!canGoOn && m_primary->hasFocus()) {
        // The focus stays in the window rather than moving on to the header's Feedback, where
        // the next Return would open a message.
        setFocus(Qt::OtherFocusReason);
    }
    m_primary->setEnabled(canGoOn);
    // The button's text may just have changed between a short and a long one, so the layout asks
    // for its width again.
    m_primary->updateGeometry();
    currentStepView()->refresh();
    if (m_placeKeys) {
        // Cleared so that the keys are placed once for each change of step. Later refreshes, such
        // as after an answer in the same step, leave the focus where the user put it.
        m_placeKeys = false;
        placeKeys();
    }
}

void OOBView::applyTheme() {
    const Theme& theme = m_flow.environment().themes.current();
    // The header and navigation are held as plain widgets because Band is local to this source
    // file. The casts hold because the constructor creates both as Band.
    static_cast<Band*>(m_header)->setColors(theme.panelBackground, theme.divider);
    static_cast<Band*>(m_nav)->setColors(theme.panelBackground, theme.divider);
    oob_style::setColor(m_wordmark, theme.chromeText);
    const QColor muted = faded(theme.chromeText, 0.65);
    // For these plain buttons the second colour serves only as the focus ring. The primary button
    // uses it as its face and takes the divider colour while disabled.
    m_feedback->setColors(muted, theme.accent);
    m_skip->setColors(muted, theme.accent);
    m_back->setColors(muted, theme.accent);
    m_primary->setColors(Qt::white, theme.accent, theme.divider);
    m_dots->setAccent(theme.accent);
    for (OOBStepView* step : m_steps) {
        step->applyTheme(theme);
    }
    // paintEvent() reads the background straight from the current theme, so the window needs a
    // repaint of its own.
    update();
}

void OOBView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(m_flow.environment().themes.current().panelBackground));
}

void OOBView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The wordmark in the middle of the header, "Feedback" 12 in from its trailing edge.
    m_wordmark->adjustSize();
    m_wordmark->move((m_header->width() - m_wordmark->width()) / 2,
                     (kHeaderHeight - m_wordmark->height()) / 2);
    const QSize feedback = m_feedback->sizeHint();
    // The button gets exactly the size it asks for. With a hint 70 wide, its left edge stands 82
    // from the header's trailing edge.
    m_feedback->setGeometry(m_header->width() - 12 - feedback.width(),
                            (kHeaderHeight - feedback.height()) / 2, feedback.width(),
                            feedback.height());
}

void OOBView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The same view can be shown again after a close, so the mark of an earlier exit must not
    // silence the next closedWithoutExit.
    m_exiting = false;
    // The focus starts on the primary button, or on the window itself while that is disabled,
    // so that the window's activation does not tab into the header.
    placeKeys();
    // Raises the window only if this view sits in the onboarding window, not when it is placed in
    // some other one.
    if (QWidget* window = existingWindow(); window == this->window()) {
        window->raise();
        window->activateWindow();
    }
    m_flow.handleAppear();
}

void OOBView::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Tells a close by the window's own button from one the flow asked for, which has set
    // m_exiting beforehand.
    if (!m_exiting) {
        emit closedWithoutExit();
    }
}

void OOBView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime->hasUrls()) {
        // One local file is enough to accept the drag, even among other links; dropEvent() sorts
        // out the rest.
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
        }
    }
    event->ignore();
}

void OOBView::dropEvent(QDropEvent* event) {
    bool any = false;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            any = true;
            // The flow is called once for each local file, in the order of the drop, and other
            // links are passed over. Two files and a web link make two calls.
            m_flow.holdDroppedDocument(url);
        }
    }
    // A drop without a local file is refused, so the source does not take it as received.
    if (any) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

}  // namespace vivevod

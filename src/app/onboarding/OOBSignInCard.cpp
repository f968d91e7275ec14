/*
 * Offers sign-in inside the onboarding and shows how it is going. The constructor builds all the
 * sections once, and refresh() then shows or hides them by the current phase, which comes from the
 * coordinator's state and the forced state in the preferences. The buttons only ask the
 * coordinator to begin or cancel; the card changes when the coordinator reports a new state.
 * Colours are applied separately by applyTheme().
 */
#include "onboarding/OOBSignInCard.h"

#include "AuthCoordinator.h"
#include "account/ManualTokenEntryView.h"
#include "onboarding/OOBStyle.h"
#include "onboarding/OOBView.h"
#include "platform/UserDefaults.h"
#include "renderkit/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace vivevod {

namespace {

// A small indeterminate progress indicator: an arc that turns, or stands still while motion is
// reduced.
class Spinner : public QWidget {
  public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A step of 30 degrees every 50 ms makes a full turn in 12 ticks, or 600 ms; the
            // modulo keeps the angle between 0 and 330.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

  protected:
    // The timer runs only while the spinner is visible, so a hidden one causes no repaints.
    // Reduced motion is looked up at each showing; a change made while the spinner is on screen
    // takes effect the next time it is shown.
    void showEvent(QShowEvent*) override {
        if (!oob_style::reduceMotion()) {
            m_timer.start();
        }
    }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(oob_style::faded(m_color, 0.25), 2));
        // The inset of 2 on each side leaves a ring 10 wide in the 14 pixel square, with room for
        // the pen, which extends 1 beyond the ring's outline.
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.drawEllipse(ring);
        QPen arc(m_color, 2);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Negating the start makes the arc turn clockwise: at an angle of 30 it starts at -480,
        // and its length is always 100 degrees.
        painter.drawArc(ring, -m_angle * 16, 100 * 16);
    }

  private:
    QTimer m_timer;
    QColor m_color;
    int m_angle = 0;
};

}  // namespace

// Builds every section up front and leaves it to the closing refresh() to pick the visible ones.
// The sections are children of the card, so they are destroyed with it.
OOBSignInCard::OOBSignInCard(AuthCoordinator& auth, UserDefaults& defaults, const QString& prompt,
                             QWidget* parent)
    : QWidget(parent), m_auth(auth), m_defaults(defaults) {
    // A default that can be replaced; it is called at each token request, so it finds the window
    // that exists at that moment.
    onboardingWindow = [] { return OOBView::existingWindow(); };
    // The card's measure; its wrapping lines take the width inside its padding.
    setFixedWidth(460);
    // The fixed width less the side margins of 8 leaves 444 for wrapping text. The failure message
    // gets 424, because its panel adds margins of 10 on both sides; a change to any of these
    // margins has to be carried into the widths.
    constexpr int inner = 460 - 2 * 8;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 0);

    m_failure = new OOBPanel(8, this);
    auto* failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(10, 10, 10, 10);
    failure->setSpacing(4);
    m_failureTitle = oob_style::label(tr("Sign-in didn't finish"),
                                      oob_style::font(13, QFont::DemiBold), m_failure);
    m_failureMessage = oob_style::label({}, oob_style::font(11), m_failure, inner - 20);
    failure->addWidget(m_failureTitle);
    failure->addWidget(m_failureMessage);
    column->addWidget(m_failure);

    m_buttons = new QWidget(this);
    auto* buttons = new QVBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_prompt = oob_style::label(prompt, oob_style::font(12), m_buttons, inner);
    buttons->addWidget(m_prompt);
    buttons->addSpacing(2);
    m_apple = new OOBButton(OOBButton::Style::bordered, tr("Continue with Apple"), m_buttons);
    m_apple->setSymbol(OOBSymbol::apple);
    m_google = new OOBButton(OOBButton::Style::bordered, tr("Continue with Google"), m_buttons);
    m_google->setSymbol(OOBSymbol::globe);
    m_other = new OOBButton(OOBButton::Style::plain, tr("Other ways to sign in"), m_buttons);
    m_other->setFont(oob_style::font(11));
    buttons->addWidget(m_apple);
    buttons->addWidget(m_google);
    buttons->addSpacing(2);
    buttons->addWidget(m_other, 0, Qt::AlignHCenter);
    column->addWidget(m_buttons);

    m_waiting = new QWidget(this);
    auto* waiting = new QVBoxLayout(m_waiting);
    waiting->setContentsMargins(0, 2, 0, 0);
    waiting->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_spinner = new Spinner(m_waiting);
    m_waitingLine =
        oob_style::label(tr("Waiting for your browser…"), oob_style::font(12), m_waiting, 0, false);
    row->addStretch(1);
    row->addWidget(m_spinner);
    row->addWidget(m_waitingLine);
    row->addStretch(1);
    waiting->addLayout(row);
    m_waitingHint =
        oob_style::label(tr("Finish signing in on the page that just opened, then come back here."),
                         oob_style::font(11), m_waiting, inner);
    waiting->addWidget(m_waitingHint);
    m_cancel = new OOBButton(OOBButton::Style::plain, tr("Cancel"), m_waiting);
    m_cancel->setFont(oob_style::font(11));
    waiting->addWidget(m_cancel, 0, Qt::AlignHCenter);
    column->addWidget(m_waiting);

    m_manualLink = new QWidget(this);
    auto* manual = new QVBoxLayout(m_manualLink);
    manual->setContentsMargins(0, 2, 0, 0);
    manual->setSpacing(2);
    m_manual = new OOBButton(OOBButton::Style::plain, tr("Enter Sign-In Token"), m_manualLink);
    m_manual->setFont(oob_style::font(11));
    m_manualHint =
        oob_style::label(tr("Browser didn't hand off? Paste the token from the sign-in page."),
                         oob_style::font(10), m_manualLink, inner);
    manual->addWidget(m_manual, 0, Qt::AlignHCenter);
    manual->addWidget(m_manualHint);
    column->addWidget(m_manualLink);
    column->addStretch(1);

    connect(m_apple, &QAbstractButton::clicked, this,
            [this] { m_auth.beginBrowserSignIn(false, QStringLiteral("apple")); });
    connect(m_google, &QAbstractButton::clicked, this,
            [this] { m_auth.beginBrowserSignIn(false, QStringLiteral("google")); });
    // No provider is named here, unlike for the two buttons above.
    connect(m_other, &QAbstractButton::clicked, this,
            [this] { m_auth.beginBrowserSignIn(false, std::nullopt); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_auth.cancelSignIn(); });
    connect(m_manual, &QAbstractButton::clicked, this, &OOBSignInCard::presentManualTokenEntry);
    connect(&m_auth, &AuthCoordinator::stateChanged, this, &OOBSignInCard::refresh);
    // The sheet opens by itself only if the onboarding window is the active one, so a request made
    // while another window of the application is active leaves this card alone.
    connect(&m_auth, &AuthCoordinator::manualTokenEntryRequested, this, [this] {
        QWidget* window = onboardingWindow ? onboardingWindow() : nullptr;
        if (QApplication::activeWindow() == window) {
            presentManualTokenEntry();
        }
    });
    // stateChanged reports only later changes, so the state that already holds at construction has
    // to be applied by hand.
    refresh();
}

// Resolved in the same way as OOBFlow::signInPhase(), so the card and the "Next" button judge by
// the same phase.
OOBSignInPhase OOBSignInCard::phase() const {
    return OOBSignInPhase::resolve(
        m_defaults.stringForKey(OOBSignInPhase::forceStateKey).value_or(QString()), m_auth.state());
}

// Derives everything from the phase, so it can be called at any time and repeatedly. In progress,
// the buttons stay visible but disabled, with the waiting section and the token link below; after
// a failure, the message, the enabled buttons and the token link show together.
void OOBSignInCard::refresh() {
    const OOBSignInPhase current = phase();
    using Case = OOBSignInPhase::Case;
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(current.kind == Case::inProgress ? 10 : 8);
    const bool buttonsEnabled = current.kind != Case::inProgress;
    for (OOBButton* button : {m_apple, m_google, m_other}) {
        button->setEnabled(buttonsEnabled);
    }
    m_failure->setVisible(current.kind == Case::failed);
    m_failureMessage->setText(current.message);
    // Reserves the height the wrapped message needs at its present width, so that the layout does
    // not cut off its lines. An empty message reserves nothing, and the maximum with 0 catches the
    // -1 that Qt returns when there is no height for a width.
    m_failureMessage->setMinimumHeight(
        current.message.isEmpty()
            ? 0
            : std::max(0, m_failureMessage->heightForWidth(m_failureMessage->width())));
    m_waiting->setVisible(current.kind == Case::inProgress);
    m_manualLink->setVisible(current.kind == Case::inProgress || current.kind == Case::failed);
    // Signed in, the card shows nothing.
    m_buttons->setVisible(current.kind != Case::signedIn);
    updateGeometry();
}

// At most one sheet is open at a time; a second request brings the existing one to the front. The
// sheet deletes itself on closing, so m_sheet has to read as null afterwards for the next request
// to create a new one.
void OOBSignInCard::presentManualTokenEntry() {
    if (m_sheet) {
        m_sheet->raise();
        m_sheet->activateWindow();
        return;
    }
    m_sheet = new ManualTokenEntryView(m_auth, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

// The constructor sets no theme colours, so this must run once for a new card and again after each
// change of theme. The secondary texts are the chrome colour at lower strengths, from 0.75 for the
// waiting line down to 0.5 for the token hint.
void OOBSignInCard::applyTheme(const Theme& theme) {
    const QColor text = theme.chromeText;
    oob_style::setColor(m_prompt, oob_style::faded(text, 0.7));
    for (OOBButton* button : {m_apple, m_google}) {
        button->setColors(text, theme.accent);
    }
    m_other->setColors(oob_style::faded(text, 0.7), theme.accent);
    m_cancel->setColors(oob_style::faded(text, 0.7), theme.accent);
    m_manual->setColors(theme.accent, theme.accent);
    // The cast relies on the constructor, which puts a Spinner into this member.
    static_cast<Spinner*>(m_spinner)->setColor(oob_style::faded(text, 0.75));
    oob_style::setColor(m_waitingLine, oob_style::faded(text, 0.75));
    oob_style::setColor(m_waitingHint, oob_style::faded(text, 0.55));
    oob_style::setColor(m_manualHint, oob_style::faded(text, 0.5));
    oob_style::setColor(m_failureTitle, text);
    oob_style::setColor(m_failureMessage, oob_style::faded(text, 0.7));
    m_failure->setColors(oob_style::faded(theme.accent, 0.08));
    update();
}

}  // namespace vivevod

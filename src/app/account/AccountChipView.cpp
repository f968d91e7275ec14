/*
 * Shows the state of an AuthCoordinator as a row of small widgets that are created once and
 * afterwards only shown, hidden or given new text. Three coordinator signals lead to refresh(),
 * which reads the whole state afresh, so it does not matter which of them came or in what order.
 * The sign-in, cancel and sign-out clicks go straight to the coordinator, and the chip changes
 * when its next signal arrives. The token sheet runs beside this: it belongs to the chip's window,
 * and m_sheet tells whether one exists.
 */
#include "account/AccountChipView.h"

#include "AuthCoordinator.h"
#include "account/AccountStyle.h"
#include "account/BusyIndicator.h"
#include "account/ManualTokenEntryView.h"
#include "windowing/KeepKeysInside.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace vivevod {

namespace {

// The widest the chip shows a sign-in problem, in pixels.
constexpr int kProblemWidth = 320;

}  // namespace

AccountChipView::AccountChipView(QWidget* parent)
    : AccountChipView(AuthCoordinator::shared(), parent) {}

// Builds every part whatever the state is, and leaves it to the refresh() at the end to hide those
// that do not apply. That call has to stay last, because refresh() uses all the part pointers
// without checking them.
AccountChipView::AccountChipView(AuthCoordinator& auth, QWidget* parent)
    : QWidget(parent), m_auth(auth) {
    setObjectName(QStringLiteral("accountChip"));
    const QFont caption = account_style::captionFont(font());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_busy = new BusyIndicator(12, this);
    account_style::makeSecondary(m_busy);
    layout->addWidget(m_busy, 0, Qt::AlignVCenter);

    m_signingIn = new QLabel(tr("Signing in…"), this);
    m_signingIn->setFont(caption);
    account_style::makeSecondary(m_signingIn);
    layout->addWidget(m_signingIn, 0, Qt::AlignVCenter);

    m_cancel = new QToolButton(this);
    m_cancel->setObjectName(QStringLiteral("cancelSignIn"));
    m_cancel->setText(tr("Cancel"));
    m_cancel->setAutoRaise(true);
    m_cancel->setFont(caption);
    layout->addWidget(m_cancel, 0, Qt::AlignVCenter);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("signInProblem"));
    m_problem->setFont(caption);
    // Plain text keeps a message that happens to contain markup from being rendered as rich text.
    m_problem->setTextFormat(Qt::PlainText);
    account_style::makeSecondary(m_problem);
    layout->addWidget(m_problem, 0, Qt::AlignVCenter);

    m_signIn = new QToolButton(this);
    m_signIn->setObjectName(QStringLiteral("signIn"));
    m_signIn->setText(tr("Sign in"));
    m_signIn->setAutoRaise(true);
    m_signIn->setFont(caption);
    layout->addWidget(m_signIn, 0, Qt::AlignVCenter);

    m_manualToken = new QToolButton(this);
    m_manualToken->setObjectName(QStringLiteral("manualToken"));
    m_manualToken->setText(tr("Enter token manually…"));
    m_manualToken->setAutoRaise(true);
    m_manualToken->setFont(caption);
    account_style::makeSecondary(m_manualToken);
    layout->addWidget(m_manualToken, 0, Qt::AlignVCenter);

    m_account = new QToolButton(this);
    m_account->setObjectName(QStringLiteral("account"));
    m_account->setAutoRaise(true);
    m_account->setFont(caption);
    // With InstantPopup a press opens the menu at once, so the button needs no clicked handler of
    // its own.
    m_account->setPopupMode(QToolButton::InstantPopup);
    m_account->setToolButtonStyle(Qt::ToolButtonTextOnly);
    account_style::makeSecondary(m_account);
    // setMenu() does not take ownership, so the button is made the menu's parent to have the two
    // destroyed together.
    m_accountMenu = new QMenu(m_account);
    m_account->setMenu(m_accountMenu);
    layout->addWidget(m_account, 0, Qt::AlignVCenter);

    connect(m_signIn, &QToolButton::clicked, this,
            [this] { m_auth.beginBrowserSignIn(false, std::nullopt); });
    connect(m_cancel, &QToolButton::clicked, this, [this] { m_auth.cancelSignIn(); });
    connect(m_manualToken, &QToolButton::clicked, this, &AccountChipView::presentManualTokenSheet);
    connect(&m_auth, &AuthCoordinator::stateChanged, this, &AccountChipView::refresh);
    connect(&m_auth, &AuthCoordinator::userChanged, this, &AccountChipView::refresh);
    connect(&m_auth, &AuthCoordinator::keychainNoteChanged, this, &AccountChipView::refresh);
    // The menu's request is the active window's: one sheet, over the window that asked.
    connect(&m_auth, &AuthCoordinator::manualTokenEntryRequested, this, [this] {
        // Every chip hears this signal, and the comparison picks the one to answer. When no window
        // of the application is active, activeWindow() is null and no chip opens a sheet.
        if (QApplication::activeWindow() == window()) {
            presentManualTokenSheet();
        }
    });
    refresh();
}

// The sheet is a child of the window, not of the chip, so it would outlive a chip that is removed
// on its own. If the sheet went first, the QPointer is already null.
AccountChipView::~AccountChipView() {
    if (m_sheet) {
        m_sheet->deleteLater();
    }
}

// Skipping empty parts decides the odd cases: "a@b" gives "a", "@b" gives "b", and "@" or an empty
// address leaves no pieces and falls back to "Account".
QString AccountChipView::shortAccountName(const std::optional<QString>& email) {
    if (email) {
        const QStringList pieces = email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty()) {
            return pieces.first();
        }
    }
    return QStringLiteral("Account");
}

void AccountChipView::presentManualTokenSheet() {
    if (m_sheet) {
        return;
    }
    // WA_DeleteOnClose destroys the sheet once it is closed, which resets the QPointer m_sheet to
    // null. That is what lets a later call get past the check above and open a new one.
    m_sheet = new ManualTokenEntryView(m_auth, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

void AccountChipView::refresh() {
    // A button with the keys that goes (Sign in as a sign-in starts, Cancel as it fails) leaves
    // them in the chip.
    const KeepKeysInside keys(this);
    const AuthState& state = m_auth.state();
    const bool signedIn = state.isSignedIn();
    const bool error = state.kind == AuthState::Case::error;
    const bool signingIn = state.isSigningIn();
    m_busy->setVisible(signingIn);
    m_signingIn->setVisible(signingIn);
    // Only the wait for the browser can be cancelled; an exchange under way decides itself.
    m_cancel->setVisible(state.kind == AuthState::Case::authFlowStarted);
    m_problem->setVisible(error);
    if (error) {
        // What went wrong, in the status bar's room; the whole of it on hover and to a screen
        // reader.
        const QString message = state.message();
        // The text is measured with the label's own font, so the caption font must already be set
        // on it, as the constructor does.
        m_problem->setText(
            m_problem->fontMetrics().elidedText(message, Qt::ElideRight, kProblemWidth));
        m_problem->setToolTip(message);
        m_problem->setAccessibleName(message);
    }
    // Also true in the error state, where this button serves as the retry.
    m_signIn->setVisible(!signedIn && !signingIn);
    m_manualToken->setVisible(error || signingIn);
    m_account->setVisible(signedIn);
    // Why the writer reads as signed out when the keyring keeps the sign-in from us.
    m_signIn->setToolTip(m_auth.keychainNote().value_or(QString()));

    if (signedIn) {
        const std::optional<AuthUser>& user = m_auth.user();
        const std::optional<QString> email = user ? user->email : std::nullopt;
        // A single "&" in a button or menu text marks a mnemonic and is not drawn. Doubling it
        // makes "a&b" into "a&&b", which shows as "a&b".
        m_account->setText(shortAccountName(email).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The menu is filled anew on each refresh while signed in. Without clear() a second signal
        // would add another address line and another "Sign Out".
        m_accountMenu->clear();
        if (email) {
            // replace() edits the string in place, so it works on a copy of the const address.
            QString line = *email;
            m_accountMenu->addAction(line.replace(QLatin1Char('&'), QStringLiteral("&&")))
                ->setEnabled(false);
        }
        m_accountMenu->addSeparator();
        connect(m_accountMenu->addAction(tr("Sign Out")), &QAction::triggered, this,
                [this] { m_auth.signOut(); });
    }
    // The set of visible parts has changed, so the chip takes its new preferred size and then
    // tells the surrounding layout to ask for it again.
    adjustSize();
    updateGeometry();
}

}  // namespace vivevod

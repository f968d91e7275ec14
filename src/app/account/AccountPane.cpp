/*
 * Builds a settings pane from two independent halves, each with its own refresh method. The
 * account half holds four pages that all exist from the start, and refreshAccount() shows exactly
 * one of them according to the AuthCoordinator. The developer half, created only in a developer
 * build, mirrors four stored preferences through refreshDeveloper(). Controls write to the
 * coordinator or the preferences, and the display is then read back from there, so a change made
 * elsewhere shows up in the same way. Both refreshes run once at the end of construction, after
 * the widgets they touch exist.
 */
#include "account/AccountPane.h"

#include "AuthCoordinator.h"
#include "BackendConfiguration.h"
#include "CloudFunctions.h"
#include "DeveloperMode.h"
#include "FirebaseEnvironment.h"
#include "account/AccountStyle.h"
#include "account/BusyIndicator.h"
#include "platform/DeveloperBuild.h"
#include "platform/UserDefaults.h"
#include "windowing/KeepKeysInside.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vivevod {
namespace {

// The preference keys as QStrings, the form in which UserDefaults::changed reports them and in
// which they are read and written below.
const QString kDevMode = QString::fromLatin1(firebase_environment::devModeEnabledKey);
const QString kLocalApi = QString::fromLatin1(CloudFunctions::localApiEnabledKey);
const QString kEditTester = QString::fromLatin1(DeveloperMode::showVevozEditTesterKey);
const QString kUnlocked = QString::fromLatin1(DeveloperMode::unlockedKey);
const QString kDash = QString(QChar(0x2014));

// Makes a wrapping, secondary label in the caption size derived from its parent's font. An empty
// text is fine for captions that a refresh fills in later.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(account_style::captionFont(parent->font()));
    account_style::makeSecondary(label);
    return label;
}

}  // namespace

AccountPane::AccountPane(QWidget* parent)
    : AccountPane(AuthCoordinator::shared(), UserDefaults::standard(), parent) {}

AccountPane::AccountPane(AuthCoordinator& auth, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_auth(auth), m_defaults(defaults) {
    setObjectName(QStringLiteral("accountPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* account = new QGroupBox(this);
    auto* pages = new QVBoxLayout(account);
    // The page builders also set the label and button members that refreshAccount() dereferences
    // unchecked, so all four must run before the first refresh.
    m_signedInPage = makeSignedInPage();
    m_errorPage = makeErrorPage();
    m_signingInPage = makeSigningInPage();
    m_signedOutPage = makeSignedOutPage();
    // The builders create each page as a child of the pane. Here it moves into the group box,
    // whose layout stacks the pages. Hidden pages take no room in it, so the box shows just the
    // current one.
    for (QWidget* page : {m_signedInPage, m_errorPage, m_signingInPage, m_signedOutPage}) {
        page->setParent(account);
        pages->addWidget(page);
    }
    layout->addWidget(account);

    // A release build has no developer section at all, whatever the preferences say.
    if (isDeveloperBuild()) {
        // In other builds m_developer and the switches stay null, which refreshDeveloper() checks
        // for before it touches any of them.
        m_developer = makeDeveloperSection();
        layout->addWidget(m_developer);
    }
    layout->addStretch(1);

    connect(&m_auth, &AuthCoordinator::stateChanged, this, &AccountPane::refreshAccount);
    connect(&m_auth, &AuthCoordinator::userChanged, this, &AccountPane::refreshAccount);
    connect(&m_auth, &AuthCoordinator::keychainNoteChanged, this, &AccountPane::refreshAccount);
    // The signal fires for other preferences too, so it is filtered down to the four keys the
    // section displays.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == kDevMode || key == kLocalApi || key == kEditTester || key == kUnlocked) {
            refreshDeveloper();
        }
    });
    refreshAccount();
    refreshDeveloper();
}

QWidget* AccountPane::makeSignedInPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("signedIn"));
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    m_email = new QLabel(page);
    account_style::makeSecondary(m_email);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("Email"), m_email);
    m_userId = new QLabel(page);
    // Takes the family from the system's fixed-width font but the size from the caption font, so
    // the id matches the small text around it.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(account_style::captionFont(font()).pointSizeF());
    m_userId->setFont(mono);
    account_style::makeSecondary(m_userId);
    m_userId->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form->addRow(tr("User ID"), m_userId);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* signOut = new QPushButton(tr("Sign Out"), page);
    account_style::makeDestructive(signOut);
    connect(signOut, &QPushButton::clicked, this, [this] { m_auth.signOut(); });
    row->addWidget(signOut);
    // Adding a layout without a label makes it span both form columns, and the stretch in it
    // pushes the button to the right edge.
    form->addRow(row);
    return page;
}

// Only the message label is kept as a member, since the heading and the button never change. "Try
// Again" starts the same browser sign-in as "Sign In".
QWidget* AccountPane::makeErrorPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("error"));
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* heading = new QLabel(tr("Sign-in failed"), page);
    heading->setFont(account_style::headlineFont(font()));
    stack->addWidget(heading);
    m_errorMessage = caption(QString(), page);
    // The message is text from outside the pane, so it is shown literally and not interpreted as
    // rich text.
    m_errorMessage->setTextFormat(Qt::PlainText);
    m_errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_errorMessage);
    auto* retry = new QPushButton(tr("Try Again"), page);
    connect(retry, &QPushButton::clicked, this,
            [this] { m_auth.beginBrowserSignIn(false, std::nullopt); });
    // The alignment keeps the button at its natural width. Without it the vertical layout would
    // stretch it across the pane.
    stack->addWidget(retry, 0, Qt::AlignLeft);
    return page;
}

QWidget* AccountPane::makeSigningInPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("signingIn"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new BusyIndicator(16, page), 0, Qt::AlignVCenter);
    row->addWidget(new QLabel(tr("Signing in…"), page), 0, Qt::AlignVCenter);
    // Kept as a member because refreshAccount() hides it for part of the sign-in while the rest of
    // the page stays.
    m_cancelSignIn = new QPushButton(tr("Cancel"), page);
    connect(m_cancelSignIn, &QPushButton::clicked, this, [this] { m_auth.cancelSignIn(); });
    row->addWidget(m_cancelSignIn, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return page;
}

// This page also serves as the fallback for a state that is neither signed in, failed nor signing
// in, such as loading.
QWidget* AccountPane::makeSignedOutPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("signedOut"));
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* invitation = new QLabel(
        tr("Sign in to use Vevoz, the writing assistant, and to manage your Vivevod account."),
        page);
    invitation->setWordWrap(true);
    account_style::makeSecondary(invitation);
    stack->addWidget(invitation);
    // Starts empty. refreshAccount() sets its text and hides it when there is no note, so that it
    // leaves no gap above the buttons.
    m_keychainNote = new QLabel(page);
    m_keychainNote->setObjectName(QStringLiteral("keychainNote"));
    m_keychainNote->setWordWrap(true);
    m_keychainNote->setTextFormat(Qt::PlainText);
    stack->addWidget(m_keychainNote);
    auto* row = new QHBoxLayout();
    auto* signIn = new QPushButton(tr("Sign In"), page);
    // In a dialog, the default button is the one that Enter presses.
    signIn->setDefault(true);
    auto* create = new QPushButton(tr("Create Account"), page);
    connect(signIn, &QPushButton::clicked, this,
            [this] { m_auth.beginBrowserSignIn(false, std::nullopt); });
    // The same call as for "Sign In", with the first argument true to ask for account creation.
    connect(create, &QPushButton::clicked, this,
            [this] { m_auth.beginBrowserSignIn(true, std::nullopt); });
    row->addWidget(signIn);
    row->addWidget(create);
    row->addStretch(1);
    stack->addLayout(row);
    return page;
}

// Builds the controls without any values. The check marks, the two empty captions and the
// section's own visibility come from refreshDeveloper().
QGroupBox* AccountPane::makeDeveloperSection() {
    auto* section = new QGroupBox(tr("Developer"), this);
    auto* stack = new QVBoxLayout(section);
    m_devMode = new QCheckBox(tr("Use dev environment"), section);
    m_environmentCaption = caption(QString(), section);
    m_localApi = new QCheckBox(tr("Route API to localhost:4081"), section);
    m_localApiCaption = caption(QString(), section);
    m_editTester = new QCheckBox(tr("Show Vevoz Edit Tester"), section);
    auto* testerCaption = caption(
        tr("Floating dev-only widget bottom-right of the editor that injects pre-canned "
           "edit_script_content chunks. Useful for iterating on the proposed-paragraph rendering "
           "without burning model tokens."),
        section);
    // The list type is spelled out because the elements are a mix of QCheckBox and QLabel
    // pointers, from which the compiler could not deduce a common type. The order here is the
    // order on screen.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_devMode, m_environmentCaption, m_localApi,
                                         m_localApiCaption, m_editTester, testerCaption}) {
        stack->addWidget(widget);
    }
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* lock = new QPushButton(tr("Lock Developer Mode"), section);
    account_style::makeDestructive(lock);
    row->addWidget(lock);
    stack->addLayout(row);

    // The switch asks for the change; what it shows follows the key.
    connect(m_devMode, &QCheckBox::clicked, this, [this](bool checked) {
        // Hangs on clicked, which setChecked() does not emit. With toggled, the setChecked() calls
        // in refreshDeveloper() would come back here and request the change again.
        DeveloperMode::setEnabled(checked, m_auth, m_defaults);
        // The click has already flipped the box. Reading the key again puts the mark back if the
        // stored value did not change, a case in which no changed signal can be counted on.
        refreshDeveloper();
    });
    // This switch and the next one only write their key. The section is brought up to date through
    // the changed connection made in the constructor.
    connect(m_localApi, &QCheckBox::clicked, this,
            [this](bool checked) { m_defaults.setBool(kLocalApi, checked); });
    connect(m_editTester, &QCheckBox::clicked, this,
            [this](bool checked) { m_defaults.setBool(kEditTester, checked); });
    // Locking is left to DeveloperMode. The section disappears when the unlocked key is reported
    // as changed and reads as off.
    connect(lock, &QPushButton::clicked, this, [this] { DeveloperMode::lock(m_auth, m_defaults); });
    return section;
}

void AccountPane::refreshAccount() {
    // The page with the keys gives way to the next one's (Sign In to Cancel to Try Again): the
    // keys stay in the pane.
    const KeepKeysInside keys(this);
    const AuthState& state = m_auth.state();
    // Starting from the signed-out page means that loading, or any state not matched below, still
    // has a page to show.
    QWidget* page = m_signedOutPage;
    if (state.isSignedIn()) {
        page = m_signedInPage;
        // The user object can be missing even though the state is signed in, so both values fall
        // back to a dash. When it arrives, userChanged runs this method again.
        const std::optional<AuthUser>& user = m_auth.user();
        m_email->setText(user && user->email ? *user->email : kDash);
        m_userId->setText(user ? user->uid : kDash);
    } else if (state.kind == AuthState::Case::error) {
        page = m_errorPage;
        m_errorMessage->setText(state.message());
    } else if (state.isSigningIn()) {
        page = m_signingInPage;
        // Only the wait for the browser can be cancelled; an exchange under way decides itself.
        m_cancelSignIn->setVisible(state.kind == AuthState::Case::authFlowStarted);
    }
    // Sets all four pages each time, so exactly one is visible whichever was shown before.
    // currentPage() relies on that.
    for (QWidget* candidate : {m_signedInPage, m_errorPage, m_signingInPage, m_signedOutPage}) {
        candidate->setVisible(candidate == page);
    }
    // Updated in every state, although the label sits on the signed-out page, so that the note is
    // current whenever that page comes into view.
    const std::optional<QString>& note = m_auth.keychainNote();
    m_keychainNote->setText(note.value_or(QString()));
    m_keychainNote->setVisible(note.has_value());
}

void AccountPane::refreshDeveloper() {
    if (m_developer == nullptr) {
        return;
    }
    // Hiding does not skip the rest. The switches and captions are kept current while the section
    // is locked, so they are right as soon as it is unlocked.
    m_developer->setVisible(m_defaults.boolForKey(kUnlocked));
    const bool devMode = m_defaults.boolForKey(kDevMode);
    const bool localApi = m_defaults.boolForKey(kLocalApi);
    // A key that was never stored has to count as on, so its presence is tested first: unset gives
    // true, a stored false gives false.
    const bool editTester =
        m_defaults.objectForKey(kEditTester) ? m_defaults.boolForKey(kEditTester) : true;
    m_devMode->setChecked(devMode);
    // The mark shows the stored value even when the switch is disabled. With the local API on and
    // the dev environment off, it is ticked but greyed out, and the choice is still there when dev
    // mode returns.
    m_localApi->setChecked(localApi);
    m_localApi->setEnabled(devMode);
    m_editTester->setChecked(editTester);

    const BackendConfiguration& configuration = BackendConfiguration::shared();
    // Names the project now in use, so it must be chosen by the same devMode value that sets the
    // switch above.
    m_environmentCaption->setText(
        devMode ? tr("Connected to %1. Toggling will sign you out and reconnect to the production "
                     "project.")
                      .arg(configuration.development.projectId)
                : tr("Connected to %1 (production). Toggling will sign you out and reconnect to "
                     "the dev project.")
                      .arg(configuration.production.projectId));
    // Dev mode is tested before the local setting. Otherwise a local API flag left on would make
    // the caption claim local routing while the production environment is active.
    if (!devMode) {
        m_localApiCaption->setText(
            tr("Only available when 'Use dev environment' is on — prod never honors this flag."));
    } else if (localApi) {
        m_localApiCaption->setText(
            tr("API calls go to http://localhost:4081. Sign-in stays on the dev project, so "
               "flipping this needs no sign-out."));
    } else {
        m_localApiCaption->setText(
            tr("API calls go to %1. Enable to point at a locally-running api server.")
                .arg(configuration.development.apiOrigin.toString()));
    }
}

// Uses isHidden(), which reflects the page's own flag, and not isVisible(), which is false for all
// pages until the pane itself is on screen. The result is the object name given by the page
// builder.
QString AccountPane::currentPage() const {
    for (QWidget* page : {m_signedInPage, m_errorPage, m_signingInPage, m_signedOutPage}) {
        if (!page->isHidden()) {
            return page->objectName();
        }
    }
    return QString();
}

// Finds a button by its translated text among those that would show if the pane did, so it works
// before the pane is on screen. "Try Again" yields null unless the error page is current, and
// "Cancel" yields null while it is hidden during the exchange.
QPushButton* AccountPane::button(const QString& text) const {
    for (QPushButton* candidate : findChildren<QPushButton*>()) {
        if (candidate->text() == text && candidate->isVisibleTo(this)) {
            return candidate;
        }
    }
    return nullptr;
}

}  // namespace vivevod

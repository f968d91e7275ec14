/*
 * Keeps a menu in step with an AuthCoordinator by throwing all entries away and building them
 * again. The constructor, setSettingsEntry() and three coordinator signals all end in rebuild(),
 * which picks the entries from the state's kind and adds the optional settings entry last.
 * Choosing an entry only calls the coordinator or the stored callback. titles() and entry() read
 * back what the last rebuild produced.
 */
#include "account/AccountMenu.h"

#include "AuthCoordinator.h"

namespace vivevod {

AccountMenu::AccountMenu(QWidget* parent) : AccountMenu(AuthCoordinator::shared(), parent) {}

AccountMenu::AccountMenu(AuthCoordinator& auth, QWidget* parent)
    : QMenu(tr("Account"), parent), m_auth(auth) {
    setObjectName(QStringLiteral("accountMenu"));
    connect(&m_auth, &AuthCoordinator::stateChanged, this, &AccountMenu::rebuild);
    connect(&m_auth, &AuthCoordinator::userChanged, this, &AccountMenu::rebuild);
    connect(&m_auth, &AuthCoordinator::keychainNoteChanged, this, &AccountMenu::rebuild);
    rebuild();
}

// Rebuilds at once so the entry appears without waiting for a signal. Passing an empty function
// takes the entry away again.
void AccountMenu::setSettingsEntry(std::function<void()> openSettings) {
    m_openSettings = std::move(openSettings);
    rebuild();
}

// clear() deletes the actions the menu owns, so a QAction pointer obtained from entry() is good
// only until the next rebuild.
void AccountMenu::rebuild() {
    clear();
    // Texts from outside (an address, a message) keep their "&" instead of marking a mnemonic.
    const auto line = [this](QString text) {
        addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")))->setEnabled(false);
    };
    // The slot parameter is auto so that each caller can pass its own lambda. If the desktop theme
    // lacks the icon, fromTheme() yields an empty one and the entry shows its text alone.
    const auto button = [this](const char* icon, const QString& text, auto slot) {
        QAction* action = addAction(QIcon::fromTheme(QString::fromLatin1(icon)), text);
        connect(action, &QAction::triggered, this, slot);
    };
    const auto tokenEntry = [&] {
        button("dialog-password", tr("Enter Sign-In Token…"),
               [this] { m_auth.requestManualTokenEntry(); });
    };
    const AuthState& state = m_auth.state();
    switch (state.kind) {
        case AuthState::Case::signedIn: {
            const std::optional<AuthUser>& user = m_auth.user();
            // The user object may be absent, or have no address, while the state is already signed
            // in. The id then comes from the state, so the line is still filled.
            line(user && user->email ? *user->email : state.uid());
            addSeparator();
            button("system-log-out", tr("Sign Out"), [this] { m_auth.signOut(); });
            break;
        }
        case AuthState::Case::error:
            line(tr("Error: %1").arg(state.message()));
            button("view-refresh", tr("Try Again"),
                   [this] { m_auth.beginBrowserSignIn(false, std::nullopt); });
            tokenEntry();
            break;
        // Both stages of a sign-in share one set of entries, so the step from one to the other
        // does not change the menu.
        case AuthState::Case::authFlowStarted:
        case AuthState::Case::signingIn:
            line(tr("Signing in…"));
            button("process-stop", tr("Cancel"), [this] { m_auth.signOut(); });
            tokenEntry();
            break;
        case AuthState::Case::loading:
        case AuthState::Case::signedOut:
            if (const std::optional<QString>& note = m_auth.keychainNote()) {
                line(*note);
            }
            button("avatar-default", tr("Sign In…"),
                   [this] { m_auth.beginBrowserSignIn(false, std::nullopt); });
            // Differs from "Sign In…" only in the first argument, true instead of false.
            button("contact-new", tr("Create Account…"),
                   [this] { m_auth.beginBrowserSignIn(true, std::nullopt); });
            tokenEntry();
            break;
    }
    // Calling an empty std::function throws, so the entry exists only when a callback has been
    // set.
    if (m_openSettings) {
        addSeparator();
        connect(addAction(tr("Account Settings…")), &QAction::triggered, this,
                [this] { m_openSettings(); });
    }
}

QStringList AccountMenu::titles() const {
    QStringList result;
    for (const QAction* action : actions()) {
        result << (action->isSeparator() ? QString() : action->text());
    }
    return result;
}

// Compares with the text as stored: translated, and with "&" doubled in the disabled lines. An
// address "a&b" is found only as "a&&b". With equal titles the first one wins.
QAction* AccountMenu::entry(const QString& title) const {
    for (QAction* action : actions()) {
        if (!action->isSeparator() && action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace vivevod

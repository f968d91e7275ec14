#pragma once

#include <QMenu>

#include <functional>
#include <utility>
#include <vector>

namespace vivevod {

class AuthCoordinator;

// The menu bar's "Account" menu. Its entries follow the sign-in coordinator's state and are
// rebuilt whenever the state or the user changes:
// - signed in: the account line (the e-mail address, else the user id), a separator, "Sign Out";
// - error: "Error: <message>", "Try Again", "Enter Sign-In Token…";
// - signing in: "Signing in…", "Cancel" (signs out, which abandons the sign-in), "Enter Sign-In
//   Token…";
// - loading or signed out: "Sign In…", "Create Account…", "Enter Sign-In Token…".
// Lines without an action are disabled items. "Enter Sign-In Token…" asks the coordinator for the
// manual token sheet (requestManualTokenEntry()); the menu shows no window itself. Icons are the
// desktop theme's (system-log-out, view-refresh, dialog-password, process-stop,
// avatar-default, contact-new). No entry has a shortcut.
//
// setSettingsEntry() adds a last entry, "Account Settings…" (the settings window at its Account
// pane), after a separator.
//
// Main thread.
class AccountMenu : public QMenu {
    Q_OBJECT
  public:
    explicit AccountMenu(AuthCoordinator& auth, QWidget* parent = nullptr);
    explicit AccountMenu(QWidget* parent = nullptr);  // AuthCoordinator::shared()

    void setSettingsEntry(std::function<void()> openSettings);

    // The titles of the entries in order, a separator as an empty title (tests).
    QStringList titles() const;
    // The entry titled `title`, or null.
    QAction* entry(const QString& title) const;

  private:
    void rebuild();

    AuthCoordinator& m_auth;
    std::function<void()> m_openSettings;
};

}  // namespace vivevod

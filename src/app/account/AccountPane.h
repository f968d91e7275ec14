#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace vivevod {

class AuthCoordinator;
class BusyIndicator;
class UserDefaults;

// The Account pane of the settings window. Its account section follows the sign-in coordinator:
// - signed in: "Email" (or "—"), "User ID" of the current user object (or "—"; selectable,
//   monospaced), and "Sign Out";
// - error: "Sign-in failed", the message, and "Try Again";
// - signing in: a busy indicator and "Signing in…", with "Cancel" (cancelSignIn()) while the
//   browser sign-in waits for the page;
// - loading or signed out: an invitation to sign in, the coordinator's keychain note when there
//   is one (the sign-in kept from an earlier run is still being read from the keyring, or could
//   not be), "Sign In" and "Create Account".
// While "VivevodDeveloperUnlocked" is on, a "Developer" section adds "Use dev environment"
// (through DeveloperMode::setEnabled(), showing "VivevodDevModeEnabled"), "Route API to
// localhost:4081" (writes "VivevodLocalApiEnabled"; disabled while the development environment
// is off), "Show Vevoz Edit Tester" (writes "VivevodShowVevozEditTester", on when never set),
// their captions, and "Lock Developer Mode" (DeveloperMode::lock()). The pane follows those keys
// whenever anything writes them. A release build (DeveloperBuild.h) has no developer section.
//
// Main thread.
class AccountPane : public QWidget {
    Q_OBJECT
  public:
    AccountPane(AuthCoordinator& auth, UserDefaults& defaults, QWidget* parent = nullptr);
    explicit AccountPane(QWidget* parent = nullptr);  // the shared coordinator and defaults

    // The parts, for tests. The developer section and its parts are null in a release build.
    QGroupBox* developerSection() const { return m_developer; }
    QCheckBox* devEnvironmentSwitch() const { return m_devMode; }
    QCheckBox* localApiSwitch() const { return m_localApi; }
    QCheckBox* editTesterSwitch() const { return m_editTester; }
    QLabel* environmentCaption() const { return m_environmentCaption; }
    QLabel* localApiCaption() const { return m_localApiCaption; }
    QLabel* emailValue() const { return m_email; }
    QLabel* userIdValue() const { return m_userId; }
    QLabel* errorMessage() const { return m_errorMessage; }
    QLabel* keychainNote() const { return m_keychainNote; }
    // The account section's page in view: "signedIn", "error", "signingIn" or "signedOut".
    QString currentPage() const;
    QPushButton* button(const QString& text) const;

  private:
    QWidget* makeSignedInPage();
    QWidget* makeErrorPage();
    QWidget* makeSigningInPage();
    QWidget* makeSignedOutPage();
    QGroupBox* makeDeveloperSection();
    void refreshAccount();
    void refreshDeveloper();

    AuthCoordinator& m_auth;
    UserDefaults& m_defaults;
    QWidget* m_signedInPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QWidget* m_signingInPage = nullptr;
    QPushButton* m_cancelSignIn = nullptr;
    QWidget* m_signedOutPage = nullptr;
    QLabel* m_email = nullptr;
    QLabel* m_userId = nullptr;
    QLabel* m_errorMessage = nullptr;
    QLabel* m_keychainNote = nullptr;
    QGroupBox* m_developer = nullptr;
    QCheckBox* m_devMode = nullptr;
    QCheckBox* m_localApi = nullptr;
    QCheckBox* m_editTester = nullptr;
    QLabel* m_environmentCaption = nullptr;
    QLabel* m_localApiCaption = nullptr;
};

}  // namespace vivevod

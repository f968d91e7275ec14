#pragma once

#include "account/ManualTokenEntryView.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace vivevod {

class AuthCoordinator;
class BusyIndicator;

// The small account control of a document window's status bar. It follows the sign-in
// coordinator's state and offers what fits it:
// - signed in: a pull-down button labelled with the short account name whose menu holds the
//   e-mail address (when there is one), a separator and "Sign Out";
// - error: the message, cut to fit with the whole of it as its tooltip, then "Sign in" and
//   "Enter token manually…";
// - signing in: a busy indicator, "Signing in…", "Cancel" while the browser sign-in waits for
//   the page (cancelSignIn()), and "Enter token manually…";
// - loading or signed out: "Sign in".
// "Sign in" starts the browser sign-in (no account to create, no provider). "Enter token
// manually…", and a manualTokenEntryRequested() of the coordinator while the chip's window is the
// active one, present the token sheet over the chip's window (one at a time): the menu's request
// opens one sheet, over the window it was chosen in. No sign-in logic of its own.
//
// Main thread.
class AccountChipView : public QWidget {
    Q_OBJECT
  public:
    explicit AccountChipView(AuthCoordinator& auth, QWidget* parent = nullptr);
    explicit AccountChipView(QWidget* parent = nullptr);  // AuthCoordinator::shared()
    ~AccountChipView() override;

    // The name on the signed-in button: the e-mail address up to its first "@" (empty pieces
    // dropped), or "Account".
    static QString shortAccountName(const std::optional<QString>& email);

    bool isManualTokenSheetVisible() const { return m_sheet != nullptr; }
    ManualTokenEntryView* manualTokenSheet() const { return m_sheet; }
    void presentManualTokenSheet();

    // The parts, for tests.
    QToolButton* signInButton() const { return m_signIn; }
    QToolButton* manualTokenButton() const { return m_manualToken; }
    QToolButton* accountButton() const { return m_account; }
    QLabel* signingInLabel() const { return m_signingIn; }
    QToolButton* cancelButton() const { return m_cancel; }
    QLabel* problemLabel() const { return m_problem; }
    BusyIndicator* busyIndicator() const { return m_busy; }

  private:
    void refresh();

    AuthCoordinator& m_auth;
    QLabel* m_problem = nullptr;
    QToolButton* m_signIn = nullptr;
    QToolButton* m_cancel = nullptr;
    QToolButton* m_manualToken = nullptr;
    QToolButton* m_account = nullptr;
    QMenu* m_accountMenu = nullptr;
    QLabel* m_signingIn = nullptr;
    BusyIndicator* m_busy = nullptr;
    QPointer<ManualTokenEntryView> m_sheet;
};

}  // namespace vivevod

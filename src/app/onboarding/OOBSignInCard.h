#pragma once

#include "account/ManualTokenEntryView.h"
#include "onboarding/OOBSignInPhase.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;

namespace vivevod {

class AuthCoordinator;
class OOBButton;
class OOBPanel;
class UserDefaults;
struct Theme;

// Sign-in without leaving the onboarding window: the browser sign-in buttons ("Continue with
// Apple", "Continue with Google", "Other ways to sign in"), then, while the browser has the page,
// the wait with "Cancel" and the manual token link, and after an attempt that did not finish the
// coordinator's message above the buttons, which start a new attempt. Signed in, it shows nothing
// and takes no space. What it shows follows OOBSignInPhase of the coordinator's state and the
// "VivevodForceOOBState" switch.
//
// The manual token sheet opens from its link, and on the coordinator's manualTokenEntryRequested()
// while the onboarding window is the active window (no window and no onboarding window count as
// the same).
//
// Main thread only.
class OOBSignInCard : public QWidget {
    Q_OBJECT
  public:
    OOBSignInCard(AuthCoordinator& auth, UserDefaults& defaults, const QString& prompt,
                  QWidget* parent = nullptr);

    void applyTheme(const Theme& theme);
    OOBSignInPhase phase() const;

    // The controls, for tests and accessibility.
    OOBButton* appleButton() const { return m_apple; }
    OOBButton* googleButton() const { return m_google; }
    OOBButton* otherButton() const { return m_other; }
    OOBButton* cancelButton() const { return m_cancel; }
    OOBButton* manualTokenButton() const { return m_manual; }
    QLabel* failureMessage() const { return m_failureMessage; }
    ManualTokenEntryView* manualTokenSheet() const { return m_sheet; }

    // The window the manual-token notification must find active; the onboarding window's lookup
    // by default.
    std::function<QWidget*()> onboardingWindow;

  private:
    void refresh();
    void presentManualTokenEntry();

    AuthCoordinator& m_auth;
    UserDefaults& m_defaults;
    QWidget* m_buttons = nullptr;
    QLabel* m_prompt = nullptr;
    OOBButton* m_apple = nullptr;
    OOBButton* m_google = nullptr;
    OOBButton* m_other = nullptr;
    QWidget* m_waiting = nullptr;
    QLabel* m_waitingLine = nullptr;
    QLabel* m_waitingHint = nullptr;
    QWidget* m_spinner = nullptr;
    OOBButton* m_cancel = nullptr;
    OOBPanel* m_failure = nullptr;
    QLabel* m_failureTitle = nullptr;
    QLabel* m_failureMessage = nullptr;
    QWidget* m_manualLink = nullptr;
    OOBButton* m_manual = nullptr;
    QLabel* m_manualHint = nullptr;
    QPointer<ManualTokenEntryView> m_sheet;
};

}  // namespace vivevod

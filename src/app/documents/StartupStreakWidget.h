#pragma once

#include "documents/WritingStreakSource.h"
#include "renderkit/Theme.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vivevod {

class UserDefaults;

// The writing-streak card of the start window. Signed in, it shows the current streak as a large
// figure with its milestone caption, the longest streak ("Record:") and the total writing time
// ("Total time:"); otherwise it invites sign-in ("Log In", "Create Account", "Enter token
// manually…"). A loaded streak that equals a rung (3, 7, 14, 30, 60, 100, 180, 365 days) above
// the highest rung celebrated so far ("vivevod.streak.lastCelebratedMilestone") is recorded and
// the figure plays its entrance. The figure itself belongs to the streaks area; until it exists
// the card draws the number (or the placeholder) large, without milestone captions.
//
// The sign-in actions are the application's (the sign-in coordinator and its token sheet); an
// unset action does nothing. GUI thread.
class StartupStreakWidget : public QWidget {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void(bool createAccount)> beginSignIn;
        std::function<void(QWidget* over)> presentManualTokenEntry;
    };

    static constexpr const char* milestoneKey = "vivevod.streak.lastCelebratedMilestone";

    StartupStreakWidget(const Theme& theme, WritingStreakSource* source, Actions actions,
                        UserDefaults& defaults, QWidget* parent = nullptr);

    bool signedIn() const;
    bool justCrossedRung() const { return m_justCrossedRung; }
    // The card's texts in the present state.
    std::optional<std::int64_t> streakValue() const;
    QString placeholderText() const;
    QString recordText() const;
    QString totalTimeText() const;
    static QString totalTimeText(std::int64_t totalActiveTimeMs);
    static bool isRung(std::int64_t days);

    void refreshStats();
    void celebrateIfNeeded(const WritingStreakSource::LoadState& state);
    // The sheet asked for by the account menu's notification when this window is key.
    void presentManualTokenEntryIfKey();

    QPushButton* logInButton() const { return m_logIn; }
    QPushButton* createAccountButton() const { return m_createAccount; }
    QPushButton* manualTokenButton() const { return m_manualToken; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void rebuild();

    Theme m_theme;
    QPointer<WritingStreakSource> m_source;
    Actions m_actions;
    UserDefaults& m_defaults;
    bool m_justCrossedRung = false;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_face = nullptr;
    QPushButton* m_logIn = nullptr;
    QPushButton* m_createAccount = nullptr;
    QPushButton* m_manualToken = nullptr;
};

}  // namespace vivevod

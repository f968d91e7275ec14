#pragma once

#include "AuthState.h"
#include "PrivacyDisclosure.h"
#include "onboarding/OOBSignInPhase.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vivevod {

class AuthCoordinator;
class TelemetryCapture;
struct Theme;
class ThemeStore;
class UserDefaults;
struct OnboardingServices;

// The onboarding's state and what its buttons do, without a window: the step on screen, the
// writer's analytics and sync answers, whether the sync step has already turned sync on, and the
// two exits that apply the answers ("Start Writing" and "Skip Setup").
//
// The answers live here while the onboarding runs and survive "Back" and "Next". The theme is
// not among them: a pick on the theme step goes to the theme store at once.
//
// While the sync step is on screen the flow follows the sign-in coordinator: once a writer who
// picked "Turn on sync" has signed in from the step's card, sync is turned on there and then
// (when the sync area is registered, OnboardingServices).
//
// Main thread only.
class OOBFlow : public QObject {
    Q_OBJECT
  public:
    enum class Step { welcome = 0, theme, analytics, sync, completion };
    static constexpr int stepCount = 5;

    static inline const QString analyticsKey = QStringLiteral("vivevod.analyticsEnabled");
    static inline const QString pendingEnableIntentKey =
        QStringLiteral("vivevod.sync.pendingEnableIntent");

    // "Welcome", "Theme", "Analytics", "Sync", "Done".
    static QString telemetryName(Step step);
    // None outside 0 to 4.
    static std::optional<Step> stepFromRawValue(int raw);
    static int rawValue(Step step) { return int(step); }

    struct Environment {
        Environment(UserDefaults& defaults_, ThemeStore& themes_, AuthCoordinator& auth_,
                    OnboardingServices& services_)
            : defaults(defaults_), themes(themes_), auth(auth_), services(services_) {}

        UserDefaults& defaults;
        ThemeStore& themes;
        AuthCoordinator& auth;
        OnboardingServices& services;
        // Analytics capture; none captures nothing.
        TelemetryCapture* telemetry = nullptr;
        // Tells the telemetry client of the writer's analytics answer.
        std::function<void(bool)> setAnalyticsOptIn;
        // Records that the sync offer was shown (once per installation, the sync telemetry's).
        std::function<void()> recordSyncPromptShown;
        // What this build sends, and where, for the analytics step's texts.
        PrivacyDisclosure privacy;
    };

    explicit OOBFlow(Environment environment, QObject* parent = nullptr);

    const Environment& environment() const { return m_env; }

    Step currentStep() const { return m_step; }
    std::optional<bool> analyticsChoice() const { return m_analyticsChoice; }
    std::optional<bool> syncChoice() const { return m_syncChoice; }
    bool syncEnabledInline() const { return m_syncEnabledInline; }

    // The developer switch "VivevodForceOOBState" (empty when absent).
    QString forceOOBState() const;
    OOBSignInPhase signInPhase() const;
    // Whether "Next" may move on: on the analytics step once answered; on the sync step for
    // "Not now", or for "Turn on sync" once signed in; always elsewhere.
    bool canAdvance() const;
    // "Turn on sync" picked while the sign-in phase is not signedIn.
    bool syncNeedsInlineSignIn() const;

    // The answers, as the choice cards set them. Choosing "Not now" on the sync step withdraws a
    // pending request to turn sync on.
    void setAnalyticsChoice(bool share);
    void setSyncChoice(bool turnOn);

    // The theme step's chip: selects `theme` in the store (which applies it later) and records
    // the pick, also when it is already selected.
    void selectTheme(const Theme& theme);

    // The window came on screen: an earlier analytics answer is pre-selected, and the start and
    // the step on screen are recorded.
    void handleAppear();
    void advance();
    void goBack();
    // The two exits. Both store that the onboarding is complete, end the session flag, close the
    // window and open what comes next: the held document, else the documents waiting from
    // launch, else the start window.
    void skip();
    void finish();

    // A document dropped on the window: held for "Start Writing" when its extension is one the
    // application opens (any case); false otherwise.
    bool holdDroppedDocument(const QUrl& url);

    // Closes the onboarding window; set by the window.
    std::function<void()> closeWindow;

  signals:
    // Anything the window shows changed (step, answers, sign-in phase).
    void changed();
    void stepChanged(Step step);
    // One of the two exits has run to its end.
    void exited();

  private:
    void capture(const QString& event, const QVariantMap& properties = {});
    void captureStep(const QString& event, Step step);
    void setStep(Step step);
    void handleAuthStateChange(const AuthState& state);
    void turnSyncOn();
    // What both exits share once the answers are applied; only "Start Writing" announces the
    // completion.
    void exit(bool announceCompletion);

    Environment m_env;
    Step m_step = Step::welcome;
    std::optional<bool> m_analyticsChoice;
    std::optional<bool> m_syncChoice;
    bool m_syncEnabledInline = false;
};

}  // namespace vivevod

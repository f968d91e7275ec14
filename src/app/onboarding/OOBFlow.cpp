/*
 * Moves the writer through the onboarding steps, keeps the answers in memory and applies them on
 * the way out. The step changes only in setStep(), which advance() and goBack() call and which
 * tells the window through signals. A change of sign-in state can turn sync on early, during the
 * sync step; otherwise finish() acts on the sync answer. Both skip() and finish() settle the
 * preferences first and then hand over to exit(), which closes the window and opens the next one.
 */
#include "onboarding/OOBFlow.h"

#include "AuthCoordinator.h"
#include "TelemetryCapture.h"
#include "TelemetryEvent.h"
#include "onboarding/OOBSessionFlag.h"
#include "onboarding/OnboardingServices.h"
#include "platform/UserDefaults.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "windowing/CommandNames.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/WindowManager.h"

#include <QFileInfo>

namespace vivevod {

namespace {

QString eventName(TelemetryEvent event) {
    return telemetry_event::rawValue(event);
}

}  // namespace

QString OOBFlow::telemetryName(Step step) {
    switch (step) {
        case Step::welcome:
            return QStringLiteral("Welcome");
        case Step::theme:
            return QStringLiteral("Theme");
        case Step::analytics:
            return QStringLiteral("Analytics");
        case Step::sync:
            return QStringLiteral("Sync");
        case Step::completion:
            return QStringLiteral("Done");
    }
    // Reached only by a value cast from outside the enumeration; the switch has no default, so a
    // new step needs its own case here.
    return {};
}

// With stepCount at 5, a raw 4 gives completion, while 5 and -1 give nullopt; stepCount has to
// grow along with the enumeration.
std::optional<OOBFlow::Step> OOBFlow::stepFromRawValue(int raw) {
    if (raw < 0 || raw >= stepCount) {
        return std::nullopt;
    }
    return Step(raw);
}

// The state change is handled before changed() goes out, so a listener that reads
// syncEnabledInline() already sees the result. Of the preferences, only the forced sign-in state
// matters here, since it alters signInPhase() without any change in the coordinator.
OOBFlow::OOBFlow(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    connect(&m_env.auth, &AuthCoordinator::stateChanged, this, [this] {
        handleAuthStateChange(m_env.auth.state());
        emit changed();
    });
    connect(&m_env.defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == OOBSignInPhase::forceStateKey) {
            emit changed();
        }
    });
}

QString OOBFlow::forceOOBState() const {
    return m_env.defaults.stringForKey(OOBSignInPhase::forceStateKey).value_or(QString());
}

OOBSignInPhase OOBFlow::signInPhase() const {
    return OOBSignInPhase::resolve(forceOOBState(), m_env.auth.state());
}

bool OOBFlow::canAdvance() const {
    switch (m_step) {
        case Step::analytics:
            return m_analyticsChoice.has_value();
        case Step::sync:
            if (!m_syncChoice) {
                return false;
            }
            // Declining sync needs no account, so it passes at once; accepting it waits for the
            // signed-in phase, which a forced state can also supply.
            return !*m_syncChoice || signInPhase().isSignedIn();
        default:
            return true;
    }
}

bool OOBFlow::syncNeedsInlineSignIn() const {
    return m_syncChoice == true && !signInPhase().isSignedIn();
}

void OOBFlow::setAnalyticsChoice(bool share) {
    if (m_analyticsChoice == share) {
        return;
    }
    m_analyticsChoice = share;
    emit changed();
}

void OOBFlow::setSyncChoice(bool turnOn) {
    // Once sync has been turned on from this step the answer is fixed. An unanswered optional
    // equals neither true nor false, so a first answer of either kind gets through.
    if (m_syncEnabledInline || m_syncChoice == turnOn) {
        return;
    }
    m_syncChoice = turnOn;
    if (!turnOn) {
        m_env.defaults.removeObject(pendingEnableIntentKey);
    }
    emit changed();
}

void OOBFlow::selectTheme(const Theme& theme) {
    m_env.themes.set(theme);
    capture(eventName(TelemetryEvent::oobThemeSelected),
            {{QStringLiteral("theme_id"), theme.id},
             {QStringLiteral("theme_name"), theme.displayName}});
}

// The stored answer is taken over before the events are recorded, and only if it is a bool; a
// value of another type leaves the question open.
void OOBFlow::handleAppear() {
    if (const auto stored = m_env.defaults.objectForKey(analyticsKey)) {
        if (const bool* answer = stored->asBool()) {
            setAnalyticsChoice(*answer);
        }
    }
    capture(eventName(TelemetryEvent::oobStarted));
    captureStep(eventName(TelemetryEvent::oobStepViewed), m_step);
}

void OOBFlow::advance() {
    if (m_step == Step::completion || !canAdvance()) {
        return;
    }
    // The completed event must come before setStep() and the viewed event after it, because both
    // read m_step: leaving theme records step 1 as completed, then step 2 as viewed. The guard
    // above keeps the addition from going past completion.
    captureStep(eventName(TelemetryEvent::oobStepCompleted), m_step);
    setStep(Step(int(m_step) + 1));
    captureStep(eventName(TelemetryEvent::oobStepViewed), m_step);
}

void OOBFlow::goBack() {
    if (m_step == Step::welcome) {
        return;
    }
    const int from = int(m_step);
    capture(eventName(TelemetryEvent::oobBackClicked),
            {{QStringLiteral("from_step"), from}, {QStringLiteral("to_step"), from - 1}});
    setStep(Step(from - 1));
}

void OOBFlow::skip() {
    captureStep(eventName(TelemetryEvent::oobSkipped), m_step);
    // An unanswered analytics question counts as a refusal, both in the preferences and for the
    // telemetry client.
    if (!m_analyticsChoice) {
        m_env.defaults.setBool(analyticsKey, false);
        if (m_env.setAnalyticsOptIn) {
            m_env.setAnalyticsOptIn(false);
        }
    }
    // A request stored during a sign-in that never led to sync is withdrawn; when sync was already
    // turned on inline, that stays as it is.
    if (m_syncChoice == true && !m_syncEnabledInline) {
        m_env.defaults.removeObject(pendingEnableIntentKey);
    }
    exit(false);
}

void OOBFlow::finish() {
    if (!m_analyticsChoice) {
        m_env.defaults.setBool(analyticsKey, false);
        if (m_env.setAnalyticsOptIn) {
            m_env.setAnalyticsOptIn(false);
        }
    } else {
        m_env.defaults.setBool(analyticsKey, *m_analyticsChoice);
        if (m_env.setAnalyticsOptIn) {
            m_env.setAnalyticsOptIn(*m_analyticsChoice);
        }
        capture(eventName(*m_analyticsChoice ? TelemetryEvent::oobAnalyticsOptedIn
                                             : TelemetryEvent::oobAnalyticsOptedOut));
    }
    // The property is a plain bool: an unanswered question is reported as false, just like a
    // refusal.
    capture(eventName(TelemetryEvent::oobCompleted),
            {{QStringLiteral("analytics_opt_in"), m_analyticsChoice == true}});
    if (!m_syncEnabledInline && m_syncChoice == true) {
        const bool signedIn = m_env.auth.user().has_value();
        // The request is stored before the attempt, so it remains when the writer is not signed in
        // or when turnSyncOn() returns early; a successful turnSyncOn() removes it again. Being
        // signed in is asked of the coordinator itself, so a forced phase does not count.
        m_env.defaults.setBool(pendingEnableIntentKey, true);
        if (signedIn) {
            turnSyncOn();
        }
    } else if (m_syncChoice == false && m_env.services.declineSync) {
        // "Not now" answers the question: nothing asks it again of every script.
        m_env.services.declineSync(SyncTelemetry::Via::oob);
    }
    exit(true);
}

// The order matters: completion is stored and the session flag cleared before any editor opens,
// since documents are held back while the flag is set. The held URL is moved out of the shared
// slot first, which leaves the slot empty for whatever runs afterwards.
void OOBFlow::exit(bool announceCompletion) {
    m_env.defaults.setBool(OOBSessionFlag::completeKey, true);
    OOBSessionFlag::shared().active = false;
    const std::optional<QUrl> held = std::exchange(oobPendingDocumentURL(), std::nullopt);
    if (closeWindow) {
        closeWindow();
    }
    if (announceCompletion) {
        emit CommandSignals::shared().oobCompleted(held.value_or(QUrl()));
    }

    WindowManager& windows = WindowManager::shared();
    if (held) {
        windows.openEditor(*held);
    } else if (const qsizetype waiting = PendingOpenURLs::shared().size(); waiting > 0) {
        // One editor is opened per waiting document, without naming a URL. The count was read
        // before the loop, so three waiting documents give three calls even if the queue shrinks
        // meanwhile.
        for (qsizetype i = 0; i < waiting; ++i) {
            windows.openEditor();
        }
    } else {
        CommandNames::post(CommandNames::showStartup);
    }
    emit exited();
}

bool OOBFlow::holdDroppedDocument(const QUrl& url) {
    if (!url.isLocalFile()) {
        return false;
    }
    static const QStringList extensions = {QStringLiteral("fol"), QStringLiteral("fountain"),
                                           QStringLiteral("fdx"), QStringLiteral("pdf")};
    // Only the last suffix counts, in lower case: "Draft.v2.FDX" yields "fdx" and is held. An
    // accepted document replaces one held earlier.
    if (!extensions.contains(QFileInfo(url.toLocalFile()).suffix().toLower())) {
        return false;
    }
    oobPendingDocumentURL() = url;
    return true;
}

void OOBFlow::capture(const QString& event, const QVariantMap& properties) {
    if (m_env.telemetry) {
        m_env.telemetry->capture(event, properties);
    }
}

void OOBFlow::captureStep(const QString& event, Step step) {
    capture(event, {{QStringLiteral("step"), int(step)},
                    {QStringLiteral("step_name"), telemetryName(step)}});
}

// The member is set before anything is called or emitted, so slots reading currentStep() get the
// new step. Arriving at the sync step from either direction calls recordSyncPromptShown.
void OOBFlow::setStep(Step step) {
    if (m_step == step) {
        return;
    }
    m_step = step;
    if (step == Step::sync && m_env.recordSyncPromptShown) {
        m_env.recordSyncPromptShown();
    }
    emit stepChanged(step);
    emit changed();
}

void OOBFlow::handleAuthStateChange(const AuthState& state) {
    // Only the sync step follows the sign-in, and only for a writer who asked for sync.
    if (m_step != Step::sync || m_syncChoice != true || m_syncEnabledInline) {
        return;
    }
    if (state.isSignedIn()) {
        m_env.defaults.setBool(pendingEnableIntentKey, true);
        // Checked here as well as in turnSyncOn(), so that m_syncEnabledInline becomes true only
        // when sync really was turned on; otherwise the stored request stays and finish() tries
        // again.
        if (m_env.services.canTurnSyncOn()) {
            turnSyncOn();
            m_syncEnabledInline = true;
        }
    } else if (state.isSigningIn()) {
        // The wish is stored while the sign-in is still under way, before its outcome is known.
        m_env.defaults.setBool(pendingEnableIntentKey, true);
    }
}

void OOBFlow::turnSyncOn() {
    if (!m_env.services.canTurnSyncOn()) {
        // Without the sync area the request stays stored for it.
        return;
    }
    m_env.services.setSyncPreferenceOn(SyncTelemetry::Via::oob);
    m_env.services.beginEnrollment();
    // The preference is applied; the request has been acted on.
    m_env.defaults.removeObject(pendingEnableIntentKey);
}

}  // namespace vivevod

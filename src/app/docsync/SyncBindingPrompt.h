#pragma once

#include "SyncBindingCommitter.h"

#include "syncsession/SyncEnrollment.h"
#include "syncsession/SyncPreference.h"

#include "platform/RunScope.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

class UserDefaults;

// Once the writer closes the offer, no window shows it again until the application quits.
struct SyncBindingPromptGate {
    bool dismissedThisLaunch = false;
    static SyncBindingPromptGate& shared();
};

// The writer's yes carried across a sign-in that may go out to the browser: the documents asked
// to sync while signed out ("vivevod.sync.pendingBindIntents", canonical paths) and the wish to
// turn sync on ("vivevod.sync.pendingEnableIntent"). A yes given while signed out is claimed by
// the account whose sign-in follows it ("vivevod.sync.pendingBindIntentAccounts", path to
// account); another account signing in later is asked again.
struct SyncBindingIntentStore {
    UserDefaults* defaults = nullptr;

    static constexpr const char* bindIntentsKey = "vivevod.sync.pendingBindIntents";
    static constexpr const char* enableIntentKey = "vivevod.sync.pendingEnableIntent";
    static constexpr const char* intentAccountsKey = "vivevod.sync.pendingBindIntentAccounts";

    // The path with symbolic links resolved, standardized.
    static QString canonicalPath(const QString& path);

    void recordBindIntent(const QString& url, const std::optional<QString>& account) const;
    void forgetBindIntent(const QString& url) const;
    bool hasBindIntent(const QString& url) const;
    // The account the intent names; none while no sign-in has claimed it.
    std::optional<QString> intentAccount(const QString& url) const;
    void claimBindIntent(const QString& url, const QString& account) const;
    void setEnableIntent() const;
    void clearEnableIntent() const;
};

struct SyncBindingPromptPresentation {
    QString title;
    QString body;
    std::optional<QString> primary;
    std::optional<QString> secondary;
    bool dismissible = false;
    bool isQuestion = false;
    friend bool operator==(const SyncBindingPromptPresentation&,
                           const SyncBindingPromptPresentation&) = default;
};

// The offer to sync a saved script that is not bound, on a machine where the writer never said
// whether scripts sync, and the way through sign-in, turning sync on and binding this file,
// with progress, success or failure in the same bar. "No Thanks" turns sync off for the
// account. Main thread.
class SyncBindingPromptModel : public QObject {
    Q_OBJECT
  public:
    struct Phase {
        enum class Kind { hidden, asking, waitingForSignIn, working, succeeded, failed, canceled };
        Kind kind = Kind::hidden;
        QString message;  // failed
        static Phase of(Kind kind) { return {kind, {}}; }
        static Phase failed(QString message) { return {Kind::failed, std::move(message)}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    struct Services {
        std::function<SyncPreference()> preference;
        std::function<void(SyncPreference)> setPreference;
        std::function<bool()> isSignedIn;
        std::function<std::optional<QString>()> currentAccount;
        std::function<void()> requestSignIn;
        std::function<bool()> canBindNow;
        // Starts or joins the turn-on-sync flow; calls back once with its outcome.
        std::function<void(std::function<void(SyncEnrollmentOutcome)>)> beginEnrollment;
        // Binds the file; the writer's message on failure.
        std::function<QCoro::Task<std::expected<void, QString>>(QString url)> commit;
        std::function<void()> recordPromptShown;
        SyncBindingIntentStore intents;
        SyncBindingPromptGate* gate = nullptr;
        int readinessPollMs = 500;
        int readinessTimeoutMs = 180000;
    };

    static Services standardServices();
    // The short text the bar shows for a failed binding.
    static QString failureMessage(const SyncBindingCommitter::Failure& failure);
    static constexpr const char* unlockFailure =
        "Vivevod couldn't unlock your library on this computer.";

    explicit SyncBindingPromptModel(Services services, QObject* parent = nullptr);
    ~SyncBindingPromptModel() override;

    const Phase& phase() const { return m_phase; }
    std::optional<SyncBindingPromptPresentation> presentation() const;
    const std::optional<QString>& url() const { return m_url; }
    bool isBound() const { return m_isBound; }

    void documentDidChange(const std::optional<QString>& url, bool isBound);
    void isBoundDidChange(bool isBound);
    void accept();
    void retry();
    void decline();
    // The close button: hidden here and in every window for the rest of the launch.
    void dismiss();
    // Follows sign-in changes while the bar shows this document.
    void observe();
    void stopObserving();

  signals:
    void phaseChanged();

  private:
    void setPhase(const Phase& phase);
    void turnOnAndBind(const QString& url);
    QCoro::Task<void> runTurnOn(QString url, int generation);
    QCoro::Task<bool> waitUntilReady();
    void signInStateDidChange();

    Services m_services;
    Phase m_phase;
    std::optional<QString> m_url;
    bool m_isBound = false;
    int m_turnOnGeneration = 0;
    QMetaObject::Connection m_observer;
    RunScope m_runs;
};

}  // namespace vivevod

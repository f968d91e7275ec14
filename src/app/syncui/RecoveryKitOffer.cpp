/*
 * Brings the first recovery kit to the user, either once after a sync commit or on request, in a
 * single small window. RecoveryKitFirstSyncPrompt listens for ledger changes and offers the kit
 * when it is due, while RecoveryKitOfferWindow::show() makes an offer directly. Both read the live
 * session through the recovery_kit helpers, start a RecoveryKitModel and share one window slot.
 * The host widget in the window watches the model and closes the window once the flow is gone.
 */
#include "RecoveryKitOffer.h"

#include "RecoveryKitViews.h"
#include "SyncSettingsModel.h"
#include "SyncUiLogging.h"

#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncEnrollment.h"

#include "AuthCoordinator.h"
#include "RecoveryCode.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace vivevod {

namespace {

// A QPointer becomes null by itself when the window is deleted, so current() never returns a
// dangling pointer.
QPointer<QWidget>& windowSlot() {
    static QPointer<QWidget> slot;
    return slot;
}

// The session is taken by value, so it stays alive while the upload is awaited. Without a session
// nothing was sent, hence the `true`.
QCoro::Task<std::optional<RecoveryKitStepError>> enrollThroughSession(
    std::shared_ptr<SyncSession> session, std::shared_ptr<RecoveryCodeKEKSource> source) {
    if (!session) {
        co_return RecoveryKitStepError{syncSessionActionErrorText(SyncSessionActionError::notReady),
                                       true};
    }
    const auto added = co_await session->addRecoveryCodeWrap(std::move(source));
    if (added) {
        co_return std::nullopt;
    }
    // A refusal of the session never reached the service; an upload says whether it did.
    if (const auto* refused = std::get_if<SyncSessionActionError>(&added.error())) {
        co_return RecoveryKitStepError{syncSessionActionErrorText(*refused), true};
    }
    const SyncRequestFailure& failure = std::get<SyncRequestFailure>(added.error());
    co_return RecoveryKitStepError{failure.message, failure.requestNeverReachedServer};
}

void bringForward(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

namespace recovery_kit {

RecoveryKitAvailability liveAvailability() {
    const std::shared_ptr<SyncSession>& session = SyncBootstrapper::shared().session();
    // The session may not exist yet; a default state then stands in for it, and the list of kinds
    // stays empty.
    const SyncSessionState state = session ? session->state() : SyncSessionState{};
    const auto flow = SyncEnrollmentPresentation::of(SyncEnrollmentCoordinator::shared().phase());
    const bool setupInProgress = flow && flow->isBusy;
    QStringList kinds;
    if (session && session->bootstrap()) {
        for (const sync::SyncKeyWrapRecord& wrap : session->bootstrap()->wraps) {
            kinds << wrap.kind;
        }
    }
    return RecoveryKitAvailability::evaluate(state, setupInProgress, kinds);
}

std::optional<QString> liveAccountEmail() {
    const auto& user = AuthCoordinator::shared().user();
    // None both when nobody is signed in and when the user has no email; the callers then show
    // unknownAccount.
    return user ? user->email : std::nullopt;
}

// The session is looked up at each enrolment, not when the closure is made, so a session opened or
// exchanged later is the one used. An empty getter counts as having no session.
RecoveryKitModel::Enroll enrollerThrough(std::function<std::shared_ptr<SyncSession>()> session) {
    return [session = std::move(session)](std::shared_ptr<RecoveryCodeKEKSource> source) {
        return enrollThroughSession(session ? session() : nullptr, std::move(source));
    };
}

RecoveryKitModel::Enroll liveEnroller() {
    return enrollerThrough([] { return SyncBootstrapper::shared().session(); });
}

}  // namespace recovery_kit

bool RecoveryKitPromptState::wasShown() const {
    // Without a defaults store the prompt counts as not shown, and markShown() has no effect.
    return defaults && defaults->boolForKey(QLatin1String(recovery_kit::promptShownKey));
}

void RecoveryKitPromptState::markShown() const {
    if (defaults) {
        defaults->setBool(QLatin1String(recovery_kit::promptShownKey), true);
    }
}

RecoveryKitFirstSyncPrompt& RecoveryKitFirstSyncPrompt::shared() {
    // Made on first use and never deleted, so no destructor runs during static teardown. No revoke
    // closure is needed: a first kit goes from enrolling straight to done.
    static RecoveryKitFirstSyncPrompt* prompt = [] {
        Inputs inputs;
        inputs.promptState.defaults = &UserDefaults::standard();
        inputs.availability = &recovery_kit::liveAvailability;
        inputs.accountEmail = &recovery_kit::liveAccountEmail;
        auto* made = new RecoveryKitFirstSyncPrompt(std::move(inputs));
        made->recoveryKit().setEnroll(recovery_kit::liveEnroller());
        return made;
    }();
    return *prompt;
}

RecoveryKitFirstSyncPrompt::RecoveryKitFirstSyncPrompt(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_recoveryKit(new RecoveryKitModel(this)) {}

void RecoveryKitFirstSyncPrompt::start() {
    // A second connection would run the check twice for each ledger change.
    if (m_started) {
        return;
    }
    m_started = true;
    SyncSignals& syncSignals = m_inputs.syncSignals ? *m_inputs.syncSignals : SyncSignals::shared();
    // Queued: the check runs on this object's thread, on a later turn, whichever thread emitted.
    connect(
        &syncSignals, &SyncSignals::commitLedgerDidChange, this, [this] { offerIfDue(); },
        Qt::QueuedConnection);
}

// Checks the stored flag first, then availability, and sets the flag only after the kit has
// started. If no code could be generated, the flag stays unset and the next ledger change tries
// again.
bool RecoveryKitFirstSyncPrompt::offerIfDue() {
    if (m_inputs.promptState.wasShown()) {
        return false;
    }
    const RecoveryKitAvailability availability =
        m_inputs.availability ? m_inputs.availability()
                              : RecoveryKitAvailability::withholding(
                                    RecoveryKitAvailability::Withheld::libraryNotUnlocked);
    if (!availability.isOffer()) {
        return false;
    }
    const QString account = (m_inputs.accountEmail ? m_inputs.accountEmail() : std::nullopt)
                                .value_or(QString::fromLatin1(recovery_kit::unknownAccount));
    if (!m_recoveryKit->offerKit(availability, account)) {
        return false;
    }
    m_inputs.promptState.markShown();
    qCInfo(lcRecoveryFallback, "first-sync recovery fallback shown (once); flag set");
    if (QWidget* window = RecoveryKitOfferWindow::current()) {
        bringForward(window);
    } else {
        RecoveryKitOfferWindow::open(m_recoveryKit);
    }
    return true;
}

RecoveryKitOfferHost::RecoveryKitOfferHost(RecoveryKitModel* model, std::function<void()> close,
                                           QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    m_section = new RecoveryKitSection(model, this);
    // The window is 500 wide with a margin of 20 on each side, which leaves 460. The 500 has to
    // match the fixed size set in RecoveryKitOfferWindow::open().
    m_section->setFixedWidth(500 - 40);
    layout->addWidget(m_section, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);
    m_hadPresentation = model->presentation().has_value();
    connect(model, &RecoveryKitModel::flowChanged, this, [this, close = std::move(close)] {
        const bool has = m_model && m_model->presentation().has_value();
        // Closes only when a presentation disappears, not when there was none to begin with, so a
        // host built before its model has a flow stays open.
        if (m_hadPresentation && !has && close) {
            close();
        }
        m_hadPresentation = has;
    });
}

QWidget* RecoveryKitOfferWindow::current() {
    return windowSlot().data();
}

bool RecoveryKitOfferWindow::show() {
    auto* model = new RecoveryKitModel;
    model->setEnroll(recovery_kit::liveEnroller());
    const QString account = recovery_kit::liveAccountEmail().value_or(
        QString::fromLatin1(recovery_kit::unknownAccount));
    // The model has no parent yet, so each early way out of this function has to delete it.
    if (!model->offerKit(recovery_kit::liveAvailability(), account)) {
        delete model;
        return false;
    }
    if (QWidget* window = current()) {
        // The open window keeps the kit it shows; the new offer is dropped unshown.
        delete model;
        bringForward(window);
        return true;
    }
    open(model);
    // From here the window owns the model and deletes it along with itself. The model of the
    // first-sync prompt keeps the prompt as its parent and outlives the window.
    model->setParent(current());
    return true;
}

void RecoveryKitOfferWindow::open(RecoveryKitModel* model) {
    if (QWidget* old = current()) {
        old->close();
        old->deleteLater();
    }
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setObjectName(QStringLiteral("recoveryKitWindow"));
    window->setWindowTitle(QStringLiteral("Recovery Kit"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new RecoveryKitOfferHost(
        model, [] { RecoveryKitOfferWindow::close(); }, window));
    window->setFixedSize(500, 560);
    windowSlot() = window;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window in the area free of panels: for 1920 by 1080 at the origin the
        // centres are (959, 539) and (249, 279), which puts the corner at (710, 260).
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    bringForward(window);
}

void RecoveryKitOfferWindow::close() {
    if (QWidget* window = current()) {
        // Emptied first, so current() reports no window while the old one waits for deletion.
        windowSlot() = nullptr;
        window->close();
        // Deferred because this can run inside the model's flowChanged signal, sent from
        // dismiss(). The model may be a child of this window and still has work to do after the
        // signal returns.
        window->deleteLater();
    }
}

}  // namespace vivevod

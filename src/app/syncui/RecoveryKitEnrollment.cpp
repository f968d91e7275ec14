#include "RecoveryKitEnrollment.h"

#include "RecoveryKitOffer.h"
#include "RecoveryKitViews.h"

#include "syncsession/SyncEnrollment.h"

#include "RecoveryCode.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace vivevod {

namespace {

QPointer<RecoveryKitEnrollmentWindow>& enrollmentWindowSlot() {
    static QPointer<RecoveryKitEnrollmentWindow> slot;
    return slot;
}

// The kit's code hands over to the waiting run; the run's outcome is the step's.
// The step's error says whether nothing of this code can be on the service (the kit then says
// its code opens nothing), or whether what was made with it may still be there.
QCoro::Task<std::optional<RecoveryKitStepError>> createLibraryWithKit(
    QPointer<SyncEnrollmentCoordinator> coordinator, std::uint64_t request,
    std::shared_ptr<RecoveryCodeKEKSource> kit) {
    if (!coordinator) {
        co_return RecoveryKitStepError{QStringLiteral("Sync isn't being turned on any more."),
                                       true};
    }
    const VaultManager::Source source = kit;
    const SyncEnrollmentOutcome outcome = co_await coordinator->provideRecoveryKit(source, request);
    if (outcome.kind == SyncEnrollmentOutcome::Kind::enrolled ||
        outcome.kind == SyncEnrollmentOutcome::Kind::alreadyReady) {
        co_return std::nullopt;
    }
    QString why = QStringLiteral("Sync isn't being turned on any more.");
    bool nothingLeft = true;
    if (outcome.failure) {
        const auto content = SyncEnrollmentPresentation::content(*outcome.failure);
        why = outcome.failure->detail.isEmpty() ? content.title : outcome.failure->detail;
        nothingLeft = !outcome.failure->unlockWrapMayRemain;
    }
    co_return RecoveryKitStepError{why, nothingLeft};
}

}  // namespace

RecoveryKitEnrollmentWindow::RecoveryKitEnrollmentWindow(SyncEnrollmentCoordinator& coordinator,
                                                         const QString& accountEmail,
                                                         QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      m_coordinator(&coordinator),
      m_request(coordinator.recoveryKitRequest()),
      m_model(new RecoveryKitModel(this)) {
    setObjectName(QStringLiteral("recoveryKitEnrollmentWindow"));
    setWindowTitle(QStringLiteral("Recovery Kit"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_model->setCapture([](TelemetryEvent) {});
    m_model->setEnroll([coordinator = m_coordinator,
                        request = m_request](std::shared_ptr<RecoveryCodeKEKSource> kit) {
        return createLibraryWithKit(coordinator, request, std::move(kit));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* host = new RecoveryKitOfferHost(
        m_model, [this] { close(); }, this);
    m_section = host->section();
    layout->addWidget(host);
    setFixedSize(500, 560);
    const QString account =
        accountEmail.isEmpty() ? QString::fromLatin1(recovery_kit::unknownAccount) : accountEmail;
    if (!m_model->startEnrollmentKit(account) && m_coordinator) {
        m_coordinator->declineRecoveryKit(m_request);
    }
}

RecoveryKitEnrollmentWindow::~RecoveryKitEnrollmentWindow() {
    // Gone before the code was typed back: the run does not wait for it any longer.
    if (m_coordinator) {
        m_coordinator->declineRecoveryKit(m_request);
    }
}

void RecoveryKitEnrollmentWindow::closeEvent(QCloseEvent* event) {
    using Kind = RecoveryKitFlow::Stage::Kind;
    // The library is being created with this code: the card stays until it says how that went.
    if (m_model->flow() && m_model->flow()->stage.kind == Kind::enrolling) {
        event->ignore();
        return;
    }
    if (m_coordinator) {
        m_coordinator->declineRecoveryKit(m_request);
    }
    event->accept();
}

RecoveryKitEnrollmentWindow* RecoveryKitEnrollmentWindow::current() {
    return enrollmentWindowSlot().data();
}

RecoveryKitEnrollmentWindow* RecoveryKitEnrollmentWindow::present(
    SyncEnrollmentCoordinator& coordinator, const QString& accountEmail) {
    if (RecoveryKitEnrollmentWindow* old = current()) {
        old->close();
    }
    auto* window = new RecoveryKitEnrollmentWindow(coordinator, accountEmail);
    enrollmentWindowSlot() = window;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace vivevod

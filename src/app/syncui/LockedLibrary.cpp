/*
 * Shows what a person can do while the library is locked or sync isn't set up, and carries out the
 * choice. The section builds its content from the session's state, the model's recovery entry and
 * the enrollment phase, and builds it anew whenever one of them signals a change. Button presses
 * go from the locked-library card to the model, and from the enrollment card to the coordinator.
 * Their effects come back as signals and not as return values, so the views hold no state to keep
 * in step.
 */
#include "LockedLibrary.h"

#include "RecoveryKitOffer.h"
#include "SyncUiLogging.h"
#include "SyncUiWidgets.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace vivevod {

namespace {

// The session is held weakly until the attempt starts and strongly while it runs, so an entry left
// open doesn't keep the session alive, but an unlock under way does. If the session is already
// gone, the answer is a default-constructed outcome.
QCoro::Task<RecoveryCodeUnlockOutcome> attemptRecoveryUnlock(std::weak_ptr<SyncSession> session,
                                                             RecoveryCode code) {
    const auto live = session.lock();
    if (!live) {
        co_return RecoveryCodeUnlockOutcome{};
    }
    co_return co_await live->unlockWithRecoveryCode(std::move(code));
}

}  // namespace

// Without a given flow, enrollment starts on the shared coordinator, so the flow can be called
// later without a null test. The session may be null; the methods here check for it.
LockedLibraryModel::LockedLibraryModel(std::shared_ptr<SyncSession> session,
                                       std::function<void()> enrollmentFlow, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_enrollmentFlow(std::move(enrollmentFlow)) {
    if (!m_enrollmentFlow) {
        m_enrollmentFlow = [] { SyncEnrollmentCoordinator::shared().begin(); };
    }
}

// Lists the kinds in the order of the bootstrap's wraps and keeps duplicates: two wraps of one
// kind give two entries. The list is empty without a session or before a bootstrap is there.
QStringList LockedLibraryModel::wrapKinds() const {
    QStringList kinds;
    if (m_session && m_session->bootstrap()) {
        for (const sync::SyncKeyWrapRecord& wrap : m_session->bootstrap()->wraps) {
            kinds << wrap.kind;
        }
    }
    return kinds;
}

// Compares pointers and not contents, so a newly made entry always counts as a change. Passing
// null closes the entry and brings the cards back at the next rebuild.
void LockedLibraryModel::setRecoveryEntry(std::shared_ptr<RecoveryCodeEntryModel> entry) {
    if (entry != m_recoveryEntry) {
        m_recoveryEntry = std::move(entry);
        emit recoveryEntryChanged();
    }
}

void LockedLibraryModel::perform(LockedLibraryAction action) {
    switch (action) {
        case LockedLibraryAction::unlockWithPasskey:
            if (m_session) {
                m_session->unlock(VaultKEKKind::passkeyPRF);
            }
            break;
        case LockedLibraryAction::enterRecoveryCode: {
            std::weak_ptr<SyncSession> session = m_session;
            auto attempt = [session](RecoveryCode code) {
                return attemptRecoveryUnlock(session, std::move(code));
            };
            // The entry closes only itself: a finish arriving after a newer entry was opened
            // leaves that one open.
            auto id = std::make_shared<QUuid>();
            // The finish callback needs the entry's id, which exists only once the entry is built.
            // Both therefore share a slot that is filled right after construction. Capturing the
            // entry itself instead would make it own itself through its callback and never be
            // freed. The model is held through a QPointer, so a finish after its destruction does
            // nothing.
            auto entry = std::make_shared<RecoveryCodeEntryModel>(
                std::move(attempt), [weak = QPointer<LockedLibraryModel>(this), id] {
                    if (weak && weak->recoveryEntry() && weak->recoveryEntry()->id() == *id) {
                        weak->setRecoveryEntry(nullptr);
                    }
                });
            *id = entry->id();
            setRecoveryEntry(std::move(entry));
            break;
        }
        case LockedLibraryAction::checkAgain:
            if (m_session) {
                m_session->refresh();
            }
            break;
        case LockedLibraryAction::enableSync:
            qCInfo(lcLockedLibrary, "enrollment requested from the locked-library screen");
            m_enrollmentFlow();
            break;
    }
}

QString LockedLibraryView::title(LockedLibraryAction action) {
    switch (action) {
        case LockedLibraryAction::unlockWithPasskey:
            return QStringLiteral("Unlock with a passkey");
        case LockedLibraryAction::enterRecoveryCode:
            return QStringLiteral("Enter a recovery code");
        case LockedLibraryAction::checkAgain:
            return QStringLiteral("Check again");
        case LockedLibraryAction::enableSync:
            return QStringLiteral("Set up sync");
    }
    return {};
}

LockedLibraryView::LockedLibraryView(const LockedLibraryPresentation& presentation, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    // Only the not-enrolled kind gets the cloud; every other kind shows the lock.
    const syncui::CardSymbol symbol =
        presentation.kind == LockedLibraryPresentation::Kind::notEnrolled
            ? syncui::CardSymbol::cloud
            : syncui::CardSymbol::lock;
    layout->addWidget(syncui::cardHeader(symbol, presentation.title, presentation.statusLine,
                                         presentation.isBusy, presentation.detailLine, this));
    QLabel* message = syncui::secondaryText(presentation.message, 1.0, this);
    message->setObjectName(QStringLiteral("message"));
    layout->addWidget(message);
    if (!presentation.actions.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // The first action gets the prominent button, so the presentation's order sets the
        // emphasis.
        for (int i = 0; i < presentation.actions.size(); ++i) {
            const LockedLibraryAction action = presentation.actions[i];
            QPushButton* button = syncui::rowButton(title(action), i == 0, this);
            connect(button, &QPushButton::clicked, this, [this, action] { emit perform(action); });
            row->addWidget(button);
        }
        row->addStretch(1);
        layout->addLayout(row);
    }
    setMinimumWidth(360);
    setMaximumWidth(420);
    setAccessibleName(presentation.title + QStringLiteral(". ") + presentation.statusLine);
}

QString SyncEnrollmentView::title(SyncEnrollmentAction action) {
    switch (action) {
        case SyncEnrollmentAction::tryAgain:
            return QStringLiteral("Try Again");
        case SyncEnrollmentAction::notNow:
            return QStringLiteral("Not Now");
        case SyncEnrollmentAction::done:
            return QStringLiteral("Done");
        case SyncEnrollmentAction::saveRecoveryKit:
            return QStringLiteral("Save a Recovery Kit");
        case SyncEnrollmentAction::unlockLibrary:
            return QStringLiteral("Unlock This Computer");
        case SyncEnrollmentAction::checkAgain:
            return QStringLiteral("Check Again");
        case SyncEnrollmentAction::signIn:
            return QStringLiteral("Sign In");
    }
    return {};
}

// The recovery kit callback is copied into each button's handler, so it stays usable after the
// constructor returns. It may be empty; the action is then just passed on.
SyncEnrollmentView::SyncEnrollmentView(const SyncEnrollmentPresentation& presentation,
                                       std::function<void()> offerRecoveryKit, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* title = syncui::scaledText(presentation.title, 1.0, QFont::Medium, this);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title);
    if (presentation.isBusy) {
        header->addWidget(new syncui::BusyIndicator(this));
    }
    header->addStretch(1);
    layout->addLayout(header);
    QLabel* message = syncui::secondaryText(presentation.message, 0.85, this);
    message->setObjectName(QStringLiteral("message"));
    layout->addWidget(message);
    if (!presentation.actions.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // The first action is prominent unless it is the recovery kit, in which case no button is:
        // tryAgain, notNow stresses tryAgain, while saveRecoveryKit, done stresses neither.
        const SyncEnrollmentAction first = presentation.actions.first();
        for (const SyncEnrollmentAction action : presentation.actions) {
            const bool prominent =
                action == first && first != SyncEnrollmentAction::saveRecoveryKit;
            // The class name is needed here because the local label called title hides the
            // function.
            QPushButton* button =
                syncui::rowButton(SyncEnrollmentView::title(action), prominent, this);
            // The kit is offered before the action is emitted, and the action is emitted in either
            // case, so the coordinator learns of this choice like any other.
            connect(button, &QPushButton::clicked, this, [this, action, offerRecoveryKit] {
                if (action == SyncEnrollmentAction::saveRecoveryKit && offerRecoveryKit) {
                    offerRecoveryKit();
                }
                emit perform(action);
            });
            row->addWidget(button);
        }
        row->addStretch(1);
        layout->addLayout(row);
    }
    setMinimumWidth(360);
    setMaximumWidth(420);
}

LockedLibrarySection::LockedLibrarySection(LockedLibraryModel* model,
                                           SyncEnrollmentCoordinator* enrollment, QWidget* parent)
    : QWidget(parent), m_model(model), m_enrollment(enrollment) {
    // Must be set before the first rebuild below, which hands a copy to the enrollment view. A
    // view already built keeps the copy it was given.
    offerRecoveryKit = [] { RecoveryKitOfferWindow::show(); };
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Changes arrive while a button of the old content is still handling its click: the
    // rebuild waits for the next turn.
    auto later = [this] { QTimer::singleShot(0, this, &LockedLibrarySection::rebuild); };
    connect(model, &LockedLibraryModel::recoveryEntryChanged, this, later);
    // The session is taken from the model once, here, and may be null; then only the recovery
    // entry and the enrollment cause rebuilds.
    if (const auto& session = model->session()) {
        connect(session.get(), &SyncSession::stateChanged, this, later);
        connect(session.get(), &SyncSession::bootstrapChanged, this, later);
    }
    if (enrollment) {
        connect(enrollment, &SyncEnrollmentCoordinator::phaseChanged, this, later);
    }
    // The first build can run at once, since there is no old content whose button might still be
    // handling a click.
    rebuild();
}

// Throws the old content away and builds it again from current values, so it doesn't matter which
// signal asked for it or how many came together.
void LockedLibrarySection::rebuild() {
    if (m_content) {
        // The old content is deleted only later, so it is hidden now to keep it from showing
        // beside the new one. Its cards are its children and go with it.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (!m_model) {
        return;
    }
    m_content = new QWidget(this);
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // An open recovery entry takes the whole section: neither the locked-library card nor the
    // enrollment card is built until it closes.
    if (const auto& entry = m_model->recoveryEntry()) {
        stack->addWidget(new RecoveryCodeEntrySection(entry, m_content));
    } else {
        const auto& session = m_model->session();
        // Without a session a default state stands in, so the presentation still decides what to
        // show.
        const SyncSessionState state = session ? session->state() : SyncSessionState{};
        if (const auto card = LockedLibraryPresentation::make(state, m_model->wrapKinds(), now())) {
            auto* view = new LockedLibraryView(*card, m_content);
            connect(view, &LockedLibraryView::perform, m_model.data(),
                    &LockedLibraryModel::perform);
            stack->addWidget(view);
        }
        // Both cards may be there at once, with the enrollment card below. Either can also be
        // missing, since each presentation may yield nothing; with neither, only the stretch
        // remains.
        if (m_enrollment) {
            if (const auto flow = SyncEnrollmentPresentation::of(m_enrollment->phase())) {
                auto* view = new SyncEnrollmentView(*flow, offerRecoveryKit, m_content);
                connect(view, &SyncEnrollmentView::perform, m_enrollment.data(),
                        &SyncEnrollmentCoordinator::perform);
                stack->addWidget(view);
            }
        }
    }
    // Takes up the spare height, so the cards stay at the top.
    stack->addStretch(1);
    m_layout->addWidget(m_content);
    m_content->show();
}

}  // namespace vivevod

/*
 * Ties one window's chip model to the chip view and feeds them the window's document. The
 * constructor wires the model to two replaceable probes and hands the view its collaborators.
 * attach builds the standard set, gives the host to the status bar, then passes the document's id
 * and path through the bar, at once and again on each of two session signals. showDocument takes a
 * new identity into the model by stopping it, swapping id and path and running it again.
 */
#include "SyncStatusChipHost.h"

#include "docsync/SyncDocumentSyncOptOut.h"
#include "editor/chrome/StatusBarView.h"
#include "window/ContentView.h"
#include "window/DocumentSession.h"

#include "AuthCoordinator.h"
#include "platform/DesktopAppearance.h"
#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"

#include <QUrl>

namespace vivevod {

SyncStatusChipHost::SyncStatusChipHost(SyncStatusChipModel::Inputs inputs, SyncSignals* syncSignals,
                                       SyncStatusChipCollaborators collaborators, QObject* parent)
    : QObject(parent),
      m_unsynced(std::make_shared<UnsyncedLocalChangesProbe>()),
      m_wrongEnvironment(std::make_shared<WrongEnvironmentProbe>()) {
    // The probes are read through the host, so a bar that attaches its own is read from then on.
    inputs.hasUnsyncedLocalChanges = [this] { return m_unsynced->read && m_unsynced->read(); };
    inputs.wrongEnvironment = [this]() -> std::optional<SyncEnvironment> {
        return m_wrongEnvironment->read ? m_wrongEnvironment->read() : std::nullopt;
    };
    m_model = new SyncStatusChipModel(std::move(inputs), syncSignals, this);
    // The view starts without a parent, unlike the model, which the host owns as a child. Placing
    // the view in a bar gives it one, and the destructor goes by that.
    m_view = new SyncStatusChipView(m_model, std::move(collaborators));
}

SyncStatusChipHost::~SyncStatusChipHost() {
    m_model->stop();
    // A chip never placed in a bar is the host's own.
    if (m_view && !m_view->parent()) {
        delete m_view;
    }
}

QWidget* SyncStatusChipHost::widget() {
    return m_view;
}

void SyncStatusChipHost::attachProbes(std::shared_ptr<UnsyncedLocalChangesProbe> unsynced,
                                      std::shared_ptr<WrongEnvironmentProbe> wrongEnvironment) {
    // A null argument keeps the probe already in place, so both pointers stay non-null, as the
    // constructor's lambdas require. The nudge comes after both swaps.
    if (unsynced) {
        m_unsynced = std::move(unsynced);
    }
    if (wrongEnvironment) {
        m_wrongEnvironment = std::move(wrongEnvironment);
    }
    m_model->nudge();
}

void SyncStatusChipHost::showDocument(const SyncChipIdentity& identity) {
    std::optional<QString> path;
    if (identity.url) {
        path = identity.url->isLocalFile() ? identity.url->toLocalFile() : identity.url->toString();
    }
    // Id and path change while the model is stopped, so it doesn't run with one document's id and
    // another's path.
    m_model->stop();
    m_model->setDocId(identity.docId);
    m_model->setDocumentURL(path);
    m_model->run();
}

SyncStatusChipHost* SyncStatusChipHost::attach(ContentView& view) {
    DocumentSession* session = &view.session();
    // The guard turns null when the session is destroyed; later callbacks then do nothing or
    // answer false.
    QPointer<DocumentSession> guard(session);
    auto collaborators = SyncStatusChipCollaborators::standard(
        [](const QString& path) { SyncDocumentSyncOptOut::add(path, UserDefaults::standard()); },
        [guard](bool optOut) {
            if (guard) {
                guard->setSyncOptOutBeforeSave(optOut);
            }
        },
        [] { return AuthCoordinator::shared().state().isSignedIn(); },
        [] { AuthCoordinator::shared().beginBrowserSignIn(false, std::nullopt); });
    auto* host = new SyncStatusChipHost(
        SyncStatusChipModel::standardInputs(
            {}, {}, [guard] { return guard && guard->syncOptOutBeforeSave(); }),
        &SyncSignals::shared(), std::move(collaborators), &view);
    QObject::connect(&DesktopAppearance::shared(), &DesktopAppearance::motionPreferenceChanged,
                     host->view(), &SyncStatusChipView::applyMotion);
    StatusBarView* bar = view.statusBar();
    bar->setSyncChip(host);
    const auto update = [bar, guard] {
        if (!guard) {
            return;
        }
        const std::optional<QString> path = guard->loadedURL();
        bar->setDocument(SyncChipIdentity{
            guard->syncDocId(), path ? std::optional(QUrl::fromLocalFile(*path)) : std::nullopt});
    };
    QObject::connect(session, &DocumentSession::loadedURLChanged, host, update);
    QObject::connect(session, &DocumentSession::documentStateChanged, host, update);
    // Covers a document that was loaded before the signals were connected.
    update();
    return host;
}

}  // namespace vivevod

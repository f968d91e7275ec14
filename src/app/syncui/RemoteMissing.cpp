/*
 * Carries out the two ways forward for a file whose cloud copy is not usable here: upload it as a
 * new document, or stop syncing it. The model holds each as an effect, a function whose task
 * yields an error or nothing, and puts both through one routine that refuses overlap, waits, and
 * turns the result into a sentence. The panels build their text once; when the model reports a
 * change they update the buttons' enabled state and the outcome line. After a success, the press
 * that started the action calls the nudge. Panels hold the model weakly, so it may go before them.
 */
#include "RemoteMissing.h"

#include "SyncUiDocumentSync.h"
#include "SyncUiLogging.h"
#include "SyncUiWidgets.h"

#include "docsync/SyncDocumentSyncOptOut.h"

#include "platform/UserDefaults.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vivevod {

RemoteMissingModel::RemoteMissingModel(RemovableDocument document, Effect reUploadEffect,
                                       Effect unsyncEffect, QObject* parent)
    : QObject(parent),
      m_document(std::move(document)),
      m_reUpload(std::move(reUploadEffect)),
      m_unsync(std::move(unsyncEffect)) {}

void RemoteMissingModel::setWorking(bool working) {
    if (working != m_isWorking) {
        m_isWorking = working;
        emit changed();
    }
}

void RemoteMissingModel::setOutcome(std::optional<Outcome> outcome) {
    if (!(outcome == m_outcome)) {
        m_outcome = std::move(outcome);
        emit changed();
    }
}

// The checks run from specific causes to the general one. An error that sets none of the three,
// such as a missing binding committer, gets the last sentence; its technical description goes to
// the log in run(), not to the user.
QString RemoteMissingModel::failureMessage(const QString& name, const EffectError& error) {
    if (error.unbind == LocalSyncUnbinder::Failure::Kind::unsavedEditsInOpenWindow) {
        return QStringLiteral(
                   "Couldn't do that for '%1' yet — the document is open with changes "
                   "that aren't saved, and Vivevod won't rewrite the file underneath "
                   "them. Every word is safe. Save it, then try again.")
            .arg(name);
    }
    if (error.commit == DocumentBindingCommitting::Failure::vaultUnavailable) {
        return QStringLiteral(
                   "Sync isn't ready just now, so '%1' couldn't be re-uploaded. Every "
                   "word is safe in the file on this computer. Try again in a moment.")
            .arg(name);
    }
    if (error.noLocalFile) {
        return QStringLiteral("There's no copy of '%1' on this computer to work with.").arg(name);
    }
    return QStringLiteral(
               "Couldn't finish that for '%1'. Every word is safe in the file on this "
               "computer. Try again in a moment.")
        .arg(name);
}

RemoteMissingModel::~RemoteMissingModel() {
    // run() takes a missing result from settle() as the sign to leave this object alone, so the
    // runs have to be ended before the members go.
    m_runs.end();
}

namespace {

// Runs an action's effect while holding it (and what it holds) until it has finished: the model
// may be gone by then.
QCoro::Task<std::optional<RemoteMissingModel::EffectError>> heldPanelEffect(
    RemoteMissingModel::Effect effect, RemovableDocument document) {
    co_return co_await effect(std::move(document));
}

}  // namespace

QCoro::Task<> RemoteMissingModel::reUpload() {
    // The arguments are named first: GCC 12 destroys temporaries of a co_await operand twice.
    QString label = QStringLiteral("re-upload");
    // A copy, because run() consumes the effect it is given; m_reUpload stays in place for another
    // try.
    Effect effect = m_reUpload;
    Outcome success{Outcome::Kind::reUploaded,
                    QStringLiteral("'%1' is uploading again as a fresh copy to Vivevod's servers. "
                                   "Every word is safe in the file on this computer; the status "
                                   "will show it's up to date once it lands.")
                        .arg(m_document.name)};
    co_await run(std::move(label), std::move(effect), std::move(success));
}

QCoro::Task<> RemoteMissingModel::unsync() {
    QString label = QStringLiteral("un-sync");
    Effect effect = m_unsync;
    Outcome success{Outcome::Kind::unsynced,
                    QStringLiteral("'%1' is no longer syncing — it stays just on this computer "
                                   "now, and the errors stop. Every word is safe in the file. You "
                                   "can turn syncing back on whenever you like.")
                        .arg(m_document.name)};
    co_await run(std::move(label), std::move(effect), std::move(success));
}

// Shared path of both actions: refuse if busy, mark working and clear the old outcome, wait for
// the effect, publish the result, mark idle. The parameters are taken by value so that the
// coroutine's frame owns them across the wait.
QCoro::Task<> RemoteMissingModel::run(QString label, Effect effect, Outcome success) {
    // No suspension lies between this test and setWorking(true), so on the main thread two calls
    // can't both pass. A refused call replaces the outcome with the busy sentence, and the running
    // one writes its own over that at the end.
    if (m_isWorking) {
        setOutcome(
            Outcome{Outcome::Kind::failed, DocumentRemovalModel::busyMessage(m_document.name)});
        co_return;
    }
    setWorking(true);
    setOutcome(std::nullopt);
    const RemovableDocument document = m_document;
    // Starts as a failure, so a model built without an effect ends in the general failure sentence
    // and not in a false success. An effect that runs overwrites it.
    std::optional<EffectError> error = EffectError{{}, {}, false, QStringLiteral("no effect")};
    if (effect) {
        // Two optionals are nested here. The outer one is empty when the runs were ended; the
        // model may then be destroyed, so nothing below may run. The inner one is empty when the
        // effect succeeded.
        auto settled = co_await m_runs.settle(heldPanelEffect(std::move(effect), document));
        if (!settled) {
            co_return;
        }
        error = std::move(*settled);
    }
    if (error) {
        qCCritical(lcRemoteMissing, "remote-missing %s failed for %s: %s", qUtf8Printable(label),
                   qUtf8Printable(document.docId), qUtf8Printable(error->description));
        setOutcome(Outcome{Outcome::Kind::failed, failureMessage(document.name, *error)});
    } else {
        setOutcome(std::move(success));
    }
    // Comes after the outcome, so the result is already on the panel when the buttons are enabled
    // again.
    setWorking(false);
}

namespace {

// The steps of a fresh upload, in the order they depend on each other: a failed step returns its
// error and leaves the later ones undone, and an empty optional means success. Parameters are
// taken by value because the coroutine outlives the lambda call that starts it.
QCoro::Task<std::optional<RemoteMissingModel::EffectError>> reUploadFresh(
    LocalSyncUnbinder unbinder, std::shared_ptr<DocumentBindingCommitting> committer,
    std::shared_ptr<AbandonedUploadResolving> resolver, RemovableDocument document) {
    using Error = RemoteMissingModel::EffectError;
    // Checked before anything is changed, as the commit below needs the path.
    if (!document.localFilePath) {
        co_return Error{{}, {}, true, QStringLiteral("noLocalFile")};
    }
    // Comes before the commit so that the old binding is gone when the new one is made. The
    // failure kind travels on, which lets failureMessage() recognise unsaved edits in an open
    // window.
    if (const auto unbound = unbinder.unbind(document); !unbound) {
        co_return Error{unbound.error().kind, {}, false, unbound.error().description()};
    }
    if (!committer) {
        co_return Error{{}, {}, false, QStringLiteral("no binding committer on this computer")};
    }
    const auto committed = co_await committer->commit(*document.localFilePath);
    if (!committed) {
        co_return Error{{}, committed.error().first, false, committed.error().second};
    }
    // Done after the commit has succeeded, so a failed re-upload leaves the opt-out entry as it
    // was.
    SyncDocumentSyncOptOut::remove(*document.localFilePath, UserDefaults::standard());
    if (resolver) {
        // This is still the old document's id: the commit is handed just the path, and this copy
        // of the document was taken before it.
        co_await resolver->resolveAbandoned(document.docId);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<RemoteMissingModel::EffectError>> unsyncHere(
    LocalSyncUnbinder unbinder, std::shared_ptr<AbandonedUploadResolving> resolver,
    RemovableDocument document) {
    using Error = RemoteMissingModel::EffectError;
    // No check for a local file comes first, unlike in the re-upload; a refusal by the unbinder is
    // passed on with its kind.
    if (const auto unbound = unbinder.unbind(document); !unbound) {
        co_return Error{unbound.error().kind, {}, false, unbound.error().description()};
    }
    if (resolver) {
        co_await resolver->resolveAbandoned(document.docId);
    }
    co_return std::nullopt;
}

// The panels' outcome line, with a mark by its case.
void showOutcome(QLabel* line, const std::optional<RemoteMissingModel::Outcome>& outcome) {
    // Hidden as well as cleared, because a hidden line takes no room in the panel's layout.
    if (!outcome) {
        line->clear();
        line->setVisible(false);
        return;
    }
    using Kind = RemoteMissingModel::Outcome::Kind;
    const QString mark =
        outcome->kind == Kind::failed ? QStringLiteral("⚠ ") : QStringLiteral("✓ ");
    line->setText(mark + outcome->sentence);
    line->setVisible(true);
}

QLabel* panelTitle(const QString& name, QWidget* parent) {
    QLabel* title = syncui::scaledText(name, 1.35, QFont::Normal, parent);
    // Starting from the label's own font keeps the 1.35 scale; just the family changes.
    QFont serif = title->font();
    serif.setFamilies({QStringLiteral("serif")});
    title->setFont(serif);
    return title;
}

// A press runs the action and asks for a fresh look when it succeeded.
void connectAction(QPushButton* button, QPointer<RemoteMissingModel> model, bool reUpload,
                   std::function<void()> nudge) {
    // The coroutine is a lambda without captures that gets its state as parameters. Parameters are
    // kept in the coroutine's frame, while captures would live in the lambda object, which is gone
    // once the click handler returns. The button is the connection's context, so the connection
    // ends with it.
    QObject::connect(button, &QPushButton::clicked, button, [model, reUpload, nudge] {
        [](QPointer<RemoteMissingModel> m, bool up, std::function<void()> n) -> QCoro::Task<> {
            if (!m) {
                co_return;
            }
            if (up) {
                co_await m->reUpload();
            } else {
                co_await m->unsync();
            }
            using Kind = RemoteMissingModel::Outcome::Kind;
            const Kind wanted = up ? Kind::reUploaded : Kind::unsynced;
            // The model is tested again because it may have gone during the wait. The nudge needs
            // the very kind this press asked for: a press refused as busy leaves failed behind and
            // does not nudge.
            if (m && m->outcome() && m->outcome()->kind == wanted && n) {
                n();
            }
        }(model, reUpload, nudge);
    });
}

}  // namespace

RemoteMissingModel::Effect RemoteMissingModel::reUploadAsFreshCopy(
    LocalSyncUnbinder unbinder, std::shared_ptr<DocumentBindingCommitting> committer,
    std::shared_ptr<AbandonedUploadResolving> resolver) {
    // The live committer is looked up when the effect is made, not at the press; reUploadFresh()
    // still checks for none.
    if (!committer) {
        committer = SyncBindingCommitterBinding::live();
    }
    // The captures are copied into the call, so the same effect can run again after a failure.
    return [unbinder, committer, resolver](RemovableDocument document) {
        return reUploadFresh(unbinder, committer, resolver, std::move(document));
    };
}

RemoteMissingModel::Effect RemoteMissingModel::unsyncLocally(
    LocalSyncUnbinder unbinder, std::shared_ptr<AbandonedUploadResolving> resolver) {
    return [unbinder, resolver](RemovableDocument document) {
        return unsyncHere(unbinder, resolver, std::move(document));
    };
}

RemoteMissingView::RemoteMissingView(RemoteMissingModel* model, bool canReUpload,
                                     std::function<void()> nudge, QWidget* parent)
    : QWidget(parent), m_model(model) {
    const RemovableDocument& document = model->document();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    header->addWidget(panelTitle(document.name, this));
    header->addWidget(
        syncui::secondaryText(QStringLiteral("Not in this account's cloud library"), 0.95, this));
    header->addWidget(syncui::secondaryText(document.hasLocalFile()
                                                ? QStringLiteral("On this computer")
                                                : QStringLiteral("Not on this computer"),
                                            0.95, this));
    layout->addLayout(header);
    layout->addWidget(syncui::secondaryText(
        QStringLiteral("This script's cloud copy was removed, or it's synced by a different "
                       "Vivevod account. Every word is safe in the file on this computer — "
                       "nothing is lost. Uploading creates a fresh copy under the account you're "
                       "signed in to."),
        1.0, this));
    // Settled when the panel is built: refresh() does not add the button later, so a panel opened
    // without a connection has to be built anew to offer it.
    if (canReUpload) {
        QPushButton* upload = syncui::rowButton(QStringLiteral("Upload a new copy"), true, this);
        connectAction(upload, model, true, nudge);
        m_buttons << upload;
        layout->addWidget(upload, 0, Qt::AlignLeft);
    } else {
        layout->addWidget(syncui::secondaryText(
            QStringLiteral("Re-uploading needs a connection to Vivevod — it'll be available once "
                           "sync is ready."),
            0.85, this));
    }
    // Un-syncing does not depend on canReUpload, so this button is there in both cases.
    QPushButton* unsync =
        syncui::rowButton(QStringLiteral("Un-sync (keep just on this computer)"), false, this);
    connectAction(unsync, model, false, nudge);
    m_buttons << unsync;
    layout->addWidget(unsync, 0, Qt::AlignLeft);
    m_outcome = syncui::scaledText(QString(), 1.0, QFont::Normal, this);
    m_outcome->setObjectName(QStringLiteral("outcome"));
    layout->addWidget(m_outcome);
    layout->addStretch(1);
    setMinimumWidth(300);
    setMaximumWidth(360);
    setAccessibleName(QStringLiteral("Not in this account's cloud library: ") + document.name);
    connect(model, &RemoteMissingModel::changed, this, &RemoteMissingView::refresh);
    // Brings a new panel in line with a model that may already be working or hold an earlier
    // outcome.
    refresh();
}

void RemoteMissingView::refresh() {
    // With the model gone the panel keeps its last look, and a press does nothing because
    // connectAction() checks the model too.
    if (!m_model) {
        return;
    }
    for (QPushButton* button : m_buttons) {
        button->setEnabled(!m_model->isWorking());
    }
    showOutcome(m_outcome, m_model->outcome());
}

WrongEnvironmentView::WrongEnvironmentView(RemoteMissingModel* model,
                                           SyncEnvironment boundEnvironment, bool canReUpload,
                                           std::function<void()> nudge, QWidget* parent)
    : QWidget(parent), m_model(model) {
    // Names the environment the file is bound to, not the one in use. A value other than prod
    // reads as development.
    const QString env = boundEnvironment == SyncEnvironment::prod ? QStringLiteral("production")
                                                                  : QStringLiteral("development");
    const RemovableDocument& document = model->document();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    header->addWidget(panelTitle(document.name, this));
    header->addWidget(syncui::secondaryText(
        QStringLiteral("Synced in %1 — not this environment").arg(env), 0.95, this));
    layout->addLayout(header);
    layout->addWidget(syncui::secondaryText(
        QStringLiteral("This script is bound to Vivevod's %1 servers, and this copy of Vivevod is "
                       "signed in to a different environment. Vivevod won't sync it here — the "
                       "document lives in the other environment, and uploading it would make a "
                       "duplicate. Every word is safe in the file on this computer.")
            .arg(env),
        1.0, this));
    // Starts the same reUpload() action as the missing-copy panel. There is no un-sync button
    // here, so with canReUpload false the panel is text alone and m_buttons stays empty.
    if (canReUpload) {
        QPushButton* upload =
            syncui::rowButton(QStringLiteral("Sync to this environment"), true, this);
        connectAction(upload, model, true, nudge);
        m_buttons << upload;
        layout->addWidget(upload, 0, Qt::AlignLeft);
    } else {
        layout->addWidget(syncui::secondaryText(
            QStringLiteral("Syncing it here needs a connection to Vivevod — it'll be available "
                           "once sync is ready."),
            0.85, this));
    }
    m_outcome = syncui::scaledText(QString(), 1.0, QFont::Normal, this);
    m_outcome->setObjectName(QStringLiteral("outcome"));
    layout->addWidget(m_outcome);
    layout->addStretch(1);
    setMinimumWidth(300);
    setMaximumWidth(360);
    setAccessibleName(QStringLiteral("Synced in another environment: ") + document.name);
    connect(model, &RemoteMissingModel::changed, this, &WrongEnvironmentView::refresh);
    refresh();
}

void WrongEnvironmentView::refresh() {
    if (!m_model) {
        return;
    }
    for (QPushButton* button : m_buttons) {
        button->setEnabled(!m_model->isWorking());
    }
    showOutcome(m_outcome, m_model->outcome());
}

}  // namespace vivevod

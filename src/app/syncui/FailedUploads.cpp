/*
 * Carries uploads the outbox gave up on from loading to a drawn card, and the card's buttons back
 * to actions. The model turns the loaded uploads into a presentation and signals when that, the
 * retry flag or the refusals change. The section answers a signal by building a fresh view from
 * the model's current values, and the view sends a pressed button's action to the model's perform.
 * Retry and dismiss both end with a reload, so the card follows what is still abandoned.
 * Asynchronous work holds its own copies, because it may outlast the model.
 */
#include "FailedUploads.h"

#include "SyncUiDocumentSync.h"
#include "SyncUiLogging.h"
#include "SyncUiWidgets.h"

#include "docsync/SyncDocumentSyncOptOut.h"

#include "documents/FileManagerReveal.h"

#include "platform/UserDefaults.h"
#include "project/FolFile.h"
#include "project/SyncContentHash.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace vivevod {

// Reports the first rule that fails, or nothing when both pass. It judges the bytes it is handed
// and doesn't read the file again; retryDocuments queues those same bytes, so what was checked is
// what gets sent.
FailedUploadRetryCheck standardFailedUploadRetryCheck() {
    return [](const QString& docId, const QString& name, const QString& path,
              const QByteArray& bytes) -> std::optional<QString> {
        const auto file = FolFile::decode(bytes);
        // The order matters, since each test makes the next dereference valid. Bytes that don't
        // decode, a file with no sync metadata and a file bound to another document share one
        // answer: a file carrying docId "B" is refused when "A" is retried.
        if (!file || !file->metadata.sync || file->metadata.sync->docId != docId) {
            return QStringLiteral(
                       "'%1' is no longer linked to this document in sync, so it "
                       "wasn't uploaded.")
                .arg(name);
        }
        // This rule goes by path, while the one above goes by the file's content, so a correctly
        // linked file can still be refused here.
        if (SyncDocumentSyncOptOut::contains(path, UserDefaults::standard())) {
            return QStringLiteral(
                       "'%1' is kept off sync on this computer, so it wasn't "
                       "uploaded.")
                .arg(name);
        }
        return std::nullopt;
    };
}

// Fills in the three callbacks that are later called without a null test. The loader, reader, sink
// and resolver may stay empty, and the methods that use them test for that.
FailedUploadModel::FailedUploadModel(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)) {
    if (!m_inputs.now) {
        m_inputs.now = [] { return QDateTime::currentDateTime(); };
    }
    if (!m_inputs.retryCheck) {
        m_inputs.retryCheck = standardFailedUploadRetryCheck();
    }
    if (!m_inputs.reveal) {
        m_inputs.reveal = [](const QString& path) { FileManagerReveal::showItem(path); };
    }
}

FailedUploadModel::~FailedUploadModel() {
    m_runs.end();
}

// Signals only a real change, so a reload that gives an equal presentation doesn't make the
// section rebuild its card.
void FailedUploadModel::setPresentation(std::optional<FailedUploadPresentation> presentation) {
    if (!(presentation == m_presentation)) {
        m_presentation = std::move(presentation);
        emit presentationChanged();
    }
}

void FailedUploadModel::setRetrying(bool retrying) {
    if (retrying != m_isRetrying) {
        m_isRetrying = retrying;
        emit isRetryingChanged();
    }
}

// Replaces the whole list, so a retry that refuses nothing clears the sentences left by the one
// before.
void FailedUploadModel::setRefusals(QStringList refusals) {
    if (refusals != m_refusals) {
        m_refusals = std::move(refusals);
        emit refusalsChanged();
    }
}

void FailedUploadModel::setSignInFlow(std::function<void()> flow) {
    m_signInFlow = std::move(flow);
}

namespace {

// Queues each shown document's file again, unless it no longer qualifies, and sends what is due;
// gives the sentences of the files it refused. Holds everything it uses.
QCoro::Task<QStringList> retryDocuments(
    FailedUploadPresentation shown, std::shared_ptr<SnapshotEnqueueing> sink,
    std::shared_ptr<AbandonedUploadResolving> resolver,
    std::function<std::expected<QByteArray, QString>(const QString& path)> readFile,
    FailedUploadRetryCheck check) {
    QStringList refusals;
    // Documents are handled one by one, and a failure skips only its own. With A lacking a path, B
    // refused and C fine, C alone is queued and resolved, the result holds B's sentence, and A and
    // B keep their abandoned uploads.
    for (const FailedUploadPresentation::Document& document : shown.documents) {
        if (!document.filePath) {
            continue;
        }
        // A missing reader is turned into an ordinary read error, so it takes the same path as an
        // unreadable file: logged and skipped, but not added to the refusals the user sees.
        const auto bytes =
            readFile
                ? readFile(*document.filePath)
                : std::expected<QByteArray, QString>(std::unexpected(QStringLiteral("no reader")));
        if (!bytes) {
            qCCritical(lcFailedUploads, "retry re-snapshot failed for %s: %s",
                       qUtf8Printable(document.docId), qUtf8Printable(bytes.error()));
            continue;
        }
        // The file must still be this document's and still be synced; otherwise nothing of it
        // is sent and its abandoned upload stays listed.
        if (const auto refused = check(document.docId, document.name, *document.filePath, *bytes)) {
            qCWarning(lcFailedUploads, "retry of %s refused: the file no longer qualifies",
                      qUtf8Printable(document.docId));
            refusals << *refused;
            continue;
        }
        // The marker is computed from the same bytes that are queued next, so the two can't
        // describe different states of the file.
        const std::optional<QString> marker = SyncContentHash::markerForPlaintext(*bytes);
        const auto queued =
            co_await syncui_engine::enqueue(sink, document.docId, *bytes, false, marker);
        if (!queued) {
            qCCritical(lcFailedUploads, "retry re-snapshot failed for %s: %s",
                       qUtf8Printable(document.docId), qUtf8Printable(queued.error()));
            continue;
        }
        // The abandoned upload is resolved only after its replacement was queued. The other order
        // could lose the entry from the list when queueing fails.
        if (resolver) {
            co_await resolver->resolveAbandoned(document.docId);
        }
    }
    // Runs once after the loop, so all files queued here are sent together; it runs even when none
    // of them was queued.
    co_await syncui_engine::drainAndRecord(sink);
    co_return refusals;
}

// Loads the abandoned uploads, holding the loader until it has.
QCoro::Task<std::vector<AbandonedUpload>> loadHeld(
    std::function<QCoro::Task<std::vector<AbandonedUpload>>()> load) {
    co_return co_await load();
}

// Resolves every abandoned upload, holding the resolver until it has.
QCoro::Task<int> resolveAll(std::shared_ptr<AbandonedUploadResolving> resolver) {
    co_return co_await resolver->resolveAllAbandoned();
}

}  // namespace

void FailedUploadModel::loadIfNeeded() {
    if (m_didBeginInitialLoad) {
        return;
    }
    // Set before the load starts, so a second call while the first is still out does nothing. It
    // is not cleared again; later loads go through reload directly.
    m_didBeginInitialLoad = true;
    // The model is passed as an argument and not captured: a coroutine keeps its parameters, while
    // the captures of this temporary lambda would be gone after the first suspension.
    [](FailedUploadModel* model) -> QCoro::Task<> { co_await model->reload(); }(this);
}

QCoro::Task<> FailedUploadModel::reload() {
    // With no loader the list stays empty, which gives no presentation and so no card.
    const auto load = m_inputs.loadAbandoned;
    std::vector<AbandonedUpload> abandoned;
    if (load) {
        auto loaded = co_await m_runs.settle(loadHeld(load));
        // An empty result means the runs were ended, as the destructor does, so the coroutine
        // leaves without touching the model.
        if (!loaded) {
            co_return;
        }
        abandoned = std::move(*loaded);
    }
    setPresentation(FailedUploadPresentation::make(abandoned, m_inputs.documentFor,
                                                   m_inputs.retryAvailable, m_inputs.now()));
}

void FailedUploadModel::perform(FailedUploadAction action) {
    switch (action) {
        case FailedUploadAction::retryNow:
            [](FailedUploadModel* model) -> QCoro::Task<> { co_await model->retryNow(); }(this);
            break;
        case FailedUploadAction::signInAgain:
            if (m_signInFlow) {
                m_signInFlow();
            } else {
                qCInfo(lcFailedUploads, "sign-in requested with no flow wired");
            }
            break;
        case FailedUploadAction::revealInFileManager:
            revealInFileManager();
            break;
        case FailedUploadAction::dismiss:
            [](FailedUploadModel* model) -> QCoro::Task<> { co_await model->dismissAll(); }(this);
            break;
    }
}

// Does nothing while another retry is running, without a card or without a sink, so a second press
// can't queue the same files twice.
QCoro::Task<> FailedUploadModel::retryNow() {
    if (m_isRetrying || !m_presentation || !m_inputs.sink) {
        co_return;
    }
    // Copies of all that the retry needs are taken before the first suspension. The presentation
    // in particular may be replaced by a reload meanwhile, and the retry must keep to the
    // documents that were shown when it began.
    const FailedUploadPresentation shown = *m_presentation;
    const std::shared_ptr<SnapshotEnqueueing> sink = m_inputs.sink;
    const std::shared_ptr<AbandonedUploadResolving> resolver = m_inputs.resolver;
    const auto readFile = m_inputs.readFile;
    const FailedUploadRetryCheck check = m_inputs.retryCheck;
    setRetrying(true);
    // The files go on being sent when the model goes first.
    const auto refusals =
        co_await m_runs.settle(retryDocuments(shown, sink, resolver, readFile, check));
    if (!refusals) {
        co_return;
    }
    // Refusals are set before the reload, and the retry flag is cleared after it, so the buttons
    // stay disabled until the list has been loaded again.
    setRefusals(*refusals);
    co_await reload();
    if (!m_runs.isEnded()) {
        setRetrying(false);
    }
}

// Only the first document, the oldest one, is shown. If it has no known file nothing happens, even
// when a later document has one.
void FailedUploadModel::revealInFileManager() {
    if (!m_presentation || m_presentation->documents.isEmpty()) {
        return;
    }
    if (const auto& path = m_presentation->documents.first().filePath) {
        m_inputs.reveal(*path);
    }
}

// Resolves all abandoned uploads the resolver holds, not just those on the card. Without a
// resolver it only clears the refusals and reloads.
QCoro::Task<> FailedUploadModel::dismissAll() {
    if (std::shared_ptr<AbandonedUploadResolving> resolver = m_inputs.resolver) {
        const auto resolved = co_await m_runs.settle(resolveAll(std::move(resolver)));
        if (!resolved) {
            co_return;
        }
    }
    setRefusals({});
    co_await reload();
}

QString FailedUploadView::title(FailedUploadAction action) {
    switch (action) {
        case FailedUploadAction::retryNow:
            return QStringLiteral("Retry");
        case FailedUploadAction::signInAgain:
            return QStringLiteral("Sign in again");
        case FailedUploadAction::revealInFileManager:
            return QStringLiteral("Show in File Manager");
        case FailedUploadAction::dismiss:
            return QStringLiteral("Dismiss");
    }
    // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new action has no label.
    return {};
}

FailedUploadView::FailedUploadView(const FailedUploadPresentation& presentation, bool isRetrying,
                                   const QStringList& refusals, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(syncui::cardHeader(syncui::CardSymbol::warning, presentation.title,
                                         presentation.statusLine, isRetrying,
                                         presentation.detailLine, this));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(4);
    rows->setContentsMargins(2, 0, 0, 0);
    for (const FailedUploadPresentation::Document& document : presentation.documents) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* icon = new syncui::CardSymbolView(syncui::CardSymbol::document, this);
        icon->setFixedSize(14, 14);
        row->addWidget(icon);
        QLabel* name = syncui::scaledText(document.name, 1.0, QFont::Medium, this);
        name->setWordWrap(false);
        name->setObjectName(QStringLiteral("documentName"));
        row->addWidget(name);
        if (document.waitedDescription) {
            QLabel* waited = syncui::secondaryText(
                QStringLiteral("waiting ") + *document.waitedDescription, 0.85, this);
            waited->setWordWrap(false);
            row->addWidget(waited);
        }
        row->addStretch(1);
        rows->addLayout(row);
    }
    layout->addLayout(rows);
    QLabel* message = syncui::secondaryText(presentation.message, 1.0, this);
    message->setObjectName(QStringLiteral("message"));
    layout->addWidget(message);
    if (!refusals.isEmpty()) {
        QLabel* refused =
            syncui::scaledText(refusals.join(QLatin1Char('\n')), 0.9, QFont::Medium, this);
        refused->setObjectName(QStringLiteral("refusals"));
        layout->addWidget(refused);
    }
    if (!presentation.actions.isEmpty()) {
        auto* rowWidget = new QWidget(this);
        rowWidget->setObjectName(QStringLiteral("actions"));
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        // The order of the actions decides the look: index 0 becomes the prominent button. The
        // action is captured by value because the presentation is only borrowed for the length of
        // the constructor.
        for (int i = 0; i < presentation.actions.size(); ++i) {
            const FailedUploadAction action = presentation.actions[i];
            QPushButton* button = syncui::rowButton(title(action), i == 0, rowWidget);
            connect(button, &QPushButton::clicked, this, [this, action] { emit perform(action); });
            row->addWidget(button);
        }
        row->addStretch(1);
        // Disabling the holder disables all its buttons at once, which is why the row has a widget
        // of its own and isn't a bare layout.
        rowWidget->setEnabled(!isRetrying);
        layout->addWidget(rowWidget);
    }
    // Wider than the other cards: four buttons with their Linux labels need the room.
    setMinimumWidth(400);
    setMaximumWidth(500);
    setAccessibleName(presentation.title + QStringLiteral(". ") + presentation.statusLine);
}

FailedUploadSection::FailedUploadSection(FailedUploadModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Rebuilding waits for the next turn of the event loop, because a signal can come from within
    // the click of a button that the rebuild would remove. The timer is tied to the section and is
    // dropped with it. Several signals in one turn cause several rebuilds, each drawing the values
    // current by then.
    auto later = [this] { QTimer::singleShot(0, this, &FailedUploadSection::rebuild); };
    connect(model, &FailedUploadModel::presentationChanged, this, later);
    connect(model, &FailedUploadModel::isRetryingChanged, this, later);
    connect(model, &FailedUploadModel::refusalsChanged, this, later);
    rebuild();
}

// Replaces the view outright instead of updating it, so the view needs no state of its own.
// Without a model or a presentation the section stays empty.
void FailedUploadSection::rebuild() {
    if (m_view) {
        // Deletion comes later, so the old view is hidden first; otherwise both cards could be
        // seen for a moment.
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    if (!m_model || !m_model->presentation()) {
        return;
    }
    m_view = new FailedUploadView(*m_model->presentation(), m_model->isRetrying(),
                                  m_model->refusals(), this);
    connect(m_view, &FailedUploadView::perform, m_model.data(), &FailedUploadModel::perform);
    m_layout->addWidget(m_view);
    m_view->show();
}

}  // namespace vivevod

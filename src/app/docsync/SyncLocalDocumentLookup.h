#pragma once

#include "project/SyncBinding.h"

#include "SyncEngine.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vivevod {

// The minimal reading of a project file's binding: {"metadata": {"projectId": "...",
// "sync": {...}}}; every other key is ignored. None when the metadata or its project id is
// missing or the binding does not read.
struct SyncBindingProbe {
    QString projectId;
    std::optional<SyncBinding> binding;
    static std::optional<SyncBindingProbe> read(const QByteArray& bytes);
};

// Finds the local file of a sync document through the identity registry and confirms it by the
// binding stored in the file. The five operations are supplied by whoever builds it; all but
// hasUnsavedEditsOnScreen (main thread only) may be called from any thread.
struct SyncLocalDocumentLookup {
    struct Found {
        QString url;
        QByteArray data;
        SyncBinding binding;
    };

    std::function<std::optional<QString>(const QString& key)> recordedURL;
    std::function<std::optional<QByteArray>(const QString& path)> readFile;
    std::function<bool(const QString& path)> hasUnsavedEditsOnScreen;
    std::function<QCoro::Task<bool>(QString docId)> hasQueuedSnapshot;
    std::function<bool()> isMainThreadBlocked;

    // Tries the document id, then "syncdoc:" + the id. Never fails; logs nothing.
    std::optional<Found> find(const QString& docId) const;
};

// The engine's view of a document's local file: its current bytes and content marker, and
// where it stands on the version chain. Called on the engine's thread; the window is asked on
// the main thread only, and never while a bounded main-thread wait is running.
class SyncLocalDocumentProviders final : public sync::LocalDocumentStateProviding,
                                         public sync::CurrentSnapshotProviding {
  public:
    explicit SyncLocalDocumentProviders(SyncLocalDocumentLookup lookup)
        : m_lookup(std::move(lookup)) {}

    QCoro::Task<std::optional<sync::CurrentSnapshot>> currentSnapshot(QString docId) override;
    QCoro::Task<std::optional<sync::LocalDocumentState>> localState(QString docId) override;
    QCoro::Task<std::optional<sync::LocalChainPosition>> chainPosition(QString docId) override;

    // The standard lookup: the shared identity registry, whole-file reads, the open-document
    // registry's unsaved-edits answer (carried to the main thread), the outbox's queued items
    // and the main-thread blockade.
    static SyncLocalDocumentLookup standardLookup(std::weak_ptr<sync::SyncOutbox> outbox,
                                                  std::function<bool()> isMainThreadBlocked);

  private:
    SyncLocalDocumentLookup m_lookup;
};

}  // namespace vivevod

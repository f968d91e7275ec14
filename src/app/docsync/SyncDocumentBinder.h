#pragma once

#include "docsync/BindJournal.h"

#include "documents/DocumentIdentityRegistry.h"
#include "documents/FileIdentity.h"
#include "project/FolFile.h"
#include "syncsession/DocumentSyncCoordination.h"

#include "SyncClient.h"
#include "VaultKey.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QThreadPool>

#include <expected>
#include <functional>
#include <memory>

namespace vivevod {

// Creates documents on the sync service and replaces their sealed metadata.
class SyncDocumentRegistering {
  public:
    virtual ~SyncDocumentRegistering() = default;
    // The new document's id, or the service's failure.
    virtual QCoro::Task<std::expected<QString, sync::SyncError>> create(QByteArray envelope) = 0;
    virtual QCoro::Task<std::expected<void, QString>> replaceMetadata(QString docId,
                                                                      QByteArray envelope) = 0;
};

// The account's sync client: POST /documents and PATCH /documents/<id>.
class SyncClientDocumentRegistrar final : public SyncDocumentRegistering {
  public:
    explicit SyncClientDocumentRegistrar(sync::SyncClient client) : m_client(std::move(client)) {}
    QCoro::Task<std::expected<QString, sync::SyncError>> create(QByteArray envelope) override;
    QCoro::Task<std::expected<void, QString>> replaceMetadata(QString docId,
                                                              QByteArray envelope) override;

  private:
    sync::SyncClient m_client;
};

// Which file carries a document id on this machine.
class SyncIdentityLedger {
  public:
    virtual ~SyncIdentityLedger() = default;
    virtual IdentityResolution resolve(const QString& docId, const QString& url) = 0;
    virtual void forget(const QString& docId) = 0;
};

class RegistryIdentityLedger final : public SyncIdentityLedger {
  public:
    explicit RegistryIdentityLedger(DocumentIdentityRegistry& registry) : m_registry(registry) {}
    IdentityResolution resolve(const QString& docId, const QString& url) override {
        return m_registry.resolve(docId, url);
    }
    void forget(const QString& docId) override { m_registry.forget(docId); }

  private:
    DocumentIdentityRegistry& m_registry;
};

// Turns a local project file into a synced document: the service creates the document (its
// title sealed for a placeholder id first), the binding is written into the file through the
// per-path project-file writer, the identity registry records the file, and the metadata is
// sealed again for the real id. Every step is journalled first, so that the next bind of a file
// whose bind was cut short finishes it rather than creating a second document. A file whose
// claimed binding the registry does not corroborate (a copy) is forked into a new document.
//
// A file that one of sync's own lists names is bound through the folder its judging held open
// (bind()'s `through`): read and written there by its name, a link at the name refused, whatever
// its path leads to meanwhile; any other is reached by its path as the writer named it.
//
// bind() is called on the main thread and its service calls run there, on the session's client;
// every read and write of the file, the journal and the identity registry runs on the binder's
// own thread, one step at a time in the order asked, never on the main thread. Binds of
// different files may interleave at those waits. The window that has the file open learns the
// binding on the main thread before it is written, so that a save while the binder waits for
// the service writes it too.
class SyncDocumentBinder final : public SyncBinder {
  public:
    using Result = std::expected<SyncBindOutcome, SyncBindError>;

    struct Dependencies {
        std::shared_ptr<SyncDocumentRegistering> registrar;
        std::shared_ptr<SyncIdentityLedger> ledger;
        std::shared_ptr<BindJournal> journal;
        std::shared_ptr<const FileIdentityProviding> fs;
        std::function<QDateTime()> now;
        SyncEnvironment environment = SyncEnvironment::prod;
        // Main thread: gives the window that has the file open the binding about to be written
        // into it, before the write and before the waits on the service that follow, so that a
        // save of the window meanwhile keeps it. None: only the file gets it.
        std::function<void(const QString& url, const SyncBinding& binding)> handOff;
    };

    explicit SyncDocumentBinder(Dependencies dependencies);
    ~SyncDocumentBinder() override;

    // The session's binder: its client, the shared identity registry, the standard journal.
    static std::shared_ptr<SyncDocumentBinder> standard(SyncEnvironment environment,
                                                        const sync::SyncClient& client);

    SyncEnvironment environment() const override { return m_deps.environment; }
    QCoro::Task<Result> bind(QString url, VaultKey vaultKey,
                             std::shared_ptr<const HeldFolder> through = nullptr) override;

    // The metadata plaintext of a file: its trimmed title, or the file name without extension.
    static std::optional<QByteArray> metadataPlaintext(const FolFile& file, const QString& url);

    // Test seam: called after each journalled step with its name ("registered", "bound").
    std::function<void(const char* step)> afterStep;

  private:
    // Runs `work` on the binder's thread, after what was asked before, and brings its result
    // back to the awaiting thread.
    template <typename T>
    QCoro::Task<T> onBinderThread(std::function<T()> work);

    QCoro::Task<std::expected<QString, SyncBindError>> registerAndBind(
        FolFile file, QString url, QString path, std::optional<FileIdentity> identity, VaultKey key,
        std::shared_ptr<const HeldFolder> through);
    // The binding a bind gives a file: the document at sequence 0, no version yet.
    static SyncBinding freshBinding(const QString& docId, SyncEnvironment environment);
    static std::expected<FolFile, SyncBindError> writeBinding(
        const QString& docId, const FolFile& file, const QString& url, SyncEnvironment environment,
        const std::shared_ptr<const HeldFolder>& through);
    QCoro::Task<> repairMetadata(QString docId, QByteArray plaintext, VaultKey key, QString path);
    QCoro::Task<> completeInterruptedBind(PendingBind entry, FolFile file, QString url,
                                          VaultKey key);

    Dependencies m_deps;
    // One thread: the steps of every bind run in the order they were asked.
    std::unique_ptr<QThreadPool> m_thread;
};

}  // namespace vivevod

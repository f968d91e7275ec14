#pragma once

#include "documents/FileIdentity.h"
#include "project/FolFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vivevod {

enum class DocumentOrigin { local, remote };

// The answer of DocumentIdentityRegistry::resolve().
struct IdentityResolution {
    enum class Kind {
        duplicate,  // the key's own file is still elsewhere: this file is a copy, with newProjectId
        registered,  // the key was unknown; it now names this file
        unchanged,   // the key's record already described this file (refreshed)
        rebound,     // the key's file is gone; the key now names this file
    };
    Kind kind = Kind::registered;
    QString newProjectId;  // duplicate only

    friend bool operator==(const IdentityResolution&, const IdentityResolution&) = default;
};

// This machine's memory of which file carries which document identity (a project id, or a sync
// document id once the file is bound), so that a copied file is told apart from the same file
// moved, renamed or replaced by an atomic save. A file still at a key's old path counts as the
// key's own file (making the resolved one a copy) only when its file identity is the recorded
// one, where one is recorded; the save path refreshes the record after each write so that an
// atomic save's new file number is known. Persisted in "document-identity.json" (compact
// JSON {"records": {...}, "remaps": {...}}; an older bare object of records is still read).
//
// Thread safety: every operation takes one mutex for its whole duration (file-system checks and
// the store write included); the mutex is not re-entered. Callable from any thread.
class DocumentIdentityRegistry {
  public:
    struct Record {
        std::optional<FileIdentity> identity;
        std::optional<QByteArray> bookmark;
        QString lastPath;
        DocumentOrigin origin = DocumentOrigin::local;
        std::optional<double> materializedAt;  // seconds since 2001-01-01 UTC
        std::optional<QString> title;

        friend bool operator==(const Record&, const Record&) = default;
    };

    struct SyncedDocument {
        QString docId;
        QString url;
        std::optional<QString> title;
        DocumentOrigin origin = DocumentOrigin::local;
        std::optional<double> materializedAt;

        friend bool operator==(const SyncedDocument&, const SyncedDocument&) = default;
    };

    // The process-wide registry over storeFileURL() and the system provider.
    static DocumentIdentityRegistry& shared();
    // "Vivevod/document-identity.json" in the application data folder (the temporary folder when
    // that cannot be resolved); the folder is created.
    static QString storeFileURL();

    // Loads the store at `storeURL` (storeFileURL() when empty), record by record: a record that
    // does not decode is left out and logged. A store that is unreadable, wholly or in part, is
    // first copied beside itself ("<store>.unreadable-<ms>.json"); when even that copy fails the
    // registry keeps its state in memory and never writes over the store.
    explicit DocumentIdentityRegistry(QString storeURL = {},
                                      std::shared_ptr<const FileIdentityProviding> fs = {});

    IdentityResolution resolve(const QString& key, const QString& at);
    // After this process wrote the file at `at` (an atomic save puts a new file in place): the
    // record of `key`, when it names that same path, takes the new file number. A record of
    // another path, or none, is left alone, so a copy is still told apart. True when refreshed.
    bool refreshAfterWrite(const QString& key, const QString& at);
    std::optional<QString> url(const QString& forDocId);
    void recordMaterialized(const QString& docId, const std::optional<QString>& title,
                            const QDateTime& at);
    std::vector<SyncedDocument> syncedDocuments();
    void forget(const QString& docId);

    const QString& storeURL() const { return m_storeURL; }
    // Copies for inspection.
    std::map<QString, Record> records();
    std::map<QString, QString> remaps();

  private:
    void load();
    void persist();  // with the mutex held
    void keepUnreadableStore();
    Record freshRecord(const QString& path) const;
    std::optional<QString> locate(const Record& record) const;

    QString m_storeURL;
    std::shared_ptr<const FileIdentityProviding> m_fs;
    std::mutex m_mutex;
    std::map<QString, Record> m_records;
    std::map<QString, QString> m_remaps;
    bool m_storeWritable = true;
};

// The identity step of opening a project file.
struct DocumentIdentityAdoption {
    struct Outcome {
        FolFile file;            // the value to keep, possibly with a new project id
        bool markDirty = false;  // the new id could not be written to disk
    };

    // Resolves the file's project id against its path. A copy gets the registry's new id, which
    // is written to the file at once (atomically); when that write fails the window must treat
    // the document as edited so that its next save writes the id.
    static Outcome resolveDocumentIdentity(FolFile file, const QString& url,
                                           DocumentIdentityRegistry& registry);
};

}  // namespace vivevod

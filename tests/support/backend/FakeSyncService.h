#pragma once

#include "FakeBackendService.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vivevod::test {

// The sync service's routes ("/v1/me/sync/...") and a pre-signed storage ("/storage/<key>") on a
// FakeBackendService, with the state of every account (devices, key wraps, documents, version
// chains, uploaded bodies, the change feed) in an SQLite database: a file, so that a service
// process can stop and start again over the same state, or an in-memory one.
//
// It checks what the real service checks: the bearer account owns what it addresses, a commit
// names an uploaded body of the right size and digest, and its parent is the document's head
// (compare-and-swap; else 409 with the head). Storage addresses carry a signature. Faults are the
// FakeBackendService's, per path. Main thread.
class FakeSyncService : public QObject {
    Q_OBJECT
  public:
    // `databasePath` empty keeps the state in memory.
    explicit FakeSyncService(FakeBackendService* backend, const QString& databasePath = {});
    ~FakeSyncService() override;

    // The owner scope the service reports for an account.
    static QString ownerScopeOf(const QString& uid) { return QStringLiteral("scope-") + uid; }

    // The committed versions of a document, oldest first: (seq, versionId, deviceId).
    struct Version {
        qint64 seq = 0;
        QString versionId;
        QString deviceId;
        QByteArray body;
    };
    std::vector<Version> versions(const QString& docId) const;
    std::optional<qint64> headSeq(const QString& docId) const;
    qint64 changeCount() const;
    // Appends `count` metadata changes of one document to the feed (for long feeds).
    void appendMetadataChanges(const QString& uid, const QString& docId, int count);

  private:
    std::optional<FakeBackendService::Answer> handle(
        const FakeBackendService::Request& request,
        const std::optional<FakeBackendService::Account>& account);

    FakeBackendService* m_backend;
    QString m_connection;
};

}  // namespace vivevod::test

#pragma once

#include "SyncPreference.h"
#include "SyncSession.h"

#include "platform/RunScope.h"
#include "project/SyncBinding.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// One synced document of the account, with its title opened on this machine.
struct CloudLibraryDocument {
    QString docId;
    std::optional<QString> title;  // none when the metadata has no usable title or cannot open
    QDateTime updatedAt;
    friend bool operator==(const CloudLibraryDocument&, const CloudLibraryDocument&) = default;
};

// The account's synced documents as the service knows them, for the start window: read from a
// small cache file per environment and account at once, and refreshed from the service once
// the library is unlocked. The cache is a JSON array of {"docId", "title" (left out when none),
// "updatedAt" (seconds since 2001-01-01 UTC)}. Failures are never reported: a failed refresh
// leaves the list as it was. Main thread.
class SyncedCloudLibrary : public QObject {
    Q_OBJECT
  public:
    struct Inputs {
        std::function<std::shared_ptr<SyncSession>()> session;
        std::function<SyncPreference()> preference;
        std::optional<QString> cacheURLOverride;
        std::function<bool()> resolveEnvironment;  // true for the production backend
        QString productFolder;                     // the standard one when empty
    };

    static SyncedCloudLibrary& shared();
    explicit SyncedCloudLibrary(Inputs inputs, QObject* parent = nullptr);
    // Ends the library's runs: a listing still out goes on without it.
    ~SyncedCloudLibrary() override;

    const std::vector<CloudLibraryDocument>& documents() const { return m_documents; }
    bool isRefreshing() const { return m_isRefreshing; }
    QCoro::Task<> refresh();
    // Reads the list again when it does not hold one of `docIds` (a script made on another
    // computer after the list was read), once for each such document: one that a listing from
    // the service does not hold either is not asked after again.
    QCoro::Task<> refreshUnlisted(std::vector<QString> docIds);

    // "cloud-library-cache[-dev]-<16 hex of SHA-256(scope)>.json" in the product folder.
    static QString cacheFileName(SyncEnvironment environment, const QString& scope);
    std::optional<QString> cacheURL(const QString& scope);
    void clearCache();

    static QByteArray encode(const std::vector<CloudLibraryDocument>& documents);
    // None when the bytes are not such an array.
    static std::optional<std::vector<CloudLibraryDocument>> decode(const QByteArray& bytes);

  signals:
    void documentsChanged();
    void isRefreshingChanged();

  private:
    void setDocuments(std::vector<CloudLibraryDocument> documents);
    void setRefreshing(bool refreshing);
    QString folder() const;

    Inputs m_inputs;
    std::vector<CloudLibraryDocument> m_documents;
    bool m_isRefreshing = false;
    std::optional<SyncEnvironment> m_environment;
    std::optional<QString> m_lastResolvedCacheURL;
    bool m_isLoadingCache = false;
    std::uint64_t m_listings = 0;    // listings that came from the service
    std::set<QString> m_askedAfter;  // documents a listing was read again for
    RunScope m_runs;
};

}  // namespace vivevod

/*
 * Keeps a list of the account's synced documents that can be shown before the service has
 * answered. A refresh first checks the preference and the session, then fills an empty list from
 * the cache file, and asks the service only when the session holds a vault key. The answer
 * replaces the list and the cache together, with each title opened by that key. The path last
 * worked out for the cache is kept as shared state, so that clearing works without knowing the
 * account. A count of listings lets the search for unlisted documents tell a refresh that brought
 * an answer from one that did not.
 */
#include "SyncedCloudLibrary.h"

#include "SyncBootstrapper.h"
#include "SyncComposition.h"

#include "CloudFunctions.h"
#include "VaultLibraryTitleOpener.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>

namespace vivevod {

namespace {

// Seconds from the Unix epoch to 2001-01-01T00:00:00Z.
constexpr double kReferenceOffset = 978307200.0;

// The account's library listing, holding the session until it has come.
QCoro::Task<std::expected<sync::SyncBootstrap, sync::SyncError>> bootstrapHeld(
    std::shared_ptr<SyncSession> session) {
    // The by-value pointer lives in this coroutine's frame, so the client stays valid through the
    // wait even when the caller has let go of its session.
    co_return co_await session->client().bootstrap();
}

}  // namespace

// Built once on first use and not deleted by this code. The inputs are functions, so each refresh
// reads the current session and preference again instead of those of the first call.
SyncedCloudLibrary& SyncedCloudLibrary::shared() {
    static SyncedCloudLibrary* library = [] {
        Inputs inputs;
        inputs.session = [] { return SyncBootstrapper::shared().session(); };
        inputs.preference = [] {
            return SyncPreferenceStore::load(SyncPreferenceStore::currentScope(),
                                             UserDefaults::standard());
        };
        inputs.resolveEnvironment = [] { return CloudFunctions::isProductionBackend(); };
        return new SyncedCloudLibrary(std::move(inputs));
    }();
    return *library;
}

SyncedCloudLibrary::SyncedCloudLibrary(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)) {}

SyncedCloudLibrary::~SyncedCloudLibrary() {
    m_runs.end();
}

void SyncedCloudLibrary::setDocuments(std::vector<CloudLibraryDocument> documents) {
    // A list read again as it was is no change: whoever names scripts from it would ask after
    // the same unlisted ones again, on every turn.
    if (documents == m_documents) {
        return;
    }
    m_documents = std::move(documents);
    emit documentsChanged();
}

void SyncedCloudLibrary::setRefreshing(bool refreshing) {
    if (refreshing == m_isRefreshing) {
        return;
    }
    m_isRefreshing = refreshing;
    emit isRefreshingChanged();
}

// An injected folder wins, then the standard product folder; the temporary directory is the last
// resort, so there is a path to build on in each case.
QString SyncedCloudLibrary::folder() const {
    if (!m_inputs.productFolder.isEmpty()) {
        return m_inputs.productFolder;
    }
    return SyncComposition::productFolder().value_or(QDir::tempPath() + QStringLiteral("/Vivevod"));
}

QString SyncedCloudLibrary::cacheFileName(SyncEnvironment environment, const QString& scope) {
    return QStringLiteral("cloud-library-cache") +
           (environment == SyncEnvironment::dev ? QStringLiteral("-dev") : QString()) + u'-' +
           SyncComposition::scopeFolderName(scope) + QStringLiteral(".json");
}

// An override wins even when the scope is empty. Otherwise an empty scope gives none, so no cache
// file is shared between unknown accounts. The environment is asked for once and then kept;
// without a resolver it counts as dev.
std::optional<QString> SyncedCloudLibrary::cacheURL(const QString& scope) {
    if (m_inputs.cacheURLOverride) {
        return m_inputs.cacheURLOverride;
    }
    if (scope.isEmpty()) {
        return std::nullopt;
    }
    if (!m_environment) {
        m_environment = m_inputs.resolveEnvironment && m_inputs.resolveEnvironment()
                            ? SyncEnvironment::prod
                            : SyncEnvironment::dev;
    }
    QDir().mkpath(folder());
    // Remembered for clearCache, which gets no scope and may run when there is no session left to
    // ask for one.
    m_lastResolvedCacheURL = folder() + u'/' + cacheFileName(*m_environment, scope);
    return m_lastResolvedCacheURL;
}

// Removes the override or the path last resolved, and also the file whose name carries neither
// environment nor account. Files of accounts not resolved last stay on disk.
void SyncedCloudLibrary::clearCache() {
    if (const auto& url =
            m_inputs.cacheURLOverride ? m_inputs.cacheURLOverride : m_lastResolvedCacheURL) {
        QFile::remove(*url);
    }
    QFile::remove(folder() + QStringLiteral("/cloud-library-cache.json"));
}

QByteArray SyncedCloudLibrary::encode(const std::vector<CloudLibraryDocument>& documents) {
    QJsonArray array;
    for (const CloudLibraryDocument& document : documents) {
        QJsonObject object;
        object[QStringLiteral("docId")] = document.docId;
        if (document.title) {
            object[QStringLiteral("title")] = *document.title;
        }
        // Milliseconds become seconds counted from 2001: 978307290500 ms gives 978307290.5 -
        // 978307200 = 90.5.
        object[QStringLiteral("updatedAt")] =
            double(document.updatedAt.toMSecsSinceEpoch()) / 1000.0 - kReferenceOffset;
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// All or nothing: one entry with a missing docId, a non-numeric date or a title that is not a
// string rejects the whole array. An element that is no object reads as an empty one and fails the
// same check.
std::optional<std::vector<CloudLibraryDocument>> SyncedCloudLibrary::decode(
    const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    std::vector<CloudLibraryDocument> out;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        if (!object.value(QStringLiteral("docId")).isString() ||
            !object.value(QStringLiteral("updatedAt")).isDouble()) {
            return std::nullopt;
        }
        CloudLibraryDocument entry;
        entry.docId = object.value(QStringLiteral("docId")).toString();
        if (object.contains(QStringLiteral("title"))) {
            if (!object.value(QStringLiteral("title")).isString()) {
                return std::nullopt;
            }
            entry.title = object.value(QStringLiteral("title")).toString();
        }
        // The reverse of encode: 90.5 + 978307200 = 978307290.5 s, times 1000 gives 978307290500
        // ms.
        entry.updatedAt = QDateTime::fromMSecsSinceEpoch(
            qint64((object.value(QStringLiteral("updatedAt")).toDouble() + kReferenceOffset) *
                   1000.0),
            Qt::UTC);
        out.push_back(std::move(entry));
    }
    return out;
}

QCoro::Task<> SyncedCloudLibrary::refresh() {
    const std::shared_ptr<SyncSession> session = m_inputs.session ? m_inputs.session() : nullptr;
    // With sync off or no session the list and its cache both go, so an earlier account's titles
    // do not linger.
    if (!m_inputs.preference || m_inputs.preference() != SyncPreference::on || !session) {
        setDocuments({});
        clearCache();
        co_return;
    }
    const QString scope =
        session->deviceIdentity() ? session->deviceIdentity()->ownerScope : QString();
    // The cache is read only into an empty list, so it cannot replace newer entries from the
    // service. A missing or unreadable file leaves the list empty.
    if (m_documents.empty() && !m_isLoadingCache) {
        m_isLoadingCache = true;
        std::vector<CloudLibraryDocument> cached;
        if (const auto url = cacheURL(scope)) {
            QFile file(*url);
            if (file.open(QIODevice::ReadOnly)) {
                cached = decode(file.readAll()).value_or(std::vector<CloudLibraryDocument>{});
            }
        }
        m_isLoadingCache = false;
        setDocuments(std::move(cached));
    }
    const auto& capability = session->bindingCapability();
    // Without the binding capability there is no key for the titles, so the cached list stands and
    // the service is not asked.
    if (!capability) {
        co_return;
    }
    // Copied before the wait, so the titles are opened with the key held when the listing was
    // requested.
    const VaultKey key = capability->vaultKey;
    setRefreshing(true);
    const auto listed = co_await m_runs.settle(bootstrapHeld(session));
    // Nothing settled means the run was ended; the library may be gone, so no member is touched
    // from here.
    if (!listed) {
        co_return;
    }
    const auto& record = *listed;
    if (!record) {
        setRefreshing(false);
        co_return;
    }
    const VaultLibraryTitleOpener opener(key);
    std::vector<CloudLibraryDocument> documents;
    for (const sync::SyncDocumentRecord& document : record->documents) {
        // A document without a head version stays out of the list, and refreshUnlisted therefore
        // counts it as unlisted.
        if (!document.headVersionId) {
            continue;
        }
        CloudLibraryDocument entry;
        entry.docId = document.id;
        if (const auto title = opener.title(document.encryptedMetadata.bytes, document.id)) {
            entry.title = *title;
        }
        // An unreadable date does not drop the document; it is listed with 1 January of year 1.
        entry.updatedAt = parseInternetDateTime(document.updatedAt)
                              .value_or(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
        documents.push_back(std::move(entry));
    }
    // Counted before the list is published, and only for an answer that came; refreshUnlisted
    // compares this number.
    ++m_listings;
    setDocuments(documents);
    if (const auto url = cacheURL(record->ownerScope)) {
        // QSaveFile replaces the old cache only on commit, so an interrupted write leaves the
        // earlier file whole.
        QSaveFile writer(*url);
        if (writer.open(QIODevice::WriteOnly)) {
            writer.write(encode(documents));
            writer.commit();
        }
    }
    setRefreshing(false);
}

QCoro::Task<> SyncedCloudLibrary::refreshUnlisted(std::vector<QString> docIds) {
    std::vector<QString> unlisted;
    for (const QString& docId : docIds) {
        const bool listed = std::any_of(
            m_documents.begin(), m_documents.end(),
            [&](const CloudLibraryDocument& document) { return document.docId == docId; });
        // Inserting doubles as the test: an id given twice, or asked after by an earlier call, is
        // not added again.
        if (!listed && m_askedAfter.insert(docId).second) {
            unlisted.push_back(docId);
        }
    }
    if (unlisted.empty()) {
        co_return;
    }
    const std::uint64_t before = m_listings;
    // The library may be destroyed during the wait, so the pointer is tested before any member is
    // read.
    const QPointer<SyncedCloudLibrary> self(this);
    co_await refresh();
    if (self && m_listings == before) {
        // No listing came: they are asked after again next time.
        for (const QString& docId : unlisted) {
            m_askedAfter.erase(docId);
        }
    }
}

}  // namespace vivevod

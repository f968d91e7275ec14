/*
 * Works out which cloud voices the signed-in account may use, and assembles the factories that
 * table reads get their voices from. A probe reads the account, consults a memo of refused
 * accounts shared across the process, and only then awaits the fetch. The factories share two
 * objects through captured pointers: a lazily built provider, which both the probe and the reads
 * go through, and an atomic balance that the provider writes and the credit query reads.
 */
#include "tableread/CloudCatalogProber.h"

#include "AuthCoordinator.h"
#include "CloudFunctions.h"
#include "CloudVoiceProvider.h"
#include "VoiceCache.h"
#include "VoiceTransport.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <atomic>

namespace vivevod {

std::shared_ptr<CloudCatalogProber::Memo> CloudCatalogProber::Memo::shared() {
    static const auto memo = std::make_shared<Memo>();
    return memo;
}

QCoro::Task<CloudCatalogResult> CloudCatalogProber::probe() {
    // Read once, before any wait: the answer is recorded against the account that asked, even if
    // another one signs in while the fetch runs.
    const std::optional<QString> account = m_account();
    if (!account) {
        co_return CloudCatalogResult::unavailable();
    }
    {
        // The lock lives only in this block, so it is not held across the co_await below, where it
        // would block every other prober sharing the memo.
        std::lock_guard lock(m_memo->lock);
        if (m_memo->notAllowlisted.contains(*account)) {
            co_return CloudCatalogResult::unavailable();
        }
    }
    const auto fetched = co_await m_fetch();
    if (fetched) {
        std::lock_guard lock(m_memo->lock);
        // The account was not in the memo when this probe started, so there is an entry to erase
        // only if another probe recorded a refusal during the wait.
        m_memo->notAllowlisted.erase(*account);
        co_return CloudCatalogResult::available(*fetched);
    }
    if (const auto* refused = std::get_if<CloudCatalogError>(&fetched.error());
        refused != nullptr && *refused == CloudCatalogError::unavailable) {
        std::lock_guard lock(m_memo->lock);
        m_memo->notAllowlisted.insert(*account);
        co_return CloudCatalogResult::unavailable();
    }
    // Any other failure leaves the memo alone, so the next probe asks the service again.
    co_return CloudCatalogResult::offline(m_cached());
}

std::shared_ptr<CloudVoiceProvider> LazyCloudVoiceProvider::provider() {
    // Held while building too, so threads arriving together get one provider rather than one each.
    // The mutex is not recursive: neither callback may call provider().
    std::lock_guard lock(m_lock);
    const std::optional<QString> account = m_account();
    // m_built is tested as well because an empty m_builtFor also matches a signed-out account
    // before anything has been built.
    if (m_built && m_builtFor == account) {
        return m_built;
    }
    m_built = m_build(account);
    m_builtFor = account;
    return m_built;
}

namespace {

// Each keeps its own reference to what it works on while it waits.
QCoro::Task<std::expected<CloudVoiceCatalog, VoiceFailure>> fetchFrom(
    std::shared_ptr<CloudVoiceProvider> provider) {
    co_return co_await provider->fetchCatalog();
}

QCoro::Task<CloudCatalogResult> probeWith(std::shared_ptr<CloudCatalogProber> prober) {
    co_return co_await prober->probe();
}

QCoro::Task<std::optional<QString>> idToken() {
    const auto token = co_await CloudFunctions::currentIDToken();
    co_return token ? std::optional<QString>(*token) : std::nullopt;
}

QCoro::Task<std::optional<std::int64_t>> lastBalance(
    std::shared_ptr<std::atomic<std::int64_t>> balance) {
    // Zero is a real balance and is returned as 0; only the initial -1, or another negative value,
    // reads as no balance.
    const std::int64_t value = balance->load();
    co_return value >= 0 ? std::optional<std::int64_t>(value) : std::nullopt;
}

}  // namespace

TableReadFactories liveTableReadFactories() {
    TableReadFactories factories = TableReadFactories::onDevice();
    const auto account = []() -> std::optional<QString> {
        const auto& user = AuthCoordinator::shared().user();
        return user ? std::optional<QString>(user->uid) : std::nullopt;
    };
    // The last balance the service reported; below zero: none yet.
    const auto balance = std::make_shared<std::atomic<std::int64_t>>(-1);
    const QString appFolder = QStringLiteral("Vivevod Editor");
    const QString catalogFile = QFileInfo(VoiceCache::defaultRoot(appFolder))
                                    .dir()
                                    .filePath(QStringLiteral("cloud-voice-catalog.json"));
    auto lazy = std::make_shared<LazyCloudVoiceProvider>(
        account, [balance, catalogFile](const std::optional<QString>& who) {
            CloudCatalogStore store{catalogFile, who};
            return std::make_shared<CloudVoiceProvider>(
                CloudFunctions::voiceBaseURL(), std::make_shared<NetworkVoiceTransport>(),
                QStringLiteral("cloud"), CloudFunctions::clientHeaderValue(),
                [] { return idToken(); },
                [balance](std::int64_t reported) { balance->store(reported); }, store,
                CloudVoiceProvider::timerSleep());
        });
    // Both lambdas ask for the provider when they are called, not here, so a change of account is
    // picked up without making a new prober.
    auto prober =
        std::make_shared<CloudCatalogProber>([lazy]() { return fetchFrom(lazy->provider()); },
                                             [lazy]() { return lazy->provider()->cachedCatalog(); },
                                             account, CloudCatalogProber::Memo::shared());
    factories.cloudProvider = [lazy]() -> std::shared_ptr<VoiceProvider> {
        return lazy->provider();
    };
    factories.cloudCatalog = [prober]() { return probeWith(prober); };
    factories.creditBalance = [balance]() { return lastBalance(balance); };
    return factories;
}

}  // namespace vivevod

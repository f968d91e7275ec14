#pragma once

#include "CloudVoiceCatalog.h"
#include "VoiceProvider.h"
#include "tableread/TableReadTypes.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace vivevod {

class CloudVoiceProvider;

// Answers whether the signed-in account may use cloud voices, and with which: signed out or
// refused gives unavailable (a refusal is remembered for the rest of the process, in a memo all
// windows share, so the service is not asked again); a failed request gives offline with the
// catalog the account's provider still holds; otherwise available with the fetched catalog.
class CloudCatalogProber {
  public:
    struct Memo {
        std::mutex lock;
        std::set<QString> notAllowlisted;
        // The process's memo.
        static std::shared_ptr<Memo> shared();
    };

    using Fetch = std::function<QCoro::Task<std::expected<CloudVoiceCatalog, VoiceFailure>>()>;
    using Cached = std::function<std::optional<CloudVoiceCatalog>()>;
    using Account = std::function<std::optional<QString>()>;

    CloudCatalogProber(Fetch fetch, Cached cached, Account account, std::shared_ptr<Memo> memo)
        : m_fetch(std::move(fetch)),
          m_cached(std::move(cached)),
          m_account(std::move(account)),
          m_memo(std::move(memo)) {}

    QCoro::Task<CloudCatalogResult> probe();

  private:
    Fetch m_fetch;
    Cached m_cached;
    Account m_account;
    std::shared_ptr<Memo> m_memo;
};

// One cloud voice provider per signed-in account, built on first use and rebuilt when the
// account changes (only the last one is kept). Any thread.
class LazyCloudVoiceProvider {
  public:
    using Build = std::function<std::shared_ptr<CloudVoiceProvider>(const std::optional<QString>&)>;
    using Account = std::function<std::optional<QString>()>;

    LazyCloudVoiceProvider(Account account, Build build)
        : m_account(std::move(account)), m_build(std::move(build)) {}

    std::shared_ptr<CloudVoiceProvider> provider();

  private:
    std::mutex m_lock;
    std::shared_ptr<CloudVoiceProvider> m_built;
    std::optional<QString> m_builtFor;
    Account m_account;
    Build m_build;
};

// The production constructors: the on-device set, plus the cloud provider of the signed-in
// account (its catalog kept in "cloud-voice-catalog.json" beside the clip cache) and the probe
// of its catalog. Balances the service reports are kept for the credit balance.
TableReadFactories liveTableReadFactories();

}  // namespace vivevod

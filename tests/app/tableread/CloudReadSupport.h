#pragma once

#include "CloudFunctions.h"
#include "CloudVoiceProvider.h"
#include "VoiceCache.h"
#include "VoiceTransport.h"
#include "tableread/CloudCatalogProber.h"
#include "tableread/TableReadTypes.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vivevod::tableread_test {

// A busy service's waits that pass at once.
inline CloudVoiceProvider::Sleep instantSleep() {
    return [](double, CancelToken::Shared) -> QCoro::Task<bool> { co_return true; };
}

// The factories of a window whose cloud voices are those of the fake voice service the test's
// backend environment runs (signed in through it), with the clip cache under `cacheRoot`, the
// catalog probed for whom `account` names (none: signed out) and a balance of 500 credits.
inline TableReadFactories cloudFactories(const QString& cacheRoot,
                                         std::function<std::optional<QString>()> account,
                                         CloudVoiceProvider::Sleep sleep = instantSleep()) {
    TableReadFactories factories = TableReadFactories::onDevice();
    factories.cache = [cacheRoot] {
        return VoiceCache::forRoot(cacheRoot, [] { return QDateTime::currentDateTimeUtc(); });
    };
    auto provider = std::make_shared<CloudVoiceProvider>(
        CloudFunctions::voiceBaseURL(), std::make_shared<NetworkVoiceTransport>(),
        QStringLiteral("cloud"), QStringLiteral("linux"),
        []() -> QCoro::Task<std::optional<QString>> {
            auto id = co_await CloudFunctions::currentIDToken();
            co_return id ? std::optional<QString>(*id) : std::nullopt;
        },
        [](std::int64_t) {}, std::nullopt, std::move(sleep));
    auto prober = std::make_shared<CloudCatalogProber>(
        [provider]() { return provider->fetchCatalog(); },
        [provider]() { return provider->cachedCatalog(); }, std::move(account),
        std::make_shared<CloudCatalogProber::Memo>());
    factories.cloudProvider = [provider]() -> std::shared_ptr<VoiceProvider> { return provider; };
    factories.cloudCatalog = [prober]() { return prober->probe(); };
    factories.creditBalance = []() -> QCoro::Task<std::optional<std::int64_t>> { co_return 500; };
    return factories;
}

}  // namespace vivevod::tableread_test

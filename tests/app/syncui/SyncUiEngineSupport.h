/*
 * Builds a real sync engine on a worker thread and hands it back wrapped in a snapshot sink. The
 * engine and its parts are made inside a task posted to the worker, while the calling thread waits
 * on a semaphore until the engine exists and has its device id. The sink then takes over the
 * worker and shares the engine.
 */
#pragma once

#include "syncsession/SyncEngineSnapshotSink.h"
#include "syncsession/SyncSessionTestSupport.h"

#include "SyncCursorStore.h"
#include "SyncEngine.h"
#include "SyncOutbox.h"
#include "SyncWorker.h"
#include "VaultKey.h"

#include <QSemaphore>

#include <memory>

namespace vivevod::test {

// An engine on its own thread for the account, with the library key and device of a ready
// session, signing in with the test account's token; its outbox in `folder`.
inline std::shared_ptr<SyncEngineSnapshotSink> engineFor(const SyncAccount& account,
                                                         const VaultKey& key,
                                                         const QString& deviceId,
                                                         const QString& folder) {
    auto worker = std::make_unique<sync::SyncWorker>();
    std::shared_ptr<sync::SyncEngine> engine;
    QSemaphore made;
    const sync::SyncClientConfiguration configuration{account.backend.origin(),
                                                      QStringLiteral("linux"), 500};
    const QString token = account.token;
    const QString scope = account.ownerScope;
    worker->post([&] {
        // One sealer object fills two of the dependency slots below, so both work with the same
        // key.
        auto sealer = std::make_shared<sync::VaultSnapshotSealer>(key, 0);
        // The token callback holds its own copy because the client keeps the callback after this
        // function's locals are gone.
        sync::SyncClient client(
            configuration, std::make_shared<sync::NetworkSyncTransport>(),
            [token]() -> QCoro::Task<std::expected<QString, QString>> { co_return token; });
        engine = std::make_shared<sync::SyncEngine>(sync::SyncEngine::Dependencies{
            client,
            std::make_shared<sync::SyncOutbox>(folder + QStringLiteral("/outbox.json"),
                                               [] { return QDateTime::currentDateTimeUtc(); }),
            sealer,
            scope,
            std::make_shared<sync::InMemorySyncCursorStore>(),
            sealer,
            nullptr,
            nullptr,
            nullptr,
            QStringLiteral("Retry test"),
            {}});
        engine->setDeviceId(deviceId);
        made.release();
    });
    // The task uses this function's locals by reference, so returning before release() would leave
    // it with dangling references. It also guarantees that `engine` is set when read below.
    made.acquire();
    return std::make_shared<SyncEngineSnapshotSink>(std::move(worker), engine);
}

}  // namespace vivevod::test

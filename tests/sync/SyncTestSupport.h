#pragma once

#include "FakeBackendService.h"
#include "FakeSyncService.h"
#include "SyncClient.h"
#include "SyncEngine.h"

#include <QCoreApplication>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

namespace vivevod::sync::test {

// A client of `origin` that presents `token`.
inline SyncClient clientFor(const QUrl& origin, const QString& token, std::int64_t pageSize = 500) {
    return SyncClient(
        SyncClientConfiguration{origin, QStringLiteral("linux"), pageSize},
        std::make_shared<NetworkSyncTransport>(),
        [token]() -> QCoro::Task<std::expected<QString, QString>> { co_return token; });
}

// The failure of a result as text for a check's message (empty on success).
template <typename R>
QByteArray why(const R& result) {
    return result ? QByteArray() : result.error().description().toUtf8();
}

// Runs a task to its end on the test's event loop.
template <typename T>
T run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// The fake service in process, with one signed-in account.
struct SyncServiceFixture {
    vivevod::test::FakeBackendService backend;
    vivevod::test::FakeSyncService service{&backend};
    QString uid = QStringLiteral("writer-1");
    QString token = backend.signIn({uid, std::nullopt});
    QString ownerScope = vivevod::test::FakeSyncService::ownerScopeOf(uid);

    SyncClient client(std::int64_t pageSize = 500) const {
        return clientFor(backend.origin(), token, pageSize);
    }
    // A document created on the service; its id.
    QString createDocument(const QByteArray& metadata = QByteArrayLiteral("FOLM")) {
        auto created = run(client().createDocument(metadata));
        return created ? created->docId : QString();
    }
};

}  // namespace vivevod::sync::test

// The local services of the end-to-end tests, each a process of its own on 127.0.0.1 that keeps
// its state in a folder, so that it can be stopped (killed) and started again over that state on
// the port it had:
//   e2e_services backend <state folder> [port]
//       The sign-in service (the hosted authentication's token endpoints), the API with the
//       assistant's chat stream, the scene embeddings (vectors derived from each text), the
//       writing sessions and the sync service, its state in
//       "sync.sqlite" and its issued tokens in "tokens.json". Every request is appended to
//       "requests.jsonl" as {"method", "path", "query", "bearer", "body" (Base64)} before it is
//       answered. Routes of the test's own, under "/_e2e/":
//         POST   /_e2e/custom-token  {"uid", "email"?, "voice"?} -> {"customToken"}
//         POST   /_e2e/faults        {"path", "status"?, "delayMs"?, "hold"?, "times"?}; a held
//                                    request is answered once released
//         POST   /_e2e/release       answers every held request
//         DELETE /_e2e/faults        every fault gone
//         POST   /_e2e/chat-stream   [{"text", "delayMs"?}, ...] the next chat answer's pieces
//   e2e_services analytics <state folder> [port] [status]
//       The analytics sink: every batch is appended to "batches.jsonl" as {"status", "body"}
//       (the raw body, Base64); answers `status` (200 unless given).
// Prints "PORT <port>" once it listens and serves until it is killed.

#include "FakeAnalyticsService.h"
#include "FakeBackendService.h"
#include "FakeEmbeddings.h"
#include "FakeSyncService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <chrono>
#include <cstdio>

using vivevod::test::FakeAnalyticsService;
using vivevod::test::FakeBackendService;
using vivevod::test::FakeEmbeddings;
using vivevod::test::FakeSyncService;

namespace {

void appendLine(const QString& path, const QJsonObject& object) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
        file.flush();
    }
}

FakeBackendService::Answer json(const QJsonObject& object, int status = 200) {
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

int runBackend(const QDir& state, quint16 port) {
    FakeBackendService backend(nullptr, port);
    FakeSyncService sync(&backend, state.filePath(QStringLiteral("sync.sqlite")));
    FakeEmbeddings embeddings(backend);
    const QString tokensPath = state.filePath(QStringLiteral("tokens.json"));
    if (QFile tokens(tokensPath); tokens.open(QIODevice::ReadOnly)) {
        backend.restoreTokens(tokens.readAll());
    }
    QObject::connect(&backend, &FakeBackendService::tokensChanged, &backend, [&] {
        QSaveFile file(tokensPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(backend.saveTokens());
            file.commit();
        }
    });
    const QString log = state.filePath(QStringLiteral("requests.jsonl"));
    QObject::connect(
        &backend, &FakeBackendService::requestReceived, &backend,
        [log](const FakeBackendService::Request& request) {
            QJsonObject line;
            line[QStringLiteral("method")] = QString::fromLatin1(request.method);
            line[QStringLiteral("path")] = request.path;
            line[QStringLiteral("query")] = request.query;
            line[QStringLiteral("bearer")] = request.header("authorization").startsWith("Bearer ");
            line[QStringLiteral("body")] = QString::fromLatin1(request.body.toBase64());
            appendLine(log, line);
        });

    const auto body = [](const FakeBackendService::Request& request) {
        return QJsonDocument::fromJson(request.body);
    };
    backend.setRouteHandler(
        "POST", QStringLiteral("/_e2e/custom-token"),
        [&](const FakeBackendService::Request& request, const auto&) {
            const QJsonObject object = body(request).object();
            FakeBackendService::Account account;
            account.uid = object.value(QStringLiteral("uid")).toString();
            if (object.contains(QStringLiteral("email"))) {
                account.email = object.value(QStringLiteral("email")).toString();
            }
            if (object.contains(QStringLiteral("voice"))) {
                account.voice = object.value(QStringLiteral("voice")).toBool();
            }
            QJsonObject answer;
            answer[QStringLiteral("customToken")] = backend.mintCustomToken(account);
            return json(answer);
        });
    backend.setRouteHandler(
        "POST", QStringLiteral("/_e2e/faults"),
        [&](const FakeBackendService::Request& request, const auto&) {
            const QJsonObject object = body(request).object();
            FakeBackendService::Fault fault;
            fault.delay =
                std::chrono::milliseconds(object.value(QStringLiteral("delayMs")).toInteger());
            if (object.contains(QStringLiteral("status"))) {
                fault.status = object.value(QStringLiteral("status")).toInt();
                fault.body = QByteArrayLiteral("{\"error\":\"internal\"}");
            }
            fault.held = object.value(QStringLiteral("hold")).toBool();
            FakeBackendService::FaultExtras extras;
            if (object.contains(QStringLiteral("times"))) {
                extras.times = object.value(QStringLiteral("times")).toInt();
            }
            backend.setFault(object.value(QStringLiteral("path")).toString(), fault, extras);
            return json({});
        });
    backend.setRouteHandler("POST", QStringLiteral("/_e2e/release"),
                            [&](const FakeBackendService::Request&, const auto&) {
                                backend.releaseHeld();
                                return json({});
                            });
    backend.setRouteHandler("DELETE", QStringLiteral("/_e2e/faults"),
                            [&](const FakeBackendService::Request&, const auto&) {
                                backend.clearFaults();
                                return json({});
                            });
    backend.setRouteHandler(
        "POST", QStringLiteral("/_e2e/chat-stream"),
        [&](const FakeBackendService::Request& request, const auto&) {
            std::vector<FakeBackendService::StreamPiece> pieces;
            for (const QJsonValue& value : body(request).array()) {
                const QJsonObject piece = value.toObject();
                pieces.push_back(
                    {piece.value(QStringLiteral("text")).toString().toUtf8(),
                     std::chrono::milliseconds(piece.value(QStringLiteral("delayMs")).toInteger()),
                     false});
            }
            backend.queueChatStream(std::move(pieces));
            return json({});
        });

    std::printf("PORT %d\n", backend.origin().port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int runAnalytics(const QDir& state, quint16 port, int status) {
    FakeAnalyticsService analytics(nullptr, port);
    analytics.setStatus(status);
    const QString log = state.filePath(QStringLiteral("batches.jsonl"));
    QObject::connect(&analytics, &FakeAnalyticsService::batchReceived, &analytics,
                     [&analytics, log, status] {
                         if (analytics.batches().empty()) {
                             return;
                         }
                         QJsonObject line;
                         line[QStringLiteral("status")] = status;
                         line[QStringLiteral("body")] =
                             QString::fromLatin1(analytics.batches().back().body.toBase64());
                         appendLine(log, line);
                     });
    std::printf("PORT %d\n", analytics.origin().port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 ||
        (args.at(1) != QLatin1String("backend") && args.at(1) != QLatin1String("analytics"))) {
        std::fprintf(stderr,
                     "usage: e2e_services backend|analytics <state folder> [port] "
                     "[status]\n");
        return 2;
    }
    const QDir state(args.at(2));
    if (!QDir().mkpath(state.path())) {
        std::fprintf(stderr, "e2e_services: cannot make the state folder\n");
        return 2;
    }
    const quint16 port = args.size() > 3 ? quint16(args.at(3).toUInt()) : 0;
    if (args.at(1) == QLatin1String("backend")) {
        return runBackend(state, port);
    }
    return runAnalytics(state, port, args.size() > 4 ? args.at(4).toInt() : 200);
}

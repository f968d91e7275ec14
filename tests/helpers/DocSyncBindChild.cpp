// Binds one project file to a new sync document, like the application's binder does, and kills
// itself right after the named step: the bind test finishes the bind in another process from
// the journal this one left.
//
// Arguments: service origin, bearer token, file, journal, identity registry, step ("registered":
// the document exists and is journalled, the file not yet bound; "bound": the binding is in the
// file, the metadata not yet repaired). The library key comes on standard input, in hex.

#include "docsync/SyncDocumentBinder.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <csignal>
#include <cstdio>

using namespace vivevod;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: origin token file journal registry step\n");
        return 2;
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        return 2;
    }
    const auto key = VaultKey::fromData(QByteArray::fromHex(input.readLine().trimmed()));
    if (!key) {
        return 2;
    }
    const QString bearer = args[2];
    sync::SyncClient client(
        sync::SyncClientConfiguration{QUrl(args[1]), QStringLiteral("linux"), 500},
        std::make_shared<sync::NetworkSyncTransport>(),
        [bearer]() -> QCoro::Task<std::expected<QString, QString>> { co_return bearer; });
    DocumentIdentityRegistry registry(args[5]);
    SyncDocumentBinder::Dependencies deps;
    deps.registrar = std::make_shared<SyncClientDocumentRegistrar>(client);
    deps.ledger = std::make_shared<RegistryIdentityLedger>(registry);
    deps.journal = std::make_shared<BindJournal>(args[4]);
    deps.environment = SyncEnvironment::dev;
    SyncDocumentBinder binder(std::move(deps));
    const QByteArray stopAt = args[6].toUtf8();
    binder.afterStep = [stopAt](const char* step) {
        if (stopAt == step) {
            std::raise(SIGKILL);
        }
    };
    const auto bound = QCoro::waitFor(binder.bind(args[3], *key));
    return bound ? 0 : 1;
}

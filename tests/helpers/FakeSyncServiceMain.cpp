// The fake sync service as a process of its own: its state in the SQLite file given, one account
// signed in. Prints "PORT <port> TOKEN <ID token>" and serves until it is killed.
//   fake_sync_service <database file> <uid>

#include "FakeBackendService.h"
#include "FakeSyncService.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: fake_sync_service <database file> <uid>\n");
        return 2;
    }
    vivevod::test::FakeBackendService backend;
    vivevod::test::FakeSyncService service(&backend, QString::fromLocal8Bit(argv[1]));
    const QString token = backend.signIn({QString::fromLocal8Bit(argv[2]), std::nullopt});
    std::printf("PORT %d TOKEN %s\n", backend.origin().port(), qPrintable(token));
    std::fflush(stdout);
    return app.exec();
}

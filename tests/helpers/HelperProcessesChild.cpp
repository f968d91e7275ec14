// A child test process that starts the helpers tests start (the private Secret Service's bus and
// keyring daemon, the private sound server), names them on standard output and then ends the way
// its argument says, never through the helpers' destructors: its parent checks that the helpers
// ended with it.
//   helper_processes_child abort|kill|crash|exit
// Lines: "helper <pid>" for each helper, then "ready"; "missing <why>" (exit code 3) when a
// helper could not be started on this machine.

#include "support/NullAudioSink.h"
#include "support/PrivateSecretService.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        return 2;
    }
    const char* how = argv[1];
    vivevod::test::PrivateSecretService secrets;
    QString why;
    if (!secrets.start(&why)) {
        std::printf("missing %s\n", qPrintable(why));
        return 3;
    }
    vivevod::test::NullAudioSink sound;
    if (!sound.isReady()) {
        std::printf("missing %s\n", qPrintable(sound.whyNot()));
        return 3;
    }
    QList<qint64> helpers = secrets.processIds();
    helpers.append(sound.processId());
    for (const qint64 pid : helpers) {
        std::printf("helper %lld\n", static_cast<long long>(pid));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::strcmp(how, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(how, "kill") == 0) {
        std::raise(SIGKILL);
    } else if (std::strcmp(how, "crash") == 0) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    } else if (std::strcmp(how, "exit") == 0) {
        std::_Exit(1);
    }
    return 2;
}

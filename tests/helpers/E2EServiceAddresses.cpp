// Linked into vivevod_e2e, the application the end-to-end tests run: the application's own main
// and libraries as a development build (which alone accepts plain-http loopback addresses), with
// the deployment data of its services read at start from the file VIVEVOD_E2E_SERVICES names in
// place of the built-in one, since the tests' services listen on ports chosen at run time. The
// file has the form of resources/backend/environments.json. With VIVEVOD_E2E_STOP_AT naming a
// step of sync (SyncSteps.h), the process kills itself there the first time it reaches it, as a
// crash or a pulled plug would. With VIVEVOD_E2E_RETRY_PAUSE naming seconds, a version whose send
// failed waits that long before its back-off sends it again (doubling from there, as always), so
// that a scenario can keep the service away longer than the back-off alone would reach in seconds
// rather than minutes. With VIVEVOD_E2E_FIRST naming "send" or "pull", that one of the launch's
// first send of what waits and its first pull pass goes first, the other waiting for it to end.
// Nothing else differs from `vivevod`.

#include "BackendConfiguration.h"
#include "SyncSteps.h"
#include "docsync/DocumentSyncCoordinator.h"
#include "docsync/SyncLaunchOrder.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <signal.h>
#include <unistd.h>

namespace {

void useTheTestsServices() {
    const QString path = qEnvironmentVariable("VIVEVOD_E2E_SERVICES");
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vivevod_e2e: cannot read %s\n", qPrintable(path));
        std::exit(2);
    }
    auto configuration = vivevod::BackendConfiguration::fromJson(file.readAll());
    if (!configuration) {
        std::fprintf(stderr, "vivevod_e2e: %s: %s\n", qPrintable(path),
                     qPrintable(configuration.error()));
        std::exit(2);
    }
    vivevod::BackendConfiguration::setShared(std::move(*configuration));
}

std::string& stopStep() {
    static std::string step;
    return step;
}

void stopAtStep(const char* step) {
    if (std::strcmp(step, stopStep().c_str()) != 0) {
        return;
    }
    std::fprintf(stderr, "vivevod_e2e: stopped at %s\n", step);
    std::fflush(stderr);
    ::kill(::getpid(), SIGKILL);
}

void stopAtTheNamedStep() {
    const QByteArray step = qgetenv("VIVEVOD_E2E_STOP_AT");
    if (step.isEmpty()) {
        return;
    }
    stopStep() = step.toStdString();
    vivevod::sync::setStepHook(&stopAtStep);
}

void pauseRetriesAsTold() {
    bool read = false;
    const double seconds = qEnvironmentVariable("VIVEVOD_E2E_RETRY_PAUSE").toDouble(&read);
    if (!read || seconds <= 0) {
        return;
    }
    // On the first turn of the event loop: the application object is whole by then, and no
    // save has been made.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [seconds] {
            vivevod::DocumentSyncCoordinator& coordinator =
                vivevod::DocumentSyncCoordinator::shared();
            coordinator.firstRetryPause = seconds;
            coordinator.longestRetryPause = std::max(coordinator.longestRetryPause, seconds);
        },
        Qt::QueuedConnection);
}

void orderTheFirstSendAndPull() {
    const QByteArray first = qgetenv("VIVEVOD_E2E_FIRST");
    if (first == "send") {
        vivevod::sync_launch_order::set(vivevod::sync_launch_order::First::send);
    } else if (first == "pull") {
        vivevod::sync_launch_order::set(vivevod::sync_launch_order::First::pull);
    }
}

void startForTheTests() {
    useTheTestsServices();
    stopAtTheNamedStep();
    pauseRetriesAsTold();
    orderTheFirstSendAndPull();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startForTheTests)

// Linked into vivevod_e2e, the application the end-to-end tests run: the application's own main
// and libraries as a development build (which alone accepts plain-http loopback addresses), with
// the deployment data of its services read at start from the file VIVEVOD_E2E_SERVICES names in
// place of the built-in one, since the tests' services listen on ports chosen at run time. The
// file has the form of resources/backend/environments.json. Nothing else differs from `vivevod`.

#include "BackendConfiguration.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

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

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(useTheTestsServices)

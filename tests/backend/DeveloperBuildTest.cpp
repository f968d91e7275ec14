// The development build kind: the backend tests link VivevodDeveloperBuildKind ahead of the
// platform library (the release kind is tested by test_release_build).
#include "platform/DeveloperBuild.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

class DeveloperBuildTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { qunsetenv("VIVEVOD_SPIKE_AUTOLOAD"); }

    void debugAutoloadFollowsTheVariable() {
        QVERIFY(isDeveloperBuild());
        qunsetenv("VIVEVOD_SPIKE_AUTOLOAD");
        QVERIFY(!debugAutoloadRequested());
        qputenv("VIVEVOD_SPIKE_AUTOLOAD", "0");
        QVERIFY(!debugAutoloadRequested());
        qputenv("VIVEVOD_SPIKE_AUTOLOAD", "1");
        QVERIFY(debugAutoloadRequested());
    }
};

VIVEVOD_REGISTER_TEST(DeveloperBuildTest);
#include "DeveloperBuildTest.moc"

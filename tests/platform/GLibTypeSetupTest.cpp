#include "support/CiSkip.h"
#include "support/EndWithTest.h"
#include "support/PrivateSecretService.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QTest>

using namespace vivevod;

// A launch reads the kept sign-in from the keychain on a thread of its own while the main thread
// starts the network reachability; both set up GLib's D-Bus types, and two threads doing that at
// once could wait on each other for ever (a launch with no window). The two start together here,
// in fresh processes (GLib sets a type up once per process), against a real Secret Service on a
// private bus: every start must end, without a complaint from GLib.
class GLibTypeSetupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::PrivateSecretService> m_service;

  private slots:
    void initTestCase() {
        m_service = std::make_unique<test::PrivateSecretService>();
        VIVEVOD_START_PRIVATE_SECRET_SERVICE(*m_service);
    }

    void cleanupTestCase() { m_service.reset(); }

    void keychainAndReachabilityStartTogether() {
        constexpr int starts = 100;
        for (int i = 0; i < starts; ++i) {
            QProcess child;
            test::endWithTest(child);
            // A critical of GLib's (a type set up out of order) ends the child.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("G_DEBUG"), QStringLiteral("fatal-criticals"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QStringLiteral(VIVEVOD_GLIB_STARTUP_CHILD), {});
            QVERIFY(child.waitForStarted(10000));
            if (!child.waitForFinished(60000)) {
                child.kill();
                child.waitForFinished(3000);
                QFAIL(qPrintable(
                    QStringLiteral("start %1 of %2 did not end").arg(i + 1).arg(starts)));
            }
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("done"));
        }
    }
};

VIVEVOD_REGISTER_TEST(GLibTypeSetupTest);
#include "GLibTypeSetupTest.moc"

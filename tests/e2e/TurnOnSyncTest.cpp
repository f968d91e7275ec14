// Turning sync on from the document window's offer right after signing in from the status bar:
// the run sets the library up (this computer has no security key, so it shows a recovery kit)
// instead of answering as if the writer were still signed out.

#include "E2EHarness.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod::e2e;

class TurnOnSyncTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;

  private slots:
    void turnOnSyncRightAfterSigningIn() {
        VirtualDisplay display;
        QString why;
        VIVEVOD_E2E_REQUIRE(display.start(&why), why);
        ServiceProcess backend(ServiceProcess::Kind::backend, m_state.filePath("backend"));
        QVERIFY(backend.start());
        Computer computer(QStringLiteral("a"));
        VIVEVOD_E2E_REQUIRE(computer.start(display, backend, nullptr, &why), why);
        computer.setAccount({QStringLiteral("uid-turn-on"), QStringLiteral("mara@example.com")});
        computer.skipOnboarding();
        const QString script =
            QDir(computer.documents()).filePath(QStringLiteral("Lighthouse.fol"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("Lighthouse.fol")), script));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(computer.launch({script}));
        VIVEVOD_E2E_VERIFY(computer,
                           signInFromStatusBar(computer, QStringLiteral("mara@example.com")));

        const std::optional<Accessible> turnOn =
            computer.waitFor(QStringLiteral("Turn On Sync"), QStringLiteral("push button"), 20000);
        VIVEVOD_E2E_VERIFY(computer, turnOn.has_value());
        QVERIFY(computer.click(*turnOn));
        const auto kitShown = [&] {
            for (const Accessible& node : computer.accessibles()) {
                if (node.name.startsWith(QStringLiteral("Recovery code "))) {
                    return true;
                }
            }
            return false;
        };
        VIVEVOD_E2E_VERIFY(computer, waitUntil(kitShown, 30000));
        VIVEVOD_E2E_VERIFY(computer,
                           !computer.shows(QStringLiteral(
                               "Sync uses your account to know which devices are yours")));
    }
};

VIVEVOD_REGISTER_TEST(TurnOnSyncTest);
#include "TurnOnSyncTest.moc"

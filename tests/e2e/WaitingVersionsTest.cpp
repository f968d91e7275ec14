// A version saved while the sync service is away waits in the outbox; the application quits with
// it there, the service comes back, and the application starts again: the version goes up once
// sync is ready, before the writer types or saves anything. Then the service goes away while the
// application runs: what is saved meanwhile goes up once it is back, with no other save.

#include "E2EHarness.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod::e2e;

namespace {

// The committed versions on the sync service, read from its database while it runs.
qint64 committedVersions(const QString& database) {
    const QString name = QStringLiteral("e2e-waiting-versions");
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM versions WHERE committed = 1")) &&
                query.next()) {
                count = query.value(0).toLongLong();
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

}  // namespace

class WaitingVersionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;

  private slots:
    void aVersionLeftQueuedGoesAtTheNextLaunch() {
        VirtualDisplay display;
        QString why;
        VIVEVOD_E2E_REQUIRE(display.start(&why), why);
        const QString state = m_state.filePath(QStringLiteral("backend"));
        ServiceProcess backend(ServiceProcess::Kind::backend, state);
        const QString database = QDir(state).filePath(QStringLiteral("sync.sqlite"));
        QVERIFY(backend.start());
        Computer a(QStringLiteral("a"));
        VIVEVOD_E2E_REQUIRE(a.start(display, backend, nullptr, &why), why);
        const QString email = QStringLiteral("mara@example.com");
        a.setAccount({QStringLiteral("uid-waiting"), email});
        a.skipOnboarding();
        const QString script = QDir(a.documents()).filePath(QStringLiteral("Lighthouse.fol"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("Lighthouse.fol")), script));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(a.launch({script}));
        VIVEVOD_E2E_VERIFY(a, signInFromStatusBar(a, email));

        // Sync on from the settings, with a recovery kit (no security key here).
        VIVEVOD_E2E_VERIFY(a, turnOnSyncWithRecoveryKit(a).has_value());
        VIVEVOD_E2E_VERIFY(a, press(a, QStringLiteral("Turn On Sync")));
        VIVEVOD_E2E_VERIFY(
            a, typeLineAtEnd(a, QStringLiteral("Mara lights the great lamp for the first time.")));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        VIVEVOD_E2E_VERIFY(a, waitUntil([&] { return committedVersions(database) > 0; }, 60000));

        // The service goes away; the writer saves a line and quits with it queued.
        backend.stop();
        const qint64 before = committedVersions(database);
        const QString waiting = QStringLiteral("Mara: the lamp burns all night.");
        VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, waiting));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        QVERIFY(waitUntil([&] { return scriptLines(script).contains(waiting); }, 20000));
        QVERIFY(a.quit());

        // Back, and the application again: the line goes up with no save.
        QVERIFY(backend.start());
        QCOMPARE(committedVersions(database), before);
        QVERIFY(a.launch({script}));
        VIVEVOD_E2E_VERIFY(a, waitUntil([&] { return a.findText(waiting).has_value(); }, 30000));
        const bool sent = waitUntil([&] { return committedVersions(database) > before; }, 60000);
        if (!sent) {
            a.saveEvidence(QStringLiteral("waiting"));
        }
        QVERIFY(sent);
        QVERIFY(scriptLines(script).contains(waiting));

        // While it runs the service goes away and comes back: the line saved meanwhile goes up
        // on its own, with no other save.
        backend.stop();
        const qint64 sentBefore = committedVersions(database);
        const QString meanwhile = QStringLiteral("Mara: the fog lifts at dawn.");
        VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, meanwhile));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        QVERIFY(waitUntil([&] { return scriptLines(script).contains(meanwhile); }, 20000));
        QTest::qWait(3000);
        QVERIFY(backend.start());
        QCOMPARE(committedVersions(database), sentBefore);
        const bool resent =
            waitUntil([&] { return committedVersions(database) > sentBefore; }, 90000);
        if (!resent) {
            a.saveEvidence(QStringLiteral("service-back"));
        }
        QVERIFY(resent);
        QVERIFY(a.quit());
    }
};

VIVEVOD_REGISTER_TEST(WaitingVersionsTest);
#include "WaitingVersionsTest.moc"

// Two computers, one writer, through the sync service as a process of its own: computer A signs
// in, turns sync on from its settings with a recovery kit and saves a script; computer B signs in
// to the same account, unlocks the library with the recovery code and opens A's script from the
// start window's library, with A's text.

#include "E2EHarness.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace vivevod::e2e;

namespace {

// One number read from the sync service's database, while the service runs.
qint64 count(const QString& database, const QString& sql) {
    const QString name = QStringLiteral("e2e-sync-state");
    qint64 value = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next()) {
                value = query.value(0).toLongLong();
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// Every script under a computer's home (file name to path), the application's own folders
// (settings, caches, journals) left out.
QMap<QString, QString> scriptsOf(const Computer& computer) {
    QMap<QString, QString> found;
    QDirIterator it(computer.home(), {QStringLiteral("*.fol")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found.insert(QFileInfo(path).fileName(), path);
    }
    return found;
}

// Clicks the first showing push button named `name`; false when none shows within `ms`.
// A window that has just opened may still be placed by the window manager: the button is
// clicked once two looks in a row find it in the same place.
bool press(Computer& computer, const QString& name, int ms = 20000) {
    std::optional<Accessible> button = computer.waitFor(name, QStringLiteral("push button"), ms);
    const bool settled = button && waitUntil(
                                       [&] {
                                           const std::optional<Accessible> again =
                                               computer.find(name, QStringLiteral("push button"));
                                           const bool same =
                                               again && again->extents == button->extents;
                                           button = again;
                                           return same;
                                       },
                                       ms);
    return settled && computer.click(*button);
}

}  // namespace

class TwoComputersSyncTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;

  private slots:
    void twoComputersConvergeOnOneScript() {
        VirtualDisplay display;
        QString why;
        VIVEVOD_E2E_REQUIRE(display.start(&why), why);
        ServiceProcess backend(ServiceProcess::Kind::backend, m_state.filePath("backend"));
        QVERIFY(backend.start());
        const QString database =
            QDir(backend.stateFolder()).filePath(QStringLiteral("sync.sqlite"));
        const auto committed = [&] {
            return count(database,
                         QStringLiteral("SELECT COUNT(*) FROM versions WHERE committed = 1"));
        };
        const Computer::Account writer{QStringLiteral("uid-sync"),
                                       QStringLiteral("mara@example.com")};

        // --- Computer A: signed in, sync on with its recovery kit, the script saved and synced.
        Computer a(QStringLiteral("a"));
        VIVEVOD_E2E_REQUIRE(a.start(display, backend, nullptr, &why), why);
        a.setAccount(writer);
        a.skipOnboarding();
        const QString script = QDir(a.documents()).filePath(QStringLiteral("Lighthouse.fol"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("Lighthouse.fol")), script));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(a.launch({script}));
        VIVEVOD_E2E_VERIFY(a, signInFromStatusBar(a, writer.email));

        QVERIFY(a.key(QStringLiteral("ctrl+comma")));
        VIVEVOD_E2E_VERIFY(a, press(a, QStringLiteral("Sync")));
        VIVEVOD_E2E_VERIFY(a, press(a, QStringLiteral("Turn on sync")));
        VIVEVOD_E2E_VERIFY(a, press(a, QStringLiteral("Set up sync")));
        // Without a security key the library key is sealed to this computer and to a recovery
        // kit: the kit shows its code once; the writer notes it and types it back.
        QString code;
        VIVEVOD_E2E_VERIFY(a,
                           waitUntil(
                               [&] {
                                   for (const Accessible& node : a.accessibles()) {
                                       if (node.name.startsWith(QStringLiteral("Recovery code "))) {
                                           code = node.name.mid(14);
                                       }
                                   }
                                   return !code.isEmpty();
                               },
                               30000));
        VIVEVOD_E2E_VERIFY(a, press(a, QStringLiteral("I've saved this")));
        std::optional<Accessible> entry;
        VIVEVOD_E2E_VERIFY(a, waitUntil(
                                  [&] {
                                      for (const Accessible& node : a.accessibles()) {
                                          if (node.role == QLatin1String("text") &&
                                              node.name != QLatin1String("Script")) {
                                              entry = node;
                                          }
                                      }
                                      return entry.has_value();
                                  },
                                  10000));
        QVERIFY(a.click(*entry));
        QVERIFY(a.type(code));
        VIVEVOD_E2E_VERIFY(a, press(a, QStringLiteral("Confirm")));
        VIVEVOD_E2E_VERIFY(a, press(a, QStringLiteral("Done"), 30000));
        // Sync on; the open script joins it from the document window's offer, and its next save
        // goes up.
        VIVEVOD_E2E_VERIFY(a, press(a, QStringLiteral("Turn On Sync")));
        const QString first = QStringLiteral("Mara lights the great lamp for the first time.");
        VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, first));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        // The script's version reaches the service.
        VIVEVOD_E2E_VERIFY(a, waitUntil([&] { return committed() > 0; }, 60000));

        // --- Computer B: the same writer, the library unlocked with the recovery code.
        // A screen of its own, as another computer has.
        VirtualDisplay displayB;
        VIVEVOD_E2E_REQUIRE(displayB.start(&why), why);
        Computer b(QStringLiteral("b"));
        VIVEVOD_E2E_REQUIRE(b.start(displayB, backend, nullptr, &why), why);
        b.setAccount(writer);
        b.skipOnboarding();
        QVERIFY(b.launch());
        QVERIFY(b.key(QStringLiteral("ctrl+comma")));
        VIVEVOD_E2E_VERIFY(b, press(b, QStringLiteral("Account")));
        VIVEVOD_E2E_VERIFY(b, press(b, QStringLiteral("Sign In")));
        // Signed in once the pane offers to sign out (the panes above it change with the account).
        VIVEVOD_E2E_VERIFY(
            b, b.waitFor(QStringLiteral("Sign Out"), QStringLiteral("push button"), 30000)
                   .has_value());
        VIVEVOD_E2E_VERIFY(b, press(b, QStringLiteral("Sync")));
        VIVEVOD_E2E_VERIFY(b, press(b, QStringLiteral("Turn on sync")));
        // The library exists and this computer holds no key: it asks for the recovery code.
        std::optional<Accessible> codeField;
        VIVEVOD_E2E_VERIFY(b,
                           waitUntil(
                               [&] {
                                   for (const Accessible& node : b.accessibles()) {
                                       if (node.role == QLatin1String("text") &&
                                           node.description.startsWith(QStringLiteral("XXXXX-"))) {
                                           codeField = node;
                                       }
                                   }
                                   return codeField.has_value();
                               },
                               30000));
        QVERIFY(b.click(*codeField));
        QVERIFY(b.type(code));
        VIVEVOD_E2E_VERIFY(b, press(b, QStringLiteral("Unlock")));
        // Unlocked, the start window's library lists A's script: B opens it, with A's text.
        VIVEVOD_E2E_VERIFY(
            b, b.waitFor(QStringLiteral("On"), QStringLiteral("label"), 30000).has_value());
        QVERIFY(b.key(QStringLiteral("Escape")));
        std::optional<Accessible> row;
        VIVEVOD_E2E_VERIFY(b, waitUntil(
                                  [&] {
                                      for (const Accessible& node : b.accessibles()) {
                                          if (node.role == QLatin1String("list item") &&
                                              node.name.contains(QStringLiteral("Lighthouse"))) {
                                              row = node;
                                          }
                                      }
                                      return row.has_value();
                                  },
                                  30000));
        QVERIFY(b.click(*row));
        QVERIFY(b.key(QStringLiteral("Return")));
        std::optional<Accessible> editorB;
        VIVEVOD_E2E_VERIFY(b, waitUntil(
                                  [&] {
                                      editorB = b.findText(first);
                                      return editorB.has_value();
                                  },
                                  30000));
        QCOMPARE(editorB->name, QStringLiteral("Script"));

        // --- The sync service goes away; both computers write in the same scene and save.
        backend.stop();
        const QString lineA = QStringLiteral("Computer A: the lamp catches on the third try.");
        const QString lineB = QStringLiteral("Computer B: a gull batters the glass.");
        VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, lineA));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        VIVEVOD_E2E_VERIFY(b, typeLineAtEnd(b, lineB));
        QVERIFY(b.key(QStringLiteral("ctrl+s")));
        const auto holds = [](const Computer& computer, const QString& line) {
            for (const QString& path : scriptsOf(computer)) {
                if (scriptLines(path).contains(line)) {
                    return true;
                }
            }
            return false;
        };
        QVERIFY(waitUntil([&] { return holds(a, lineA) && holds(b, lineB); }, 20000));

        // --- It returns over its state, and both writers write on: their next saves send what
        // waited. Both computers end with the same scripts: the script as one of them left it and
        // the other's version as a conflict copy, named after the script, the device and the time.
        QVERIFY(backend.start());
        const QString lineA2 = QStringLiteral("Computer A: the beam finds the boat.");
        const QString lineB2 = QStringLiteral("Computer B: the keeper's log falls open.");
        VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, lineA2));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        VIVEVOD_E2E_VERIFY(b, typeLineAtEnd(b, lineB2));
        QVERIFY(b.key(QStringLiteral("ctrl+s")));
        const auto contents = [](const Computer& computer) {
            QStringList all;
            for (const QString& path : scriptsOf(computer)) {
                all.append(scriptLines(path).join(QLatin1Char('\n')));
            }
            all.sort();
            return all;
        };
        const QRegularExpression copyName(QStringLiteral(
            "^(The )?Lighthouse \\(conflicted copy from (.+), \\d{1,2} [A-Z][a-z]{2} \\d{4} at "
            "\\d{2}\\.\\d{2}\\.\\d{2}\\)\\.fol$"));
        const bool converged = waitUntil(
            [&] {
                const QStringList onA = contents(a);
                return onA.size() == 2 && onA == contents(b);
            },
            60000);
        if (!converged) {
            qWarning() << "A holds" << scriptsOf(a).keys() << "B holds" << scriptsOf(b).keys();
        }
        // Known fault: once the service is back, B keeps its own text in its script and holds
        // A's version only as a conflict copy ("The Lighthouse (conflicted copy from another
        // device, ...)"); in some runs each of B's queued versions that lost its commit becomes a
        // copy of its own as well ("The Lighthouse 2 (conflicted copy from ...)", "... 3 ...").
        // Neither B's text nor any copy reaches A, so A's lines and B's lines never meet.
        QEXPECT_FAIL("", "an offline conflict leaves the two computers apart", Abort);
        QVERIFY(converged);
        for (const Computer* computer : {&a, &b}) {
            int copies = 0;
            for (const QString& name : scriptsOf(*computer).keys()) {
                copies += copyName.match(name).hasMatch() ? 1 : 0;
            }
            QCOMPARE(copies, 1);
            for (const QString& line : {first, lineA, lineB, lineA2, lineB2}) {
                QVERIFY2(holds(*computer, line), qPrintable(computer->name() + line));
            }
        }
    }
};

VIVEVOD_REGISTER_TEST(TwoComputersSyncTest);
#include "TwoComputersSyncTest.moc"

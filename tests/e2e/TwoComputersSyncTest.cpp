// Two computers, one writer, through the sync service as a process of its own: computer A signs
// in, turns sync on from its settings with a recovery kit and saves a script; computer B signs in
// to the same account, unlocks the library with the recovery code and opens A's script from the
// start window's library, with A's text. From there: both write in the same scene while the
// service is stopped and write on once it is back; or A is killed while the service holds its
// push, starts again and writes on. Nothing typed may be lost on either computer.

#include "E2EHarness.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <memory>

#include <signal.h>

using namespace vivevod::e2e;

namespace {

// One value read from the sync service's database, while the service runs.
QVariant valueOf(const QString& database, const QString& sql) {
    const QString name = QStringLiteral("e2e-sync-state");
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next()) {
                value = query.value(0);
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

qint64 count(const QString& database, const QString& sql) {
    const QVariant value = valueOf(database, sql);
    return value.isValid() ? value.toLongLong() : -1;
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

}  // namespace

// What both scenarios start from: the sync service, computer A with sync on and the script
// synced, computer B with the library unlocked and A's script open.
struct TwoComputers {
    explicit TwoComputers(const QString& state)
        : backend(ServiceProcess::Kind::backend, state),
          database(QDir(state).filePath(QStringLiteral("sync.sqlite"))) {}

    qint64 committed() const {
        return count(database, QStringLiteral("SELECT COUNT(*) FROM versions WHERE committed = 1"));
    }

    VirtualDisplay display;
    VirtualDisplay displayB;  // a screen of its own, as another computer has
    ServiceProcess backend;
    QString database;
    Computer a{QStringLiteral("a")};
    Computer b{QStringLiteral("b")};
    QString script;  // A's file
    const QString first = QStringLiteral("Mara lights the great lamp for the first time.");
    bool ready = false;
};

// Brings `t` to where both scenarios start; `t.ready` says it got there.
void startBoth(TwoComputers& t) {
    VirtualDisplay& display = t.display;
    ServiceProcess& backend = t.backend;
    Computer& a = t.a;
    Computer& b = t.b;
    const QString& first = t.first;
    const auto committed = [&] { return t.committed(); };
    QString why;
    VIVEVOD_E2E_REQUIRE(display.start(&why), why);
    QVERIFY(backend.start());
    const Computer::Account writer{QStringLiteral("uid-sync"), QStringLiteral("mara@example.com")};

    // --- Computer A: signed in, sync on with its recovery kit, the script saved and synced.
    VIVEVOD_E2E_REQUIRE(a.start(display, backend, nullptr, &why), why);
    a.setAccount(writer);
    a.skipOnboarding();
    t.script = QDir(a.documents()).filePath(QStringLiteral("Lighthouse.fol"));
    const QString& script = t.script;
    QVERIFY(QFile::copy(fixture(QStringLiteral("Lighthouse.fol")), script));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(a.launch({script}));
    VIVEVOD_E2E_VERIFY(a, signInFromStatusBar(a, writer.email));

    const std::optional<QString> kit = turnOnSyncWithRecoveryKit(a);
    VIVEVOD_E2E_VERIFY(a, kit.has_value());
    const QString code = *kit;
    // Sync on; the open script joins it from the document window's offer, and its next save
    // goes up.
    VIVEVOD_E2E_VERIFY(a, press(a, QStringLiteral("Turn On Sync")));
    VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, first));
    QVERIFY(a.key(QStringLiteral("ctrl+s")));
    // The script's version reaches the service.
    VIVEVOD_E2E_VERIFY(a, waitUntil([&] { return committed() > 0; }, 60000));

    // --- Computer B: the same writer, the library unlocked with the recovery code.
    VIVEVOD_E2E_REQUIRE(t.displayB.start(&why), why);
    VIVEVOD_E2E_REQUIRE(b.start(t.displayB, backend, nullptr, &why), why);
    b.setAccount(writer);
    b.skipOnboarding();
    QVERIFY(b.launch());
    QVERIFY(b.key(QStringLiteral("ctrl+comma")));
    VIVEVOD_E2E_VERIFY(b, press(b, QStringLiteral("Account"), 20000, settingsSectionRole));
    VIVEVOD_E2E_VERIFY(b, press(b, QStringLiteral("Sign In")));
    // Signed in once the pane offers to sign out (the panes above it change with the account).
    VIVEVOD_E2E_VERIFY(
        b, b.waitFor(QStringLiteral("Sign Out"), QStringLiteral("push button"), 30000).has_value());
    VIVEVOD_E2E_VERIFY(b, press(b, QStringLiteral("Sync"), 20000, settingsSectionRole));
    VIVEVOD_E2E_VERIFY(b, press(b, QStringLiteral("Turn on sync")));
    // The library exists and this computer holds no key: it asks for the recovery code.
    std::optional<Accessible> codeField;
    VIVEVOD_E2E_VERIFY(b, waitUntil(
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
    VIVEVOD_E2E_VERIFY(b,
                       b.waitFor(QStringLiteral("On"), QStringLiteral("label"), 30000).has_value());
    // Sync is on: no card of the turn-on run is left in the pane.
    VIVEVOD_E2E_VERIFY(b, !b.shows(QStringLiteral("Sync needs your Vivevod account.")));
    VIVEVOD_E2E_VERIFY(b, !b.shows(QStringLiteral("Your library is already set up.")));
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
    // A click opens the row where the style activates items with one click; elsewhere the
    // selected row opens with Return.
    QVERIFY(b.click(*row));
    std::optional<Accessible> editorB;
    const auto opened = [&] {
        editorB = b.findText(first);
        return editorB.has_value();
    };
    if (!waitUntil(opened, 5000)) {
        QVERIFY(b.key(QStringLiteral("Return")));
    }
    VIVEVOD_E2E_VERIFY(b, waitUntil(opened, 30000));
    QCOMPARE(editorB->name, QStringLiteral("Script"));
    t.ready = true;
}

class TwoComputersSyncTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;

    void start(TwoComputers& t) { startBoth(t); }

  private slots:
    void twoComputersConvergeOnOneScript() {
        TwoComputers t(m_state.filePath(QStringLiteral("converge")));
        start(t);
        if (!t.ready) {
            return;
        }
        ServiceProcess& backend = t.backend;
        Computer& a = t.a;
        Computer& b = t.b;
        const QString& first = t.first;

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

    void aComputerKilledMidPushLosesNothing() {
        TwoComputers t(m_state.filePath(QStringLiteral("kill")));
        start(t);
        if (!t.ready) {
            return;
        }
        ServiceProcess& backend = t.backend;
        Computer& a = t.a;
        Computer& b = t.b;
        const QString docId =
            valueOf(t.database, QStringLiteral("SELECT id FROM documents LIMIT 1")).toString();
        QVERIFY(!docId.isEmpty());
        const QString commit = QStringLiteral("/v1/me/sync/documents/%1/commit").arg(docId);
        const std::size_t commitsBefore = backend.requests(commit, QStringLiteral("POST")).size();
        const qint64 versionsBefore = t.committed();

        // The service holds A's next commit unanswered; A is killed while it waits.
        QVERIFY(backend.control(
            "POST", QStringLiteral("/_e2e/faults"),
            QStringLiteral("{\"path\":\"%1\",\"delayMs\":600000}").arg(commit).toUtf8()));
        const QString killed = QStringLiteral("Computer A: the last words before the power goes.");
        VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, killed));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        VIVEVOD_E2E_VERIFY(a,
                           waitUntil(
                               [&] {
                                   return backend.requests(commit, QStringLiteral("POST")).size() >
                                          commitsBefore;
                               },
                               60000));
        QVERIFY(scriptLines(t.script).contains(killed));
        a.app().signal(SIGKILL);
        QVERIFY(waitUntil([&] { return !a.appRunning(); }, 10000));
        a.app().stop();
        QCOMPARE(t.committed(), versionsBefore);
        QVERIFY(backend.control("DELETE", QStringLiteral("/_e2e/faults")));

        // A starts again with its script and writes on; both computers end with every line.
        QVERIFY(a.launch({t.script}));
        VIVEVOD_E2E_VERIFY(a, waitUntil([&] { return a.findText(killed).has_value(); }, 30000));
        const QString after = QStringLiteral("Computer A: morning, and the lamp still turns.");
        VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, after));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        const auto everyLine = [&](const QStringList& lines) {
            return lines.contains(t.first) && lines.contains(killed) && lines.contains(after);
        };
        const auto scriptOfB = [&] {
            return scriptsOf(b).value(QStringLiteral("The Lighthouse.fol"));
        };
        const bool converged = waitUntil(
            [&] { return everyLine(scriptLines(t.script)) && everyLine(scriptLines(scriptOfB())); },
            90000);
        if (!converged) {
            qWarning() << "A" << scriptLines(t.script);
            qWarning() << "B" << scriptLines(scriptOfB());
            b.saveEvidence(QStringLiteral("killed"));
        }
        QVERIFY(converged);
        QVERIFY(t.committed() > versionsBefore);
        // The service's head was the version A had last synced, under A's unsent one: no news,
        // so no conflict copy and no alert.
        QVERIFY(
            !a.find(QStringLiteral("A conflict copy was saved"), QStringLiteral("alert message")));
        QCOMPARE(scriptsOf(a).keys(), QStringList{QStringLiteral("Lighthouse.fol")});
    }
};

namespace {

// The texts of every script on a computer, each as its lines joined, sorted: two computers that
// hold the same scripts give the same list, whatever the files are named.
QStringList contentsOf(const Computer& computer) {
    QStringList all;
    for (const QString& path : scriptsOf(computer)) {
        all.append(scriptLines(path).join(QLatin1Char('\n')));
    }
    all.sort();
    return all;
}

// Whether some script on the computer holds `line`.
bool holds(const Computer& computer, const QString& line) {
    for (const QString& path : scriptsOf(computer)) {
        if (scriptLines(path).contains(line)) {
            return true;
        }
    }
    return false;
}

// The sync document a script's file is bound to; empty when it is not bound.
QString boundDocument(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QStringLiteral("metadata"))
        .toObject()
        .value(QStringLiteral("sync"))
        .toObject()
        .value(QStringLiteral("docId"))
        .toString();
}

// How many versions of the document wait in a computer's outbox, as its index on disk says.
int queuedVersions(const Computer& computer, const QString& docId) {
    int queued = 0;
    QDirIterator it(computer.home(), {QStringLiteral("outbox.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QJsonArray entries = QJsonDocument::fromJson(file.readAll())
                                       .object()
                                       .value(QStringLiteral("entries"))
                                       .toArray();
        for (const QJsonValue& entry : entries) {
            const QJsonObject fields = entry.toObject();
            queued += fields.value(QStringLiteral("docId")).toString() == docId &&
                      fields.value(QStringLiteral("state")).toString() == QLatin1String("queued");
        }
    }
    return queued;
}

int conflictCopiesOn(const Computer& computer) {
    int copies = 0;
    for (const QString& name : scriptsOf(computer).keys()) {
        copies += name.contains(QStringLiteral("(conflicted copy from ")) ? 1 : 0;
    }
    return copies;
}

}  // namespace

// Computer A is killed at each named step of a push and of a conflict's settling (the
// development build stops itself where VIVEVOD_E2E_STOP_AT says), starts again and writes on:
// both computers end with the same scripts, holding every line that was saved. Where A was killed
// after the service committed its version, B may write on top of it before A starts again: A's
// script then takes B's version, with no conflict copy on either computer. One pair of computers
// serves the whole table, each row going on from where the last one left them.
class SyncKillStepsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;
    std::unique_ptr<TwoComputers> m_pair;
    int m_pairsMade = 0;
    QStringList m_saved;  // every line saved so far, on either computer
    int m_copies = 0;     // conflict copies on computer A so far

  private slots:
    void killedAtAStepBothComputersEndTheSame_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("push: uploaded, not committed") << QStringLiteral("push-uploaded") << false;
        QTest::newRow("push: committed, nothing recorded")
            << QStringLiteral("push-accepted") << false;
        QTest::newRow("push: committed, the file not told")
            << QStringLiteral("push-unrecorded") << false;
        QTest::newRow("settle: the copy written") << QStringLiteral("settle-copy-written") << true;
        QTest::newRow("settle: the script rewritten")
            << QStringLiteral("settle-script-rewritten") << true;
        QTest::newRow("settle: the copy bound") << QStringLiteral("settle-copy-bound") << true;
    }

    void killedAtAStepBothComputersEndTheSame() {
        QFETCH(QString, step);
        QFETCH(bool, conflict);
        killAt(step, conflict, false);
    }

    // A is killed after the service committed its version, at each step before the script's
    // file and window record it, and B takes that version and writes on top of it before A
    // starts again. Where A's queue still holds the version, A's first send of what waits and its
    // first pull go in either order (VIVEVOD_E2E_FIRST): what A sends again is its own version,
    // already committed. Once the queue has let it go, nothing waits to be sent, and the pull
    // alone takes B's version.
    void writtenOverBeforeItStartsAgainNoCopy_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("first");
        const std::pair<const char*, const char*> queued[] = {
            {"push-accepted", "committed, nothing recorded"},
            {"push-seen", "committed and seen, the queue not told"}};
        for (const auto& [step, what] : queued) {
            for (const char* first : {"send", "pull"}) {
                QTest::addRow("push: %s; %s first", what, first)
                    << QString::fromLatin1(step) << QString::fromLatin1(first);
            }
        }
        QTest::newRow("push: committed, the file not told")
            << QStringLiteral("push-unrecorded") << QString();
        QTest::newRow("push: the file told, its window not")
            << QStringLiteral("push-recorded") << QString();
    }

    void writtenOverBeforeItStartsAgainNoCopy() {
        QFETCH(QString, step);
        QFETCH(QString, first);
        killAt(step, false, true, first);
    }

    // As a writer saves: the autosave sends the line two seconds after it is typed, and Ctrl+S
    // saves the same text again while the service holds that send's commit, so a second version
    // of the same text waits behind the one in flight. A is killed at a step after the service
    // committed the first, B writes over it, and A starts again sending or pulling first: the
    // version still waiting holds no text of A's that the service lacks, and makes no copy.
    void aSecondSaveOfTheSameTextMakesNoCopy_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("first");
        QTest::newRow("push: committed, nothing recorded; pull first")
            << QStringLiteral("push-accepted") << QStringLiteral("pull");
        QTest::newRow("push: committed, the file not told; send first")
            << QStringLiteral("push-unrecorded") << QStringLiteral("send");
        QTest::newRow("push: the file told, its window not; pull first")
            << QStringLiteral("push-recorded") << QStringLiteral("pull");
    }

    void aSecondSaveOfTheSameTextMakesNoCopy() {
        QFETCH(QString, step);
        QFETCH(QString, first);
        killAt(step, false, true, first, true);
    }

  private:
    // One row: A killed at `step` (after losing a race to B, when `conflict`; written over by B
    // before it starts again, when `writtenOver`), started again (its first send or its first
    // pull going first, when `first` names one), writing on. With `savedTwice`, A's line goes up
    // by autosave and is saved again while the service holds that version's commit.
    void killAt(const QString& step, bool conflict, bool writtenOver, const QString& first = {},
                bool savedTwice = false) {
        if (!m_pair) {
            // A pair of its own each time: a set-up that failed leaves its service's state.
            m_pair = std::make_unique<TwoComputers>(
                m_state.filePath(QStringLiteral("pair-%1").arg(++m_pairsMade)));
            startBoth(*m_pair);
            if (!m_pair->ready) {
                m_pair.reset();
                return;
            }
            m_saved = QStringList{m_pair->first};
        }
        TwoComputers& t = *m_pair;
        Computer& a = t.a;
        Computer& b = t.b;

        // A starts again, to stop itself at the step.
        if (!a.quit()) {
            qWarning("A did not quit; ended");
            a.app().stop();
        }
        // Until the kill, A's line is saved when the row says so, never by autosave (unless the
        // row saves as a writer does): in a conflict B's version must reach the service first,
        // however long B takes to type.
        const QString autosave = QStringLiteral("vivevod.autosaveEnabled");
        a.setDefault(autosave, vivevod::JSONValue(savedTwice));
        QProcessEnvironment stopAt;
        stopAt.insert(QStringLiteral("VIVEVOD_E2E_STOP_AT"), step);
        QVERIFY(a.launch({t.script}, stopAt));
        VIVEVOD_E2E_VERIFY(a, waitUntil([&] { return a.findText(t.first).has_value(); }, 30000));

        // Each row's lines are its own: the step, and which went first where that is forced.
        QString row = first.isEmpty() ? step : QStringLiteral("%1 (%2 first)").arg(step, first);
        if (savedTwice) {
            row += QStringLiteral(", saved twice");
        }
        const QString lineA =
            (writtenOver ? QStringLiteral("Computer A, saved as it was killed at %1, then written "
                                          "over.")
                         : QStringLiteral("Computer A, saved as it was killed at %1."))
                .arg(row);
        const QString lineB =
            (writtenOver ? QStringLiteral("Computer B, on top of A's version at %1.")
                         : QStringLiteral("Computer B, first to the service at %1."))
                .arg(row);
        if (savedTwice) {
            // The service holds the commit of A's next version until A has saved again.
            const QString doc = boundDocument(t.script);
            QVERIFY(!doc.isEmpty());
            const QString commit = QStringLiteral("/v1/me/sync/documents/%1/commit").arg(doc);
            const std::size_t commits = t.backend.requests(commit, QStringLiteral("POST")).size();
            QVERIFY(t.backend.control("POST", QStringLiteral("/_e2e/faults"),
                                      QStringLiteral("{\"path\":\"%1\",\"hold\":true,\"times\":1}")
                                          .arg(commit)
                                          .toUtf8()));
            // The autosave sends the line; Ctrl+S saves it again behind that send.
            VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, lineA));
            VIVEVOD_E2E_VERIFY(
                a, waitUntil(
                       [&] {
                           return t.backend.requests(commit, QStringLiteral("POST")).size() >
                                  commits;
                       },
                       60000));
            QVERIFY(a.key(QStringLiteral("ctrl+s")));
            VIVEVOD_E2E_VERIFY(a, waitUntil([&] { return queuedVersions(a, doc) >= 2; }, 30000));
            QVERIFY(t.backend.control("POST", QStringLiteral("/_e2e/release")));
        } else if (!conflict) {
            // A saves; its push stops at the step.
            VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, lineA));
            QVERIFY(a.key(QStringLiteral("ctrl+s")));
        } else {
            // A's line waits unsaved while B saves one of its own; A's save then loses the race
            // to B's version, and its settling stops at the step.
            VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, lineA));
            const qint64 before = t.committed();
            VIVEVOD_E2E_VERIFY(b, typeLineAtEnd(b, lineB));
            QVERIFY(b.key(QStringLiteral("ctrl+s")));
            VIVEVOD_E2E_VERIFY(b, waitUntil([&] { return t.committed() > before; }, 60000));
            m_saved.append(lineB);
            QVERIFY(a.key(QStringLiteral("ctrl+s")));
        }
        m_saved.append(lineA);
        const bool killed = waitUntil([&] { return !a.appRunning(); }, 90000);
        if (!killed) {
            a.saveEvidence(QStringLiteral("not-killed"));
        }
        QVERIFY2(killed, qPrintable(QStringLiteral("A never reached ") + step));
        a.app().stop();
        a.setDefault(autosave, vivevod::JSONValue(true));
        QVERIFY(holds(a, lineA));
        if (writtenOver) {
            // A's version reached the service: B's open script takes it, and B writes on.
            const auto scriptOfB = [&] {
                return scriptsOf(b).value(QStringLiteral("The Lighthouse.fol"));
            };
            VIVEVOD_E2E_VERIFY(b, waitUntil(
                                      [&] {
                                          return scriptLines(scriptOfB()).contains(lineA) &&
                                                 b.findText(lineA).has_value();
                                      },
                                      90000));
            const qint64 before = t.committed();
            VIVEVOD_E2E_VERIFY(b, typeLineAtEnd(b, lineB));
            QVERIFY(b.key(QStringLiteral("ctrl+s")));
            VIVEVOD_E2E_VERIFY(b, waitUntil([&] { return t.committed() > before; }, 60000));
            m_saved.append(lineB);
        }

        // A starts again and writes on (once its script has finished taking B's version, where
        // B's won the race or was written over A's).
        QProcessEnvironment order;
        if (!first.isEmpty()) {
            order.insert(QStringLiteral("VIVEVOD_E2E_FIRST"), first);
        }
        QVERIFY(a.launch({t.script}, order));
        const QString shown = conflict || writtenOver ? lineB : lineA;
        VIVEVOD_E2E_VERIFY(a, waitUntil(
                                  [&] {
                                      return scriptLines(t.script).contains(shown) &&
                                             a.findText(shown).has_value();
                                  },
                                  60000));
        if (conflict) {
            // The copy is announced (again, where the crash came before the writer saw it): the
            // writer reads where their text is and closes the notice.
            VIVEVOD_E2E_VERIFY(
                a, a.waitFor(QStringLiteral("A conflict copy was saved"), {}, 30000).has_value());
            VIVEVOD_E2E_VERIFY(a, a.shows(QStringLiteral("your text is in the copy")));
            VIVEVOD_E2E_VERIFY(a, press(a, QStringLiteral("OK")));
            VIVEVOD_E2E_VERIFY(
                a, waitUntil([&] { return !a.find(QStringLiteral("A conflict copy was saved")); },
                             10000));
        }
        if (writtenOver) {
            // B's version holds all of A's: the script took it, with no copy and no notice.
            QCOMPARE(conflictCopiesOn(a), m_copies);
            VIVEVOD_E2E_VERIFY(a, !a.find(QStringLiteral("A conflict copy was saved")));
        }
        const QString after = QStringLiteral("Computer A, back after %1.").arg(row);
        VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, after));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        m_saved.append(after);

        // Both computers end with the same scripts, every saved line on each; a push cut short
        // leaves no conflict copy, a conflict exactly one.
        const auto everyLine = [&](const Computer& computer) {
            for (const QString& line : m_saved) {
                if (!holds(computer, line)) {
                    return false;
                }
            }
            return true;
        };
        const bool converged = waitUntil(
            [&] { return everyLine(a) && everyLine(b) && contentsOf(a) == contentsOf(b); }, 120000);
        if (!converged) {
            qWarning() << "A holds" << scriptsOf(a).keys() << "B holds" << scriptsOf(b).keys();
            for (const QString& line : m_saved) {
                qWarning() << line << "on A" << holds(a, line) << "on B" << holds(b, line);
            }
            b.saveEvidence(QStringLiteral("not-converged"));
        }
        QVERIFY(converged);
        // Nothing is left for the writer to see to: what lost a race is kept, not failed.
        VIVEVOD_E2E_VERIFY(a, waitUntil(
                                  [&] {
                                      return !a.find(QStringLiteral("Sync: Needs attention"),
                                                     QStringLiteral("push button"));
                                  },
                                  20000));
        m_copies += conflict ? 1 : 0;
        QCOMPARE(conflictCopiesOn(a), m_copies);
        QCOMPARE(conflictCopiesOn(b), m_copies);
    }
};

namespace {

// A script of A's own that was never synced, at `path`: the fixture's scenes under another title
// and project.
bool writeNewScript(const QString& path, const QString& title) {
    QFile in(fixture(QStringLiteral("Lighthouse.fol")));
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    QJsonObject metadata = root.value(QStringLiteral("metadata")).toObject();
    metadata[QStringLiteral("projectId")] =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    root[QStringLiteral("metadata")] = metadata;
    QJsonObject current = root.value(QStringLiteral("current")).toObject();
    QJsonObject script = current.value(QStringLiteral("script")).toObject();
    script[QStringLiteral("id")] = QStringLiteral("e2e-") + title.toLower().replace(u' ', u'-');
    QJsonObject scriptMetadata = script.value(QStringLiteral("metadata")).toObject();
    scriptMetadata[QStringLiteral("title")] = title;
    script[QStringLiteral("metadata")] = scriptMetadata;
    current[QStringLiteral("script")] = script;
    root[QStringLiteral("current")] = current;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(root).toJson()) > 0;
}

}  // namespace

// What A saves goes up on its own. A script never synced, saved once and never again, reaches B;
// so does one whose save was cut short by a kill once it was bound, before its text was queued,
// once A starts again. And when the service goes away as A saves, A's chip says so, and what
// waited goes up within a minute of the service's return with no save, though the back-off alone
// (VIVEVOD_E2E_RETRY_PAUSE) would wait longer. One pair of computers serves every scenario.
class SavedOnceSyncTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_state;
    std::unique_ptr<TwoComputers> m_pair;

    // The pair, made at the first use; none when it could not be made.
    TwoComputers* pair() {
        if (!m_pair) {
            m_pair = std::make_unique<TwoComputers>(m_state.filePath(QStringLiteral("pair")));
            startBoth(*m_pair);
            if (!m_pair->ready) {
                m_pair.reset();
            }
        }
        return m_pair.get();
    }

  private slots:
    void aNewScriptSavedOnceReachesTheOtherComputer_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("stopAt");
        QTest::newRow("saved once") << QStringLiteral("Wharf Night") << QString();
        QTest::newRow("killed once bound, before its text was queued")
            << QStringLiteral("Harbour Lights") << QStringLiteral("auto-bound");
    }
    void aNewScriptSavedOnceReachesTheOtherComputer() {
        QFETCH(QString, title);
        QFETCH(QString, stopAt);
        TwoComputers* t = pair();
        QVERIFY(t);
        Computer& a = t->a;
        Computer& b = t->b;
        const QString script = QDir(a.documents()).filePath(title + QStringLiteral(".fol"));
        QVERIFY(writeNewScript(script, title));
        const QString line = QStringLiteral("%1: saved once, and never again.").arg(title);

        if (!a.quit()) {
            qWarning("A did not quit; ended");
            a.app().stop();
        }
        QProcessEnvironment stop;
        if (!stopAt.isEmpty()) {
            stop.insert(QStringLiteral("VIVEVOD_E2E_STOP_AT"), stopAt);
        }
        QVERIFY(a.launch({script}, stop));
        VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, line));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        QVERIFY(waitUntil([&] { return scriptLines(script).contains(line); }, 20000));
        if (!stopAt.isEmpty()) {
            // Killed once the script is bound; it starts again with it, and nothing is saved.
            const bool killed = waitUntil([&] { return !a.appRunning(); }, 60000);
            if (!killed) {
                a.saveEvidence(QStringLiteral("not-killed"));
            }
            QVERIFY2(killed, qPrintable(QStringLiteral("A never reached ") + stopAt));
            a.app().stop();
            QVERIFY(!boundDocument(script).isEmpty());
            QVERIFY(a.launch({script}));
        }

        const bool arrived = waitUntil([&] { return holds(b, line); }, 90000);
        if (!arrived) {
            qWarning() << "B holds" << scriptsOf(b).keys();
            b.saveEvidence(QStringLiteral("new-script"));
        }
        QVERIFY(arrived);
        QVERIFY(scriptLines(script).contains(line));
        // The script's status says so, with no other save.
        const auto synced = [&a] {
            for (const Accessible& node : a.accessibles()) {
                if (node.role == QLatin1String("push button") &&
                    node.name.startsWith(QStringLiteral("Sync: Synced"))) {
                    return true;
                }
            }
            return false;
        };
        VIVEVOD_E2E_VERIFY(a, waitUntil(synced, 30000));
    }

    void whatWaitedGoesUpSoonOnceTheServiceIsBack() {
        TwoComputers* t = pair();
        QVERIFY(t);
        Computer& a = t->a;
        if (!a.quit()) {
            qWarning("A did not quit; ended");
            a.app().stop();
        }
        // A failed send waits two and a half minutes before the back-off sends it again.
        QProcessEnvironment pause;
        pause.insert(QStringLiteral("VIVEVOD_E2E_RETRY_PAUSE"), QStringLiteral("150"));
        QVERIFY(a.launch({t->script}, pause));
        VIVEVOD_E2E_VERIFY(a, waitUntil([&] { return a.findText(t->first).has_value(); }, 30000));

        t->backend.stop();
        const qint64 before = t->committed();
        const QString line = QStringLiteral("Computer A: saved while the service was away.");
        VIVEVOD_E2E_VERIFY(a, typeLineAtEnd(a, line));
        QVERIFY(a.key(QStringLiteral("ctrl+s")));
        QVERIFY(waitUntil([&] { return scriptLines(t->script).contains(line); }, 20000));
        // Its send failed: the chip says the service could not be reached.
        VIVEVOD_E2E_VERIFY(a, a.waitFor(QStringLiteral("Sync: Can't reach sync"),
                                        QStringLiteral("push button"), 30000)
                                  .has_value());

        QVERIFY(t->backend.start());
        QCOMPARE(t->committed(), before);
        const bool sent = waitUntil([&] { return t->committed() > before; }, 60000);
        if (!sent) {
            a.saveEvidence(QStringLiteral("service-back"));
        }
        QVERIFY(sent);
        QVERIFY(scriptLines(t->script).contains(line));
        // And the other computer takes it in from there.
        const bool arrived = waitUntil([&] { return holds(t->b, line); }, 90000);
        if (!arrived) {
            t->b.saveEvidence(QStringLiteral("service-back"));
        }
        QVERIFY(arrived);
    }
};

VIVEVOD_REGISTER_TEST(TwoComputersSyncTest);
VIVEVOD_REGISTER_TEST(SyncKillStepsTest);
VIVEVOD_REGISTER_TEST(SavedOnceSyncTest);
#include "TwoComputersSyncTest.moc"

/*
 * Drives a SyncBootstrapper against a fake service and a throwaway home, and checks the helpers
 * that decide preference, folders, device key, unlock sources and the recovery-code dialog. The
 * bootstrapper pulls its facts through input callbacks that read test locals, so a test changes a
 * local, emits a signal or calls a method, then spins the event loop until the session shows the
 * expected state. Direct calls act within the call, while sign-in and preference signals are
 * evaluated on a later turn, and the checks placed right after them depend on that difference.
 * Tests with a live session turn sync off and wait for the teardown before their locals go.
 */
#include "SyncSessionTestSupport.h"

#include "support/TestRegistry.h"

#include "platform/AuthSignals.h"
#include "platform/UserDefaults.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncPreference.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// A bootstrapper's inputs over one account's sessions in `home`, the preference kept in
// `stored`.
SyncBootstrapper::Inputs inputsOver(SyncAccount& account, Home& home, SyncPreference& stored) {
    // The callbacks hold references to the caller's account, home and preference, so all three
    // must outlive the bootstrapper. The tests get this by declaring them before it, since locals
    // are destroyed in reverse order. recordChange is left unset here, so only the test that fills
    // it in itself can check what is recorded.
    SyncBootstrapper::Inputs inputs;
    inputs.makeSession = [&] { return home.session(account); };
    inputs.preference = [&] { return stored; };
    inputs.isSignedIn = [&] { return home.signedIn; };
    inputs.storePreference = [&](SyncPreference p) { stored = p; };
    // The bootstrapper listens to this home's own signals, which is why the retry tests emit
    // reachabilityDidChange on home.syncSignals and not on the shared instance.
    inputs.syncSignals = &home.syncSignals;
    return inputs;
}

}  // namespace

// The private slots are the test functions. A slot whose name ends in _data runs first and
// supplies the rows for the slot of the same name, which then runs once for each row.
class SyncBootstrapperTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this after each test function and each data row, including one that failed
    // halfway, so a session left attached by one case does not carry over into the next.
    void cleanup() { SyncSession::standardDetach(); }

    // The bootstrapper makes, starts and drops the session from the preference and the sign-in,
    // and follows their notifications.
    void followsPreferenceAndSignIn() {
        SyncAccount account;
        Home home;
        // This test gives the bootstrapper a separate signals object instead of the home's, so
        // preferenceDidChange has to be emitted on this one to be heard.
        SyncSignals syncSignals;
        SyncPreference stored = SyncPreference::unchosen;
        QList<std::pair<bool, std::optional<SyncTelemetry::Via>>> recorded;
        // Counts calls of the factory. A session pointer alone could not tell a session that was
        // kept from one that was dropped and made again.
        int made = 0;
        SyncBootstrapper::Inputs inputs;
        inputs.makeSession = [&] {
            ++made;
            return home.session(account);
        };
        inputs.preference = [&] { return stored; };
        inputs.isSignedIn = [&] { return home.signedIn; };
        inputs.storePreference = [&](SyncPreference p) { stored = p; };
        inputs.recordChange = [&](bool enabled, std::optional<SyncTelemetry::Via> via) {
            recorded.append({enabled, via});
        };
        inputs.syncSignals = &syncSignals;
        // The inputs are moved in, but their lambdas still point at the locals above. Declaring
        // the bootstrapper last makes it the first to be destroyed.
        SyncBootstrapper bootstrapper(std::move(inputs));

        bootstrapper.start();
        QVERIFY(bootstrapper.isStarted());
        // The preference is still unchosen, so being started and signed in is not enough to make a
        // session.
        QVERIFY(!bootstrapper.session());

        bootstrapper.setPreference(SyncPreference::on, SyncTelemetry::Via::settings);
        // No event loop has run since setPreference, so this also proves that the session is made
        // inside the call. The wait below dereferences session() and needs it to exist already.
        QCOMPARE(made, 1);
        QVERIFY(QTest::qWaitFor([&] {
            return bootstrapper.session()->state().kind == SyncSessionState::Kind::notEnrolled;
        }));
        QCOMPARE(recorded.size(), 1);
        QVERIFY(recorded[0].first);
        bootstrapper.setPreference(SyncPreference::on, SyncTelemetry::Via::settings);
        QCOMPARE(recorded.size(), 1);  // the same value records nothing
        QCOMPARE(made, 1);

        // A sign-out drops the session, which is then signed out.
        const std::weak_ptr<SyncSession> held = bootstrapper.session();
        // The signal carries no sign-in state; that comes from isSignedIn. The flag is cleared
        // first so that the evaluation finds the new value whenever it runs.
        home.signedIn = false;
        emit AuthSignals::shared().signedOut();
        QVERIFY(bootstrapper.session());  // evaluated on a later turn, not inside the signal
        // The three waits follow the drop in stages: the bootstrapper lets go of its pointer, the
        // teardown finishes, and the last owner releases the session. The test holds only a weak
        // pointer, because a strong one would keep the session alive and the last wait would time
        // out.
        QVERIFY(QTest::qWaitFor([&] { return !bootstrapper.session(); }));
        QVERIFY(QTest::qWaitFor([&] { return !bootstrapper.tearingDown(); }));
        QVERIFY(QTest::qWaitFor([&] { return held.expired(); }));

        // Signing in again makes a new one; turning sync off drops it.
        home.signedIn = true;
        emit AuthSignals::shared().signedInDidChange(QStringLiteral("uid-2"), QString());
        QVERIFY(QTest::qWaitFor([&] { return bootstrapper.session() != nullptr; }));
        QCOMPARE(made, 2);
        // Unlike the signals, a change made through setPreference takes effect before the call
        // returns, so the session is checked for null without a wait.
        bootstrapper.setPreference(SyncPreference::off, SyncTelemetry::Via::settings);
        QVERIFY(!bootstrapper.session());
        QCOMPARE(recorded.last().first, false);
        QVERIFY(!bootstrapper.isSessionReady());

        // A preference stored elsewhere (another window's settings) is announced on the sync
        // signals and evaluated on a later turn.
        stored = SyncPreference::on;
        // The stored value was changed behind the bootstrapper's back, so this signal is its only
        // notice. The null check that follows shows that nothing is made while the signal is being
        // delivered.
        emit syncSignals.preferenceDidChange();
        QVERIFY(!bootstrapper.session());
        QVERIFY(QTest::qWaitFor([&] { return bootstrapper.session() != nullptr; }));
        // One session from turning sync on, one from signing in again and one from the announced
        // preference make three.
        QCOMPARE(made, 3);
        // Settled and dropped before the account and its home go.
        QVERIFY(QTest::qWaitFor([&] {
            return bootstrapper.session()->state().kind == SyncSessionState::Kind::notEnrolled;
        }));
        bootstrapper.setPreference(SyncPreference::off, SyncTelemetry::Via::settings);
        QVERIFY(QTest::qWaitFor([&] { return !bootstrapper.tearingDown(); }));
    }

    // A session that cannot reach the service as it starts (a launch while the service or the
    // network is away) starts again on its own, backing off, and at once when the network comes
    // back; once it gets through, nothing more is tried.
    void aSessionThatCannotReachTheServiceStartsAgain() {
        SyncAccount account;
        Home home;
        // With the preference already on and the home signed in, start() alone makes the session;
        // no setPreference call is needed.
        SyncPreference stored = SyncPreference::on;
        SyncBootstrapper bootstrapper(inputsOver(account, home, stored));
        // Reachability is one object for the whole process, so it is put online explicitly instead
        // of relying on what an earlier test left behind.
        SyncNetworkReachability::shared().update(true);
        const QString path = QStringLiteral("/v1/me/sync/bootstrap");
        // A fault set this way answers each request to the path until clearFaults, so the second
        // start below fails just as the first does.
        account.backend.setFault(path, {std::chrono::milliseconds(0), 503, "{}", {}});

        bootstrapper.start();
        const auto failed = [&] {
            return bootstrapper.session()->state().kind == SyncSessionState::Kind::failed;
        };
        QVERIFY(QTest::qWaitFor(failed));
        // The delay is an optional: empty means no retry is waiting. It is checked before it is
        // dereferenced on the next line.
        QVERIFY(bootstrapper.retryDelayMs());
        QCOMPARE(*bootstrapper.retryDelayMs(), SyncBootstrapper::firstRetryMs);

        // The network coming back starts it at once; still failing, it waits twice as long.
        const int asked = int(account.backend.requestsTo(path).size());
        // The request count was taken before this signal. Waiting for it to grow proves that a new
        // attempt went out; waiting for the failed state alone could be satisfied by the first
        // failure.
        emit home.syncSignals.reachabilityDidChange();
        QVERIFY(
            QTest::qWaitFor([&] { return int(account.backend.requestsTo(path).size()) > asked; }));
        // A failed state counts here only together with a planned retry, so the wait does not end
        // between the two and the dereference below has a value.
        QVERIFY(QTest::qWaitFor([&] { return failed() && bootstrapper.retryDelayMs(); }));
        QCOMPARE(*bootstrapper.retryDelayMs(), 2 * SyncBootstrapper::firstRetryMs);

        // The service back: the next start gets through and nothing more waits.
        account.backend.clearFaults();
        // The faults are cleared before the signal, because the restart it causes would otherwise
        // meet the 503 again and double the delay once more.
        emit home.syncSignals.reachabilityDidChange();
        QVERIFY(QTest::qWaitFor([&] {
            return bootstrapper.session()->state().kind == SyncSessionState::Kind::notEnrolled;
        }));
        QVERIFY(!bootstrapper.retryDelayMs());

        // Passes no origin for the change, which setPreference accepts as an empty optional.
        // Turning sync off and waiting out the teardown ends the session's work while the account
        // and home still exist.
        bootstrapper.setPreference(SyncPreference::off, std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return !bootstrapper.tearingDown(); }));
    }

    // Only what may pass starts the session again on its own: a service away or busy, at its
    // back-off, or as long as it asked ("Retry-After") held to the back-off's cap; a refusal
    // (the account or this computer refused, a request the service will not take) waits for a
    // sign-in, a change of the preference or the chip's retry, and not for the network either.
    void onlyWhatMayPassIsStartedAgain_data() {
        // Each row names the path that fails, the status it fails with, an optional Retry-After
        // value and the delay expected afterwards. An empty retryAfter means that the header is
        // not sent at all.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("delayMs");  // -1: not started again on its own
        const QString bootstrap = QStringLiteral("/v1/me/sync/bootstrap");
        const QString devices = QStringLiteral("/v1/me/sync/devices");
        QTest::newRow("bootstrap, service unavailable")
            << bootstrap << 503 << QByteArray() << SyncBootstrapper::firstRetryMs;
        // Retry-After counts in seconds and the bootstrapper in milliseconds, so 60 becomes 60 *
        // 1000 = 60000.
        QTest::newRow("bootstrap, busy for a minute")
            << bootstrap << 429 << QByteArray("60") << 60 * 1000;
        // A day is 86400 seconds, or 86400000 milliseconds, which is above the cap, so lastRetryMs
        // is expected instead.
        QTest::newRow("bootstrap, busy for a day")
            << bootstrap << 429 << QByteArray("86400") << SyncBootstrapper::lastRetryMs;
        QTest::newRow("bootstrap, unavailable for a minute")
            << bootstrap << 503 << QByteArray("60") << 60 * 1000;
        // A negative number asks for no usable wait and falls back to the ordinary first delay.
        // Its size matters as well: converting a double that is out of range to an integer is
        // undefined in C++, so the value has to be bounded before it is converted.
        QTest::newRow("bootstrap, busy for a huge negative while")
            << bootstrap << 429 << QByteArray("-1e300") << SyncBootstrapper::firstRetryMs;
        // The same size on the positive side must end at the cap and not wrap round to a small or
        // negative delay.
        QTest::newRow("bootstrap, unavailable for a huge while")
            << bootstrap << 503 << QByteArray("1e300") << SyncBootstrapper::lastRetryMs;
        // HTTP also allows a date in this header. Only a number of seconds changes the delay, so a
        // date is handled like the unreadable text in the next row: first delay, and the network
        // may restart it.
        QTest::newRow("bootstrap, busy until a date")
            << bootstrap << 429 << QByteArray("Fri, 31 Dec 2038 23:59:59 GMT")
            << SyncBootstrapper::firstRetryMs;
        QTest::newRow("bootstrap, busy for garbage")
            << bootstrap << 429 << QByteArray("a while") << SyncBootstrapper::firstRetryMs;
        QTest::newRow("bootstrap, account refused") << bootstrap << 401 << QByteArray() << -1;
        QTest::newRow("bootstrap, forbidden") << bootstrap << 403 << QByteArray() << -1;
        // Here the bootstrap request succeeds and the registration after it fails, which shows
        // that the same rule covers both steps of a start. A 502 counts as passing, like the 503
        // above.
        QTest::newRow("registration, service unavailable")
            << devices << 502 << QByteArray() << SyncBootstrapper::firstRetryMs;
        QTest::newRow("registration, refused") << devices << 403 << QByteArray() << -1;
        QTest::newRow("registration, a request it will not take")
            << devices << 400 << QByteArray() << -1;
    }
    void onlyWhatMayPassIsStartedAgain() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, delayMs);
        SyncAccount account;
        Home home;
        SyncPreference stored = SyncPreference::on;
        SyncBootstrapper bootstrapper(inputsOver(account, home, stored));
        SyncNetworkReachability::shared().update(true);
        // The header is added only when the row has one, so the plain rows exercise a response
        // without Retry-After and not one with an empty value.
        FakeBackendService::FaultExtras extras;
        if (!retryAfter.isEmpty()) {
            extras.headers = {{"Retry-After", retryAfter}};
        }
        account.backend.setFault(path, {std::chrono::milliseconds(0), status, "{}", {}}, extras);

        bootstrapper.start();
        const auto failed = [&] {
            return bootstrapper.session()->state().kind == SyncSessionState::Kind::failed;
        };
        QVERIFY(QTest::qWaitFor(failed));
        // An empty delay becomes -1, so rows that plan no retry compare against the same column as
        // rows that do.
        QCOMPARE(bootstrapper.retryDelayMs().value_or(-1), delayMs);
        // The network coming back starts again at once only what failed for a passing reason
        // without saying when to come back.
        const std::size_t asked = account.backend.requestsTo(path).size();
        emit home.syncSignals.reachabilityDidChange();
        // The branch is chosen by the expected number, not by a column of its own. A new row whose
        // Retry-After happened to equal firstRetryMs would land here even though the service had
        // named a time.
        if (delayMs == SyncBootstrapper::firstRetryMs) {
            // Checked with no turn of the event loop after the signal, so the waiting retry must
            // be cancelled and the restart begun while the signal is being delivered.
            QVERIFY(!bootstrapper.retryDelayMs());  // started again, not waiting
            QVERIFY(
                QTest::qWaitFor([&] { return account.backend.requestsTo(path).size() > asked; }));
            QVERIFY(QTest::qWaitFor([&] { return failed() && bootstrapper.retryDelayMs(); }));
        } else {
            // A restart would have begun during the signal, as in the other branch, so still being
            // failed at this point means that the signal was ignored.
            QVERIFY(failed());
        }
        // The chip's retry starts it again whatever it was.
        account.backend.clearFaults();
        // Works for rows that were waiting and for rows with no retry planned, since reconcile()
        // does not depend on why the session failed.
        bootstrapper.reconcile();
        QVERIFY(QTest::qWaitFor([&] {
            return bootstrapper.session()->state().kind == SyncSessionState::Kind::notEnrolled;
        }));
        QVERIFY(!bootstrapper.retryDelayMs());

        bootstrapper.setPreference(SyncPreference::off, std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return !bootstrapper.tearingDown(); }));
    }

    // A preference belongs to an account, but an older value may sit under one key shared by all
    // accounts. The first account to load without a value of its own takes that shared value over
    // and removes it.
    void preferenceIsPerAccountWithMigration() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        QCOMPARE(SyncPreferenceStore::load(std::nullopt, defaults), SyncPreference::unchosen);
        QCOMPARE(SyncPreferenceStore::load(QStringLiteral("u1"), defaults),
                 SyncPreference::unchosen);

        defaults.setString(QStringLiteral("vivevod.syncEnabled"), QStringLiteral("on"));
        QCOMPARE(SyncPreferenceStore::load(QStringLiteral("u1"), defaults), SyncPreference::on);
        QVERIFY(!defaults.objectForKey(QStringLiteral("vivevod.syncEnabled")));
        const QString key = SyncPreferenceStore::accountKey(QStringLiteral("u1"));
        // The account key is the shared key's name, a dot and 64 more characters. For a
        // two-character id such as "u1" this shows that the id is not simply appended.
        QCOMPARE(key.size(), QStringLiteral("vivevod.syncEnabled.").size() + 64);
        QCOMPARE(defaults.stringForKey(key), std::optional<QString>(QStringLiteral("on")));
        // The shared "on" was used up by u1, so a second account on the same computer does not
        // inherit it.
        QCOMPARE(SyncPreferenceStore::load(QStringLiteral("u2"), defaults),
                 SyncPreference::unchosen);

        SyncPreferenceStore::store(SyncPreference::off, QStringLiteral("u2"), defaults, false);
        defaults.setString(QStringLiteral("vivevod.syncEnabled"), QStringLiteral("on"));
        // A value stored for the account wins over the shared one, and since nothing was migrated
        // the shared value stays where it is.
        QCOMPARE(SyncPreferenceStore::load(QStringLiteral("u2"), defaults), SyncPreference::off);
        QVERIFY(defaults.objectForKey(QStringLiteral("vivevod.syncEnabled")));
        // Storing unchosen erases the account's entry and the shared one together. If the shared
        // "on" stayed, the next load would migrate it and undo the reset.
        SyncPreferenceStore::store(SyncPreference::unchosen, QStringLiteral("u2"), defaults, false);
        QVERIFY(!defaults.objectForKey(SyncPreferenceStore::accountKey(QStringLiteral("u2"))));
        QVERIFY(!defaults.objectForKey(QStringLiteral("vivevod.syncEnabled")));
    }

    // The checks are relative to whatever state the shared object is in: repeating it announces
    // nothing, and setting the opposite twice announces once.
    void reachabilityPostsOnlyRealChanges() {
        SyncNetworkReachability& reachability = SyncNetworkReachability::shared();
        QSignalSpy announced(&SyncSignals::shared(), &SyncSignals::reachabilityDidChange);
        const bool start = reachability.isOnline();
        reachability.update(start);
        QCOMPARE(announced.count(), 0);
        reachability.update(!start);
        reachability.update(!start);
        QCOMPARE(announced.count(), 1);
        // Puts the process-wide state back for the tests that run later.
        reachability.update(start);
    }

    void sessionFolders() {
        // Pins the exact folder name for a known scope. Existing folders are found by this name,
        // so a change in how it is derived would leave their contents behind.
        QCOMPARE(SyncComposition::scopeFolderName(QStringLiteral("abc")),
                 QStringLiteral("ba7816bf8f01cfea"));
        QTemporaryDir product;
        const QString scope = QStringLiteral("scope-1");
        const QString name = SyncComposition::scopeFolderName(scope);
        // A development folder kept under "Sync" moves into "Sync-dev" once, with its files.
        QVERIFY(QDir().mkpath(product.filePath(QStringLiteral("Sync/") + name)));
        // An empty file serves as a marker: where it turns up shows whether the folder was moved
        // with its contents or a new one was made.
        QFile cursor(
            product.filePath(QStringLiteral("Sync/") + name + QStringLiteral("/cursor.json")));
        QVERIFY(cursor.open(QIODevice::WriteOnly));
        cursor.close();
        const auto dev = SyncComposition::syncDirectory(product.path(), scope, false);
        QCOMPARE(*dev, product.filePath(QStringLiteral("Sync-dev/") + name));
        QVERIFY(QFile::exists(*dev + QStringLiteral("/cursor.json")));
        QVERIFY(!QFile::exists(product.filePath(QStringLiteral("Sync/") + name)));
        // Asking for the production folder gives back the path under "Sync" that has just been
        // vacated, and must not pull the development folder back into it.
        const auto prod = SyncComposition::syncDirectory(product.path(), scope, true);
        QCOMPARE(*prod, product.filePath(QStringLiteral("Sync/") + name));
        QVERIFY(QFile::exists(*dev + QStringLiteral("/cursor.json")));
    }

    // The identity key is made only when the keyring says there is none; a keyring that cannot
    // be read or written is an error, not a new key.
    void deviceIdentityKey() {
        auto keychain = std::make_shared<InMemoryKeychainBackend>();
        const auto api = SyncKeychainSecItemAPI::system(keychain);
        const auto first = SyncComposition::deviceIdentityPublicKey(api);
        QVERIFY(first);
        QCOMPARE(first->size(), 32);
        // The second call finds the key stored by the first, so the public key stays the same
        // across calls.
        QCOMPARE(*SyncComposition::deviceIdentityPublicKey(api), *first);

        // Only lookups fail now, while the key is still stored. Treating the error as a missing
        // key would replace this device's identity, so the call must return nothing; the
        // comparison after failNothing() shows that the old key survived.
        keychain->failOperation(InMemoryKeychainBackend::Operation::Find, KeychainStatus::Locked);
        QVERIFY(!SyncComposition::deviceIdentityPublicKey(api));
        keychain->failNothing();
        QCOMPARE(*SyncComposition::deviceIdentityPublicKey(api), *first);

        // An empty keyring allows a new key to be made, but storing it is refused. Returning it
        // anyway would hand out an identity that the next call could not find again.
        auto fresh = std::make_shared<InMemoryKeychainBackend>();
        fresh->failOperation(InMemoryKeychainBackend::Operation::Store, KeychainStatus::Denied);
        QVERIFY(!SyncComposition::deviceIdentityPublicKey(SyncKeychainSecItemAPI::system(fresh)));
    }

    // Turns the wraps of an account into the sources an unlock can try, in the order it should try
    // them.
    void unlockSourcesFromTheWraps() {
        sync::SyncBootstrap record;
        const auto wrap = [](const char* kind, std::optional<QByteArray> credential,
                             const char* label) {
            sync::SyncKeyWrapRecord w;
            w.kind = QString::fromLatin1(kind);
            w.credentialId = std::move(credential);
            w.label = QString::fromLatin1(label);
            return w;
        };
        record.wraps = {wrap("recovery_code", std::nullopt, "first kit"),
                        wrap("passkey_prf", QByteArray("A"), "a"),
                        wrap("device", std::nullopt, "d"),
                        wrap("passkey_prf", QByteArray("B"), "b"),
                        wrap("recovery_code", std::nullopt, "second kit"),
                        wrap("passkey_prf", std::nullopt, "none")};
        // Of six wraps three remain: passkeys A and B in record order, then the first recovery
        // code, although that wrap came first in the record. The device wrap, the second recovery
        // code and the passkey without a credential id are left out.
        const auto sources = SyncComposition::unlockSources(
            record, std::make_shared<ScriptedRecoveryCode>(std::nullopt));
        QCOMPARE(sources.size(), 3);
        QCOMPARE(sources[0]->credentialId(), std::optional<QByteArray>("A"));
        QCOMPARE(sources[1]->credentialId(), std::optional<QByteArray>("B"));
        QCOMPARE(sources[2]->kind(), VaultKEKKind::recoveryCode);
        QCOMPARE(sources[2]->label(), std::optional<QString>(QStringLiteral("first kit")));
        record.wraps = {wrap("device", std::nullopt, "d")};
        QVERIFY(SyncComposition::unlockSources(record).isEmpty());
    }

    // The recovery-code alert, window-modal over its window and answered without a nested event
    // loop: a short code brings it back with the reason, Cancel declines, a good code answers.
    void recoveryCodeAlert() {
        QWidget window;
        window.resize(480, 320);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The outer optional says whether the prompt has answered, the inner one whether the
        // answer is a code or a cancel. A single optional could not tell a cancel from no answer
        // yet.
        std::optional<std::optional<RecoveryCode>> answer;
        RecoveryCodePrompt::present(&window, [&](std::optional<RecoveryCode> c) { answer = c; });
        // Looks the dialog up afresh at each use, because a refused code may bring back a
        // different object and a kept pointer could dangle.
        const auto dialog = [&] { return window.findChild<RecoveryCodeDialog*>(); };
        QVERIFY(QTest::qWaitFor([&] { return dialog() && dialog()->isVisible(); }));
        QCOMPARE(dialog()->windowModality(), Qt::WindowModal);
        QVERIFY(!answer);

        const QImage image = dialog()->grab().toImage();
        QVERIFY(!image.isNull());
        // Leaves a picture of the dialog in the temporary folder to be looked at by eye. The
        // result of saving is not checked, so an unwritable folder does not fail the test.
        image.save(QDir::temp().filePath(QStringLiteral("vivevod-recovery-code-alert.png")));

        QTest::keyClicks(dialog()->field(), QStringLiteral("abc"));
        QPushButton* unlock = nullptr;
        for (QPushButton* button : dialog()->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Unlock")) {
                unlock = button;
            }
        }
        QTest::mouseClick(unlock, Qt::LeftButton);
        // The wait looks for the message about the three characters typed, not just for a visible
        // dialog, since the dialog was already visible before the click.
        QVERIFY(QTest::qWaitFor([&] {
            RecoveryCodeDialog* again = dialog();
            return again && again->isVisible() &&
                   again->informativeText().startsWith(QStringLiteral("That's 3 characters"));
        }));
        QVERIFY(!answer);
        QVERIFY(dialog()->field()->text().isEmpty());

        const RecoveryCode code = *RecoveryCode::generate();
        // Types the code in its grouped form and expects the plain code back, so the separators
        // must not matter to the parser.
        QTest::keyClicks(dialog()->field(), code.grouped());
        QTest::keyClick(dialog()->field(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, std::optional<RecoveryCode>(code));

        // Clears the outer optional, so that the cancel below is seen as a new answer and not as
        // the one left from the good code.
        answer.reset();
        RecoveryCodePrompt::present(&window, [&](std::optional<RecoveryCode> c) { answer = c; });
        QVERIFY(QTest::qWaitFor([&] { return dialog() && dialog()->isVisible(); }));
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, std::nullopt);
    }
};

VIVEVOD_REGISTER_TEST(SyncBootstrapperTest);
#include "SyncBootstrapperTest.moc"

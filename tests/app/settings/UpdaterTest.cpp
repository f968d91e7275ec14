/*
 * Checks how update events become window phases and how the writer's answers travel back. Several
 * tests call the driver directly, then read the phase it leaves in the view state; the window
 * tests press real buttons and expect the driver's callbacks to fire. The last test runs the
 * updater against a local HTTP feed, from the check to the saved package. The quit coordinator,
 * the open update window and the command signals are shared across tests, so cleanup resets the
 * first two, and signal listeners end with the local objects they are tied to.
 */
#include "SettingsTestSupport.h"
#include "UpdateTestSupport.h"
#include "platform/AppUpdater.h"
#include "settings/SoftwareUpdates.h"
#include "settings/UpdateCheckWindow.h"
#include "settings/UpdaterViewState.h"
#include "settings/UpdatesPane.h"
#include "support/TestRegistry.h"
#include "windowing/CommandNames.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

using namespace vivevod;
using namespace vivevod::test;

namespace {

using Kind = UpdaterViewState::Phase::Kind;
using Choice = UpdateUserDriver::Choice;

// Counts the state's requests to show the update window.
struct RevealCounter {
    int posts = 0;
    // The connection's context object: when the counter goes out of scope the connection ends with
    // it, so a later signal cannot reach a dead `this`.
    QObject receiver;
    RevealCounter() {
        QObject::connect(&CommandSignals::shared(), &CommandSignals::showUpdates, &receiver,
                         [this] { ++posts; });
    }
};

// A driver wired to its own state and dismissal record. The member order matters: `driver` is
// initialised from the two members above it and is destroyed before them.
struct DriverFixture {
    UpdaterViewState state;
    std::shared_ptr<UpdatePromptSuppression> suppression =
        std::make_shared<UpdatePromptSuppression>();
    VivevodUserDriver driver{state, suppression};
    QList<Choice> replies;

    // The handler captures this fixture, so the fixture must outlive an offer that still holds the
    // handler.
    std::function<void(Choice)> recordReply() {
        return [this](Choice choice) { replies.append(choice); };
    }
    void found(const QString& version, bool userInitiated) {
        // Version "7" is offered with the display version "7.0" and not marked critical.
        driver.showUpdateFound({version, version + QStringLiteral(".0"), false}, userInitiated,
                               recordReply());
    }
};

// The window's new buttons come on screen on the next turn of the event loop.
void click(QPushButton* button) {
    // Guards the calls below: a null button records a failure and returns before it is
    // dereferenced.
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

class UpdaterTest : public QObject {
    Q_OBJECT

  private slots:
    // Moves the standard data and settings folders to test locations, so the run does not touch
    // the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // QTest runs this after each test function, failed ones included.
    void cleanup() {
        UpdaterQuitCoordinator& quit = UpdaterQuitCoordinator::shared();
        // Assigning a fresh value clears the flag and the handlers together. The handlers can
        // capture locals of the test that just ended, so they must not survive into the next one.
        quit = UpdaterQuitCoordinator{};
        // A test that stops early can leave its window open, and the next test would then find it
        // through existing().
        if (UpdateCheckWindow* window = UpdateCheckWindow::existing()) {
            delete window;
        }
    }

    // A version dismissed in this run is not offered again by a background check; the writer's
    // own check shows it; installing forgets the dismissal.
    void promptSuppression() {
        DriverFixture f;
        f.found(QStringLiteral("7"), false);
        QCOMPARE(f.state.kind(), Kind::available);
        QVERIFY(!f.state.revealIsUserInitiated());
        // The reply handler itself records the dismissal, before the state is reset. The fixture
        // sees the choice too, because the handler passes it on.
        f.state.phase().info.reply(Choice::dismiss);
        QVERIFY(f.suppression->dismissedVersion == QStringLiteral("7"));
        f.state.resetToIdle();

        f.found(QStringLiteral("7"), false);
        QCOMPARE(f.state.kind(), Kind::idle);
        // The test gave only the first dismissal. The second came from the driver, which answered
        // the repeated background offer itself and left the phase idle.
        QCOMPARE(f.replies, (QList<Choice>{Choice::dismiss, Choice::dismiss}));

        f.found(QStringLiteral("7"), true);
        QCOMPARE(f.state.kind(), Kind::available);
        // Clearing the record on install is what lets the same version "7" come up again in the
        // background offer below.
        f.state.phase().info.reply(Choice::install);
        QVERIFY(!f.suppression->dismissedVersion);
        f.state.resetToIdle();
        f.found(QStringLiteral("7"), false);
        QCOMPARE(f.state.kind(), Kind::available);
        // Skipping is remembered in the same field as dismissing.
        f.state.phase().info.reply(Choice::skip);
        QVERIFY(f.suppression->dismissedVersion == QStringLiteral("7"));
    }

    // Notes arrive after the offer (UTF-8, else Latin-1) and are dropped once it is answered.
    void releaseNotes() {
        DriverFixture f;
        f.found(QStringLiteral("8"), false);
        // In UTF-8 the byte 0xE9 opens a three-byte sequence, and the space after it cannot
        // continue one. Decoding therefore fails and the text is read as Latin-1, where 0xE9 is
        // "é".
        f.driver.showUpdateReleaseNotes(QByteArray("Caf\xe9 fixes"));
        QVERIFY(f.state.phase().info.releaseNotesText == QStringLiteral("Café fixes"));
        // Notes that arrive later must not turn a background offer into one the writer asked for.
        QVERIFY(!f.state.revealIsUserInitiated());
        f.driver.showUpdateReleaseNotes(QStringLiteral("Scène <b>bold</b>").toUtf8());
        QVERIFY(f.state.phase().info.releaseNotesText == QStringLiteral("Scène <b>bold</b>"));
        f.state.resetToIdle();
        // Late notes must not bring back an offer that has already been settled.
        f.driver.showUpdateReleaseNotes("late");
        QCOMPARE(f.state.kind(), Kind::idle);
    }

    // Bytes count up before the length is known; the updater's dismissal resets the counters
    // and hides the window; revealing a visible window posts nothing.
    void downloadProgressAndDismissal() {
        RevealCounter reveals;
        DriverFixture f;
        int cancels = 0;
        f.driver.showDownloadInitiated([&cancels] { ++cancels; });
        f.driver.showDownloadDidReceiveData(100);
        QCOMPARE(f.state.phase().bytesReceived, quint64(100));
        QVERIFY(!f.state.phase().bytesExpected);
        // Learning the length must keep the bytes already counted: 100 before it and 50 after it
        // make 150.
        f.driver.showDownloadDidReceiveExpectedContentLength(1000);
        f.driver.showDownloadDidReceiveData(50);
        QCOMPARE(f.state.phase().bytesReceived, quint64(150));
        QVERIFY(f.state.phase().bytesExpected == quint64(1000));
        QVERIFY(f.state.cancellation());
        // One reveal for the whole download: the progress calls update the phase without asking
        // for the window again.
        QCOMPARE(reveals.posts, 1);
        QVERIFY(f.state.isWindowVisible());

        f.driver.dismissUpdateInstallation();
        QCOMPARE(f.state.kind(), Kind::idle);
        QVERIFY(!f.state.isWindowVisible());
        // A second download shows that nothing was carried over: the count is 10 rather than 160,
        // and the expected length is unknown again. The window was hidden in between, so this
        // start posts a second reveal.
        f.driver.showDownloadInitiated({});
        f.driver.showDownloadDidReceiveData(10);
        QCOMPARE(f.state.phase().bytesReceived, quint64(10));
        QVERIFY(!f.state.phase().bytesExpected);
        QCOMPARE(reveals.posts, 2);
        // The updater ended the first download itself, so the writer's cancel callback must not
        // run.
        QCOMPARE(cancels, 0);
    }

    // Closing the window by hand settles each phase once; closing after the program hid it
    // does nothing more.
    void windowClosedByTheWriter() {
        DriverFixture f;
        int cancels = 0;
        f.driver.showUserInitiatedUpdateCheck([&cancels] { ++cancels; });
        // Stands in for a real window, which this test does not create.
        f.state.setWindowMounted(true);
        f.state.windowDidClose();
        // A repeated close must find nothing left to settle, so `cancels` stays at 1.
        f.state.windowDidClose();
        QCOMPARE(cancels, 1);
        QCOMPARE(f.state.kind(), Kind::idle);

        f.found(QStringLiteral("9"), true);
        // Closing an open offer counts as dismissing it, and the second close must not add another
        // reply.
        f.state.windowDidClose();
        f.state.windowDidClose();
        QCOMPARE(f.replies, QList<Choice>{Choice::dismiss});

        int acknowledged = 0;
        f.driver.showUpdateNotFound([&acknowledged] { ++acknowledged; });
        // The visible flag separates the two kinds of close. While it is off, windowDidClose()
        // leaves the phase and the callback alone; after reveal() the same call counts as the
        // writer's and acknowledges the result.
        f.state.setWindowVisible(false);  // the program hid it
        f.state.windowDidClose();
        QCOMPARE(acknowledged, 0);
        QCOMPARE(f.state.kind(), Kind::upToDate);
        f.state.reveal();
        f.state.windowDidClose();
        QCOMPARE(acknowledged, 1);
    }

    // An installation that needs a quit arms the quit coordinator; a cancelled quit leaves it
    // pending in the window (closing the window keeps it); retrying asks for the quit again.
    void quitCoordination() {
        RevealCounter reveals;
        DriverFixture f;
        int retries = 0;
        // The first argument says whether the application has already terminated. With false the
        // coordinator is armed, so the coming quit counts as the updater's.
        f.driver.showInstallingUpdate(false, [&retries] { ++retries; });
        UpdaterQuitCoordinator& quit = UpdaterQuitCoordinator::shared();
        QVERIFY(quit.isUpdaterInitiatedTermination);
        QCOMPARE(f.state.kind(), Kind::installing);
        // Hidden on purpose: the cancelled quit then has to bring the window back, which takes the
        // reveal count from 1 to 2.
        f.state.setWindowVisible(false);

        quit.terminationWasCancelled();
        QVERIFY(!quit.isUpdaterInitiatedTermination);
        QCOMPARE(f.state.kind(), Kind::installPending);
        QVERIFY(f.state.isWindowVisible());
        QCOMPARE(reveals.posts, 2);
        // Unlike a check or an offer, a pending installation is not settled by closing the window,
        // so it can still be retried.
        f.state.windowDidClose();
        QCOMPARE(f.state.kind(), Kind::installPending);

        // Retrying does three things at once: it returns the phase to installing, marks the quit
        // as the updater's again and calls the handler given to the driver.
        f.state.phase().retry();
        QCOMPARE(f.state.kind(), Kind::installing);
        QVERIFY(quit.isUpdaterInitiatedTermination);
        QCOMPARE(retries, 1);
        // A second cancellation and retry work the same way.
        quit.terminationWasCancelled();
        f.state.phase().retry();
        QCOMPARE(retries, 2);
        // A cancelled quit that the updater did not ask for changes nothing.
        quit.isUpdaterInitiatedTermination = false;
        f.state.resetToIdle();
        quit.terminationWasCancelled();
        QCOMPARE(f.state.kind(), Kind::idle);

        f.driver.dismissUpdateInstallation();
        // Both handlers have to go, or a later cancelled quit would act on an installation that is
        // over.
        QVERIFY(!quit.retryHandler && !quit.onTerminationCancelled);
        // Already terminated: nothing is armed.
        f.driver.showInstallingUpdate(true, [] {});
        QVERIFY(!quit.isUpdaterInitiatedTermination);
    }

    // The verified package is the writer's to install once Vivevod has quit: the window offers
    // that quit as the updater's (no confirmation); a cancelled quit leaves the installation
    // pending and offering the quit again; the updater's dismissal disarms it all.
    void aVerifiedPackageOffersTheQuit() {
        SettingsFixture s;
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("u.json")));
        // Only the window's constructor needs this updater; the phases below come from the
        // fixture's driver.
        AppUpdater updater(defaults, QByteArray());
        DriverFixture f;
        UpdaterQuitCoordinator& quit = UpdaterQuitCoordinator::shared();
        QList<bool> quits;  // each request, and whether it was the updater's
        // Records the flag at the moment of the request. A true entry shows that the quit was
        // marked as the updater's before it was asked for, not afterwards.
        f.driver.setQuitRequest([&] { quits << quit.isUpdaterInitiatedTermination; });
        UpdateCheckWindow window(f.state, updater, s.themes);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        int acknowledged = 0;
        f.driver.showDownloadVerified(QStringLiteral("/tmp/vivevod-2.4.deb"),
                                      [&acknowledged] { ++acknowledged; });
        // Showing the package prepares the handlers but leaves the flag off, so an ordinary quit
        // at this point is not taken for the updater's.
        QVERIFY(quit.retryHandler && quit.onTerminationCancelled);
        QVERIFY(!quit.isUpdaterInitiatedTermination);  // nothing asked to quit yet
        QVERIFY(window.button(QStringLiteral("Close")));
        // Return is ignored in this phase, whereas in the pending phase below it asks for the
        // quit.
        QTest::keyClick(&window, Qt::Key_Return);  // no default action here
        QVERIFY(quits.isEmpty());
        click(window.button(QStringLiteral("Quit to Install")));
        QCOMPARE(quits, QList<bool>{true});

        // The review of unsaved scripts was cancelled.
        quit.terminationWasCancelled();
        QVERIFY(!quit.isUpdaterInitiatedTermination);
        QCOMPARE(f.state.kind(), Kind::installPending);
        QCOMPARE(window.texts().value(0), QStringLiteral("Update Ready to Install"));
        QVERIFY(window.texts().value(1).startsWith(
            QStringLiteral("Vivevod needs to quit before you install the update.")));
        // The pending phase has its own button, which appears on a later turn of the event loop,
        // so the key press waits for it.
        QTRY_VERIFY(window.button(QStringLiteral("Quit to Install"))->isVisible());
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(quits, (QList<bool>{true, true}));
        // Asking again keeps the phase pending here, because the writer installs the package by
        // hand. An installation run by the updater goes back to installing on a retry.
        QCOMPARE(f.state.kind(), Kind::installPending);
        // A quit the writer chose and cancelled does not touch the pending installation.
        quit.isUpdaterInitiatedTermination = false;
        // Hidden first, so that an unwanted reveal would show up in the check below.
        f.state.setWindowVisible(false);
        quit.terminationWasCancelled();
        QVERIFY(!f.state.isWindowVisible());

        f.driver.dismissUpdateInstallation();
        QVERIFY(!quit.retryHandler && !quit.onTerminationCancelled);
        // Neither the quit requests nor the updater's dismissal count as the writer acknowledging
        // the package.
        QCOMPARE(acknowledged, 0);

        // Without a way to ask for the quit, the package is only shown.
        DriverFixture plain;
        plain.driver.showDownloadVerified(QStringLiteral("/tmp/p.deb"), [] {});
        QVERIFY(!plain.state.phase().retry);
        QVERIFY(!quit.retryHandler);
    }

    // A build made without an update feed or signing key: automatic checks are off whatever the
    // preference says, the writer's check says plainly that updates are not available (no
    // failure, no "Try Again"), and the Updates pane says so with its controls off.
    void aBuildWithoutUpdatesSaysSo() {
        SettingsFixture s;
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("u.json")));
        // Stored as on, so the "off" results below must come from the build and not from the
        // preference.
        defaults.setBool(QString::fromLatin1(AppUpdater::automaticChecksKey), true);
        AppUpdater updater(defaults, QByteArray());
        SoftwareUpdates updates(updater, defaults);
        QVERIFY(!updates.updatesAvailable());
        QVERIFY(!updates.automaticChecksEnabled());
        QVERIFY(!updates.canCheckInBackground());
        UpdaterViewState& state = updates.viewState();
        QObject opener;
        // Plays the application's part by opening the window when the state asks for it. The local
        // `opener` ends the connection when the test returns.
        QObject::connect(&CommandSignals::shared(), &CommandSignals::showUpdates, &opener,
                         [&] { UpdateCheckWindow::open(state, updater, s.themes); });

        updater.checkForUpdates();
        // Looked up without waiting: the answer needs no network, so the window and its final
        // phase are there when checkForUpdates() returns.
        UpdateCheckWindow* window = UpdateCheckWindow::existing();
        QVERIFY(window);
        QCOMPARE(state.kind(), Kind::unavailable);
        QCOMPARE(window->texts(),
                 (QStringList{"Updates Not Available",
                              "Updates are not available in this build of Vivevod. Get new "
                              "versions wherever you got this one."}));
        QStringList buttons;
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            // Buttons marked stale can still be children of the window, so they are left out and
            // only the current phase's are compared.
            if (!button->property("vivevod.stale").toBool()) {
                buttons << button->text();
            }
        }
        QCOMPARE(buttons, QStringList{"Close"});
        auto* symbol = window->findChild<QLabel*>(QStringLiteral("symbol"));
        QVERIFY(symbol);
        // The symbol must not use the error colour, since a build without updates is not a failed
        // check.
        QVERIFY(!symbol->styleSheet().contains(
            QColor(s.themes.current().statusError).name(QColor::HexArgb)));
        // Closing acknowledges the message. That ends the updater's cycle, and the window goes
        // away with it.
        click(window->button(QStringLiteral("Close")));
        QTRY_VERIFY(UpdateCheckWindow::existing() == nullptr);  // the cycle ended
        QVERIFY(!updater.cycleRunning());

        UpdatesPane pane(
            defaults, [] { QFAIL("no check in this build"); }, false);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QVERIFY(!pane.automaticChecksToggle()->isChecked());
        QVERIFY(!pane.automaticChecksToggle()->isEnabled());
        QVERIFY(!pane.intervalPicker()->isEnabled());
        QVERIFY(!pane.checkNowButton()->isEnabled());
        QStringList captions;
        for (QLabel* label : pane.findChildren<QLabel*>(QStringLiteral("caption"))) {
            captions << label->text();
        }
        QVERIFY2(captions.contains(QStringLiteral("Updates are not available in this build of "
                                                  "Vivevod. Get new versions wherever you got "
                                                  "this one.")),
                 qPrintable(captions.join(u'|')));
        // No caption may point the writer to a command that cannot help in this build.
        QVERIFY(!captions.join(u'|').contains(QStringLiteral("Check for Updates")));
    }

    void formattedBytes_data() {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        // Units are decimal: 512000 / 1000 gives "512 KB" and 12400000 / 1000000 gives "12.4 MB".
        // Zero is still shown in KB, without a decimal place.
        QTest::newRow("small") << quint64(512000) << "512 KB";
        QTest::newRow("megabytes") << quint64(12400000) << "12.4 MB";
        QTest::newRow("zero") << quint64(0) << "0 KB";
    }
    void formattedBytes() {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(UpdateCheckWindow::formattedBytes(bytes), text);
    }

    // The window draws each phase and its buttons act on the state.
    void windowPhases() {
        SettingsFixture s;
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("u.json")));
        AppUpdater updater(defaults, QByteArray());
        DriverFixture f;
        UpdateCheckWindow window(f.state, updater, s.themes);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Showing the window is enough to mark it as mounted in the state.
        QVERIFY(f.state.isWindowMounted());
        QCOMPARE(window.size(), QSize(380, 320));
        QVERIFY(window.texts().isEmpty());  // idle: the icon alone
        // Setting VIVEVOD_RENDER_DIR saves a picture of each phase there, such as update-idle.png.
        // Without it `render` does nothing and the checks are the same.
        const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
        const auto render = [&](const char* name) {
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                window.grab().save(
                    QDir(folder).filePath(QStringLiteral("update-%1.png").arg(name)));
            }
        };
        render("idle");

        int cancels = 0;
        f.driver.showUserInitiatedUpdateCheck([&cancels] { ++cancels; });
        QCOMPARE(window.texts(), QStringList{"Checking for updates…"});
        render("checking");
        click(window.button(QStringLiteral("Cancel")));
        QCOMPARE(cancels, 1);
        QCOMPARE(f.state.kind(), Kind::idle);

        f.driver.showUpdateFound({"12", "2.4", true}, true, f.recordReply());
        // The tags are there to show that notes are displayed as typed: the label is set to plain
        // text, so "<i>" is not interpreted.
        f.driver.showUpdateReleaseNotes("Faster <i>pagination</i>.\nNew export options.");
        QCOMPARE(window.texts().value(0), QStringLiteral("Update Available"));
        QVERIFY(window.texts().value(1).startsWith(
            QStringLiteral("Vivevod Editor 2.4 is available — you have ")));
        QVERIFY(window.texts().contains(QStringLiteral("This is a critical update.")));
        auto* notes = window.findChild<QLabel*>(QStringLiteral("releaseNotes"));
        QVERIFY(notes);
        QCOMPARE(notes->textFormat(), Qt::PlainText);
        render("available");
        // Return installs.
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(f.replies, QList<Choice>{Choice::install});
        // Installing closes the offer at once; the state stays idle until the driver reports the
        // download.
        QCOMPARE(f.state.kind(), Kind::idle);

        f.driver.showDownloadInitiated([&cancels] { ++cancels; });
        // With no length known yet, only the received amount can be shown.
        f.driver.showDownloadDidReceiveData(2000000);
        QVERIFY(window.texts().contains(QStringLiteral("2.0 MB")));
        f.driver.showDownloadDidReceiveExpectedContentLength(8000000);
        QVERIFY(window.texts().contains(QStringLiteral("2.0 MB of 8.0 MB")));
        // 2000000 of 8000000 bytes is a quarter, and the bar reads 250, so a full bar stands at
        // 1000.
        QCOMPARE(window.findChild<QProgressBar*>(QStringLiteral("progress"))->value(), 250);
        render("downloading");
        QTest::keyClick(&window, Qt::Key_Return);  // no default action here
        // The one reply is the earlier install; Return during a download must not answer anything.
        QCOMPARE(f.replies.size(), 1);
        click(window.button(QStringLiteral("Cancel")));
        // The counter is shared with the check cancelled earlier, so the download's cancel brings
        // it to 2.
        QCOMPARE(cancels, 2);

        f.driver.showDownloadVerified(QStringLiteral("/tmp/vivevod-2.4.tar.gz"), [] {});
        QCOMPARE(window.texts().value(0), QStringLiteral("Update Downloaded"));
        QVERIFY(window.texts().value(1).endsWith(QLatin1String("/tmp/vivevod-2.4.tar.gz")));
        render("verified");

        int acknowledged = 0;
        // The error replaces the verified phase directly, with no reset in between.
        f.driver.showUpdaterError(QStringLiteral("The update's signature does not verify."),
                                  [&acknowledged] { ++acknowledged; });
        QCOMPARE(window.texts(),
                 (QStringList{"Update failed", "The update's signature does not verify."}));
        render("error");
        click(window.button(QStringLiteral("Close")));
        QCOMPARE(acknowledged, 1);

        f.driver.showUpdateNotFound([&acknowledged] { ++acknowledged; });
        QCOMPARE(window.texts().value(0), QStringLiteral("Vivevod is up to date"));
        render("uptodate");

        f.driver.showInstallingUpdate(false, [] {});
        render("installing");
        // Goes through the shared coordinator, which showInstallingUpdate() has just armed for
        // this driver.
        UpdaterQuitCoordinator::shared().terminationWasCancelled();
        QCOMPARE(window.texts().value(0), QStringLiteral("Update Ready to Install"));
        render("pending");
        // "Later" hides and unmounts the window but keeps the installation pending.
        click(window.button(QStringLiteral("Later")));
        QCOMPARE(f.state.kind(), Kind::installPending);
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!f.state.isWindowMounted());
        QCOMPARE(f.state.kind(), Kind::installPending);
    }

    // Against a feed on 127.0.0.1: the writer's check walks the window through checking,
    // available, downloading and verified; the package is saved and shown, never run. A badly
    // signed package is refused and nothing is saved; a background check that finds nothing
    // shows nothing.
    void wholeCycleAgainstALocalFeed() {
        SettingsFixture s;
        SigningKey key;
        FeedServer server;
        const QByteArray package("#!/bin/sh\necho this is never run\n");
        server.files["/pkg/vivevod-2.4.tar.gz"] = package;
        // The same bytes under a second path, so the refused download differs from the accepted
        // one in its signature and not in its content.
        server.files["/pkg/forged.tar.gz"] = package;
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("u.json")));
        AppUpdater updater(defaults, key.publicKey);
        // Build 11 makes the feed's versions 12 and 13 count as newer.
        updater.setCurrentBuild(QStringLiteral("11"));
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        updater.setPackageFolder(downloads);
        QStringList revealed;
        // Catches the path of a saved package, so the test can count how often one is shown.
        updater.setRevealPackage([&revealed](const QString& path) { revealed << path; });
        SoftwareUpdates updates(updater, defaults);
        QVERIFY(updates.started());
        UpdaterViewState& state = updates.viewState();
        // The application's opener: the window whenever the state asks for it.
        QObject opener;
        QObject::connect(&CommandSignals::shared(), &CommandSignals::showUpdates, &opener,
                         [&] { UpdateCheckWindow::open(state, updater, s.themes); });

        server.files["/appcast.xml"] = appcastWith(
            QStringLiteral("12"), server.url("/pkg/vivevod-2.4.tar.gz"), key.sign(package),
            package.size(), QStringLiteral("Faster <i>pagination</i>."));
        // Set after the updater was built, so the check has to use the address stored by then.
        defaults.setString(QString::fromLatin1(AppUpdater::feedURLKey), server.url("/appcast.xml"));

        QList<Kind> seen;
        connect(&state, &UpdaterViewState::phaseChanged, this, [&] {
            // The signal can repeat within a phase, for example as bytes arrive, so only changes
            // of kind are recorded. The list also catches a download too short to be seen by
            // polling the state.
            if (seen.isEmpty() || seen.last() != state.kind()) {
                seen.append(state.kind());
            }
        });
        updater.checkForUpdates();
        UpdateCheckWindow* window = UpdateCheckWindow::existing();
        QVERIFY(window);
        // Still checking, because the feed's answer can only arrive once the event loop runs.
        QCOMPARE(state.kind(), Kind::checking);
        QTRY_COMPARE_WITH_TIMEOUT(state.kind(), Kind::available, 10000);
        QVERIFY(state.phase().info.releaseNotesText == QStringLiteral("Faster <i>pagination</i>."));
        click(window->button(QStringLiteral("Download Update")));
        QTRY_COMPARE_WITH_TIMEOUT(state.kind(), Kind::verified, 10000);
        QVERIFY(seen.contains(Kind::downloading));
        QCOMPARE(seen.first(), Kind::checking);
        const QString saved = QDir(downloads).filePath(QStringLiteral("vivevod-2.4.tar.gz"));
        QCOMPARE(state.phase().packagePath, saved);
        // Shown exactly once, under the path where it was saved.
        QCOMPARE(revealed, QStringList{saved});
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), package);
        // The package is a shell script, so the saved copy must not carry the execute permission.
        QVERIFY(!(file.permissions() & QFileDevice::ExeUser));
        file.close();
        click(window->button(QStringLiteral("Close")));
        QTRY_VERIFY(UpdateCheckWindow::existing() == nullptr);  // the cycle ended
        QCOMPARE(state.kind(), Kind::idle);
        QVERIFY(!state.isWindowVisible());

        // A package whose signature was made by another key.
        SigningKey other;
        // Version 13, the true length and the same bytes are all in order; only the key differs
        // from the one the updater holds. The offer therefore still appears, and the refusal comes
        // after the download.
        server.files["/appcast.xml"] =
            appcastWith(QStringLiteral("13"), server.url("/pkg/forged.tar.gz"), other.sign(package),
                        package.size(), {});
        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(state.kind(), Kind::available, 10000);
        // The first window was closed and is gone, so the old pointer must be replaced before it
        // is used.
        window = UpdateCheckWindow::existing();
        QVERIFY(window);
        click(window->button(QStringLiteral("Download Update")));
        QTRY_COMPARE_WITH_TIMEOUT(state.kind(), Kind::error, 10000);
        QCOMPARE(state.phase().message, QStringLiteral("The update's signature does not verify."));
        QVERIFY(!QFile::exists(QDir(downloads).filePath(QStringLiteral("forged.tar.gz"))));
        // Still only the first package: the refused one was not shown.
        QCOMPARE(revealed.size(), 1);
        click(window->button(QStringLiteral("Close")));
        QTRY_VERIFY(UpdateCheckWindow::existing() == nullptr);

        // Up to date: a background check shows nothing at all.
        updater.setCurrentBuild(QStringLiteral("13"));
        RevealCounter reveals;
        // Remembered because "no cycle running" is also true before the check begins. Waiting for
        // a new request as well proves that the check took place.
        const qsizetype asked = server.requested.size();
        QVERIFY(updates.canCheckInBackground());
        updates.checkInBackground();
        QTRY_VERIFY_WITH_TIMEOUT(server.requested.size() > asked && !updater.cycleRunning(), 10000);
        QCOMPARE(reveals.posts, 0);
        QVERIFY(UpdateCheckWindow::existing() == nullptr);
        QCOMPARE(state.kind(), Kind::idle);

        // Automatic checks off: no background check.
        defaults.setBool(QString::fromLatin1(AppUpdater::automaticChecksKey), false);
        // The same updater could check a moment ago, so the changed preference takes effect
        // without a restart.
        QVERIFY(!updates.canCheckInBackground());
    }
};

VIVEVOD_REGISTER_TEST(UpdaterTest);
#include "UpdaterTest.moc"

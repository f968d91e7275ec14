#include "AppUpdater.h"
#include "UserDefaults.h"
#include "shell/SoftwareUpdater.h"
#include "support/TestRegistry.h"

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

class SoftwareUpdaterTest : public QObject {
    Q_OBJECT

  private slots:
    // A build without the signing key never starts: a complete instance, the view state
    // untouched, and no check possible. It is an ordinary build, not a fault: the reason is one
    // debug line, and nothing reaches the console of a default start.
    void withoutASigningKeyNothingStarts() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        defaults.setValue(QString::fromLatin1(AppUpdater::feedURLKey),
                          JSONValue(QStringLiteral("http://127.0.0.1:9/appcast.xml")));
        AppUpdater updater(defaults, QByteArray());
        static QList<std::pair<QtMsgType, QString>> messages;
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                messages.append({type, text});
            });
        {
            SoftwareUpdater updates(updater);
            QVERIFY(!updates.started());
            QCOMPARE(&updates.updater(), &updater);
            QCOMPARE(updates.viewState().phase(), UpdaterViewState::Phase::idle);
            QVERIFY(updates.viewState().revealIsUserInitiated());
        }
        const auto quiet = messages;
        QLoggingCategory::setFilterRules(
            QStringLiteral("ziri.roredodaz.vivevod.shell.softwareUpdater.debug=true"));
        messages.clear();
        { SoftwareUpdater updates(updater); }
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        QVERIFY2(quiet.isEmpty(), qPrintable(quiet.value(0).second));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].first, QtDebugMsg);
        QCOMPARE(messages[0].second,
                 QStringLiteral("updater not started: this build carries no update signing key"));
    }

    // The driver writes the checker's reports into the view state that observers hold.
    void reportsReachTheViewState() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        AppUpdater updater(defaults, QByteArray(32, '\x01'));
        SoftwareUpdater updates(updater);
        QVERIFY(updates.started());
        UpdaterViewState& state = updates.viewState();
        int changes = 0;
        connect(&state, &UpdaterViewState::changed, this, [&changes] { ++changes; });
        AppUpdater::Release release;
        release.version = QStringLiteral("7");
        emit updater.updateAvailable(release);
        QCOMPARE(state.phase(), UpdaterViewState::Phase::updateAvailable);
        QCOMPARE(state.release()->version, QStringLiteral("7"));
        emit updater.verificationFailed(QStringLiteral("bad signature"));
        QCOMPARE(state.phase(), UpdaterViewState::Phase::failed);
        QCOMPARE(state.message(), QStringLiteral("bad signature"));
        QVERIFY(changes >= 3);

        // A skipped version is not offered again by a background check.
        updates.dismissVersion(QStringLiteral("7"));
        state.setRevealIsUserInitiated(false);
        state.setPhase(UpdaterViewState::Phase::idle);
        emit updater.updateAvailable(release);
        QCOMPARE(state.phase(), UpdaterViewState::Phase::idle);
    }
};

VIVEVOD_REGISTER_TEST(SoftwareUpdaterTest);
#include "SoftwareUpdaterTest.moc"

#include "SyncSettingsTestRig.h"
#include "SyncUiTestSupport.h"

#include "support/TestRegistry.h"
#include "syncsession/SyncSessionTestSupport.h"

#include "syncui/SyncSettingsPane.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using SessionKind = SyncSessionState::Kind;

namespace {

QStringList paneLabelTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible()) {
            texts << label->text();
        }
    }
    for (QGroupBox* box : root->findChildren<QGroupBox*>()) {
        if (box->isVisible()) {
            texts << box->title();
        }
    }
    for (QCheckBox* toggle : root->findChildren<QCheckBox*>()) {
        if (toggle->isVisible()) {
            texts << toggle->text();
        }
    }
    return texts;
}

// The wraps on the service that belong to a device.
QStringList serviceWrapsOfDevice(const SyncAccount& account, const QString& deviceId) {
    QStringList ids;
    for (const auto& wrap : account.bootstrap().wraps) {
        if (wrap.deviceId == deviceId) {
            ids << wrap.id;
        }
    }
    return ids;
}

QAbstractButton* dialogButton(QMessageBox* dialog, const QString& text) {
    for (QAbstractButton* button : dialog->buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

}  // namespace

class SyncSettingsPaneTest : public QObject {
    Q_OBJECT
  private slots:
    // Never asked: the question with its two buttons and no switch; "Not on this computer"
    // turns sync off and the page becomes the switch, and switching it on while signed out
    // sends the writer to sign in with the request carried in the account section.
    void questionThenSwitch() {
        SettingsRig rig;
        SyncSettingsPane pane(new SyncSettingsModel(rig.services(), rig.enrollment));
        pane.resize(560, 720);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QVERIFY(!pane.findChild<QCheckBox*>("syncSwitch"));
        QVERIFY(paneLabelTexts(&pane).contains("You haven't been asked yet"));
        QVERIFY(buttonTitled(&pane, "Turn on sync"));
        QTest::mouseClick(buttonTitled(&pane, "Not on this computer"), Qt::LeftButton);
        QCOMPARE(rig.written, QList<SyncPreference>{SyncPreference::off});
        QTRY_VERIFY(pane.findChild<QCheckBox*>("syncSwitch"));
        auto* toggle = pane.findChild<QCheckBox*>("syncSwitch");
        QVERIFY(!toggle->isChecked());
        QVERIFY(paneLabelTexts(&pane).contains("Sync needs a Vivevod account"));

        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
        QCOMPARE(rig.signInRequests, 1);
        QVERIFY(rig.storedIntent());
        QTRY_VERIFY(paneLabelTexts(&pane).contains("Finish turning on sync"));
        QVERIFY(buttonTitled(&pane, "Sign in"));
    }

    // A kit flow opens the recovery-kit sheet over the pane; closing the sheet ends the flow.
    void recoveryKitSheetFollowsTheFlow() {
        SettingsRig rig;
        auto* model = new SyncSettingsModel(rig.services(), rig.enrollment);
        model->recoveryKit().setCapture([](TelemetryEvent) {});
        SyncSettingsPane pane(model);
        pane.resize(560, 720);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // Nothing is offered without a session: the button is not there and the flow stays shut.
        QVERIFY(!buttonTitled(&pane, "Make a recovery kit"));
        model->perform(SyncSettingsAction::makeRecoveryKit);
        QVERIFY(!model->recoveryKit().flow());

        QVERIFY(model->recoveryKit().startFirstKit(RecoveryKitAvailability::offer(),
                                                   "writer@example.com"));
        QTRY_VERIFY(pane.recoveryKitSheet() && pane.recoveryKitSheet()->isVisible());
        QCOMPARE(pane.recoveryKitSheet()->width(), 460);
        pane.recoveryKitSheet()->reject();
        QTRY_VERIFY(!model->recoveryKit().flow());
        QTRY_VERIFY(!pane.recoveryKitSheet());
    }

    // On the fake service, seen from a second computer that unlocked the library with the
    // writer's passkey: the first computer's row offers revocation and this computer's row
    // explains why it has nothing to revoke. Revoking asks first; cancelling changes nothing;
    // confirming takes exactly the first computer's wraps off the service, and its row then
    // has nothing left to revoke.
    void revokeAnotherComputer() {
        SyncAccount account;
        Home first;
        auto firstSession = first.session(account);
        QCoro::waitFor(firstSession->refresh());
        QCoro::waitFor(firstSession->enableSync({first.deviceSource(), first.registerPasskey()}));
        QCOMPARE(firstSession->state().kind, SessionKind::ready);
        const QString firstId = firstSession->deviceIdentity()->deviceId;
        SyncSession::standardDetach();

        Home second;
        second.unlockAuthenticator = first.authenticator;
        SettingsRig rig;
        rig.signedIn = true;
        rig.preference = SyncPreference::on;
        rig.session = second.session(account);
        QCoro::waitFor(rig.session->refresh());
        QCoro::waitFor(rig.session->refresh());  // the record now lists this computer too
        QCOMPARE(rig.session->state().kind, SessionKind::ready);
        const QStringList firstWraps = serviceWrapsOfDevice(account, firstId);
        QCOMPARE(firstWraps.size(), 1);

        auto* model = new SyncSettingsModel(rig.services(), rig.enrollment);
        SyncSettingsPane pane(model);
        pane.resize(560, 900);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QWidget* firstRow = pane.findChild<QWidget*>("device:" + firstId);
        QVERIFY(firstRow);
        const QString secondId = rig.session->deviceIdentity()->deviceId;
        QWidget* secondRow = pane.findChild<QWidget*>("device:" + secondId);
        QVERIFY(secondRow);
        QVERIFY(!buttonTitled(secondRow, "Revoke Access"));
        QVERIFY(paneLabelTexts(secondRow).contains("This computer"));
        QVERIFY(paneLabelTexts(secondRow).join('\n').contains("It has no unlock path of its own"));
        QVERIFY(paneLabelTexts(&pane).contains("Sync this computer"));
        QVERIFY(paneLabelTexts(&pane).contains("On"));

        renderSyncUiBoth(QStringLiteral("sync-settings-devices"), [&] {
            auto made = std::make_unique<SyncSettingsPane>(
                new SyncSettingsModel(rig.services(), rig.enrollment));
            made->resize(560, 900);
            return made;
        });
        firstRow = pane.findChild<QWidget*>("device:" + firstId);
        QTest::mouseClick(buttonTitled(firstRow, "Revoke Access"), Qt::LeftButton);
        QTRY_VERIFY(pane.revocationDialog() && pane.revocationDialog()->isVisible());
        QMessageBox* dialog = pane.revocationDialog();
        QVERIFY(dialog->text().startsWith("Revoke '"));
        QTest::mouseClick(dialogButton(dialog, "Cancel"), Qt::LeftButton);
        QTRY_VERIFY(!pane.revocationDialog());
        QVERIFY(!model->confirmingRevocation());
        QCOMPARE(serviceWrapsOfDevice(account, firstId), firstWraps);

        firstRow = pane.findChild<QWidget*>("device:" + firstId);
        QTest::mouseClick(buttonTitled(firstRow, "Revoke Access"), Qt::LeftButton);
        QTRY_VERIFY(pane.revocationDialog() && pane.revocationDialog()->isVisible());
        QTest::mouseClick(dialogButton(pane.revocationDialog(), "Revoke Access"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(pane.findChild<QLabel*>("revokeCompletion"), 20000);
        QVERIFY(!model->revokeError());
        QVERIFY(serviceWrapsOfDevice(account, firstId).isEmpty());
        QCOMPARE(account.bootstrap().wraps.size(), size_t(1));  // the passkey's
        QTRY_VERIFY(!buttonTitled(pane.findChild<QWidget*>("device:" + firstId), "Revoke Access"));

        SyncSession::standardDetach();
    }

    // A second computer whose turn-on-sync run ended in a failure card unlocks the library with
    // its recovery code: once sync is on, the pane shows no card of the run that failed.
    void anUnlockedLibraryDropsTheFailedRunsCard() {
        SyncAccount account;
        Home first;
        auto firstSession = first.session(account);
        QCoro::waitFor(firstSession->refresh());
        QCoro::waitFor(firstSession->enableSync({first.deviceSource(), first.registerPasskey()}));
        const RecoveryCode code = *RecoveryCode::generate();
        QVERIFY(QCoro::waitFor(firstSession->addRecoveryCodeWrap(
            std::make_shared<RecoveryCodeKEKSource>(code, QStringLiteral("Recovery kit")))));
        SyncSession::standardDetach();

        Home second;
        second.usePasskeys = false;
        SettingsRig rig;
        rig.signedIn = true;
        rig.preference = SyncPreference::on;
        rig.session = second.session(account);
        QCoro::waitFor(rig.session->refresh());
        QCOMPARE(rig.session->state().kind, SessionKind::locked);
        rig.enrollment.setPhase(
            {SyncEnrollmentPhase::Kind::failed,
             SyncEnrollmentFailure{SyncEnrollmentFailure::Kind::signedOut, {}}});

        SyncSettingsPane pane(new SyncSettingsModel(rig.services(), rig.enrollment));
        pane.resize(560, 900);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QVERIFY(paneLabelTexts(&pane).contains("Sync needs your Vivevod account."));

        QCoro::waitFor(rig.session->unlockWithRecoveryCode(code));
        QCOMPARE(rig.session->state().kind, SessionKind::ready);
        QTRY_VERIFY(paneLabelTexts(&pane).contains("On"));
        QVERIFY(!paneLabelTexts(&pane).contains("Sync needs your Vivevod account."));
        SyncSession::standardDetach();
    }
};

VIVEVOD_REGISTER_TEST(SyncSettingsPaneTest);
#include "SyncSettingsPaneTest.moc"

#include "SyncUiTestSupport.h"

#include "SyncSettingsTestRig.h"
#include "support/TestRegistry.h"
#include "syncsession/SyncSessionTestSupport.h"

#include "syncui/SyncSettingsModel.h"

#include "BoundDocumentMetadata.h"
#include "SealedDocument.h"
#include "VaultCrypto.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using SessionKind = SyncSessionState::Kind;

namespace {

QStringList wrapIdsOf(const sync::SyncBootstrap& record) {
    QStringList ids;
    for (const auto& wrap : record.wraps) {
        ids << wrap.id;
    }
    return ids;
}

}  // namespace

class SyncSettingsModelTest : public QObject {
    Q_OBJECT
  private slots:
    // A turn-on while signed out is stored and sends the writer to sign in; a sign-out notice
    // keeps it; the sign-in that follows turns sync on and starts enrolment exactly once, and a
    // model made later starts from the stored request.
    // The scripts that wait are named by their file here, else by the title the synced library
    // gives a script not on this computer yet, else by none.
    void waitingScriptsAreNamedFromTheFilesAndTheLibrary() {
        const std::vector<CloudLibraryDocument> library = {
            {QStringLiteral("doc-new"), QStringLiteral("Wharf Night"), QDateTime()},
            {QStringLiteral("doc-here"), QStringLiteral("Title Page Name"), QDateTime()},
            {QStringLiteral("doc-untitled"), std::nullopt, QDateTime()}};
        const auto localURL = [](const QString& docId) -> std::optional<QString> {
            if (docId == QLatin1String("doc-here")) {
                return QStringLiteral("/home/w/Scripts/Pilot.fol");
            }
            return std::nullopt;
        };
        const std::vector<SyncWaitingScript> named = SyncSettingsModel::namedWaitingScripts(
            {QStringLiteral("doc-here"), QStringLiteral("doc-new"), QStringLiteral("doc-untitled"),
             QStringLiteral("doc-unlisted")},
            localURL, library);
        QCOMPARE(named, (std::vector<SyncWaitingScript>{
                            {"Pilot", false}, {"Wharf Night", true}, {"", true}, {"", true}}));
    }

    // A script made on another computer after this one read the synced library's list waits
    // here (its version has not come through): the pane names it by its title, the service's
    // list read again for it once. A document the service does not list is not asked after
    // again.
    void aNewScriptThatWaitsIsNamedOnceTheListIsReadAgain() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        QCoro::waitFor(session->refresh());
        QCoro::waitFor(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        QCOMPARE(session->state().kind, SessionKind::ready);
        QTemporaryDir product;
        SyncedCloudLibrary::Inputs in;
        in.session = [&session] { return session; };
        in.preference = [] { return SyncPreference::on; };
        in.resolveEnvironment = [] { return false; };
        in.productFolder = product.path();
        SyncedCloudLibrary library(in);
        QCoro::waitFor(library.refresh());
        QVERIFY(library.documents().empty());

        // The other computer's new script, with its sealed title and a version.
        sync::SyncClient client = account.client();
        const QString docId = QCoro::waitFor(client.createDocument("placeholder"))->docId;
        const VaultKey key = session->bindingCapability()->vaultKey;
        const BoundDocumentMetadata title{QStringLiteral("Wharf Night"), std::nullopt, {}};
        QVERIFY(QCoro::waitFor(client.updateDocumentMetadata(
            docId, *SealedMetadata::seal(title.toJson(), key, docId))));
        const QByteArray body("sealed body");
        const auto ticket = QCoro::waitFor(client.requestUploadURL(docId, body.size()));
        QVERIFY(ticket && QCoro::waitFor(client.upload(body, *ticket)));
        QVERIFY(QCoro::waitFor(client.commitVersion(
            docId, sync::CommitVersionRequest{ticket->versionId,
                                              std::nullopt,
                                              session->deviceIdentity()->deviceId,
                                              {vaultcrypto::sha256(body)},
                                              body.size()})));

        SettingsRig rig;
        rig.signedIn = true;
        rig.preference = SyncPreference::on;
        rig.session = session;
        std::vector<QString> waiting{docId};
        SyncSettingsModel::Services services = rig.services();
        services.waitingScripts = [&] {
            return SyncSettingsModel::namedWaitingScripts(
                waiting, [](const QString&) { return std::optional<QString>(); }, library);
        };
        SyncSettingsModel model(services, rig.enrollment);
        QObject::connect(&library, &SyncedCloudLibrary::documentsChanged, &model,
                         &SyncSettingsModel::pullFinished);
        const auto message = [&model] { return model.presentation().defaultControl.message; };
        QTRY_VERIFY2(message().contains(QStringLiteral(
                         "A new script from another computer, \u201cWharf Night\u201d, hasn't "
                         "come through yet.")),
                     qPrintable(message()));

        const QString listings = QStringLiteral("/v1/me/sync/bootstrap");
        const std::size_t read = account.backend.requestsTo(listings).size();
        waiting = {QStringLiteral("doc-nowhere")};
        QVERIFY(message().contains(
            QStringLiteral("A new script from another computer hasn't come through yet.")));
        QTRY_COMPARE(account.backend.requestsTo(listings).size(), read + 1);
        QTRY_VERIFY(!library.isRefreshing());
        (void)model.inputs();
        QCoreApplication::processEvents();
        QCOMPARE(account.backend.requestsTo(listings).size(), read + 1);
    }

    // A waiting script no list can name, while the library cannot be read (sync off here, or
    // the vault locked): asking after it once more leaves the list as it was and asks nothing
    // again, instead of naming it over and over on every turn of the event loop.
    void aScriptNoListCanNameIsNotAskedAfterOnEveryTurn() {
        SyncAccount account;
        Home home;
        auto session = home.session(account);
        QCoro::waitFor(session->refresh());
        QCoro::waitFor(session->enableSync({home.deviceSource(), home.registerPasskey()}));
        QCOMPARE(session->state().kind, SessionKind::ready);
        QTemporaryDir product;
        SyncedCloudLibrary::Inputs in;
        in.session = [&session] { return session; };
        in.preference = [] { return SyncPreference::off; };
        in.resolveEnvironment = [] { return false; };
        in.productFolder = product.path();
        SyncedCloudLibrary library(in);
        SettingsRig rig;
        rig.signedIn = true;
        rig.preference = SyncPreference::on;
        rig.session = session;
        SyncSettingsModel::Services services = rig.services();
        services.waitingScripts = [&library] {
            return SyncSettingsModel::namedWaitingScripts(
                {QStringLiteral("doc-nowhere")},
                [](const QString&) { return std::optional<QString>(); }, library);
        };
        SyncSettingsModel model(services, rig.enrollment);
        QObject::connect(&library, &SyncedCloudLibrary::documentsChanged, &model,
                         &SyncSettingsModel::pullFinished);
        QSignalSpy changes(&library, &SyncedCloudLibrary::documentsChanged);
        (void)model.presentation();
        for (int turn = 0; turn < 50; ++turn) {
            QCoreApplication::processEvents();
        }
        QVERIFY2(changes.count() <= 1, qPrintable(QString::number(changes.count())));
    }

    void turnOnCarriedThroughSignIn() {
        SettingsRig rig;
        SyncSettingsModel model(rig.services(), rig.enrollment);
        model.perform(SyncSettingsAction::turnOnSync);
        QVERIFY(model.pendingEnableAfterSignIn());
        QVERIFY(rig.storedIntent());
        QCOMPARE(rig.signInRequests, 1);
        QVERIFY(rig.written.isEmpty());
        QCOMPARE(model.presentation().account.kind, SyncAccountSection::Kind::signInCarryingIntent);

        model.signInStateDidChange();  // still signed out: a sign-out notice
        QVERIFY(model.pendingEnableAfterSignIn());
        SyncSettingsModel later(rig.services(), rig.enrollment);
        QVERIFY(later.pendingEnableAfterSignIn());

        rig.signedIn = true;
        model.signInStateDidChange();
        model.signInStateDidChange();
        QCOMPARE(rig.written, QList<SyncPreference>{SyncPreference::on});
        QCOMPARE(rig.enrolmentRuns, 1);
        QVERIFY(!model.pendingEnableAfterSignIn());
        QVERIFY(!rig.storedIntent());
        QTRY_VERIFY(!rig.enrollment.isRunning());
    }

    // Turning the switch off drops a pending request: the later sign-in turns nothing on.
    void switchOffDropsThePendingRequest() {
        SettingsRig rig;
        SyncSettingsModel model(rig.services(), rig.enrollment);
        model.turnOn();
        model.perform(SyncSettingsAction::declineSync);
        QVERIFY(!rig.storedIntent());
        QCOMPARE(rig.written, QList<SyncPreference>{SyncPreference::off});
        rig.signedIn = true;
        model.signInStateDidChange();
        QCOMPARE(rig.written, QList<SyncPreference>{SyncPreference::off});
        QCOMPARE(rig.enrolmentRuns, 0);

        // Signed in, a turn-on applies at once.
        model.turnOn();
        QCOMPARE(rig.written.last(), SyncPreference::on);
        QCOMPARE(rig.enrolmentRuns, 1);
        QVERIFY(!rig.storedIntent());
        QTRY_VERIFY(!rig.enrollment.isRunning());
    }

    // Rows that refuse revocation are dropped at both steps; a failed revocation becomes the
    // error text and a new request clears it.
    void revocationOutcomes() {
        SettingsRig rig;
        SyncSettingsModel model(rig.services(), rig.enrollment);
        QStringList asked;
        std::optional<QString> failure = QStringLiteral("The service answered 503.");
        model.setRevokeUnlockPaths(
            [&](QStringList ids) -> QCoro::Task<std::expected<void, QString>> {
                asked << ids;
                return [](std::optional<QString> why) -> QCoro::Task<std::expected<void, QString>> {
                    if (why) {
                        co_return std::unexpected(*why);
                    }
                    co_return {};
                }(failure);
            });
        const std::vector<sync::SyncKeyWrapRecord> wraps = [] {
            sync::SyncKeyWrapRecord mine;
            mine.id = "a1";
            mine.kind = "device";
            mine.deviceId = "A";
            sync::SyncKeyWrapRecord passkey;
            passkey.id = "p";
            passkey.kind = "passkey_prf";
            return std::vector{mine, passkey};
        }();
        const auto device = [](const QString& id) {
            sync::SyncDeviceRecord record;
            record.id = id;
            record.displayName = "Studio " + id;
            record.platform = "linux";
            return record;
        };
        const auto offered = SyncDeviceRow::make(device("A"), wraps, QString("B"), {});
        const auto refused = SyncDeviceRow::make(device("B"), wraps, QString("B"), {});
        QVERIFY(offered.revocation.isOffered());
        QVERIFY(!refused.revocation.isOffered());

        model.requestRevocation(offered);
        QCOMPARE(model.confirmingRevocation(), std::optional(offered));
        QCoro::waitFor(model.revoke(offered));
        QVERIFY(!model.confirmingRevocation());
        QCOMPARE(model.revokeError(),
                 std::optional<QString>("Couldn't revoke 'Studio A'. The service answered 503."));
        QVERIFY(!model.revokeCompletion());

        failure.reset();
        model.requestRevocation(refused);  // refused: the earlier outcome stays
        QVERIFY(model.revokeError());
        QVERIFY(!model.confirmingRevocation());
        QCoro::waitFor(model.revoke(refused));
        SyncDeviceRow noWraps = offered;
        noWraps.unlockWrapIds.clear();
        QCoro::waitFor(model.revoke(noWraps));
        QCOMPARE(asked, QStringList{"a1"});

        model.requestRevocation(offered);
        QVERIFY(!model.revokeError());
        QCoro::waitFor(model.revoke(offered));
        QCOMPARE(model.revokeCompletion(),
                 std::optional<QString>("'Studio A' can no longer unlock your library. It's "
                                        "still listed on your account, and nothing was deleted."));
        QVERIFY(!model.revokeError());

        // Without a session the installed revocation fails as not ready.
        SyncSettingsModel bare(rig.services(), rig.enrollment);
        QCoro::waitFor(bare.revoke(offered));
        QCOMPARE(bare.revokeError(), std::optional<QString>("Couldn't revoke 'Studio A'. Sync "
                                                            "isn't ready on this computer."));
    }

    // On the fake service: a library whose only way in is this computer's own wrap lists this
    // computer as the last unlock path; neither the model nor the session revokes it, and the
    // wrap stays on the service.
    void lastUnlockPathStaysOnTheService() {
        SyncAccount account;
        Home home;
        SettingsRig rig;
        rig.signedIn = true;
        rig.preference = SyncPreference::on;
        rig.session = home.session(account);
        QCoro::waitFor(rig.session->refresh());
        QCoro::waitFor(rig.session->enableSync({home.deviceSource()}));
        QCoro::waitFor(rig.session->refresh());
        QCOMPARE(rig.session->state().kind, SessionKind::ready);
        const QStringList before = wrapIdsOf(account.bootstrap());
        QCOMPARE(before.size(), 1);

        SyncSettingsModel model(rig.services(), rig.enrollment);
        const auto rows = model.presentation().devices;
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].isThisComputer);
        QCOMPARE(rows[0].unlockWrapIds, before);
        QCOMPARE(rows[0].revocation.refusal()->reason,
                 SyncDeviceRevocation::Refused::lastUnlockPath);
        model.requestRevocation(rows[0]);
        QVERIFY(!model.confirmingRevocation());
        QCoro::waitFor(model.revoke(rows[0]));
        QVERIFY(!model.revokeCompletion() && !model.revokeError());

        // A forced offer still meets the session's own refusal.
        SyncDeviceRow forced = rows[0];
        forced.revocation.value = SyncRevokeConfirmation::make(forced.name, true);
        QCoro::waitFor(model.revoke(forced));
        QVERIFY(model.revokeError());
        QVERIFY(model.revokeError()->endsWith(
            syncSessionActionErrorText(SyncSessionActionError::wouldRemoveLastUnlockPath)));
        QCOMPARE(wrapIdsOf(account.bootstrap()), before);
        QCOMPARE(rig.session->state().kind, SessionKind::ready);
        SyncSession::standardDetach();
    }
};

VIVEVOD_REGISTER_TEST(SyncSettingsModelTest);
#include "SyncSettingsModelTest.moc"

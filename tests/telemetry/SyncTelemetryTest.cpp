/*
 * Follows the sync events from the first prompt to a conflict copy. The object gets its storage,
 * its way of sending and its opt-in check from outside, so the test can change the opt-in between
 * calls and read each event from a vector.
 */
#include "SyncTelemetry.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

class SyncTelemetryTest : public QObject {
    Q_OBJECT

    struct Sent {
        TelemetryEvent event;
        QVariantMap properties;
    };

  private slots:
    void funnel() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("d.json"));
        std::vector<Sent> sent;
        bool optedIn = false;
        SyncTelemetry telemetry(
            defaults,
            [&](TelemetryEvent e, const QVariantMap& p) {
                sent.push_back({e, p});
            },
            [&] { return optedIn; });
        telemetry.recordPromptShown();
        QVERIFY(sent.empty());
        // A prompt shown while opted out must not be marked as recorded, or the event would be
        // lost for someone who opts in later.
        QVERIFY(!defaults.objectForKey(SyncTelemetry::promptShownKey));
        optedIn = true;
        telemetry.recordPromptShown();
        // The repeat sends nothing, because the first recorded prompt has set the stored mark.
        telemetry.recordPromptShown();
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].event, TelemetryEvent::syncPromptShown);
        QCOMPARE(sent[0].properties.value("source").toString(), QStringLiteral("linux"));

        // A pull that changed nothing is not an event. One nonzero count is enough, and the zero
        // is then sent along with it.
        telemetry.recordCrossDevicePull(0, 0);
        QCOMPARE(sent.size(), std::size_t(1));
        telemetry.recordCrossDevicePull(2, 0);
        QCOMPARE(sent.back().properties.value("materialized_count").toLongLong(), 2);
        QCOMPARE(sent.back().properties.value("advanced_count").toLongLong(), 0);
        telemetry.recordSyncToggled(false, SyncTelemetry::Via::settings);
        QCOMPARE(sent.back().event, TelemetryEvent::syncDisabled);
        QCOMPARE(sent.back().properties.value("via").toString(), QStringLiteral("settings"));
        telemetry.recordSyncToggled(true);
        // Without a given Via the property is left out altogether, not sent empty.
        QCOMPARE(sent.back().properties.keys(), QStringList{"source"});
        telemetry.recordConflictCopy(SyncTelemetry::ConflictOrigin::localLostRace);
        QCOMPARE(sent.back().properties.value("origin").toString(),
                 QStringLiteral("local_lost_race"));
    }
};

VIVEVOD_REGISTER_TEST(SyncTelemetryTest);
#include "SyncTelemetryTest.moc"

/*
 * Installs the telemetry with a callback that records each event name and property map, then calls
 * the static handlers by hand and compares what was recorded. No read, rehearsal or prompter run
 * takes place; the test fills in the events itself. The sections share one recording list and
 * clear it in between, so the indexes start at 0 again in each.
 */
#include "support/TestRegistry.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadTelemetry.h"

#include <QTest>

using namespace vivevod;

// The analytics events of reads, rehearsals and prompter runs: their names and exactly their
// keys, reached through the handlers the telemetry installs.
class TableReadTelemetryTest : public QObject {
    Q_OBJECT

    struct Captured {
        QString name;
        QVariantMap properties;
    };

    // Lists compare position by position, so an expected list has to be in sorted order as well.
    static QStringList keys(const Captured& captured) {
        QStringList list = captured.properties.keys();
        list.sort();
        return list;
    }

  private slots:
    // The handlers are static and would outlive the test, while the recording callback refers to a
    // local list of the test. This also runs after a failed comparison has left the test early.
    void cleanup() {
        TableReadController::readEventHandler() = nullptr;
        TableReadController::rehearsalEventHandler() = nullptr;
        TableReadTelemetry::prompterEventHook() = nullptr;
    }

    void mapsEveryEventOnceWithItsKeys() {
        std::vector<Captured> captured;
        auto telemetry = std::make_shared<TableReadTelemetry>(
            [&](const QString& name, const QVariantMap& properties) {
                captured.push_back({name, properties});
            });
        telemetry->install();

        TableReadSession::Event started;
        started.kind = TableReadSession::Event::Kind::started;
        started.tier = QStringLiteral("onDevice");
        started.lineCount = 12;
        started.cachedRatio = 0.25;
        started.narration = QStringLiteral("full");
        // A range scope is reported as "selection", without its bounds.
        TableReadController::readEventHandler()(started, TableReadScope::range(2, 5));
        // With no scope the key is left out altogether, not sent empty: the four keys expected for
        // this call do not include it.
        TableReadController::readEventHandler()(started, std::nullopt);
        TableReadSession::Event stall;
        stall.kind = TableReadSession::Event::Kind::stall;
        stall.lineIndex = 3;
        stall.msWaited = 1500;
        // A scope is passed here too, but a stall does not report it. Its keys do include the
        // tier, which this event never sets.
        TableReadController::readEventHandler()(stall, TableReadScope::wholeScript());
        // Three calls have to give exactly three records, so no event is dropped or sent twice.
        QCOMPARE(captured.size(), std::size_t(3));
        QCOMPARE(captured[0].name, QStringLiteral("table_read:started"));
        QCOMPARE(captured[0].properties.value("scope"), QVariant(QStringLiteral("selection")));
        QCOMPARE(captured[0].properties.value("lineCount").toLongLong(), 12);
        QCOMPARE(keys(captured[1]), (QStringList{"cachedRatio", "lineCount", "narration", "tier"}));
        QCOMPARE(captured[2].name, QStringLiteral("table_read:stall"));
        QCOMPARE(keys(captured[2]), (QStringList{"lineIndex", "msWaited", "tier"}));

        captured.clear();
        RehearsalDirector::Event rehearse;
        rehearse.kind = RehearsalDirector::Event::Kind::started;
        rehearse.listenMode = RehearsalDirector::ListenMode::denied;
        rehearse.listening = false;
        rehearse.patience = QStringLiteral("normal");
        TableReadController::rehearsalEventHandler()(rehearse, TableReadScope::scene(0));
        // The same event is sent again with only its kind changed, so any difference in keys comes
        // from the kind alone.
        rehearse.kind = RehearsalDirector::Event::Kind::finished;
        TableReadController::rehearsalEventHandler()(rehearse, TableReadScope::scene(0));
        rehearse.kind = RehearsalDirector::Event::Kind::abandoned;
        TableReadController::rehearsalEventHandler()(rehearse, TableReadScope::scene(0));
        QCOMPARE(captured.size(), std::size_t(3));
        QCOMPARE(captured[0].name, QStringLiteral("rehearse:started"));
        QCOMPARE(captured[0].properties.value("listenMode"), QVariant(QStringLiteral("denied")));
        QCOMPARE(captured[0].properties.value("listening"), QVariant(false));
        QCOMPARE(captured[0].properties.value("scope"), QVariant(QStringLiteral("scene")));
        // The nine keys that both endings carry. A finished rehearsal adds two ratios for eleven
        // keys, an abandoned one adds the fraction reached for ten.
        const QStringList shared{"durationSeconds", "falseAdvanceCount", "lastWordCount",
                                 "lineCount",       "manualCount",       "mineCount",
                                 "patience",        "pauseGapCount",     "tailGapCount"};
        QStringList finished = shared;
        finished << "falseAdvanceRate"
                 << "manualCueRatio";
        // The added keys were appended at the end, but falseAdvanceRate, for one, belongs right
        // after falseAdvanceCount.
        finished.sort();
        QStringList abandoned = shared;
        abandoned << "fractionReached";
        abandoned.sort();
        QCOMPARE(captured[1].name, QStringLiteral("rehearse:finished"));
        QCOMPARE(keys(captured[1]), finished);
        QCOMPARE(captured[2].name, QStringLiteral("rehearse:abandoned"));
        QCOMPARE(keys(captured[2]), abandoned);

        captured.clear();
        const PrompterRunEvent::Settings settings{"stage", "split", "nobody", "manual"};
        TableReadTelemetry::prompterEventHook()(
            PrompterRunEvent{PrompterRunEvent::Started{settings}});
        TableReadTelemetry::prompterEventHook()(
            PrompterRunEvent{PrompterRunEvent::Finished{settings, 61, 14, 0.5, true}});
        QCOMPARE(captured.size(), std::size_t(2));
        // One property for each of the four settings.
        QCOMPARE(captured[0].properties.size(), 4);
        QCOMPARE(captured[1].name, QStringLiteral("prompter:finished"));
        // Finished is built from the same settings and four further values, and eight properties
        // are expected.
        QCOMPARE(captured[1].properties.size(), 8);
        QCOMPARE(captured[1].properties.value("completed"), QVariant(true));

        // Once the telemetry is gone, the handlers capture nothing.
        captured.clear();
        // This drops the reference the test holds. The installed handlers must not keep the
        // telemetry alive, and must still be callable after it is gone.
        telemetry.reset();
        TableReadController::readEventHandler()(started, std::nullopt);
        QVERIFY(captured.empty());
    }
};

VIVEVOD_REGISTER_TEST(TableReadTelemetryTest);
#include "TableReadTelemetryTest.moc"

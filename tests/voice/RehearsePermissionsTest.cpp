/*
 * Checks the microphone permission status, a scripted speech follower and the transcript stream
 * that links a follower to its consumer. Permission answers come from two injected callables, so
 * the tests decide what the system appears to say. Snapshots pass from a producer through the
 * stream to callbacks tied to a QObject context, and the tests run the event loop while they wait
 * for them. Stopping or finishing twice must act like doing it once.
 */
#include "RehearsePermissions.h"
#include "ScriptedSpeechFollower.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using Status = RehearsePermissionStatus;

// Lets the enum be stored in a QVariant, which is how QTest carries the status column from the
// data rows to QFETCH.
Q_DECLARE_METATYPE(vivevod::RehearsePermissionStatus)

class RehearsePermissionsTest : public QObject {
    Q_OBJECT

  private slots:
    // A refusal outranks the device, a device without one grants, and with neither the answer
    // stays undetermined instead of denied. Device true with refused true therefore gives denied.
    void status_data() {
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<Status>("status");
        QTest::newRow("device") << true << false << Status::granted;
        QTest::newRow("refusal wins") << true << true << Status::denied;
        QTest::newRow("refused, no device") << false << true << Status::denied;
        QTest::newRow("nothing to listen with") << false << false << Status::notDetermined;
    }
    void status() {
        QFETCH(bool, device);
        QFETCH(bool, refused);
        QFETCH(Status, status);
        int asked = 0;
        SystemRehearsePermissions permissions({[&] {
                                                   ++asked;
                                                   return device;
                                               },
                                               [&] { return refused; }});
        QCOMPARE(permissions.currentStatus(), status);
        // Nothing to prompt for: a request answers the same.
        QCOMPARE(QCoro::waitFor(permissions.request()), status);
        // Two queries were made, so the device probe may run at most once for each. The upper
        // bound leaves room for a refusal to be answered without probing.
        QVERIFY(asked <= 2);
    }

    void scriptedFollower() {
        ScriptedSpeechFollower follower;
        follower.startThrows = true;
        const auto failed = follower.start({"A"});
        QVERIFY(!failed);
        QCOMPARE(failed.error(), VoiceError::synthesisFailed("no microphone"));
        // A failed start must record no words and open no stream, so the next start begins from a
        // clean state.
        QVERIFY(follower.arms.empty());
        QVERIFY(!follower.continuation);

        follower.startThrows = false;
        const auto first = follower.start({"A"});
        QVERIFY(first);
        const auto second = follower.start({"B", "C"});
        QVERIFY(second);
        QCOMPARE(follower.arms, (std::vector<std::vector<QString>>{{"A"}, {"B", "C"}}));

        // Whatever the driver yields reaches the consumer, then the end once stopped.
        QObject context;
        std::vector<QString> texts;
        bool ended = false;
        second->subscribe(
            &context, [&](const TranscriptSnapshot& s) { texts.push_back(s.text); },
            [&] { ended = true; });
        follower.continuation->yield({"b", {}, false});
        follower.continuation->yield({"b c", {}, true});
        // The second stop finds nothing running and must not be counted.
        follower.stop();
        follower.stop();
        QCOMPARE(follower.stopCount, std::int64_t(1));
        QTRY_VERIFY(ended);
        QCOMPARE(texts, (std::vector<QString>{"b", "b c"}));

        QCOMPARE(follower.availability("en-US"), SpeechAvailability::available);
        follower.available = false;
        QCOMPARE(follower.availability("en-US"), SpeechAvailability::unavailable);
        QCOMPARE(follower.availability("de-DE"), SpeechAvailability::unavailable);
        QVERIFY(!follower.isAvailable("en-US"));
    }

    // Snapshots yielded before anyone listens wait; a cancelled consumer hears nothing more.
    void streamDelivery() {
        auto [stream, producer] = TranscriptStream::make();
        producer.yield({"early", {}, false});
        QObject context;
        std::vector<QString> texts;
        int ends = 0;
        stream.subscribe(
            &context, [&](const TranscriptSnapshot& s) { texts.push_back(s.text); },
            [&] { ++ends; });
        QTRY_COMPARE(texts.size(), std::size_t(1));
        // Cancelling before the next yield is what keeps the late snapshot out. The finish that
        // follows must not reach the end callback either.
        stream.cancel();
        producer.yield({"late", {}, false});
        producer.finish();
        producer.finish();
        // Runs any delivery still queued, so the unchanged results below show real silence and not
        // an event that was merely pending.
        QCoreApplication::processEvents();
        QCOMPARE(texts, std::vector<QString>{"early"});
        QCOMPARE(ends, 0);
        QVERIFY(producer.isFinished());
    }
};

VIVEVOD_REGISTER_TEST(RehearsePermissionsTest);
#include "RehearsePermissionsTest.moc"

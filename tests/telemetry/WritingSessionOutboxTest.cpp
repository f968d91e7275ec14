/*
 * Exercises the on-disk queue that holds finished writing sessions until they are delivered, and
 * the checkpoint file for a single session that can be recovered. Enqueuing appends to a JSON file
 * under a cap, flushing offers each record to a callback and removes those it accepts. Damage is
 * handled at two levels: a bad record is skipped, a file that cannot be parsed is moved aside. The
 * last test covers the body made for posting, which differs from the stored form.
 */
#include "WritingSessionOutbox.h"
#include "json/JsonDocument.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;

namespace {

// The fractions .125 and .5 are exact in binary, so records can be compared for equality after a
// trip through the file. Active and idle time add up to the duration: 60000 + 240377 = 300377.
PendingWritingSession record(const QString& id, bool optionals = true) {
    PendingWritingSession r;
    r.sessionId = id;
    r.startTime = 1740837909.125;
    r.endTime = 1740838209.5;
    r.durationMs = 300377;
    r.activeTimeMs = 60000;
    r.idleTimeMs = 240377;
    if (optionals) {
        r.wordsWritten = 12;
        r.wordCountStart = 100;
        r.wordCountEnd = 112;
        r.scriptId = QStringLiteral("PROJECT-ID");
        r.scriptTitle = QStringLiteral("Draft");
        r.uid = QStringLiteral("uid-1");
    }
    r.platform = QStringLiteral("linux");
    r.appVersion = QStringLiteral("1.0");
    r.endReason = QStringLiteral("timeout");
    return r;
}

QStringList ids(const std::vector<PendingWritingSession>& list) {
    QStringList out;
    for (const auto& r : list) {
        out << r.sessionId;
    }
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // On failure QVERIFY leaves this helper but not the calling test, which goes on with the
    // failure recorded.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

class WritingSessionOutboxTest : public QObject {
    Q_OBJECT
  private slots:
    void roundTripAndDuplicates() {
        QTemporaryDir dir;
        WritingSessionOutbox outbox(dir.filePath("WritingSessions"), 500);
        outbox.enqueue(record("A"));
        outbox.enqueue(record("B", false));
        PendingWritingSession newer = record("A");
        newer.activeTimeMs = 1;
        outbox.enqueue(newer);
        const auto list = outbox.pending();
        // A record with a known session id replaces the old one and goes to the end, so A now
        // follows B.
        QCOMPARE(ids(list), (QStringList{"B", "A"}));
        QCOMPARE(list[0], record("B", false));
        QCOMPARE(list[1], newer);
        QFile file(outbox.outboxPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Missing optional fields are left out of the file, not written as null.
        QVERIFY(!bytes.contains("null"));
        // 1740837909.125 less 978307200, the Unix time at the start of 2001, gives 762530709.125.
        QVERIFY(bytes.contains("\"startTime\":762530709.125"));  // seconds since 2001
    }

    void capDropsTheOldest() {
        QTemporaryDir dir;
        WritingSessionOutbox outbox(dir.path(), 3);
        for (const char* id : {"1", "2", "3", "4"}) {
            outbox.enqueue(record(id));
        }
        QCOMPARE(ids(outbox.pending()), (QStringList{"2", "3", "4"}));
        // A cap of zero keeps nothing, and not even an empty file is created.
        WritingSessionOutbox none(dir.filePath("zero"), 0);
        none.enqueue(record("x"));
        QVERIFY(none.pending().empty());
        QVERIFY(!QFile::exists(none.outboxPath()));
    }

    // One record that does not decode is skipped; the others stay queued.
    void aBadRecordIsSkippedNotTheQueue() {
        QTemporaryDir dir;
        WritingSessionOutbox outbox(dir.path(), 500);
        outbox.enqueue(record("good"));
        QFile file(outbox.outboxPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        // Position 1 is just behind the opening bracket, so the file stays a valid array whose
        // first element lacks the required fields.
        bytes.insert(1, "{\"sessionId\":\"bad\"},");
        writeFile(outbox.outboxPath(), bytes);
        QCOMPARE(ids(outbox.pending()), QStringList{"good"});
        // Enqueuing rewrites the file, and the good record next to the bad one must survive that.
        outbox.enqueue(record("next"));
        QCOMPARE(ids(outbox.pending()), (QStringList{"good", "next"}));
    }

    void anUnreadableFileIsMovedAside() {
        QTemporaryDir dir;
        WritingSessionOutbox outbox(dir.path(), 500);
        writeFile(outbox.outboxPath(), "not json");
        QVERIFY(outbox.pending().empty());
        outbox.enqueue(record("new"));
        QCOMPARE(ids(outbox.pending()), QStringList{"new"});
        // The old bytes are kept under another name, so starting a new queue does not destroy
        // them.
        QFile aside(outbox.outboxPath() + ".unreadable");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("not json"));
    }

    void flushRemovesWhatWasDelivered() {
        QTemporaryDir dir;
        WritingSessionOutbox outbox(dir.path(), 500);
        outbox.enqueue(record("1"));
        outbox.enqueue(record("2"));
        QStringList tried;
        // The lambda and what it refers to last until waitFor returns, so the coroutine can use
        // its captures throughout.
        QCoro::waitFor(outbox.flush([&](PendingWritingSession r) -> QCoro::Task<bool> {
            tried << r.sessionId;
            if (r.sessionId == QLatin1String("1")) {
                outbox.enqueue(record("late"));  // queued during the flush: survives it
                co_return false;
            }
            co_return true;
        }));
        // A failed delivery does not stop the run, and the record queued meanwhile is not offered
        // in it. Afterwards only record 2 may be gone: writing back a list read before the flush
        // would lose "late".
        QCOMPARE(tried, (QStringList{"1", "2"}));
        QCOMPARE(ids(outbox.pending()), (QStringList{"1", "late"}));
        QCoro::waitFor(
            outbox.flush([](PendingWritingSession) -> QCoro::Task<bool> { co_return true; }));
        // Once the queue is empty the file is removed.
        QVERIFY(!QFile::exists(outbox.outboxPath()));
    }

    void checkpoint() {
        QTemporaryDir dir;
        WritingSessionOutbox outbox(dir.path(), 500);
        QVERIFY(!outbox.recoverCheckpoint());
        outbox.writeCheckpoint(record("C"));
        QCOMPARE(outbox.recoverCheckpoint(), std::optional(record("C")));
        // Recovering also deletes the file, so a session is handed out once.
        QVERIFY(!QFile::exists(outbox.checkpointPath()));
        writeFile(outbox.checkpointPath(), "{broken");
        QVERIFY(!outbox.recoverCheckpoint());
        // A checkpoint that cannot be read yields nothing and stays on disk until it is cleared.
        QVERIFY(QFile::exists(outbox.checkpointPath()));
        outbox.clearCheckpoint();
        QVERIFY(!QFile::exists(outbox.checkpointPath()));
    }

    void postBody() {
        const JSONObject minimal = record("M", false).postBody();
        QStringList keys;
        for (const auto& [key, value] : minimal) {
            keys << key;
        }
        // Sorted so that the comparison does not depend on the order in which the object lists its
        // keys.
        keys.sort();
        QCOMPARE(keys,
                 (QStringList{"activeTimeMs", "appVersion", "durationMs", "endReason", "endTime",
                              "idleTimeMs", "platform", "sessionId", "startTime"}));
        // The body gives times as UTC text with milliseconds, whereas the file stores seconds
        // since 2001.
        QCOMPARE(*minimal.at("startTime").asString(), QStringLiteral("2025-03-01T14:05:09.125Z"));
        const JSONObject full = record("F").postBody();
        // The account id is kept in the stored record but must not appear in the body, even when
        // it is set.
        QVERIFY(!full.contains(QStringLiteral("uid")));
        QCOMPARE(*full.at("scriptId").asString(), QStringLiteral("PROJECT-ID"));
        QCOMPARE(*full.at("wordsWritten").asInt(), 12);
    }
};

VIVEVOD_REGISTER_TEST(WritingSessionOutboxTest);
#include "WritingSessionOutboxTest.moc"

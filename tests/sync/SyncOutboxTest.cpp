#include "OutboxItem.h"
#include "SyncCursorStore.h"
#include "SyncDeferredVersions.h"
#include "SyncOutbox.h"
#include "SyncOwnVersions.h"
#include "SyncSeenVersions.h"
#include "support/EndWithTest.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace vivevod;
using namespace vivevod::sync;

namespace {

struct Clock {
    QDateTime now = QDateTime::fromSecsSinceEpoch(1741183389, Qt::UTC);
    OutboxClock fn() {
        return [this] { return now; };
    }
};

QStringList idsOf(const std::vector<OutboxItem>& items) {
    QStringList out;
    for (const auto& item : items) {
        out << item.id;
    }
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray legacyItem(const QString& id, const QString& doc, const QByteArray& payload) {
    return QStringLiteral(
               "{\"id\":\"%1\",\"docId\":\"%2\",\"payload\":\"%3\",\"enqueuedAt\":10.5,"
               "\"attempts\":0,\"nextAttemptAt\":10.5}")
        .arg(id, doc, QString::fromLatin1(payload.toBase64()))
        .toUtf8();
}

// Pins a file in place (the immutable attribute: it can be neither renamed nor replaced, even by
// root) or frees it again. False when the file system or the user cannot.
bool setImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

class SyncOutboxTest : public QObject {
    Q_OBJECT
  private slots:
    void queueOperationsFollowTheirRules() {
        QTemporaryDir dir;
        Clock clock;
        const QString store = dir.filePath("outbox.json");
        SyncOutbox outbox(store, clock.fn());
        QVERIFY(!outbox.diagnostic());
        const auto a1 = outbox.enqueue("A", "a1").value();
        const auto b1 = outbox.enqueue("B", "b1").value();
        const auto a2 = outbox.enqueue("A", "a2").value();
        QVERIFY(a1.id.startsWith(QLatin1String("obx_")) && a1.id.size() == 40);
        QCOMPARE(a1.nextAttemptAt, a1.enqueuedAt);
        // Coalescing A, B, A: the new item takes the first A's place and time, due at once.
        clock.now = clock.now.addSecs(60);
        const auto a3 = outbox.enqueueCoalescing("A", "a3").value();
        QCOMPARE(idsOf(outbox.pendingItems()), (QStringList{a3.id, b1.id}));
        QCOMPARE(a3.enqueuedAt, a1.enqueuedAt);
        QVERIFY(!QFile::exists(outbox_store::payloadPath(outbox.paths().payloads, a1.id)));
        QVERIFY(!QFile::exists(outbox_store::payloadPath(outbox.paths().payloads, a2.id)));
        // Leasing: one item per document, queue order; a leased item is never replaced.
        const auto leased = outbox.leaseNextDue().value();
        QCOMPARE(leased.id, a3.id);
        const auto a4 = outbox.enqueueCoalescing("A", "a4").value();
        QCOMPARE(idsOf(outbox.pendingItems()), (QStringList{a3.id, b1.id, a4.id}));
        QCOMPARE(outbox.leaseNextDue()->id, b1.id);
        QVERIFY(!outbox.leaseNextDue());  // a4 waits behind the leased a3
        // Failure: back-off within its range, place kept; the eighth abandons only once the item
        // has been tried for a day.
        outbox.fail(a3.id, SyncError::serverError(503, std::nullopt));
        auto first = outbox.pendingItems("A").at(0);
        QCOMPARE(first.attempts, 1);
        QCOMPARE(first.firstFailedAt, std::optional(clock.now));
        const qint64 delay = clock.now.msecsTo(first.nextAttemptAt);
        QVERIFY(delay >= 1000 && delay <= 2000);
        QCOMPARE(first.lastFailureClass, std::optional(OutboxFailureClass::transient));
        QCOMPARE(first.lastFailureHTTPStatus, std::optional<std::int64_t>(503));
        QVERIFY(!outbox.leaseNextDue());
        for (int n = 2; n <= 9; ++n) {
            clock.now = clock.now.addSecs(400);
            QCOMPARE(outbox.leaseNextDue()->id, a3.id);
            outbox.fail(a3.id, QStringLiteral("try %1").arg(n));
        }
        // An hour of failures (a service away) gives nothing up; the back-off stays in minutes.
        QVERIFY(outbox.abandonedItems().empty());
        QCOMPARE(outbox.pendingItems("A").at(0).attempts, 9);
        QVERIFY(clock.now.msecsTo(outbox.pendingItems("A").at(0).nextAttemptAt) <= 300 * 1000);
        // Tried on through the day, each time its back-off ends: given up a day after the first
        // failure.
        std::int64_t tries = 9;
        while (outbox.abandonedItems().empty()) {
            QVERIFY(clock.now <
                    first.firstFailedAt->addSecs(SyncOutbox::transientPatienceSeconds + 3600));
            clock.now = outbox.pendingItems("A").at(0).nextAttemptAt;
            QCOMPARE(outbox.leaseNextDue()->id, a3.id);
            outbox.fail(a3.id, QStringLiteral("try %1").arg(++tries));
        }
        QVERIFY(clock.now >= first.firstFailedAt->addSecs(SyncOutbox::transientPatienceSeconds));
        QCOMPARE(outbox.abandonedItems().back().id, a3.id);
        QCOMPARE(outbox.abandonedItems().back().attempts, tries);
        QCOMPARE(outbox.abandonedItems().back().lastFailureClass,
                 std::optional(OutboxFailureClass::unclassified));
        // Abandon keeps attempts; listings leave remote-missing out; resolving is once.
        outbox.abandon(b1.id, SyncError::notFound(std::nullopt));
        QCOMPARE(outbox.abandonedItems().back().attempts, 0);
        QCOMPARE(idsOf(outbox.unresolvedAbandoned()), QStringList{a3.id});
        QVERIFY(outbox.hasUnresolvedRemoteMissing("B"));
        QCOMPARE(outbox.resolveAbandoned("A"), 1);
        QCOMPARE(outbox.resolveAbandoned("A"), 0);
        QVERIFY(!outbox.resolveAbandonedItem(a3.id));
        QVERIFY(outbox.resolveAbandonedItem(b1.id));
        outbox.complete(QStringLiteral("obx_unknown"));
        // Everything, resolved items included, comes back after a restart; leases do not.
        SyncOutbox reloaded(store, clock.fn());
        QVERIFY(!reloaded.diagnostic());
        QCOMPARE(idsOf(reloaded.pendingItems()), QStringList{a4.id});
        QCOMPARE(idsOf(reloaded.abandonedItems()), (QStringList{a3.id, b1.id}));
        QVERIFY(reloaded.abandonedItems().at(0).abandonedResolvedAt);
        QCOMPARE(reloaded.pendingItems().at(0).payload, QByteArray("a4"));
        const auto again = reloaded.enqueue("C", "c").value();
        QVERIFY(reloaded.indexEntry(again, OutboxItemState::queued).seq >
                reloaded.indexEntry(a4, OutboxItemState::queued).seq);
        // Complete removes the item and its files.
        QCOMPARE(reloaded.leaseNextDue()->id, a4.id);
        reloaded.complete(a4.id);
        QVERIFY(!QFile::exists(outbox_store::payloadPath(reloaded.paths().payloads, a4.id)));
        QCOMPARE(SyncOutbox(store, clock.fn()).pendingCount(), 1);
    }

    // The service answering again cuts short the back-off of the versions whose last send found
    // it unreachable, and of no other: one it refused or asked to wait, one whose answer was cut
    // off, one that failed after it answered keeps its back-off, and one being sent is left
    // alone. What the last failure was is kept across a relaunch; an entry of an earlier build,
    // which does not say, reads as one the service answered.
    void unansweredSendsAreDueWhenTheServiceAnswers() {
        QTemporaryDir dir;
        Clock clock;
        const QString store = dir.filePath("outbox.json");
        SyncOutbox outbox(store, clock.fn());
        SyncError unreachable = SyncError::transportFailure(QStringLiteral("refused"));
        unreachable.serviceUnreachable = true;
        const std::vector<std::pair<QString, OutboxFailure>> failures{
            {"unreachable", OutboxFailure::fromError(unreachable)},
            {"refused", OutboxFailure::fromError(SyncError::serverError(503, std::nullopt))},
            {"limited", OutboxFailure::fromError(SyncError::rateLimited(30.0))},
            {"cut off",
             OutboxFailure::fromError(SyncError::transportFailure(QStringLiteral("cut")))},
            {"not recorded",
             {QStringLiteral("could not be recorded"), OutboxFailureClass::transient,
              std::nullopt}},
        };
        std::map<QString, QString> idOf;
        for (const auto& [doc, failure] : failures) {
            idOf[doc] = outbox.enqueue(doc, doc.toUtf8()).value().id;
            QCOMPARE(outbox.leaseNextDue()->id, idOf[doc]);
            outbox.fail(idOf[doc], failure);
        }
        const auto fresh = outbox.enqueue("fresh", "f").value();
        QCOMPARE(outbox.makeUnansweredDue(), 1);
        QCOMPARE(outbox.leaseNextDue()->id, idOf["unreachable"]);
        QCOMPARE(outbox.pendingItems("unreachable").at(0).attempts, 1);
        QCOMPARE(outbox.makeUnansweredDue(), 0);  // being sent
        QCOMPARE(outbox.leaseNextDue()->id, fresh.id);
        QVERIFY(!outbox.leaseNextDue());

        SyncOutbox relaunched(store, clock.fn());
        QCOMPARE(relaunched.makeUnansweredDue(), 1);
        QCOMPARE(relaunched.leaseNextDue()->id, idOf["unreachable"]);
        QVERIFY(relaunched.leaseNextDue()->id == fresh.id && !relaunched.leaseNextDue());
        QByteArray index = readFile(store);
        QCOMPARE(index.count("\"lastFailureUnreachable\":true"), 1);
        writeFile(store, index.replace(",\"lastFailureUnreachable\":true", ""));
        QVERIFY(!readFile(store).contains("lastFailureUnreachable"));
        SyncOutbox earlier(store, clock.fn());
        QVERIFY(!earlier.diagnostic());
        QCOMPARE(earlier.pendingCount(), 6);
        QCOMPARE(earlier.makeUnansweredDue(), 0);
    }

    // No clock holds a back-off past its pause: a wait that reads longer than the pause it was
    // given (none for a version never tried) was timed by a clock set back since, and ends at
    // once; one read at a launch waits no longer than the longest pause from then. A clock that
    // stays put keeps the back-off.
    void noClockHoldsAWaitPastItsPause_data() {
        QTest::addColumn<qint64>("forward");  // seconds the clock was ahead while it failed
        QTest::addColumn<qint64>("moved");    // seconds the clock moved after it failed
        QTest::addColumn<bool>("relaunch");
        QTest::addColumn<bool>("due");  // at once; else at its back-off, or the longest pause
        const qint64 hour = 3600;
        const qint64 day = 24 * hour;
        QTest::newRow("unmoved") << qint64(0) << qint64(0) << false << false;
        QTest::newRow("set back an hour") << qint64(0) << -hour << false << true;
        QTest::newRow("set back a day") << qint64(0) << -day << false << true;
        QTest::newRow("set forward a day, then back") << day << qint64(0) << false << true;
        QTest::newRow("unmoved, relaunched") << qint64(0) << qint64(0) << true << false;
        QTest::newRow("set back an hour, relaunched") << qint64(0) << -hour << true << false;
        QTest::newRow("set forward a day, then back, relaunched")
            << day << qint64(0) << true << false;
    }
    void noClockHoldsAWaitPastItsPause() {
        QFETCH(qint64, forward);
        QFETCH(qint64, moved);
        QFETCH(bool, relaunch);
        QFETCH(bool, due);
        QTemporaryDir dir;
        Clock clock;
        const QString store = dir.filePath("outbox.json");
        auto outbox = std::make_unique<SyncOutbox>(store, clock.fn());
        const auto failing = outbox->enqueue("A", "a").value();
        const auto untried = outbox->enqueue("B", "b").value();
        QCOMPARE(outbox->leaseNextDue()->id, failing.id);
        clock.now = clock.now.addSecs(forward);
        for (int n = 1; n <= 9; ++n) {  // a back-off of up to the longest pause
            outbox->fail(failing.id, QStringLiteral("try %1").arg(n));
            clock.now = outbox->pendingItems("A").at(0).nextAttemptAt;
            QCOMPARE(outbox->leaseNextDue()->id, failing.id);
        }
        outbox->fail(failing.id, QStringLiteral("try 10"));
        const QDateTime backOff = outbox->pendingItems("A").at(0).nextAttemptAt;
        clock.now = clock.now.addSecs(moved - forward);
        if (relaunch) {
            outbox = std::make_unique<SyncOutbox>(store, clock.fn());
        }
        if (due) {
            QCOMPARE(outbox->leaseNextDue().value_or(OutboxItem{}).id, failing.id);
        }
        // The version never tried goes at once, however the clock moved.
        QCOMPARE(outbox->leaseNextDue().value_or(OutboxItem{}).id, untried.id);
        if (due) {
            return;
        }
        QVERIFY(!outbox->leaseNextDue());
        const QDateTime latest =
            std::min(backOff, clock.now.addSecs(qint64(outboxBackoffCapSeconds)));
        clock.now = latest.addMSecs(-1);
        QVERIFY(!outbox->leaseNextDue());
        clock.now = latest;
        QCOMPARE(outbox->leaseNextDue().value_or(OutboxItem{}).id, failing.id);
    }

    // A version is given up after a day of trying, whatever the clock did after its first
    // failure: a clock set back does not hold it longer, one set forward does not end its day at
    // once, and a launch in between changes neither.
    void aVersionIsGivenUpAfterADayOfTrying_data() {
        QTest::addColumn<qint64>("moved");  // seconds the clock moved after the first failure
        QTest::addColumn<bool>("relaunch");
        const qint64 days = 3 * 24 * 3600;
        QTest::newRow("unmoved") << qint64(0) << false;
        QTest::newRow("set back three days") << -days << false;
        QTest::newRow("set forward three days") << days << false;
        QTest::newRow("set back three days, relaunched") << -days << true;
        QTest::newRow("set forward three days, relaunched") << days << true;
    }
    void aVersionIsGivenUpAfterADayOfTrying() {
        QFETCH(qint64, moved);
        QFETCH(bool, relaunch);
        QTemporaryDir dir;
        Clock clock;
        const QString store = dir.filePath("outbox.json");
        auto outbox = std::make_unique<SyncOutbox>(store, clock.fn());
        const auto item = outbox->enqueue("A", "a").value();
        QCOMPARE(outbox->leaseNextDue()->id, item.id);
        outbox->fail(item.id, QStringLiteral("try 1"));
        clock.now = clock.now.addSecs(moved);
        if (relaunch) {
            outbox = std::make_unique<SyncOutbox>(store, clock.fn());
        }
        // Tried every five minutes (never sooner than its back-off lets it go).
        const qint64 day = SyncOutbox::transientPatienceSeconds;
        qint64 tried = 0;
        while (outbox->abandonedItems().empty()) {
            QVERIFY2(tried < day + 300, qPrintable(QString::number(tried)));
            clock.now = clock.now.addSecs(300);
            tried += 300;
            QCOMPARE(outbox->leaseNextDue().value_or(OutboxItem{}).id, item.id);
            outbox->fail(item.id, QStringLiteral("tried for %1 s").arg(tried));
        }
        QVERIFY2(tried >= day, qPrintable(QString::number(tried)));
    }

    void refusedWritesRollBack() {
        Clock clock;
        // No sidecar folder can be made: nothing is queued.
        QTemporaryDir first;
        writeFile(first.filePath("outbox-payloads"), "a file where the folder belongs");
        SyncOutbox blocked(first.filePath("outbox.json"), clock.fn());
        QVERIFY(!blocked.enqueue("A", "a").has_value());
        QCOMPARE(blocked.pendingCount(), 0);
        // The index cannot be replaced: the item and its sidecars go again.
        QTemporaryDir second;
        QVERIFY(QDir(second.path()).mkpath("outbox.json"));
        SyncOutbox outbox(second.filePath("outbox.json"), clock.fn());
        QVERIFY(!outbox.enqueue("A", "a").has_value());
        QCOMPARE(outbox.pendingCount(), 0);
        QCOMPARE(QDir(outbox.paths().payloads).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }

    // A completion whose index write fails is written again before anything else, so that the
    // committed version does not come back after a restart and go out a second time.
    void completionIsNotForgotten() {
        QTemporaryDir dir;
        Clock clock;
        const QString store = dir.filePath("outbox.json");
        SyncOutbox outbox(store, clock.fn());
        const auto item = outbox.enqueue("A", "a").value();
        QCOMPARE(outbox.leaseNextDue()->id, item.id);
        // The index cannot be replaced while a folder stands in its place.
        QVERIFY(QFile::rename(store, store + ".saved"));
        QVERIFY(QDir(dir.path()).mkdir("outbox.json"));
        outbox.complete(item.id);
        QCOMPARE(outbox.pendingCount(), 0);
        QVERIFY(QDir(dir.path()).rmdir("outbox.json"));
        QVERIFY(QFile::rename(store + ".saved", store));
        QVERIFY(readFile(store).contains(item.id.toUtf8()));
        QVERIFY(!outbox.leaseNextDue());  // writes the pending index first
        QVERIFY(!readFile(store).contains(item.id.toUtf8()));
        QCOMPARE(SyncOutbox(store, clock.fn()).pendingCount(), 0);
    }

    void loadsWhatItFinds_data() {
        QTest::addColumn<QString>("situation");
        for (const char* s : {"missing index", "empty index", "not json", "newer version",
                              "v2 undecodable", "payload missing", "payload longer",
                              "orphans and temporaries", "unreadable sidecar"}) {
            QTest::newRow(s) << QString::fromLatin1(s);
        }
    }
    void loadsWhatItFinds() {
        QFETCH(QString, situation);
        QTemporaryDir dir;
        Clock clock;
        const QString store = dir.filePath("outbox.json");
        QString a;
        QString b;
        {
            SyncOutbox outbox(store, clock.fn());
            a = outbox.enqueue("A", "alpha").value().id;
            b = outbox.enqueue("B", "beta").value().id;
        }
        const QString payloads = OutboxPaths::forStore(store).payloads;
        using K = SyncOutboxLoadDiagnostic::Kind;
        if (situation == QLatin1String("missing index")) {
            QFile::remove(store);
        } else if (situation == QLatin1String("empty index")) {
            writeFile(store, QByteArray());
        } else if (situation == QLatin1String("not json")) {
            writeFile(store, "{oops");
        } else if (situation == QLatin1String("newer version")) {
            writeFile(store, "{\"version\":4,\"entries\":[]}");
        } else if (situation == QLatin1String("v2 undecodable")) {
            writeFile(store, "{\"version\":2,\"entries\":[{\"state\":\"lost\"}]}");
        } else if (situation == QLatin1String("payload missing")) {
            QFile::remove(outbox_store::payloadPath(payloads, a));
        } else if (situation == QLatin1String("payload longer")) {
            writeFile(outbox_store::payloadPath(payloads, a), "alphaX");
        } else if (situation == QLatin1String("orphans and temporaries")) {
            QVERIFY(outbox_store::writeSidecars(payloads,
                                                OutboxItem::make("obx_orphan", "C", "x", clock.now),
                                                OutboxItemState::queued, 9));
            writeFile(payloads + "/.obx_a.json.tmp-123", "x");
        } else if (situation == QLatin1String("unreadable sidecar")) {
            writeFile(outbox_store::entryPath(payloads, "obx_lost"), "garbage");
        }
        SyncOutbox outbox(store, clock.fn());
        const auto d = outbox.diagnostic();
        if (situation == QLatin1String("missing index") ||
            situation == QLatin1String("empty index") || situation == QLatin1String("not json") ||
            situation == QLatin1String("v2 undecodable")) {
            QVERIFY(d && d->kind == K::indexRebuiltFromPayloads && d->count == 2);
            QCOMPARE(idsOf(outbox.pendingItems()), (QStringList{a, b}));
            QVERIFY(!readFile(store).isEmpty());  // healed
            const bool quarantined = situation == QLatin1String("not json") ||
                                     situation == QLatin1String("v2 undecodable");
            QCOMPARE(QDir(dir.path()).entryList({"outbox.json.corrupt-*"}).size(),
                     quarantined ? 1 : 0);
        } else if (situation == QLatin1String("newer version")) {
            QVERIFY(d && d->kind == K::quarantinedCorruptStore);
            QCOMPARE(d->underlying, QStringLiteral("unsupported index version 4"));
            QCOMPARE(outbox.pendingCount(), 0);
            QVERIFY(QFile::exists(outbox_store::payloadPath(payloads, a)));  // untouched
            QVERIFY(QFileInfo(d->quarantineURL)
                        .fileName()
                        .startsWith(QLatin1String("outbox.json.corrupt-2025-03-05T14-03-09Z")));
        } else if (situation.startsWith(QLatin1String("payload"))) {
            QVERIFY(d && d->kind == K::payloadIntegrityFailure && d->count == 1);
            const QString reason = situation == QLatin1String("payload missing")
                                       ? QStringLiteral("payload file missing")
                                       : QStringLiteral("payload length 6 != expected 5");
            QCOMPARE(d->detail, a + QStringLiteral(": ") + reason);
            QCOMPARE(idsOf(outbox.pendingItems()), QStringList{b});
            const OutboxItem lost = outbox.abandonedItems().at(0);
            QCOMPARE(lost.attempts, 8);
            QCOMPARE(*lost.lastError, QStringLiteral("payload unusable at load: ") + reason);
            QCOMPARE(lost.lastFailureClass, std::optional(OutboxFailureClass::permanent));
            // The recorded digest stays: the damage is reported again at the next load.
            QCOMPARE(outbox.indexEntry(lost, OutboxItemState::abandoned).payloadByteCount, 5);
            SyncOutbox second(store, clock.fn());
            QVERIFY(second.diagnostic() && second.diagnostic()->kind == K::payloadIntegrityFailure);
        } else if (situation == QLatin1String("orphans and temporaries")) {
            QVERIFY(!d);
            QCOMPARE(QDir(payloads).entryList(QDir::Files | QDir::Hidden).size(), 4);
        } else if (situation == QLatin1String("unreadable sidecar")) {
            QVERIFY(d && d->kind == K::payloadIntegrityFailure);
            QCOMPARE(d->detail, QStringLiteral("unreadable sidecar(s): 1"));
            QVERIFY(QFile::exists(outbox_store::entryPath(payloads, "obx_lost")));
        }
    }

    void migratesTheFirstGeneration() {
        QTemporaryDir dir;
        Clock clock;
        const QString store = dir.filePath("outbox.json");
        const QString abandoned = dir.filePath("outbox-abandoned.json");
        writeFile(store, "{\"version\":1,\"items\":[" + legacyItem("obx_A", "d1", "pa") + "," +
                             legacyItem("obx_B", "d2", "pb") + "]}");
        writeFile(abandoned,
                  "{\"version\":1,\"abandoned\":[" + legacyItem("obx_B", "d2", "pb2") + "]}");
        SyncOutbox outbox(store, clock.fn());
        QVERIFY(!outbox.diagnostic());
        QCOMPARE(idsOf(outbox.pendingItems()), QStringList{"obx_A"});
        QCOMPARE(idsOf(outbox.abandonedItems()), QStringList{"obx_B"});
        QCOMPARE(outbox.abandonedItems().at(0).payload, QByteArray("pb2"));
        QVERIFY(!QFile::exists(abandoned));
        QVERIFY(readFile(store).contains("\"version\":2"));
        QCOMPARE(outbox.enqueue("d3", "x")->docId, QStringLiteral("d3"));

        // A legacy abandoned file of another version is moved aside; the store still migrates.
        QTemporaryDir second;
        writeFile(second.filePath("outbox.json"),
                  "{\"version\":1,\"items\":[" + legacyItem("obx_C", "d", "pc") + "]}");
        writeFile(second.filePath("outbox-abandoned.json"), "{\"version\":2,\"abandoned\":[]}");
        SyncOutbox migrated(second.filePath("outbox.json"), clock.fn());
        QCOMPARE(idsOf(migrated.pendingItems()), QStringList{"obx_C"});
        QCOMPARE(QDir(second.path()).entryList({"outbox-abandoned.json.corrupt-*"}).size(), 1);

        // A store that does not decode keeps its legacy abandoned file: nothing sweeps it.
        QTemporaryDir third;
        writeFile(third.filePath("outbox.json"), "{\"version\":1,\"items\":7}");
        writeFile(third.filePath("outbox-abandoned.json"),
                  "{\"version\":1,\"abandoned\":[" + legacyItem("obx_D", "d", "pd") + "]}");
        {
            SyncOutbox broken(third.filePath("outbox.json"), clock.fn());
            QVERIFY(broken.diagnostic() &&
                    broken.diagnostic()->kind ==
                        SyncOutboxLoadDiagnostic::Kind::quarantinedCorruptStore);
            QVERIFY(broken.enqueue("d", "new").has_value());
        }
        SyncOutbox later(third.filePath("outbox.json"), clock.fn());
        QCOMPARE(later.pendingCount(), 1);
        QVERIFY(QFile::exists(third.filePath("outbox-abandoned.json")));

        // A sidecar folder that cannot be made stops the migration; the legacy store stays.
        QTemporaryDir fourth;
        const QByteArray legacy =
            "{\"version\":1,\"items\":[" + legacyItem("obx_E", "d", "pe") + "]}";
        writeFile(fourth.filePath("outbox.json"), legacy);
        writeFile(fourth.filePath("outbox-payloads"), "a file where the folder belongs");
        SyncOutbox stopped(fourth.filePath("outbox.json"), clock.fn());
        QVERIFY(stopped.migrationPending());
        QCOMPARE(stopped.pendingCount(), 0);
        QVERIFY(!stopped.enqueue("d", "x").has_value());
        QCOMPARE(readFile(fourth.filePath("outbox.json")), legacy);
    }

    void cursorStoreKeepsOnePositionPerScope() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sync/cursor.json");
        {
            FileSyncCursorStore store(path);
            QCOMPARE(store.cursor("s"), 0);
            QVERIFY(store.setCursor(-3, "s").has_value());
            QCOMPARE(store.cursor("s"), 0);
            QVERIFY(store.setCursor(9, "s").has_value());
            QVERIFY(store.setCursor(5, "s").has_value());
            QVERIFY(store.resetCursor("absent").has_value());
        }
        QCOMPARE(FileSyncCursorStore(path).cursor("s"), 5);
        writeFile(path, "{\"version\":1,\"cursors\":{\"a\":-4,\"b\":17}}");
        FileSyncCursorStore read(path);
        QCOMPARE(read.cursor("a"), 0);
        QCOMPARE(read.cursor("b"), 17);
        for (const QByteArray& bad : {QByteArray("{\"version\":2,\"cursors\":{\"b\":3}}"),
                                      QByteArray("{\"version\":1}"), QByteArray("[")}) {
            writeFile(path, bad);
            QCOMPARE(FileSyncCursorStore(path).cursor("b"), 0);
        }
        writeFile(path, "{\"version\":0,\"cursors\":{\"b\":3}}");
        QCOMPARE(FileSyncCursorStore(path).cursor("b"), 3);
        // A failed write keeps the old value and leaves no temporary file.
        FileSyncCursorStore store(path);
        QFile::setPermissions(dir.filePath("sync"), QFile::ReadOwner | QFile::ExeOwner);
        const bool refused = !store.setCursor(40, "b").has_value();
        QFile::setPermissions(dir.filePath("sync"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (refused) {
            QCOMPARE(store.cursor("b"), 3);
            QCOMPARE(QDir(dir.filePath("sync")).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
    }

    // The per-document lists kept beside the cursor read whatever a file holds: the versions
    // that wait, are seen or are this device's own come back as written (also as an earlier build
    // wrote them, without where the document stood); a file that does not read is set aside and the
    // list starts empty; an entry holding a number no version has is left out (the file kept aside
    // first) while the others stand.
    void documentListsReadTamperedFiles_data() {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("kept");  // the documents read back
        QTest::addColumn<bool>("setAside");
        const QByteArray seenB =
            R"("b":{"seq":3,"versionId":"v3","contentHash":"","epoch":0,"parentSeq":2})";
        const auto seen = [&](const QByteArray& a) {
            return R"({"version":1,"documents":{"a":)" + a + "," + seenB + "}}";
        };
        const QByteArray deferredB = R"("b":{"versionId":"v4","seq":4,"reason":"","since":3})";
        const auto deferred = [&](const QByteArray& a) {
            return R"({"version":1,"documents":{"a":)" + a + "," + deferredB + "}}";
        };
        QTest::newRow("deferred, whole")
            << "deferred" << deferred(R"({"versionId":"v1","seq":9,"reason":"no address"})")
            << QStringList{"a", "b"} << false;
        QTest::newRow("deferred, seq INT64_MAX")
            << "deferred"
            << deferred(R"({"versionId":"v1","seq":9223372036854775807,"reason":"no address"})")
            << QStringList{"b"} << true;
        QTest::newRow("deferred, negative since")
            << "deferred"
            << deferred(R"({"versionId":"v1","seq":9,"reason":"no address","since":-1})")
            << QStringList{"b"} << true;
        QTest::newRow("deferred, not json")
            << "deferred" << QByteArray("{\"version\":1,") << QStringList{} << true;
        QTest::newRow("deferred, newer")
            << "deferred" << QByteArray(R"({"version":2,"documents":{}})") << QStringList{} << true;
        QTest::newRow("deferred, a number for an id")
            << "deferred"
            << QByteArray(R"({"version":1,"documents":{"a":{"versionId":7,"seq":1,)"
                          R"("reason":""}}})")
            << QStringList{} << true;
        QTest::newRow("seen, whole")
            << "seen" << seen(R"({"seq":1,"versionId":"v1","contentHash":"","epoch":0})")
            << QStringList{"a", "b"} << false;
        QTest::newRow("seen, negative seq")
            << "seen" << seen(R"({"seq":-1,"versionId":"v1","contentHash":"","epoch":0})")
            << QStringList{"b"} << true;
        QTest::newRow("seen, parent beyond any")
            << "seen"
            << seen(R"({"seq":1,"versionId":"v1","contentHash":"","epoch":0,)"
                    R"("parentSeq":9223372036854775807})")
            << QStringList{"b"} << true;
        QTest::newRow("seen, negative epoch")
            << "seen" << seen(R"({"seq":1,"versionId":"v1","contentHash":"","epoch":-2})")
            << QStringList{"b"} << true;
        const QByteArray ownB = R"("b":[{"versionId":"v4","contentHash":"","parentSeq":3}])";
        const auto own = [&](const QByteArray& a) {
            return R"({"version":1,"documents":{"a":)" + a + "," + ownB + "}}";
        };
        QTest::newRow("own, whole") << "own" << own(R"([{"versionId":"v1","contentHash":""}])")
                                    << QStringList{"a", "b"} << false;
        QTest::newRow("own, parent beyond any")
            << "own"
            << own(R"([{"versionId":"v1","contentHash":"","parentSeq":9223372036854775807}])")
            << QStringList{"b"} << true;
        QTest::newRow("seen, epoch 2^32") << "seen"
                                          << seen(R"({"seq":1,"versionId":"v1","contentHash":"",)"
                                                  R"("epoch":4294967296})")
                                          << QStringList{"b"} << true;
    }
    void documentListsReadTamperedFiles() {
        QFETCH(QString, store);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, kept);
        QFETCH(bool, setAside);
        QTemporaryDir dir;
        const QString path = dir.filePath(store + ".json");
        writeFile(path, bytes);
        QStringList read;
        if (store == QLatin1String("deferred")) {
            for (const auto& [docId, version] : SyncDeferredVersions(path).all()) {
                read << docId;
            }
        } else if (store == QLatin1String("own")) {
            const SyncOwnVersions own(path);
            const std::map<QString, QString> versions{{"a", "v1"}, {"b", "v4"}};
            for (const auto& [docId, versionId] : versions) {
                if (own.find(docId, versionId)) {
                    read << docId;
                }
            }
        } else {
            const SyncSeenVersions seen(path);
            for (const QString& docId : {QStringLiteral("a"), QStringLiteral("b")}) {
                if (seen.seen(docId)) {
                    read << docId;
                }
            }
        }
        QCOMPARE(read, kept);
        QCOMPARE(QFile::exists(path + ".unreadable"), setAside);
        if (setAside) {
            QCOMPARE(readFile(path + ".unreadable"), bytes);
        }
    }

    void deferredVersionsLastAcrossLaunches() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sync/deferred-versions.json");
        {
            SyncDeferredVersions list(path);
            QVERIFY(list.isEmpty());
            QVERIFY(list.update({{"a", DeferredVersion{"v2", 2, "no address", 1}},
                                 {"b", DeferredVersion{"v5", 5, "cut short", 3}}}));
            QVERIFY(list.update({{"a", std::nullopt}, {"c", std::nullopt}}));
        }
        const SyncDeferredVersions again(path);
        QCOMPARE(again.all().size(), std::size_t(1));
        QCOMPARE(again.deferred("b"), std::optional(DeferredVersion{"v5", 5, "cut short", 3}));
        QVERIFY(!again.deferred("a"));
    }

    // A child killed (SIGKILL) at a random point of its durable writes, over seeded trials: the
    // reloaded store holds every reported enqueue and no item whose completion was reported.
    // A corrupt store that cannot be moved aside is never overwritten, not even once the file
    // could be written again: it may hold what a later version of the outbox can still read.
    // The next load moves it aside and keeps everything the sidecars hold.
    void corruptStoreThatCannotMoveIsKept_data() {
        QTest::addColumn<QByteArray>("corrupt");
        QTest::addColumn<int>("pendingWhilePinned");
        QTest::newRow("not json") << QByteArray("{oops") << 2;
        QTest::newRow("newer version") << QByteArray("{\"version\":4,\"entries\":[]}") << 0;
    }
    void corruptStoreThatCannotMoveIsKept() {
        QFETCH(QByteArray, corrupt);
        QFETCH(int, pendingWhilePinned);
        QTemporaryDir dir;
        Clock clock;
        const QString store = dir.filePath("outbox.json");
        QStringList ids;
        {
            SyncOutbox outbox(store, clock.fn());
            ids << outbox.enqueue("A", "alpha").value().id
                << outbox.enqueue("B", "beta").value().id;
        }
        writeFile(store, corrupt);
        if (!setImmutable(store, true)) {
            QSKIP("this file system or user cannot pin a file in place");
        }
        struct Unpin {
            QString path;
            ~Unpin() { setImmutable(path, false); }
        } unpin{store};
        {
            SyncOutbox pinned(store, clock.fn());
            QCOMPARE(pinned.pendingCount(), pendingWhilePinned);
            QVERIFY(setImmutable(store, false));
            QVERIFY(!pinned.enqueue("C", "gamma").has_value());
            QCOMPARE(readFile(store), corrupt);
            QCOMPARE(QDir(dir.path()).entryList({"outbox.json.corrupt-*"}).size(), 0);
        }
        SyncOutbox later(store, clock.fn());
        QCOMPARE(QDir(dir.path()).entryList({"outbox.json.corrupt-*"}).size(), 1);
        if (pendingWhilePinned > 0) {
            QCOMPARE(idsOf(later.pendingItems()), ids);
        }
        QVERIFY(later.enqueue("C", "gamma").has_value());
    }

    void survivesKillsAtAnyWrite() {
        const int trials = 40;
        for (int trial = 0; trial < trials; ++trial) {
            QTemporaryDir dir;
            QRandomGenerator random(quint32(1000 + trial));
            const int operations = 30;
            const int crashAt = int(random.bounded(1, 90));
            QProcess child;
            vivevod::test::endWithTest(child);
            child.start(QStringLiteral(VIVEVOD_SYNC_OUTBOX_CHILD),
                        {dir.path(), QString::number(trial), QString::number(operations),
                         QString::number(crashAt)});
            QVERIFY(child.waitForFinished(30000));
            const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
            QMap<QString, QString> reported;  // id -> document
            QSet<QString> completed;
            QSet<QString> completing;
            QMap<QString, int> reportedAt;
            QMap<QString, QList<int>> coalescedAt;  // document -> line numbers
            for (int i = 0; i < lines.size(); ++i) {
                const QStringList parts = QString::fromUtf8(lines[i]).split(' ');
                if (parts.size() >= 3 && (parts[0] == "E" || parts[0] == "R")) {
                    reported[parts[1]] = parts[2];
                    reportedAt[parts[1]] = i;
                } else if (parts.size() == 2 && parts[0] == "P") {
                    coalescedAt[parts[1]].append(i);
                } else if (parts.size() == 2 && parts[0] == "C") {
                    completed.insert(parts[1]);
                } else if (parts.size() == 2 && parts[0] == "C?") {
                    completing.insert(parts[1]);
                }
            }
            Clock clock;
            SyncOutbox outbox(dir.path() + "/outbox.json", clock.fn());
            // The message is built whether or not the check holds: only from a diagnostic.
            const QString lost =
                outbox.diagnostic() ? outbox.diagnostic()->description() : QString();
            QVERIFY2(!outbox.diagnostic() || !outbox.diagnostic()->lostData(), qPrintable(lost));
            QSet<QString> present;
            QSet<QString> pending;
            for (const auto& item : outbox.pendingItems()) {
                present.insert(item.id);
                pending.insert(item.id);
            }
            for (const auto& item : outbox.abandonedItems()) {
                present.insert(item.id);
            }
            for (auto it = reported.begin(); it != reported.end(); ++it) {
                if (present.contains(it.key()) || completing.contains(it.key())) {
                    continue;
                }
                bool replaced = false;
                for (const int at : coalescedAt.value(it.value())) {
                    replaced = replaced || at > reportedAt.value(it.key());
                }
                QVERIFY2(replaced,
                         qPrintable(QStringLiteral("trial %1 lost %2").arg(trial).arg(it.key())));
            }
            for (const QString& id : completed) {
                QVERIFY2(
                    !pending.contains(id),
                    qPrintable(QStringLiteral("trial %1 would send %2 twice").arg(trial).arg(id)));
            }
            QVERIFY(outbox.enqueue("after", "x").has_value());
        }
    }
};

VIVEVOD_REGISTER_TEST(SyncOutboxTest);
#include "SyncOutboxTest.moc"

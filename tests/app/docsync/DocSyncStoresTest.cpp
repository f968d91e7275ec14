/*
 * Exercises the stores that document sync keeps between runs: the commit ledger, the opt-out list,
 * the bind and settle journals, and the binding written into a project file after a commit. The
 * usual path is to write through one object, then build a second over the same file or map, so
 * that what is checked comes from storage and not from memory. Damage is made by editing the
 * stored bytes directly between the two. The files live in a temporary folder made for each test,
 * while the change signal is a shared object, so notices from it have to be counted with care. A
 * nesting check of the main-thread blockade comes first.
 */
#include "CoordinationTestSupport.h"
#include "docsync/BindJournal.h"
#include "docsync/DefaultsCommitLedger.h"
#include "docsync/MainThreadBlockade.h"
#include "docsync/SyncCommitMarkerWriter.h"
#include "docsync/SyncDocumentSyncOptOut.h"
#include "docsync/SyncSettleJournal.h"
#include "support/TestRegistry.h"

#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace vivevod;
using namespace vivevod::coordinationtest;

namespace {

// Ledger storage in a plain map, counting writes.
struct LedgerMapStorage {
    // Kept outside the ledger so that a test can look at, or tamper with, the stored form after a
    // ledger is gone.
    std::map<QString, JSONValue> values;
    int writes = 0;
    // The returned functions hold `this`, so the struct must stay where it is and outlive the
    // ledgers built on it.
    DefaultsCommitLedger::Storage storage() {
        DefaultsCommitLedger::Storage s;
        s.read = [this](const QString& key) -> std::optional<JSONValue> {
            const auto found = values.find(key);
            if (found == values.end()) {
                return std::nullopt;
            }
            return found->second;
        };
        // An empty value means the key is to be removed. The count goes up before the choice, so a
        // removal counts as a write too.
        s.write = [this](const QString& key, const std::optional<JSONValue>& value) {
            ++writes;
            if (value) {
                values[key] = *value;
            } else {
                values.erase(key);
            }
        };
        return s;
    }
};

// Whole seconds in UTC, so stamps compare exactly whatever time zone the test machine is set to.
QDateTime stampAt(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// A settle journal of two copies, as it has always been written.
QByteArray settleJournalOfTwo() {
    // No newline follows the last brace: the damaged rows cut exactly one byte to reopen the
    // object, and a trailing newline would be cut in its place.
    return QByteArrayLiteral(R"({"/a.fol":{"docId":"doc-a"},"/b.fol":{"docId":"doc-b"}})");
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in `_data` is run first and
// supplies the rows for the slot of the same name without the ending.
class DocSyncStoresTest : public QObject {
    Q_OBJECT

  private slots:
    // The blockade has to count its levels, not hold a flag: `enter` makes one, the section a
    // second, and the end of the section takes away only its own, so the blockade still holds
    // until `leave`.
    void blockadeNests() {
        MainThreadBlockade blockade;
        QVERIFY(!blockade.isBlocked());
        blockade.enter();
        {
            const MainThreadBlockade::Section inner(blockade);
            QVERIFY(blockade.isBlocked());
        }
        QVERIFY(blockade.isBlocked());
        blockade.leave();
        QVERIFY(!blockade.isBlocked());
    }

    // Stamps move forward only, at most 200 stay (the oldest goes), each environment keeps its
    // own key, a stored entry that is no number is skipped, and a new ledger reads the stamps.
    void ledgerStamps() {
        LedgerMapStorage map;
        int posts = 0;
        const QMetaObject::Connection counting = QObject::connect(
            &SyncSignals::shared(), &SyncSignals::commitLedgerDidChange, [&] { ++posts; });
        {
            DefaultsCommitLedger ledger(map.storage(), true, SyncEnvironment::dev);
            QCOMPARE(ledger.scopedKey(), QStringLiteral("vivevod.sync.lastCommittedAt-dev"));
            // Only the first of these three is accepted. The same time again and the earlier time
            // 50 must both be refused before storage is touched, which is why one write and later
            // one notice are expected.
            ledger.stamp(QStringLiteral("a"), stampAt(100));
            ledger.stamp(QStringLiteral("a"), stampAt(100));
            ledger.stamp(QStringLiteral("a"), stampAt(50));
            QCOMPARE(map.writes, 1);
            // The notice comes in a later turn of the main thread, once per accepted stamp.
            QCOMPARE(posts, 0);
            QTRY_COMPARE(posts, 1);
            QCOMPARE(ledger.lastCommittedAt(QStringLiteral("a")), std::optional(stampAt(100)));
            // With "a" at 100 these make 201 stamps, one over the limit. "a" is the oldest and is
            // dropped, while "d0" at 1000 stays. The notices then add up to 1 + 200 = 201.
            for (int i = 0; i < 200; ++i) {
                ledger.stamp(QStringLiteral("d%1").arg(i), stampAt(1000 + i));
            }
            QVERIFY(!ledger.lastCommittedAt(QStringLiteral("a")));
            QVERIFY(ledger.lastCommittedAt(QStringLiteral("d0")));
            QTRY_COMPARE(posts, 201);
            // The key without a suffix is the production one, so a development ledger must leave
            // it alone.
            QCOMPARE(map.values.count(QStringLiteral("vivevod.sync.lastCommittedAt")), 0u);
        }
        // The stored object is copied out, given an entry of the wrong type and put back behind
        // the ledger's back, before the second ledger is built.
        JSONValue::Object stored =
            *map.values.at(QStringLiteral("vivevod.sync.lastCommittedAt-dev")).asObject();
        QCOMPARE(stored.size(), 200u);
        stored[QStringLiteral("bad")] = JSONValue(QStringLiteral("yesterday"));
        map.values[QStringLiteral("vivevod.sync.lastCommittedAt-dev")] = JSONValue(stored);
        DefaultsCommitLedger reread(map.storage(), false, SyncEnvironment::dev);
        // "d7" was stamped at 1000 + 7, so the good entries survive next to the bad one.
        QCOMPARE(reread.lastCommittedAt(QStringLiteral("d7")), std::optional(stampAt(1007)));
        QVERIFY(!reread.lastCommittedAt(QStringLiteral("bad")));
        const int before = posts;
        reread.clear();
        // Notices arrive in a later turn, so the queue is run before the count is compared.
        // Without this a notice sent by `clear` would go unseen and the check below would prove
        // nothing.
        QCoreApplication::processEvents();
        QVERIFY(!reread.lastCommittedAt(QStringLiteral("d7")));
        // Clearing removes the key itself and does not leave an empty object behind.
        QCOMPARE(map.values.count(QStringLiteral("vivevod.sync.lastCommittedAt-dev")), 0u);
        QCOMPARE(posts, before);
        DefaultsCommitLedger production(map.storage(), false, SyncEnvironment::prod);
        QCOMPARE(production.scopedKey(), QStringLiteral("vivevod.sync.lastCommittedAt"));
        // The signal's sender is shared and outlives this test, while the slot refers to the local
        // count, so the connection must end before that count does.
        QObject::disconnect(counting);
    }

    // One file reached by three spellings (plain, through dots, through a symbolic link) must make
    // one entry, since otherwise removing one spelling would leave the document opted out under
    // another.
    void optOutList() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        QDir(dir.path()).mkpath(QStringLiteral("real"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")),
                            dir.filePath(QStringLiteral("link"))));
        const QString file = dir.filePath(QStringLiteral("real/a.fol"));
        QVERIFY(writeBytes(file, "x"));
        SyncDocumentSyncOptOut::add(file, defaults);
        SyncDocumentSyncOptOut::add(dir.filePath(QStringLiteral("link/../real/./a.fol")), defaults);
        SyncDocumentSyncOptOut::add(dir.filePath(QStringLiteral("link/a.fol")), defaults);
        QCOMPARE(defaults.stringArrayForKey(QStringLiteral("vivevod.sync.documentOptOut"))->size(),
                 1u);
        QVERIFY(
            SyncDocumentSyncOptOut::contains(dir.filePath(QStringLiteral("link/a.fol")), defaults));
        // Removing a path that was not listed must leave the existing entry as it is.
        SyncDocumentSyncOptOut::remove(dir.filePath(QStringLiteral("other.fol")), defaults);
        QCOMPARE(defaults.stringArrayForKey(QStringLiteral("vivevod.sync.documentOptOut"))->size(),
                 1u);
        SyncDocumentSyncOptOut::remove(file, defaults);
        // Taking out the last entry removes the whole key, so an empty list is not stored.
        QVERIFY(!defaults.objectForKey(QStringLiteral("vivevod.sync.documentOptOut")));
    }

    // Entries load one by one (a damaged one is left out), are found by path or, after a move,
    // by identity and project, and a journal that cannot be written says so.
    void bindJournal() {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("journal.json"));
        const FileIdentity identity{QStringLiteral("dev:8:1"), 42};
        const QString project = QStringLiteral("P-a");
        {
            BindJournal journal(store);
            // The values are, in order: path, file identity, document id, the metadata repair
            // flag, the start time and the project id. This entry has an identity and a project
            // but no document yet; the next has a document but neither of the others.
            QVERIFY(journal.record(
                {QStringLiteral("/a.fol"), identity, std::nullopt, true, stampAt(1000), project}));
            QVERIFY(journal.record({QStringLiteral("/b.fol"),
                                    std::nullopt,
                                    QStringLiteral("doc-b"),
                                    true,
                                    stampAt(2000),
                                    {}}));
        }
        const QByteArray written = readBytes(store);
        // The journal is written on one line, and an absent document id is left out, not written
        // as null. The edit below relies on the last byte being the closing brace.
        QVERIFY(!written.contains('\n'));
        QVERIFY(!written.contains("\"docId\":null"));
        // A third entry without "startedAt" is dropped; the two good ones stay.
        QByteArray damaged = written;
        // Cutting the last brace reopens the outer object. The two braces at the end of the added
        // text close the new entry and then the object, so the file remains valid JSON and only
        // the entry is at fault.
        damaged.chop(1);
        damaged += ",\"/c.fol\":{\"path\":\"/c.fol\",\"needsMetadataRepair\":true}}";
        QVERIFY(writeBytes(store, damaged));
        BindJournal reread(store);
        QCOMPARE(reread.entries().size(), 2u);
        const auto byPath = reread.pending(QStringLiteral("/b.fol"), std::nullopt, QString());
        QCOMPARE(byPath->docId, std::optional<QString>(QStringLiteral("doc-b")));
        QCOMPARE(byPath->startedAt, stampAt(2000));
        // The project alone does not find a moved file. With the identity added, the next lookup
        // does, and the entry still carries the old path.
        QVERIFY(!reread.pending(QStringLiteral("/moved.fol"), std::nullopt, project));
        QCOMPARE(reread.pending(QStringLiteral("/moved.fol"), identity, project)->path,
                 QStringLiteral("/a.fol"));
        QCOMPARE(reread.pending(QStringLiteral("/a.fol"), std::nullopt, project)->projectId,
                 project);
        // Clearing a path that has no entry counts as success and takes nothing out of the
        // journal.
        QVERIFY(reread.clear(QStringLiteral("/none.fol")));
        QCOMPARE(BindJournal(store).entries().size(), 2u);

        // The folders above this path do not exist, so the write fails and `record` has to return
        // false.
        BindJournal unwritable(dir.filePath(QStringLiteral("missing/folder/journal.json")));
        QVERIFY(!unwritable.record(
            {QStringLiteral("/a.fol"), std::nullopt, std::nullopt, true, stampAt(1), {}}));
    }

    // An inode is kept exactly, at any size; a journal an earlier build wrote (its inodes as
    // doubles) still reads.
    void bindJournalKeepsInodesExact() {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("journal.json"));
        // 2^53 + 1 is the first whole number a double cannot hold: it would come back as
        // 9007199254740992, one too low. The largest 64-bit value would round up to 2^64 and no
        // longer fit.
        const std::vector<std::uint64_t> inodes{(std::uint64_t(1) << 53) + 1,
                                                std::numeric_limits<std::uint64_t>::max()};
        {
            BindJournal journal(store);
            for (const std::uint64_t inode : inodes) {
                // The path carries the inode, so the path of a found entry shows which of the two
                // was matched.
                QVERIFY(journal.record({QStringLiteral("/%1.fol").arg(inode),
                                        FileIdentity{QStringLiteral("volume"), inode}, std::nullopt,
                                        true, stampAt(1000), QStringLiteral("P")}));
            }
        }
        // Looks at the digits in the file itself, since a reader and writer that rounded alike
        // could hide a loss.
        QVERIFY(readBytes(store).contains("\"inode\":18446744073709551615"));
        BindJournal reread(store);
        for (const std::uint64_t inode : inodes) {
            const FileIdentity identity{QStringLiteral("volume"), inode};
            // No entry has this path, so a match can come only from the identity together with the
            // project.
            const auto found =
                reread.pending(QStringLiteral("/moved.fol"), identity, QStringLiteral("P"));
            QVERIFY2(found, qPrintable(QString::number(inode)));
            QCOMPARE(found->path, QStringLiteral("/%1.fol").arg(inode));
        }

        // The first inode is 2^63 in the form of a double, which a double holds exactly, so it
        // must read back as exactly that number. The escaped slashes in the keys and paths must
        // read as plain ones.
        QVERIFY(writeBytes(
            store, R"({"\/old.fol":{"identity":{"inode":9.2233720368547758e+18,"volumeUUID":"v"},)"
                   R"("needsMetadataRepair":true,"path":"\/old.fol","startedAt":1000.5},)"
                   R"("\/small.fol":{"identity":{"inode":42,"volumeUUID":"v"},)"
                   R"("needsMetadataRepair":true,"path":"\/small.fol","startedAt":1000}})"));
        BindJournal earlier(store);
        const auto entries = earlier.entries();
        QCOMPARE(entries.size(), 2u);
        QCOMPARE(entries.at(QStringLiteral("/old.fol")).identity,
                 std::optional(FileIdentity{QStringLiteral("v"), std::uint64_t(1) << 63}));
        // Stored start times count seconds from the start of 2001 in UTC, not from 1970: 1000 is
        // 00:16:40 on 1 January 2001.
        QCOMPARE(entries.at(QStringLiteral("/small.fol")).startedAt,
                 QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(1000));
        // Naming no project, they are found by their path only.
        QVERIFY(earlier.pending(QStringLiteral("/old.fol"), std::nullopt, QStringLiteral("P")));
        // This identity is exactly that of "/old.fol", yet it is not enough, because the entry has
        // no project to compare.
        QVERIFY(!earlier.pending(QStringLiteral("/x.fol"),
                                 FileIdentity{QStringLiteral("v"), std::uint64_t(1) << 63},
                                 QStringLiteral("P")));
    }

    // A file number the system gives again once its file is gone, or a path another script has
    // come to, does not make the new file the journalled one: the project must be the same.
    void bindJournalTellsFilesApartByProject() {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("journal.json"));
        const FileIdentity reused{QStringLiteral("dev:8:1"), 77};
        BindJournal journal(store);
        QVERIFY(journal.record({QStringLiteral("/gone.fol"), reused, QStringLiteral("doc-gone"),
                                true, stampAt(1000), QStringLiteral("P-gone")}));
        const QString other = QStringLiteral("P-other");
        // Three near misses follow: the same file number with another project, the same number
        // with no project given, and the same path with another project. None may return the
        // entry, or a new file would be taken for the document "doc-gone".
        QVERIFY(!journal.pending(QStringLiteral("/new.fol"), reused, other));
        QVERIFY(!journal.pending(QStringLiteral("/new.fol"), reused, QString()));
        QVERIFY(!journal.pending(QStringLiteral("/gone.fol"), std::nullopt, other));
        QCOMPARE(
            journal.pending(QStringLiteral("/moved.fol"), reused, QStringLiteral("P-gone"))->docId,
            std::optional<QString>(QStringLiteral("doc-gone")));
        // A journal newly read from disk must give the same answer as the one that made the
        // record.
        QVERIFY(BindJournal(store).pending(QStringLiteral("/moved.fol"), reused,
                                           QStringLiteral("P-gone")));
    }

    // Whatever of a journal does not read is kept aside, byte for byte, in a file of its own
    // beside it; the entries that read stay, and the journal is written again without the rest
    // (so a second start sets nothing more aside). Times no bind began at do not read.
    void bindJournalKeepsWhatItCannotReadAside_data() {
        // A tail starting with "[" replaces the whole journal; others are joined on as a further
        // entry. `kept` is 0 where the text as a whole is no JSON object and 2 where only the
        // added entry is refused.
        QTest::addColumn<QByteArray>("tail");  // appended to a journal of two good entries
        QTest::addColumn<int>("kept");
        QTest::newRow("not JSON") << QByteArray(",\"/c.fol\":{") << 0;
        QTest::newRow("an array") << QByteArray("[]") << 0;
        QTest::newRow("no start") << QByteArray(
                                         R"("/c.fol":{"path":"/c.fol","needsMetadataRepair":true})")
                                  << 2;
        QTest::newRow("a start past any date")
            << QByteArray(
                   R"("/c.fol":{"path":"/c.fol","needsMetadataRepair":true,"startedAt":1e300})")
            << 2;
        // 1e17 seconds is a finite number, but times 1000 it is 1e20 milliseconds, beyond the
        // roughly 9.2e18 that a signed 64-bit count can hold.
        QTest::newRow("a start past milliseconds")
            << QByteArray(
                   R"("/c.fol":{"path":"/c.fol","needsMetadataRepair":true,"startedAt":1e17})")
            << 2;
        // Just below the lowest signed 64-bit value, about -9.22e18, so it is out of range even as
        // whole seconds.
        QTest::newRow("a start before any date")
            << QByteArray(
                   R"("/c.fol":{"path":"/c.fol","needsMetadataRepair":true,"startedAt":-9.3e18})")
            << 2;
        QTest::newRow("a number for an id")
            << QByteArray(
                   R"("/c.fol":{"path":"/c.fol","needsMetadataRepair":true,"startedAt":5,"docId":7})")
            << 2;
        QTest::newRow("a project that is no text")
            << QByteArray(R"("/c.fol":{"path":"/c.fol","needsMetadataRepair":true,"startedAt":5,)"
                          R"("projectId":{}})")
            << 2;
        QTest::newRow("an identity that is no object")
            << QByteArray(R"("/c.fol":{"path":"/c.fol","needsMetadataRepair":true,"startedAt":5,)"
                          R"("identity":"dev:8:1"})")
            << 2;
    }
    void bindJournalKeepsWhatItCannotReadAside() {
        QFETCH(QByteArray, tail);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("journal.json"));
        {
            BindJournal journal(store);
            QVERIFY(journal.record({QStringLiteral("/a.fol"),
                                    std::nullopt,
                                    QStringLiteral("doc-a"),
                                    true,
                                    stampAt(1000),
                                    {}}));
            QVERIFY(journal.record(
                {QStringLiteral("/b.fol"), std::nullopt, std::nullopt, true, stampAt(2000), {}}));
        }
        QByteArray damaged = readBytes(store);
        if (tail.startsWith('[')) {
            damaged = tail;
        } else {
            // The last brace is cut and the tail put in its place. A comma is added unless the
            // tail brings one, and the closing brace is added unless the tail ends in "{", which
            // leaves the "not JSON" row unclosed on purpose.
            damaged.chop(1);
            damaged += (tail.startsWith(',') ? QByteArray() : QByteArray(",")) + tail +
                       (tail.endsWith('{') ? QByteArray() : QByteArray("}"));
        }
        QVERIFY(writeBytes(store, damaged));
        // Lists the folder anew at each call, so the same function serves before and after the
        // journal is rewritten. The pattern does not match the journal's own name.
        const auto asideFiles = [&] {
            return QDir(dir.path())
                .entryList({QStringLiteral("journal.unreadable-*.json")}, QDir::Files);
        };

        BindJournal reread(store);
        QCOMPARE(int(reread.entries().size()), kept);
        QCOMPARE(asideFiles().size(), 1);
        // The file set aside holds the whole damaged journal, including the entries that did read,
        // not just the refused part.
        QCOMPARE(readBytes(dir.filePath(asideFiles().front())), damaged);
        for (const auto& [path, entry] : reread.entries()) {
            QVERIFY(path == QLatin1String("/a.fol") || path == QLatin1String("/b.fol"));
        }
        // Recording writes the journal again. Opening it once more gives the kept entries plus
        // this one (2 + 1 or 0 + 1) and must not add a second file aside or change the first.
        QVERIFY(reread.record(
            {QStringLiteral("/d.fol"), std::nullopt, std::nullopt, true, stampAt(3000), {}}));
        QCOMPARE(int(BindJournal(store).entries().size()), kept + 1);
        QCOMPARE(asideFiles().size(), 1);
        QCOMPARE(readBytes(dir.filePath(asideFiles().front())), damaged);
    }

    // The settle journal keeps what it cannot read aside as the bind journal does: the copies
    // whose entries read still settle, the rest is kept byte for byte beside the journal, and
    // writing the journal again loses neither. It reads the journals it has always written.
    void settleJournalKeepsWhatItCannotReadAside_data() {
        QTest::addColumn<QByteArray>("damaged");  // the journal of two good entries, damaged
        QTest::addColumn<int>("kept");
        // The two good entries with the closing brace cut off, ready for another entry to be
        // joined on.
        const QByteArray good = settleJournalOfTwo().chopped(1);
        const auto withEntry = [&](const char* entry) {
            // Appends to a copy, so each row starts from the same two entries.
            return QByteArray(good).append(',').append(entry).append('}');
        };
        QTest::newRow("not JSON") << QByteArray(good).append(R"(,"/c.fol":{)") << 0;
        // This is valid JSON holding both good entries, but the outermost value is an array, so
        // nothing is kept from it.
        QTest::newRow("an array") << QByteArray("[").append(settleJournalOfTwo()).append(']') << 0;
        QTest::newRow("an entry that is an array") << withEntry(R"("/c.fol":["doc-c"])") << 2;
        QTest::newRow("no docId") << withEntry(R"("/c.fol":{"doc":"doc-c"})") << 2;
        QTest::newRow("a number for a docId") << withEntry(R"("/c.fol":{"docId":7})") << 2;
        QTest::newRow("an empty docId") << withEntry(R"("/c.fol":{"docId":""})") << 2;
        // The document id is fine here; the empty key, which should be the copy's path, is what
        // makes the entry unusable.
        QTest::newRow("no copy path") << withEntry(R"("":{"docId":"doc-c"})") << 2;
    }
    void settleJournalKeepsWhatItCannotReadAside() {
        QFETCH(QByteArray, damaged);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("settle.json"));
        const auto asideFiles = [&] {
            return QDir(dir.path())
                .entryList({QStringLiteral("settle.unreadable-*.json")}, QDir::Files);
        };
        const std::map<QString, QString> good{{QStringLiteral("/a.fol"), QStringLiteral("doc-a")},
                                              {QStringLiteral("/b.fol"), QStringLiteral("doc-b")}};
        // The undamaged journal goes first: it must read in full and set nothing aside, so the
        // file found later is known to come from the damage.
        QVERIFY(writeBytes(store, settleJournalOfTwo()));
        QCOMPARE(SyncSettleJournal(store).entries(), good);
        QVERIFY(asideFiles().isEmpty());

        QVERIFY(writeBytes(store, damaged));
        SyncSettleJournal reread(store);
        QCOMPARE(int(reread.entries().size()), kept);
        if (kept > 0) {
            QCOMPARE(reread.entries(), good);
        }
        QCOMPARE(asideFiles().size(), 1);
        QCOMPARE(readBytes(dir.filePath(asideFiles().front())), damaged);
        // The new entry must join those that were kept, and the rewrite must leave the file set
        // aside as it was.
        QVERIFY(reread.record(QStringLiteral("/d.fol"), QStringLiteral("doc-d")));
        const auto entries = SyncSettleJournal(store).entries();
        QCOMPARE(int(entries.size()), kept + 1);
        QCOMPARE(entries.at(QStringLiteral("/d.fol")), QStringLiteral("doc-d"));
        QCOMPARE(asideFiles().size(), 1);
        QCOMPARE(readBytes(dir.filePath(asideFiles().front())), damaged);
    }

    // The marker goes into the recorded file's binding, or the outcome says why not.
    void commitMarker() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bound.fol"));
        // Starts from the standard writer and replaces three of its functions, so the lookup, the
        // handover to windows and the blocked state are under the test's control.
        SyncCommitMarkerWriter writer = SyncCommitMarkerWriter::standard();
        std::map<QString, QString> recorded{{QStringLiteral("doc-1"), path}};
        // Reads the map at each call, which lets a second document be added further down without
        // setting the writer up again.
        writer.recordedURL = [&](const QString& docId) -> std::optional<QString> {
            const auto found = recorded.find(docId);
            return found == recorded.end() ? std::nullopt : std::optional(found->second);
        };
        int handed = 0;
        std::optional<SyncBinding> handedBinding;
        writer.applyBinding = [&](const QString&, const std::optional<SyncBinding>& binding) {
            ++handed;
            handedBinding = binding;
        };
        bool blocked = false;
        writer.isMainThreadBlocked = [&] { return blocked; };
        SyncBinding start = bindingTo(QStringLiteral("doc-1"), 2);
        start.lastSyncedContentHash = QStringLiteral("sha256-content-v1:old");
        QVERIFY(writeBytes(path, *titledProject(QStringLiteral("One"), start).encode()));

        using W = SyncCommitMarkerWriter;
        // "doc-9" has no recorded path, so the outcome is that no file was found.
        QCOMPARE(writer.recordCommit(QStringLiteral("doc-9"), QStringLiteral("v"), 3, {}),
                 W::Outcome(W::FileNotFound{}));
        // The file already stands at 2. An equal number and a lower one both change nothing, and
        // both report the file's own 2, not the number asked for.
        QCOMPARE(writer.recordCommit(QStringLiteral("doc-1"), QStringLiteral("v"), 2, {}),
                 W::Outcome(W::AlreadyAtOrAhead{2}));
        QCOMPARE(writer.recordCommit(QStringLiteral("doc-1"), QStringLiteral("v"), 1, {}),
                 W::Outcome(W::AlreadyAtOrAhead{2}));
        // No marker given: the previous one stays.
        QCOMPARE(writer.recordCommit(QStringLiteral("doc-1"), QStringLiteral("v3"), 3, {}),
                 W::Outcome(W::Wrote{path, 3, QStringLiteral("sha256-content-v1:old")}));
        // Reads the file from disk to see that the sequence number and version moved on while the
        // environment and the script's title stayed.
        const auto file = readProjectAt(path);
        QCOMPARE(file->metadata.sync->lastSyncedSeq, 3);
        QCOMPARE(file->metadata.sync->lastSyncedVersionId, std::optional<QString>("v3"));
        QCOMPARE(file->metadata.sync->environment, std::optional(SyncEnvironment::dev));
        QCOMPARE(file->current.script.metadata.title, std::optional<QString>("One"));
        // The handover to the window may come in a later turn, so it is waited for.
        QTRY_COMPARE(handed, 1);
        QCOMPARE(handedBinding, file->metadata.sync);
        // While the main thread is blocked the file is written but the window is not told.
        blocked = true;
        QCOMPARE(writer.recordCommit(QStringLiteral("doc-1"), QStringLiteral("v4"), 4,
                                     QStringLiteral("sha256-content-v1:new")),
                 W::Outcome(W::Wrote{path, 4, QStringLiteral("sha256-content-v1:new")}));
        // Gives a handover queued by mistake the chance to run, so that the unchanged count means
        // none was sent.
        QCoreApplication::processEvents();
        QCOMPARE(handed, 1);

        // The lookup names this file for "doc-2" while its binding names "doc-3". Its sequence
        // number is 0, so a commit at 1 is ahead and the refusal can only be about the document.
        const QString other = dir.filePath(QStringLiteral("other.fol"));
        recorded[QStringLiteral("doc-2")] = other;
        QVERIFY(
            writeBytes(other, *titledProject(QStringLiteral("Two"), bindingTo("doc-3")).encode()));
        QCOMPARE(writer.recordCommit(QStringLiteral("doc-2"), QStringLiteral("v"), 1, {}),
                 W::Outcome(W::Failed{
                     QStringLiteral("file at the recorded URL is not bound to this document")}));
        QVERIFY(writeBytes(other, "not a project"));
        const auto unreadable =
            writer.recordCommit(QStringLiteral("doc-2"), QStringLiteral("v"), 1, {});
        // Only the start of the reason is compared, since the rest depends on the decoder's own
        // message.
        QVERIFY(
            std::get<W::Failed>(unreadable).reason.startsWith("could not read back the file: "));
        // A file that does not decode must be left byte for byte as it was.
        QCOMPARE(readBytes(other), QByteArray("not a project"));
    }
};

VIVEVOD_REGISTER_TEST(DocSyncStoresTest);

#include "DocSyncStoresTest.moc"

#include "DocSyncTestSupport.h"
#include "ListedFilesTestSupport.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

using namespace vivevod;
using namespace vivevod::docsynctest;

namespace {

// How many times a file of a folder is put in place (an atomic write's rename) while it lives.
// The staging file each write creates first is watched too: the kernel folds an event into an
// identical one just before it, never into one with another between.
class WritesOf {
  public:
    WritesOf(const QString& folder, QString name) : m_name(std::move(name)) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) {
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                IN_MOVED_TO | IN_CREATE);
        }
    }
    ~WritesOf() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    WritesOf(const WritesOf&) = delete;
    WritesOf& operator=(const WritesOf&) = delete;
    bool isWatching() const { return m_fd >= 0; }

    // The writes so far (the kernel queued each as it happened).
    int count() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                return m_count;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 &&
                    QString::fromLocal8Bit(event->name) == m_name) {
                    ++m_count;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    QString m_name;
    int m_fd = -1;
    int m_count = 0;
};

// The settle journal as a crash (or a hand) left it: copy path to the script's document id.
QByteArray settleJournal(const std::vector<std::pair<QString, QString>>& entries) {
    json::Writer writer(json::Writer::Style::Canonical);
    writer.beginObject();
    for (const auto& [path, docId] : entries) {
        writer.key(path);
        writer.beginObject();
        writer.key("docId");
        writer.value(docId);
        writer.endObject();
    }
    writer.endObject();
    return writer.finish().value_or(QByteArray());
}

// The copy paths the settle journal kept aside beside itself.
QStringList keptAside(const QString& folder) {
    QStringList paths;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList({QStringLiteral("settle.unreadable-*.json")}, QDir::Files)) {
        const auto document = json::Document::parse(readAll(info.filePath()));
        if (!document || !document->root().isObject()) {
            continue;
        }
        for (const json::Ref::Member& member : document->root().members()) {
            paths << member.keyString();
        }
    }
    return paths;
}

std::size_t documentsCreated(const sync::test::SyncServiceFixture& f) {
    std::size_t posts = 0;
    for (const auto& request : f.backend.requestsTo(QStringLiteral("/v1/me/sync/documents"))) {
        posts += request.method == "POST" ? 1 : 0;
    }
    return posts;
}

}  // namespace

// The lists sync writes for itself and reads back at the next launch (the conflict copies being
// settled), read as lists anyone could have written: bounded, and naming only files this
// computer keeps.
class SyncListsTest : public QObject {
    Q_OBJECT

  private slots:
    // A tampered settle journal names what this computer never wrote there: nothing of it is
    // opened, bound or sent, and it leaves the journal, kept aside beside it and said once
    // unless it is a copy the writer keeps off sync; the copy the journal rightly names is still
    // bound and sent, the binder not held by what came before it.
    void aTamperedSettleJournalBindsAndSendsNothing_data() { addHostileEntryRows(); }
    void aTamperedSettleJournalBindsAndSendsNothing() {
        QFETCH(HostileEntry, entry);
        sync::test::SyncServiceFixture f;
        SyncHome a(f, VaultKey::generate().value(), QStringLiteral("Studio"));
        const QString script = f.createDocument();
        const HostileEntryFixture hostile(
            entry, a.dir.filePath(QStringLiteral("Hostile")),
            [&a](const QString& path) { a.registry->resolve(QStringLiteral("P-kept"), path); });
        QVERIFY(hostile.ok);
        const QString keptOff = entry == HostileEntry::optedOut
                                    ? OpenDocumentRegistry::normalizedPath(hostile.target)
                                    : QString();
        a.coordinator->isOptedOutOfSync = [keptOff](const QString& path) {
            return OpenDocumentRegistry::normalizedPath(path) == keptOff;
        };
        // A copy this computer wrote and was settling when it stopped.
        QDir().mkpath(a.library());
        const QString copy =
            QDir(a.library())
                .filePath(QStringLiteral(
                    "Pilot (conflicted copy from Studio, 5 Mar 2025 at 14.03.09).fol"));
        QVERIFY(writeAll(copy,
                         encoded(testProject(QStringLiteral("P-copy"), QStringLiteral("kept text"),
                                             QStringLiteral("Pilot (copy)")))));
        a.registry->resolve(QStringLiteral("P-copy"), copy);
        QVERIFY(writeAll(a.dir.filePath(QStringLiteral("settle.json")),
                         settleJournal({{hostile.entry, script}, {copy, script}})));
        const std::size_t created = documentsCreated(f);

        CriticalLines logged;
        a.attach();
        QTRY_VERIFY_WITH_TIMEOUT(a.copiesSynced.size() == 1, 20000);
        QVERIFY(a.copiesSynced.front());
        QCOMPARE(a.copiesToSync, std::vector<QString>{copy});
        QTRY_VERIFY(a.settleJournal->entries().empty());
        a.pull();
        QCOMPARE(documentsCreated(f), created + 1);
        QCOMPARE(a.copiesToSync.size(), 1u);
        if (namesAScriptLeftAlone(entry)) {
            QVERIFY(!readProjectAt(hostile.target)->metadata.sync);
        }
        const QStringList said = logged.taken().filter(hostile.entry);
        const bool setAside = keptAside(a.dir.path()).contains(hostile.entry);
        if (entry == HostileEntry::optedOut) {
            QVERIFY2(said.isEmpty(), qPrintable(said.join(u'\n')));
            QVERIFY(!setAside);
        } else {
            QCOMPARE(said.size(), 1);
            QVERIFY(setAside);
        }
    }

    // A copy being settled whose folder cannot be looked at for now (a folder on its way
    // missing, as on a volume not mounted yet) stays in the journal, and is bound and sent at
    // the first pass that finds its folder back.
    void aCopyWhoseFolderIsAwayStaysInTheJournal() {
        sync::test::SyncServiceFixture f;
        SyncHome a(f, VaultKey::generate().value(), QStringLiteral("Studio"));
        const QString script = f.createDocument();
        const QString volume = a.dir.filePath(QStringLiteral("Volume"));
        const QString away = a.dir.filePath(QStringLiteral("Volume (away)"));
        const QString copy = volume + QStringLiteral(
                                          "/Library/Pilot (conflicted copy from Studio, 5 Mar "
                                          "2025 at 14.03.09).fol");
        QVERIFY(writeAll(copy,
                         encoded(testProject(QStringLiteral("P-copy"), QStringLiteral("kept text"),
                                             QStringLiteral("Pilot (copy)")))));
        a.registry->resolve(QStringLiteral("P-copy"), copy);
        QVERIFY(writeAll(a.dir.filePath(QStringLiteral("settle.json")),
                         settleJournal({{copy, script}})));
        QVERIFY(QFile::rename(volume, away));
        const std::size_t created = documentsCreated(f);

        a.attach();
        QCOMPARE(a.settleJournal->entries(), (std::map<QString, QString>{{copy, script}}));
        QVERIFY(a.copiesToSync.empty());
        QCOMPARE(documentsCreated(f), created);

        QVERIFY(QFile::rename(away, volume));
        a.pull();
        QTRY_VERIFY_WITH_TIMEOUT(a.copiesSynced.size() == 1, 20000);
        QVERIFY(a.copiesSynced.front());
        QTRY_VERIFY(a.settleJournal->entries().empty());
        QCOMPARE(documentsCreated(f), created + 1);
    }

    // A long settle journal of copies that are gone is let go in one write, however long; one
    // longer than any settling holds keeps only its start, the rest kept aside.
    void aLongSettleJournalIsWrittenOnce_data() {
        QTest::addColumn<int>("entries");
        QTest::newRow("one") << 1;
        QTest::newRow("two thousand") << 2000;
        QTest::newRow("ten thousand") << 10000;
    }
    void aLongSettleJournalIsWrittenOnce() {
        QFETCH(int, entries);
        sync::test::SyncServiceFixture f;
        SyncHome a(f, VaultKey::generate().value(), QStringLiteral("Studio"));
        std::vector<std::pair<QString, QString>> gone;
        for (int i = 0; i < entries; ++i) {
            gone.emplace_back(a.dir.filePath(QStringLiteral("Copy %1.fol").arg(i)),
                              QStringLiteral("doc-%1").arg(i));
        }
        QVERIFY(writeAll(a.dir.filePath(QStringLiteral("settle.json")), settleJournal(gone)));
        WritesOf writes(a.dir.path(), QStringLiteral("settle.json"));
        QVERIFY(writes.isWatching());

        a.passes->resumeSettling();
        QVERIFY(a.settleJournal->entries().empty());
        QVERIFY(a.copiesToSync.empty());
        // One write lets the gone copies go; a journal over its length was first written
        // without what it held beyond it.
        const int expected = std::size_t(entries) > SyncSettleJournal::maxEntries ? 2 : 1;
        QCOMPARE(writes.count(), expected);
        a.passes->resumeSettling();
        QCOMPARE(writes.count(), expected);
        if (std::size_t(entries) > SyncSettleJournal::maxEntries) {
            QVERIFY(keptAside(a.dir.path()).contains(gone.back().first));
        }
    }
};

VIVEVOD_REGISTER_TEST(SyncListsTest);
#include "SyncListsTest.moc"

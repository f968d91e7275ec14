/*
 * Drives an on-disk clip cache through storing, lookup, pruning and eviction, then checks both the
 * returned values and the files left under the cache root. Cases get an empty cache by taking a
 * new root inside one temporary directory. The helpers build requests, keys and clips from fixed
 * values, and read or replace index.json directly to play another process or a damaged index. Time
 * comes from one clock that the cases share and that is not reset, so a case that moves it changes
 * the time for the cases run after it.
 */
#include "VoiceCache.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

// A clock the test moves by hand.
struct TestClock {
    // storeAndLookup expects this start value as text in the index, so the two must change
    // together.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0), Qt::UTC);
    VoiceCache::Clock function() {
        // Captures the clock, not the time: moving now also reaches caches already built, and the
        // clock must outlive them and stay at its address.
        return [this] { return now; };
    }
};

// Provider and voice stay the same by default, so the cases tell clips apart by their text alone.
SynthesisRequest request(QString text, QString voice = QStringLiteral("v1")) {
    SynthesisRequest r;
    r.provider = VoiceProviderID::cloud;
    r.voiceId = std::move(voice);
    r.text = std::move(text);
    return r;
}

// Uses the model name "m" that the cases also hand to store(), so key and stored entry agree.
VoiceCacheKey keyOf(const SynthesisRequest& r) {
    return VoiceCacheKey(r, "m", false, false);
}

// Leaving out words gives an empty optional, which is not the same as a present but empty list.
// The byte count matters, because the size and cap checks add it up.
SynthesizedAudio audio(qsizetype bytes, std::optional<std::vector<WordTiming>> words = {},
                       QString extension = QStringLiteral("wav")) {
    return {QByteArray(bytes, 'a'), std::move(extension), std::nullopt, std::move(words)};
}

// A file that cannot be opened reads as empty, so callers see no difference between the two.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSaveFile swaps the whole file in at commit(), so the cache meets a replaced index and not a
// half-written one. The return type has to stay void because QVERIFY leaves with a plain return.
void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    QVERIFY(file.commit());
}

}  // namespace

class VoiceCacheTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    TestClock m_clock;
    int m_serial = 0;

    // A cache over a root of its own.
    std::shared_ptr<VoiceCache> freshCache() {
        // forRoot() returns the same object for the same path, so an empty cache needs a new path:
        // root1, root2 and so on.
        return VoiceCache::forRoot(m_dir.filePath(QString("root%1").arg(++m_serial)),
                                   m_clock.function());
    }

  private slots:
    void folderNames_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("uuid") << "6F9619FF-8B86-D011-B42D-00C04FC964FF"
                              << "^6F9619FF-8B86-D011-B42D-00C04FC964FF$";
        // The accent is a separate combining mark, and it is kept as it stands, with no suffix
        // added.
        QTest::newRow("letters and marks") << QString("Cafe\u0301_2") << QString("^Cafe\u0301_2$");
        // A name that had to be changed gets eight hex digits after it; the uuid above needed no
        // change and gets none.
        QTest::newRow("blank") << "my script"
                               << "^my_script-[0-9a-f]{8}$";
        // Each refused character turns into one underscore, so the two dots and the slash give
        // three.
        QTest::newRow("path") << "../etc"
                              << "^___etc-[0-9a-f]{8}$";
        QTest::newRow("empty") << ""
                               << "^_-[0-9a-f]{8}$";
    }
    void folderNames() {
        QFETCH(QString, id);
        QFETCH(QString, pattern);
        QVERIFY2(QRegularExpression(pattern).match(VoiceCache::folderName(id)).hasMatch(),
                 qPrintable(VoiceCache::folderName(id)));
        // Both ids reduce to "a_b", so only the hex suffix keeps the two projects in separate
        // folders.
        QVERIFY(VoiceCache::folderName("a b") != VoiceCache::folderName("a/b"));
    }

    void oneObjectPerRoot() {
        const QString root = m_dir.filePath("shared");
        const auto a = VoiceCache::forRoot(root, m_clock.function());
        // The trailing slash names the same directory, and a is still held here, so the second
        // call must find the first object.
        const auto b = VoiceCache::forRoot(root + "/", m_clock.function());
        QCOMPARE(a.get(), b.get());
    }

    void storeAndLookup() {
        const auto cache = freshCache();
        // Four UTF-8 bytes, but two UTF-16 code units in a QString: hence the word length of 2 and
        // the character count of 2 below.
        const SynthesisRequest r = request(QString::fromUtf8("\xF0\x9F\x8E\xAC"));  // one emoji
        const std::vector<WordTiming> words = {{0, 2, 0.0, 0.4}};
        const auto url = cache->store(audio(120, words), keyOf(r), r, "m", 1.5, "P1");
        QVERIFY(url);
        const auto hit = cache->lookupInProject(keyOf(r), "P1");
        QVERIFY(hit);
        QCOMPARE(hit->url, *url);
        QCOMPARE(hit->entry.bytes, 120);
        QCOMPARE(hit->entry.characters, 2);
        QCOMPARE(hit->entry.provider, QString("cloud"));
        // The clock stands still here, and a new entry takes its creation time as its last play
        // time.
        QCOMPARE(hit->entry.createdAt, hit->entry.lastPlayedAt);
        QCOMPARE(hit->words, words);
        QVERIFY(QFile::exists(cache->root() + "/CACHEDIR.TAG"));
        // The folder name can differ from the project id, as folderNames shows, so the id itself
        // is kept in this file.
        QCOMPARE(readFile(cache->root() + "/P1/.project-id"), QByteArray("P1"));
        const QByteArray index = readFile(cache->root() + "/P1/index.json");
        // Holds only while the clock is at its start value. evictionSparesTheProtectedProject
        // moves it, so that case has to stay after this one.
        QVERIFY(index.contains("\"createdAt\":\"2026-03-01T09:00:00Z\""));
        // Fixes the compact layout: no blanks, the key first, then its entry.
        // anotherWriterIsSeenAtOnce cuts the index text on that basis.
        QVERIFY(index.startsWith("{\"" + keyOf(r).value().toLatin1() + "\":{\"bytes\":120,"));
    }

    void storeWithoutWordsRemovesTheOldSidecar() {
        const auto cache = freshCache();
        const SynthesisRequest r = request("Line");
        QVERIFY(cache->store(audio(10, std::vector<WordTiming>{{0, 4, 0, 1}}), keyOf(r), r, "m", 1,
                             "P"));
        // The same key is stored again with a present but empty word list, which must count as no
        // words at all and clear what the first store left.
        QVERIFY(cache->store(audio(10, std::vector<WordTiming>{}), keyOf(r), r, "m", 1, "P"));
        QVERIFY(!QFile::exists(cache->root() + "/P/" + keyOf(r).value() + ".words.json"));
        const auto hit = cache->lookup(keyOf(r), "P");
        QVERIFY(hit && !hit->words && !hit->entry.hasWords);
        QVERIFY(!readFile(cache->root() + "/P/index.json").contains("hasWords"));
    }

    void lookupFindsOtherProjects() {
        const auto cache = freshCache();
        const SynthesisRequest r = request("Shared line");
        QVERIFY(cache->store(audio(10), keyOf(r), r, "m", 1, "B"));
        const auto hit = cache->lookup(keyOf(r), "A");
        QVERIFY(hit);
        QCOMPARE(hit->projectId, QString("B"));
        QVERIFY(hit->url.startsWith(cache->root() + "/B/"));
        // Finding the clip under B must not create a folder for A as a side effect.
        QVERIFY(!QDir(cache->root() + "/A").exists());
        // contains() searches other projects just as lookup() does, while lookupInProject() stays
        // within the one it is given.
        QVERIFY(cache->contains(keyOf(r), "A"));
        QVERIFY(!cache->lookupInProject(keyOf(r), "A"));
    }

    void anotherWriterIsSeenAtOnce() {
        const auto cache = freshCache();
        const SynthesisRequest first = request("First");
        const SynthesisRequest second = request("Second");
        QVERIFY(cache->store(audio(10), keyOf(first), first, "m", 1, "P"));
        // Makes the cache read the index once, so the later lookup has to notice the replaced file
        // instead of answering from what it already knows.
        QVERIFY(cache->lookup(keyOf(first), "P"));
        // Another process adds an entry: the file is replaced, and the change is seen.
        const QString folder = cache->root() + "/P/";
        // An entry without its clip file is not a hit, so the second key needs a file of its own.
        QFile::copy(folder + keyOf(first).value() + ".wav",
                    folder + keyOf(second).value() + ".wav");
        QByteArray index = readFile(folder + "index.json");
        // From {"K1":{..}} this takes {..}} starting at the entry's brace; chopped(1) drops the
        // outer brace, and mid(1) supplies the rest, giving {"K2":{..},"K1":{..}}.
        const QByteArray entry = index.mid(index.indexOf(":{") + 1);
        index = "{\"" + keyOf(second).value().toLatin1() + "\":" + entry.chopped(1) + "," +
                index.mid(1);
        writeFile(folder + "index.json", index);
        QVERIFY(cache->lookup(keyOf(second), "P"));
        // A write of this object keeps the other's entry (it re-reads before it writes).
        const SynthesisRequest third = request("Third");
        QVERIFY(cache->store(audio(10), keyOf(third), third, "m", 1, "P"));
        // First, second and third: writing from a remembered index would have lost the second and
        // left two.
        QCOMPARE(cache->entries("P").size(), std::size_t(3));
    }

    void pruneDropsMissingClipsAndStrayFiles() {
        const auto cache = freshCache();
        const SynthesisRequest a = request("A");
        const SynthesisRequest b = request("B");
        QVERIFY(cache->store(audio(10), keyOf(a), a, "m", 1, "P"));
        QVERIFY(cache->store(audio(10), keyOf(b), b, "m", 1, "P"));
        const QString folder = cache->root() + "/P/";
        // Only the clip goes; its index entry stays behind for pruning to find.
        QVERIFY(QFile::remove(folder + keyOf(a).value() + ".wav"));
        // A clip under a second extension that no entry names.
        writeFile(folder + keyOf(b).value() + ".mp3", "stray");
        QVERIFY(!cache->lookup(keyOf(a), "P"));
        // An entry and a stray file both go, yet the expected count is 1.
        QCOMPARE(cache->pruneMissing(), 1);
        QVERIFY(!readFile(folder + "index.json").contains(keyOf(a).value().toLatin1()));
        QVERIFY(!QFile::exists(folder + keyOf(b).value() + ".mp3"));
        QVERIFY(QFile::exists(folder + keyOf(b).value() + ".wav"));
        // No entry names this file either, but the sweep for stray files has to spare it.
        QVERIFY(QFile::exists(folder + ".project-id"));
        QCOMPARE(cache->pruneMissing(), 0);
    }

    void unreadableIndexIsRebuiltFromTheClips() {
        const auto cache = freshCache();
        const SynthesisRequest a = request("A");
        QVERIFY(cache->store(audio(10, std::vector<WordTiming>{{0, 1, 0, 1}}), keyOf(a), a, "m", 1,
                             "P"));
        const QString folder = cache->root() + "/P/";
        writeFile(folder + "index.json", "{ not json");
        const auto hit = cache->lookup(keyOf(a), "P");
        QVERIFY(hit);
        // The damaged index can no longer supply the size or the words; they come back from the
        // clip and its sidecar file.
        QCOMPARE(hit->entry.bytes, 10);
        QCOMPARE(hit->words, (std::vector<WordTiming>{{0, 1, 0, 1}}));
        QCOMPARE(readFile(folder + "index.json.unreadable"), QByteArray("{ not json"));
        // Fractional seconds are not the stored form either.
        QByteArray index = readFile(folder + "index.json");
        // Turns 09:00:00Z into 09:00:00.5Z, which is valid JSON with a date the index does not
        // accept. The clip on disk must still count as one line.
        index.replace("Z\"", ".5Z\"");
        writeFile(folder + "index.json", index);
        QCOMPARE(cache->usage().front().lineCount, 1);
    }

    void storedNamesStayInsideTheFolder() {
        const auto cache = freshCache();
        const SynthesisRequest a = request("A");
        // An extension with path parts in it is not used; the clip is stored as mp3 under its key.
        QVERIFY(cache->store(audio(10, {}, "../../evil"), keyOf(a), a, "m", 1, "P"));
        QVERIFY(QFile::exists(cache->root() + "/P/" + keyOf(a).value() + ".mp3"));
        // An index whose names or extensions point elsewhere cannot make eviction delete there.
        const QString outside = m_dir.filePath("victim.txt");
        writeFile(outside, "keep me");
        QByteArray index = readFile(cache->root() + "/P/index.json");
        index.replace(keyOf(a).value().toLatin1(), "../../../victim");
        writeFile(cache->root() + "/P/index.json", index);
        // This index still parses, so it is not rebuilt from the clips; the row with the unusable
        // name is dropped instead.
        QVERIFY(cache->entries("P").empty());
        cache->enforceCap(0, std::nullopt);
        QVERIFY(QFile::exists(outside));
    }

    void evictionSparesTheProtectedProject() {
        const auto cache = freshCache();
        std::vector<std::pair<QString, SynthesisRequest>> stored;
        for (const QString project : {"A", "B", "C"}) {
            for (int i = 0; i < 2; ++i) {
                const SynthesisRequest r = request(project + QString::number(i));
                // One minute between stores gives each clip its own age, so the eviction order is
                // fixed: A0, A1, B0, B1, C0, C1, the same order as in stored.
                m_clock.now = m_clock.now.addSecs(60);
                QVERIFY(cache->store(audio(100), keyOf(r), r, "m", 1, project));
                stored.emplace_back(project, r);
            }
        }
        // Six clips of 100 bytes equal the cap exactly, and that is still within it.
        QCOMPARE(cache->enforceCap(600, std::nullopt), 0);
        // B0 is played late, so A's clips, then B1, go first.
        m_clock.now = m_clock.now.addSecs(3600);
        cache->markPlayed(keyOf(stored[2].second), "B");
        // Going from 600 to 300 bytes takes three clips: A0, A1 and B1. B0 and the two clips of C
        // remain.
        QCOMPARE(cache->enforceCap(300, QString("C")), 3);
        QCOMPARE(cache->totalBytes(), 300);
        QVERIFY(cache->lookupInProject(keyOf(stored[2].second), "B"));
        QVERIFY(!cache->lookupInProject(keyOf(stored[3].second), "B"));
        // The protected project alone is above the cap: everything else goes, it stays whole.
        QCOMPARE(cache->enforceCap(100, QString("C")), 1);
        QCOMPARE(cache->totalBytes(), 200);
        QVERIFY(cache->lookupInProject(keyOf(stored[4].second), "C"));
    }

    void usageRows() {
        const auto cache = freshCache();
        for (const auto& [project, size] :
             std::vector<std::pair<QString, int>>{{"b", 50}, {"a", 50}, {"c", 80}}) {
            const SynthesisRequest r = request(project);
            QVERIFY(cache->store(audio(size), keyOf(r), r, "m", 1, project));
        }
        // Marking an unknown clip as played still leaves a project with an empty index, which
        // shows up as a row of zeros; removing an unknown project adds no row.
        cache->markPlayed(keyOf(request("none")), "empty");
        cache->removeProject("nothing");
        const auto rows = cache->usage();
        // Largest first, and equal sizes by name: a comes before b although b was stored earlier.
        QCOMPARE(rows, (std::vector<VoiceCache::ProjectUsage>{
                           {"c", 80, 1}, {"a", 50, 1}, {"b", 50, 1}, {"empty", 0, 0}}));
        QCOMPARE(readFile(cache->root() + "/empty/index.json"), QByteArray("{}"));
    }

    void removeAllThenStore() {
        const auto cache = freshCache();
        const SynthesisRequest r = request("x");
        QVERIFY(cache->store(audio(10), keyOf(r), r, "m", 1, "P"));
        // Takes the root directory too, so the next store on the same object has to build it
        // again, tag file included.
        cache->removeAll();
        QVERIFY(!QDir(cache->root()).exists());
        QVERIFY(!cache->lookup(keyOf(r), "P"));
        QVERIFY(cache->store(audio(10), keyOf(r), r, "m", 1, "P"));
        QVERIFY(QFile::exists(cache->root() + "/CACHEDIR.TAG"));
    }

    void durationAndRemoval() {
        const auto cache = freshCache();
        const SynthesisRequest r = request("x");
        QVERIFY(cache->store(audio(10, std::vector<WordTiming>{{0, 1, 0, 1}}), keyOf(r), r, "m", 0,
                             "P"));
        cache->setDuration(keyOf(r), "P", 2.25);
        QCOMPARE(cache->lookup(keyOf(r), "P")->entry.duration, 2.25);
        cache->remove(keyOf(r), "P");
        // Clip and word file are gone. QDir::Files without QDir::Hidden leaves out dot files, so
        // .project-id would not appear in this list.
        QCOMPARE(QDir(cache->root() + "/P").entryList(QDir::Files), QStringList{"index.json"});
        QVERIFY(cache->entries("P").empty());
    }
};

VIVEVOD_REGISTER_TEST(VoiceCacheTest);
#include "VoiceCacheTest.moc"

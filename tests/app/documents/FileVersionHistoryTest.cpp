#include "DocumentsTestSupport.h"
#include "documents/AtomicFileWriter.h"
#include "documents/FileVersionHistory.h"
#include "project/FolFile.h"
#include "support/BytesRead.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace vivevod;
using namespace vivevod::documentstest;

namespace {

QDateTime utcAt(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// A versionedProject file whose script id tells its content apart.
QByteArray versionedProject(const QString& scriptId, const QString& projectId = QStringLiteral("P"),
                            const std::optional<QString>& boundTo = std::nullopt) {
    CompleteScriptData current;
    current.script.id = scriptId;
    FileMetadata metadata;
    metadata.projectId = projectId;
    if (boundTo) {
        SyncBinding binding;
        binding.docId = *boundTo;
        metadata.sync = binding;
    }
    return *FolFile(1, current, {}, metadata).encode();
}

QString scriptIdIn(const QByteArray& bytes) {
    const auto file = FolFile::decode(bytes);
    return file ? file->current.script.id : QStringLiteral("(undecodable)");
}

}  // namespace

class FileVersionHistoryTest : public QObject {
    Q_OBJECT

  private slots:
    void namesAndFolder() {
        QCOMPARE(FileVersionHistory::versionFileName(QStringLiteral("/d/Act One.fol"), utcAt(250),
                                                     VersionEntry::Kind::manual),
                 QStringLiteral("Act One.250.manual.fol"));
        QCOMPARE(FileVersionHistory::versionsDir(QStringLiteral("/d/My.Pilot.fol")),
                 QStringLiteral("/d/.vivevod-versions/My.Pilot"));
        QCOMPARE(FileVersionHistory::versionFileName(QStringLiteral("/d/x.fol"), utcAt(-5),
                                                     VersionEntry::Kind::beforeRestore),
                 QStringLiteral("x.-5.beforeRestore.fol"));
    }

    void parsing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("plain") << "Pilot.250.manual.fol" << true << qint64(250);
        QTest::newRow("empty pieces dropped") << "Pilot..250..manual.fol" << true << qint64(250);
        QTest::newRow("sign") << "Pilot.+7.autosave.fol" << true << qint64(7);
        QTest::newRow("three pieces") << "Pilot.250.manual.extra.fol" << false << qint64(0);
        QTest::newRow("kind case") << "Pilot.250.Manual.fol" << false << qint64(0);
        QTest::newRow("not a number") << "Pilot.abc.manual.fol" << false << qint64(0);
        QTest::newRow("overflow") << "Pilot.99999999999999999999.manual.fol" << false << qint64(0);
        QTest::newRow("suffix") << "Pilot.250.manual.fol.bak" << false << qint64(0);
        QTest::newRow("other stem") << "Pilot 2.250.manual.fol" << false << qint64(0);
    }
    void parsing() {
        QFETCH(QString, name);
        QFETCH(bool, parses);
        QFETCH(qint64, ms);
        const auto parsed = FileVersionHistory::parseVersionFileName(name, QStringLiteral("Pilot"));
        QCOMPARE(parsed.has_value(), parses);
        if (parsed) {
            QCOMPARE(parsed->first.toMSecsSinceEpoch(), ms);
        }
    }

    void snapshotsListRestoreAndCompress() {
        QTemporaryDir dir;
        const QString doc = dir.filePath(QStringLiteral("Pilot.fol"));
        writeFile(doc, "current");
        QVERIFY(FileVersionHistory::entries(doc).empty());
        const auto v1 =
            FileVersionHistory::snapshot(doc, "one", VersionEntry::Kind::manual, utcAt(1000));
        QVERIFY(v1);
        FileVersionHistory::snapshot(doc, "two", VersionEntry::Kind::autosave, utcAt(3000));
        // Same kind and millisecond: the second replaces the first.
        FileVersionHistory::snapshot(doc, "two!", VersionEntry::Kind::autosave, utcAt(3000));
        // Strangers in the folder are neither listed nor compressed away.
        const QString folder = FileVersionHistory::versionsDir(doc);
        writeFile(folder + QStringLiteral("/notes.txt"), "keep");
        writeFile(folder + QStringLiteral("/Pilot 2.5.manual.fol"), "keep");
        auto list = FileVersionHistory::entries(doc);
        QCOMPARE(list.size(), std::size_t(2));
        QCOMPARE(list[0].timestamp.toMSecsSinceEpoch(), 3000);
        QCOMPARE(list[0].bytes, 4);
        QCOMPARE(readAll(list[0].fileURL), QByteArray("two!"));

        writeFile(doc, versionedProject(QStringLiteral("current")));
        writeFile(list[1].fileURL, versionedProject(QStringLiteral("one")));
        QVERIFY(
            FileVersionHistory::restore(list[1], doc, versionedProject(QStringLiteral("current"))));
        QCOMPARE(scriptIdIn(readAll(doc)), QStringLiteral("one"));
        list = FileVersionHistory::entries(doc);
        QCOMPARE(list.size(), std::size_t(3));
        QCOMPARE(list[0].kind, VersionEntry::Kind::beforeRestore);
        QCOMPARE(readAll(list[0].fileURL), versionedProject(QStringLiteral("current")));

        QCOMPARE(FileVersionHistory::compress(doc, 1), 2);
        QCOMPARE(FileVersionHistory::entries(doc).size(), std::size_t(1));
        QVERIFY(QFile::exists(folder + QStringLiteral("/notes.txt")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/Pilot 2.5.manual.fol")));
        QCOMPARE(FileVersionHistory::compress(doc, -3), 1);

        // A restore whose version went missing leaves the document as it was.
        const auto missing =
            FileVersionHistory::restore(list[0], doc, versionedProject(QStringLiteral("one")));
        QVERIFY(!missing);
        QCOMPARE(missing.error(), FileVersionHistory::RestoreFailure::versionUnreadable);
        QCOMPARE(scriptIdIn(readAll(doc)), QStringLiteral("one"));
    }

    void restoreKeepsTheCurrentIdentityAndStopsWithoutItsSnapshot() {
        QTemporaryDir dir;
        const QString doc = dir.filePath(QStringLiteral("Pilot.fol"));
        const QByteArray current = versionedProject(
            QStringLiteral("now"), QStringLiteral("COPY-ID"), QStringLiteral("doc_7"));
        writeFile(doc, current);
        // A version written before the file was copied and bound carries the old id, no binding.
        FileVersionHistory::snapshot(
            doc, versionedProject(QStringLiteral("then"), QStringLiteral("OLD-ID")),
            VersionEntry::Kind::manual, utcAt(1000));
        const VersionEntry then = FileVersionHistory::entries(doc).front();
        QVERIFY(FileVersionHistory::restore(then, doc, current));
        const auto restored = FolFile::decode(readAll(doc));
        QVERIFY(restored);
        QCOMPARE(restored->current.script.id, QStringLiteral("then"));
        QCOMPARE(restored->metadata.projectId, QStringLiteral("COPY-ID"));
        QVERIFY(restored->metadata.sync);
        QCOMPARE(restored->metadata.sync->docId, QStringLiteral("doc_7"));

        // No before-restore snapshot can be written (a file where the versions folder would
        // go): nothing is touched and the caller is told.
        QTemporaryDir blockedDir;
        const QString blockedDoc = blockedDir.filePath(QStringLiteral("Pilot.fol"));
        writeFile(blockedDoc, current);
        writeFile(blockedDir.filePath(QStringLiteral(".vivevod-versions")), "in the way");
        const auto blocked = FileVersionHistory::restore(then, blockedDoc, current);
        QVERIFY(!blocked);
        QCOMPARE(blocked.error(), FileVersionHistory::RestoreFailure::beforeRestoreNotWritten);
        QCOMPARE(readAll(blockedDoc), current);
        QVERIFY(!FileVersionHistory::failureMessage(blocked.error()).isEmpty());
    }

    void dotNamedDocumentsListTheirVersions() {
        QTemporaryDir dir;
        const QString doc = dir.filePath(QStringLiteral(".draft.fol"));
        writeFile(doc, "x");
        QVERIFY(FileVersionHistory::snapshot(doc, "v", VersionEntry::Kind::manual, utcAt(5)));
        // The staging file of an interrupted write is hidden too, and never a version.
        writeFile(FileVersionHistory::versionsDir(doc) + QStringLiteral("/..draft.9.manual.fol") +
                      QStringLiteral(".vivevod-saving"),
                  "partial");
        const auto list = FileVersionHistory::entries(doc);
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(QFileInfo(list[0].fileURL).fileName(), QStringLiteral(".draft.5.manual.fol"));
    }

    // A script whose stem names no folder of its own ("..." gives "..", "..fol" gives ".")
    // keeps no versions: none is written beside the versions folder or in it, and nothing there
    // is listed or removed as one of its versions.
    void aStemThatNamesNoFolderKeepsNoVersions_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("the folder above") << QStringLiteral("...fol");
        QTest::newRow("the versions folder itself") << QStringLiteral("..fol");
    }
    void aStemThatNamesNoFolderKeepsNoVersions() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString doc = dir.filePath(name);
        writeFile(doc, "x");
        const QString other = dir.filePath(QStringLiteral("Other.fol"));
        writeFile(other, "y");
        QVERIFY(FileVersionHistory::snapshot(other, "v", VersionEntry::Kind::manual, utcAt(5)));
        // Files in the places such a stem would name, named as its versions.
        const QString stemText = FileVersionHistory::stem(doc);
        for (const QString& folder :
             {dir.path(), dir.filePath(QStringLiteral(".vivevod-versions"))}) {
            writeFile(folder + QLatin1Char('/') + stemText + QStringLiteral(".7.autosave.fol"),
                      "z");
        }
        const auto everything = [&dir] {
            QStringList found;
            QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                found << it.next();
            }
            found.sort();
            return found;
        };
        const QStringList before = everything();
        QCOMPARE(FileVersionHistory::snapshot(doc, "v", VersionEntry::Kind::manual, utcAt(9)),
                 std::optional<QString>());
        QVERIFY(FileVersionHistory::entries(doc).empty());
        QCOMPARE(FileVersionHistory::compress(doc, 0), 0);
        QCOMPARE(FileVersionHistory::pruneAutosaves(doc, utcAt(1000LL * 24 * 3'600'000)), 0);
        QCOMPARE(everything(), before);
    }

    void autosavesAreThinnedOut() {
        QTemporaryDir dir;
        const QString doc = dir.filePath(QStringLiteral("Pilot.fol"));
        writeFile(doc, "x");
        const qint64 hour = 3'600'000;
        const qint64 now = 1000 * 24 * hour;  // a whole day count, so buckets line up
        // Five autosaves a minute apart in the last hour, three in one hour earlier today, two on
        // one day a week ago, one two months ago; and one manual version two months ago.
        for (int i = 0; i < 5; ++i) {
            FileVersionHistory::snapshot(doc, "a", VersionEntry::Kind::autosave,
                                         utcAt(now - hour / 2 - i * 60'000));
        }
        for (int i = 0; i < 3; ++i) {
            FileVersionHistory::snapshot(doc, "b", VersionEntry::Kind::autosave,
                                         utcAt(now - 10 * hour - hour / 2 - i * 60'000));
        }
        FileVersionHistory::snapshot(doc, "c", VersionEntry::Kind::autosave,
                                     utcAt(now - 7 * 24 * hour - 2 * hour));
        FileVersionHistory::snapshot(doc, "c", VersionEntry::Kind::autosave,
                                     utcAt(now - 7 * 24 * hour - 3 * hour));
        FileVersionHistory::snapshot(doc, "d", VersionEntry::Kind::autosave,
                                     utcAt(now - 60 * 24 * hour));
        FileVersionHistory::snapshot(doc, "m", VersionEntry::Kind::manual,
                                     utcAt(now - 60 * 24 * hour));
        FileVersionHistory::AutosaveRetention retention;
        retention.keepRecent = 3;
        // Kept: the newest 3; of the rest, one per hour (the 4th and 5th share the hour, the 10 h
        // group one), one per day a week ago, none two months ago; the manual one stays.
        QCOMPARE(FileVersionHistory::pruneAutosaves(doc, utcAt(now), retention), 1 + 2 + 1 + 1);
        const auto list = FileVersionHistory::entries(doc);
        QCOMPARE(list.size(), std::size_t(3 + 1 + 1 + 1 + 1));
        QCOMPARE(list.back().kind, VersionEntry::Kind::manual);
        QCOMPARE(FileVersionHistory::pruneAutosaves(doc, utcAt(now), retention), 0);
    }

    // Telling which version the document holds reads the document and at most
    // maximumReadBytes of versions in all, however many versions there are and however large:
    // hundreds none of which is the document, a few as large as any file the history reads,
    // a hundred of the document's own size (each of which must be compared).
    void tellingTheCurrentVersionReadsABoundedAmount_data() {
        QTest::addColumn<QString>("document");  // "small", "long" (1 MiB) or "largest"
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("versionBytes");  // 0: the document's size
        QTest::newRow("400 versions, none the document") << "small" << 400 << qint64(256 * 1024);
        QTest::newRow("versions as large as any") << "largest" << 3 << qint64(0);
        QTest::newRow("100 versions the document's size") << "long" << 100 << qint64(0);
    }
    void tellingTheCurrentVersionReadsABoundedAmount() {
        QFETCH(QString, document);
        QFETCH(int, count);
        QFETCH(qint64, versionBytes);
        QTemporaryDir dir;
        const QString doc = dir.filePath(QStringLiteral("Pilot.fol"));
        if (document == QLatin1String("largest")) {
            // Sparse files: no disk is spent on them.
            QFile file(doc);
            QVERIFY(file.open(QIODevice::WriteOnly) &&
                    file.resize(FileVersionHistory::maximumReadBytes));
        } else {
            CompleteScriptData current;
            current.script.id = QStringLiteral("now");
            ScriptElement line;
            line.type = ElementType::action;
            line.content = QString(document == QLatin1String("long") ? 1024 * 1024 : 10, u'x');
            current.script.elements = {line};
            FileMetadata metadata;
            metadata.projectId = QStringLiteral("P");
            writeFile(doc, *FolFile(1, current, {}, metadata).encode());
        }
        const qint64 documentBytes = QFileInfo(doc).size();
        const qint64 size = versionBytes > 0 ? versionBytes : documentBytes;
        const QString folder = *FileVersionHistory::ensureVersionsDir(doc);
        for (int i = 0; i < count; ++i) {
            QFile version(folder + QLatin1Char('/') +
                          FileVersionHistory::versionFileName(doc, utcAt(1000 + i),
                                                              VersionEntry::Kind::autosave));
            // Zeros but for the last byte: of the document's size, yet not its bytes.
            QVERIFY(version.open(QIODevice::WriteOnly) && version.resize(size - 1) &&
                    version.seek(size - 1) && version.write("v", 1) == 1);
        }
        const std::vector<VersionEntry> entries = FileVersionHistory::entries(doc);
        QCOMPARE(entries.size(), std::size_t(count));
        const qint64 before = testsupport::bytesReadByThisThread();
        QVERIFY(before >= 0);
        QCOMPARE(FileVersionHistory::currentVersion(doc, entries), std::optional<std::size_t>());
        const qint64 read = testsupport::bytesReadByThisThread() - before;
        QVERIFY2(read <= documentBytes + FileVersionHistory::maximumReadBytes + 1024 * 1024,
                 qPrintable(QStringLiteral("%1 bytes read").arg(read)));
    }

    // Where the document's versions folder or ".vivevod-versions" is a link, every operation
    // leaves it and what it points to alone (here a folder of the writer's own, holding files
    // named as versions and as an interrupted write's leftovers): nothing is listed, written,
    // compressed, thinned or cleaned up through it, and a restore stops before touching the
    // document.
    void everyOperationLeavesALinkedVersionsFolderAlone_data() {
        QTest::addColumn<bool>("root");  // ".vivevod-versions" is the link, else "<stem>"
        QTest::newRow("the document's versions folder") << false;
        QTest::newRow(".vivevod-versions") << true;
    }
    void everyOperationLeavesALinkedVersionsFolderAlone() {
        QFETCH(bool, root);
        QTemporaryDir dir;
        const QString doc = dir.filePath(QStringLiteral("Pilot.fol"));
        const QByteArray current = versionedProject(QStringLiteral("now"));
        writeFile(doc, current);
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        const QString mine = elsewhere + QStringLiteral("/Pilot");
        QVERIFY(QDir().mkpath(mine));
        QStringList names;
        for (int i = 0; i < 30; ++i) {
            names << FileVersionHistory::versionFileName(doc, utcAt(1000 + i * 60'000),
                                                         VersionEntry::Kind::autosave);
        }
        // What an interrupted write of the first left.
        names << QFileInfo(AtomicFileWriter::stagingPath(mine + QLatin1Char('/') + names.first()))
                     .fileName();
        for (const QString& name : names) {
            writeFile(mine + QLatin1Char('/') + name, versionedProject(QStringLiteral("mine")));
        }
        const QString link = root ? dir.filePath(QStringLiteral(".vivevod-versions"))
                                  : FileVersionHistory::versionsDir(doc);
        QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
        QVERIFY(QFile::link(root ? elsewhere : mine, link));
        const auto untouched = [&] {
            QStringList found = QDir(mine).entryList(QDir::Files | QDir::Hidden);
            found.sort();
            QStringList expected = names;
            expected.sort();
            if (found != expected) {
                return false;
            }
            return std::all_of(names.begin(), names.end(), [&](const QString& name) {
                return readAll(mine + QLatin1Char('/') + name) ==
                       versionedProject(QStringLiteral("mine"));
            });
        };

        QCOMPARE(FileVersionHistory::leftAloneLink(doc), std::optional<QString>(link));
        QVERIFY(FileVersionHistory::leftAloneMessage(link).contains(link));
        QCOMPARE(FileVersionHistory::ensureVersionsDir(doc), std::optional<QString>());
        QVERIFY(FileVersionHistory::entries(doc).empty());
        QCOMPARE(FileVersionHistory::snapshot(doc, "saved", VersionEntry::Kind::manual,
                                              utcAt(999'000'000)),
                 std::optional<QString>());
        QCOMPARE(FileVersionHistory::pruneAutosaves(doc, utcAt(1000LL * 24 * 3'600'000)), 0);
        QCOMPARE(FileVersionHistory::compress(doc, 1), 0);
        QCOMPARE(FileVersionHistory::removeLeftovers(doc), 0);
        const VersionEntry listedBefore{mine + QLatin1Char('/') + names.first(), utcAt(1000),
                                        VersionEntry::Kind::autosave, 10};
        const auto restored = FileVersionHistory::restore(listedBefore, doc, current);
        QVERIFY(!restored);
        QCOMPARE(restored.error(), FileVersionHistory::RestoreFailure::beforeRestoreNotWritten);
        QCOMPARE(readAll(doc), current);
        QVERIFY(untouched());
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // The versions folder (or ".vivevod-versions") swapped for a link and back, over and over,
    // by another program while the writer saves, autosaves are thinned and the history is
    // compressed: whatever moment a swap comes at, nothing is written, thinned or compressed in
    // the folder the link points to. The swaps run in a thread of their own as fast as they can,
    // so that many land between a look at the folder and an act in it: before the history held
    // its folder open, most rounds wrote into the link's folder or removed files from it.
    void aFolderSwappedForALinkMidwayRedirectsNothing_data() {
        QTest::addColumn<bool>("root");  // ".vivevod-versions" is swapped, else "<stem>"
        QTest::newRow("the document's versions folder") << false;
        QTest::newRow(".vivevod-versions") << true;
    }
    void aFolderSwappedForALinkMidwayRedirectsNothing() {
        QFETCH(bool, root);
        QTemporaryDir dir;
        const QString doc = dir.filePath(QStringLiteral("Pilot.fol"));
        writeFile(doc, versionedProject(QStringLiteral("now")));
        // The writer's other folder, holding files named as this script's versions.
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        const QString mine = elsewhere + QStringLiteral("/Pilot");
        QVERIFY(QDir().mkpath(mine));
        QStringList names;
        for (int i = 0; i < 50; ++i) {
            names << FileVersionHistory::versionFileName(doc, utcAt(1000 + i * 60'000),
                                                         VersionEntry::Kind::autosave);
            writeFile(mine + QLatin1Char('/') + names.last(), "mine");
        }
        names.sort();
        QVERIFY(FileVersionHistory::ensureVersionsDir(doc));
        // The swapped name and, beside it, the link it trades places with.
        const QString holder =
            root ? dir.path() : dir.filePath(QStringLiteral(".vivevod-versions"));
        const QByteArray swapped = root ? QByteArray(".vivevod-versions") : QByteArray("Pilot");
        QVERIFY(QFile::link(root ? elsewhere : mine,
                            holder + QLatin1Char('/') + QString::fromLatin1(swapped + ".swap")));
        const int holderFd = ::open(QFile::encodeName(holder).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(holderFd >= 0);
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        std::thread swapper([&] {
            const QByteArray other = swapped + ".swap";
            while (!stop.load()) {
                if (::renameat2(holderFd, swapped.constData(), holderFd, other.constData(),
                                RENAME_EXCHANGE) == 0) {
                    ++swaps;
                }
            }
        });

        const qint64 day = 24LL * 3'600'000;
        const qint64 now = 400 * day;
        FileVersionHistory::AutosaveRetention retention;
        retention.keepRecent = 2;
        for (int round = 0; round < 200; ++round) {
            for (int save = 0; save < 3; ++save) {
                FileVersionHistory::snapshot(doc, "saved", VersionEntry::Kind::autosave,
                                             utcAt(now - (round * 3 + save) * 60'000));
            }
            FileVersionHistory::pruneAutosaves(doc, utcAt(now), retention);
            if (round % 10 == 9) {
                FileVersionHistory::compress(doc, 1);
            }
        }
        stop = true;
        swapper.join();
        ::close(holderFd);
        QVERIFY(swaps.load() > 0);
        QStringList found = QDir(mine).entryList(QDir::Files | QDir::Hidden | QDir::System);
        found.sort();
        QCOMPARE(found, names);
        for (const QString& name : names) {
            QCOMPARE(readAll(mine + QLatin1Char('/') + name), QByteArray("mine"));
        }
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("Pilot")});
    }

    // A link where a version is written is replaced by the version, what it points to left as
    // it was; a link in the versions folder is no version, and compressing leaves it.
    void aLinkWhereAVersionGoesIsReplacedNotWrittenThrough() {
        QTemporaryDir dir;
        const QString doc = dir.filePath(QStringLiteral("Pilot.fol"));
        writeFile(doc, "current");
        const QString mine = dir.filePath(QStringLiteral("mine.fol"));
        writeFile(mine, "mine");
        const QString folder = *FileVersionHistory::ensureVersionsDir(doc);
        const QString at =
            folder + QLatin1Char('/') +
            FileVersionHistory::versionFileName(doc, utcAt(5000), VersionEntry::Kind::manual);
        QVERIFY(QFile::link(mine, at));
        const QString other =
            folder + QLatin1Char('/') +
            FileVersionHistory::versionFileName(doc, utcAt(9000), VersionEntry::Kind::autosave);
        QVERIFY(QFile::link(mine, other));
        QCOMPARE(
            FileVersionHistory::snapshot(doc, "saved", VersionEntry::Kind::manual, utcAt(5000)),
            std::optional<QString>(at));
        QVERIFY(!QFileInfo(at).isSymLink());
        QCOMPARE(readAll(at), QByteArray("saved"));
        QCOMPARE(readAll(mine), QByteArray("mine"));
        FileVersionHistory::snapshot(doc, "older", VersionEntry::Kind::manual, utcAt(1000));
        QCOMPARE(FileVersionHistory::entries(doc).size(), std::size_t(2));
        QCOMPARE(FileVersionHistory::compress(doc, 0), 2);
        QVERIFY(QFileInfo(other).isSymLink());
        QCOMPARE(readAll(mine), QByteArray("mine"));
    }

    void atomicWritesKeepPermissionsFollowLinksAndCleanUp() {
        QTemporaryDir dir;
        const QString doc = dir.filePath(QStringLiteral("a.fol"));
        writeFile(doc, "old");
        QFile::setPermissions(doc, QFile::ReadOwner | QFile::WriteOwner);
        // Leftovers of an interrupted write, and a stranger that merely looks similar.
        writeFile(AtomicFileWriter::stagingPath(doc), "x");
        writeFile(AtomicFileWriter::stagingPath(doc) + QStringLiteral(".Ab3dE9"), "x");
        writeFile(dir.filePath(QStringLiteral("a.fol.backup")), "mine");
        QVERIFY(AtomicFileWriter::write(doc, "new"));
        QCOMPARE(readAll(doc), QByteArray("new"));
        QCOMPARE(QFile::permissions(doc),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("a.fol"), QStringLiteral("a.fol.backup")}));

        const QString link = dir.filePath(QStringLiteral("link.fol"));
        QVERIFY(QFile::link(doc, link));
        QVERIFY(AtomicFileWriter::write(link, "through"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(doc), QByteArray("through"));
    }

    void aFailedWriteLeavesTheOldFile() {
        QTemporaryDir dir;
        const QString doc = dir.filePath(QStringLiteral("a.fol"));
        writeFile(doc, "old");
        // A folder where the staging file would go: nothing can be written there.
        QVERIFY(QDir().mkpath(AtomicFileWriter::stagingPath(doc)));
        const auto written = AtomicFileWriter::write(doc, "new");
        QVERIFY(!written);
        QCOMPARE(readAll(doc), QByteArray("old"));
        const auto missing =
            AtomicFileWriter::write(dir.filePath(QStringLiteral("no/such.fol")), "x");
        QVERIFY(!missing);
        QCOMPARE(missing.error().kind, AtomicFileWriter::Error::Kind::cannotCreate);
    }
};

VIVEVOD_REGISTER_TEST(FileVersionHistoryTest);

#include "FileVersionHistoryTest.moc"

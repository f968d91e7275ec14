#include "documents/AtomicFileWriter.h"
#include "documents/FileVersionHistory.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QDateTime at(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

}  // namespace

class FileVersionHistoryTest : public QObject {
    Q_OBJECT

  private slots:
    void namesAndFolder() {
        QCOMPARE(FileVersionHistory::versionFileName(QStringLiteral("/d/Act One.fol"), at(250),
                                                     VersionEntry::Kind::manual),
                 QStringLiteral("Act One.250.manual.fol"));
        QCOMPARE(FileVersionHistory::versionsDir(QStringLiteral("/d/My.Pilot.fol")),
                 QStringLiteral("/d/.vivevod-versions/My.Pilot"));
        QCOMPARE(FileVersionHistory::versionFileName(QStringLiteral("/d/x.fol"), at(-5),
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
            FileVersionHistory::snapshot(doc, "one", VersionEntry::Kind::manual, at(1000));
        QVERIFY(v1);
        FileVersionHistory::snapshot(doc, "two", VersionEntry::Kind::autosave, at(3000));
        // Same kind and millisecond: the second replaces the first.
        FileVersionHistory::snapshot(doc, "two!", VersionEntry::Kind::autosave, at(3000));
        // Strangers in the folder are neither listed nor compressed away.
        const QString folder = FileVersionHistory::versionsDir(doc);
        writeFile(folder + QStringLiteral("/notes.txt"), "keep");
        writeFile(folder + QStringLiteral("/Pilot 2.5.manual.fol"), "keep");
        auto list = FileVersionHistory::entries(doc);
        QCOMPARE(list.size(), std::size_t(2));
        QCOMPARE(list[0].timestamp.toMSecsSinceEpoch(), 3000);
        QCOMPARE(list[0].bytes, 4);
        QCOMPARE(readAll(list[0].fileURL), QByteArray("two!"));

        QVERIFY(FileVersionHistory::restore(list[1], doc, "current"));
        QCOMPARE(readAll(doc), QByteArray("one"));
        list = FileVersionHistory::entries(doc);
        QCOMPARE(list.size(), std::size_t(3));
        QCOMPARE(list[0].kind, VersionEntry::Kind::beforeRestore);
        QCOMPARE(readAll(list[0].fileURL), QByteArray("current"));

        QCOMPARE(FileVersionHistory::compress(doc, 1), 2);
        QCOMPARE(FileVersionHistory::entries(doc).size(), std::size_t(1));
        QVERIFY(QFile::exists(folder + QStringLiteral("/notes.txt")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/Pilot 2.5.manual.fol")));
        QCOMPARE(FileVersionHistory::compress(doc, -3), 1);

        // A restore whose version went missing leaves the document as it was.
        QVERIFY(!FileVersionHistory::restore(list[0], doc, "one"));
        QCOMPARE(readAll(doc), QByteArray("one"));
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

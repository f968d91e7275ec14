/*
 * Checks that ScreenplayFontCache::ensure turns source files into a folder of patched copies,
 * reuses that folder while nothing has changed, and returns nothing if it cannot deliver a whole
 * set. Plain text files stand in for fonts, and the patch is a lambda that counts its calls, so
 * the tests can tell a reused set from a new one. Sources have to be written before ensure is
 * called; everything happens inside a temporary folder that goes away with the fixture.
 */
#include "renderkit/ScreenplayFontCache.h"
#include "support/TestRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

// Replaces any earlier content. The file is closed on return, so the bytes are there for the next
// reader.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, which fails any comparison with expected bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two "font files" and a patch that upper-cases them and counts its calls.
struct FontCacheFixture {
    QTemporaryDir dir;
    // Total over all calls to ensure on this fixture, so a reused set leaves it unchanged.
    int patches = 0;

    // Not created here: ensure has to make the folder itself.
    QString root() const { return dir.filePath(QStringLiteral("cache")); }
    QString source(int i) const { return dir.filePath(QStringLiteral("face%1.otf").arg(i)); }

    std::vector<ScreenplayFontCache::Source> sources() {
        std::vector<ScreenplayFontCache::Source> list;
        for (int i = 0; i < 2; ++i) {
            list.push_back({source(i), QStringLiteral("Copy%1.otf").arg(i),
                            [this](const QByteArray& original) -> std::optional<QByteArray> {
                                // Counted before the refusal below, so refused files count too.
                                ++patches;
                                if (original.startsWith("bad")) {
                                    return std::nullopt;
                                }
                                // Same length as the input but different bytes, so a patched copy
                                // cannot be mistaken for its source.
                                return original.toUpper();
                            }});
        }
        return list;
    }
    std::optional<ScreenplayFontCache::Set> ensure(int version = 1) {
        return ScreenplayFontCache::ensure(root(), QStringLiteral("test"), version, sources());
    }
};

}  // namespace

class ScreenplayFontCacheTest : public QObject {
    Q_OBJECT

  private slots:
    void patchesOnceThenReadsTheCopies() {
        FontCacheFixture f;
        QVERIFY(writeFile(f.source(0), "regular") && writeFile(f.source(1), "bold"));
        const auto made = f.ensure();
        QVERIFY(made);
        // One call for each of the two sources.
        QCOMPARE(f.patches, 2);
        QCOMPARE(made->files.size(), 2);
        QCOMPARE(readFile(made->files[0]), QByteArray("REGULAR"));
        QCOMPARE(readFile(made->files[1]), QByteArray("BOLD"));
        QVERIFY(made->folder.startsWith(f.root() + QStringLiteral("/test-")));
        // Nothing is left beside the set.
        QCOMPARE(
            QDir(f.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
            1);

        const auto again = f.ensure();
        QVERIFY(again);
        // Still 2: the second call found the set and did not patch again.
        QCOMPARE(f.patches, 2);
        QCOMPARE(again->folder, made->folder);
        QCOMPARE(again->files, made->files);
    }

    void aChangedSourceOrPatchGivesANewSet() {
        FontCacheFixture f;
        QVERIFY(writeFile(f.source(0), "regular") && writeFile(f.source(1), "bold"));
        const auto first = f.ensure();
        QVERIFY(first);
        // Same size, later modification time.
        QVERIFY(writeFile(f.source(1), "BOLD"));
        QFile source(f.source(1));
        // ReadWrite keeps the content, and Qt needs the file open to set its time. A minute ahead
        // is a clear difference even where file times are coarse.
        QVERIFY(source.open(QIODevice::ReadWrite));
        QVERIFY(source.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                   QFileDevice::FileModificationTime));
        source.close();
        const auto second = f.ensure();
        QVERIFY(second);
        QVERIFY(second->folder != first->folder);
        // Both sources are patched again although one changed: 2 + 2.
        QCOMPARE(f.patches, 4);
        // The files are untouched here; the higher patch version alone leads to another folder.
        const auto third = f.ensure(2);
        QVERIFY(third);
        QVERIFY(third->folder != second->folder);
    }

    void aDamagedSetIsNotUsedAndIsMadeAgain_data() {
        QTest::addColumn<int>("damage");
        QTest::newRow("copy changed") << 0;
        QTest::newRow("copy truncated") << 1;
        QTest::newRow("copy missing") << 2;
        QTest::newRow("manifest missing") << 3;
    }
    void aDamagedSetIsNotUsedAndIsMadeAgain() {
        QFETCH(int, damage);
        FontCacheFixture f;
        QVERIFY(writeFile(f.source(0), "regular") && writeFile(f.source(1), "bold"));
        const auto made = f.ensure();
        QVERIFY(made);
        switch (damage) {
            case 0:
                // As long as BOLD, so comparing sizes would not reveal it.
                QVERIFY(writeFile(made->files[1], "BOLT"));
                break;
            case 1:
                QVERIFY(writeFile(made->files[1], "BO"));
                break;
            case 2:
                QVERIFY(QFile::remove(made->files[1]));
                break;
            default:
                QVERIFY(QFile::remove(made->folder + QStringLiteral("/manifest")));
                break;
        }
        // The call that finds the damage returns nothing and removes the folder; the next call
        // builds the set afresh.
        QVERIFY(!f.ensure());
        QVERIFY(!QFileInfo::exists(made->folder));
        const auto remade = f.ensure();
        QVERIFY(remade);
        // Sources and version are the same as before, so the folder name is too.
        QCOMPARE(remade->folder, made->folder);
        QCOMPARE(readFile(remade->files[1]), QByteArray("BOLD"));
    }

    void nothingWhenASetCannotBeMade() {
        FontCacheFixture f;
        QVERIFY(writeFile(f.source(0), "regular"));
        // A missing source.
        QVERIFY(!f.ensure());
        // A source the patch refuses.
        QVERIFY(writeFile(f.source(1), "bad"));
        // The first source can be patched, but one refusal is enough to give up the whole set.
        QVERIFY(!f.ensure());
        // Nothing half-made is left.
        QCOMPARE(QDir(f.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        // A root that cannot be a folder.
        QVERIFY(writeFile(f.source(1), "bold"));
        const QString file = f.dir.filePath(QStringLiteral("a-file"));
        QVERIFY(writeFile(file, "a file"));
        // A regular file stands where the root folder should be, so no set can be created below
        // it.
        QVERIFY(!ScreenplayFontCache::ensure(file, QStringLiteral("test"), 1, f.sources()));
        QVERIFY(!ScreenplayFontCache::ensure(QString(), QStringLiteral("test"), 1, f.sources()));
        // The same sources work with a usable root, so the failures just above came from the root
        // and not from the files.
        QVERIFY(ScreenplayFontCache::ensure(f.root(), QStringLiteral("test"), 1, f.sources()));
    }
};

VIVEVOD_REGISTER_TEST(ScreenplayFontCacheTest);
#include "ScreenplayFontCacheTest.moc"

/*
 * Checks how script titles become file names and how files land on disk without replacing one
 * another. The name tests feed titles to SyncFileStore::safeBaseName and compare text; the disk
 * tests build a store in a temporary folder, write through it and read the result back. The
 * conflict copy tests hand a plan, from planFor or from the real policy, to SyncConflictCopyWriter
 * with the incoming bytes and the original's path, then inspect the placement, name and registry
 * key returned. A function ending in _data supplies the rows for the test of the same name. Tests
 * that touch the disk have a QTemporaryDir of their own, so they can run in any order.
 */
#include "DocSyncTestSupport.h"

#include "ConflictCopyNaming.h"
#include "SyncDecisionPolicy.h"
#include "docsync/SyncConflictCopies.h"
#include "docsync/SyncFileStore.h"
#include "support/TestRegistry.h"

#include <QTextBoundaryFinder>

#include <sys/stat.h>

using namespace vivevod;
using namespace vivevod::docsynctest;

namespace {

// Hidden files are listed too, so a dot-named leftover would still be counted. A folder that does
// not exist gives an empty list, the same as an empty one.
QStringList folderFiles(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// `text` repeated until it holds `count` user-perceived characters.
QString repeated(const char* text, int count) {
    // Whole units are added, so `count` is a minimum: "The Long Night " has 15 characters, and
    // asking for 100 gives 7 units, 105 characters. The text must not be empty, or the loop would
    // never end.
    const QString unit = QString::fromUtf8(text);
    QString out;
    while (sync::ConflictCopyNaming::characterCount(out) < count) {
        out += unit;
    }
    return out;
}

// Whether `part` is where `whole` begins, ending between two of its user-perceived characters.
bool startsAtWholeCharacters(const QString& whole, const QString& part) {
    if (!whole.startsWith(part)) {
        return false;
    }
    // The finder runs over `whole`, because the end of `part` taken alone would count as a
    // boundary. A family emoji of three people and two joiners is 8 UTF-16 units: its first 3
    // units are a prefix of it, yet position 3 lies inside one character and is refused.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, whole);
    graphemes.setPosition(part.size());
    return graphemes.isAtBoundary();
}

// The file name and the title differ on purpose: a copy beside the original takes `filename`,
// while one sent to the library folder is named after the title, "Pilot (copy)". "doc-1" comes
// back in the registry key of a payload that can't be decoded.
sync::ConflictCopyPlan planFor(const QString& filename) {
    return sync::ConflictCopyPlan{QStringLiteral("doc-1"), 4, filename,
                                  QStringLiteral("Pilot (copy)"), QStringLiteral("v1")};
}

}  // namespace

// The library folder store and the conflict copy writer: free names, safe names, no file written
// over another, nothing left in the staging folder.
class LibraryStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void safeBaseNames_data() {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("base");
        // A row's value must have exactly the column's type, so a bare literal would not do for
        // the optional title. The `base` column takes literals because Qt Test turns them into
        // QString.
        const auto t = [](const char* text) {
            return std::optional<QString>(QString::fromUtf8(text));
        };
        QTest::newRow("none") << std::optional<QString>() << "Untitled Screenplay";
        // Dots and blanks are stripped from both ends; when nothing remains, the name is the same
        // as for a missing title.
        QTest::newRow("blanks and dots") << t("  . . ") << "Untitled Screenplay";
        QTest::newRow("separators") << t("a/b:c\\d") << "a-b-c-d";
        QTest::newRow("controls and runs") << t("  One\tTwo\n  Three  ") << "One Two Three";
        QTest::newRow("leading dots") << t("..hidden") << "hidden";
        QTest::newRow("trailing dots") << t("Pilot. . ") << "Pilot";
        QTest::newRow("extension") << t("Pilot.FOL") << "Pilot";
        // The trailing dot has to go before the extension is looked for, otherwise ".fol" would
        // not be at the end and would stay in the name.
        QTest::newRow("extension then dot") << t("Pilot.fol.") << "Pilot";
        // Windows reserves device names in any letter case, and also when an extension follows,
        // hence "lpt1.notes". The added word makes the name usable while the title's own case is
        // kept. Only a single digit after COM or LPT is reserved, so "com10" passes unchanged, as
        // does "console", which merely begins with a reserved name.
        QTest::newRow("con") << t("con") << "con Script";
        QTest::newRow("NUL") << t("NUL") << "NUL Script";
        QTest::newRow("lpt1.notes") << t("lpt1.notes") << "lpt1.notes Script";
        QTest::newRow("com10") << t("com10") << "com10";
        QTest::newRow("console") << t("console") << "console";
        // Invisible or reordering characters are left out; the joiners emoji need stay.
        QTest::newRow("right-to-left override") << t("Pilot \u202Elof.exe") << "Pilot lof.exe";
        QTest::newRow("zero-width and bidi marks")
            << t("\u200BPi\u200Elot\u2066\uFEFF\u2069") << "Pilot";
        QTest::newRow("emoji joiner")
            << t("Family \U0001F468\u200D\U0001F469\u200D\U0001F467")
            << QString::fromUtf8("Family \U0001F468\u200D\U0001F469\u200D\U0001F467");
    }
    void safeBaseNames() {
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, base);
        QCOMPARE(SyncFileStore::safeBaseName(title), base);
    }

    // A long title is cut by characters until its decomposed form fits in 180 bytes; an accented
    // letter counts three bytes.
    void longTitlesFitInTheirBytes() {
        // 100 letters would need 300 bytes decomposed, and 60 need exactly 180. The expected value
        // holds the composed letter: decomposition is used for counting, not for the name itself.
        const QString accented = QString(100, QChar(0x00E9));  // é, 3 bytes decomposed
        const QString base = SyncFileStore::safeBaseName(accented);
        QCOMPARE(base, QString(60, QChar(0x00E9)));
        // The first 180 bytes are 179 letters and the space. The cut therefore leaves a blank at
        // the end, which must be trimmed after cutting, giving 179.
        const QString spaced = QString(179, QLatin1Char('a')) + QStringLiteral(" bcd");
        QCOMPARE(SyncFileStore::safeBaseName(spaced), QString(179, QLatin1Char('a')));
    }

    // A title's name takes no more bytes than a file system allows, counted as the file system
    // gets them: characters whose decomposition is shorter than what is written (KELVIN SIGN,
    // OHM SIGN) count what is written, and an accented letter still counts its decomposed form.
    void longTitlesFitWhatTheFileSystemTakes_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("kept");  // characters of the title in the name
        // KELVIN SIGN is 3 bytes in UTF-8 but decomposes to a 1-byte K. Counting only the
        // decomposed form would keep all 180, which is 540 bytes on disk; counting 3 bytes each
        // keeps 180 / 3 = 60. OHM SIGN is also 3 bytes, against 2 decomposed.
        QTest::newRow("kelvin signs") << QString(180, QChar(0x212A)) << 60;
        QTest::newRow("ohm signs") << QString(180, QChar(0x2126)) << 60;
        QTest::newRow("accented") << QString(100, QChar(0x00E9)) << 60;
        QTest::newRow("ascii") << QString(300, QLatin1Char('k')) << 180;
    }
    void longTitlesFitWhatTheFileSystemTakes() {
        QFETCH(QString, title);
        QFETCH(int, kept);
        const QString base = SyncFileStore::safeBaseName(title);
        // left() counts UTF-16 units, which equals characters here because the rows use only
        // characters of one unit each.
        QCOMPARE(base, title.left(kept));
        QTemporaryDir dir;
        const SyncFileStore store(dir.path());
        const auto written = store.writeUnique("bytes", title);
        // The error is asked for only when there is one, since the message may be evaluated even
        // when the check passes.
        QVERIFY2(written, qPrintable(written ? QString() : written.error().description()));
        QCOMPARE(QFileInfo(*written).fileName(), base + QStringLiteral(".fol"));
        QCOMPARE(readAll(*written), QByteArray("bytes"));
    }

    void uniqueNamesNeverOverwrite() {
        QTemporaryDir dir;
        const SyncFileStore store(dir.path());
        // No title and a blank title lead to the same base name, so the second write has to find
        // another one.
        const auto first = store.writeUnique("one", std::nullopt);
        const auto second = store.writeUnique("two", QStringLiteral("  "));
        QVERIFY(first && second);
        QCOMPARE(QFileInfo(*first).fileName(), QStringLiteral("Untitled Screenplay.fol"));
        QCOMPARE(QFileInfo(*second).fileName(), QStringLiteral("Untitled Screenplay 2.fol"));
        QCOMPARE(readAll(*first), QByteArray("one"));
        QCOMPARE(readAll(*second), QByteArray("two"));
        // Every numbered name taken: a random eight-character name follows.
        for (int n = 3; n <= 999; ++n) {
            QVERIFY(writeAll(QDir(store.libraryDirectory())
                                 .filePath(QStringLiteral("Untitled Screenplay %1.fol").arg(n)),
                             "x"));
        }
        const auto random = store.writeUnique("three", std::nullopt);
        QVERIFY(random);
        QVERIFY(QFileInfo(*random).fileName().contains(
            QRegularExpression(QStringLiteral("^Untitled Screenplay [0-9A-F]{8}\\.fol$"))));
        // A finished write must leave no staged file behind, whether it got a plain, a numbered or
        // a random name.
        QVERIFY(folderFiles(store.stagingDirectory()).isEmpty());

        // A free path only: an existing file is left alone and nothing stays staged.
        const auto occupied = store.writeNew("four", *first);
        QCOMPARE(occupied.error(), SyncFileStoreError::pathOccupied(*first));
        QCOMPARE(readAll(*first), QByteArray("one"));
        QVERIFY(folderFiles(store.stagingDirectory()).isEmpty());
    }

    void aFileInPlaceOfTheLibraryFails() {
        QTemporaryDir dir;
        // The store keeps its library under this name in the folder it is given, so a plain file
        // here blocks it. Building the store reports nothing; the failure shows up at the first
        // write.
        QVERIFY(writeAll(dir.filePath(QStringLiteral("Vivevod")), "not a folder"));
        const SyncFileStore store(dir.path());
        const auto written = store.writeUnique("one", QStringLiteral("Pilot"));
        QCOMPARE(written.error().kind, SyncFileStoreError::Kind::libraryUnavailable);
        QCOMPARE(written.error().description(),
                 QStringLiteral("Couldn't create ") + store.libraryDirectory() +
                     QStringLiteral(": a file (not a folder) already exists at this path"));
    }

    void discardingTouchesOnlyStagedFiles() {
        QTemporaryDir dir;
        const SyncFileStore store(dir.path());
        const auto staged = store.stage("bytes", dir.filePath("target.fol"));
        QVERIFY(staged);
        // One path has the right suffix but lies outside the staging folder, the other lies inside
        // it with the wrong suffix. Neither condition alone may be enough to delete a file.
        const QString outside = dir.filePath(QStringLiteral("keep.tmp"));
        const QString notTmp = QDir(store.stagingDirectory()).filePath(QStringLiteral("keep.fol"));
        QVERIFY(writeAll(outside, "k") && writeAll(notTmp, "k"));
        store.discardStaged(outside);
        store.discardStaged(notTmp);
        // This path begins with the staging folder's text but climbs out of it, so comparing
        // prefixes without resolving ".." would accept it.
        store.discardStaged(
            QDir(store.stagingDirectory()).filePath(QStringLiteral("../../keep.tmp")));
        QVERIFY(QFileInfo::exists(outside) && QFileInfo::exists(notTmp));
        store.discardStaged(*staged);
        QVERIFY(!QFileInfo::exists(*staged));
    }

    // Beside the original: the plan's name, then numbers between the base and the suffix.
    void conflictCopiesBesideTheOriginal() {
        QTemporaryDir dir;
        DocumentIdentityRegistry registry(dir.filePath("identity.json"));
        const QString folder = dir.filePath(QStringLiteral("Scripts"));
        const QString original = QDir(folder).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(original, encoded(testProject("P", "mine"))));
        // A fixed id maker makes the copy's new project id predictable.
        const SyncConflictCopyWriter writer{SyncFileStore(dir.filePath("Documents")), &registry,
                                            [] { return QStringLiteral("NEW-ID"); }};
        const QString name =
            QStringLiteral("Pilot (conflicted copy from Studio Mac, 3 Mar 2025 at 10.15.00).fol");
        // The incoming project carries a binding to doc-1 so that the test can see it removed. A
        // copy that kept it would claim to be the same synced document as the original.
        const QByteArray theirs = encoded(testProject("P", "theirs", QStringLiteral("Pilot"),
                                                      SyncBinding{"doc-1", 3, {}, {}, {}}));
        // The same plan is written twice, so the second write finds its name taken and has to
        // number it.
        const auto first = writer.write(planFor(name), theirs, original);
        const auto second = writer.write(planFor(name), theirs, original);
        QVERIFY(first && second);
        QCOMPARE(QFileInfo(first->url).fileName(), name);
        QCOMPARE(QFileInfo(second->url).fileName(),
                 QStringLiteral(
                     "Pilot 2 (conflicted copy from Studio Mac, 3 Mar 2025 at 10.15.00).fol"));
        QCOMPARE(first->placement, WrittenConflictCopy::Placement::besideOriginal);
        const auto copy = readProjectAt(first->url);
        QCOMPARE(copy->metadata.projectId, QStringLiteral("NEW-ID"));
        QVERIFY(!copy->metadata.sync);
        QCOMPARE(copy->current.script.metadata.title,
                 std::optional<QString>(QStringLiteral("Pilot (copy)")));
        QCOMPARE(first->registryKey, QStringLiteral("NEW-ID"));
        QCOMPARE(readProjectAt(original)->current.logline,
                 std::optional<QString>(QStringLiteral("mine")));

        // An unreadable payload is kept byte for byte under a key of its own.
        const auto raw = writer.write(planFor(QStringLiteral("Notes")), "not json", original);
        QVERIFY(raw);
        QCOMPARE(QFileInfo(raw->url).fileName(), QStringLiteral("Notes"));
        QCOMPARE(readAll(raw->url), QByteArray("not json"));
        QVERIFY(raw->decodeFailed && !raw->projectId);
        QVERIFY(raw->registryKey.startsWith(QStringLiteral("conflictcopy:doc-1:")));
        QCOMPARE(registry.url(raw->registryKey), std::optional<QString>(raw->url));
    }

    // However long the script's name and whatever its script, every copy beside it gets a name
    // of its own within what a file system takes, numbered between its stem and its suffix, the
    // stem cut only between whole characters.
    void everyCopyHasANameOfItsOwn_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("device");
        const QString studio = QStringLiteral("Studio Mac");
        QTest::newRow("short") << QStringLiteral("Pilot.fol") << studio;
        // The lengths run from names that leave room for the conflict suffix to names that nearly
        // fill the limit: 240 characters plus ".fol" is 244 bytes, so the stem must be cut.
        for (const int length : {100, 140, 150, 160, 200, 240}) {
            QTest::addRow("ASCII, %d characters", length)
                << repeated("The Long Night ", length) + QStringLiteral(".fol") << studio;
        }
        QTest::newRow("Cyrillic") << repeated("Долгая ночь ", 120) + QStringLiteral(".fol")
                                  << studio;
        QTest::newRow("Japanese") << repeated("長い夜の脚本", 78) + QStringLiteral(".fol")
                                  << studio;
        // The 5 syllables are 15 bytes as written but 13 jamo, 39 bytes, when decomposed. The
        // 60-character stem thus goes from 180 bytes to 468, and a limit checked on only one form
        // would miss the difference.
        QTest::newRow("Hangul, longer decomposed")
            << repeated("긴밤의대본", 60) + QStringLiteral(".fol") << studio;
        QTest::newRow("accents, longer decomposed")
            << repeated("été ", 120) + QStringLiteral(".fol") << studio;
        // One family is a single character of 18 bytes, so 13 of them make 234 bytes and the stem
        // can shrink only in steps of 18.
        QTest::newRow("emoji families")
            << repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467", 13) + QStringLiteral(".fol")
            << studio;
        // Each flag is a pair of code points. A cut between the two is valid UTF-16 but leaves
        // half a flag, which only the whole-character check notices.
        QTest::newRow("flags") << repeated("\U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5", 30) +
                                      QStringLiteral(".fol")
                               << studio;
        // Here the device name inside the suffix is long as well, so stem and suffix compete for
        // the same bytes.
        QTest::newRow("long device name") << repeated("Scène ", 90) + QStringLiteral(".fol")
                                          << repeated("Écritoire de Mme Dupont ", 60);
        QTest::newRow("no extension") << repeated("Draft ", 200) << studio;
    }
    void everyCopyHasANameOfItsOwn() {
        QFETCH(QString, script);
        QFETCH(QString, device);
        namespace N = sync::ConflictCopyNaming;
        QTemporaryDir dir;
        DocumentIdentityRegistry registry(dir.filePath("identity.json"));
        const QString folder = dir.filePath(QStringLiteral("Scripts"));
        const QString original = QDir(folder).filePath(script);
        QVERIFY(writeAll(original, encoded(testProject("P", "mine"))));
        const SyncConflictCopyWriter writer{
            SyncFileStore(dir.filePath("Documents")), &registry, {}};
        // The real policy makes the plan, so its own shortening is tested together with the
        // writer's numbering. The fixed time, zone and locale keep the suffix the same on every
        // machine.
        const sync::ConflictCopyPlan plan = sync::ConflictCopyPolicy::plan(
            QStringLiteral("doc-1"), script, 4, QStringLiteral("v1"), device,
            QDateTime(QDate(2025, 3, 5), QTime(14, 3, 9), QTimeZone::utc()), QTimeZone::utc(),
            QStringLiteral("en_US_POSIX"));
        const QByteArray theirs = encoded(testProject("P", "theirs"));
        // The expected stem goes through the naming helpers first, because the copy's stem is
        // compared with the cleaned script name and not the raw one.
        const QString scriptStem =
            N::sanitizedStem(N::strippingConflictSuffix(N::splitExtension(script).first));

        QStringList names;
        // The plan stays the same for all four writes, so each later one meets the names already
        // taken. The first copy has no number; the others end in 2, 3 and 4.
        for (int copy = 1; copy <= 4; ++copy) {
            const auto written = writer.write(plan, theirs, original);
            QVERIFY2(written, qPrintable(written ? QString() : written.error().description()));
            QCOMPARE(written->placement, WrittenConflictCopy::Placement::besideOriginal);
            const QString name = QFileInfo(written->url).fileName();
            QVERIFY2(!names.contains(name), qPrintable(name));
            names << name;
            // A cut through a surrogate pair would leave a lone half and fail here.
            QVERIFY(name.isValidUtf16());
            // Two measures must hold: the naming code's own byte count, and the plain UTF-8 size
            // against the usual limit of 255.
            QVERIFY2(N::nameByteLength(name) <= N::maxFilenameUTF8Bytes, qPrintable(name));
            QVERIFY(name.toUtf8().size() <= 255);
            QVERIFY(N::characterCount(name) <= N::maxFilenameCharacters);
            // Its conflict suffix, its number, and a stem that is the script's, cut whole.
            const auto [stem, extension] = N::splitExtension(name);
            QCOMPARE(extension, N::splitExtension(script).second);
            QVERIFY2(N::hasConflictSuffix(stem), qPrintable(name));
            QString base = N::strippingConflictSuffix(stem);
            if (copy > 1) {
                // With the suffix stripped, "Pilot 2 (conflicted copy …)" becomes "Pilot 2";
                // taking off " 2" leaves the stem to compare with the script's.
                const QString number = QLatin1Char(' ') + QString::number(copy);
                QVERIFY2(base.endsWith(number), qPrintable(name));
                base.chop(number.size());
            }
            QVERIFY2(startsAtWholeCharacters(scriptStem, base), qPrintable(name));
        }
        // The original and four copies: nothing was replaced, and no temporary file stayed beside
        // them.
        QCOMPARE(folderFiles(folder).size(), 5);
    }

    // No original anywhere, or a folder this process cannot write: the library folder keeps it.
    void conflictCopiesWithoutAWritableFolderGoToTheLibrary() {
        QTemporaryDir dir;
        DocumentIdentityRegistry registry(dir.filePath("identity.json"));
        const SyncConflictCopyWriter writer{
            SyncFileStore(dir.filePath("Documents")), &registry, {}};
        const QByteArray theirs = encoded(testProject("P", "theirs"));
        // The original's folder does not exist, so there is nowhere beside it to write. The
        // library name comes from the plan's title, not from its file name.
        const auto homeless = writer.write(planFor(QStringLiteral("Pilot.fol")), theirs,
                                           QStringLiteral("/nonexistent/Pilot.fol"));
        QVERIFY(homeless);
        QCOMPARE(homeless->placement, WrittenConflictCopy::Placement::library);
        QCOMPARE(QFileInfo(homeless->url).fileName(), QStringLiteral("Pilot (copy).fol"));

        const QString folder = dir.filePath(QStringLiteral("ReadOnly"));
        const QString original = QDir(folder).filePath(QStringLiteral("Pilot.fol"));
        QVERIFY(writeAll(original, encoded(testProject("P", "mine"))));
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        // Root can write despite the folder's mode, so the case can't be set up there. The mode is
        // put back before QSKIP, which leaves the function, because the temporary folder could not
        // be cleaned up otherwise.
        if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) {
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            QSKIP("run with rights that write anyway (root)");
        }
        // The mode is restored right after this write and before any check, since a failing check
        // returns at once.
        const auto moved = writer.write(planFor(QStringLiteral("Pilot.fol")), theirs, original);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QVERIFY(moved);
        QCOMPARE(moved->placement, WrittenConflictCopy::Placement::library);
        QCOMPARE(QFileInfo(moved->url).absolutePath(),
                 SyncFileStore(dir.filePath("Documents")).libraryDirectory());
        // The refused attempt must leave nothing in the read-only folder besides the original.
        QCOMPARE(folderFiles(folder), QStringList{QStringLiteral("Pilot.fol")});
    }
};

// The .moc file is included after this because the Q_OBJECT class is defined in a .cpp file; its
// meta-object code, which Qt Test uses to find the slots, needs the full class definition.
VIVEVOD_REGISTER_TEST(LibraryStoreTest);
#include "LibraryStoreTest.moc"

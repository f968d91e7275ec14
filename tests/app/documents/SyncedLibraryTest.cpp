/*
 * Checks how SyncedLibraryPresentation::rows merges recent file URLs, registry entries and cloud
 * entries into one ordered, nested list. A table case fills the three sources, with real files in
 * a temporary folder, and says whether sync is on; the resulting rows are flattened to text by
 * describe and compared with the expected lines. File dates are set as offsets from one fixed
 * instant, so the expected order does not depend on when the test runs. A second test covers the
 * row fields that the text form leaves out.
 */
#include "DocumentsTestSupport.h"
#include "documents/SyncedLibraryPresentation.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <functional>

using namespace vivevod;
using namespace vivevod::documentstest;

namespace {

using Synced = DocumentIdentityRegistry::SyncedDocument;
using Cloud = SyncedLibraryPresentation::CloudEntry;

// Both sides of the merge are dated from this instant: files some minutes before it, cloud entries
// at it or some seconds before it. Moving it before 2025 would break the case that expects a file
// written at the start of 2025 to sort below one dated a minute before kBase.
const QDateTime kBase(QDate(2025, 6, 1), QTime(12, 0), QTimeZone::utc());

// One row as a line of text: title, where it lives, its id, its disambiguator, "copy" when it
// is a conflict copy, and its children indented beneath it.
void describe(const UnifiedDocumentRow& row, QStringList& lines, const QString& indent = {}) {
    // Indexed by the numeric value of row.location, so the names must stay in the order of the
    // enumerators. A location added there needs a name here, or the lookup reads past the array.
    static const char* const places[] = {"downloaded", "cloudOnly", "localOnly"};
    QStringList parts{row.title, QString::fromLatin1(places[int(row.location)])};
    // An absent value prints as "-", which keeps the id third and the disambiguator fourth in the
    // line.
    parts << (row.docId ? *row.docId : QStringLiteral("-"));
    parts << (row.disambiguator ? *row.disambiguator : QStringLiteral("-"));
    if (row.isConflictCopy) {
        parts << QStringLiteral("copy");
    }
    lines << indent + parts.join(QLatin1Char('|'));
    // Depth shows as indentation, two spaces a level, so an expected line that starts with two
    // spaces stands for a child of the nearest unindented line above it.
    for (const UnifiedDocumentRow& child : row.children) {
        describe(child, lines, indent + QStringLiteral("  "));
    }
}

QStringList describe(const std::vector<UnifiedDocumentRow>& rows) {
    QStringList lines;
    for (const UnifiedDocumentRow& row : rows) {
        describe(row, lines);
    }
    return lines;
}

// A folder of screenplay files with chosen modification dates.
struct Library {
    // Deleted with its contents when the Library goes out of scope, so the Library has to live
    // until the rows have been built from its files.
    QTemporaryDir dir;

    QString file(const QString& name, int minutesAgo) {
        const QString path = dir.filePath(name);
        // Names such as "one/Pilot.fol" lie in a subfolder that does not exist yet; for a plain
        // name the folder is already there and mkpath changes nothing.
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path);
        QFile f(path);
        // setFileTime works on an open file, and ReadWrite opens it without truncating. If the
        // open fails, the file keeps its creation time and the order expected by the case no
        // longer holds.
        if (f.open(QIODevice::ReadWrite)) {
            // With minutesAgo 5 the file is dated 11:55 UTC, five minutes before kBase; a larger
            // number means an older file and a lower place in the list.
            f.setFileTime(kBase.addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime);
        }
        return path;
    }
    // Recents are passed as URLs but registry entries hold plain paths, hence two helpers that
    // create the same kind of file.
    QUrl url(const QString& name, int minutesAgo) {
        return QUrl::fromLocalFile(file(name, minutesAgo));
    }
};

struct Case {
    const char* name;
    // Fills the sources; answers whether sync is on.
    std::function<bool(Library&, QList<QUrl>&, std::vector<Synced>&, std::vector<Cloud>&)> setup;
    // The lines as describe prints them. The comparison includes their order, so a case checks
    // sorting and nesting as well as content.
    QStringList expected;
};

}  // namespace

class SyncedLibraryTest : public QObject {
    Q_OBJECT

  private slots:
    void mergesTheThreeSources() {
        const std::vector<Case> cases{
            {"sync off: the recent files alone, copies still nested",
             [](Library& l, QList<QUrl>& recents, std::vector<Synced>& synced,
                std::vector<Cloud>& cloud) {
                 // The copy is the newer of the two, 1 minute against 5, and still goes beneath
                 // Pilot: nesting goes by name and not by date.
                 recents << l.url(QStringLiteral("Pilot.fol"), 5)
                         << l.url(QStringLiteral("Pilot (conflicted copy from Den).fol"), 1);
                 // This entry and the cloud one are there to be ignored. Were sync taken as on,
                 // "Other" and "Far" would show up as extra rows.
                 synced.push_back({QStringLiteral("doc_1"), l.file(QStringLiteral("Other.fol"), 2),
                                   QStringLiteral("Other"), DocumentOrigin::local, std::nullopt});
                 cloud.push_back({QStringLiteral("doc_2"), QStringLiteral("Far"), kBase});
                 return false;
             },
             {QStringLiteral("Pilot|localOnly|-|-"),
              QStringLiteral("  Pilot (conflicted copy from Den)|localOnly|-|-|copy")}},
            {"one file under several names is listed once, under its first name",
             [](Library& l, QList<QUrl>& recents, std::vector<Synced>&, std::vector<Cloud>&) {
                 const QString path = l.file(QStringLiteral("Draft.fol"), 3);
                 // The three recents reach one file by its own path, through a symbolic link and
                 // by a path with "./" in it. They must come down to the same key, and the title
                 // stays "Draft" because that URL comes first.
                 QFile::link(path, l.dir.filePath(QStringLiteral("link.fol")));
                 recents << QUrl::fromLocalFile(path)
                         << QUrl::fromLocalFile(l.dir.filePath(QStringLiteral("link.fol")))
                         << QUrl::fromLocalFile(l.dir.filePath(QStringLiteral("./Draft.fol")));
                 return true;
             },
             {QStringLiteral("Draft|localOnly|-|-")}},
            {"a recent synced file: downloaded, the cloud title, then the registry's",
             [](Library& l, QList<QUrl>& recents, std::vector<Synced>& synced,
                std::vector<Cloud>& cloud) {
                 // Creates the three files; the registry entries below name the same paths without
                 // writing them again. A recent and a registry entry for one path give a single
                 // row, which takes its id from the registry.
                 recents << l.url(QStringLiteral("a.fol"), 1) << l.url(QStringLiteral("b.fol"), 2)
                         << l.url(QStringLiteral("c.fol"), 3);
                 synced.push_back({QStringLiteral("doc_a"), l.dir.filePath(QStringLiteral("a.fol")),
                                   QStringLiteral("Registry A"), DocumentOrigin::local, 0.0});
                 synced.push_back({QStringLiteral("doc_b"), l.dir.filePath(QStringLiteral("b.fol")),
                                   QStringLiteral("Registry B"), DocumentOrigin::local, 0.0});
                 // A title of blanks counts as none. With no cloud entry for doc_c either, the row
                 // falls back to the file name without its suffix, "c".
                 synced.push_back({QStringLiteral("doc_c"), l.dir.filePath(QStringLiteral("c.fol")),
                                   QStringLiteral("  "), DocumentOrigin::local, 0.0});
                 // The cloud title wins over "Registry A" and is trimmed first, giving "Cloud A".
                 // The "\n" of doc_b is empty after trimming, so there the registry title is used.
                 cloud.push_back({QStringLiteral("doc_a"), QStringLiteral(" Cloud A "), kBase});
                 cloud.push_back({QStringLiteral("doc_b"), QStringLiteral("\n"), kBase});
                 return true;
             },
             {QStringLiteral("Cloud A|downloaded|doc_a|-"),
              QStringLiteral("Registry B|downloaded|doc_b|-"),
              QStringLiteral("c|downloaded|doc_c|-")}},
            {"synced files not among the recents: file date, else written-here time, else last",
             [](Library& l, QList<QUrl>&, std::vector<Synced>& synced, std::vector<Cloud>&) {
                 // The folder "gone" is not created, so there is no file date, and no written-here
                 // time is given either. The row is kept, still as downloaded, and goes last.
                 synced.push_back({QStringLiteral("doc_old"),
                                   l.dir.filePath(QStringLiteral("gone/Nowhere.fol")), std::nullopt,
                                   DocumentOrigin::local, std::nullopt});
                 // Written here at the start of 2025 (seconds since 2001-01-01).
                 synced.push_back({QStringLiteral("doc_mat"),
                                   l.dir.filePath(QStringLiteral("gone/Written.fol")),
                                   QStringLiteral("Written"), DocumentOrigin::local, 757382400.0});
                 // The one entry here whose file exists. Its date, 11:59 on 1 June 2025, is later
                 // than the start of 2025 and puts it first.
                 synced.push_back({QStringLiteral("doc_here"),
                                   l.file(QStringLiteral("Here.fol"), 1), std::nullopt,
                                   DocumentOrigin::local, std::nullopt});
                 return true;
             },
             {QStringLiteral("Here|downloaded|doc_here|-"),
              QStringLiteral("Written|downloaded|doc_mat|-"),
              QStringLiteral("Nowhere|downloaded|doc_old|-")}},
            {"cloud documents: once only, untitled ones named, the later entry of an id wins",
             [](Library& l, QList<QUrl>& recents, std::vector<Synced>& synced,
                std::vector<Cloud>& cloud) {
                 recents << l.url(QStringLiteral("Mine.fol"), 10);
                 synced.push_back({QStringLiteral("doc_mine"),
                                   l.dir.filePath(QStringLiteral("Mine.fol")), std::nullopt,
                                   DocumentOrigin::local, std::nullopt});
                 // The cloud date is kBase, yet the row stands below "New name" at kBase minus 60
                 // seconds: a document with a local file is placed by the file's date, here 10
                 // minutes before kBase.
                 cloud.push_back({QStringLiteral("doc_mine"), QStringLiteral("Mine"), kBase});
                 cloud.push_back({QStringLiteral("doc_x"), std::nullopt, kBase.addSecs(-3600)});
                 // The second doc_y entry wins by its position, although its date is a minute
                 // earlier than this one.
                 cloud.push_back({QStringLiteral("doc_y"), QStringLiteral("Old name"), kBase});
                 cloud.push_back(
                     {QStringLiteral("doc_y"), QStringLiteral("New name"), kBase.addSecs(-60)});
                 return true;
             },
             {QStringLiteral("New name|cloudOnly|doc_y|-"),
              QStringLiteral("Mine|downloaded|doc_mine|-"),
              QStringLiteral("Untitled Screenplay|cloudOnly|doc_x|-")}},
            {"conflict copies: nested under their base name, copies of copies too; orphans stay",
             [](Library& l, QList<QUrl>& recents, std::vector<Synced>&, std::vector<Cloud>& cloud) {
                 // "Pilot" keeps its own date, 10 minutes back, and so comes last of the top rows
                 // although its children are 3 and 4 minutes old. The doubly copied file goes
                 // straight under "Pilot", since no row has the name in between. "(revised)" is
                 // not a conflict suffix, so that file stays a row of its own.
                 recents << l.url(QStringLiteral("Pilot.fol"), 10)
                         << l.url(QStringLiteral("Pilot (conflicted copy from Studio Mac).fol"), 3)
                         << l.url(QStringLiteral("Pilot (conflicted copy from A) (conflicted copy "
                                                 "from B).fol"),
                                  4)
                         << l.url(QStringLiteral("Pilot (revised).fol"), 5)
                         << l.url(QStringLiteral("Lone (conflicted copy from Den).fol"), 6);
                 // A cloud title alone is enough to mark a conflict copy. No row is called "Far",
                 // so it stays at the top level, as "Lone" does.
                 cloud.push_back({QStringLiteral("doc_c"),
                                  QStringLiteral("Far (conflicted copy from Den)"),
                                  kBase.addSecs(-7 * 60)});
                 return true;
             },
             {QStringLiteral("Pilot (revised)|localOnly|-|-"),
              QStringLiteral("Lone (conflicted copy from Den)|localOnly|-|-|copy"),
              QStringLiteral("Far (conflicted copy from Den)|cloudOnly|doc_c|-|copy"),
              QStringLiteral("Pilot|localOnly|-|-"),
              QStringLiteral("  Pilot (conflicted copy from Studio Mac)|localOnly|-|-|copy"),
              QStringLiteral(
                  "  Pilot (conflicted copy from A) (conflicted copy from B)|localOnly|-|-|copy")}},
            {"colliding titles are told apart by file name; cloud rows count but get none",
             [](Library& l, QList<QUrl>& recents, std::vector<Synced>&, std::vector<Cloud>& cloud) {
                 // Titles collide without regard to case: "pilot" gets a disambiguator alongside
                 // the two "Pilot" rows. The disambiguator is the bare file name, so files of the
                 // same name in two folders show the same one.
                 recents << l.url(QStringLiteral("one/Pilot.fol"), 1)
                         << l.url(QStringLiteral("two/Pilot.fol"), 2)
                         << l.url(QStringLiteral("pilot.fountain"), 3)
                         << l.url(QStringLiteral("Finale.fol"), 5);
                 // This makes the single local "Finale" count as a collision and show its file
                 // name, while the cloud row keeps "-".
                 cloud.push_back({QStringLiteral("doc_f"), QStringLiteral("Finale"), kBase});
                 return true;
             },
             {QStringLiteral("Finale|cloudOnly|doc_f|-"),
              QStringLiteral("Pilot|localOnly|-|Pilot.fol"),
              QStringLiteral("Pilot|localOnly|-|Pilot.fol"),
              QStringLiteral("pilot|localOnly|-|pilot.fountain"),
              QStringLiteral("Finale|localOnly|-|Finale.fol")}},
            {"equal dates: by title in plain order, then by key",
             [](Library& l, QList<QUrl>& recents, std::vector<Synced>&, std::vector<Cloud>& cloud) {
                 // All four dates are equal, 2 minutes being 120 seconds. Plain order puts "Z"
                 // before "b". Among the three "Zed" rows the key decides: a path key starts with
                 // "/", which sorts before "cloud:", and doc_1 comes before doc_2 although it was
                 // added later.
                 recents << l.url(QStringLiteral("beta.fol"), 2)
                         << l.url(QStringLiteral("Zed.fol"), 2);
                 cloud.push_back(
                     {QStringLiteral("doc_2"), QStringLiteral("Zed"), kBase.addSecs(-120)});
                 cloud.push_back(
                     {QStringLiteral("doc_1"), QStringLiteral("Zed"), kBase.addSecs(-120)});
                 return true;
             },
             {QStringLiteral("Zed|localOnly|-|Zed.fol"), QStringLiteral("Zed|cloudOnly|doc_1|-"),
              QStringLiteral("Zed|cloudOnly|doc_2|-"), QStringLiteral("beta|localOnly|-|-")}},
        };
        for (const Case& c : cases) {
            Library library;
            QList<QUrl> recents;
            std::vector<Synced> synced;
            std::vector<Cloud> cloud;
            // Has to run before rows is called, since it also creates the files and sets their
            // dates.
            const bool on = c.setup(library, recents, synced, cloud);
            const std::vector<UnifiedDocumentRow> rows =
                SyncedLibraryPresentation::rows(recents, synced, cloud, on);
            // A failure leaves the method, so the cases after it are not run; the message names
            // the case and prints the rows that were built.
            QVERIFY2(describe(rows) == c.expected,
                     qPrintable(QString::fromLatin1(c.name) + QStringLiteral("\n  got:\n") +
                                describe(rows).join(QLatin1Char('\n'))));
        }
    }

    // What a row carries besides its text: a recent file keeps its own URL, date and a path
    // key; a cloud row a "cloud:" key and no URL; an undated synced file the earliest date.
    void rowFields() {
        Library l;
        const QUrl recent = l.url(QStringLiteral("Pilot.fol"), 30);
        // The path is spelled with "./" to differ from the recent URL. Both must resolve to one
        // file, which is why three rows are expected below and not four.
        const std::vector<Synced> synced{
            {QStringLiteral("doc_p"), l.dir.filePath(QStringLiteral("./Pilot.fol")),
             QStringLiteral("Pilot"), DocumentOrigin::local, std::nullopt},
            {QStringLiteral("doc_n"), l.dir.filePath(QStringLiteral("none/N.fol")), std::nullopt,
             DocumentOrigin::local, std::nullopt}};
        const std::vector<Cloud> cloud{{QStringLiteral("doc_c"), QStringLiteral("C"), kBase}};
        const auto rows = SyncedLibraryPresentation::rows({recent}, synced, cloud, true);
        // Checked first because the lines below index the rows; a failed comparison returns before
        // they are reached.
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].canonicalKey, QStringLiteral("cloud:doc_c"));
        QVERIFY(!rows[0].url);
        QCOMPARE(rows[0].lastActivity, kBase);
        QCOMPARE(rows[1].url, std::optional<QString>(recent.toLocalFile()));
        QCOMPARE(rows[1].docId, std::optional<QString>(QStringLiteral("doc_p")));
        QCOMPARE(rows[1].lastActivity, kBase.addSecs(-30 * 60));
        // Ties the key of a local row to pathKey, so that other code can find the row from its
        // path.
        QCOMPARE(rows[1].canonicalKey, SyncedLibraryPresentation::pathKey(recent.toLocalFile()));
        QVERIFY(rows[1].canonicalKey.startsWith(QLatin1Char('/')));
        QCOMPARE(rows[2].lastActivity, SyncedLibraryPresentation::distantPast());
        // The registry's path is passed on unchanged even though no file exists there.
        QCOMPARE(rows[2].url, synced[1].url);
    }
};

// The moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file; without it the class's meta-object code would be missing at link time.
VIVEVOD_REGISTER_TEST(SyncedLibraryTest);
#include "SyncedLibraryTest.moc"

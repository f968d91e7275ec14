#include "WindowTestSupport.h"

#include "support/TestRegistry.h"
#include "window/DocumentRecovery.h"
#include "window/DocumentWriter.h"
#include "window/WindowSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace vivevod;
using namespace vivevod::wintest;

namespace {

// A project file at `path`: a scene heading and one line of action.
void writeProject(const QString& path) {
    const FolFile value = DocumentLoader::newProject(
        {element(ElementType::sceneHeading, QStringLiteral("EXT. DOCK - DAWN")),
         element(ElementType::action, QStringLiteral("Gulls over the water."))},
        ScriptMetadata{});
    writeFile(path, *value.encode());
}

// The copy files under `folder`, one per document.
QStringList copyFiles(const QString& folder) {
    QStringList files;
    const QDir root(folder);
    for (const QString& id : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(root.filePath(id));
        for (const QString& name : dir.entryList({QStringLiteral("*.fol")}, QDir::Files)) {
            files << dir.filePath(name);
        }
    }
    return files;
}

bool holds(const QString& copy, const QString& content) {
    const auto value = FolFile::decode(readFile(copy));
    if (!value) {
        return false;
    }
    for (const ScriptElement& e : value->current.script.elements) {
        if (e.content.value_or(QString()).contains(content)) {
            return true;
        }
    }
    return false;
}

// Types " The crane swings." and then goes on typing a character every 50 ms, never pausing
// long enough for the autosave, until a copy is on disk (none within 5 s: false).
bool typeUntilCopied(Window& w, DocumentRecovery& recovery) {
    w.type(QStringLiteral(" The crane swings."));
    for (int i = 0; i < 100; ++i) {
        if (!copyFiles(recovery.folder()).isEmpty()) {
            recovery.flush();
            return true;
        }
        QTest::qWait(50);
        w.type(QStringLiteral("."));
    }
    return false;
}

}  // namespace

// The recovery copies of unsaved edits: taken while the writer keeps typing, ended by a save, a
// revert or a discard, discarded when the file is newer, put back over their file without
// touching it, and set aside when they cannot be read.
class DocumentRecoveryTest : public QObject {
    Q_OBJECT

  private slots:
    void editsOfASavedScriptAreKeptUntilTheyEnd_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("save") << QStringLiteral("save");
        QTest::newRow("autosave") << QStringLiteral("autosave");
        QTest::newRow("revert") << QStringLiteral("revert");
        QTest::newRow("close without saving") << QStringLiteral("close");
        QTest::newRow("quit without saving") << QStringLiteral("quit");
    }

    void editsOfASavedScriptAreKeptUntilTheyEnd() {
        QFETCH(QString, ending);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled,
                               ending == QLatin1String("autosave"));
        const QString path = world.path(QStringLiteral("Dock.fol"));
        writeProject(path);
        const QByteArray onDisk = readFile(path);
        DocumentRecovery recovery(world.path(QStringLiteral("Recovery")));
        Window w(world, &recovery);
        w.session->loadDocument(path, false);

        // Kept while the writer types on, beside the file, which stays as it was.
        QVERIFY(typeUntilCopied(w, recovery));
        const QStringList copies = copyFiles(recovery.folder());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(QFileInfo(copies.first()).fileName(), QStringLiteral("Dock.fol"));
        QVERIFY(holds(copies.first(), QStringLiteral("The crane swings.")));
        QCOMPARE(readFile(QFileInfo(copies.first())
                              .dir()
                              .filePath(QLatin1String(RecoveryWriter::documentPathFileName))),
                 path.toUtf8());
        QCOMPARE(readFile(path), onDisk);

        if (ending == QLatin1String("save")) {
            w.session->saveDocument(false);
        } else if (ending == QLatin1String("autosave")) {
            QTRY_VERIFY_WITH_TIMEOUT(!w.controller().isDirty(), 10000);
        } else if (ending == QLatin1String("revert")) {
            w.prompts.revert = true;
            w.session->revertToSaved();
        } else if (ending == QLatin1String("close")) {
            QCOMPARE(w.session->interceptClose(), DocumentSession::CloseDecision::askUser);
            QVERIFY(w.session->handleCloseAnswer(DocumentSession::AlertAnswer::dontSave));
        } else {
            QCOMPARE(w.session->startQuitReview(), DocumentSession::ReviewStep::askUser);
            QCOMPARE(w.session->handleReviewAnswer(DocumentSession::AlertAnswer::dontSave),
                     DocumentSession::ReviewResult::proceed);
            w.session->handleWillTerminate();
        }
        recovery.flush();
        QCOMPARE(copyFiles(recovery.folder()), QStringList());
        QVERIFY(QDir(recovery.folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }

    // At the next launch, a copy taken at or before the file's last save holds nothing the file
    // lacks and goes without a question; a later copy is offered.
    void copiesNoNewerThanTheirFileAreDiscarded_data() {
        QTest::addColumn<int>("fileSavedAfterMs");
        QTest::addColumn<bool>("offered");
        QTest::newRow("file saved after the copy") << 1000 << false;
        QTest::newRow("file saved as the copy was taken") << 0 << false;
        QTest::newRow("file saved before the copy") << -1000 << true;
    }

    void copiesNoNewerThanTheirFileAreDiscarded() {
        QFETCH(int, fileSavedAfterMs);
        QFETCH(bool, offered);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString path = world.path(QStringLiteral("Dock.fol"));
        writeProject(path);
        const QString folder = world.path(QStringLiteral("Recovery"));
        {
            DocumentRecovery recovery(folder);
            Window w(world, &recovery);
            w.session->loadDocument(path, false);
            QVERIFY(typeUntilCopied(w, recovery));
        }  // gone as in a crash: the copy stays
        const QString copy = copyFiles(folder).value(0);
        const QDateTime taken = QFileInfo(copy).lastModified();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(taken.addMSecs(fileSavedAfterMs),
                                     QFileDevice::FileModificationTime));
        }

        DocumentRecovery later(folder);
        const std::vector<DocumentRecovery::Entry> entries = later.strayEntries();
        if (offered) {
            QCOMPARE(entries.size(), std::size_t(1));
            QCOMPARE(entries.front().document, std::optional(path));
            QCOMPARE(entries.front().path, copy);
            QCOMPARE(entries.front().modified, taken);
        } else {
            QVERIFY(entries.empty());
            QCOMPARE(copyFiles(folder), QStringList());
        }
    }

    // Put back over its file, the copy's script is the window's unsaved edits: the file stays as
    // it was and nothing is saved until the writer does; the window keeps the same copy, and the
    // save ends it.
    void aCopyRestoredOverItsFileLeavesTheFileUntilSaved() {
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, true);
        const QString path = world.path(QStringLiteral("Dock.fol"));
        writeProject(path);
        const QByteArray onDisk = readFile(path);
        const QString folder = world.path(QStringLiteral("Recovery"));
        {
            DocumentRecovery recovery(folder);
            Window w(world, &recovery);
            w.session->loadDocument(path, false);
            QVERIFY(typeUntilCopied(w, recovery));
        }

        DocumentRecovery later(folder);
        const std::vector<DocumentRecovery::Entry> entries = later.strayEntries();
        QCOMPARE(entries.size(), std::size_t(1));
        const std::optional<FolFile> value = later.read(entries.front());
        QVERIFY(value);
        Window w(world, &later);
        later.restore(entries.front(), *value, *w.session);
        QCoreApplication::processEvents();
        QCOMPARE(w.session->loadedURL(), std::optional(path));
        QVERIFY(w.controller().isDirty());
        QVERIFY(!w.session->autosavePending());
        QVERIFY(w.text().contains(QStringLiteral("Gulls over the water. The crane swings.")));
        QCOMPARE(readFile(path), onDisk);
        QVERIFY(later.strayEntries().empty());  // the window's own copy now

        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        w.type(QStringLiteral(" It creaks."));
        QTRY_VERIFY(holds(entries.front().path, QStringLiteral("It creaks.")));
        QCOMPARE(copyFiles(folder), QStringList{entries.front().path});
        w.session->saveDocument(false);
        later.flush();
        QCOMPARE(copyFiles(folder), QStringList());
        const QString last = decodeFile(path).current.script.elements.back().content.value();
        QVERIFY(last.startsWith(QStringLiteral("Gulls over the water. The crane swings.")));
        QVERIFY(last.endsWith(QStringLiteral(". It creaks.")));
    }

    // Damaged copies are never fatal and never overwrite anything: each is logged and moved
    // into the set-aside folder, and not offered again.
    void unreadableCopiesAreSetAside_data() {
        const QByteArray valid =
            *DocumentLoader::newProject({element(ElementType::action, QStringLiteral("Kept."))},
                                        ScriptMetadata{})
                 .encode();
        QTest::addColumn<QByteArray>("copy");
        QTest::addColumn<QByteArray>("documentPath");  // "@": the document's; empty: none
        QTest::newRow("not a project") << QByteArray("not json") << QByteArray();
        QTest::newRow("truncated") << valid.left(valid.size() / 2) << QByteArray();
        QTest::newRow("truncated, of a file") << valid.left(valid.size() / 2) << QByteArray("@");
        QTest::newRow("relative document path") << valid << QByteArray("Dock.fol");
        QTest::newRow("document path not UTF-8") << valid << QByteArray("/tmp/\xff\xfe.fol");
        QTest::newRow("two lines for a path") << valid << QByteArray("/tmp/a.fol\n/tmp/b.fol");
    }

    void unreadableCopiesAreSetAside() {
        QFETCH(QByteArray, copy);
        QFETCH(QByteArray, documentPath);
        World world;
        const QString path = world.path(QStringLiteral("Dock.fol"));
        writeProject(path);
        {
            QFile file(path);  // saved a minute before the copies were taken
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                     QFileDevice::FileModificationTime));
        }
        const QByteArray onDisk = readFile(path);
        const QString folder = world.path(QStringLiteral("Recovery"));
        const QString id = QStringLiteral("5d7a1f1e-0000-4000-8000-000000000001");
        QVERIFY(QDir().mkpath(folder + QLatin1Char('/') + id));
        writeFile(folder + QLatin1Char('/') + id + QStringLiteral("/Dock.fol"), copy);
        if (!documentPath.isEmpty()) {
            writeFile(folder + QLatin1Char('/') + id + QLatin1Char('/') +
                          QLatin1String(RecoveryWriter::documentPathFileName),
                      documentPath == "@" ? path.toUtf8() : documentPath);
        }

        DocumentRecovery recovery(folder);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("recovery copy .*%1.* cannot be "
                                                               "read .*; set aside in .*")
                                                    .arg(id)));
        for (const DocumentRecovery::Entry& entry : recovery.strayEntries()) {
            QVERIFY(!recovery.read(entry));
        }
        QVERIFY(QFileInfo::exists(recovery.setAsideFolder() + QLatin1Char('/') + id +
                                  QStringLiteral("/Dock.fol")));
        QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + id));
        QVERIFY(recovery.strayEntries().empty());
        QCOMPARE(readFile(path), onDisk);
    }
};

VIVEVOD_REGISTER_TEST(DocumentRecoveryTest);

#include "DocumentRecoveryTest.moc"

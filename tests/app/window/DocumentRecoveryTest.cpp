#include "WindowTestSupport.h"

#include "documents/AtomicFileWriter.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/EditorCanvas.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/DocumentRecovery.h"
#include "window/DocumentWriter.h"
#include "window/WindowSettings.h"

#include "project/SyncContentHash.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A copy of unsaved edits to the project at `path` ("The crane swings." typed after its text),
// left in `folder` as a crash leaves it. Its copy file.
QString leaveCopy(World& world, const QString& folder, const QString& path) {
    DocumentRecovery recovery(folder);
    Window w(world, &recovery);
    w.session->loadDocument(path, false);
    if (!typeUntilCopied(w, recovery)) {
        return {};
    }
    return copyFiles(folder).value(0);
}

void setModified(const QString& path, const QDateTime& at) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(at, QFileDevice::FileModificationTime));
}

// Makes the copy folder of `path`'s recovery copy (in `folder`) say that its document is
// `document`, as a crafted or damaged folder would.
QString makeCopyFolder(const QString& folder, const QString& id, const QByteArray& copy,
                       const std::optional<QByteArray>& document) {
    const QString dir = folder + QLatin1Char('/') + id;
    QDir().mkpath(dir);
    writeFile(dir + QStringLiteral("/Dock.fol"), copy);
    if (document) {
        writeFile(dir + QLatin1Char('/') + QLatin1String(RecoveryWriter::documentPathFileName),
                  *document);
    }
    return dir + QStringLiteral("/Dock.fol");
}

// What is at a path, a link not followed.
enum class Found { nothing, link, folder, file };
Found foundAt(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return Found::link;
    }
    if (!info.exists()) {
        return Found::nothing;
    }
    return info.isDir() ? Found::folder : Found::file;
}

// Everything under `folder`, hidden names included, each with what it holds: a folder left
// exactly as it was lists the same.
QStringList tree(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        entries << QDir(folder).relativeFilePath(path) + QLatin1Char(' ') +
                       (info.isDir() ? QStringLiteral("folder")
                                     : QString::fromLatin1(readFile(path).toBase64()));
    }
    entries.sort();
    return entries;
}

QByteArray keptProject() {
    return *DocumentLoader::newProject({element(ElementType::action, QStringLiteral("Kept."))},
                                       ScriptMetadata{})
                .encode();
}

// Opens the write end of a FIFO after a while unless told not to, so that a read that waits on
// it ends; says whether it had to.
class FifoRelease {
  public:
    explicit FifoRelease(QString fifo)
        : m_fifo(std::move(fifo)), m_thread([this] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(10), [this] { return m_stop; })) {
                  m_released = true;
                  const int fd = ::open(QFile::encodeName(m_fifo).constData(),
                                        O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      ::close(fd);
                  }
              }
          }) {}
    ~FifoRelease() { stop(); }
    // Whether the FIFO had to be released.
    bool stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_released;
    }

  private:
    QString m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::atomic<bool> m_released = false;
    std::thread m_thread;
};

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

    // At the next launch a copy is judged by what its file holds, never by when the file was
    // written: it goes without a question only when the file holds the copy's text; otherwise
    // it is offered, and comes back over its file while the file holds what the edits began
    // from (or, for a copy of an earlier build that does not say, while it is there), beside it
    // otherwise.
    void copiesAreJudgedByWhatTheirFileHolds_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("overItsFile");
        QTest::newRow("untouched") << QStringLiteral("none") << true << true;
        QTest::newRow("touched a minute ahead") << QStringLiteral("touch") << true << true;
        QTest::newRow("rewritten with a sync mark") << QStringLiteral("mark") << true << true;
        QTest::newRow("an earlier build's copy, touched")
            << QStringLiteral("earlier") << true << true;
        QTest::newRow("saved with the copy's text, an hour back")
            << QStringLiteral("saved") << false << false;
        QTest::newRow("saved with other text") << QStringLiteral("other") << true << false;
        QTest::newRow("moved away") << QStringLiteral("moved") << true << false;
    }

    void copiesAreJudgedByWhatTheirFileHolds() {
        QFETCH(QString, change);
        QFETCH(bool, offered);
        QFETCH(bool, overItsFile);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString path = world.path(QStringLiteral("Dock.fol"));
        writeProject(path);
        const QString folder = world.path(QStringLiteral("Recovery"));
        const QString copy = leaveCopy(world, folder, path);
        QVERIFY(!copy.isEmpty());
        const QDateTime taken = QFileInfo(copy).lastModified();
        FolFile file = decodeFile(path);
        if (change == QLatin1String("touch")) {
            setModified(path, taken.addSecs(60));
        } else if (change == QLatin1String("mark") || change == QLatin1String("earlier")) {
            if (change == QLatin1String("mark")) {
                SyncBinding binding;
                binding.docId = QStringLiteral("doc-7");
                binding.lastSyncedSeq = 3;
                binding.lastSyncedContentHash = SyncContentHash::marker(file);
                file.metadata.sync = binding;
                writeFile(path, *file.encode());
            } else {
                QVERIFY(QFile::remove(QFileInfo(copy).dir().filePath(
                    QLatin1String(RecoveryWriter::baseMarkerFileName))));
            }
            setModified(path, taken.addSecs(60));
        } else if (change == QLatin1String("saved")) {
            file.current = decodeFile(copy).current;
            writeFile(path, *file.encode());
            setModified(path, taken.addSecs(-3600));
        } else if (change == QLatin1String("other")) {
            file.current.script.elements.back().content = QStringLiteral("Rain on the deck.");
            writeFile(path, *file.encode());
        } else if (change == QLatin1String("moved")) {
            QVERIFY(QFile::rename(path, path + QStringLiteral(".moved")));
        }
        const QByteArray fileNow = readFile(path);

        DocumentRecovery later(folder);
        const std::vector<DocumentRecovery::Entry> entries = later.strayEntries();
        if (!offered) {
            QVERIFY(entries.empty());
            QCOMPARE(copyFiles(folder), QStringList());
            return;
        }
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries.front().document, std::optional(path));
        QCOMPARE(entries.front().path, copy);
        QCOMPARE(entries.front().modified, taken);
        const std::optional<FolFile> value = later.read(entries.front());
        QVERIFY(value);
        Window w(world, &later);
        later.restore(entries.front(), *value, *w.session);
        QVERIFY(w.controller().isDirty());
        QVERIFY(w.text().contains(QStringLiteral("The crane swings.")));
        if (overItsFile) {
            QCOMPARE(w.session->loadedURL(), std::optional(path));
            QVERIFY(w.text().contains(QStringLiteral("Gulls over the water. The crane swings.")));
        } else {
            QVERIFY(!w.session->loadedURL());
            QCOMPARE(w.session->loadedFilename(), std::optional(QStringLiteral("Dock.fol")));
        }
        QCOMPARE(readFile(path), fileNow);  // the file stays as it is until the writer saves
    }

    // A copy that comes back beside its file is a new document: its own project id and no sync
    // binding, so that a Save As of it takes neither the file's identity nor its sync document.
    void aCopyRestoredBesideItsFileIsANewDocument_data() {
        QTest::addColumn<bool>("moved");
        QTest::newRow("its file saved since") << false;
        QTest::newRow("its file moved") << true;
    }

    void aCopyRestoredBesideItsFileIsANewDocument() {
        QFETCH(bool, moved);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString path = world.path(QStringLiteral("Dock.fol"));
        writeProject(path);
        FolFile file = decodeFile(path);
        SyncBinding binding;
        binding.docId = QStringLiteral("doc-7");
        binding.lastSyncedSeq = 3;
        binding.lastSyncedContentHash = SyncContentHash::marker(file);
        file.metadata.sync = binding;
        writeFile(path, *file.encode());
        const QString projectId = file.metadata.projectId;
        const QString folder = world.path(QStringLiteral("Recovery"));
        QVERIFY(!leaveCopy(world, folder, path).isEmpty());
        if (moved) {
            QVERIFY(QFile::rename(path, world.path(QStringLiteral("Elsewhere.fol"))));
        } else {
            file.current.script.elements.back().content = QStringLiteral("Rain on the deck.");
            writeFile(path, *file.encode());
        }

        DocumentRecovery later(folder);
        const std::vector<DocumentRecovery::Entry> entries = later.strayEntries();
        QCOMPARE(entries.size(), std::size_t(1));
        const std::optional<FolFile> value = later.read(entries.front());
        QVERIFY(value);
        Window w(world, &later);
        later.restore(entries.front(), *value, *w.session);
        QVERIFY(!w.session->loadedURL());
        QVERIFY(w.text().contains(QStringLiteral("The crane swings.")));
        QVERIFY(w.session->loadedFolFile());
        QVERIFY(w.session->loadedFolFile()->metadata.projectId != projectId);
        QVERIFY(!w.session->isBound());

        const QString saved = world.path(QStringLiteral("Dock copy.fol"));
        w.panels.answers.push_back(saved);
        w.session->saveDocument(false);
        QCOMPARE(w.session->loadedURL(), std::optional(saved));
        const FolFile written = decodeFile(saved);
        QVERIFY(written.metadata.projectId != projectId);
        QVERIFY(!written.metadata.sync);
        QVERIFY(world.identity.url(projectId) != std::optional(saved));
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
        // Unsaved until the writer saves: no autosave takes these edits.
        QCOMPARE(w.session->autosaveStatusText(QDateTime::currentDateTimeUtc()),
                 std::optional(QStringLiteral("Unsaved")));

        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        w.type(QStringLiteral(" It creaks."));
        QCOMPARE(w.session->autosaveStatusText(QDateTime::currentDateTimeUtc()),
                 std::optional(QStringLiteral("Editing\u2026")));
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

    // An untitled window keeps a copy of whatever it holds unsaved, not only of its script.
    void untitledEditsBesideTheScriptAreKept_data() {
        QTest::addColumn<QString>("edit");
        QTest::newRow("title page") << QStringLiteral("title page");
        QTest::newRow("logline") << QStringLiteral("logline");
        QTest::newRow("scratchpad") << QStringLiteral("scratchpad");
        QTest::newRow("characters") << QStringLiteral("characters");
    }

    void untitledEditsBesideTheScriptAreKept() {
        QFETCH(QString, edit);
        World world;
        const QString folder = world.path(QStringLiteral("Recovery"));
        const QString words = QStringLiteral("A ferry at dawn.");
        {
            DocumentRecovery recovery(folder);
            Window w(world, &recovery);
            EditorController& controller = w.controller();
            if (edit == QLatin1String("title page")) {
                ScriptMetadata metadata = controller.scriptMetadata().value_or(ScriptMetadata{});
                metadata.title = words;
                controller.setScriptMetadata(metadata);
            } else if (edit == QLatin1String("logline")) {
                controller.setLogline(words);
            } else if (edit == QLatin1String("scratchpad")) {
                controller.setScratchpad(words);
            } else {
                CharacterInfo nell;
                nell.bio = words;
                controller.setCharacterData({{QStringLiteral("NELL"), nell}});
            }
            controller.markDirty();
            QTRY_VERIFY_WITH_TIMEOUT(!copyFiles(folder).isEmpty(), 5000);
            recovery.flush();
        }

        DocumentRecovery later(folder);
        const std::vector<DocumentRecovery::Entry> entries = later.strayEntries();
        QCOMPARE(entries.size(), std::size_t(1));
        const std::optional<FolFile> value = later.read(entries.front());
        QVERIFY(value);
        Window w(world, &later);
        later.restore(entries.front(), *value, *w.session);
        const EditorController& back = w.controller();
        QVERIFY(back.isDirty());
        const QString kept =
            edit == QLatin1String("title page")
                ? back.scriptMetadata().value_or(ScriptMetadata{}).title.value_or(QString())
            : edit == QLatin1String("logline") ? back.logline()
            : edit == QLatin1String("scratchpad")
                ? back.scratchpad()
                : back.characterData().begin()->second.bio.value_or(QString());
        QCOMPARE(kept, words);
    }

    // Nothing in the recovery folder is followed through a link: a linked folder goes as a link
    // and what it points to stays whole; a copy or a record that is a link is replaced, its
    // target untouched; a copy's folder that is a link is replaced by a folder of its own.
    void linksInTheRecoveryFolderAreNeverFollowed() {
        World world;
        const QString script = world.path(QStringLiteral("Script.fol"));
        writeProject(script);
        const QByteArray scriptBytes = readFile(script);
        const QString folder = world.path(QStringLiteral("Recovery"));
        QVERIFY(QDir().mkpath(folder));

        // A folder elsewhere that looks like a copy of a file saved since, linked in.
        const QString elsewhere = world.path(QStringLiteral("Elsewhere"));
        makeCopyFolder(QFileInfo(elsewhere).path(), QStringLiteral("Elsewhere"), keptProject(),
                       script.toUtf8());
        writeFile(elsewhere + QStringLiteral("/keep.txt"), "notes");
        setModified(elsewhere + QStringLiteral("/Dock.fol"),
                    QDateTime::currentDateTime().addSecs(-3600));
        const QStringList elsewhereNames = QDir(elsewhere).entryList(QDir::Files);
        QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("/linked-folder")));
        // A copy's folder whose copy is a link to a script.
        const QString copyFolder = folder + QStringLiteral("/linked-copy");
        QVERIFY(QDir().mkpath(copyFolder));
        QVERIFY(QFile::link(script, copyFolder + QStringLiteral("/Dock.fol")));

        DocumentRecovery recovery(folder);
        QVERIFY(recovery.strayEntries().empty());
        QCOMPARE(foundAt(folder + QStringLiteral("/linked-folder")), Found::nothing);
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files), elsewhereNames);
        QCOMPARE(readFile(script), scriptBytes);

        // The writer: a copy and its document path written where links stand replace the
        // links; a copy's folder that is a link becomes a folder; a removal removes the link.
        RecoveryWriter writer;
        const QString other = world.path(QStringLiteral("Other.txt"));
        writeFile(other, "other");
        const QString target = world.path(QStringLiteral("Target"));
        QVERIFY(QDir().mkpath(target));
        writeFile(target + QStringLiteral("/keep.txt"), "keep");
        QVERIFY(QFile::link(target, folder + QStringLiteral("/linked-target")));
        QVERIFY(QFile::link(target, folder + QStringLiteral("/linked-removal")));
        const QString written = folder + QStringLiteral("/written");
        QVERIFY(QDir().mkpath(written));
        QVERIFY(QFile::link(script, written + QStringLiteral("/Dock.fol")));
        QVERIFY(QFile::link(other, written + QLatin1Char('/') +
                                       QLatin1String(RecoveryWriter::documentPathFileName)));
        for (const QString& into : {written, folder + QStringLiteral("/linked-target")}) {
            RecoveryWriter::Copy copy;
            copy.folder = into;
            copy.fileName = QStringLiteral("Dock.fol");
            copy.document = world.path(QStringLiteral("Dock.fol"));
            copy.snapshot.elements = {element(ElementType::action, QStringLiteral("Typed."))};
            copy.snapshot.now = double(QDateTime::currentMSecsSinceEpoch());
            writer.write(std::move(copy));
        }
        writer.remove(folder + QStringLiteral("/linked-removal"));
        writer.flush();
        QCOMPARE(readFile(script), scriptBytes);
        QCOMPARE(readFile(other), QByteArray("other"));
        QCOMPARE(QDir(target).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
        for (const QString& into : {written, folder + QStringLiteral("/linked-target")}) {
            QCOMPARE(foundAt(into), Found::folder);
            QCOMPARE(foundAt(into + QStringLiteral("/Dock.fol")), Found::file);
            QVERIFY(holds(into + QStringLiteral("/Dock.fol"), QStringLiteral("Typed.")));
            QCOMPARE(readFile(into + QLatin1Char('/') +
                              QLatin1String(RecoveryWriter::documentPathFileName)),
                     world.path(QStringLiteral("Dock.fol")).toUtf8());
        }
        QCOMPARE(foundAt(folder + QStringLiteral("/linked-removal")), Found::nothing);
    }

    // A copy whose document path names a FIFO or a folder comes back beside it, and that path
    // is never opened (a read of a FIFO would hold the interface); nor does a load read one. A
    // copy whose record of that path is itself no file to read (a FIFO) names no file, but its
    // text reads: it comes back untitled all the same. Either is a new document, whose next
    // copies go on in its folder.
    void aDocumentPathThatIsNoFileIsRefused_data() {
        QTest::addColumn<QString>("fifo");  // where the FIFO is: "document", "record" or none
        QTest::newRow("FIFO") << QStringLiteral("document");
        QTest::newRow("folder") << QString();
        QTest::newRow("FIFO record") << QStringLiteral("record");
    }

    void aDocumentPathThatIsNoFileIsRefused() {
        QFETCH(QString, fifo);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString document = world.path(QStringLiteral("Dock.fol"));
        const QString folder = world.path(QStringLiteral("Recovery"));
        const bool ofRecord = fifo == QLatin1String("record");
        const QString copy = makeCopyFolder(
            folder, QStringLiteral("5d7a1f1e-0000-4000-8000-0000000000f1"), keptProject(),
            ofRecord ? std::nullopt : std::optional(document.toUtf8()));
        const QString record = QFileInfo(copy).path() + QLatin1Char('/') +
                               QLatin1String(RecoveryWriter::documentPathFileName);
        if (ofRecord) {
            QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(".*names no document.*")));
        } else if (!fifo.isEmpty()) {
            QCOMPARE(::mkfifo(QFile::encodeName(document).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkpath(document));
        }
        FifoRelease release(ofRecord ? record : fifo.isEmpty() ? QString() : document);
        if (!ofRecord) {
            const auto loaded = DocumentLoader::readProject(document);
            QVERIFY(!loaded);
            QVERIFY2(loaded.error().message.contains(fifo.isEmpty()
                                                         ? QStringLiteral("is a folder")
                                                         : QStringLiteral("is not a document")),
                     qPrintable(loaded.error().message));
        }

        DocumentRecovery recovery(folder);
        const std::vector<DocumentRecovery::Entry> entries = recovery.strayEntries();
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries.front().document.has_value(), !ofRecord);
        const std::optional<FolFile> value = recovery.read(entries.front());
        QVERIFY(value);
        Window w(world, &recovery);
        recovery.restore(entries.front(), *value, *w.session);
        QVERIFY(!release.stop());
        QVERIFY(!w.session->loadedURL());
        QVERIFY(w.text().contains(QStringLiteral("Kept.")));
        QVERIFY(w.session->loadedFolFile()->metadata.projectId != value->metadata.projectId);
        w.type(QStringLiteral(" It creaks."));
        QTRY_VERIFY(holds(copy, QStringLiteral("It creaks.")));
        QCOMPARE(foundAt(record), Found::nothing);
    }

    // Where the recovery folder or the set-aside folder is a link (here to a writer's scripts),
    // it and what it points to are left alone, whatever the launch finds: nothing there is
    // listed, locked, moved in, set aside, pruned after weeks or written, and it is logged.
    void aLinkedRecoveryFolderIsLeftAlone_data() {
        QTest::addColumn<bool>("setAside");  // the set-aside folder is the link, else "Recovery"
        QTest::newRow("the recovery folder") << false;
        QTest::newRow("the set-aside folder") << true;
    }

    void aLinkedRecoveryFolderIsLeftAlone() {
        QFETCH(bool, setAside);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString scripts = world.path(QStringLiteral("Scripts"));
        QVERIFY(QDir().mkpath(scripts + QStringLiteral("/sub")));
        for (const char* name : {"A.fol", "B.fol", "sub/C.fol"}) {
            writeProject(scripts + QLatin1Char('/') + QLatin1String(name));
        }
        const QStringList before = tree(scripts);
        const QString folder = world.path(QStringLiteral("Recovery"));
        DocumentRecovery recovery(folder);
        const QString linked = setAside ? recovery.setAsideFolder() : folder;
        QVERIFY(QFile::link(scripts, linked));
        const QRegularExpression isALink(QStringLiteral(".*folder .* is a link.*"));
        if (setAside) {
            // A copy that cannot be read, which goes to be set aside.
            makeCopyFolder(folder, QStringLiteral("5d7a1f1e-0000-4000-8000-0000000000f4"),
                           "not json", std::nullopt);
            QTest::ignoreMessage(QtWarningMsg, isALink);
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(".*could not be set aside")));
        } else {
            QTest::ignoreMessage(QtWarningMsg, isALink);  // the scan's
            QTest::ignoreMessage(QtWarningMsg, isALink);  // the writer's
        }
        for (const DocumentRecovery::Entry& entry : recovery.strayEntries()) {
            QVERIFY(!recovery.read(entry));
        }
        // The scan's removal of what was set aside, when it runs eight weeks on.
        if (setAside) {
            QTest::ignoreMessage(QtWarningMsg, isALink);
        }
        recovery.pruneSetAside(QDateTime::currentDateTimeUtc().addDays(60));
        {
            Window w(world, &recovery);
            w.session->loadDocument(scripts + QStringLiteral("/A.fol"), false);
            w.type(QStringLiteral(" The crane swings."));
            QTest::qWait(2 * DocumentRecovery::captureIntervalMs);
            recovery.flush();
        }
        QCOMPARE(tree(scripts), before);
        QCOMPARE(foundAt(linked), Found::link);
    }

    // A writer whose recovery folder is a link keeps no recovery copies, and is told so in the
    // window whose edits go uncopied, once however long the writer types on; a second window
    // with edits of its own is not told again (nor the log).
    void aLinkedRecoveryFolderIsSaidInTheWindowOnce() {
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString scripts = world.path(QStringLiteral("Scripts"));
        QVERIFY(QDir().mkpath(scripts));
        writeProject(scripts + QStringLiteral("/A.fol"));
        const QStringList before = tree(scripts);
        const QString folder = world.path(QStringLiteral("Recovery"));
        DocumentRecovery recovery(folder);
        QVERIFY(QFile::link(scripts, folder));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(".*folder .* is a link.*")));
        const QString said = QStringLiteral("\u201C") + folder + QStringLiteral("\u201D is a link");

        ScriptedPanels panels;
        DocumentSession::Links links;
        links.panels = &panels;
        links.recovery = &recovery;
        std::vector<std::unique_ptr<ContentView>> windows;
        for (int i = 0; i < 2; ++i) {
            windows.push_back(std::make_unique<ContentView>(world.environment(), links));
            ContentView& window = *windows.back();
            window.show();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            EditorCanvas* canvas = window.editorHost()->editor();
            canvas->setFocus();
            QTest::keyClicks(canvas, QStringLiteral("The crane swings."));
            for (int copies = 0; copies < 3; ++copies) {
                QTest::qWait(DocumentRecovery::captureIntervalMs + 100);
                QTest::keyClicks(canvas, QStringLiteral(" On."));
            }
            recovery.flush();
            QCoreApplication::processEvents();
            auto* errorLine = window.findChild<QLabel*>(QStringLiteral("errorLine"));
            QVERIFY(errorLine);
            if (i == 0) {
                QTRY_VERIFY(errorLine->isVisible());
                QCOMPARE(errorLine->text().count(said), 1);
                QVERIFY(errorLine->text().contains(QStringLiteral("recovery copies")));
            } else {
                QVERIFY(!errorLine->isVisible());
            }
        }
        QVERIFY(copyFiles(scripts).isEmpty());
        QCOMPARE(tree(scripts), before);
        QCOMPARE(foundAt(folder), Found::link);
        for (const auto& window : windows) {
            window->session().controller().markSaved();
        }
    }

    // A copy's folder is held before it is there under its name: it comes into the recovery
    // folder by a move, its lock taken under a hidden name, so a scan of another instance never
    // finds it unheld (and never clears it away as a first write that did not finish).
    void aCopyFolderIsHeldBeforeItIsThere() {
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString path = world.path(QStringLiteral("Dock.fol"));
        writeProject(path);
        const QString folder = world.path(QStringLiteral("Recovery"));
        QVERIFY(QDir().mkpath(folder));
        const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(events >= 0);
        QVERIFY(::inotify_add_watch(events, QFile::encodeName(folder).constData(),
                                    IN_CREATE | IN_MOVED_TO) >= 0);
        DocumentRecovery recovery(folder);
        Window w(world, &recovery);
        w.session->loadDocument(path, false);
        QVERIFY(typeUntilCopied(w, recovery));
        QStringList created;
        QStringList arrived;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got = ::read(events, buffer, sizeof buffer); got > 0;
             got = ::read(events, buffer, sizeof buffer)) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = QFile::decodeName(event->len > 0 ? event->name : "");
                ((event->mask & IN_MOVED_TO) != 0 ? arrived : created) << name;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::close(events);
        const QString id = QFileInfo(QFileInfo(copyFiles(folder).value(0)).path()).fileName();
        QCOMPARE(arrived, QStringList{id});
        for (const QString& name : created) {
            QVERIFY2(name.startsWith(QLatin1Char('.')), qPrintable(name));
        }
        QVERIFY(DocumentRecovery(folder).strayEntries().empty());  // held by its owner
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{id});
    }

    // A copy kept by a running instance is offered by no other: a second instance sharing the
    // folder lists it only once its owner is gone, and the one that reopens it owns it.
    void aCopyBelongsToTheInstanceThatKeepsIt() {
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString path = world.path(QStringLiteral("Dock.fol"));
        writeProject(path);
        const QString folder = world.path(QStringLiteral("Recovery"));
        auto second = std::make_unique<DocumentRecovery>(folder);
        {
            DocumentRecovery first(folder);
            Window w(world, &first);
            w.session->loadDocument(path, false);
            QVERIFY(typeUntilCopied(w, first));
            QVERIFY(second->strayEntries().empty());
        }  // the first instance ends

        QString copy;
        {
            auto entries = second->strayEntries();
            QCOMPARE(entries.size(), std::size_t(1));
            copy = entries.front().path;
            const std::optional<FolFile> value = second->read(entries.front());
            QVERIFY(value);
            Window reopened(world, second.get());
            second->restore(entries.front(), *value, *reopened.session);
            entries.clear();
            DocumentRecovery third(folder);
            QVERIFY(third.strayEntries().empty());
            reopened.type(QStringLiteral(" It creaks."));
            QTRY_VERIFY(holds(copy, QStringLiteral("It creaks.")));
            QCOMPARE(copyFiles(folder), QStringList{copy});
            QVERIFY(third.strayEntries().empty());
        }  // the window goes with its edits unsaved, as in a crash of its instance
        DocumentRecovery fourth(folder);
        QVERIFY(fourth.strayEntries().empty());  // the second's while it runs
        second.reset();
        const auto entries = fourth.strayEntries();
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries.front().path, copy);
    }

    // A folder that holds no copy (a first write that did not finish) does not stay for ever:
    // one with nothing but a copy's records goes, one with anything else is set aside.
    void aFolderWithNoCopyIsCleanedUp_data() {
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("records only")
            << QString::fromLatin1(RecoveryWriter::documentPathFileName) << false;
        QTest::newRow("a staging file")
            << AtomicFileWriter::stagingPath(QStringLiteral("/Dock.fol")).mid(1) << true;
    }

    void aFolderWithNoCopyIsCleanedUp() {
        QFETCH(QString, leftover);
        QFETCH(bool, setAside);
        World world;
        const QString folder = world.path(QStringLiteral("Recovery"));
        const QString id = QStringLiteral("5d7a1f1e-0000-4000-8000-0000000000f2");
        QVERIFY(QDir().mkpath(folder + QLatin1Char('/') + id));
        writeFile(
            folder + QLatin1Char('/') + id + QLatin1Char('/') + leftover,
            leftover.endsWith(QLatin1String(".txt")) ? QByteArray("/tmp/Dock.fol") : keptProject());
        DocumentRecovery recovery(folder);
        if (setAside) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(".*%1.*set aside.*").arg(id)));
        }
        QVERIFY(recovery.strayEntries().empty());
        QCOMPARE(foundAt(folder + QLatin1Char('/') + id), Found::nothing);
        QCOMPARE(QFileInfo::exists(recovery.setAsideFolder() + QLatin1Char('/') + id +
                                   QLatin1Char('/') + leftover),
                 setAside);
    }

    // What was set aside goes after setAsideDays, links as links; what is younger stays.
    void whatWasSetAsideGoesAfterWeeks() {
        World world;
        DocumentRecovery recovery(world.path(QStringLiteral("Recovery")));
        const QString aside = recovery.setAsideFolder();
        QVERIFY(QDir().mkpath(aside + QStringLiteral("/old")));
        writeFile(aside + QStringLiteral("/old/Dock.fol"), keptProject());
        const QString elsewhere = world.path(QStringLiteral("Elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        writeFile(elsewhere + QStringLiteral("/keep.txt"), "keep");
        QVERIFY(QFile::link(elsewhere, aside + QStringLiteral("/link")));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        recovery.pruneSetAside(now.addDays(DocumentRecovery::setAsideDays - 1));
        QCOMPARE(QDir(aside).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("link"), QStringLiteral("old")}));
        recovery.pruneSetAside(now.addDays(DocumentRecovery::setAsideDays + 1));
        QCOMPARE(QDir(aside).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(readFile(elsewhere + QStringLiteral("/keep.txt")), QByteArray("keep"));
    }
};

VIVEVOD_REGISTER_TEST(DocumentRecoveryTest);

#include "DocumentRecoveryTest.moc"

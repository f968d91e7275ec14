#include "WindowTestSupport.h"

#include "documents/AtomicFileWriter.h"
#include "documents/FileVersionHistory.h"
#include "editor/engine/RevisionMode.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "fdx/FinalDraftImporter.h"
#include "fountain/FountainImporter.h"
#include "pagination/PDFExporter.h"
#include "platform/HeldFolder.h"
#include "quicklook/PdfText.h"
#include "support/TestRegistry.h"
#include "window/PdfScreenplayImporter.h"
#include "window/TitlePageMapping.h"
#include "window/WindowSettings.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <map>

#include <fcntl.h>
#include <unistd.h>

using namespace vivevod;
using namespace vivevod::wintest;

namespace {

// A project file written by a newer build: unknown keys at the top and in the current state,
// a sync binding, and an embedded history of two snapshots and a patch.
QByteArray richProjectFile() {
    return QByteArray(
        "{\"version\":1,\"futureTopLevel\":{\"keep\":[1,2,3]},"
        "\"current\":{\"futureCurrentKey\":\"kept\",\"scriptCredit\":\"Written by\","
        "\"logline\":\"A line.\","
        "\"script\":{\"id\":\"SCRIPT-1\",\"metadata\":{\"title\":\"Pilot\"},"
        "\"elements\":[{\"type\":\"sceneHeading\",\"content\":\"INT. ROOM - DAY\"},"
        "{\"type\":\"action\",\"content\":\"Rain.\"}]}},"
        "\"history\":["
        "{\"type\":\"snapshot\",\"timestamp\":1700000000,\"isManualSave\":true,"
        "\"data\":{\"script\":{\"id\":\"SCRIPT-1\",\"metadata\":{},\"elements\":[]}}},"
        "{\"type\":\"patch\",\"timestamp\":1700000100,\"patch\":[]},"
        "{\"type\":\"snapshot\",\"timestamp\":1700000200000,\"isManualSave\":false,"
        "\"data\":{\"script\":{\"id\":\"SCRIPT-1\",\"metadata\":{},\"elements\":[]}}}],"
        "\"metadata\":{\"projectId\":\"PROJECT-1\",\"createdAt\":1600000000000,"
        "\"lastModified\":1700000300000,"
        "\"sync\":{\"docId\":\"doc_1\",\"lastSyncedSeq\":4}}}");
}

// What the folder holds besides the test's own state files.
QStringList besideFile(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("defaults.json"));
    names.removeAll(QStringLiteral("identity.json"));
    return names;
}

// What the interchange formats carry of a script: each paragraph's kind and text.
QStringList typesAndTexts(const std::vector<ScriptElement>& elements) {
    QStringList out;
    for (const ScriptElement& e : elements) {
        out << rawValue(e.type) + QLatin1Char('|') + e.content.value_or(QString());
    }
    return out;
}

// A PDF importer that reports one step of progress and then either gives a one-line script
// or, while `hold` is set, waits inside its page until the import is cancelled. `runs` counts
// the imports that have started; `cancelled` those that saw the cancel.
struct ScriptedPdfImport final : PdfScreenplayImport {
    std::atomic<bool> hold{false};
    std::atomic<int> runs{0};
    std::atomic<int> cancelled{0};
    std::expected<Result, Failure> run(const QString&,
                                       const std::function<void(const Progress&)>& onProgress,
                                       const std::function<bool()>& isCancelled) override {
        const bool holding = hold;
        ++runs;
        Progress progress;
        progress.phase = QStringLiteral("analyzing");
        progress.fractionCompleted = 0.5;
        progress.currentPage = 1;
        progress.pageCount = 2;
        onProgress(progress);
        if (holding) {
            while (!isCancelled()) {
                QThread::msleep(1);
            }
            ++cancelled;
            return std::unexpected(Failure{true, QStringLiteral("cancelled"), {}});
        }
        Result result;
        result.elements = {element(ElementType::action, QStringLiteral("From the PDF."))};
        return result;
    }
};

// A three-page PDF: two pages of script around the form bomb (whose reading runs over any page
// budget), added to the bomb's file as an incremental update.
QByteArray scriptAroundAFormBomb() {
    QFile file(QStringLiteral(VIVEVOD_FIXTURES_DIR "/pdf/form-bomb.pdf"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray pdf = file.readAll();
    std::map<int, qint64> offsets;
    const auto add = [&](int number, const QByteArray& body) {
        offsets[number] = pdf.size();
        pdf += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    const auto page = [&](int number, const QByteArray& heading, const QByteArray& action) {
        const QByteArray text =
            "BT /F1 12 Tf 108 700 Td (" + heading + ") Tj 0 -24 Td (" + action + ") Tj ET";
        add(number + 1, "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text +
                            "\nendstream");
        add(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                        QByteArray::number(number + 1) +
                        " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    };
    add(2, "<< /Type /Pages /Kids [16 0 R 15 0 R 18 0 R] /Count 3 >>");
    page(16, "INT. LIGHTHOUSE - NIGHT", "The lamp turns.");
    page(18, "EXT. CLIFF - DAWN", "The gull waits.");
    const qint64 xref = pdf.size();
    pdf += "xref\n2 1\n" + QByteArray::number(offsets[2]).rightJustified(10, '0') +
           " 00000 n \n16 4\n";
    for (int number = 16; number < 20; ++number) {
        pdf += QByteArray::number(offsets[number]).rightJustified(10, '0') + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size 20 /Root 1 0 R /Prev 2356 >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// What the process writes to its standard output between construction and finish(): the
// descriptor points at a temporary file meanwhile.
class CapturedStandardOutput {
  public:
    CapturedStandardOutput() {
        std::fflush(stdout);
        if (m_file.open()) {
            m_saved = ::dup(STDOUT_FILENO);
            ::dup2(m_file.handle(), STDOUT_FILENO);
        }
    }
    ~CapturedStandardOutput() { finish(); }
    QByteArray finish() {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        return readFile(m_file.fileName());
    }

  private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

}  // namespace

class DocumentSessionTest : public QObject {
    Q_OBJECT

  private slots:
    void aSavedFileCopiedBesideItGetsItsOwnIdAndAMovedOneKeepsIt() {
        World world;
        const QString path = world.path(QStringLiteral("Pilot.fol"));
        writeFile(path, richProjectFile());
        {
            Window w(world);
            w.session->loadDocument(path, false);
            w.type(QStringLiteral(" Thunder."));
            // Each save puts a new file in place and leaves a version.
            w.session->saveDocument(false);
            w.type(QStringLiteral("!"));
            w.session->saveDocument(true);
            const auto versions = FileVersionHistory::entries(path);
            QCOMPARE(versions.front().kind, VersionEntry::Kind::autosave);
            QCOMPARE(readFile(versions.front().fileURL), readFile(path));
        }
        const QString copy = world.path(QStringLiteral("Pilot copy.fol"));
        QVERIFY(QFile::copy(path, copy));
        {
            Window w(world);
            w.session->loadDocument(copy, false);
            const QString copyId = w.session->loadedFolFile()->metadata.projectId;
            QVERIFY(copyId != QStringLiteral("PROJECT-1"));
            QCOMPARE(decodeFile(copy).metadata.projectId, copyId);
        }
        const QString moved = world.path(QStringLiteral("Moved.fol"));
        QVERIFY(QFile::rename(path, moved));
        Window w(world);
        w.session->loadDocument(moved, false);
        QCOMPARE(w.session->loadedFolFile()->metadata.projectId, QStringLiteral("PROJECT-1"));
    }

    // The window in front hands its project value to the active document without a copy; a new
    // sync binding makes a new value and leaves the one a reader already holds as it was.
    void theActiveDocumentSharesTheLoadedValue() {
        World world;
        const QString path = world.path(QStringLiteral("Pilot.fol"));
        writeFile(path, richProjectFile());
        Window w(world);
        w.session->loadDocument(path, false);
        QVERIFY(w.session->loadedFolFile());
        QCOMPARE(world.active.folFileSnapshot().get(), w.session->loadedFolFile().get());

        const std::shared_ptr<const FolFile> held = world.active.folFileSnapshot();
        const std::optional<SyncBinding> original = held->metadata.sync;
        SyncBinding binding;
        binding.docId = QStringLiteral("DOC-NEW");
        w.session->applySyncBinding(binding);
        QVERIFY(held->metadata.sync == original);
        QCOMPARE(w.session->loadedFolFile()->metadata.sync->docId, QStringLiteral("DOC-NEW"));
        QCOMPARE(world.active.folFileSnapshot()->metadata.sync->docId, QStringLiteral("DOC-NEW"));

        w.type(QStringLiteral(" Thunder."));
        w.session->saveDocument(false);
        QCOMPARE(world.active.folFileSnapshot().get(), w.session->loadedFolFile().get());
        QCOMPARE(world.active.folFileSnapshot()->metadata.sync->docId, QStringLiteral("DOC-NEW"));
    }

    // A new project value in the snapshot starts its live values afresh: the elements none, the
    // character data and logline those of the value; none clears all four.
    void theSnapshotStartsAfreshWithEachValue() {
        World world;
        const QString path = world.path(QStringLiteral("Pilot.fol"));
        writeFile(path, richProjectFile());
        Window w(world);
        w.session->loadDocument(path, false);
        w.type(QStringLiteral(" Thunder."));
        QTRY_VERIFY(world.active.liveElements().has_value());
        world.active.setLiveLogline(QStringLiteral("Changed by the assistant."));
        world.active.update(*w.session->loadedFolFile());
        QVERIFY(!world.active.liveElements());
        QCOMPARE(world.active.liveLogline(), std::optional(QStringLiteral("A line.")));
        QCOMPARE(world.active.liveCharacterData(), std::nullopt);
        world.active.setLiveElements(std::vector<ScriptElement>{});
        world.active.update(std::optional<FolFile>());
        QVERIFY(!world.active.folFile());
        QVERIFY(!world.active.liveElements());
        QVERIFY(!world.active.liveCharacterData());
        QVERIFY(!world.active.liveLogline());
    }

    void editSaveReopenKeepsEverything() {
        World world;
        const QString path = world.path(QStringLiteral("Pilot.fol"));
        writeFile(path, richProjectFile());
        {
            Window w(world);
            w.session->loadDocument(path, false);
            QVERIFY(!w.session->loadError());
            QCOMPARE(w.text(), QStringLiteral("INT. ROOM - DAY\nRain.\n"));
            QVERIFY(!w.controller().isDirty());
            w.type(QStringLiteral(" Thunder."));
            QVERIFY(w.controller().isDirty());
            w.session->saveDocument(false);
            QCOMPARE(w.session->saveStatus(),
                     std::optional<QString>(QStringLiteral("saved 2 elements")));
            QVERIFY(!w.controller().isDirty());
        }
        const FolFile saved = decodeFile(path);
        QCOMPARE(saved.current.script.elements.back().content,
                 std::optional<QString>(QStringLiteral("Rain. Thunder.")));
        QCOMPARE(saved.metadata.projectId, QStringLiteral("PROJECT-1"));
        QCOMPARE(saved.metadata.createdAt, 1600000000000.0);
        QVERIFY(saved.metadata.lastModified > 1.6e12);  // milliseconds
        QCOMPARE(saved.metadata.sync->docId, QStringLiteral("doc_1"));
        QCOMPARE(saved.current.script.id, QStringLiteral("SCRIPT-1"));
        QCOMPARE(saved.current.scriptCredit, std::optional<QString>(QStringLiteral("Written by")));
        QVERIFY(saved.unknownFields.contains(QStringLiteral("futureTopLevel")));
        QVERIFY(saved.current.unknownFields.contains(QStringLiteral("futureCurrentKey")));
        // The embedded history moved out: two snapshot versions, the whole old file, the save.
        QVERIFY(saved.history.empty());
        const auto versions = FileVersionHistory::entries(path);
        QCOMPARE(versions.size(), std::size_t(4));
        QCOMPARE(versions[0].kind, VersionEntry::Kind::manual);
        QCOMPARE(readFile(versions[0].fileURL), readFile(path));
        // The newest of the old versions is the whole file as it was loaded, history included.
        const FolFile archived = decodeFile(versions[1].fileURL);
        QCOMPARE(archived.history.size(), std::size_t(3));
        QCOMPARE(archived.current.script.elements.back().content,
                 std::optional<QString>(QStringLiteral("Rain.")));
        QVERIFY(archived.unknownFields.contains(QStringLiteral("futureTopLevel")));
        QStringList kinds;
        for (const auto& v : versions) {
            kinds << VersionEntry::rawValue(v.kind) + QLatin1Char('@') +
                         QString::number(v.timestamp.toMSecsSinceEpoch());
        }
        QVERIFY(kinds.contains(QStringLiteral("manual@1700000000000")));
        QVERIFY(kinds.contains(QStringLiteral("autosave@1700000200000")));
        QVERIFY(kinds.contains(QStringLiteral("manual@1700000300000")));
        QCOMPARE(besideFile(world.path(QString())),
                 QStringList({QStringLiteral(".vivevod-versions"), QStringLiteral("Pilot.fol")}));

        // Reopened: exactly what was typed; a second save adds one version.
        Window again(world);
        again.session->loadDocument(path, false);
        QCOMPARE(again.text(), QStringLiteral("INT. ROOM - DAY\nRain. Thunder.\n"));
        again.session->saveDocument(false);
        QCOMPARE(FileVersionHistory::entries(path).size(), std::size_t(5));
    }

    void badFilesShowTheirErrorAndKeepTheDocument_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("errorStart");
        QTest::addColumn<QString>("kind");
        QTest::newRow("corrupt") << QByteArray("{\"version\":1,") << QStringLiteral("Couldn't read")
                                 << QStringLiteral("FolFileError");
        QTest::newRow("newer")
            << QByteArray("{\"version\":7,\"current\":{},\"history\":[],\"metadata\":{}}")
            << QStringLiteral("This project was saved by a newer version")
            << QStringLiteral("FolFileError");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("Load failed: ")
                                 << QStringLiteral("FileReadError");
    }
    void badFilesShowTheirErrorAndKeepTheDocument() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, errorStart);
        QFETCH(QString, kind);
        World world;
        const QString good = world.path(QStringLiteral("good.fol"));
        writeFile(good, richProjectFile());
        const QString bad = world.path(QStringLiteral("bad.FOL"));
        if (!bytes.isEmpty()) {
            writeFile(bad, bytes);
        }
        Window w(world);
        w.session->loadDocument(good, false);
        w.type(QStringLiteral("!"));
        const qint64 generation = w.session->loadGeneration();
        w.session->loadDocument(bad, false);
        QVERIFY(w.session->loadError()->startsWith(errorStart));
        QCOMPARE(w.session->loadGeneration(), generation);
        QCOMPARE(w.session->loadedURL(), std::optional<QString>(good));
        QVERIFY(w.controller().isDirty());
        QVERIFY(w.text().endsWith(QStringLiteral("Rain.!\n")));
        const auto* failure = w.telemetry.last(QStringLiteral("error:file_open_failed"));
        QVERIFY(failure);
        QCOMPARE(failure->properties.value(QStringLiteral("error_kind")).toString(), kind);
        QCOMPARE(failure->properties.value(QStringLiteral("extension")).toString(),
                 QStringLiteral("fol"));
        // Nothing with a file name goes to telemetry.
        QVERIFY(!failure->properties.value(QStringLiteral("error_description"))
                     .toString()
                     .contains(QStringLiteral("bad")));
        // A good load afterwards clears the error.
        w.session->loadDocument(good, false);
        QVERIFY(!w.session->loadError());
    }

    // Every project-file load, a reload of the same file included, writes one timing line to
    // standard output; a failed load and an import write none.
    void eachProjectLoadWritesItsTimingLine() {
        World world;
        const QString good = world.path(QStringLiteral("good.fol"));
        writeFile(good, richProjectFile());
        const QString fountain = world.path(QStringLiteral("scene.fountain"));
        writeFile(fountain, QByteArray("INT. ROOM - DAY\n\nRain.\n"));
        Window w(world);
        // The "[load]" lines (the test log writes its own lines there too).
        const auto linesOf = [](const QByteArray& output) {
            QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
            return lines.filter(QRegularExpression(QStringLiteral("^\\[load\\]")));
        };
        CapturedStandardOutput output;
        w.session->loadDocument(good, false);
        w.session->loadDocument(good, false);
        w.session->loadDocument(world.path(QStringLiteral("missing.fol")), false);
        w.session->loadDocument(fountain, false);
        const QByteArray written = output.finish();
        const QStringList lines = linesOf(written);
        QCOMPARE(lines.size(), 2);
        const QRegularExpression pattern(
            QStringLiteral(
                "^\\[load\\] read \\d+ ms \u00b7 FolFile\\.decode \\d+ ms \u00b7 elements=2 \u00b7 "
                "bytes=%1$")
                .arg(richProjectFile().size()));
        for (const QString& line : lines) {
            QVERIFY2(pattern.match(line).hasMatch(), qPrintable(line));
            QVERIFY(written.contains(line.toUtf8() + '\n'));
        }
    }

    // What the error line says names the problem in the writer's words, never a type or case.
    void loadAndImportErrorsSayWhatIsWrong_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("corrupt project")
            << QStringLiteral("broken.fol") << QByteArray("{\"version\":1,")
            << QStringLiteral(
                   "Couldn't read this file as a Vivevod project \u2014 the format is "
                   "unrecognized or the file is corrupt.");
        QTest::newRow("folder named like a project")
            << QStringLiteral("x.fol") << QByteArray()
            << QStringLiteral("Load failed: \u201cx.fol\u201d is a folder, not a document.");
        QTest::newRow("Fountain with too many lines")
            << QStringLiteral("long.fountain")
            << QByteArray("x") + QByteArray(FountainImporter::maximumLineFeeds + 1, '\n')
            << QStringLiteral(
                   "Fountain import failed: the file is too large. A Fountain file can "
                   "hold up to 64 MB and 500,000 lines.");
        QTest::newRow("Fountain not UTF-8")
            << QStringLiteral("latin.fountain") << QByteArray("caf\xe9\n")
            << QStringLiteral("Fountain import failed: the file is not UTF-8 text.");
        QTest::newRow("Final Draft with entities")
            << QStringLiteral("laughs.fdx")
            << QByteArray(
                   "<?xml version=\"1.0\"?><!DOCTYPE FinalDraft [<!ENTITY a \"aaaa\">]>"
                   "<FinalDraft><Content><Paragraph Type=\"Action\"><Text>&a;</Text>"
                   "</Paragraph></Content></FinalDraft>")
            << QStringLiteral(
                   "Final Draft import failed: the file could not be read as XML "
                   "(Entity declarations are not accepted).");
        QTest::newRow("not Final Draft")
            << QStringLiteral("other.fdx") << QByteArray("<?xml version=\"1.0\"?><Other/>")
            << QStringLiteral("Final Draft import failed: the file is not a Final Draft document.");
    }
    void loadAndImportErrorsSayWhatIsWrong() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        World world;
        const QString path = world.path(name);
        if (bytes.isEmpty()) {
            QVERIFY(QDir().mkpath(path));
        } else {
            writeFile(path, bytes);
        }
        Window w(world);
        w.type(QStringLiteral("Kept."));
        w.session->loadDocument(path, false);
        QCOMPARE(w.session->loadError(), std::optional(error));
        QVERIFY(w.text().contains(QStringLiteral("Kept.")));
    }

    void firstSaveOfANewDocumentAndSaveAs() {
        World world;
        Window w(world);
        w.session->saveDocument(false);
        QCOMPARE(w.session->saveStatus(),
                 std::optional<QString>(QStringLiteral("nothing to save")));
        w.type(QStringLiteral("A new line."));
        QCOMPARE(w.session->autosaveStatusText(QDateTime::currentDateTimeUtc()),
                 std::optional<QString>(QStringLiteral("Unsaved")));
        w.session->saveDocument(true);  // untitled: autosave does nothing
        QVERIFY(w.panels.asked.isEmpty());
        const QString first = world.path(QStringLiteral("first.fol"));
        w.panels.answers.push_back(first);
        w.session->saveDocument(false);
        QCOMPARE(w.panels.asked, QStringList({QStringLiteral("save:untitled.fol")}));
        QCOMPARE(w.telemetry.names().mid(0, 2),
                 QStringList({QStringLiteral("file:save_as"), QStringLiteral("file:save")}));
        const FolFile one = decodeFile(first);
        QCOMPARE(one.metadata.createdAt, one.metadata.lastModified);
        QVERIFY(one.history.empty());
        QCOMPARE(FileVersionHistory::entries(first).size(), std::size_t(1));
        QCOMPARE(w.session->loadedFilename(), std::optional<QString>(QStringLiteral("first.fol")));
        QCOMPARE(w.session->autosaveStatusText(QDateTime::currentDateTimeUtc()),
                 std::optional<QString>(QStringLiteral("Saved")));

        // Save As while the first file stays: a second document with its own identity and no
        // sync binding; the window works on the new file.
        const QString second = world.path(QStringLiteral("second.fol"));
        w.panels.answers.push_back(second);
        w.session->saveDocumentAs();
        const FolFile two = decodeFile(second);
        QVERIFY(two.metadata.projectId != one.metadata.projectId);
        QVERIFY(!two.metadata.sync);
        QCOMPARE(w.session->loadedURL(), std::optional<QString>(second));
        QVERIFY(world.openDocuments.holder(second));
        QVERIFY(!world.openDocuments.holder(first));
        // Saving again keeps the new identity.
        w.type(QStringLiteral(" More."));
        w.session->saveDocument(false);
        QCOMPARE(decodeFile(second).metadata.projectId, two.metadata.projectId);
    }

    // The generation a writer last revised in is where a new document starts; a loaded
    // document's own active generation still wins.
    void aNewDocumentStartsAtTheLastUsedGeneration() {
        World world;
        world.defaults.setInteger(QString::fromLatin1(RevisionMode::lastUsedLevelKey), 4);
        Window w(world);
        QCOMPARE(w.controller().currentRevisionGeneration().level, 4);
        QVERIFY(!w.controller().revisionEnabled());
    }

    void anEmptiedScriptIsSaved() {
        World world;
        const QString path = world.path(QStringLiteral("p.fol"));
        writeFile(path, richProjectFile());
        Window w(world);
        w.session->loadDocument(path, false);
        w.engine.loadElements({});
        w.controller().markDirty();
        QCoreApplication::processEvents();
        QVERIFY(w.session->gatherElements()->empty());
        w.session->saveDocument(false);
        QVERIFY(decodeFile(path).current.script.elements.empty());
        QVERIFY(!w.controller().isDirty());
    }

    // A save, an autosave above all, reads a bounded number of names in the script's versions
    // folder, however many it holds (names planted there, or a history never compressed): the
    // version is written without a listing, and the thinning after an autosave reads at most
    // its bound. Both still happen.
    void aSaveReadsABoundedNumberOfNamesBesideTheScript() {
        World world;
        const QString path = world.path(QStringLiteral("Pilot.fol"));
        writeFile(path, richProjectFile());
        const QString folder = *FileVersionHistory::ensureVersionsDir(path);
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        const qsizetype planted = 2 * FileVersionHistory::namesReadWhenThinning + 1;
        for (qsizetype i = 0; i < planted; ++i) {
            const int file =
                ::openat(fd, QByteArray("planted-" + QByteArray::number(i)).constData(),
                         O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(file >= 0);
            ::close(file);
        }
        ::close(fd);
        Window w(world);
        w.session->loadDocument(path, false);
        for (const bool autosave : {true, false, true}) {
            w.type(QStringLiteral("a"));
            const qint64 before = HeldFolder::namesListedByThisThread();
            w.session->saveDocument(autosave);
            const qint64 read = HeldFolder::namesListedByThisThread() - before;
            QVERIFY2(read <= FileVersionHistory::namesReadWhenThinning,
                     qPrintable(QStringLiteral("%1 names read").arg(read)));
            QVERIFY(!w.controller().isDirty());
        }
        const auto versions = FileVersionHistory::entries(path);
        QCOMPARE(versions.front().kind, VersionEntry::Kind::autosave);
        QCOMPARE(readFile(versions.front().fileURL), readFile(path));
    }

    void autosaveWritesTwoSecondsAfterTheLastEdit() {
        World world;
        const QString path = world.path(QStringLiteral("p.fol"));
        writeFile(path, richProjectFile());
        Window w(world);
        w.session->loadDocument(path, false);
        const QByteArray before = readFile(path);
        w.type(QStringLiteral("a"));
        QVERIFY(w.session->autosavePending());
        QTest::qWait(1000);
        w.type(QStringLiteral("b"));  // restarts the wait
        QTest::qWait(1200);
        QCOMPARE(readFile(path), before);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller().isDirty(), 5000);
        QVERIFY(decodeFile(path).current.script.elements.back().content->endsWith(
            QStringLiteral("ab")));
        QCOMPARE(FileVersionHistory::entries(path)[0].kind, VersionEntry::Kind::autosave);
        QVERIFY(!w.session->saveStatus());
        QVERIFY(!w.telemetry.names().contains(QStringLiteral("file:save")));
        QCOMPARE(w.telemetry.last(QStringLiteral("document:saved"))
                     ->properties.value(QStringLiteral("is_autosave"))
                     .toBool(),
                 true);
        // Switched off: no new autosave.
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        w.type(QStringLiteral("c"));
        QVERIFY(!w.session->autosavePending());
    }

    // A title page that Fountain cannot hold as it stands (its title would open a boneyard that
    // its own "*/" closes) is left out of the file, and the window says so; a title page it can
    // hold is written and nothing is said.
    void fountainExportSaysWhenItLeavesTheTitlePageOut_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("leftOut");
        QTest::newRow("boneyard") << QStringLiteral("Pilot /* second draft */") << true;
        QTest::newRow("plain") << QStringLiteral("Pilot") << false;
    }
    void fountainExportSaysWhenItLeavesTheTitlePageOut() {
        QFETCH(QString, title);
        QFETCH(bool, leftOut);
        World world;
        const QString fountain = world.path(QStringLiteral("Pilot.fountain"));
        writeFile(fountain, "INT. HOUSE - DAY\n\nShe waves.\n");
        Window w(world);
        w.session->openDocument(fountain);
        ScriptMetadata metadata;
        metadata.title = title;
        metadata.author = QStringLiteral("Ann");
        w.controller().setScriptMetadata(metadata);
        const QString out = world.path(QStringLiteral("out.fountain"));
        w.panels.answers = {out};
        w.session->exportFountain();
        const auto back = FountainImporter::importFile(out);
        QVERIFY(back);
        QCOMPARE(back->metadata.empty(), leftOut);
        QCOMPARE(typesAndTexts(back->elements), typesAndTexts(*w.session->gatherElements()));
        QCOMPARE(w.session->loadError().has_value(), leftOut);
        if (leftOut) {
            QVERIFY(w.session->loadError()->contains(QStringLiteral("without the title page")));
        }
    }

    // A script exported to Final Draft and imported back is the script again: its paragraphs
    // (each action line a paragraph of its own, which the reader follows with a blank line; the
    // blank lines the writer typed stay single blank lines), its title page (the left block, where
    // nothing tells the copyright from the notes, in the notes) and its pages.
    void finalDraftExportReadsBackAsTheScript() {
        World world;
        QByteArray elements;
        const auto add = [&elements](const char* type, const char* content) {
            elements += QByteArray(elements.isEmpty() ? "" : ",") + "{\"type\":\"" + type + "\"" +
                        (content ? QByteArray(",\"content\":\"") + content + "\"" : "") + "}";
        };
        for (int scene = 1; scene <= 10; ++scene) {
            add("sceneHeading", "INT. KITCHEN - DAY");
            add("None", nullptr);
            add("action", "Rain on the glass.");
            add("action", "Nobody moves.");
            add("action", "");
            add("character", "BOB");
            add("dialogue", "Hi.");
            add("None", nullptr);
        }
        const QString path = world.path(QStringLiteral("Pilot.fol"));
        writeFile(path,
                  "{\"version\":1,\"current\":{\"script\":{\"id\":\"SCRIPT-1\",\"metadata\":{"
                  "\"title\":\"The Pilot\",\"credit\":\"Written by\",\"author\":\"Ann "
                  "Writer\",\"copyright\":"
                  "\"(c) 2026 Ann Writer\",\"draftDate\":\"1 May 2026\",\"contact\":"
                  "\"ann@example.invalid\"},\"elements\":[" +
                      elements +
                      "]}},\"history\":[],\"metadata\":{\"projectId\":\"PROJECT-1\","
                      "\"createdAt\":1600000000000,\"lastModified\":1700000300000}}");
        Window w(world);
        w.session->loadDocument(path, false);
        QVERIFY(!w.session->loadError());
        const QString fdx = world.path(QStringLiteral("Pilot.fdx"));
        w.panels.answers = {fdx};
        w.session->exportFinalDraft();
        QVERIFY(!w.session->loadError());

        Window back(world);
        back.session->openDocument(fdx);
        QVERIFY(!back.session->loadError());
        // A blank line is a blank line, whether it was typed (no kind) or read (an empty action).
        const auto paragraphs = [](const DocumentSession& session) {
            QStringList out = typesAndTexts(*session.gatherElements());
            out.replaceInStrings(QStringLiteral("None|"), QStringLiteral("action|"));
            return out;
        };
        QStringList written = paragraphs(*w.session);
        for (qsizetype i = written.size() - 1; i > 0; --i) {
            if (written[i].startsWith(QStringLiteral("action|")) &&
                written[i] != QStringLiteral("action|") &&
                written[i - 1].startsWith(QStringLiteral("action|")) &&
                written[i - 1] != QStringLiteral("action|")) {
                written.insert(i, QStringLiteral("action|"));
            }
        }
        QVERIFY(written.contains(QStringLiteral("action|Nobody moves.")));
        QCOMPARE(paragraphs(*back.session), written);
        const ScriptMetadata& original = *w.controller().scriptMetadata();
        const ScriptMetadata& read = *back.controller().scriptMetadata();
        QCOMPARE(read.title, original.title);
        QCOMPARE(read.credit, original.credit);
        QCOMPARE(read.author, original.author);
        QCOMPARE(read.notes, original.copyright);
        QCOMPARE(read.copyright, std::optional<QString>());
        QCOMPARE(read.draftDate, original.draftDate);
        QCOMPARE(read.contact, original.contact);
        const auto pages = [](DocumentSession& session) {
            const auto pdf = PDFExporter::exportDocument(session.document(), PDFExportOptions{});
            return pdf ? test::readPdf(*pdf).value_or(test::PdfContent{}).pages.size() : 0;
        };
        QCOMPARE(pages(*back.session), pages(*w.session));
    }

    // The bundled sample and the templates, opened as the start window opens them, exported to
    // Final Draft, imported back and saved: every paragraph keeps its kind, text, scene number and
    // centring, and every title-page field comes back, whatever blank lines the trip adds. (The
    // format has no lyric and no synopsis away from a scene heading, which come back as the
    // actions they are written as, and a note is written without emphasis.)
    void bundledScriptsSurviveFinalDraft_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"Sample.fol", "sample-short.fountain", "template-feature.fountain",
                                 "template-stage-play.fountain", "template-tv-30.fountain",
                                 "template-tv-hour.fountain", "tutorial-screenplay.fountain"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void bundledScriptsSurviveFinalDraft() {
        QFETCH(QString, name);
        World world;
        const QString path = world.path(name);
        QVERIFY(QFile::copy(QStringLiteral(VIVEVOD_FIXTURES_DIR "/../../resources/samples/") + name,
                            path));
        Window w(world);
        w.session->loadDocument(path, false);
        QVERIFY(!w.session->loadError());
        const QString fdx = world.path(QStringLiteral("out.fdx"));
        w.panels.answers = {fdx};
        w.session->exportFinalDraft();
        QVERIFY(!w.session->loadError());
        Window read(world);
        read.session->openDocument(fdx);
        QVERIFY(!read.session->loadError());
        const QString fol = world.path(QStringLiteral("back.fol"));
        read.panels.answers = {fol};
        read.session->saveDocument(false);
        QVERIFY(QFile::exists(fol));
        Window back(world);
        back.session->loadDocument(fol, false);
        QVERIFY(!back.session->loadError());

        const auto paragraphs = [](const DocumentSession& session, bool written) {
            QStringList out;
            ElementType last = ElementType::none;
            for (const ScriptElement& e :
                 session.gatherElements().value_or(std::vector<ScriptElement>{})) {
                QString content = e.content.value_or(QString());
                if ((e.type == ElementType::action || e.type == ElementType::none) &&
                    content.isEmpty()) {
                    continue;
                }
                ElementType type = e.type;
                if (written) {
                    // What the format cannot carry: a lyric and a synopsis away from a heading
                    // are written as actions, a note without its emphasis markers.
                    if (type == ElementType::lyric ||
                        (type == ElementType::synopsis && last != ElementType::sceneHeading)) {
                        type = ElementType::action;
                    }
                    static const QRegularExpression note(QStringLiteral("\\[\\[.*?\\]\\]"));
                    for (auto match = note.globalMatch(content); match.hasNext();) {
                        const QRegularExpressionMatch m = match.next();
                        content.replace(m.capturedStart(), m.capturedLength(),
                                        m.captured().remove(u'*').remove(u'_'));
                    }
                }
                if (type != ElementType::synopsis) {
                    last = type;
                }
                out << QStringLiteral("%1 #%2 %3 %4|%5")
                           .arg(rawValue(type), e.sceneNumber.value_or(QString()))
                           .arg(e.isCentered.value_or(false))
                           .arg(e.level.value_or(0))
                           .arg(content);
            }
            return out;
        };
        QCOMPARE(paragraphs(*back.session, false), paragraphs(*w.session, true));
        const auto fields = [](Window& window) {
            QStringList out;
            for (const auto& [key, value] : TitlePageMapping::titlePageDictionary(
                     window.controller().scriptMetadata().value_or(ScriptMetadata{}))) {
                out << key + u'=' + value;
            }
            return out;
        };
        QCOMPARE(fields(back), fields(w));
    }

    // Dual dialogue and a centred line inside a speech, exported by the window and opened again
    // as the window opens the file (no save and reopen between): each paragraph comes back as
    // the kind it was, in its speech. Final Draft keeps the line's centring; Fountain, which
    // cannot centre a line inside a speech, gives it back as a plain line of that speech.
    void ownExportsOpenAsTheScript_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("keepsSpeechCentring");
        QTest::newRow("Final Draft") << QStringLiteral("Pier.fdx") << true;
        QTest::newRow("Fountain") << QStringLiteral("Pier.fountain") << false;
    }
    void ownExportsOpenAsTheScript() {
        QFETCH(QString, name);
        QFETCH(bool, keepsSpeechCentring);
        World world;
        const QString path = world.path(QStringLiteral("Pier.fol"));
        writeFile(path,
                  "{\"version\":1,\"current\":{\"script\":{\"id\":\"SCRIPT-1\",\"metadata\":{},"
                  "\"elements\":["
                  "{\"type\":\"sceneHeading\",\"content\":\"EXT. PIER - DUSK\"},"
                  "{\"type\":\"action\",\"content\":\"\"},"
                  "{\"type\":\"action\",\"content\":\"Gulls over the nets.\"},"
                  "{\"type\":\"action\",\"content\":\"\"},"
                  "{\"type\":\"character\",\"content\":\"NELL\"},"
                  "{\"type\":\"dialogue\",\"content\":\"Tide's in.\"},"
                  "{\"type\":\"action\",\"content\":\"\"},"
                  "{\"type\":\"dualDialogueCharacter\",\"content\":\"TAM\"},"
                  "{\"type\":\"dualDialogueParenthetical\",\"content\":\"(flatly)\"},"
                  "{\"type\":\"dualDialogue\",\"content\":\"Tide's out.\"},"
                  "{\"type\":\"action\",\"content\":\"\"},"
                  "{\"type\":\"character\",\"content\":\"NELL\"},"
                  "{\"type\":\"dialogue\",\"content\":\"Listen.\"},"
                  "{\"type\":\"dialogue\",\"content\":\"I know.\",\"isCentered\":true},"
                  "{\"type\":\"dialogue\",\"content\":\"We all know.\"},"
                  "{\"type\":\"action\",\"content\":\"\"},"
                  "{\"type\":\"action\",\"content\":\"The tide turns.\"}]}},"
                  "\"history\":[],\"metadata\":{\"projectId\":\"PROJECT-1\","
                  "\"createdAt\":1600000000000,\"lastModified\":1700000300000}}");
        // Kind, centring and text of each paragraph that is not an empty line.
        const auto paragraphs = [](const DocumentSession& session) {
            QStringList out;
            for (const ScriptElement& e :
                 session.gatherElements().value_or(std::vector<ScriptElement>{})) {
                if (!e.content.value_or(QString()).isEmpty()) {
                    out << rawValue(e.type) +
                               (e.isCentered.value_or(false) ? QStringLiteral(" centred") : "") +
                               u'|' + *e.content;
                }
            }
            return out;
        };
        Window w(world);
        w.session->loadDocument(path, false);
        QVERIFY(!w.session->loadError());
        QStringList written = paragraphs(*w.session);
        QVERIFY(written.contains(QStringLiteral("dialogue centred|I know.")));
        const QString exported = world.path(name);
        w.panels.answers = {exported};
        name.endsWith(QLatin1String(".fdx")) ? w.session->exportFinalDraft()
                                             : w.session->exportFountain();
        QVERIFY(!w.session->loadError());

        Window back(world);
        back.session->openDocument(exported);
        QVERIFY(!back.session->loadError());
        if (!keepsSpeechCentring) {
            written.replaceInStrings(QStringLiteral("dialogue centred|"),
                                     QStringLiteral("dialogue|"));
        }
        QCOMPARE(paragraphs(*back.session), written);
    }

    // The lines of a speech stand in the column of the cue they follow: a script saved with them
    // elsewhere opens with them there, and a right-hand cue with no speech before it, or with no
    // name, comes back from the window's Final Draft and Fountain exports as what it is.
    void speechOpensInItsCuesColumn_data() {
        QTest::addColumn<QString>("exported");  // empty: the project file as opened
        QTest::newRow("opened") << QString();
        QTest::newRow("Final Draft") << QStringLiteral("Tide.fdx");
        QTest::newRow("Fountain") << QStringLiteral("Tide.fountain");
    }
    void speechOpensInItsCuesColumn() {
        QFETCH(QString, exported);
        World world;
        const QString path = world.path(QStringLiteral("Tide.fol"));
        writeFile(path,
                  "{\"version\":1,\"current\":{\"script\":{\"id\":\"SCRIPT-1\",\"metadata\":{},"
                  "\"elements\":["
                  "{\"type\":\"character\",\"content\":\"NELL\"},"
                  "{\"type\":\"dualDialogue\",\"content\":\"Tide's in.\"},"
                  "{\"type\":\"dualDialogueCharacter\",\"content\":\"TAM\"},"
                  "{\"type\":\"parenthetical\",\"content\":\"(flatly)\"},"
                  "{\"type\":\"dialogue\",\"content\":\"Tide's out.\"},"
                  "{\"type\":\"action\",\"content\":\"\"},"
                  "{\"type\":\"action\",\"content\":\"Gulls.\"},"
                  "{\"type\":\"action\",\"content\":\"\"},"
                  "{\"type\":\"dualDialogueCharacter\",\"content\":\"KEEPER\"},"
                  "{\"type\":\"dialogue\",\"content\":\"Stay.\"},"
                  "{\"type\":\"action\",\"content\":\"\"},"
                  "{\"type\":\"action\",\"content\":\"Nets.\"},"
                  "{\"type\":\"action\",\"content\":\"\"},"
                  "{\"type\":\"dualDialogueCharacter\",\"content\":\"\"},"
                  "{\"type\":\"dualDialogue\",\"content\":\"Hm.\"}]}},"
                  "\"history\":[],\"metadata\":{\"projectId\":\"PROJECT-1\","
                  "\"createdAt\":1600000000000,\"lastModified\":1700000300000}}");
        // Kind and text of each paragraph but the empty lines.
        const auto paragraphs = [](const DocumentSession& session) {
            QStringList out;
            for (const ScriptElement& e :
                 session.gatherElements().value_or(std::vector<ScriptElement>{})) {
                if (e.type != ElementType::action || !e.content.value_or(QString()).isEmpty()) {
                    out << rawValue(e.type) + u'|' + e.content.value_or(QString());
                }
            }
            return out;
        };
        const QStringList shown = {
            QStringLiteral("character|NELL"),
            QStringLiteral("dialogue|Tide's in."),
            QStringLiteral("dualDialogueCharacter|TAM"),
            QStringLiteral("dualDialogueParenthetical|(flatly)"),
            QStringLiteral("dualDialogue|Tide's out."),
            QStringLiteral("action|Gulls."),
            QStringLiteral("dualDialogueCharacter|KEEPER"),
            QStringLiteral("dualDialogue|Stay."),
            QStringLiteral("action|Nets."),
            QStringLiteral("dualDialogueCharacter|"),
            QStringLiteral("dualDialogue|Hm."),
        };
        Window w(world);
        w.session->loadDocument(path, false);
        QVERIFY(!w.session->loadError());
        QCOMPARE(paragraphs(*w.session), shown);
        if (exported.isEmpty()) {
            return;
        }
        const QString file = world.path(exported);
        w.panels.answers = {file};
        exported.endsWith(QLatin1String(".fdx")) ? w.session->exportFinalDraft()
                                                 : w.session->exportFountain();
        QVERIFY(!w.session->loadError());
        Window back(world);
        back.session->openDocument(file);
        QVERIFY(!back.session->loadError());
        QCOMPARE(paragraphs(*back.session), shown);
    }

    // A number forced at the end of a heading ("#7A#") goes to Final Draft as the scene's number,
    // not as heading text that a reader would show and number itself; it reads back as that
    // scene's number. A heading with a stored number keeps the number it prints.
    void finalDraftExportWritesForcedNumbersAsSceneNumbers() {
        World world;
        const QString path = world.path(QStringLiteral("Pilot.fol"));
        writeFile(path,
                  "{\"version\":1,\"current\":{\"script\":{\"id\":\"SCRIPT-1\",\"metadata\":{},"
                  "\"elements\":["
                  "{\"type\":\"sceneHeading\",\"content\":\"INT. LAMP ROOM - NIGHT #7A#\"},"
                  "{\"type\":\"action\",\"content\":\"The lamp turns.\"},"
                  "{\"type\":\"sceneHeading\",\"content\":\"EXT. GALLERY - NIGHT\"},"
                  "{\"type\":\"sceneHeading\",\"content\":\"EXT. ROCKS #9#\","
                  "\"sceneNumber\":\"12\"}]}},"
                  "\"history\":[],\"metadata\":{\"projectId\":\"PROJECT-1\","
                  "\"createdAt\":1600000000000,\"lastModified\":1700000300000}}");
        Window w(world);
        w.session->loadDocument(path, false);
        QVERIFY(!w.session->loadError());
        const QString fdx = world.path(QStringLiteral("Pilot.fdx"));
        w.panels.answers = {fdx};
        w.session->exportFinalDraft();
        QVERIFY(!w.session->loadError());
        const QByteArray written = readFile(fdx);
        QVERIFY2(written.contains("<Paragraph Type=\"Scene Heading\" Number=\"7A\">\n"
                                  "      <Text>INT. LAMP ROOM - NIGHT</Text>"),
                 written.constData());
        QVERIFY(!written.contains("#7A#"));

        Window back(world);
        back.session->openDocument(fdx);
        QVERIFY(!back.session->loadError());
        QStringList headings;
        const std::vector<ScriptElement> read = *back.session->gatherElements();
        for (const ScriptElement& e : read) {
            if (e.type == ElementType::sceneHeading) {
                headings << e.sceneNumber.value_or(QString()) + u'|' + *e.content;
            }
        }
        QCOMPARE(headings, QStringList({QStringLiteral("7A|INT. LAMP ROOM - NIGHT"),
                                        QStringLiteral("|EXT. GALLERY - NIGHT"),
                                        QStringLiteral("12|EXT. ROCKS #9#")}));
    }

    void importsGiveUntitledDirtyDocumentsAndExportsReadBack() {
        World world;
        const QString fountain = world.path(QStringLiteral("Pilot.Fountain"));
        writeFile(fountain,
                  "Title: The Pilot\nAuthor: Ann\n\nINT. HOUSE - DAY\n\nMARY\nHello.\n\n"
                  "She waves.\n");
        Window w(world);
        w.session->openDocument(fountain);
        QVERIFY(!w.session->loadError());
        QVERIFY(!w.session->loadedURL());
        QCOMPARE(w.session->loadedFilename(), std::optional<QString>(QStringLiteral("Pilot.fol")));
        QCoreApplication::processEvents();
        QVERIFY(w.controller().isDirty());
        QCOMPARE(w.controller().scriptMetadata()->title,
                 std::optional<QString>(QStringLiteral("The Pilot")));
        QVERIFY(w.session->saveStatus()->startsWith(QStringLiteral("imported ")));
        const QString firstId = w.session->loadedFolFile()->metadata.projectId;
        const std::vector<ScriptElement> imported = *w.session->gatherElements();

        // Fountain and Final Draft exports read back to the same script; Markdown is written.
        const QString outFountain = world.path(QStringLiteral("out.fountain"));
        const QString outFdx = world.path(QStringLiteral("out.fdx"));
        const QString outMd = world.path(QStringLiteral("out.md"));
        w.panels.answers = {outFountain, outFdx, outMd};
        w.session->exportFountain();
        w.session->exportFinalDraft();
        w.session->exportMarkdown();
        QCOMPARE(w.panels.asked,
                 QStringList({QStringLiteral("save:Pilot.fountain"),
                              QStringLiteral("save:Pilot.fdx"), QStringLiteral("save:Pilot.md")}));
        const auto backFountain = FountainImporter::importFile(outFountain);
        QVERIFY(backFountain);
        QCOMPARE(typesAndTexts(backFountain->elements), typesAndTexts(imported));
        QCOMPARE(backFountain->metadata.at(QStringLiteral("title")), QStringLiteral("The Pilot"));
        const auto backFdx = FinalDraftImporter::importFileFull(outFdx);
        QVERIFY(backFdx);
        // Final Draft keeps no empty paragraphs: its reader puts an empty line after each action,
        // the last one included.
        QCOMPARE(typesAndTexts(backFdx->elements), typesAndTexts(imported)
                                                       << QStringLiteral("action|"));
        QVERIFY(readFile(outMd).contains("Hello."));

        // A Final Draft import of the export in a new window gives another untitled document.
        World& same = world;
        Window other(same);
        other.session->openDocument(outFdx);
        QVERIFY(!other.session->loadedURL());
        QVERIFY(other.session->loadedFolFile()->metadata.projectId != firstId);
        QCOMPARE(typesAndTexts(*other.session->gatherElements()), typesAndTexts(backFdx->elements));

        // A broken Final Draft file leaves the document and says why.
        const QString broken = world.path(QStringLiteral("broken.fdx"));
        writeFile(broken, "<xml");
        other.session->loadDocument(broken, false);
        QVERIFY(
            other.session->loadError()->startsWith(QStringLiteral("Final Draft import failed:")));
        QCOMPARE(typesAndTexts(*other.session->gatherElements()), typesAndTexts(backFdx->elements));

        // PDF import without an importer connected fails and says so.
        other.session->loadDocument(world.path(QStringLiteral("x.pdf")), false);
        QCOMPARE(other.session->loadError(),
                 std::optional<QString>(QStringLiteral("PDF import failed: unavailable")));
    }

    // A Fountain file ends with a line feed, which opens no empty paragraph; the title's
    // emphasis marks show in the window title as plain text.
    void importedFountainReadsAsWritten() {
        World world;
        const QString fountain = world.path(QStringLiteral("Brick.fountain"));
        writeFile(fountain,
                  "Title: _**BRICK & STEEL**_\nAuthor: Ann\n\nINT. YARD - DAY\n\nShe waves.\n");
        Window w(world);
        w.session->openDocument(fountain);
        QVERIFY(!w.session->loadError());
        QCOMPARE(typesAndTexts(*w.session->gatherElements()),
                 QStringList({QStringLiteral("sceneHeading|INT. YARD - DAY"),
                              QStringLiteral("action|"), QStringLiteral("action|She waves.")}));
        QCOMPARE(w.session->windowTitle(), QStringLiteral("BRICK & STEEL"));
    }

    // Section and synopsis text read from a Fountain file keeps every character and its level
    // whatever it begins with, through the save, a reopening and a second save; the Fountain
    // export writes the lines that were read.
    void outlineTextReadFromAFileKeepsItsMarks() {
        World world;
        const QStringList lines{"INT. ROOF - NIGHT",    "", "### #1 Cold open", "",
                                "= => later, the roof", "", "## Act Two",       "",
                                "Rain falls."};
        const QString fountain = world.path(QStringLiteral("Roof.fountain"));
        writeFile(fountain, lines.join(QLatin1Char('\n')).toUtf8());
        const auto outline = [](const std::vector<ScriptElement>& elements) {
            QStringList out;
            for (const ScriptElement& e : elements) {
                if (e.type == ElementType::section || e.type == ElementType::synopsis) {
                    out << rawValue(e.type) + QLatin1Char('|') +
                               QString::number(e.level.value_or(0)) + QLatin1Char('|') +
                               e.content.value_or(QString());
                }
            }
            return out;
        };
        const QStringList read{"section|3|#1 Cold open", "synopsis|0|=> later, the roof",
                               "section|2|Act Two"};
        const QString saved = world.path(QStringLiteral("Roof.fol"));
        {
            Window w(world);
            w.session->openDocument(fountain);
            QVERIFY(!w.session->loadError());
            w.panels.answers.push_back(saved);
            w.session->saveDocument(false);
        }
        const std::vector<ScriptElement> first = decodeFile(saved).current.script.elements;
        QCOMPARE(outline(first), read);

        Window again(world);
        again.session->loadDocument(saved, false);
        again.session->saveDocument(false);
        const std::vector<ScriptElement> second = decodeFile(saved).current.script.elements;
        QCOMPARE(outline(second), read);
        QCOMPARE(typesAndTexts(second), typesAndTexts(first));
        const QString exported = world.path(QStringLiteral("Roof again.fountain"));
        again.panels.answers = {exported};
        again.session->exportFountain();
        QCOMPARE(QString::fromUtf8(readFile(exported)).split(QLatin1Char('\n')), lines);
    }

    // A PDF that cannot be imported says what went wrong in words, not by the error's name: a
    // file that is not a PDF, and a PDF whose only page takes longer to read than a page may
    // (which is not a PDF without text).
    void pdfImportFailuresSayWhatWentWrong_data() {
        QTest::addColumn<QString>("fixture");  // empty: a file that is not a PDF
        QTest::addColumn<QString>("error");
        QTest::newRow("not a PDF")
            << QString() << "PDF import failed: the file could not be read as a PDF";
        QTest::newRow("a page that takes too long")
            << QStringLiteral(VIVEVOD_FIXTURES_DIR "/pdf/form-bomb.pdf")
            << "PDF import failed: page 1 took too long to read";
    }

    void pdfImportFailuresSayWhatWentWrong() {
        QFETCH(QString, fixture);
        QFETCH(QString, error);
        World world;
        const QString path = world.path(QStringLiteral("in.pdf"));
        if (fixture.isEmpty()) {
            writeFile(path, "not a PDF at all");
        } else {
            QVERIFY(QFile::copy(fixture, path));
        }
        DocumentSession::Environment env = world.environment();
        DocumentSession::Links links;
        PdfPageBudget budget;
        budget.time = std::chrono::milliseconds(300);
        PdfScreenplayImporter importer(budget);
        links.pdfImport = &importer;
        DocumentSession session(env, links);
        session.loadDocument(path, false);
        QTRY_VERIFY_WITH_TIMEOUT(session.loadError().has_value(), 20000);
        QCOMPARE(*session.loadError(), error);
    }

    // A PDF import that cannot read one of its pages imports the others and tells the writer
    // which page it left out.
    void pdfImportNamesThePagesLeftOut() {
        World world;
        const QString path = world.path(QStringLiteral("Pilot.pdf"));
        const QByteArray pdf = scriptAroundAFormBomb();
        QVERIFY(!pdf.isEmpty());
        writeFile(path, pdf);
        DocumentSession::Links links;
        PdfPageBudget budget;
        budget.time = std::chrono::milliseconds(300);
        PdfScreenplayImporter importer(budget);
        links.pdfImport = &importer;
        DocumentSession session(world.environment(), links);
        session.loadDocument(path, false);
        QTRY_VERIFY_WITH_TIMEOUT(!session.pdfImport().has_value(), 20000);
        const QString text = session.document().textStorage().string();
        QVERIFY2(text.contains(QStringLiteral("The lamp turns.")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("The gull waits.")), qPrintable(text));
        QCOMPARE(session.loadedFilename(), std::optional<QString>(QStringLiteral("Pilot.fol")));
        QCOMPARE(session.loadError(),
                 std::optional<QString>(QStringLiteral(
                     "Page 2 of Pilot.pdf couldn't be read and is missing from this import.")));
    }

    // The PDF import runs off the main thread: its progress reaches the session, its script
    // becomes an untitled edited document named after the PDF, a cancel in an empty window
    // closes it, a later import replaces an earlier one, and a session that goes away during an
    // import stops it.
    void pdfImportRunsAndCancels() {
        World world;
        const QString path = world.path(QStringLiteral("Pilot.pdf"));
        writeFile(path, "%PDF-1.4");
        ScriptedPdfImport importer;
        DocumentSession::Links links;
        links.pdfImport = &importer;
        auto session = std::make_unique<DocumentSession>(world.environment(), links);
        QSignalSpy closes(session.get(), &DocumentSession::closeRequested);

        // Cancelled in an empty window: the window closes, nothing is reported as failed.
        importer.hold = true;
        session->loadDocument(path, false);
        QVERIFY(session->pdfImport().has_value());
        QCOMPARE(session->pdfImport()->filename, QStringLiteral("Pilot.pdf"));
        QTRY_VERIFY(session->pdfImport() && session->pdfImport()->progress);
        QCOMPARE(session->pdfImport()->progress->pageCount, 2);
        QTRY_VERIFY(session->pdfImport()->sheetVisible);
        session->cancelPdfImport();
        QTRY_VERIFY(!session->pdfImport().has_value());
        QCOMPARE(importer.cancelled.load(), 1);
        QTRY_COMPARE(closes.count(), 1);
        QVERIFY(!session->loadError().has_value());

        // A second import while the first waits: the first is cancelled and its end dropped.
        session->loadDocument(path, false);
        QTRY_COMPARE(importer.runs.load(), 2);
        importer.hold = false;
        session->loadDocument(path, false);
        // However fast the importer, its end arrives on a later turn of the event loop.
        QVERIFY(session->pdfImport().has_value());
        QTRY_COMPARE(importer.cancelled.load(), 2);
        QTRY_VERIFY(!session->pdfImport().has_value());
        QTRY_COMPARE(session->elements().size(), std::size_t(1));
        QCOMPARE(session->elements().front().content,
                 std::optional<QString>(QStringLiteral("From the PDF.")));
        QCOMPARE(session->loadedFilename(), std::optional<QString>(QStringLiteral("Pilot.fol")));
        QVERIFY(!session->loadedURL().has_value());
        QVERIFY(session->controller().isDirty());
        QVERIFY(
            session->document().textStorage().string().contains(QStringLiteral("From the PDF.")));
        // Let any late end of the first import arrive: it changes nothing.
        QTest::qWait(20);
        QCOMPARE(session->elements().size(), std::size_t(1));
        QCOMPARE(closes.count(), 1);

        // The session goes away during an import: the import is cancelled and ends unseen.
        importer.hold = true;
        session->loadDocument(path, false);
        QTRY_COMPARE(importer.runs.load(), 4);
        session.reset();
        QTRY_COMPARE(importer.cancelled.load(), 3);
        QTest::qWait(20);
    }

    void closeAndQuitDecisions() {
        World world;
        const QString path = world.path(QStringLiteral("p.fol"));
        writeFile(path, richProjectFile());
        Window w(world);
        QCOMPARE(w.session->interceptClose(), DocumentSession::CloseDecision::closeNow);
        w.session->loadDocument(path, false);
        // Autosave on and a file: the close saves silently.
        w.type(QStringLiteral("x"));
        QCOMPARE(w.session->interceptClose(), DocumentSession::CloseDecision::closeNow);
        QVERIFY(
            decodeFile(path).current.script.elements.back().content->endsWith(QLatin1Char('x')));

        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        w.type(QStringLiteral("y"));
        QCOMPARE(w.session->interceptClose(), DocumentSession::CloseDecision::askUser);
        QCOMPARE(w.session->closeAlertMessage(),
                 QStringLiteral("Do you want to save the changes you made to \u201cp.fol\u201d?"));
        QVERIFY(!w.session->handleCloseAnswer(DocumentSession::AlertAnswer::cancel));
        QVERIFY(w.controller().isDirty());
        QVERIFY(w.session->handleCloseAnswer(DocumentSession::AlertAnswer::save));
        QVERIFY(
            decodeFile(path).current.script.elements.back().content->endsWith(QLatin1Char('y')));
        w.type(QStringLiteral("z"));
        const QByteArray before = readFile(path);
        QVERIFY(w.session->handleCloseAnswer(DocumentSession::AlertAnswer::dontSave));
        QCOMPARE(readFile(path), before);

        // An untitled document: Save asks for a place; cancelling keeps the window open.
        Window untitled(world);
        untitled.type(QStringLiteral("Draft."));
        QCOMPARE(untitled.session->interceptClose(), DocumentSession::CloseDecision::askUser);
        QCOMPARE(
            untitled.session->closeAlertMessage(),
            QStringLiteral("Do you want to save the changes you made to \u201cUntitled\u201d?"));
        QVERIFY(!untitled.session->handleCloseAnswer(DocumentSession::AlertAnswer::save));
        QVERIFY(untitled.controller().isDirty());
    }

    void dontSaveInACancelledQuitKeepsTheEdits() {
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString path = world.path(QStringLiteral("p.fol"));
        writeFile(path, richProjectFile());
        Window w(world);
        w.session->loadDocument(path, false);
        w.type(QStringLiteral("edit"));
        const QByteArray before = readFile(path);
        QCOMPARE(w.session->startQuitReview(), DocumentSession::ReviewStep::askUser);
        QCOMPARE(w.session->handleReviewAnswer(DocumentSession::AlertAnswer::dontSave),
                 DocumentSession::ReviewResult::proceed);
        // Another window cancels the quit: this document is still edited.
        QVERIFY(w.controller().isDirty());
        QCOMPARE(w.session->autosaveStatusText(QDateTime::currentDateTimeUtc()),
                 std::optional<QString>(QStringLiteral("Editing\u2026")));
        // Had the quit gone on, its last save would have skipped the document.
        w.session->handleWillTerminate();
        QCOMPARE(readFile(path), before);
        // After a further edit the quit-time save writes again.
        w.type(QStringLiteral("!"));
        w.session->handleWillTerminate();
        QVERIFY(readFile(path) != before);
    }

    void aLoadReplacesOnlyWhatCanBeReplaced() {
        World world;
        const QString a = world.path(QStringLiteral("a.fol"));
        const QString b = world.path(QStringLiteral("b.fol"));
        writeFile(a, richProjectFile());
        writeFile(b, richProjectFile());
        Window w(world);
        w.session->loadDocument(a, false);
        w.type(QStringLiteral("unsaved"));
        // Open, open recent and a sample in a dirty window go to new windows.
        w.session->openDocument(b);
        w.session->handleOpenRecent(b);
        w.session->loadSampleScript();
        QCOMPARE(w.session->loadedURL(), std::optional<QString>(a));
        QVERIFY(w.text().contains(QStringLiteral("unsaved")));
        QCOMPARE(w.opener.opened.size(), std::size_t(3));
        QCOMPARE(w.opener.opened[2], DocumentWindowOpener::Content::sample);
        QCOMPARE(world.pending().paths(), QStringList({b}));

        // A non-empty untitled window is not replaced either, and a multi-file drop opens all.
        world.pending().clear();
        Window untitled(world);
        untitled.type(QStringLiteral("Notes"));
        untitled.session->saveDocument(true);  // untitled: stays dirty
        untitled.controller().markSaved();     // even clean, its text is not on disk
        const QString c = world.path(QStringLiteral("c.fol"));
        writeFile(c, richProjectFile());
        untitled.session->openDroppedFiles({b, c, world.path(QStringLiteral("notes.txt"))});
        QVERIFY(!untitled.session->loadedURL());
        QCOMPARE(world.pending().paths(), QStringList({b, c}));

        // An empty window takes the first dropped file itself and opens the rest elsewhere.
        world.pending().clear();
        Window empty(world);
        empty.session->openDroppedFiles({b, c});
        QCOMPARE(empty.session->loadedURL(), std::optional<QString>(b));
        QCOMPARE(world.pending().paths(), QStringList({c}));

        // A load clears the dirty state of the document it replaces.
        Window reverting(world);
        reverting.session->loadDocument(c, false);
        reverting.type(QStringLiteral("x"));
        reverting.prompts.revert = true;
        reverting.session->revertToSaved();
        QCOMPARE(reverting.prompts.asked, 1);
        QVERIFY(!reverting.controller().isDirty());
        QVERIFY(!reverting.text().contains(QLatin1Char('x')));
    }

    void openingAnOpenFileBringsItsWindowForward() {
        World world;
        const QString a = world.path(QStringLiteral("a.fol"));
        writeFile(a, richProjectFile());
        Window first(world);
        first.session->loadDocument(a, false);
        QSignalSpy forward(first.session.get(), &DocumentSession::bringForwardRequested);
        Window second(world);
        second.session->openDocument(a);
        second.session->handleOpenRecent(a);
        QCOMPARE(forward.count(), 2);
        QVERIFY(!second.session->loadedURL());
        // A new window made for a file that is open elsewhere gives way to that window.
        world.pending().append(a);
        Window third(world);
        QSignalSpy closing(third.session.get(), &DocumentSession::closeRequested);
        third.session->setUpOnAppear();
        QCOMPARE(forward.count(), 3);
        QCOMPARE(closing.count(), 1);
    }

    void theSnapshotFollowsTheKeyWindow() {
        World world;
        const QString a = world.path(QStringLiteral("a.fol"));
        writeFile(a, richProjectFile());
        Window one(world);
        Window two(world);
        one.session->becameKey();
        one.session->loadDocument(a, false);
        QCOMPARE(world.active.folFile()->metadata.projectId, QStringLiteral("PROJECT-1"));
        two.session->becameKey();
        QVERIFY(!world.active.folFile());  // two holds no document
        // Typing does not read the whole script at every keystroke: the snapshot takes the
        // text up once it rests.
        two.type(QStringLiteral("Typing in two."));
        QVERIFY(two.session->liveSnapshotPending());
        QVERIFY(!world.active.liveElements());
        QTRY_VERIFY(world.active.liveElements().has_value());
        QCOMPARE(world.active.liveElements()->size(), std::size_t(1));
        // One saving in the background does not take the snapshot back.
        one.type(QStringLiteral("x"));
        one.session->saveDocument(false);
        QVERIFY(!world.active.folFile());
        one.session->becameKey();
        QCOMPARE(world.active.folFile()->metadata.projectId, QStringLiteral("PROJECT-1"));
        QCOMPARE(world.active.liveElements()->size(), std::size_t(2));
        // Readers share the snapshot instead of copying it; one held across a change keeps the
        // value it was taken with.
        const std::shared_ptr<const FolFile> held = world.active.folFileSnapshot();
        const std::optional<SyncBinding> before = held->metadata.sync;
        SyncBinding binding;
        binding.docId = QStringLiteral("DOC-7");
        world.active.setSyncBinding(binding);
        QCOMPARE(held->metadata.sync, before);
        QCOMPARE(world.active.folFileSnapshot()->metadata.sync, std::optional(binding));
    }

    // When the key window closes, the snapshot stays with its document: a window left behind
    // takes it only once it becomes key, not through a save in the background.
    void closingTheKeyWindowLeavesTheSnapshot() {
        World world;
        const QString a = world.path(QStringLiteral("a.fol"));
        writeFile(a, richProjectFile());
        const QString b = world.path(QStringLiteral("b.fol"));
        auto one = std::make_unique<Window>(world);
        Window two(world);
        two.session->becameKey();
        two.type(QStringLiteral("Second window."));
        one->session->becameKey();
        one->session->loadDocument(a, false);
        QCOMPARE(world.active.folFile()->metadata.projectId, QStringLiteral("PROJECT-1"));
        one.reset();
        QVERIFY(!two.session->isFocused());
        two.panels.answers.push_back(b);
        two.session->saveDocument(false);
        QCOMPARE(decodeFile(b).current.script.elements.size(), std::size_t(1));
        QCOMPARE(world.active.folFile()->metadata.projectId, QStringLiteral("PROJECT-1"));
        two.session->becameKey();
        QVERIFY(two.session->isFocused());
        QCOMPARE(world.active.folFile()->metadata.projectId, decodeFile(b).metadata.projectId);
    }

    // A session works with the services it is given and reaches for no others: the focus, the
    // pending-open list and the recents announcement of one environment are not another's, nor
    // the process's.
    void servicesComeFromTheEnvironment() {
        World first;
        World second;
        Window one(first);
        Window two(second);
        one.session->becameKey();
        QVERIFY(one.session->isFocused());
        QVERIFY(two.session->isFocused());  // no window of its own environment has been key

        const QString a = first.path(QStringLiteral("a.fol"));
        writeFile(a, richProjectFile());
        const QString elsewhere = first.path(QStringLiteral("elsewhere.fol"));
        writeFile(elsewhere, richProjectFile());
        PendingOpenList process(PendingOpenURLs::shared());
        process.clear();
        process.append(elsewhere);
        first.pending().append(a);
        Window third(first);
        third.session->setUpOnAppear();
        QCOMPARE(third.session->loadedURL(), std::optional(a));
        QCOMPARE(process.paths(), QStringList({elsewhere}));
        process.clear();

        RecentsSignals recents;
        DocumentSession::Environment env = second.environment();
        env.recentsSignals = &recents;
        DocumentSession session(env, {});
        QSignalSpy changed(&recents, &RecentsSignals::recentsChanged);
        QSignalSpy processChanged(&RecentsSignals::shared(), &RecentsSignals::recentsChanged);
        session.loadDocument(a, false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(processChanged.count(), 0);
    }

    void samplesAndTheRevisionDemo() {
        World world;
        Window w(world);
        w.session->loadSampleScript();
        QCOMPARE(w.session->elements().size(), std::size_t(21));  // 12 lines, 9 blank ones
        QCOMPARE(w.session->loadedFilename(), std::optional<QString>(QStringLiteral("(sample)")));
        QVERIFY(!w.controller().isDirty());
        const QString id = w.session->loadedFolFile()->metadata.projectId;
        const auto heading = w.session->elements().front();
        QCOMPARE(heading.id->toLower(), *heading.id);
        // The sample is a document of its own: another sample goes to a new window.
        w.session->loadSampleScript();
        QCOMPARE(w.opener.opened.size(), std::size_t(1));
        Window demo(world);
        demo.session->becameKey();
        demo.session->loadRevisionDemo();
        QVERIFY(!demo.session->loadedFolFile());
        QVERIFY(!world.active.folFile());
        QSignalSpy marked(demo.session.get(), &DocumentSession::revisionDemoMarked);
        QVERIFY(marked.wait(2000));
        QList<qint64> levels;
        TextStorage& text = demo.engine.textStorage();
        for (qsizetype at = 0; at < text.length(); at = text.paragraphRange(at).end()) {
            const QVariant level =
                text.attributes(at).property(int(TextAttributeKey::revisionLevel));
            levels << (level.isValid() ? level.toLongLong() : 0);
        }
        QCOMPARE(levels, QList<qint64>({0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9}));
        QVERIFY(id != QString());
    }

    void viewCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("in, capped") << "vivevod.zoomIn" << 3.9 << 4.0;
        QTest::newRow("in") << "vivevod.zoomIn" << 1.0 << 1.1;
        QTest::newRow("out, floored") << "vivevod.zoomOut" << 0.26 << 0.25;
        QTest::newRow("reset") << "vivevod.zoomReset" << 2.0 << 1.0;
    }
    void viewCommands() {
        QFETCH(QString, command);
        QFETCH(double, from);
        QFETCH(double, to);
        World world;
        Window w(world);
        world.defaults.setDouble(WindowSettings::zoom, from);
        QVERIFY(w.session->performCommand(command));
        QCOMPARE(world.defaults.doubleForKey(WindowSettings::zoom), to);
        QVERIFY(!world.defaults.boolForKey(WindowSettings::zoomFit));
        QVERIFY(w.session->performCommand(QStringLiteral("vivevod.toggleVevoz")));
        QVERIFY(world.defaults.boolForKey(WindowSettings::vevozPanelVisible));
        QVERIFY(!w.session->performCommand(QStringLiteral("vivevod.tableRead.scene")));
    }
};

VIVEVOD_REGISTER_TEST(DocumentSessionTest);

#include "DocumentSessionTest.moc"

#pragma once

#include "documents/OpenDocumentRegistry.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "model/ScriptElement.h"
#include "platform/RunScope.h"
#include "project/FolFile.h"
#include "window/CloseQuitRules.h"
#include "window/DocumentExports.h"
#include "window/DocumentLoader.h"
#include "window/DocumentWriter.h"
#include "window/PendingOpenList.h"
#include "window/WindowLinks.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vivevod {

class ActiveDocument;
class DocumentIdentityRegistry;
class EditorSignals;
class EditorStyleSource;
class PendingOpenURLs;
class PerfRecorder;
class DocumentRecovery;
class RecentsSignals;
class SessionFocus;
class TelemetryCapture;
class UserDefaults;
class WindowManager;
class WritingSessionSink;

// The document of one document window, without the window: what the window holds (its
// screenplay document, its editing model, its file, its project value, its error line and save
// status) and everything it does to its document - open, load, import, the sample scripts, save,
// Save As, autosave, revert, reload, export, the close and quit decisions - with the reactions
// that follow a load or an edit. The window widget (ContentView) shows this state, asks the
// writer what the session cannot decide alone (close and quit alerts) and forwards menu commands
// here; tests drive it directly.
//
// The session owns the screenplay document (document(): text, undo, digests, outline
// publication) and its editing model (controller()); editor views attach to the document by
// reference and none is needed: save, autosave, the live snapshot and the exports read the
// document. Each successful load or import loads `elements` into the document and raises the
// generation; the views follow the document's load.
//
// The session keeps the window's document state and the order of the steps; the steps
// themselves live beside it: what is read (DocumentLoader: project files, imports, the PDF
// import as a task), what is written (DocumentWriter: the project value, the atomic write and
// its versions, when autosave writes), the exports (DocumentExports) and what closing and
// quitting do (CloseQuitRules, a pure table). Its operations share that state, which is why it
// is one piece (a file over 600 lines).
//
// Main thread only (its entry points check it in debug builds). Links to other subsystems
// (WindowLinks.h) are optional; absent ones behave as their interfaces document. The PDF import
// runs its importer on a worker thread and its task resumes on the main thread; nothing else leaves
// it.
class DocumentSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 loadGeneration READ loadGeneration NOTIFY loadGenerationChanged)

  public:
    // The services the sessions of one application share, built once where the application
    // (or a test) is put together and passed to every session. All are required; each must
    // outlive the sessions.
    struct Environment {
        UserDefaults* defaults = nullptr;
        DocumentIdentityRegistry* identity = nullptr;
        OpenDocumentRegistry* openDocuments = nullptr;
        ActiveDocument* activeDocument = nullptr;
        // The fonts and colours the document is styled with.
        const EditorStyleSource* styleSource = nullptr;
        // Opens new document windows (File > New, and files this window leaves to another).
        WindowManager* windows = nullptr;
        // The documents waiting for a window: a new window takes the first when it appears.
        PendingOpenURLs* pendingOpens = nullptr;
        // Which of the sessions is the focused one.
        SessionFocus* focus = nullptr;
        // Where the sessions announce a document's metadata and dirty state, and a change of the
        // recent documents.
        EditorSignals* editorSignals = nullptr;
        RecentsSignals* recentsSignals = nullptr;
        // Files under this folder (the application's own resources) are not added to the
        // recent documents. Empty: none are held back.
        QString bundledResourcesPath;
        // Where the debug benchmark document is read from.
        QString debugAutoloadPath;
    };
    struct Links {
        DocumentPanels* panels = nullptr;
        DocumentPrompts* prompts = nullptr;
        TelemetryCapture* telemetry = nullptr;
        PerfRecorder* perf = nullptr;
        DocumentSyncLink* sync = nullptr;
        AssistantLink* assistant = nullptr;
        DocumentIndexingLink* indexing = nullptr;
        RevisionModeLink* revisionMode = nullptr;
        PdfScreenplayImport* pdfImport = nullptr;
        DocumentWindowOpener* opener = nullptr;
        // Keeps recovery copies of the document's unsaved edits; none: no copies.
        DocumentRecovery* recovery = nullptr;
        // The writing-session tracker: the editor's edits and the window's script.
        WritingSessionSink* writingSession = nullptr;
        WritingSessionScript* writingScript = nullptr;
    };

    enum class CloseDecision { closeNow, askUser };
    enum class AlertAnswer { save, cancel, dontSave };
    enum class ReviewResult { proceed, cancel };
    enum class ReviewStep { proceed, askUser };

    // The PDF import in progress, shown as a sheet once it has run 0.05 s.
    struct PdfImportState {
        QString filename;
        std::optional<PdfScreenplayImport::Progress> progress;
        bool sheetVisible = false;
    };

    static constexpr int autosaveDelayMs = 2000;
    // How long the text must rest after an edit before the focused-document snapshot and the
    // indexes take it up: gathering the elements reads the whole script, too slow for every
    // keystroke of a feature-length one.
    static constexpr int liveSnapshotDelayMs = 300;
    // A value loaded or saved goes to the indexing link this long after (its dialogue this many
    // seconds later again).
    static constexpr int indexingDelayMs = 500;
    static constexpr double dialogueIndexingLag = 0.5;
    static constexpr int pdfSheetRevealDelayMs = 50;

    DocumentSession(Environment environment, Links links, QObject* parent = nullptr);
    ~DocumentSession() override;

    EditorController& controller() { return *m_controller; }
    const EditorController& controller() const { return *m_controller; }
    // The screenplay document of this window.
    EditorEngine& document() { return m_document; }
    const EditorEngine& document() const { return m_document; }
    Links& links() { return m_links; }
    UserDefaults& defaults() { return *m_env.defaults; }

    // --- window state
    const std::vector<ScriptElement>& elements() const { return m_elements; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    // What the window tells the writer of work it could not do in the background, each notice
    // once (sayOnce()): where a folder it keeps files in is a link and is left alone, so that no
    // versions, or no recovery copies, are kept. Shown on the error line under its error for as
    // long as the window lives (no save or load takes a notice away).
    const QStringList& notices() const { return m_notices; }
    // Adds `notice` unless this window has said it already.
    void sayOnce(const QString& notice);
    // The name the save panel proposes ("Letter.fol" for an import of "Letter.fountain").
    const std::optional<QString>& loadedFilename() const { return m_loadedFilename; }
    // The name the window goes by: an untitled import's file ("Letter.fountain") until the
    // document is saved, else the loaded file name.
    std::optional<QString> shownFilename() const;
    // The file an untitled import was read from, until the document is saved.
    const std::optional<QString>& importedPath() const { return m_importedPath; }
    const std::optional<QString>& loadedURL() const { return m_loadedURL; }
    // The project value last read or written (null before one); it never changes: a new value
    // replaces it.
    const std::shared_ptr<const FolFile>& loadedFolFile() const { return m_loadedFolFile; }
    bool loadedAsBenchmark() const { return m_loadedAsBenchmark; }
    qint64 loadGeneration() const { return m_loadGeneration; }
    const std::optional<QString>& saveStatus() const { return m_saveStatus; }
    const std::optional<PdfImportState>& pdfImport() const { return m_pdfImport; }

    // "Vivevod Editor", the file name (shownFilename()) or the script's title.
    QString windowTitle() const;
    // The title strip's name: "Untitled", or the file's name without its extension.
    QString documentName() const;
    // "Unsaved", "Editing…", "Saved", "Saved 12s ago", "Saved 3m ago" or none. Recovered
    // edits put over the file show "Unsaved" until the next edit.
    std::optional<QString> autosaveStatusText(const QDateTime& now) const;
    // The elements of the document's text now.
    std::optional<std::vector<ScriptElement>> gatherElements() const;

    // --- appearance, focus, commands
    // First appearance: takes focus, claims the first pending file (or the debug autoload) and
    // registers the open document. Later calls only take focus.
    void setUpOnAppear();
    // The window became key: the focused-document snapshot, the editor bridge and the
    // assistant's tool context follow it; revision mode follows its editing model.
    void becameKey();
    // Whether this is the session of the key window (every session while none has been key;
    // none after the key window closed, until another becomes key).
    bool isFocused() const;
    // A menu command by its notification name; false when the session does not handle it.
    bool performCommand(const QString& name, const QVariant& object = {});

    // --- opening and loading
    void showOpenPanel();
    // Opens a file the writer asked for: brings forward the window that already holds it, opens
    // it in a new window when this one holds unsaved or untitled work, else loads it here.
    void openDocument(const QString& path);
    // Dropped files: the first as openDocument(), every further one in a new window.
    void openDroppedFiles(const QStringList& paths);
    void handleOpenRecent(const QString& path);
    // Puts a file into this window, whatever it holds (revert, reload, benchmark).
    void loadDocument(const QString& path, bool asBenchmark);
    void showImportPanel(const QStringList& extensions);
    void cancelPdfImport();
    void loadSampleScript();
    void loadRevisionDemo();
    // Puts a recovered script into this window as an untitled document with unsaved edits.
    void restoreRecovered(const FolFile& value, const std::optional<QString>& filename);
    // Puts the script of `edits` (a recovery copy of this window's document) over the document
    // loaded from its file, as unsaved edits: the file stays as it is until the writer saves,
    // and the restore itself schedules no autosave.
    void restoreUnsavedEdits(const FolFile& edits);
    // Marks the first nine action paragraphs of the editor's text with the revision generations
    // 1 to 9, in order (the demonstration's colours); done on the loop turn after the demo loads.
    void markRevisionDemoGenerations();
    void revertToSaved();
    void reloadFromDisk();
    void applySyncBinding(const std::optional<SyncBinding>& binding);

    // --- saving
    void saveDocument(bool isAutosave);
    void saveDocumentAs();
    void presentSavePanel(const std::vector<ScriptElement>& elements);
    void writeDocument(const std::vector<ScriptElement>& elements, const QString& to,
                       bool isAutosave);
    // The project file this window would write now, not written; none with nothing to write.
    std::optional<QByteArray> liveProjectData() const;
    // What that project file is built from, taken now (the script's elements as the editor
    // holds them, each paragraph read again only when edited since the last reading): cheap
    // enough to take every second while the writer types; DocumentWriter::projectValue() builds
    // it on any thread.
    DocumentWriter::Snapshot projectSnapshot() const;
    void scheduleAutosave();
    bool autosavePending() const { return m_autosaveTimer.isActive(); }
    // Whether edits wait for the snapshot and the indexes to take them up.
    bool liveSnapshotPending() const { return m_liveSnapshotTimer.isActive(); }

    // --- closing and quitting
    CloseDecision interceptClose();
    // True when the window should close now.
    bool handleCloseAnswer(AlertAnswer answer);
    ReviewStep startQuitReview();
    ReviewResult handleReviewAnswer(AlertAnswer answer);
    void handleWillTerminate();
    // "Do you want to save the changes you made to “Name”?"
    QString closeAlertMessage() const;

    // --- export
    void exportFountain();
    void exportFinalDraft();
    void exportMarkdown();
    // Saves rendered PDF bytes through a save panel.
    void exportPDF(const QByteArray& pdfData);
    // The name the PDF of an export sheet goes by: the document's stem or "Untitled", followed
    // by " — Sides" for "generateSides" and " — Cue Script" for "generateCueScript".
    QString exportSheetBaseFilename(const QString& sheet) const;
    // The writer prints a sheet's PDF (reported as "file:print").
    void reportPrint() const;

    // --- sync state for the status bar
    bool isBound() const;
    std::optional<QString> syncDocId() const;
    bool hasUnsyncedLocalChanges() const;
    std::optional<SyncEnvironment> wrongEnvironment() const;
    bool syncOptOutBeforeSave() const { return m_optOutBeforeSave; }
    void setSyncOptOutBeforeSave(bool value) { m_optOutBeforeSave = value; }

    void registerOpenDocument();
    void unregisterOpenDocument();

  signals:
    void loadGenerationChanged();
    void loadErrorChanged();
    void noticesChanged();
    void loadedURLChanged();
    void saveStatusChanged();
    // Anything the window shows about the document changed (title, name, dirty dot, status).
    void documentStateChanged();
    void pdfImportChanged();
    // The window should come forward and become key.
    void bringForwardRequested();
    // The window should close (a new window whose file turned out to be open elsewhere, a
    // cancelled PDF import in an empty window).
    void closeRequested();
    // A sheet of another subsystem: "goToPage", "goToScene", "editTitlePage", "exportPDF",
    // "printDocument" (the same sheet, asked for to print), "generateSides", "generateCueScript".
    void sheetRequested(const QString& sheet);
    // The revision demonstration's generations are marked in the editor's text.
    void revisionDemoMarked();
    // Around a reload of the document's file (reloadFromDisk()): the window keeps its caret and
    // scroll position across it.
    void reloadStarting();
    void reloadFinished();
    // The application quits and this document's unsaved edits go unsaved, as the writer chose.
    void editsDiscardedAtQuit();
    // The writer summoned the assistant: its input should take the focus (emitted on the event
    // loop's next turn, once the assistant's column is shown).
    void assistantInputFocusRequested();

  private:
    // Whether the window may load another document in place of its own: it is untitled, clean
    // and shows no text.
    bool holdsReplaceableDocument() const;
    bool hasVisibleContent() const;
    void openInNewWindow(const QString& path);
    void openSpecialInNewWindow(DocumentWindowOpener::Content content);
    void failLoad(const QString& ext, const DocumentLoader::Failure& failure);
    void runImport(const QString& path);
    void importPDF(const QString& path);
    QCoro::Task<> runPdfImport(QString path, quint64 token,
                               std::shared_ptr<std::atomic<bool>> cancel);
    void finishPdfImport(quint64 token, const QString& path,
                         const DocumentLoader::PdfOutcome& outcome);
    void publishImported(const std::vector<ScriptElement>& elements, const ScriptMetadata& metadata,
                         const QString& importedPath);
    void publishUntitled(const std::vector<ScriptElement>& elements,
                         const std::optional<FolFile>& value, const QString& filename);
    FolFile buildProjectValue(const std::vector<ScriptElement>& elements, double now,
                              bool moveHistory, const QString& documentURL,
                              bool freshIdentity) const;
    std::optional<std::int64_t> revisionStamp() const;
    // The loaded value's scenes and dialogue go to the indexing link half a second from now
    // (its dialogue half a second after that): their digests, tens of milliseconds on a long
    // script, are made then rather than while the document opens or saves.
    void scheduleIndexing();
    void indexLoadedValue();
    void publishSnapshot(const std::shared_ptr<const FolFile>& value);
    void noteRecent(const QString& path);
    void exportText(DocumentExports::Format format);
    void capture(const QString& event, const QVariantMap& properties = {}) const;
    void onEdit();
    // The focused-document snapshot and the scheduled indexes after the edits so far.
    void refreshLiveSnapshot();
    // Hands the script's elements, characters and logline to the focused-document snapshot.
    void publishLiveDocument(const std::vector<ScriptElement>& elements);
    void setLoadError(const std::optional<QString>& error);
    void setSaveStatus(const std::optional<QString>& status);
    void setLoadedURL(const std::optional<QString>& url);
    // Every script the window opens comes through here, whatever it was read from (a project
    // file, a recovered copy, a Fountain, Final Draft or PDF import, a sample): it becomes
    // m_elements as the editor holds a script, a cue written "NAME ^" (the form Final Draft's
    // reader and older project files give) the right-hand cue with its speech in the right-hand
    // kinds.
    void takeOpenedElements(const std::vector<ScriptElement>& read);
    // Loads m_elements into the document as a new generation; `prepared` is their text when it
    // was already built with the document's style.
    void advanceGeneration(std::optional<AttributedString> prepared = std::nullopt);
    // Tells the writing-session tracker the document's script when its file changed.
    void reportWritingScript();
    bool autosaveEnabled() const;
    CloseQuitRules::Facts closeQuitFacts() const;
    // Runs a close-and-quit plan's steps in order and gives its outcome.
    CloseQuitRules::Outcome runCloseQuitPlan(const CloseQuitRules::Plan& plan);

    // The pending-open list of the environment, as file paths.
    PendingOpenList pendingOpens() const;

    Environment m_env;
    Links m_links;
    std::unique_ptr<EditorController> m_controller;
    // After the controller: it goes first and lets go of the controller.
    EditorEngine m_document;
    std::vector<ScriptElement> m_elements;
    std::optional<QString> m_loadError;
    QStringList m_notices;
    std::optional<QString> m_loadedFilename;
    // The imported file while the window holds an untitled import.
    std::optional<QString> m_importedPath;
    std::optional<QString> m_loadedURL;
    // Shared with the active document's snapshot rather than copied into it.
    std::shared_ptr<const FolFile> m_loadedFolFile;
    bool m_loadedAsBenchmark = false;
    qint64 m_loadGeneration = 0;
    std::optional<QString> m_saveStatus;
    bool m_optOutBeforeSave = false;
    bool m_appeared = false;
    // The writer answered "Don't Save" in the quit review: the quit's last save skips this
    // document. The edits stay unsaved (and the window dirty) in case the quit is cancelled.
    bool m_discardAtQuit = false;
    // The edits are a recovery copy's, put over the file (restoreUnsavedEdits()) and followed by
    // no edit yet: no autosave is coming for them.
    bool m_holdsRecoveredEdits = false;
    QTimer m_autosaveTimer;
    QTimer m_liveSnapshotTimer;
    QTimer m_indexingTimer;
    std::optional<PdfImportState> m_pdfImport;
    quint64 m_pdfImportToken = 0;
    std::shared_ptr<std::atomic<bool>> m_pdfCancel;
    QTimer m_pdfRevealTimer;
    std::optional<std::pair<QString, QString>> m_reportedScript;  // path, project id
    // The PDF import waiting on its worker (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod

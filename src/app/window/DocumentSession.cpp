/*
 * Ties one editor window's script to its project file: it opens, imports, saves and exports the
 * document and answers the window's commands and its close and quit questions. A load puts the
 * elements, path, project value and controller fields in place, then advanceGeneration() puts the
 * text in the editor and tells the views. Edits come back as the controller's edit ticks, which
 * restart the autosave and live-snapshot timers; a save gathers elements from the editor, writes
 * them and replaces the shared project value. That value is never changed in place. Only the
 * focused window publishes to the shared active document, so focus has to be taken before anything
 * is published.
 */
#include "window/DocumentSession.h"

#include "TelemetryLogging.h"

#include "PerfInterval.h"
#include "PerfRecorder.h"
#include "TelemetryCapture.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/FileVersionHistory.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSignals.h"
#include "editor/engine/RevisionMode.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "outline/OutlineTree.h"
#include "platform/DeveloperBuild.h"
#include "platform/OwnerThread.h"
#include "platform/UserDefaults.h"
#include "project/SyncContentHash.h"
#include "text/EmphasisMarkup.h"
#include "window/ActiveDocument.h"
#include "window/CloseQuitRules.h"
#include "window/DocumentExports.h"
#include "window/DocumentLoader.h"
#include "window/DocumentPrefetch.h"
#include "window/DocumentRecovery.h"
#include "window/DocumentWriter.h"
#include "window/PendingOpenList.h"
#include "window/SaveTelemetry.h"
#include "window/SessionFocus.h"
#include "window/TitlePageMapping.h"
#include "window/WindowSettings.h"
#include "windowing/CommandNames.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/RecentDocuments.h"
#include "windowing/RecentsSignals.h"
#include "windowing/WindowManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <chrono>
#include <cstdio>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcSession, "ziri.roredodaz.vivevod.window.session", QtWarningMsg)

const QString kProjectExtension = QStringLiteral("fol");

// Milliseconds since 1970 with the fraction.
double nowMilliseconds() {
    using namespace std::chrono;
    // Counts whole microseconds and divides as a double, so the part below a millisecond survives:
    // 1234567 microseconds give 1234.567. writeDocument() cuts that fraction off again where it
    // needs a QDateTime.
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1000.0;
}

using DocumentLoader::extensionOf;
using DocumentLoader::isImportExtension;

// What the writer is told of the pages a PDF import left out: "Pages 3, 6–7 and 12 of Pilot.pdf
// couldn't be read and are missing from this import."
QString pagesLeftOutMessage(const QString& file, const std::vector<std::pair<int, int>>& ranges) {
    // `ranges` must hold at least one range, because takeLast() below needs an element;
    // finishPdfImport() checks this before calling. For (3,3), (6,7), (12,12) the parts are "3",
    // "6–7" and "12"; the last is taken off, the others are joined with commas, and "and" goes
    // before the last.
    QStringList parts;
    for (const auto& [first, last] : ranges) {
        parts << (first == last ? QString::number(first)
                                : QString::number(first) + QChar(0x2013) + QString::number(last));
    }
    // Singular wording depends on pages, not ranges: (3,3) alone reads "Page 3", while (6,7) alone
    // is one range of two pages and reads "Pages 6–7".
    const bool one = ranges.size() == 1 && ranges.front().first == ranges.front().second;
    QString pages = parts.takeLast();
    if (!parts.isEmpty()) {
        pages = parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + pages;
    }
    return (one ? QStringLiteral("Page ") : QStringLiteral("Pages ")) + pages +
           QStringLiteral(" of ") + file +
           (one ? QStringLiteral(" couldn't be read and is missing from this import.")
                : QStringLiteral(" couldn't be read and are missing from this import."));
}

}  // namespace

DocumentSession::DocumentSession(Environment environment, Links links, QObject* parent)
    : QObject(parent),
      m_env(std::move(environment)),
      m_links(links),
      m_controller(std::make_unique<EditorController>()) {
    // The services in Environment are used further down without a null test, so they must all be
    // set; the assertion checks this in debug builds only. The pointers in Links are optional, and
    // a feature whose link is null is skipped where it would be used.
    Q_ASSERT_X(m_env.defaults && m_env.identity && m_env.openDocuments && m_env.activeDocument &&
                   m_env.styleSource && m_env.windows && m_env.pendingOpens && m_env.focus &&
                   m_env.editorSignals && m_env.recentsSignals,
               "DocumentSession", "every service of the environment is required");
    // Paired with sessionDestroyed() in the destructor.
    m_env.focus->sessionCreated();
    // A new document starts at the revision generation the writer last used.
    const QString lastUsedLevel = QString::fromLatin1(RevisionMode::lastUsedLevelKey);
    // With no stored level, the controller keeps the generation it starts with.
    if (m_env.defaults->objectForKey(lastUsedLevel)) {
        m_controller->setCurrentRevisionGeneration(
            RevisionGeneration::forLevel(m_env.defaults->integerForKey(lastUsedLevel)));
    }
    if (m_env.debugAutoloadPath.isEmpty()) {
        m_env.debugAutoloadPath =
            QDir::homePath() + QStringLiteral("/Documents/bears_vs_zombies.fol");
    }
    WindowSettings::registerDefaults(*m_env.defaults);
    // The side columns are shared settings: the focused window reports each change once.
    connect(m_env.defaults, &UserDefaults::changed, this, [this](const QString& key) {
        const bool outline = key == WindowSettings::outlineDrawerVisible;
        if ((outline || key == WindowSettings::vevozPanelVisible) && isFocused()) {
            capture(outline ? QStringLiteral("feature:outline_drawer_toggled")
                            : QStringLiteral("feature:vevoz_panel_toggled"),
                    {{QStringLiteral("visible"), m_env.defaults->boolForKey(key)}});
        }
    });
    // Connected only when the link exists, which is why reportWritingScript() uses the pointer
    // without testing it. documentStateChanged also fires on every edit; the report compares with
    // what it last sent and stays quiet when nothing differs.
    if (m_links.writingScript) {
        connect(this, &DocumentSession::loadGenerationChanged, this,
                &DocumentSession::reportWritingScript);
        connect(this, &DocumentSession::documentStateChanged, this,
                &DocumentSession::reportWritingScript);
    }
    if (m_links.recovery) {
        m_links.recovery->watch(*this);
    }

    // The document, before any view: styled as the editor shows it, publishing into the
    // controller, and empty until the first load.
    m_document.style().setSource(m_env.styleSource);
    m_document.outlinePublisher().setTreeBuilder(&OutlineTree::builder());
    m_document.attachments().setController(m_controller.get());
    m_controller->setEngine(&m_document);
    m_document.loadElements(m_elements);

    // A single-shot timer that each edit starts again, so the autosave runs once autosaveDelayMs
    // has passed without an edit. A save by hand does not stop it, so the dirty flag is tested
    // when it fires; otherwise an unchanged document would be written a second time.
    m_autosaveTimer.setSingleShot(true);
    m_autosaveTimer.setInterval(autosaveDelayMs);
    connect(&m_autosaveTimer, &QTimer::timeout, this, [this] {
        if (m_controller->isDirty()) {
            saveDocument(true);
        }
    });
    // The progress sheet shows only when an import outlasts this delay. finishPdfImport() stops
    // the timer, so a short import never flashes a sheet.
    m_pdfRevealTimer.setSingleShot(true);
    m_pdfRevealTimer.setInterval(pdfSheetRevealDelayMs);
    connect(&m_pdfRevealTimer, &QTimer::timeout, this, [this] {
        if (m_pdfImport && !m_pdfImport->sheetVisible) {
            m_pdfImport->sheetVisible = true;
            emit pdfImportChanged();
        }
    });

    // Loads and saves restart this timer, so several in quick succession lead to one indexing run,
    // over whatever value is loaded when it fires.
    m_indexingTimer.setSingleShot(true);
    m_indexingTimer.setInterval(indexingDelayMs);
    connect(&m_indexingTimer, &QTimer::timeout, this, &DocumentSession::indexLoadedValue);
    m_liveSnapshotTimer.setSingleShot(true);
    m_liveSnapshotTimer.setInterval(liveSnapshotDelayMs);
    connect(&m_liveSnapshotTimer, &QTimer::timeout, this, &DocumentSession::refreshLiveSnapshot);
    // Edit ticks and the dirty flag are kept apart. Only a tick reaches onEdit() and with it the
    // autosave; a change of the flag just refreshes what the window shows. restoreUnsavedEdits()
    // relies on this to be dirty without starting a save.
    connect(m_controller.get(), &EditorController::dirtyTickChanged, this,
            &DocumentSession::onEdit);
    for (auto signal : {&EditorController::isDirtyChanged, &EditorController::lastSavedChanged,
                        &EditorController::scriptMetadataChanged}) {
        connect(m_controller.get(), signal, this, &DocumentSession::documentStateChanged);
    }
}

DocumentSession::~DocumentSession() {
    // The cancel flag is shared with the running import, so it can still be read there after the
    // session is gone. Unregistering needs the controller, whose address is the registry key, so
    // it happens here while the controller still exists.
    m_runs.end();
    if (m_pdfCancel) {
        m_pdfCancel->store(true);
    }
    unregisterOpenDocument();
    m_env.focus->sessionDestroyed(this);
}

// ---- derived texts

QString DocumentSession::windowTitle() const {
    // Takes the first of three that gives text: the title page's title, the shown file name, the
    // application's name. A title made only of spaces is empty once simplified, and the file name
    // is used instead.
    const auto& metadata = m_controller->scriptMetadata();
    if (metadata && metadata->title) {
        // The title as one line of plain text: its emphasis shows on the title page only.
        const QString title = emphasis::plainText(*metadata->title).simplified();
        if (!title.isEmpty()) {
            return title;
        }
    }
    if (const std::optional<QString> shown = shownFilename(); shown && !shown->isEmpty()) {
        return *shown;
    }
    return QStringLiteral("Vivevod Editor");
}

std::optional<QString> DocumentSession::shownFilename() const {
    // An import is what it was until it is saved: "Letter.fountain", not a "Letter.fol" that
    // does not exist yet (or is another file beside it).
    return m_importedPath ? std::optional<QString>(QFileInfo(*m_importedPath).fileName())
                          : m_loadedFilename;
}

QString DocumentSession::documentName() const {
    // An import has no file yet but goes by the imported file's name, as in the title bar and
    // the save panel.
    std::optional<QString> named = m_loadedURL;
    // An untitled document may have no file name or an empty one; both give "Untitled".
    if (!named && m_loadedFilename && !m_loadedFilename->isEmpty()) {
        named = m_loadedFilename;
    }
    if (!named) {
        return QStringLiteral("Untitled");
    }
    // A name such as ".fol" has nothing before its last dot, so its base name is empty; the whole
    // file name is used then rather than an empty document name.
    return QFileInfo(*named).completeBaseName().isEmpty() ? QFileInfo(*named).fileName()
                                                          : FileVersionHistory::stem(*named);
}

std::optional<QString> DocumentSession::autosaveStatusText(const QDateTime& now) const {
    if (m_controller->isDirty()) {
        // Recovered edits that nothing has followed yet wait for the writer's save, as those of
        // a document without a file do: the autosave does not take them.
        return m_loadedURL && !m_holdsRecoveredEdits ? QStringLiteral("Editing\u2026")
                                                     : QStringLiteral("Unsaved");
    }
    const std::optional<QDateTime> saved = m_controller->lastSaved();
    if (!saved) {
        return std::nullopt;
    }
    // Whole units, rounded down: 1.9 s reads "Saved", 59.9 s reads "Saved 59s ago" and 150 s reads
    // "Saved 2m ago". Minutes are the largest unit, so two hours read "Saved 120m ago". A save
    // time later than `now`, as after a clock change, gives a negative number and reads "Saved".
    const double x = double(saved->msecsTo(now)) / 1000.0;
    if (x < 2) {
        return QStringLiteral("Saved");
    }
    if (x < 60) {
        return QStringLiteral("Saved %1s ago").arg(qint64(x));
    }
    return QStringLiteral("Saved %1m ago").arg(qint64(x / 60));
}

std::optional<std::vector<ScriptElement>> DocumentSession::gatherElements() const {
    // Reads the editor's present text, while m_elements holds what was last opened or saved. No
    // value means there is no editor text to read and is not the same as an empty list, which is
    // an emptied script; saveDocument() treats the two differently.
    return EditorBuffer::elements(m_document.textStorage());
}

// ---- focus, appearance, commands

bool DocumentSession::isFocused() const {
    return m_env.focus->isFocused(this);
}

void DocumentSession::becameKey() {
    assertOnOwnerThread(this);
    // Focus comes first because publishSnapshot() and refreshLiveSnapshot() publish only for the
    // focused window; in another order the assistant's active document would stay that of the
    // window left behind.
    m_env.focus->focus(this);
    if (m_links.revisionMode) {
        m_links.revisionMode->bind(m_controller.get());
    }
    // The loaded value goes out before the live elements, so the unsaved text is laid over the
    // value it belongs to.
    publishSnapshot(m_loadedFolFile);
    if (m_liveSnapshotTimer.isActive()) {
        // Edits that the snapshot has not taken up yet: at once, for the window now in front.
        m_liveSnapshotTimer.stop();
        refreshLiveSnapshot();
    } else if (const auto elements = gatherElements(); elements && !elements->empty()) {
        publishLiveDocument(*elements);
    }
    if (m_links.assistant) {
        m_links.assistant->bindToolContext(m_controller.get());
    }
}

void DocumentSession::setUpOnAppear() {
    assertOnOwnerThread(this);
    becameKey();
    // The steps above run each time the window appears. Those below run once per session, or a
    // window shown again would take a file queued for another window.
    if (m_appeared) {
        return;
    }
    m_appeared = true;
    // The path was queued by openInNewWindow() just before it asked for this window. Imported
    // files skip the registry lookup, since an import has no path of its own there and opening it
    // again makes another new document.
    if (const std::optional<QString> pending = pendingOpens().takeFirst()) {
        const OpenDocumentRegistry::Entry* holder =
            isImportExtension(extensionOf(*pending))
                ? nullptr
                : m_env.openDocuments->holder(*pending, m_controller.get());
        if (holder) {
            // The file is open already: show that window; this one was made only for the file.
            if (holder->bringForward) {
                holder->bringForward();
            }
            emit closeRequested();
        } else {
            loadDocument(*pending, false);
        }
    } else if (debugAutoloadRequested()) {
        loadDocument(m_env.debugAutoloadPath, true);
    }
    // Loading registers too, but a second call does no harm because registering replaces the
    // entry. Without a loaded path this only removes an entry.
    registerOpenDocument();
}

bool DocumentSession::performCommand(const QString& name, const QVariant& object) {
    assertOnOwnerThread(this);
    UserDefaults& d = *m_env.defaults;
    if (name == QLatin1String(CommandNames::newDocument)) {
        // openEditor() reports whether it made a window; the window's own opener is used only when
        // it did not, so one command cannot open two.
        if (!m_env.windows->openEditor() && m_links.opener) {
            m_links.opener->openWindow(DocumentWindowOpener::Content::standard);
        }
    } else if (name == QLatin1String(CommandNames::openDocument)) {
        showOpenPanel();
    } else if (name == QLatin1String(CommandNames::saveDocument)) {
        saveDocument(false);
    } else if (name == QLatin1String(CommandNames::saveAsDocument)) {
        saveDocumentAs();
    } else if (name == QLatin1String(CommandNames::revertToSaved)) {
        revertToSaved();
    } else if (name == QLatin1String(CommandNames::openRecent)) {
        const QString path = object.toString();
        if (!path.isEmpty()) {
            handleOpenRecent(path);
        }
    } else if (name == QLatin1String(CommandNames::loadSample)) {
        loadSampleScript();
    } else if (name == QLatin1String(CommandNames::loadBenchmark)) {
        if (holdsReplaceableDocument()) {
            loadDocument(m_env.debugAutoloadPath, true);
        } else {
            openSpecialInNewWindow(DocumentWindowOpener::Content::benchmark);
        }
    } else if (name == QLatin1String(CommandNames::loadRevisionDemo)) {
        loadRevisionDemo();
    } else if (name == QLatin1String(CommandNames::importFountain)) {
        showImportPanel({QStringLiteral("fountain")});
    } else if (name == QLatin1String(CommandNames::importFinalDraft)) {
        showImportPanel({QStringLiteral("fdx")});
    } else if (name == QLatin1String(CommandNames::importPDF)) {
        showImportPanel({QStringLiteral("pdf")});
    } else if (name == QLatin1String(CommandNames::exportFountain)) {
        exportFountain();
    } else if (name == QLatin1String(CommandNames::exportFinalDraft)) {
        exportFinalDraft();
    } else if (name == QLatin1String(CommandNames::exportMarkdown)) {
        exportMarkdown();
    } else if (name == QLatin1String(CommandNames::exportPDF) ||
               name == QLatin1String(CommandNames::printDocument) ||
               name == QLatin1String(CommandNames::generateSides) ||
               name == QLatin1String(CommandNames::generateCueScript) ||
               name == QLatin1String(CommandNames::editTitlePage) ||
               name == QLatin1String(CommandNames::goToPage) ||
               name == QLatin1String(CommandNames::goToScene)) {
        // Cuts the first eight characters, "vivevod.", without looking at them, so each command
        // listed in this branch must start with that prefix. exportSheetBaseFilename() later
        // compares the shortened names.
        emit sheetRequested(name.mid(QStringLiteral("vivevod.").size()));
    } else if (name == QLatin1String(CommandNames::summonVevoz)) {
        if (!d.boolForKey(WindowSettings::vevozPanelVisible)) {
            d.setBool(WindowSettings::vevozPanelVisible, true);
        }
        // Posted for a later turn of the event loop, so slots called directly by the change of
        // setting above run before focus is asked for. With `this` as context, the call is dropped
        // if the window goes away first.
        QTimer::singleShot(0, this, [this] { emit assistantInputFocusRequested(); });
    } else {
        // Names not handled here are tried as view commands; that result tells the caller whether
        // anyone took the command.
        return WindowSettings::performViewCommand(d, name);
    }
    return true;
}

// ---- replacing the window's document

bool DocumentSession::hasVisibleContent() const {
    // Content of spaces and line breaks alone does not count, so a window holding only blank
    // paragraphs can still take another document. Without editor text, the elements last opened or
    // saved are judged.
    const auto elements = gatherElements().value_or(m_elements);
    for (const ScriptElement& e : elements) {
        if (e.content && !e.content->trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

bool DocumentSession::holdsReplaceableDocument() const {
    // Only a pristine untitled window takes another document: one that holds a saved file, an
    // import or an edit keeps it, and the other document opens in a window of its own.
    return !m_controller->isDirty() && !m_loadedURL.has_value() && !hasVisibleContent();
}

void DocumentSession::openInNewWindow(const QString& path) {
    // The application's window factory when it is installed, else this window's opener.
    if (m_env.windows->openEditor(QUrl::fromLocalFile(path))) {
        return;
    }
    if (!m_links.opener) {
        qCWarning(lcSession) << "no window can be opened for a file; nothing opened";
        return;
    }
    // The path must be queued before the window is asked for: the new window takes the first
    // queued path in setUpOnAppear() and would otherwise come up empty. Windows asked for one
    // after another take their paths in that order.
    pendingOpens().append(path);
    m_links.opener->openWindow(DocumentWindowOpener::Content::standard);
}

void DocumentSession::openSpecialInNewWindow(DocumentWindowOpener::Content content) {
    if (m_links.opener) {
        m_links.opener->openWindow(content);
    }
}

void DocumentSession::openDocument(const QString& path) {
    assertOnOwnerThread(this);
    // The registry is asked before this window is judged replaceable, so a project file already
    // open is brought forward and never opened twice, even from an empty window. Imports pass by,
    // as each one becomes a new document.
    if (!isImportExtension(extensionOf(path))) {
        if (const OpenDocumentRegistry::Entry* holder = m_env.openDocuments->holder(path)) {
            if (holder->owner == m_controller.get()) {
                emit bringForwardRequested();
            } else if (holder->bringForward) {
                holder->bringForward();
            }
            return;
        }
    }
    if (!holdsReplaceableDocument()) {
        openInNewWindow(path);
        return;
    }
    loadDocument(path, false);
}

void DocumentSession::openDroppedFiles(const QStringList& paths) {
    assertOnOwnerThread(this);
    bool first = true;
    for (const QString& path : paths) {
        const QString ext = extensionOf(path);
        if (ext != kProjectExtension && !isImportExtension(ext)) {
            continue;
        }
        // Only the first supported file may use this window. A PDF import leaves the window
        // looking empty until it finishes, so sending the next file through openDocument() too
        // could load it here and, for a second PDF, cancel the first. Dropping notes.txt, A.fol
        // and B.pdf skips the first, opens A by the usual rules and gives B its own window.
        if (first) {
            first = false;
            openDocument(path);
            continue;
        }
        if (!isImportExtension(ext)) {
            if (const OpenDocumentRegistry::Entry* holder = m_env.openDocuments->holder(path)) {
                if (holder->bringForward && holder->owner != m_controller.get()) {
                    holder->bringForward();
                }
                continue;
            }
        }
        openInNewWindow(path);
    }
}

void DocumentSession::handleOpenRecent(const QString& path) {
    assertOnOwnerThread(this);
    if (!isImportExtension(extensionOf(path))) {
        if (const OpenDocumentRegistry::Entry* holder = m_env.openDocuments->holder(path)) {
            // Dropped from the queue as well, so that a window opened later does not take the same
            // path.
            pendingOpens().remove(path);
            if (holder->owner == m_controller.get()) {
                emit bringForwardRequested();
            } else if (holder->bringForward) {
                holder->bringForward();
            }
            return;
        }
    }
    if (holdsReplaceableDocument()) {
        pendingOpens().remove(path);
        loadDocument(path, false);
        return;
    }
    openInNewWindow(path);
}

void DocumentSession::showOpenPanel() {
    assertOnOwnerThread(this);
    // Without a panels link there is no choice, which is handled and reported like a cancelled
    // panel.
    const std::optional<QString> path =
        m_links.panels ? m_links.panels->chooseFileToOpen(
                             {QStringLiteral("json"), kProjectExtension, QStringLiteral("fountain"),
                              QStringLiteral("fdx"), QStringLiteral("pdf")})
                       : std::nullopt;
    if (!path) {
        capture(QStringLiteral("menu:open_cancel"));
        return;
    }
    openDocument(*path);
}

void DocumentSession::showImportPanel(const QStringList& extensions) {
    assertOnOwnerThread(this);
    const std::optional<QString> path =
        m_links.panels ? m_links.panels->chooseFileToOpen(extensions) : std::nullopt;
    if (path) {
        openDocument(*path);
        return;
    }
    // Only the first extension decides which cancel event is sent; each import command passes
    // exactly one.
    const QString first = extensions.isEmpty() ? QString() : extensions.first().toLower();
    if (first == QLatin1String("fountain")) {
        capture(QStringLiteral("import:fountain_import_cancel"));
    } else if (first == QLatin1String("fdx")) {
        capture(QStringLiteral("import:finaldraft_import_cancel"));
    } else if (first == QLatin1String("pdf")) {
        capture(QStringLiteral("import:pdf_import_cancel"));
    } else {
        capture(QStringLiteral("menu:open_cancel"));
    }
}

// ---- loading

void DocumentSession::failLoad(const QString& ext, const DocumentLoader::Failure& failure) {
    // Failed reads of projects and scripts arrive here before any of the window's document state
    // has changed, so the document on screen stays as it was and only the error is new.
    setLoadError(failure.message);
    capture(QStringLiteral("error:file_open_failed"),
            {{QStringLiteral("extension"), ext},
             {QStringLiteral("error_kind"), failure.kind},
             {QStringLiteral("error_description"), failure.description}});
}

void DocumentSession::loadDocument(const QString& path, bool asBenchmark) {
    assertOnOwnerThread(this);
    const QString ext = extensionOf(path);
    capture(QStringLiteral("file:open"),
            {{QStringLiteral("extension"), ext}, {QStringLiteral("benchmark"), asBenchmark}});
    if (ext == QLatin1String("fountain")) {
        capture(QStringLiteral("import:fountain_import"));
        runImport(path);
        return;
    }
    if (ext == QLatin1String("fdx")) {
        capture(QStringLiteral("import:finaldraft_import"));
        runImport(path);
        return;
    }
    if (ext == QLatin1String("pdf")) {
        capture(QStringLiteral("import:pdf_import"));
        importPDF(path);
        return;
    }

    // Times the load step by step. emplace() destroys the interval it holds before building the
    // next one, so the steps follow each other without overlapping, and the last ends when the
    // function returns.
    std::optional<PerfInterval> step(std::in_place, "doc.open.read", nullptr);
    // Read on a worker while the window was made, when it was named on the command line.
    std::optional<std::vector<ScriptElement>> editorElements;
    // Their text too, when it was built with the style still in force.
    std::optional<AttributedString> editorText;
    auto loaded =
        [this, &path, &editorElements,
         &editorText]() -> std::expected<DocumentLoader::LoadedProject, DocumentLoader::Failure> {
        if (auto prefetched = DocumentPrefetch::takeProject(path)) {
            DocumentLoader::removeSaveLeftovers(path);
            editorElements = std::move(prefetched->editorElements);
            // Text built ahead carries the style it was built with. If the style source has
            // changed since, only the elements are taken, and advanceGeneration() builds the text
            // again with the present style.
            if (prefetched->editorText &&
                prefetched->editorText->builtWith(m_document.style().source())) {
                editorText = std::move(prefetched->editorText->text);
            }
            return std::move(prefetched->loaded);
        }
        return DocumentLoader::readProject(path);
    }();
    step.reset();
    // Nothing of the current document has been touched up to here, so a file that cannot be read
    // leaves the window, its edits and its pending autosave alone.
    if (!loaded) {
        failLoad(ext, loaded.error());
        return;
    }
    // One timing line per project-file load, on standard output for whoever launched us.
    const QByteArray timing = DocumentLoader::timingLine(*loaded);
    std::fwrite(timing.constData(), 1, std::size_t(timing.size()), stdout);
    std::fflush(stdout);
    if (m_links.perf) {
        m_links.perf->record(QStringLiteral("fileOpen.read"), loaded->readMs);
        m_links.perf->record(QStringLiteral("fileOpen.decode"), loaded->decodeMs);
        m_links.perf->record(QStringLiteral("fileOpen.total"), loaded->readMs + loaded->decodeMs);
    }
    // The decoded value moves through the identity and sync steps into the session; only the
    // editor's elements and the snapshot for other threads are copies of it.
    FolFile& decoded = loaded->file;
    // Read now because `decoded` is moved away by the identity step below; it is applied after the
    // text is in the editor.
    const std::optional<std::int64_t> activeGeneration = decoded.current.activeRevisionGeneration;

    // A save still pending from the previous document must not fire later against the new one,
    // which can itself be dirty straight after loading when its identity was changed.
    m_autosaveTimer.stop();
    step.emplace("doc.open.migrate", nullptr);
    if (editorElements) {
        // Read on the worker as takeOpenedElements() reads them.
        m_elements = std::move(*editorElements);
    } else {
        takeOpenedElements(decoded.current.script.elements);
    }
    step.emplace("doc.open.url", nullptr);
    m_loadedFilename = QFileInfo(path).fileName();
    m_importedPath.reset();
    // Path and project value must both be replaced before the controller's fields are set: its
    // change signals lead to reportWritingScript(), which pairs this path with the id in
    // m_loadedFolFile. Listeners of loadedURLChanged run earlier, while the previous value is
    // still held.
    setLoadedURL(path);
    step.emplace("doc.open.identity", nullptr);

    DocumentIdentityAdoption::Outcome adoption = DocumentIdentityAdoption::resolveDocumentIdentity(
        std::move(decoded), path, *m_env.identity);
    if (m_links.sync) {
        adoption.file = m_links.sync->stampLegacyDevBinding(path, std::move(adoption.file));
    }
    step.emplace("doc.open.snapshot", nullptr);
    // Held as a shared pointer to a const value, so the active document and snapshots for other
    // threads can keep it without a copy. A change builds a new value and swaps the pointer, as
    // applySyncBinding() does; editing in place would alter what those holders are reading.
    m_loadedFolFile = std::make_shared<const FolFile>(std::move(adoption.file));
    const FolFile& kept = *m_loadedFolFile;
    publishSnapshot(m_loadedFolFile);
    step.emplace("doc.open.assistant", nullptr);
    if (m_links.assistant && isFocused()) {
        m_links.assistant->restoreLatestThread();
    }
    step.emplace("doc.open.indexing", nullptr);
    scheduleIndexing();
    step.emplace("doc.open.metadata", nullptr);
    m_loadedAsBenchmark = asBenchmark;
    m_discardAtQuit = false;

    m_controller->setScriptMetadata(kept.current.script.metadata);
    emit m_env.editorSignals->scriptMetadataDidChange(m_controller.get());
    m_controller->setCharacterData(kept.current.characterData.value_or(CharacterDataMap{}));
    m_controller->setLogline(kept.current.logline.value_or(QString()));
    m_controller->setScratchpad(kept.current.scratchpad.value_or(QString()));
    // The previous document's edits are gone with it; a copy whose new id could not be written
    // stays edited so that its next save writes the id.
    m_controller->setIsDirty(adoption.markDirty);

    setLoadError(std::nullopt);
    setSaveStatus(std::nullopt);
    step.emplace("doc.open.apply", nullptr);
    // Text comes after the controller's fields and the cleared messages, so views that react to
    // the new generation find the whole document in place.
    advanceGeneration(std::move(editorText));
    step.emplace("doc.open.finish", nullptr);
    if (m_links.revisionMode) {
        // The loaded document's own state, whichever window is followed at the moment.
        RevisionMode::applyDocumentState(*m_controller, activeGeneration);
    }
    if (!asBenchmark) {
        noteRecent(path);
    }
    registerOpenDocument();
}

void DocumentSession::runImport(const QString& path) {
    auto imported =
        [&path]() -> std::expected<DocumentLoader::ImportedScript, DocumentLoader::Failure> {
        // A result read ahead is used up by taking it; without one, the file is read here and now,
        // on the calling thread.
        if (auto prefetched = DocumentPrefetch::takeImport(path)) {
            return std::move(*prefetched);
        }
        return DocumentLoader::importScript(path);
    }();
    if (!imported) {
        failLoad(extensionOf(path), imported.error());
        return;
    }
    publishImported(imported->elements, imported->metadata, path);
}

void DocumentSession::importPDF(const QString& path) {
    // A window runs one PDF import at a time. The earlier one is asked to stop, and since that
    // takes effect only later, the token raised below makes whatever it still delivers be ignored.
    if (m_pdfCancel) {
        m_pdfCancel->store(true);
    }
    m_pdfImport.reset();
    m_pdfRevealTimer.stop();
    if (!m_links.pdfImport) {
        failLoad(QStringLiteral("pdf"),
                 {QStringLiteral("PDF import failed: unavailable"),
                  QStringLiteral("PDFImporter.ImportError"), QStringLiteral("unavailable")});
        // The state was cleared above without a signal, so a sheet left by the earlier import has
        // to be told here, as no new import will announce itself.
        emit pdfImportChanged();
        return;
    }
    // Numbers the imports of this session. Results and progress count only while their token
    // equals m_pdfImportToken: with a second import started, those carrying token 1 are dropped
    // because the member is 2.
    const quint64 token = ++m_pdfImportToken;
    m_pdfImport = PdfImportState{QFileInfo(path).fileName(), std::nullopt, false};
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_pdfCancel = cancel;
    m_pdfRevealTimer.start();
    emit pdfImportChanged();
    runPdfImport(path, token, cancel);
}

// The parameters are taken by value because a coroutine outlives its call: importPDF() returns at
// the first suspension, and references to its arguments would dangle when the import resumes.
QCoro::Task<> DocumentSession::runPdfImport(QString path, quint64 token,
                                            std::shared_ptr<std::atomic<bool>> cancel) {
    QPointer<DocumentSession> self(this);
    auto onProgress = [self, token](const PdfScreenplayImport::Progress& progress) {
        // Progress may arrive after the session is gone, after the import has ended or after
        // another has begun; the three tests cover these in turn.
        if (self && self->m_pdfImport && self->m_pdfImportToken == token) {
            self->m_pdfImport->progress = progress;
            emit self->pdfImportChanged();
        }
    };
    const std::optional<DocumentLoader::PdfOutcome> outcome =
        co_await m_runs.settle(DocumentLoader::importPdf(
            m_links.pdfImport, path, QPointer<QObject>(this), onProgress, cancel));
    // Without an outcome the coroutine ends and leaves the session untouched; finishPdfImport()
    // runs only with a result, be it a script or a failure.
    if (outcome) {
        finishPdfImport(token, path, *outcome);
    }
}

void DocumentSession::finishPdfImport(quint64 token, const QString& path,
                                      const DocumentLoader::PdfOutcome& outcome) {
    if (token != m_pdfImportToken) {
        return;  // a later import replaced this one
    }
    m_pdfRevealTimer.stop();
    // The imported document is named after the PDF ("Pilot.pdf" gives "Pilot.fol").
    const QString filename = QFileInfo(path).fileName();
    // The import is cleared and announced as over before the document is published, so the
    // progress state does not linger beside the finished script.
    m_pdfImport.reset();
    m_pdfCancel.reset();
    emit pdfImportChanged();
    if (outcome) {
        // The message on missing pages has to follow this call, because publishImported() clears
        // the load error and would wipe it out.
        publishImported(outcome->elements, TitlePageMapping::scriptMetadata(outcome->titlePage),
                        path);
        if (!outcome->pagesLeftOut.empty()) {
            setLoadError(pagesLeftOutMessage(filename, outcome->pagesLeftOut));
        }
        return;
    }
    const PdfScreenplayImport::Failure& failure = outcome.error();
    if (failure.cancelled) {
        capture(QStringLiteral("import:pdf_import_cancel"));
        // After a cancel, a window with no path, no opened elements and no visible text holds
        // nothing worth keeping, and closes. A window that had a document before the import stays
        // open with it.
        if (!m_loadedURL && m_elements.empty() && !hasVisibleContent()) {
            emit closeRequested();
        }
        return;
    }
    const QString kind = failure.kind;
    // The writer reads what went wrong; the kind is for the report.
    const QString description = !failure.description.isEmpty() ? failure.description : kind;
    setLoadError(QStringLiteral("PDF import failed: ") + description);
    capture(QStringLiteral("error:file_open_failed"),
            {{QStringLiteral("extension"), QStringLiteral("pdf")},
             {QStringLiteral("importer"), QStringLiteral("PDF")},
             {QStringLiteral("error_kind"), QStringLiteral("PDFImporter.ImportError")},
             {QStringLiteral("error_description"), kind}});
}

void DocumentSession::cancelPdfImport() {
    assertOnOwnerThread(this);
    // Only raises the flag. The sheet and the import's state stay until the import notices and
    // ends as cancelled in finishPdfImport().
    if (m_pdfCancel) {
        m_pdfCancel->store(true);
    }
}

void DocumentSession::publishImported(const std::vector<ScriptElement>& elements,
                                      const ScriptMetadata& metadata, const QString& importedPath) {
    m_autosaveTimer.stop();
    // Runs before newProject(), which is given m_elements, so the project value holds the migrated
    // elements that the editor shows rather than those the importer delivered.
    takeOpenedElements(elements);
    const FolFile value = DocumentLoader::newProject(m_elements, metadata);
    const QString name = DocumentLoader::importedDocumentName(importedPath);

    m_loadedFilename = name;
    m_importedPath = importedPath;
    // No path although there is a file name: a save then asks for a place, with the name as the
    // suggestion, and the imported file is never written to.
    setLoadedURL(std::nullopt);
    m_loadedFolFile = std::make_shared<const FolFile>(value);
    publishSnapshot(m_loadedFolFile);
    if (m_links.assistant && isFocused()) {
        m_links.assistant->restoreLatestThread();
    }
    scheduleIndexing();
    m_loadedAsBenchmark = false;
    m_discardAtQuit = false;
    m_controller->setScriptMetadata(metadata);
    emit m_env.editorSignals->scriptMetadataDidChange(m_controller.get());
    m_controller->setCharacterData({});
    m_controller->setLogline(QString());
    m_controller->setScratchpad(QString());
    setLoadError(std::nullopt);
    // Counts what the importer delivered, which can differ from m_elements after the migration.
    setSaveStatus(QStringLiteral("imported %1 elements").arg(elements.size()));
    advanceGeneration();
    if (m_links.revisionMode) {
        m_controller->setRevisionEnabled(false);
    }
    m_controller->setIsDirty(true);
    // An import counts as an edit, so unlike restoreUnsavedEdits() this also marks one. While
    // there is no path, saveDocument(true) returns without writing, so the import stays unsaved
    // until the writer picks a file.
    m_controller->markDirty();
    registerOpenDocument();
}

void DocumentSession::publishUntitled(const std::vector<ScriptElement>& elements,
                                      const std::optional<FolFile>& value,
                                      const QString& filename) {
    // Leaves the controller's metadata, characters, logline and scratchpad alone;
    // restoreRecovered() sets them after this call. The document comes out clean, so a caller that
    // brings unsaved work has to mark it dirty afterwards.
    m_autosaveTimer.stop();
    takeOpenedElements(elements);
    m_loadedFilename = filename;
    m_importedPath.reset();
    setLoadedURL(std::nullopt);
    // Without a value, as for the revision demo, there is no project id, so nothing is indexed,
    // and an empty script in such a window counts as having nothing to save.
    m_loadedFolFile = value ? std::make_shared<const FolFile>(*value) : nullptr;
    publishSnapshot(m_loadedFolFile);
    if (m_links.assistant && isFocused()) {
        m_links.assistant->restoreLatestThread();
    }
    if (value) {
        scheduleIndexing();
    }
    m_loadedAsBenchmark = false;
    m_discardAtQuit = false;
    m_controller->setIsDirty(false);
    setLoadError(std::nullopt);
    setSaveStatus(std::nullopt);
    advanceGeneration();
    if (m_links.revisionMode) {
        m_controller->setRevisionEnabled(false);
    }
    registerOpenDocument();
}

void DocumentSession::loadSampleScript() {
    assertOnOwnerThread(this);
    if (!holdsReplaceableDocument()) {
        openSpecialInNewWindow(DocumentWindowOpener::Content::sample);
        return;
    }
    const std::vector<ScriptElement> elements = DocumentLoader::sampleScript();
    publishUntitled(elements, DocumentLoader::newProject(elements, ScriptMetadata{}),
                    QStringLiteral("(sample)"));
}

void DocumentSession::restoreRecovered(const FolFile& value,
                                       const std::optional<QString>& filename) {
    assertOnOwnerThread(this);
    publishUntitled(value.current.script.elements, value, filename.value_or(QString()));
    // publishUntitled() takes a plain string, so a missing name went in as an empty one. Setting
    // it again restores "none", which gives "untitled.fol" in the save panel and "Untitled" in the
    // close question instead of blanks.
    m_loadedFilename = filename;
    m_controller->setScriptMetadata(value.current.script.metadata);
    emit m_env.editorSignals->scriptMetadataDidChange(m_controller.get());
    m_controller->setCharacterData(value.current.characterData.value_or(CharacterDataMap{}));
    m_controller->setLogline(value.current.logline.value_or(QString()));
    m_controller->setScratchpad(value.current.scratchpad.value_or(QString()));
    // publishUntitled() has marked the document clean; the recovered text is in no file, so it
    // must count as unsaved or the window would close without asking.
    m_controller->setIsDirty(true);
    m_controller->markDirty();
}

void DocumentSession::restoreUnsavedEdits(const FolFile& edits) {
    assertOnOwnerThread(this);
    // Only the editor and the controller take the edits. m_loadedURL and m_loadedFolFile keep
    // describing the file on disk, so a later save goes to that file and builds on its value.
    const CompleteScriptData& current = edits.current;
    m_autosaveTimer.stop();
    takeOpenedElements(current.script.elements);
    m_discardAtQuit = false;
    m_controller->setScriptMetadata(current.script.metadata);
    emit m_env.editorSignals->scriptMetadataDidChange(m_controller.get());
    m_controller->setCharacterData(current.characterData.value_or(CharacterDataMap{}));
    m_controller->setLogline(current.logline.value_or(QString()));
    m_controller->setScratchpad(current.scratchpad.value_or(QString()));
    setSaveStatus(std::nullopt);
    // Clears m_holdsRecoveredEdits, which is why the flag is raised only further down. Raised
    // earlier it would be lost, and the status would read "Editing…" for edits that no autosave is
    // waiting to write.
    advanceGeneration();
    if (m_links.revisionMode) {
        RevisionMode::applyDocumentState(*m_controller, current.activeRevisionGeneration);
    }
    // Dirty without an edit tick: an edit schedules the autosave, and this is not one.
    m_holdsRecoveredEdits = true;
    m_controller->setIsDirty(true);
    emit m_env.editorSignals->dirtyStateDidChange(m_controller.get());
}

void DocumentSession::loadRevisionDemo() {
    assertOnOwnerThread(this);
    if (!holdsReplaceableDocument()) {
        openSpecialInNewWindow(DocumentWindowOpener::Content::revisionDemo);
        return;
    }
    const std::vector<ScriptElement> elements = DocumentLoader::revisionDemo();
    publishUntitled(elements, std::nullopt, QStringLiteral("(revision demo)"));
    QPointer<DocumentSession> self(this);
    // The marks go on in a later turn of the event loop, after this call and the slots it set off
    // have finished with the freshly loaded text.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->markRevisionDemoGenerations();
        }
    });
}

void DocumentSession::markRevisionDemoGenerations() {
    TextStorage& text = m_document.textStorage();
    if (text.length() == 0) {
        return;
    }
    // Walks the paragraphs and gives the first nine action paragraphs the levels 1 to 9, one each;
    // other paragraphs are passed over and use up no level. The walk stops early when the text has
    // fewer.
    qsizetype location = 0;
    std::int64_t level = 1;
    while (location < text.length() && level <= 9) {
        const TextRange paragraph = text.paragraphRange(location);
        if (paragraph.length == 0) {
            break;
        }
        if (textattr::storedElementType(text.attributes(paragraph.location)) ==
            ElementType::action) {
            // Leaves the paragraph's last character, its line break, unmarked: a paragraph at 40
            // with length 25 is marked from 40 to 63.
            const TextRange marked{paragraph.location,
                                   std::max<qsizetype>(0, paragraph.length - 1)};
            text.addAttribute(TextAttributeKey::revisionLevel, QVariant::fromValue(qint64(level)),
                              marked);
            text.addAttribute(TextAttributeKey::revisionType, QVariant::fromValue(qint64(0)),
                              marked);
            ++level;
        }
        // The walk must move forward each time; a paragraph ending at or before the present
        // location would otherwise keep the loop going forever.
        if (paragraph.end() <= location) {
            break;
        }
        location = paragraph.end();
    }
    emit revisionDemoMarked();
}

void DocumentSession::revertToSaved() {
    assertOnOwnerThread(this);
    if (!m_loadedURL) {
        return;
    }
    // With unsaved edits and no prompts link nobody can agree to losing them, so nothing is
    // reverted. A document without edits is read again without a question.
    if (m_controller->isDirty() && !(m_links.prompts && m_links.prompts->confirmRevert())) {
        return;
    }
    loadDocument(*m_loadedURL, false);
}

void DocumentSession::reloadFromDisk() {
    assertOnOwnerThread(this);
    if (m_loadedURL) {
        // Asks nothing, even when there are edits; callers in the registry can look at the entry's
        // hasUnsavedEdits first. The two signals enclose the load, and reloadFinished follows a
        // failed load as well.
        emit reloadStarting();
        loadDocument(*m_loadedURL, false);
        emit reloadFinished();
    }
}

void DocumentSession::applySyncBinding(const std::optional<SyncBinding>& binding) {
    assertOnOwnerThread(this);
    if (!m_loadedFolFile || m_loadedFolFile->metadata.sync == binding) {
        return;
    }
    // Copies the value, since other holders may still be reading the old one. Nothing is written
    // to the file here and the dirty flag is not touched.
    auto changed = std::make_shared<FolFile>(*m_loadedFolFile);
    changed->metadata.sync = binding;
    m_loadedFolFile = std::move(changed);
    if (isFocused()) {
        m_env.activeDocument->setSyncBinding(binding);
    }
    // What the window shows of the document's sync (its status chip, the binding bar) follows.
    emit documentStateChanged();
}

// ---- saving

std::optional<std::int64_t> DocumentSession::revisionStamp() const {
    // Without revision mode the stamp read from the file is passed through, so saving does not
    // drop a generation that this window never handled.
    if (!m_links.revisionMode) {
        return m_loadedFolFile ? m_loadedFolFile->current.activeRevisionGeneration : std::nullopt;
    }
    // This document's own revision state, not that of the window followed at the moment.
    return RevisionMode::documentStateForSave(*m_controller);
}

FolFile DocumentSession::buildProjectValue(const std::vector<ScriptElement>& elements, double now,
                                           bool moveHistory, const QString& documentURL,
                                           bool freshIdentity) const {
    // The state points to the loaded value without owning it, which is enough because it is used
    // up before this call returns. projectSnapshot() shares ownership instead, for work that goes
    // on afterwards.
    const DocumentWriter::State state{
        m_loadedFolFile.get(),   m_controller->scriptMetadata(), m_controller->characterData(),
        m_controller->logline(), m_controller->scratchpad(),     revisionStamp(),
        m_loadedAsBenchmark};
    return DocumentWriter::projectValue(state, elements, now, moveHistory, documentURL,
                                        freshIdentity);
}

void DocumentSession::saveDocument(bool isAutosave) {
    assertOnOwnerThread(this);
    const std::optional<std::vector<ScriptElement>> gathered = gatherElements();
    const std::vector<ScriptElement> elements = gathered.value_or(std::vector<ScriptElement>{});
    // An emptied script is still a document: it is saved like any other. Only a window with no
    // editor text, or a new document that never held anything, has nothing to save.
    if (!gathered || (elements.empty() && !m_loadedFolFile)) {
        if (!isAutosave) {
            setSaveStatus(QStringLiteral("nothing to save"));
        }
        return;
    }
    // Without a path, a save by hand asks for one, while an autosave gives up silently so that no
    // panel appears while the writer types.
    if (!m_loadedURL) {
        if (!isAutosave) {
            presentSavePanel(elements);
        }
        return;
    }
    writeDocument(elements, *m_loadedURL, isAutosave);
}

void DocumentSession::saveDocumentAs() {
    assertOnOwnerThread(this);
    const std::optional<std::vector<ScriptElement>> elements = gatherElements();
    if (!elements || (elements->empty() && !m_loadedFolFile)) {
        return;
    }
    presentSavePanel(*elements);
}

void DocumentSession::presentSavePanel(const std::vector<ScriptElement>& elements) {
    const QString suggested = m_loadedFilename.value_or(QStringLiteral("untitled.fol"));
    const std::optional<QString> chosen =
        m_links.panels ? m_links.panels->chooseSaveLocation(suggested, {kProjectExtension})
                       : std::nullopt;
    if (!chosen) {
        return;
    }
    capture(QStringLiteral("file:save_as"));
    // The path is replaced only after the write, because writeDocument() compares `to` with the
    // old m_loadedURL to tell a first save, a save to the same file and a save to another one.
    writeDocument(elements, *chosen, false);
    m_loadedFilename = QFileInfo(*chosen).fileName();
    m_importedPath.reset();
    setLoadedURL(*chosen);
    registerOpenDocument();
    // A successful write has emitted this already, but before the new path was in place;
    // reportWritingScript() and the title need it once more.
    emit documentStateChanged();
}

void DocumentSession::writeDocument(const std::vector<ScriptElement>& elements, const QString& to,
                                    bool isAutosave) {
    assertOnOwnerThread(this);
    QElapsedTimer timer;
    timer.start();
    if (!isAutosave) {
        capture(QStringLiteral("file:save"));
    }
    // One reading of the clock serves both the project value and savedAt, so the two cannot
    // disagree about when the save happened.
    const double now = nowMilliseconds();
    const bool firstSaveToFile = !m_loadedURL.has_value();
    const bool toAnotherFile = m_loadedURL && OpenDocumentRegistry::normalizedPath(*m_loadedURL) !=
                                                  OpenDocumentRegistry::normalizedPath(to);
    // Saving A.fol as B.fol while A.fol still exists makes two documents, so B gets a new
    // identity. If A.fol is gone, B is its only continuation and keeps the identity. Comparing
    // normalized paths keeps another spelling of the same path from counting as another file. A
    // first save has no old path and is never fresh in this sense.
    const bool freshIdentity = toAnotherFile && QFileInfo::exists(*m_loadedURL);
    const FolFile value = buildProjectValue(elements, now, true, to, freshIdentity);

    // Runs at the end of failed and successful saves alike, so the timings include both.
    auto finish = [&] {
        if (m_links.perf) {
            m_links.perf->record(
                isAutosave ? QStringLiteral("autosave.write") : QStringLiteral("save.write"),
                double(timer.nsecsElapsed()) / 1e6);
        }
    };
    auto fail = [&](const QString& kind, const QString& kindName, const QString& description) {
        if (!isAutosave) {
            setSaveStatus(std::nullopt);
        }
        setLoadError(QStringLiteral("Save failed: ") + description);
        capture(isAutosave ? QStringLiteral("error:autosave_failed")
                           : QStringLiteral("error:save_failed"),
                {{QStringLiteral("error_kind"), kind},
                 {QStringLiteral("error_description"), kindName},
                 {QStringLiteral("element_count"), qint64(elements.size())}});
        finish();
    };

    const QDateTime savedAt = QDateTime::fromMSecsSinceEpoch(std::int64_t(now), Qt::UTC);
    const auto bytes = DocumentWriter::write(value, to, isAutosave, !m_loadedAsBenchmark, savedAt);
    // Returns before the project value, m_elements and the dirty flag change, so after a failure
    // the edits still count as unsaved and can be saved again.
    if (!bytes) {
        fail(bytes.error().kind, bytes.error().kindName, bytes.error().description);
        return;
    }
    // A benchmark document leaves no trace outside its file: identity, sync and recent files are
    // all passed over.
    if (!m_loadedAsBenchmark) {
        // The write put a new file in place: the identity registry learns its file number, so
        // that a later copy of it is told from the original.
        m_env.identity->resolve(value.metadata.projectId, to);
        // The same for the file's sync document, so that sync still recognises this file as
        // the one its binding names.
        if (value.metadata.sync && !value.metadata.sync->docId.isEmpty()) {
            m_env.identity->refreshAfterWrite(value.metadata.sync->docId, to);
        }
        // The opt-out was chosen while there was no path to record it under. It is recorded before
        // handleSave(), so it already stands when sync first hears of this file.
        if (firstSaveToFile && m_optOutBeforeSave) {
            if (m_links.sync) {
                m_links.sync->addToOptOut(to);
            }
            m_optOutBeforeSave = false;
        }
        if (m_links.sync) {
            m_links.sync->handleSave(to, value.metadata, *bytes, !isAutosave, value.current);
        }
    }
    // Replaced before markSaved(), whose signals make listeners look at the session; they then
    // find the value that was written. This value is also what the next save builds on.
    m_loadedFolFile = std::make_shared<const FolFile>(value);
    publishSnapshot(m_loadedFolFile);
    if (m_links.assistant && isFocused()) {
        m_links.assistant->restoreLatestThread();
    }
    scheduleIndexing();
    m_elements = elements;
    m_discardAtQuit = false;
    m_controller->markSaved();
    if (!isAutosave) {
        setSaveStatus(QStringLiteral("saved %1 elements").arg(elements.size()));
    }
    setLoadError(std::nullopt);
    if (!m_loadedAsBenchmark) {
        // The save stands; its version could not be kept, which the writer hears once.
        if (const std::optional<QString> link = FileVersionHistory::leftAloneLink(to)) {
            sayOnce(FileVersionHistory::leftAloneMessage(*link));
        }
        noteRecent(to);
    }
    // Counted for autosaves too. The limit includes 100 itself: 99 words send nothing, 100 do.
    const std::int64_t words = SaveTelemetry::wordCount(elements);
    if (words >= 100 && m_links.telemetry) {
        m_links.telemetry->fireOnce(QStringLiteral("vivevod.activation.firstSaveWithContent"),
                                    QStringLiteral("activation:first_save_with_content"),
                                    {{QStringLiteral("word_count"), qint64(words)},
                                     {QStringLiteral("element_count"), qint64(elements.size())}});
    }
    capture(QStringLiteral("document:saved"),
            SaveTelemetry::documentSavedProperties(
                elements, value.current.script.metadata.showTitlePageInEditor.value_or(false),
                isAutosave));
    finish();
    emit documentStateChanged();
}

std::optional<QByteArray> DocumentSession::liveProjectData() const {
    assertOnOwnerThread(this);
    DocumentWriter::Snapshot snapshot = projectSnapshot();
    // With no elements in the editor, a loaded project is encoded with the elements last opened or
    // saved; with no project either, there is no data to give.
    if (snapshot.elements.empty()) {
        if (!m_loadedFolFile) {
            return std::nullopt;
        }
        snapshot.elements = m_elements;
    }
    auto bytes = DocumentWriter::projectValue(snapshot).encode();
    if (!bytes) {
        return std::nullopt;
    }
    return *bytes;
}

DocumentWriter::Snapshot DocumentSession::projectSnapshot() const {
    assertOnOwnerThread(this);
    // Everything is copied in or shared as a const value, so building and encoding can go on
    // elsewhere while the writer types. `now` is therefore the moment the text was read, not the
    // moment the result is finished.
    DocumentWriter::Snapshot snapshot;
    snapshot.loaded = m_loadedFolFile;
    snapshot.elements = gatherElements().value_or(std::vector<ScriptElement>{});
    snapshot.metadata = m_controller->scriptMetadata();
    snapshot.characters = m_controller->characterData();
    snapshot.logline = m_controller->logline();
    snapshot.scratchpad = m_controller->scratchpad();
    snapshot.revisionStamp = revisionStamp();
    snapshot.benchmark = m_loadedAsBenchmark;
    snapshot.documentURL = m_loadedURL.value_or(QString());
    snapshot.now = nowMilliseconds();
    return snapshot;
}

void DocumentSession::scheduleAutosave() {
    if (DocumentWriter::autosaves(autosaveEnabled(), m_loadedURL.has_value(),
                                  m_loadedAsBenchmark)) {
        // start() on a running timer begins the wait again, so steady typing keeps pushing the
        // autosave back.
        m_autosaveTimer.start();
    }
}

bool DocumentSession::autosaveEnabled() const {
    return m_env.defaults->boolForKey(WindowSettings::autosaveEnabled);
}

// ---- closing and quitting

CloseQuitRules::Facts DocumentSession::closeQuitFacts() const {
    CloseQuitRules::Facts facts;
    facts.dirty = m_controller->isDirty();
    facts.autosaveEnabled = autosaveEnabled();
    facts.hasFile = m_loadedURL.has_value();
    facts.discardAtQuit = m_discardAtQuit;
    return facts;
}

CloseQuitRules::Outcome DocumentSession::runCloseQuitPlan(const CloseQuitRules::Plan& plan) {
    // Carries out a plan in a fixed order: first save, then mark as saved or discarded, and last
    // judge the result. Closing and quitting share it and differ only in the plan they pass and in
    // how they read the outcome.
    switch (plan.save) {
        case CloseQuitRules::Save::none:
            break;
        case CloseQuitRules::Save::silently:
            // The waiting autosave would only repeat the save made here.
            m_autosaveTimer.stop();
            saveDocument(true);
            break;
        case CloseQuitRules::Save::fromAlert:
            if (!m_loadedURL) {
                // An empty script without a file opens no panel. Unless the plan itself marks it
                // saved, it stays dirty and the outcome is the unsaved one.
                const auto elements = gatherElements();
                if (elements && !elements->empty()) {
                    presentSavePanel(*elements);
                }
            } else {
                saveDocument(false);
            }
            break;
    }
    if (plan.markSaved) {
        m_controller->markSaved();
    }
    if (plan.discardAtQuit) {
        m_discardAtQuit = true;
    }
    if (plan.reportDiscarded) {
        emit editsDiscardedAtQuit();
    }
    // The flag is read after the save, so a failed write or a cancelled panel leaves the document
    // dirty and takes the plan's ifUnsaved way.
    return m_controller->isDirty() ? plan.ifUnsaved : plan.ifSaved;
}

namespace {

CloseQuitRules::Answer rulesAnswer(DocumentSession::AlertAnswer answer) {
    switch (answer) {
        case DocumentSession::AlertAnswer::save:
            return CloseQuitRules::Answer::save;
        case DocumentSession::AlertAnswer::dontSave:
            return CloseQuitRules::Answer::dontSave;
        case DocumentSession::AlertAnswer::cancel:
            break;
    }
    // Cancel leaves the switch to end up here, and so would a value outside the enum: in doubt the
    // window stays open and no edit is lost.
    return CloseQuitRules::Answer::cancel;
}

}  // namespace

DocumentSession::CloseDecision DocumentSession::interceptClose() {
    assertOnOwnerThread(this);
    const auto outcome =
        runCloseQuitPlan(CloseQuitRules::plan(CloseQuitRules::Moment::close, closeQuitFacts()));
    return outcome == CloseQuitRules::Outcome::proceed ? CloseDecision::closeNow
                                                       : CloseDecision::askUser;
}

bool DocumentSession::handleCloseAnswer(AlertAnswer answer) {
    assertOnOwnerThread(this);
    return runCloseQuitPlan(CloseQuitRules::plan(CloseQuitRules::Moment::closeAnswer,
                                                 closeQuitFacts(), rulesAnswer(answer))) ==
           CloseQuitRules::Outcome::proceed;
}

DocumentSession::ReviewStep DocumentSession::startQuitReview() {
    assertOnOwnerThread(this);
    // Forgets a "don't save" from an earlier quit that was called off; otherwise these edits would
    // still be marked for discarding in the new review.
    m_discardAtQuit = false;
    const auto outcome = runCloseQuitPlan(
        CloseQuitRules::plan(CloseQuitRules::Moment::quitReview, closeQuitFacts()));
    return outcome == CloseQuitRules::Outcome::proceed ? ReviewStep::proceed : ReviewStep::askUser;
}

DocumentSession::ReviewResult DocumentSession::handleReviewAnswer(AlertAnswer answer) {
    assertOnOwnerThread(this);
    return runCloseQuitPlan(CloseQuitRules::plan(CloseQuitRules::Moment::reviewAnswer,
                                                 closeQuitFacts(), rulesAnswer(answer))) ==
                   CloseQuitRules::Outcome::proceed
               ? ReviewResult::proceed
               : ReviewResult::cancel;
}

void DocumentSession::handleWillTerminate() {
    assertOnOwnerThread(this);
    // A PDF import still running stops inside its page, so quitting does not wait for it.
    cancelPdfImport();
    // The outcome is not looked at, as nobody is asked any more at this point.
    runCloseQuitPlan(CloseQuitRules::plan(CloseQuitRules::Moment::willTerminate, closeQuitFacts()));
}

QString DocumentSession::closeAlertMessage() const {
    // The file Save writes: an import's "Letter.fol", never the imported "Letter.pdf".
    return QStringLiteral("Do you want to save the changes you made to \u201c%1\u201d?")
        .arg(m_loadedFilename.value_or(QStringLiteral("Untitled")));
}

// ---- export

void DocumentSession::exportFountain() {
    exportText(DocumentExports::Format::fountain);
}

void DocumentSession::exportFinalDraft() {
    exportText(DocumentExports::Format::finalDraft);
}

void DocumentSession::exportMarkdown() {
    exportText(DocumentExports::Format::markdown);
}

void DocumentSession::exportText(DocumentExports::Format format) {
    // The elements are passed as a function, so the editor's text is read when the exporter calls
    // for it and not before. The captured `this` is valid because the source lives only as long as
    // this call.
    const DocumentExports::Source source{
        m_loadedFilename, m_controller->scriptMetadata(),
        [this] { return gatherElements().value_or(std::vector<ScriptElement>{}); }};
    if (const auto error =
            DocumentExports(m_links.panels, m_links.telemetry).exportText(format, source)) {
        setLoadError(*error);
    }
}

void DocumentSession::exportPDF(const QByteArray& pdfData) {
    assertOnOwnerThread(this);
    if (const auto error = DocumentExports(m_links.panels, m_links.telemetry)
                               .exportPDF(pdfData, m_loadedFilename)) {
        setLoadError(*error);
    }
}

QString DocumentSession::exportSheetBaseFilename(const QString& sheet) const {
    QString name = DocumentExports::pdfBaseFilename(m_loadedFilename);
    // Takes the sheet names as sheetRequested sends them, without the prefix. Any other sheet gets
    // the plain base name.
    if (sheet == QLatin1String("generateSides")) {
        name += QStringLiteral(" \u2014 Sides");
    } else if (sheet == QLatin1String("generateCueScript")) {
        name += QStringLiteral(" \u2014 Cue Script");
    }
    return name;
}

void DocumentSession::reportPrint() const {
    capture(QStringLiteral("file:print"));
}

// ---- sync state

bool DocumentSession::isBound() const {
    return m_loadedFolFile && m_loadedFolFile->metadata.sync.has_value();
}

std::optional<QString> DocumentSession::syncDocId() const {
    if (!isBound()) {
        return std::nullopt;
    }
    return m_loadedFolFile->metadata.sync->docId;
}

bool DocumentSession::hasUnsyncedLocalChanges() const {
    // Unsaved edits count even for a document with no binding. Only a clean, bound document is
    // judged by comparing its content with the hash of the last sync.
    if (m_controller->isDirty()) {
        return true;
    }
    if (!isBound()) {
        return false;
    }
    return SyncContentHash::diverges(m_loadedFolFile->metadata.sync->lastSyncedContentHash,
                                     &*m_loadedFolFile);
}

std::optional<SyncEnvironment> DocumentSession::wrongEnvironment() const {
    if (!isBound() || m_loadedFolFile->metadata.sync->docId.isEmpty() || !m_links.sync) {
        return std::nullopt;
    }
    const std::optional<SyncEnvironment> inUse = m_links.sync->environmentInUse();
    if (!inUse) {
        return std::nullopt;
    }
    // A binding that names no environment counts as prod. If the environment in use is another,
    // prod is returned as the one the document belongs to; if both agree, nothing is returned.
    const SyncEnvironment bound =
        m_loadedFolFile->metadata.sync->environment.value_or(SyncEnvironment::prod);
    return bound != *inUse ? std::optional<SyncEnvironment>(bound) : std::nullopt;
}

// ---- open-document registry

void DocumentSession::registerOpenDocument() {
    // Removing first makes this a replacement: one controller has at most one entry, and a
    // document that has lost its path, such as an import over an opened file, is left with none.
    unregisterOpenDocument();
    if (!m_loadedURL) {
        return;
    }
    // The callbacks can be copied and kept by others, so they hold a guarded pointer and do
    // nothing once the session is gone.
    QPointer<DocumentSession> self(this);
    OpenDocumentRegistry::Entry entry;
    entry.owner = m_controller.get();
    entry.path = *m_loadedURL;
    entry.hasUnsavedEdits = [self] { return self && self->m_controller->isDirty(); };
    entry.reloadFromDisk = [self] {
        if (self) {
            self->reloadFromDisk();
        }
    };
    entry.applySyncBinding = [self](const std::optional<SyncBinding>& binding) {
        if (self) {
            self->applySyncBinding(binding);
        }
    };
    entry.bringForward = [self] {
        if (self) {
            emit self->bringForwardRequested();
        }
    };
    m_env.openDocuments->registerEntry(std::move(entry));
}

void DocumentSession::unregisterOpenDocument() {
    m_env.openDocuments->unregister(m_controller.get());
}

// ---- shared steps

void DocumentSession::scheduleIndexing() {
    if (m_links.indexing) {
        m_indexingTimer.start();
    }
}

void DocumentSession::indexLoadedValue() {
    if (!m_links.indexing || !m_loadedFolFile) {
        return;
    }
    // Indexes the loaded or saved value, not the live text; refreshLiveSnapshot() covers edits.
    const FolFile& value = *m_loadedFolFile;
    const auto& elements = value.current.script.elements;
    m_links.indexing->scheduleSceneIndexing(value.metadata.projectId, elements, 0);
    m_links.indexing->scheduleDialogueIndexing(
        value.metadata.projectId, elements,
        value.current.characterData.value_or(CharacterDataMap{}), dialogueIndexingLag);
}

void DocumentSession::publishSnapshot(const std::shared_ptr<const FolFile>& value) {
    // Other windows publish nothing here. What they hold is kept in m_loadedFolFile and goes out
    // when becameKey() runs.
    if (isFocused()) {
        m_env.activeDocument->update(value);
    }
}

PendingOpenList DocumentSession::pendingOpens() const {
    return PendingOpenList(*m_env.pendingOpens);
}

void DocumentSession::noteRecent(const QString& path) {
    // Files that come with the application are not the writer's own and stay out of the recent
    // list. The empty test matters because every path starts with an empty string, so without it
    // an unset folder would keep all files out.
    if (!m_env.bundledResourcesPath.isEmpty() &&
        QFileInfo(path).absoluteFilePath().startsWith(m_env.bundledResourcesPath)) {
        return;
    }
    RecentDocuments(*m_env.defaults).noteNewRecentDocument(QUrl::fromLocalFile(path));
    emit m_env.recentsSignals->recentsChanged();
}

void DocumentSession::capture(const QString& event, const QVariantMap& properties) const {
    if (m_links.telemetry) {
        m_links.telemetry->capture(event, properties);
    }
}

// Every edit schedules the autosave at once; the snapshot and the indexes take the text up once
// it has rested for liveSnapshotDelayMs (they are read when the writer asks the assistant, and
// the indexes wait seconds after the last edit anyway).
void DocumentSession::onEdit() {
    // An edit made after "don't save" in a quit that did not go through is new work, so the
    // document must ask again. It also ends the special standing of recovered edits: from here on
    // they are saved and shown like any others.
    m_discardAtQuit = false;
    m_holdsRecoveredEdits = false;
    scheduleAutosave();
    m_liveSnapshotTimer.start();
    emit documentStateChanged();
}

void DocumentSession::publishLiveDocument(const std::vector<ScriptElement>& elements) {
    // Does not test the focus itself; both callers see to it, becameKey() by taking the focus
    // first and refreshLiveSnapshot() by asking.
    m_env.activeDocument->setLiveElements(elements);
    m_env.activeDocument->setLiveCharacterData(m_controller->characterData());
    m_env.activeDocument->setLiveLogline(m_controller->logline());
}

void DocumentSession::refreshLiveSnapshot() {
    const std::vector<ScriptElement> elements =
        gatherElements().value_or(std::vector<ScriptElement>{});
    if (isFocused()) {
        publishLiveDocument(elements);
    }
    // Windows in the background are indexed as well, as only the publishing above depends on
    // focus. Without a project value there is no id to index under, so such a document is left
    // out.
    if (m_loadedFolFile && m_links.indexing) {
        const QString& id = m_loadedFolFile->metadata.projectId;
        m_links.indexing->scheduleSceneIndexing(id, elements, 5.0);
        m_links.indexing->scheduleDialogueIndexing(id, elements, m_controller->characterData(),
                                                   5.0);
        m_links.indexing->scheduleVoiceDrift(id, elements, m_controller->characterData(), 1.5);
    }
}

void DocumentSession::setLoadError(const std::optional<QString>& error) {
    // The signal is sent only for a real change, so clearing an error that is not there disturbs
    // no view.
    if (m_loadError != error) {
        m_loadError = error;
        emit loadErrorChanged();
    }
}

void DocumentSession::sayOnce(const QString& notice) {
    assertOnOwnerThread(this);
    // Nothing is taken out of the list here, so repeating the same text, at each autosave for
    // instance, shows it once per window.
    if (!m_notices.contains(notice)) {
        m_notices.append(notice);
        emit noticesChanged();
    }
}

void DocumentSession::setSaveStatus(const std::optional<QString>& status) {
    if (m_saveStatus != status) {
        m_saveStatus = status;
        emit saveStatusChanged();
    }
}

void DocumentSession::reportWritingScript() {
    std::optional<std::pair<QString, QString>> script;
    // Only a document with both a file and a value is reported; an import or an untitled document
    // counts as no script.
    if (m_loadedURL && m_loadedFolFile) {
        script.emplace(*m_loadedURL, m_loadedFolFile->metadata.projectId);
    }
    if (script == m_reportedScript) {
        return;
    }
    m_reportedScript = script;
    if (script) {
        m_links.writingScript->setCurrentScript(script->second,
                                                QFileInfo(script->first).completeBaseName());
    } else {
        m_links.writingScript->setCurrentScript(std::nullopt, std::nullopt);
    }
}

void DocumentSession::setLoadedURL(const std::optional<QString>& url) {
    if (m_loadedURL != url) {
        m_loadedURL = url;
        emit loadedURLChanged();
    }
}

void DocumentSession::takeOpenedElements(const std::vector<ScriptElement>& read) {
    // Loads and imports come through here, or use elements prepared the same way by the prefetch,
    // so the project value and the editor work from the same migrated form. The speech columns are
    // settled on the migrated list, not on what was read.
    m_elements = migratedToDualDialogue(read);
    settleSpeechColumns(m_elements);
}

void DocumentSession::advanceGeneration(std::optional<AttributedString> prepared) {
    QElapsedTimer timer;
    timer.start();
    const bool built = !prepared;
    // Text handed in must have been built from the present m_elements in the present style, as it
    // is used unchecked. The time logged covers only making this text, not loading it into the
    // editor.
    const AttributedString text =
        prepared ? std::move(*prepared)
                 : EditorBuffer::attributedString(m_elements, m_document.style().source());
    qCInfo(lcPerf,
           "[load] EditorBuffer.attributedString %.0f ms%s \u00b7 elements=%d \u00b7 "
           "attributedLength=%d",
           double(timer.nsecsElapsed()) / 1e6, built ? "" : " (built ahead)",
           int(m_elements.size()), int(text.length()));
    // The text goes in before the counter moves and the signals are sent, so a listener that reads
    // the editor on loadGenerationChanged finds the new document.
    m_document.loadAttributedString(text);
    m_holdsRecoveredEdits = false;
    ++m_loadGeneration;
    emit loadGenerationChanged();
    emit documentStateChanged();
}

}  // namespace vivevod

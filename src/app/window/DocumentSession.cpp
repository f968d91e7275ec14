#include "window/DocumentSession.h"

#include "TelemetryLogging.h"

#include "NotificationCenter.h"
#include "PerfRecorder.h"
#include "TelemetryCapture.h"
#include "UserDefaults.h"
#include "documents/AtomicFileWriter.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/FileVersionHistory.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/RevisionMode.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "fdx/FinalDraftExporter.h"
#include "fdx/FinalDraftImporter.h"
#include "fountain/FountainExporter.h"
#include "fountain/FountainImporter.h"
#include "fountain/FountainParser.h"
#include "markdown/MarkdownExporter.h"
#include "outline/OutlineTree.h"
#include "project/SyncContentHash.h"
#include "text/EmphasisMarkup.h"
#include "window/ActiveDocument.h"
#include "window/EmbeddedHistoryMove.h"
#include "window/PendingOpenList.h"
#include "window/SaveTelemetry.h"
#include "window/TitlePageMapping.h"
#include "window/UntitledRecovery.h"
#include "window/WindowSettings.h"
#include "windowing/RecentDocuments.h"
#include "windowing/WindowManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcSession, "ziri.roredodaz.vivevod.window.session", QtWarningMsg)

const QString kProjectExtension = QStringLiteral("fol");

DocumentSession* g_focused = nullptr;  // the session of the key document window

// Milliseconds since 1970 with the fraction.
double nowMilliseconds() {
    using namespace std::chrono;
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1000.0;
}

QString extensionOf(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

bool isImportExtension(const QString& ext) {
    return ext == QLatin1String("fountain") || ext == QLatin1String("fdx") ||
           ext == QLatin1String("pdf");
}

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString lowerUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// The built-in sample screenplay and the revision-colour demonstration (Fountain text).
const char* const kSampleScript =
    "INT. COFFEE SHOP - DAY\n\n"
    "JANE sits at a corner table, sipping coffee.\n\n"
    "JANE\nThis is the strangest morning.\n\n"
    "(beat)\n\n"
    "She closes the book.\n\n"
    "EXT. ROOFTOP - NIGHT\n\n"
    "The city sprawls below. ALEX steps to the edge.\n\n"
    "CUT TO:\n\n"
    "INT. WAREHOUSE - CONTINUOUS\n\n"
    "ALEX\nI told you we'd find it here.";

const char* const kRevisionDemo =
    "INT. COLOR LAB - DAY\n\n"
    "Generation 1 (Blue) \u2014 added in the first revision pass.\n\n"
    "Generation 2 (Pink) \u2014 second pass, slightly later.\n\n"
    "Generation 3 (Yellow) \u2014 typical mid-draft addition.\n\n"
    "Generation 4 (Green) \u2014 production-script style.\n\n"
    "Generation 5 (Goldenrod) \u2014 late-stage tweak.\n\n"
    "Generation 6 (Buff) \u2014 pre-production polish.\n\n"
    "Generation 7 (Salmon) \u2014 note from a producer.\n\n"
    "Generation 8 (Cherry) \u2014 late lock change.\n\n"
    "Generation 9 (Tan) \u2014 locked-page revision.";

struct ReadFailure {
    QString kind;  // fileNotFound, permissionDenied, readFailed
    QString description;
};

std::expected<QByteArray, ReadFailure> readWholeFile(const QString& path) {
    const QFileInfo info(path);
    const QString name = QStringLiteral("\u201c%1\u201d").arg(info.fileName());
    if (info.isDir()) {
        return std::unexpected(ReadFailure{QStringLiteral("readFailed"),
                                           name + QStringLiteral(" is a folder, not a document.")});
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!info.exists()) {
            return std::unexpected(ReadFailure{QStringLiteral("fileNotFound"),
                                               name + QStringLiteral(" no longer exists.")});
        }
        if (file.error() == QFile::PermissionsError || !info.isReadable()) {
            return std::unexpected(ReadFailure{
                QStringLiteral("permissionDenied"),
                QStringLiteral("You don't have permission to read ") + name + QLatin1Char('.')});
        }
        return std::unexpected(
            ReadFailure{QStringLiteral("readFailed"),
                        name + QStringLiteral(" could not be read: ") + file.errorString()});
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::unexpected(
            ReadFailure{QStringLiteral("readFailed"),
                        name + QStringLiteral(" could not be read: ") + file.errorString()});
    }
    return bytes;
}

QString megabytes(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
}

// What the writer reads after "Fountain import failed: ".
QString fountainErrorText(FountainImporter::ImportError error) {
    switch (error) {
        case FountainImporter::ImportError::tooLarge:
            return QStringLiteral(
                       "the file is too large. A Fountain file can hold up to %1 and %2 lines.")
                .arg(megabytes(FountainImporter::maximumFileBytes),
                     QLocale(QLocale::English, QLocale::UnitedStates)
                         .toString(FountainImporter::maximumLineFeeds));
        case FountainImporter::ImportError::notText:
            return QStringLiteral("the file is not UTF-8 text.");
        case FountainImporter::ImportError::unreadable:
            break;
    }
    return QStringLiteral("the file could not be read.");
}

// What the writer reads after "Final Draft import failed: ".
QString finalDraftErrorText(const FinalDraftImporter::ImportError& error) {
    switch (error.kind) {
        case FinalDraftImporter::ImportError::Kind::parseFailure: {
            QString reason = error.description.trimmed();
            if (reason.endsWith(QLatin1Char('.'))) {
                reason.chop(1);
            }
            return QStringLiteral("the file could not be read as XML (%1).").arg(reason);
        }
        case FinalDraftImporter::ImportError::Kind::unreadable:
            return QStringLiteral("the file could not be read, or is larger than %1.")
                .arg(megabytes(FinalDraftImporter::maximumDocumentBytes));
        case FinalDraftImporter::ImportError::Kind::notFinalDraft:
            return QStringLiteral("the file is not a Final Draft document.");
        case FinalDraftImporter::ImportError::Kind::noContent:
            return QStringLiteral("the document holds no script.");
    }
    return QStringLiteral("the file could not be read.");
}

QString finalDraftErrorKind(const FinalDraftImporter::ImportError& error) {
    switch (error.kind) {
        case FinalDraftImporter::ImportError::Kind::parseFailure:
            return QStringLiteral("parseFailure");
        case FinalDraftImporter::ImportError::Kind::unreadable:
            return QStringLiteral("unreadable");
        case FinalDraftImporter::ImportError::Kind::notFinalDraft:
            return QStringLiteral("notFinalDraft");
        case FinalDraftImporter::ImportError::Kind::noContent:
            return QStringLiteral("noContent");
    }
    return QStringLiteral("unreadable");
}

}  // namespace

DocumentSession::DocumentSession(Environment environment, Links links, QObject* parent)
    : QObject(parent),
      m_env(std::move(environment)),
      m_links(links),
      m_controller(std::make_unique<EditorController>()) {
    if (!m_env.defaults) {
        m_env.defaults = &UserDefaults::standard();
    }
    // A new document starts at the revision generation the writer last used.
    const QString lastUsedLevel = QString::fromLatin1(RevisionMode::lastUsedLevelKey);
    if (m_env.defaults->objectForKey(lastUsedLevel)) {
        m_controller->setCurrentRevisionGeneration(
            RevisionGeneration::forLevel(m_env.defaults->integerForKey(lastUsedLevel)));
    }
    if (!m_env.center) {
        m_env.center = &NotificationCenter::defaultCenter();
    }
    if (!m_env.identity) {
        m_env.identity = &DocumentIdentityRegistry::shared();
    }
    if (!m_env.openDocuments) {
        m_env.openDocuments = &OpenDocumentRegistry::shared();
    }
    if (!m_env.activeDocument) {
        m_env.activeDocument = &ActiveDocument::shared();
    }
    if (m_env.debugAutoloadPath.isEmpty()) {
        m_env.debugAutoloadPath =
            QDir::homePath() + QStringLiteral("/Documents/bears_vs_zombies.fol");
    }
    WindowSettings::registerDefaults(*m_env.defaults);
    if (m_links.recovery) {
        m_links.recovery->watch(*this);
    }

    // The document, before any view: styled as the editor shows it, publishing into the
    // controller, and empty until the first load.
    m_document.setStyleSource(&ScreenplayStyleSource::shared());
    m_document.setOutlineTreeBuilder(&OutlineTree::builder());
    m_document.setController(m_controller.get());
    m_controller->setEngine(&m_document);
    m_document.loadElements(m_elements);

    m_autosaveTimer.setSingleShot(true);
    m_autosaveTimer.setInterval(autosaveDelayMs);
    connect(&m_autosaveTimer, &QTimer::timeout, this, [this] {
        if (m_controller->isDirty()) {
            saveDocument(true);
        }
    });
    m_pdfRevealTimer.setSingleShot(true);
    m_pdfRevealTimer.setInterval(pdfSheetRevealDelayMs);
    connect(&m_pdfRevealTimer, &QTimer::timeout, this, [this] {
        if (m_pdfImport && !m_pdfImport->sheetVisible) {
            m_pdfImport->sheetVisible = true;
            emit pdfImportChanged();
        }
    });

    m_liveSnapshotTimer.setSingleShot(true);
    m_liveSnapshotTimer.setInterval(liveSnapshotDelayMs);
    connect(&m_liveSnapshotTimer, &QTimer::timeout, this, &DocumentSession::refreshLiveSnapshot);
    connect(m_controller.get(), &EditorController::dirtyTickChanged, this,
            &DocumentSession::onEdit);
    for (auto signal : {&EditorController::isDirtyChanged, &EditorController::lastSavedChanged,
                        &EditorController::scriptMetadataChanged}) {
        connect(m_controller.get(), signal, this, &DocumentSession::documentStateChanged);
    }
}

DocumentSession::~DocumentSession() {
    if (m_pdfCancel) {
        m_pdfCancel->store(true);
    }
    unregisterOpenDocument();
    if (g_focused == this) {
        g_focused = nullptr;
    }
}

// ---- derived texts

QString DocumentSession::windowTitle() const {
    const auto& metadata = m_controller->scriptMetadata();
    if (metadata && metadata->title) {
        // The title as one line of plain text: its emphasis shows on the title page only.
        const QString title = emphasis::plainText(*metadata->title).simplified();
        if (!title.isEmpty()) {
            return title;
        }
    }
    if (m_loadedFilename && !m_loadedFilename->isEmpty()) {
        return *m_loadedFilename;
    }
    return QStringLiteral("Vivevod Editor");
}

QString DocumentSession::documentName() const {
    if (!m_loadedURL) {
        return QStringLiteral("Untitled");
    }
    return QFileInfo(*m_loadedURL).completeBaseName().isEmpty()
               ? QFileInfo(*m_loadedURL).fileName()
               : FileVersionHistory::stem(*m_loadedURL);
}

std::optional<QString> DocumentSession::autosaveStatusText(const QDateTime& now) const {
    if (m_controller->isDirty()) {
        return m_loadedURL ? QStringLiteral("Editing\u2026") : QStringLiteral("Unsaved");
    }
    const std::optional<QDateTime> saved = m_controller->lastSaved();
    if (!saved) {
        return std::nullopt;
    }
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
    return EditorBuffer::elements(m_document.textStorage());
}

// ---- focus, appearance, commands

bool DocumentSession::isFocused() const {
    return g_focused == nullptr || g_focused == this;
}

void DocumentSession::becameKey() {
    g_focused = this;
    if (m_links.revisionMode) {
        m_links.revisionMode->bind(m_controller.get());
    }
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
    becameKey();
    if (m_appeared) {
        return;
    }
    m_appeared = true;
    if (const std::optional<QString> pending = PendingOpenList::takeFirst()) {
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
    } else if (qEnvironmentVariable("VIVEVOD_SPIKE_AUTOLOAD") == QLatin1String("1")) {
        loadDocument(m_env.debugAutoloadPath, true);
    }
    registerOpenDocument();
}

bool DocumentSession::performCommand(const QString& name, const QVariant& object) {
    UserDefaults& d = *m_env.defaults;
    auto toggle = [&d](const QString& key) { d.setBool(key, !d.boolForKey(key)); };
    if (name == QLatin1String("vivevod.newDocument")) {
        if (!WindowManager::shared().openEditor() && m_links.opener) {
            m_links.opener->openWindow(DocumentWindowOpener::Content::standard);
        }
    } else if (name == QLatin1String("vivevod.openDocument")) {
        showOpenPanel();
    } else if (name == QLatin1String("vivevod.saveDocument")) {
        saveDocument(false);
    } else if (name == QLatin1String("vivevod.saveAsDocument")) {
        saveDocumentAs();
    } else if (name == QLatin1String("vivevod.revertToSaved")) {
        revertToSaved();
    } else if (name == QLatin1String("vivevod.openRecent")) {
        const QString path = object.toString();
        if (!path.isEmpty()) {
            handleOpenRecent(path);
        }
    } else if (name == QLatin1String("vivevod.loadSample")) {
        loadSampleScript();
    } else if (name == QLatin1String("vivevod.loadBenchmark")) {
        if (holdsReplaceableDocument()) {
            loadDocument(m_env.debugAutoloadPath, true);
        } else {
            openSpecialInNewWindow(DocumentWindowOpener::Content::benchmark);
        }
    } else if (name == QLatin1String("vivevod.loadRevisionDemo")) {
        loadRevisionDemo();
    } else if (name == QLatin1String("vivevod.importFountain")) {
        showImportPanel({QStringLiteral("fountain")});
    } else if (name == QLatin1String("vivevod.importFinalDraft")) {
        showImportPanel({QStringLiteral("fdx")});
    } else if (name == QLatin1String("vivevod.importPDF")) {
        showImportPanel({QStringLiteral("pdf")});
    } else if (name == QLatin1String("vivevod.exportFountain")) {
        exportFountain();
    } else if (name == QLatin1String("vivevod.exportFinalDraft")) {
        exportFinalDraft();
    } else if (name == QLatin1String("vivevod.exportMarkdown")) {
        exportMarkdown();
    } else if (name == QLatin1String("vivevod.exportPDF") ||
               name == QLatin1String("vivevod.generateSides") ||
               name == QLatin1String("vivevod.generateCueScript") ||
               name == QLatin1String("vivevod.editTitlePage") ||
               name == QLatin1String("vivevod.goToPage") ||
               name == QLatin1String("vivevod.goToScene")) {
        emit sheetRequested(name.mid(QStringLiteral("vivevod.").size()));
    } else if (name == QLatin1String("vivevod.toggleOutline")) {
        toggle(WindowSettings::outlineDrawerVisible);
    } else if (name == QLatin1String("vivevod.toggleVevoz")) {
        toggle(WindowSettings::vevozPanelVisible);
    } else if (name == QLatin1String("vivevod.summonVevoz")) {
        if (!d.boolForKey(WindowSettings::vevozPanelVisible)) {
            d.setBool(WindowSettings::vevozPanelVisible, true);
        }
        NotificationCenter* center = m_env.center;
        QTimer::singleShot(0, this,
                           [center] { center->post(QStringLiteral("vivevod.focusVevozInput")); });
    } else if (name == QLatin1String("vivevod.zoomFit")) {
        d.setBool(WindowSettings::zoomFit, true);
    } else if (name == QLatin1String("vivevod.zoomReset")) {
        d.setBool(WindowSettings::zoomFit, false);
        d.setDouble(WindowSettings::zoom, 1.0);
    } else if (name == QLatin1String("vivevod.zoomIn")) {
        d.setBool(WindowSettings::zoomFit, false);
        d.setDouble(WindowSettings::zoom,
                    std::min(d.doubleForKey(WindowSettings::zoom) * 1.1, 4.0));
    } else if (name == QLatin1String("vivevod.zoomOut")) {
        d.setBool(WindowSettings::zoomFit, false);
        d.setDouble(WindowSettings::zoom,
                    std::max(d.doubleForKey(WindowSettings::zoom) / 1.1, 0.25));
    } else {
        return false;
    }
    return true;
}

// ---- replacing the window's document

bool DocumentSession::hasVisibleContent() const {
    const auto elements = gatherElements().value_or(m_elements);
    for (const ScriptElement& e : elements) {
        if (e.content && !e.content->trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

bool DocumentSession::holdsReplaceableDocument() const {
    if (m_controller->isDirty()) {
        return false;
    }
    return m_loadedURL.has_value() || !hasVisibleContent();
}

void DocumentSession::openInNewWindow(const QString& path) {
    // The application's window factory when it is installed, else this window's opener.
    if (WindowManager::shared().openEditor(QUrl::fromLocalFile(path))) {
        return;
    }
    if (!m_links.opener) {
        qCWarning(lcSession) << "no window can be opened for a file; nothing opened";
        return;
    }
    PendingOpenList::append(path);
    m_links.opener->openWindow(DocumentWindowOpener::Content::standard);
}

void DocumentSession::openSpecialInNewWindow(DocumentWindowOpener::Content content) {
    if (m_links.opener) {
        m_links.opener->openWindow(content);
    }
}

void DocumentSession::openDocument(const QString& path) {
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
    bool first = true;
    for (const QString& path : paths) {
        const QString ext = extensionOf(path);
        if (ext != kProjectExtension && !isImportExtension(ext)) {
            continue;
        }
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
    if (!isImportExtension(extensionOf(path))) {
        if (const OpenDocumentRegistry::Entry* holder = m_env.openDocuments->holder(path)) {
            PendingOpenList::remove(path);
            if (holder->owner == m_controller.get()) {
                emit bringForwardRequested();
            } else if (holder->bringForward) {
                holder->bringForward();
            }
            return;
        }
    }
    if (!m_loadedURL && holdsReplaceableDocument()) {
        PendingOpenList::remove(path);
        loadDocument(path, false);
        return;
    }
    openInNewWindow(path);
}

void DocumentSession::showOpenPanel() {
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
    const std::optional<QString> path =
        m_links.panels ? m_links.panels->chooseFileToOpen(extensions) : std::nullopt;
    if (path) {
        openDocument(*path);
        return;
    }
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

void DocumentSession::failLoad(const QString& ext, const QString& message, const QString& kind,
                               const QString& description) {
    setLoadError(message);
    capture(QStringLiteral("error:file_open_failed"),
            {{QStringLiteral("extension"), ext},
             {QStringLiteral("error_kind"), kind},
             {QStringLiteral("error_description"), description}});
}

void DocumentSession::loadDocument(const QString& path, bool asBenchmark) {
    const QString ext = extensionOf(path);
    capture(QStringLiteral("file:open"),
            {{QStringLiteral("extension"), ext}, {QStringLiteral("benchmark"), asBenchmark}});
    if (ext == QLatin1String("fountain")) {
        capture(QStringLiteral("import:fountain_import"));
        runImport(QStringLiteral("Fountain"), path);
        return;
    }
    if (ext == QLatin1String("fdx")) {
        capture(QStringLiteral("import:finaldraft_import"));
        runImport(QStringLiteral("Final Draft"), path);
        return;
    }
    if (ext == QLatin1String("pdf")) {
        capture(QStringLiteral("import:pdf_import"));
        importPDF(path);
        return;
    }

    QElapsedTimer timer;
    timer.start();
    auto bytes = readWholeFile(path);
    if (!bytes) {
        qCWarning(lcSession, "FOL_LOAD ERROR FileReadError: %s (%s)",
                  qPrintable(bytes.error().kind), qPrintable(path));
        failLoad(ext, QStringLiteral("Load failed: ") + bytes.error().description,
                 QStringLiteral("FileReadError"), bytes.error().kind);
        return;
    }
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    auto decoded = FolFile::decode(*bytes);
    if (!decoded) {
        const QString text = decoded.error().errorDescription();
        qCWarning(lcSession, "FOL_LOAD ERROR FolFileError: %s",
                  decoded.error().kind == FolFileError::Kind::fileFromFuture ? "fileFromFuture"
                                                                             : "notV1Format");
        failLoad(ext, text, QStringLiteral("FolFileError"), text);
        return;
    }
    const double decodeMs = double(timer.nsecsElapsed()) / 1e6;
    qCInfo(lcPerf,
           "[load] read %.0f ms \u00b7 FolFile.decode %.0f ms \u00b7 elements=%d \u00b7 bytes=%d",
           readMs, decodeMs, int(decoded->current.script.elements.size()), int(bytes->size()));
    if (m_links.perf) {
        m_links.perf->record(QStringLiteral("fileOpen.read"), readMs);
        m_links.perf->record(QStringLiteral("fileOpen.decode"), decodeMs);
        m_links.perf->record(QStringLiteral("fileOpen.total"), readMs + decodeMs);
    }
    // What an interrupted save left beside the file goes now.
    AtomicFileWriter::removeLeftovers(path);
    AtomicFileWriter::removeLeftoversIn(FileVersionHistory::versionsDir(path));

    m_autosaveTimer.stop();
    m_elements = migratedToDualDialogue(decoded->current.script.elements);
    m_loadedFilename = QFileInfo(path).fileName();
    setLoadedURL(path);

    const DocumentIdentityAdoption::Outcome adoption =
        DocumentIdentityAdoption::resolveDocumentIdentity(*decoded, path, *m_env.identity);
    FolFile kept = adoption.file;
    if (m_links.sync) {
        kept = m_links.sync->stampLegacyDevBinding(path, kept);
    }
    m_loadedFolFile = kept;
    publishSnapshot(kept);
    if (m_links.assistant && isFocused()) {
        m_links.assistant->restoreLatestThread();
    }
    scheduleIndexing(kept, 0.5, 1.0);
    m_loadedAsBenchmark = asBenchmark;
    m_discardAtQuit = false;

    m_controller->setScriptMetadata(kept.current.script.metadata);
    m_env.center->post(QStringLiteral("vivevod.scriptMetadataDidChange"), m_controller.get());
    m_controller->setCharacterData(kept.current.characterData.value_or(CharacterDataMap{}));
    m_controller->setLogline(kept.current.logline.value_or(QString()));
    m_controller->setScratchpad(kept.current.scratchpad.value_or(QString()));
    // The previous document's edits are gone with it; a copy whose new id could not be written
    // stays edited so that its next save writes the id.
    m_controller->setIsDirty(adoption.markDirty);

    setLoadError(std::nullopt);
    setSaveStatus(std::nullopt);
    advanceGeneration();
    if (m_links.revisionMode) {
        // The loaded document's own state, whichever window is followed at the moment.
        RevisionMode::applyDocumentState(*m_controller, decoded->current.activeRevisionGeneration);
    }
    if (!asBenchmark) {
        noteRecent(path);
    }
    registerOpenDocument();
}

void DocumentSession::runImport(const QString& label, const QString& path) {
    const QString ext = extensionOf(path);
    if (label == QLatin1String("Fountain")) {
        auto result = FountainImporter::importFile(path);
        if (!result) {
            static const char* const kinds[] = {"unreadable", "tooLarge", "notText"};
            qCWarning(lcSession, "Fountain import of %s failed: %s", qPrintable(path),
                      kinds[int(result.error())]);
            failLoad(ext,
                     QStringLiteral("Fountain import failed: ") + fountainErrorText(result.error()),
                     QStringLiteral("FountainImporter.ImportError"),
                     QString::fromLatin1(kinds[int(result.error())]));
            return;
        }
        publishImported(result->elements, TitlePageMapping::scriptMetadata(result->metadata), path);
        return;
    }
    auto result = FinalDraftImporter::importFileFull(path);
    if (!result) {
        qCWarning(lcSession, "Final Draft import of %s failed: %s %s", qPrintable(path),
                  qPrintable(finalDraftErrorKind(result.error())),
                  qPrintable(result.error().description));
        failLoad(
            ext,
            QStringLiteral("Final Draft import failed: ") + finalDraftErrorText(result.error()),
            QStringLiteral("FinalDraftImporter.ImportError"), finalDraftErrorKind(result.error()));
        return;
    }
    ScriptMetadata metadata = TitlePageMapping::scriptMetadata(result->metadata);
    metadata.production = result->production;
    publishImported(result->elements, metadata, path);
}

void DocumentSession::importPDF(const QString& path) {
    if (m_pdfCancel) {
        m_pdfCancel->store(true);
    }
    m_pdfImport.reset();
    m_pdfRevealTimer.stop();
    if (!m_links.pdfImport) {
        failLoad(QStringLiteral("pdf"), QStringLiteral("PDF import failed: unavailable"),
                 QStringLiteral("PDFImporter.ImportError"), QStringLiteral("unavailable"));
        emit pdfImportChanged();
        return;
    }
    const quint64 token = ++m_pdfImportToken;
    m_pdfImport = PdfImportState{QFileInfo(path).fileName(), std::nullopt, false};
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_pdfCancel = cancel;
    m_pdfRevealTimer.start();
    emit pdfImportChanged();

    QPointer<DocumentSession> self(this);
    PdfScreenplayImport* importer = m_links.pdfImport;
    QThreadPool::globalInstance()->start([self, importer, path, cancel, token] {
        auto onProgress = [self, token](const PdfScreenplayImport::Progress& progress) {
            QMetaObject::invokeMethod(
                qApp,
                [self, token, progress] {
                    if (self && self->m_pdfImport && self->m_pdfImportToken == token) {
                        self->m_pdfImport->progress = progress;
                        emit self->pdfImportChanged();
                    }
                },
                Qt::QueuedConnection);
        };
        auto outcome = importer->run(path, onProgress, [cancel] { return cancel->load(); });
        std::optional<PdfScreenplayImport::Result> result;
        std::optional<PdfScreenplayImport::Failure> failure;
        if (outcome) {
            result = std::move(*outcome);
        } else {
            failure = outcome.error();
        }
        if (cancel->load() && !failure) {
            failure = PdfScreenplayImport::Failure{true, QStringLiteral("cancelled"), {}};
            result.reset();
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, token, result, failure] {
                if (self) {
                    self->finishPdfImport(token, result, failure);
                }
            },
            Qt::QueuedConnection);
    });
}

void DocumentSession::finishPdfImport(quint64 token,
                                      const std::optional<PdfScreenplayImport::Result>& result,
                                      const std::optional<PdfScreenplayImport::Failure>& failure) {
    if (token != m_pdfImportToken) {
        return;  // a later import replaced this one
    }
    m_pdfRevealTimer.stop();
    // The imported document is named after the PDF ("Pilot.pdf" gives "Pilot.fol").
    const QString filename = m_pdfImport ? m_pdfImport->filename : QString();
    m_pdfImport.reset();
    m_pdfCancel.reset();
    emit pdfImportChanged();
    if (result) {
        publishImported(result->elements, TitlePageMapping::scriptMetadata(result->titlePage),
                        filename);
        return;
    }
    if (failure && failure->cancelled) {
        capture(QStringLiteral("import:pdf_import_cancel"));
        if (!m_loadedURL && m_elements.empty() && !hasVisibleContent()) {
            emit closeRequested();
        }
        return;
    }
    const QString kind = failure ? failure->kind : QStringLiteral("unreadable");
    // The writer reads what went wrong; the kind is for the report.
    const QString description =
        failure && !failure->description.isEmpty() ? failure->description : kind;
    setLoadError(QStringLiteral("PDF import failed: ") + description);
    capture(QStringLiteral("error:file_open_failed"),
            {{QStringLiteral("extension"), QStringLiteral("pdf")},
             {QStringLiteral("importer"), QStringLiteral("PDF")},
             {QStringLiteral("error_kind"), QStringLiteral("PDFImporter.ImportError")},
             {QStringLiteral("error_description"), kind}});
}

void DocumentSession::cancelPdfImport() {
    if (m_pdfCancel) {
        m_pdfCancel->store(true);
    }
}

void DocumentSession::publishImported(const std::vector<ScriptElement>& elements,
                                      const ScriptMetadata& metadata, const QString& importedPath) {
    const double now = nowMilliseconds();
    CompleteScriptData current;
    current.script.id = newUuid();
    current.script.metadata = metadata;
    current.script.elements = elements;
    FileMetadata fileMetadata;
    fileMetadata.projectId = newUuid();
    fileMetadata.createdAt = now;
    fileMetadata.lastModified = now;
    const FolFile value(1, std::move(current), {}, std::move(fileMetadata));

    QString name = QFileInfo(importedPath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    name = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".fol");

    m_autosaveTimer.stop();
    m_elements = elements;
    m_loadedFilename = name;
    setLoadedURL(std::nullopt);
    m_loadedFolFile = value;
    publishSnapshot(value);
    if (m_links.assistant && isFocused()) {
        m_links.assistant->restoreLatestThread();
    }
    scheduleIndexing(value, 0.5, 1.0);
    m_loadedAsBenchmark = false;
    m_discardAtQuit = false;
    m_controller->setScriptMetadata(metadata);
    m_env.center->post(QStringLiteral("vivevod.scriptMetadataDidChange"), m_controller.get());
    m_controller->setCharacterData({});
    m_controller->setLogline(QString());
    m_controller->setScratchpad(QString());
    setLoadError(std::nullopt);
    setSaveStatus(QStringLiteral("imported %1 elements").arg(elements.size()));
    advanceGeneration();
    if (m_links.revisionMode) {
        m_controller->setRevisionEnabled(false);
    }
    m_controller->setIsDirty(true);
    m_controller->markDirty();
    registerOpenDocument();
}

void DocumentSession::publishUntitled(const std::vector<ScriptElement>& elements,
                                      const std::optional<FolFile>& value,
                                      const QString& filename) {
    m_autosaveTimer.stop();
    m_elements = elements;
    m_loadedFilename = filename;
    setLoadedURL(std::nullopt);
    m_loadedFolFile = value;
    publishSnapshot(value);
    if (m_links.assistant && isFocused()) {
        m_links.assistant->restoreLatestThread();
    }
    if (value) {
        scheduleIndexing(*value, 0.5, 1.0);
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
    if (!holdsReplaceableDocument()) {
        openSpecialInNewWindow(DocumentWindowOpener::Content::sample);
        return;
    }
    const std::vector<ScriptElement> elements =
        FountainParser::parse(QString::fromUtf8(kSampleScript), lowerUuid);
    const double now = nowMilliseconds();
    CompleteScriptData current;
    current.script.id = newUuid();
    current.script.metadata = ScriptMetadata{};
    current.script.elements = elements;
    FileMetadata fileMetadata;
    fileMetadata.projectId = newUuid();
    fileMetadata.createdAt = now;
    fileMetadata.lastModified = now;
    publishUntitled(elements, FolFile(1, std::move(current), {}, std::move(fileMetadata)),
                    QStringLiteral("(sample)"));
}

void DocumentSession::restoreRecovered(const FolFile& value,
                                       const std::optional<QString>& filename) {
    const std::vector<ScriptElement> elements =
        migratedToDualDialogue(value.current.script.elements);
    publishUntitled(elements, value, filename.value_or(QString()));
    m_loadedFilename = filename;
    m_controller->setScriptMetadata(value.current.script.metadata);
    m_env.center->post(QStringLiteral("vivevod.scriptMetadataDidChange"), m_controller.get());
    m_controller->setCharacterData(value.current.characterData.value_or(CharacterDataMap{}));
    m_controller->setLogline(value.current.logline.value_or(QString()));
    m_controller->setScratchpad(value.current.scratchpad.value_or(QString()));
    m_controller->setIsDirty(true);
    m_controller->markDirty();
}

void DocumentSession::loadRevisionDemo() {
    if (!holdsReplaceableDocument()) {
        openSpecialInNewWindow(DocumentWindowOpener::Content::revisionDemo);
        return;
    }
    const std::vector<ScriptElement> elements =
        FountainParser::parse(QString::fromUtf8(kRevisionDemo), lowerUuid);
    publishUntitled(elements, std::nullopt, QStringLiteral("(revision demo)"));
    QPointer<DocumentSession> self(this);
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
    qsizetype location = 0;
    std::int64_t level = 1;
    while (location < text.length() && level <= 9) {
        const TextRange paragraph = text.paragraphRange(location);
        if (paragraph.length == 0) {
            break;
        }
        if (textattr::storedElementType(text.attributes(paragraph.location)) ==
            ElementType::action) {
            const TextRange marked{paragraph.location,
                                   std::max<qsizetype>(0, paragraph.length - 1)};
            text.addAttribute(TextAttributeKey::revisionLevel, QVariant::fromValue(qint64(level)),
                              marked);
            text.addAttribute(TextAttributeKey::revisionType, QVariant::fromValue(qint64(0)),
                              marked);
            ++level;
        }
        if (paragraph.end() <= location) {
            break;
        }
        location = paragraph.end();
    }
    emit revisionDemoMarked();
}

void DocumentSession::revertToSaved() {
    if (!m_loadedURL) {
        return;
    }
    if (m_controller->isDirty() && !(m_links.prompts && m_links.prompts->confirmRevert())) {
        return;
    }
    loadDocument(*m_loadedURL, false);
}

void DocumentSession::reloadFromDisk() {
    if (m_loadedURL) {
        emit reloadStarting();
        loadDocument(*m_loadedURL, false);
        emit reloadFinished();
    }
}

void DocumentSession::applySyncBinding(const std::optional<SyncBinding>& binding) {
    if (!m_loadedFolFile || m_loadedFolFile->metadata.sync == binding) {
        return;
    }
    m_loadedFolFile->metadata.sync = binding;
    if (isFocused()) {
        m_env.activeDocument->setSyncBinding(binding);
    }
}

// ---- saving

std::optional<std::int64_t> DocumentSession::revisionStamp() const {
    if (!m_links.revisionMode) {
        return m_loadedFolFile ? m_loadedFolFile->current.activeRevisionGeneration : std::nullopt;
    }
    // This document's own revision state, not that of the window followed at the moment.
    return RevisionMode::documentStateForSave(*m_controller);
}

FolFile DocumentSession::buildProjectValue(const std::vector<ScriptElement>& elements, double now,
                                           bool moveHistory, const QString& documentURL,
                                           bool freshIdentity) const {
    const CharacterDataMap& characters = m_controller->characterData();
    const QString logline = m_controller->logline();
    const QString scratchpad = m_controller->scratchpad();
    if (!m_loadedFolFile) {
        CompleteScriptData current;
        current.script.id = newUuid();
        if (m_controller->scriptMetadata()) {
            current.script.metadata = *m_controller->scriptMetadata();
        } else {
            current.script.metadata.production = ProductionSettings{};
            current.script.metadata.voice = VoiceSettings{};
        }
        current.script.elements = elements;
        if (!characters.empty()) {
            current.characterData = characters;
        }
        if (!logline.isEmpty()) {
            current.logline = logline;
        }
        if (!scratchpad.isEmpty()) {
            current.scratchpad = scratchpad;
        }
        current.activeRevisionGeneration = revisionStamp();
        FileMetadata metadata;
        metadata.projectId = newUuid();
        metadata.createdAt = now;
        metadata.lastModified = now;
        return FolFile(1, std::move(current), {}, std::move(metadata));
    }
    FolFile value = *m_loadedFolFile;
    if (moveHistory && !m_loadedAsBenchmark) {
        const QString url = documentURL;
        value.history =
            EmbeddedHistoryMove::moveEmbeddedHistory(value, [url](const QByteArray& data,
                                                                  const QDateTime& date,
                                                                  VersionEntry::Kind kind) {
                return FileVersionHistory::snapshot(url, data, kind, date).has_value();
            }).first;
    }
    CompleteScriptData& current = value.current;
    if (m_controller->scriptMetadata()) {
        current.script.metadata = *m_controller->scriptMetadata();
    }
    current.script.elements = elements;
    current.characterData =
        characters.empty() ? std::nullopt : std::optional<CharacterDataMap>(characters);
    current.logline = logline.isEmpty() ? std::nullopt : std::optional<QString>(logline);
    current.scratchpad = scratchpad.isEmpty() ? std::nullopt : std::optional<QString>(scratchpad);
    current.activeRevisionGeneration = revisionStamp();
    value.metadata.lastModified = now;
    if (freshIdentity) {
        // A Save As that leaves the old file in place makes a second document: it must not
        // claim the first one's identity or its sync binding.
        value.metadata.projectId = newUuid();
        value.metadata.sync.reset();
    }
    return value;
}

void DocumentSession::saveDocument(bool isAutosave) {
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
    if (!m_loadedURL) {
        if (!isAutosave) {
            presentSavePanel(elements);
        }
        return;
    }
    writeDocument(elements, *m_loadedURL, isAutosave);
}

void DocumentSession::saveDocumentAs() {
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
    writeDocument(elements, *chosen, false);
    m_loadedFilename = QFileInfo(*chosen).fileName();
    setLoadedURL(*chosen);
    registerOpenDocument();
    emit documentStateChanged();
}

void DocumentSession::writeDocument(const std::vector<ScriptElement>& elements, const QString& to,
                                    bool isAutosave) {
    QElapsedTimer timer;
    timer.start();
    if (!isAutosave) {
        capture(QStringLiteral("file:save"));
    }
    const double now = nowMilliseconds();
    const bool firstSaveToFile = !m_loadedURL.has_value();
    const bool toAnotherFile = m_loadedURL && OpenDocumentRegistry::normalizedPath(*m_loadedURL) !=
                                                  OpenDocumentRegistry::normalizedPath(to);
    const bool freshIdentity = toAnotherFile && QFileInfo::exists(*m_loadedURL);
    const FolFile value = buildProjectValue(elements, now, true, to, freshIdentity);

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

    const auto bytes = value.encode();
    if (!bytes) {
        fail(QStringLiteral("WriteError"), QStringLiteral("nonFiniteNumber"),
             bytes.error().message());
        return;
    }
    if (auto written = AtomicFileWriter::write(to, *bytes); !written) {
        qCWarning(lcSession) << "save failed:" << written.error().kindName();
        fail(QStringLiteral("AtomicFileWriter.Error"), written.error().kindName(),
             written.error().description);
        return;
    }
    if (!m_loadedAsBenchmark) {
        const QDateTime savedAt = QDateTime::fromMSecsSinceEpoch(std::int64_t(now), Qt::UTC);
        FileVersionHistory::snapshot(
            to, *bytes, isAutosave ? VersionEntry::Kind::autosave : VersionEntry::Kind::manual,
            savedAt);
        if (isAutosave) {
            FileVersionHistory::pruneAutosaves(to, savedAt);
        }
        // The write put a new file in place: the identity registry learns its file number, so
        // that a later copy of it is told from the original.
        m_env.identity->resolve(value.metadata.projectId, to);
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
    m_loadedFolFile = value;
    publishSnapshot(value);
    if (m_links.assistant && isFocused()) {
        m_links.assistant->restoreLatestThread();
    }
    scheduleIndexing(value, 0.5, 1.0);
    m_elements = elements;
    m_discardAtQuit = false;
    m_controller->markSaved();
    if (!isAutosave) {
        setSaveStatus(QStringLiteral("saved %1 elements").arg(elements.size()));
    }
    setLoadError(std::nullopt);
    if (!m_loadedAsBenchmark) {
        noteRecent(to);
    }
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
    std::vector<ScriptElement> elements = gatherElements().value_or(std::vector<ScriptElement>{});
    if (elements.empty()) {
        if (!m_loadedFolFile) {
            return std::nullopt;
        }
        elements = m_elements;
    }
    const QString url = m_loadedURL.value_or(QString());
    auto bytes = buildProjectValue(elements, nowMilliseconds(), false, url, false).encode();
    if (!bytes) {
        return std::nullopt;
    }
    return *bytes;
}

void DocumentSession::scheduleAutosave() {
    if (!autosaveEnabled() || !m_loadedURL || m_loadedAsBenchmark) {
        return;
    }
    m_autosaveTimer.start();
}

bool DocumentSession::autosaveEnabled() const {
    return m_env.defaults->boolForKey(WindowSettings::autosaveEnabled);
}

// ---- closing and quitting

bool DocumentSession::silentSaveAttempt() {
    if (!m_controller->isDirty()) {
        return true;
    }
    if (autosaveEnabled() && m_loadedURL) {
        m_autosaveTimer.stop();
        saveDocument(true);
        return !m_controller->isDirty();
    }
    return false;
}

void DocumentSession::saveFromAlert() {
    if (!m_loadedURL) {
        const auto elements = gatherElements();
        if (elements && !elements->empty()) {
            presentSavePanel(*elements);
        }
        return;
    }
    saveDocument(false);
}

DocumentSession::CloseDecision DocumentSession::interceptClose() {
    return silentSaveAttempt() ? CloseDecision::closeNow : CloseDecision::askUser;
}

bool DocumentSession::handleCloseAnswer(AlertAnswer answer) {
    switch (answer) {
        case AlertAnswer::save:
            saveFromAlert();
            return !m_controller->isDirty();
        case AlertAnswer::dontSave:
            m_controller->markSaved();
            return true;
        case AlertAnswer::cancel:
            return false;
    }
    return false;
}

DocumentSession::ReviewStep DocumentSession::startQuitReview() {
    m_discardAtQuit = false;
    return silentSaveAttempt() ? ReviewStep::proceed : ReviewStep::askUser;
}

DocumentSession::ReviewResult DocumentSession::handleReviewAnswer(AlertAnswer answer) {
    switch (answer) {
        case AlertAnswer::save:
            saveFromAlert();
            return m_controller->isDirty() ? ReviewResult::cancel : ReviewResult::proceed;
        case AlertAnswer::dontSave:
            // The edits are not marked saved: a quit that another window cancels leaves this
            // document as edited as it was. The quit's last save skips it instead.
            m_discardAtQuit = true;
            return ReviewResult::proceed;
        case AlertAnswer::cancel:
            return ReviewResult::cancel;
    }
    return ReviewResult::cancel;
}

void DocumentSession::handleWillTerminate() {
    // A PDF import still running stops inside its page, so quitting does not wait for it.
    cancelPdfImport();
    if (m_controller->isDirty() && m_loadedURL && !m_discardAtQuit) {
        saveDocument(true);
    }
    if (m_controller->isDirty() && m_discardAtQuit) {
        emit editsDiscardedAtQuit();
    }
}

QString DocumentSession::closeAlertMessage() const {
    return QStringLiteral("Do you want to save the changes you made to \u201c%1\u201d?")
        .arg(m_loadedFilename.value_or(QStringLiteral("Untitled")));
}

// ---- export

QString DocumentSession::exportFileName(const QString& fileExtension) const {
    const QString stem =
        m_loadedFilename ? FileVersionHistory::stem(*m_loadedFilename) : QStringLiteral("untitled");
    return stem + QLatin1Char('.') + fileExtension;
}

QString DocumentSession::pdfBaseFilename() const {
    return m_loadedFilename ? FileVersionHistory::stem(*m_loadedFilename)
                            : QStringLiteral("Untitled");
}

void DocumentSession::exportFountain() {
    capture(QStringLiteral("export:fountain_export"),
            {{QStringLiteral("format"), QStringLiteral("fountain")}});
    if (m_links.telemetry) {
        m_links.telemetry->fireOnce(QStringLiteral("vivevod.activation.firstExport"),
                                    QStringLiteral("activation:first_export"),
                                    {{QStringLiteral("format"), QStringLiteral("fountain")}});
    }
    exportText(QStringLiteral("fountain"), QStringLiteral("Fountain"));
}

void DocumentSession::exportFinalDraft() {
    capture(QStringLiteral("export:finaldraft_export"),
            {{QStringLiteral("format"), QStringLiteral("fdx")}});
    if (m_links.telemetry) {
        m_links.telemetry->fireOnce(QStringLiteral("vivevod.activation.firstExport"),
                                    QStringLiteral("activation:first_export"),
                                    {{QStringLiteral("format"), QStringLiteral("fdx")}});
    }
    exportText(QStringLiteral("fdx"), QStringLiteral("FDX"));
}

void DocumentSession::exportMarkdown() {
    exportText(QStringLiteral("md"), QStringLiteral("Markdown"));
}

void DocumentSession::exportText(const QString& fileExtension, const QString& displayName) {
    const std::optional<QString> chosen =
        m_links.panels
            ? m_links.panels->chooseSaveLocation(exportFileName(fileExtension), {fileExtension})
            : std::nullopt;
    if (!chosen) {
        if (fileExtension == QLatin1String("fountain")) {
            capture(QStringLiteral("export:fountain_export_cancel"));
        } else if (fileExtension == QLatin1String("fdx")) {
            capture(QStringLiteral("export:finaldraft_export_cancel"));
        }
        return;
    }
    const std::vector<ScriptElement> elements =
        gatherElements().value_or(std::vector<ScriptElement>{});
    const std::optional<ScriptMetadata>& metadata = m_controller->scriptMetadata();
    const std::map<QString, QString> titlePage =
        metadata ? TitlePageMapping::titlePageDictionary(*metadata) : std::map<QString, QString>{};
    QString text;
    if (fileExtension == QLatin1String("fountain")) {
        text = FountainExporter::exportDocument(elements, titlePage);
    } else if (fileExtension == QLatin1String("fdx")) {
        text = FinalDraftExporter::exportDocument(elements, titlePage,
                                                  metadata ? metadata->production : std::nullopt);
    } else {
        text = MarkdownExporter::exportDocument(elements, titlePage);
    }
    if (auto written = AtomicFileWriter::write(*chosen, text.toUtf8()); !written) {
        setLoadError(displayName + QStringLiteral(" export failed: ") +
                     written.error().description);
    }
}

void DocumentSession::exportPDF(const QByteArray& pdfData) {
    const std::optional<QString> chosen =
        m_links.panels ? m_links.panels->chooseSaveLocation(
                             pdfBaseFilename() + QStringLiteral(".pdf"), {QStringLiteral("pdf")})
                       : std::nullopt;
    if (!chosen) {
        return;
    }
    if (pdfData.isEmpty()) {
        setLoadError(QStringLiteral("Export failed: no PDF data."));
        return;
    }
    if (auto written = AtomicFileWriter::write(*chosen, pdfData); !written) {
        setLoadError(QStringLiteral("Export failed: ") + written.error().description);
    }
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
    const SyncEnvironment bound =
        m_loadedFolFile->metadata.sync->environment.value_or(SyncEnvironment::prod);
    return bound != *inUse ? std::optional<SyncEnvironment>(bound) : std::nullopt;
}

// ---- open-document registry

void DocumentSession::registerOpenDocument() {
    unregisterOpenDocument();
    if (!m_loadedURL) {
        return;
    }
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

void DocumentSession::scheduleIndexing(const FolFile& value, double sceneDelay,
                                       double dialogueDelay) {
    if (!m_links.indexing) {
        return;
    }
    const auto& elements = value.current.script.elements;
    m_links.indexing->scheduleSceneIndexing(value.metadata.projectId, elements, sceneDelay);
    m_links.indexing->scheduleDialogueIndexing(
        value.metadata.projectId, elements,
        value.current.characterData.value_or(CharacterDataMap{}), dialogueDelay);
}

void DocumentSession::publishSnapshot(const std::optional<FolFile>& value) {
    if (isFocused()) {
        m_env.activeDocument->update(value);
    }
}

void DocumentSession::noteRecent(const QString& path) {
    if (!m_env.bundledResourcesPath.isEmpty() &&
        QFileInfo(path).absoluteFilePath().startsWith(m_env.bundledResourcesPath)) {
        return;
    }
    RecentDocuments(*m_env.defaults).noteNewRecentDocument(QUrl::fromLocalFile(path));
    m_env.center->post(QStringLiteral("vivevod.recentsChanged"));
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
    m_discardAtQuit = false;
    scheduleAutosave();
    m_liveSnapshotTimer.start();
    emit documentStateChanged();
}

void DocumentSession::publishLiveDocument(const std::vector<ScriptElement>& elements) {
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
    if (m_loadedFolFile && m_links.indexing) {
        const QString& id = m_loadedFolFile->metadata.projectId;
        m_links.indexing->scheduleSceneIndexing(id, elements, 5.0);
        m_links.indexing->scheduleDialogueIndexing(id, elements, m_controller->characterData(),
                                                   5.0);
        m_links.indexing->scheduleVoiceDrift(id, elements, m_controller->characterData(), 1.5);
    }
}

void DocumentSession::setLoadError(const std::optional<QString>& error) {
    if (m_loadError != error) {
        m_loadError = error;
        emit loadErrorChanged();
    }
}

void DocumentSession::setSaveStatus(const std::optional<QString>& status) {
    if (m_saveStatus != status) {
        m_saveStatus = status;
        emit saveStatusChanged();
    }
}

void DocumentSession::setLoadedURL(const std::optional<QString>& url) {
    if (m_loadedURL != url) {
        m_loadedURL = url;
        emit loadedURLChanged();
    }
}

void DocumentSession::advanceGeneration() {
    QElapsedTimer timer;
    timer.start();
    const AttributedString text =
        EditorBuffer::attributedString(m_elements, m_document.styleSource());
    qCInfo(lcPerf,
           "[load] EditorBuffer.attributedString %.0f ms \u00b7 elements=%d \u00b7 "
           "attributedLength=%d",
           double(timer.nsecsElapsed()) / 1e6, int(m_elements.size()), int(text.length()));
    m_document.loadAttributedString(text);
    ++m_loadGeneration;
    emit loadGenerationChanged();
    emit documentStateChanged();
}

}  // namespace vivevod

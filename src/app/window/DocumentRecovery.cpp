#include "window/DocumentRecovery.h"

#include "documents/OpenDocumentRegistry.h"
#include "documents/RegularFileReader.h"
#include "project/SyncContentHash.h"
#include "window/DocumentLoader.h"
#include "window/DocumentSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <expected>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcRecovery, "ziri.roredodaz.vivevod.window.recovery", QtWarningMsg)

// A recovery copy larger than this is not one this application wrote.
constexpr qint64 kMaxCopyBytes = qint64(512) * 1024 * 1024;

QString recoveryCopyName(const std::optional<QString>& documentURL,
                         const std::optional<QString>& loadedFilename) {
    QString name =
        documentURL ? QFileInfo(*documentURL).fileName() : loadedFilename.value_or(QString());
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
        return QString::fromLatin1(DocumentRecovery::unnamedCopyName);
    }
    if (!name.endsWith(QLatin1String(".fol"), Qt::CaseInsensitive)) {
        name += QStringLiteral(".fol");
    }
    return name;
}

// The copy files in a copy's folder, newest first: regular files only (a link is no copy), and
// no hidden names (the staging files of an interrupted write).
QStringList recoveryCopiesIn(const QString& folder) {
    QStringList names;
    for (const QString& name : RecoveryFolder::names(folder)) {
        if (name.endsWith(QLatin1String(".fol")) && !name.startsWith(QLatin1Char('.')) &&
            RecoveryFolder::kindOf(folder + QLatin1Char('/') + name) ==
                RecoveryFolder::Kind::file) {
            names << name;
        }
    }
    std::sort(names.begin(), names.end());
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        return RecoveryFolder::modifiedAt(folder + QLatin1Char('/') + a) >
               RecoveryFolder::modifiedAt(folder + QLatin1Char('/') + b);
    });
    return names;
}

// Whether a folder without a copy holds nothing but the small records of one (its owner lock,
// its document path and marker): nothing of a script.
bool holdsOnlyRecords(const QString& folder) {
    static const QStringList records = {QLatin1String(RecoveryFolder::ownerLockFileName),
                                        QLatin1String(RecoveryWriter::documentPathFileName),
                                        QLatin1String(RecoveryWriter::baseMarkerFileName)};
    for (const QString& name : RecoveryFolder::names(folder)) {
        if (!records.contains(name) || RecoveryFolder::kindOf(folder + QLatin1Char('/') + name) !=
                                           RecoveryFolder::Kind::file) {
            return false;
        }
    }
    return true;
}

// Why a small record of a copy's folder cannot be used.
struct RecordError {
    QString why;
    // The record is no file to read (a FIFO, a device, a socket, a link): it says nothing.
    bool noFile = false;
};

// A small record of a copy's folder: none when it is not there.
std::expected<std::optional<QByteArray>, RecordError> recoveryRecord(const QString& folder,
                                                                     const char* name,
                                                                     qsizetype maxBytes) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (RecoveryFolder::kindOf(path) == RecoveryFolder::Kind::missing) {
        return std::nullopt;
    }
    auto bytes = RegularFileReader::read(path, maxBytes, RegularFileReader::Links::refuse);
    if (!bytes) {
        using Kind = RegularFileReader::Error::Kind;
        const Kind kind = bytes.error().kind;
        return std::unexpected(RecordError{
            kind == Kind::tooLarge ? QStringLiteral("%1 is too long").arg(QLatin1String(name))
                                   : bytes.error().description,
            kind == Kind::notRegular});
    }
    return std::move(*bytes);
}

// The document path a copy's folder names: none when it names none; an error when the file is
// there but does not hold one path.
std::expected<std::optional<QString>, RecordError> recoveryDocumentPath(const QString& folder) {
    const auto bytes = recoveryRecord(folder, RecoveryWriter::documentPathFileName,
                                      RecoveryWriter::maxDocumentPathBytes);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    if (!*bytes) {
        return std::nullopt;
    }
    const QString path = QString::fromUtf8(**bytes);
    if (path.toUtf8() != **bytes || (*bytes)->contains('\0') || (*bytes)->contains('\n') ||
        !QDir::isAbsolutePath(path)) {
        return std::unexpected(
            RecordError{QStringLiteral("the document path is not one absolute path")});
    }
    return path;
}

// What the file held when the copy's edits began: none when the copy does not say (a copy of an
// earlier build); an empty marker, which matches nothing, when it cannot be read.
std::optional<QString> recoveryBaseMarker(const QString& folder) {
    const auto bytes =
        recoveryRecord(folder, RecoveryWriter::baseMarkerFileName, RecoveryWriter::maxMarkerBytes);
    if (!bytes) {
        return QString();
    }
    if (!*bytes) {
        return std::nullopt;
    }
    const QString marker = QString::fromUtf8(**bytes);
    return marker.startsWith(SyncContentHash::prefix) ? marker : QString();
}

// Whether `path` may be a copy's file: a regular file with a project file's name (an import's
// name would import it, not open it).
bool mayBeProjectFile(const QString& path) {
    return !DocumentLoader::isImportExtension(DocumentLoader::extensionOf(path)) &&
           RecoveryFolder::kindOf(QFileInfo(path).canonicalFilePath()) ==
               RecoveryFolder::Kind::file;
}

// The content marker of the project file at `path`, read only when it is a regular file with a
// project file's name; none when it is anything else (missing, a folder, a FIFO, a device, an
// import, unreadable).
std::optional<QString> documentMarker(const QString& path) {
    if (!mayBeProjectFile(path)) {
        return std::nullopt;
    }
    const auto bytes = RegularFileReader::read(path, kMaxCopyBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return SyncContentHash::markerForPlaintext(*bytes);
}

// Whether an untitled document's snapshot holds anything at all to keep.
bool holdsAnything(const DocumentWriter::Snapshot& snapshot) {
    if (!snapshot.elements.empty() || !snapshot.characters.empty() || !snapshot.logline.isEmpty() ||
        !snapshot.scratchpad.isEmpty()) {
        return true;
    }
    if (!snapshot.metadata) {
        return false;
    }
    const ScriptMetadata& m = *snapshot.metadata;
    for (const std::optional<QString>* text :
         {&m.title, &m.credit, &m.author, &m.source, &m.storyBy, &m.draftDate, &m.rights,
          &m.contact, &m.notes, &m.logline, &m.version, &m.copyright}) {
        if (*text && !(*text)->isEmpty()) {
            return true;
        }
    }
    return m.customFields && !m.customFields->empty();
}

bool sameDocument(const std::optional<QString>& a, const QString& b) {
    return a && OpenDocumentRegistry::normalizedPath(*a) == OpenDocumentRegistry::normalizedPath(b);
}

}  // namespace

// The copy of one document, living as long as its session.
class DocumentRecovery::Copy : public QObject {
  public:
    Copy(DocumentRecovery& store, DocumentSession& session)
        : QObject(&session), m_store(&store), m_session(session) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(captureIntervalMs);
        connect(&m_timer, &QTimer::timeout, this, &Copy::capture);
        EditorController* controller = &session.controller();
        connect(controller, &EditorController::dirtyTickChanged, this, &Copy::changed);
        connect(controller, &EditorController::isDirtyChanged, this, &Copy::changed);
        connect(&session, &DocumentSession::loadedURLChanged, this, &Copy::changed);
        connect(&session, &DocumentSession::editsDiscardedAtQuit, this, &Copy::drop);
        store.m_copies.push_back(this);
    }

    ~Copy() override {
        // A document that goes with unsaved edits keeps its copy for the next launch.
        if (m_store) {
            std::erase(m_store->m_copies, this);
        }
    }

    const QString& id() const { return m_id; }
    DocumentSession& session() { return m_session; }

    // Takes over a copy left on disk; the next copy goes there.
    void adopt(const QString& id) {
        if (m_id == id) {
            return;
        }
        drop();
        m_id = id;
        changed();
    }

    bool wanted() const {
        return !m_session.loadedAsBenchmark() && m_session.controller().isDirty();
    }

    // Every edit: the copy is taken captureIntervalMs after the first edit since the last one,
    // and later edits do not push it back.
    void changed() {
        if (!wanted()) {
            drop();
            return;
        }
        if (!m_timer.isActive()) {
            m_timer.start();
        }
    }

    void capture() {
        if (!wanted() || !m_store) {
            drop();
            return;
        }
        DocumentWriter::Snapshot snapshot = m_session.projectSnapshot();
        const std::optional<QString>& document = m_session.loadedURL();
        if (!document && !holdsAnything(snapshot)) {
            drop();  // nothing written to keep
            return;
        }
        if (m_id.isEmpty()) {
            m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        }
        RecoveryWriter::Copy copy;
        copy.folder = m_store->m_folder + QLatin1Char('/') + m_id;
        copy.fileName = recoveryCopyName(document, m_session.loadedFilename());
        copy.document = document;
        copy.snapshot = std::move(snapshot);
        m_store->m_writer.write(std::move(copy));
    }

    void drop() {
        m_timer.stop();
        if (m_id.isEmpty() || !m_store) {
            return;
        }
        m_store->m_writer.remove(m_store->m_folder + QLatin1Char('/') + m_id);
        m_id.clear();
    }

  private:
    QPointer<DocumentRecovery> m_store;
    DocumentSession& m_session;
    QString m_id;
    QTimer m_timer;
};

DocumentRecovery::DocumentRecovery(QString folder, QObject* parent)
    : QObject(parent),
      m_folder(std::move(folder)),
      m_writer([this](const QString& copyFolder, const QString& link) {
          // From the writer's thread; the writer, a member, ends before this object does.
          QMetaObject::invokeMethod(
              this, [this, copyFolder, link] { sayLinked(copyFolder, link); },
              Qt::QueuedConnection);
      }) {
    if (m_folder.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (base.isEmpty()) {
            base = QDir::homePath() + QStringLiteral("/.local/share/Vivevod");
        }
        m_folder = base + QStringLiteral("/Recovery");
    }
    // The copies asked for are on disk before the process ends.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &DocumentRecovery::flush);
    }
}

DocumentRecovery::~DocumentRecovery() = default;

DocumentRecovery& DocumentRecovery::shared() {
    static DocumentRecovery recovery;
    return recovery;
}

void DocumentRecovery::sayLinked(const QString& copyFolder, const QString& link) {
    for (Copy* copy : m_copies) {
        if (m_folder + QLatin1Char('/') + copy->id() == copyFolder) {
            copy->session().sayOnce(
                QStringLiteral("No recovery copies are kept: \u201C%1\u201D is a link.").arg(link));
            return;
        }
    }
}

QString DocumentRecovery::setAsideFolder() const {
    return m_folder + QStringLiteral(" (set aside)");
}

void DocumentRecovery::watch(DocumentSession& session) {
    for (Copy* copy : m_copies) {
        if (&copy->session() == &session) {
            return;
        }
    }
    new Copy(*this, session);
}

std::vector<DocumentRecovery::Entry> DocumentRecovery::strayEntries() {
    pruneSetAside(QDateTime::currentDateTimeUtc());
    std::vector<Entry> entries;
    if (RecoveryFolder::kindOf(m_folder) == RecoveryFolder::Kind::link) {
        qCWarning(lcRecovery,
                  "the recovery folder %s is a link: it and what it points to are left alone, and "
                  "no recovery copies are kept",
                  qPrintable(m_folder));
        return entries;
    }
    QStringList ids = RecoveryFolder::names(m_folder);
    ids.sort();
    for (const QString& id : ids) {
        const bool kept = std::any_of(m_copies.begin(), m_copies.end(),
                                      [&](const Copy* copy) { return copy->id() == id; });
        const QString folder = m_folder + QLatin1Char('/') + id;
        if (id.startsWith(QLatin1String(RecoveryFolder::stagingPrefix))) {
            // A copy's folder being made, or left by an instance that ended while it made one:
            // removed only while held here, so that no instance takes it meanwhile.
            if (const auto [outcome, lock] = RecoveryFolder::Lock::take(folder);
                outcome == RecoveryFolder::Lock::Outcome::held) {
                RecoveryFolder::removeTree(folder);
            }
            continue;
        }
        if (kept || id.startsWith(QLatin1Char('.'))) {
            continue;
        }
        switch (RecoveryFolder::kindOf(folder)) {
            case RecoveryFolder::Kind::link:
                // Never this application's: it goes as a link, what it points to untouched.
                qCWarning(lcRecovery, "a link in the recovery folder removed: %s", qPrintable(id));
                QFile::remove(folder);
                continue;
            case RecoveryFolder::Kind::folder:
                break;
            default:
                continue;
        }
        auto [owner, lock] = RecoveryFolder::Lock::take(folder);
        if (owner == RecoveryFolder::Lock::Outcome::busy) {
            continue;  // a running instance keeps it
        }
        const QStringList names = recoveryCopiesIn(folder);
        if (names.isEmpty()) {
            // A first write that did not finish.
            if (holdsOnlyRecords(folder)) {
                RecoveryFolder::removeTree(folder);
            } else {
                setAside(id, QStringLiteral("it holds no copy"));
            }
            continue;
        }
        const QString path = folder + QLatin1Char('/') + names.first();
        Entry entry{.id = id,
                    .name = names.first(),
                    .path = path,
                    .modified = RecoveryFolder::modifiedAt(path).toLocalTime(),
                    .document = std::nullopt,
                    .overItsFile = false,
                    .baseMarker = std::nullopt,
                    .lock = lock};
        const auto document = recoveryDocumentPath(folder);
        if (!document && document.error().noFile) {
            // Its file cannot be known, its text can: it comes back untitled, as a new document.
            qCWarning(lcRecovery, "recovery copy %s names no document: %s", qPrintable(id),
                      qPrintable(document.error().why));
            entry.ofUnknownFile = true;
            entries.push_back(std::move(entry));
            continue;
        }
        if (!document) {
            setAside(id, document.error().why);
            continue;
        }
        entry.document = *document;
        if (entry.document) {
            entry.baseMarker = recoveryBaseMarker(folder);
            if (const std::optional<QString> fileMarker = documentMarker(*entry.document)) {
                const std::optional<FolFile> value = read(entry);
                if (!value) {
                    continue;  // set aside
                }
                if (SyncContentHash::marker(*value) == fileMarker) {
                    qCInfo(lcRecovery, "recovery copy %s discarded: its file holds its text",
                           qPrintable(id));
                    discard(entry);
                    continue;
                }
                entry.overItsFile = !entry.baseMarker || *entry.baseMarker == *fileMarker;
            }
        }
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    return entries;
}

std::optional<FolFile> DocumentRecovery::read(const Entry& entry) {
    auto bytes =
        RegularFileReader::read(entry.path, kMaxCopyBytes, RegularFileReader::Links::refuse);
    if (!bytes) {
        setAside(entry.id, bytes.error().kind == RegularFileReader::Error::Kind::tooLarge
                               ? QStringLiteral("larger than any copy this application writes")
                               : bytes.error().description);
        return std::nullopt;
    }
    auto value = FolFile::decode(*bytes);
    if (!value) {
        setAside(entry.id, value.error().errorDescription());
        return std::nullopt;
    }
    return std::move(*value);
}

void DocumentRecovery::restore(const Entry& entry, const FolFile& value, DocumentSession& session) {
    bool overFile = false;
    if (entry.document && entry.overItsFile && mayBeProjectFile(*entry.document)) {
        if (!sameDocument(session.loadedURL(), *entry.document)) {
            session.loadDocument(*entry.document, false);
        }
        // Over what the edits began from only: a file saved since holds work of its own.
        const std::shared_ptr<const FolFile>& loaded = session.loadedFolFile();
        overFile = sameDocument(session.loadedURL(), *entry.document) && !session.loadError() &&
                   loaded &&
                   (!entry.baseMarker || SyncContentHash::marker(*loaded) == entry.baseMarker);
    }
    watch(session);
    if (overFile) {
        session.restoreUnsavedEdits(value);
    } else {
        const bool unnamed = entry.name == QLatin1String(unnamedCopyName);
        if (entry.document || entry.ofUnknownFile) {
            // Beside its file, a new document: the file keeps its identity and its sync
            // document.
            FolFile separate = value;
            DocumentWriter::separateIdentity(separate);
            session.restoreRecovered(separate, unnamed ? std::nullopt : std::optional(entry.name));
        } else {
            session.restoreRecovered(value, unnamed ? std::nullopt : std::optional(entry.name));
        }
    }
    for (Copy* copy : m_copies) {
        if (&copy->session() == &session) {
            m_writer.adopt(m_folder + QLatin1Char('/') + entry.id, entry.lock);
            copy->adopt(entry.id);
        }
    }
    qCInfo(lcRecovery, "reopened the recovery copy %s%s", qPrintable(entry.id),
           overFile ? " over its file" : "");
}

void DocumentRecovery::discard(const Entry& entry) {
    // Through the writer, after anything it still had for the folder; gone on return.
    m_writer.remove(m_folder + QLatin1Char('/') + entry.id);
    m_writer.flush();
}

void DocumentRecovery::flush() {
    m_writer.flush();
}

void DocumentRecovery::setAside(const QString& id, const QString& why) {
    const QString from = m_folder + QLatin1Char('/') + id;
    const QString to = RecoveryFolder::moveInto(from, setAsideFolder());
    if (to.isEmpty()) {
        qCWarning(lcRecovery, "recovery copy %s cannot be read (%s) and could not be set aside",
                  qPrintable(from), qPrintable(why));
        return;
    }
    qCWarning(lcRecovery, "recovery copy %s cannot be read (%s); set aside in %s", qPrintable(id),
              qPrintable(why), qPrintable(to));
}

void DocumentRecovery::pruneSetAside(const QDateTime& now) {
    const QString folder = setAsideFolder();
    if (RecoveryFolder::kindOf(folder) == RecoveryFolder::Kind::link) {
        qCWarning(lcRecovery,
                  "the set-aside folder %s is a link: it and what it points to are left alone",
                  qPrintable(folder));
        return;
    }
    const QDateTime before = now.addDays(-setAsideDays);
    for (const QString& name : RecoveryFolder::names(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        const QDateTime changed = RecoveryFolder::changedAt(path);
        if (changed.isValid() && changed < before) {
            if (RecoveryFolder::removeTree(path)) {
                qCInfo(lcRecovery, "set-aside recovery copy %s removed after %d days",
                       qPrintable(name), setAsideDays);
            }
        }
    }
}

}  // namespace vivevod

#include "window/DocumentRecovery.h"

#include "documents/OpenDocumentRegistry.h"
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

QStringList recoveryCopiesIn(const QString& folder) {
    // Hidden names are the staging files of an interrupted write.
    return QDir(folder).entryList({QStringLiteral("*.fol")}, QDir::Files, QDir::Name);
}

// The document path a copy's folder names: none when it names none; an error when the file is
// there but does not hold one path.
std::expected<std::optional<QString>, QString> recoveryDocumentPath(const QString& folder) {
    QFile file(folder + QLatin1Char('/') + QLatin1String(RecoveryWriter::documentPathFileName));
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(file.errorString());
    }
    const QByteArray bytes = file.read(RecoveryWriter::maxDocumentPathBytes + 1);
    if (bytes.size() > RecoveryWriter::maxDocumentPathBytes) {
        return std::unexpected(QStringLiteral("the document path is too long"));
    }
    const QString path = QString::fromUtf8(bytes);
    if (path.toUtf8() != bytes || bytes.contains('\0') || bytes.contains('\n') ||
        !QDir::isAbsolutePath(path)) {
        return std::unexpected(QStringLiteral("the document path is not one absolute path"));
    }
    return path;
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
        if (!document && snapshot.elements.empty()) {
            drop();  // nothing typed to keep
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
    : QObject(parent), m_folder(std::move(folder)) {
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
    std::vector<Entry> entries;
    const QDir root(m_folder);
    for (const QString& id : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const bool kept = std::any_of(m_copies.begin(), m_copies.end(),
                                      [&](const Copy* copy) { return copy->id() == id; });
        if (kept) {
            continue;
        }
        const QString folder = root.filePath(id);
        const QStringList names = recoveryCopiesIn(folder);
        if (names.isEmpty()) {
            continue;  // a first write that did not finish: nothing was kept yet
        }
        const QString path = folder + QLatin1Char('/') + names.first();
        const QDateTime modified = QFileInfo(path).lastModified();
        const auto document = recoveryDocumentPath(folder);
        if (!document) {
            setAside(id, document.error());
            continue;
        }
        if (*document) {
            const QFileInfo file(**document);
            if (file.exists() && file.lastModified() >= modified) {
                qCInfo(lcRecovery, "recovery copy %s discarded: its file was saved after it",
                       qPrintable(id));
                discard({id, names.first(), path, modified, *document});
                continue;
            }
        }
        entries.push_back({id, names.first(), path, modified, *document});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    return entries;
}

std::optional<FolFile> DocumentRecovery::read(const Entry& entry) {
    QFile file(entry.path);
    if (!file.open(QIODevice::ReadOnly)) {
        setAside(entry.id, file.errorString());
        return std::nullopt;
    }
    if (file.size() > kMaxCopyBytes) {
        setAside(entry.id, QStringLiteral("larger than any copy this application writes"));
        return std::nullopt;
    }
    auto value = FolFile::decode(file.readAll());
    if (!value) {
        setAside(entry.id, value.error().errorDescription());
        return std::nullopt;
    }
    return std::move(*value);
}

void DocumentRecovery::restore(const Entry& entry, const FolFile& value, DocumentSession& session) {
    bool overFile = false;
    if (entry.document && QFileInfo::exists(*entry.document)) {
        if (!sameDocument(session.loadedURL(), *entry.document)) {
            session.loadDocument(*entry.document, false);
        }
        overFile = sameDocument(session.loadedURL(), *entry.document) && !session.loadError();
    }
    watch(session);
    if (overFile) {
        session.restoreUnsavedEdits(value);
    } else {
        const bool unnamed = entry.name == QLatin1String(unnamedCopyName);
        session.restoreRecovered(value, unnamed ? std::nullopt : std::optional(entry.name));
    }
    for (Copy* copy : m_copies) {
        if (&copy->session() == &session) {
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
    const QString to = setAsideFolder() + QLatin1Char('/') + id;
    if (!QDir().mkpath(setAsideFolder()) || !QDir().rename(from, to)) {
        qCWarning(lcRecovery, "recovery copy %s cannot be read (%s) and could not be set aside",
                  qPrintable(from), qPrintable(why));
        return;
    }
    qCWarning(lcRecovery, "recovery copy %s cannot be read (%s); set aside in %s", qPrintable(id),
              qPrintable(why), qPrintable(to));
}

}  // namespace vivevod

/*
 * Keeps unsaved untitled documents on disk, with one Copy object per watched session. Signals from
 * the session and its controller lead to changed(), which either drops the copy or starts a timer
 * whose end runs write(). The store lists the live copies in m_copies; strayEntries() compares
 * their ids with the folders on disk to find those that nobody keeps. reopen() decodes such a copy
 * into a session and hands its folder to that session's Copy, which goes on writing there.
 */
#include "window/UntitledRecovery.h"

#include "documents/AtomicFileWriter.h"
#include "project/FolFile.h"
#include "window/DocumentSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcRecovery, "ziri.roredodaz.vivevod.window.recovery", QtInfoMsg)

const QString kUnnamed = QStringLiteral("Untitled.fol");
// A recovery copy larger than this is not one this application wrote.
constexpr qint64 kMaxCopyBytes = qint64(512) * 1024 * 1024;

// Makes a usable file name from the document's name: "Drafts/Act 1" becomes "Drafts-Act 1.fol", as
// a slash would point into a subfolder. A name with a leading dot gives way to the default one,
// because copiesIn() does not list hidden files and the copy would not be found again.
QString copyName(const std::optional<QString>& loadedFilename) {
    QString name = loadedFilename.value_or(QString());
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
        return kUnnamed;
    }
    if (!name.endsWith(QLatin1String(".fol"), Qt::CaseInsensitive)) {
        name += QStringLiteral(".fol");
    }
    return name;
}

QStringList copiesIn(const QString& folder) {
    // Hidden names are the staging files of an interrupted write.
    return QDir(folder).entryList({QStringLiteral("*.fol")}, QDir::Files, QDir::Name);
}

}  // namespace

// The copy of one document, living as long as its session.
class UntitledRecovery::Copy : public QObject {
  public:
    // The session is the QObject parent, so the copy is deleted together with it.
    Copy(UntitledRecovery& store, DocumentSession& session)
        : QObject(&session), m_store(&store), m_session(session) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(writeDelayMs);
        connect(&m_timer, &QTimer::timeout, this, &Copy::write);
        EditorController* controller = &session.controller();
        connect(controller, &EditorController::dirtyTickChanged, this, &Copy::changed);
        connect(controller, &EditorController::isDirtyChanged, this, &Copy::changed);
        connect(&session, &DocumentSession::loadedURLChanged, this, &Copy::changed);
        connect(&session, &DocumentSession::editsDiscardedAtQuit, this, &Copy::drop);
        store.m_copies.push_back(this);
    }

    // Runs from the session's QObject destructor, when the DocumentSession part is already gone,
    // so m_session must not be used here.
    ~Copy() override {
        // A document that goes with unsaved edits keeps its copy for the next launch.
        if (m_store) {
            std::erase(m_store->m_copies, this);
        }
    }

    const QString& id() const { return m_id; }
    DocumentSession& session() { return m_session; }

    // Takes over a copy left on disk; a pending write goes there.
    void adopt(const QString& id) {
        if (m_id == id) {
            return;
        }
        // The folder written under the earlier id would otherwise stay behind and show up as a
        // stray at the next launch.
        if (!m_id.isEmpty() && m_store) {
            QDir(m_store->m_folder + QLatin1Char('/') + m_id).removeRecursively();
        }
        m_id = id;
    }

    bool wanted() const {
        return !m_session.loadedURL() && !m_session.loadedAsBenchmark() &&
               m_session.controller().isDirty();
    }

    void changed() {
        if (!wanted()) {
            drop();
            return;
        }
        // Starting a running timer again puts the write off: edits at 0 s and 1.5 s lead to a
        // single write at 3.5 s.
        m_timer.start();
    }

    void write() {
        // The store may have gone while the timer ran; drop() then just stops the timer and leaves
        // the disk alone.
        if (!wanted() || !m_store) {
            drop();
            return;
        }
        const auto elements = m_session.gatherElements();
        if (!elements || elements->empty()) {
            drop();  // nothing typed to keep
            return;
        }
        const std::optional<QByteArray> bytes = m_session.liveProjectData();
        if (!bytes) {
            // No data to write this time: a copy written earlier stays as it is.
            return;
        }
        // The id is made at the first write and kept until drop() clears it, so later writes go to
        // the same folder.
        if (m_id.isEmpty()) {
            m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        }
        const QString folder = m_store->m_folder + QLatin1Char('/') + m_id;
        const QString name = copyName(m_session.loadedFilename());
        if (!QDir().mkpath(folder)) {
            qCWarning(lcRecovery, "cannot create the recovery folder %s", qPrintable(folder));
            return;
        }
        // Comes before the clean-up below, which runs only on success: if writing under a new name
        // fails, the copy under the old name is still there.
        const auto written = AtomicFileWriter::write(folder + QLatin1Char('/') + name, *bytes);
        if (!written) {
            qCWarning(lcRecovery, "recovery copy of %s not written: %s", qPrintable(name),
                      qPrintable(written.error().description));
            return;
        }
        // A document renamed by a later import leaves its earlier copy.
        for (const QString& other : copiesIn(folder)) {
            if (other != name) {
                QFile::remove(folder + QLatin1Char('/') + other);
            }
        }
    }

    void drop() {
        m_timer.stop();
        // With an empty id the path below would be the recovery folder itself, and the copies of
        // all documents would be removed with it.
        if (m_id.isEmpty() || !m_store) {
            return;
        }
        QDir(m_store->m_folder + QLatin1Char('/') + m_id).removeRecursively();
        // A later edit then starts afresh with a new id and folder.
        m_id.clear();
    }

  private:
    // Turns null when the store is destroyed before the session, hence the checks before each use.
    QPointer<UntitledRecovery> m_store;
    DocumentSession& m_session;
    // The name of this document's folder inside the store's folder; empty before the first write
    // or adopt() and again after drop().
    QString m_id;
    QTimer m_timer;
};

UntitledRecovery::UntitledRecovery(QString folder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)) {
    if (m_folder.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (base.isEmpty()) {
            base = QDir::homePath() + QStringLiteral("/.local/share/Vivevod");
        }
        m_folder = base + QStringLiteral("/Recovery");
    }
}

UntitledRecovery::~UntitledRecovery() = default;

UntitledRecovery& UntitledRecovery::shared() {
    static UntitledRecovery recovery;
    return recovery;
}

void UntitledRecovery::watch(DocumentSession& session) {
    // A session has at most one Copy, so watching it twice does nothing; reopen() relies on this.
    for (Copy* copy : m_copies) {
        if (&copy->session() == &session) {
            return;
        }
    }
    // Owned by the session, not by the store; the constructor enters it in m_copies and the
    // destructor takes it out.
    new Copy(*this, session);
}

std::vector<UntitledRecovery::Entry> UntitledRecovery::strayEntries() const {
    std::vector<Entry> entries;
    const QDir root(m_folder);
    for (const QString& id : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // A folder that an open document of this process writes to is not a stray; listing it
        // would let two windows share one copy.
        const bool kept = std::any_of(m_copies.begin(), m_copies.end(),
                                      [&](const Copy* copy) { return copy->id() == id; });
        if (kept) {
            continue;
        }
        const QString folder = root.filePath(id);
        const QStringList names = copiesIn(folder);
        if (names.isEmpty()) {
            continue;  // a first write that did not finish: nothing was kept yet
        }
        const QString path = folder + QLatin1Char('/') + names.first();
        entries.push_back({id, names.first(), path, QFileInfo(path).lastModified()});
    }
    // Stable, so copies with the same time stay in the order of their ids.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    return entries;
}

bool UntitledRecovery::reopen(const Entry& entry, DocumentSession& session) {
    QFile file(entry.path);
    // The size is checked before readAll() brings the whole file into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCopyBytes) {
        qCWarning(lcRecovery, "recovery copy %s cannot be read: %s", qPrintable(entry.path),
                  qPrintable(file.errorString()));
        return false;
    }
    auto value = FolFile::decode(file.readAll());
    if (!value) {
        qCWarning(lcRecovery, "recovery copy %s cannot be read: %s", qPrintable(entry.path),
                  qPrintable(value.error().errorDescription()));
        return false;
    }
    watch(session);
    // The default name stands for a document without one, so it is turned back into an absent
    // name.
    session.restoreRecovered(
        *value, entry.name == kUnnamed ? std::nullopt : std::optional<QString>(entry.name));
    // Adopted only after the restore: if the session's signals reach drop() while it is being
    // filled, the new Copy has no id that points to the folder being reopened.
    for (Copy* copy : m_copies) {
        if (&copy->session() == &session) {
            copy->adopt(entry.id);
        }
    }
    qCInfo(lcRecovery, "reopened the recovery copy of %s", qPrintable(entry.name));
    return true;
}

// Removes the entry's whole folder, so its path no longer leads to a file afterwards.
void UntitledRecovery::discard(const Entry& entry) {
    QDir(m_folder + QLatin1Char('/') + entry.id).removeRecursively();
}

}  // namespace vivevod

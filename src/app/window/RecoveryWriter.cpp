#include "window/RecoveryWriter.h"

#include "documents/AtomicFileWriter.h"
#include "documents/RegularFileReader.h"
#include "project/FolFile.h"
#include "project/SyncContentHash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcRecoveryWriter, "ziri.roredodaz.vivevod.window.recovery", QtWarningMsg)

}  // namespace

RecoveryWriter::~RecoveryWriter() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void RecoveryWriter::write(Copy copy) {
    const std::lock_guard lock(m_mutex);
    const QString folder = copy.folder;
    // The folder's last piece of work, when it is a copy not started yet, becomes this one.
    const auto last = std::find_if(m_queue.rbegin(), m_queue.rend(),
                                   [&](const Work& work) { return work.folder == folder; });
    if (last != m_queue.rend() && last->copy) {
        last->copy = std::move(copy);
        return;
    }
    m_queue.push_back(Work{folder, std::move(copy), std::nullopt});
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void RecoveryWriter::remove(const QString& folder) {
    const std::lock_guard lock(m_mutex);
    // A folder adopted and not taken over yet stays held until it is gone.
    std::optional<std::shared_ptr<RecoveryFolder::Lock>> adopted;
    for (Work& work : m_queue) {
        if (work.folder == folder && work.adopted) {
            adopted = std::move(work.adopted);
        }
    }
    std::erase_if(m_queue, [&](const Work& work) { return work.folder == folder; });
    if (adopted) {
        m_queue.push_back(Work{folder, std::nullopt, std::move(adopted)});
    }
    m_queue.push_back(Work{folder, std::nullopt, std::nullopt});
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void RecoveryWriter::adopt(const QString& folder, std::shared_ptr<RecoveryFolder::Lock> lock) {
    const std::lock_guard guard(m_mutex);
    m_queue.push_back(Work{folder, std::nullopt, std::move(lock)});
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void RecoveryWriter::flush() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void RecoveryWriter::run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;  // stopping, with everything done
        }
        Work work = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        perform(work);
        lock.lock();
        m_busy = false;
        if (m_queue.empty()) {
            m_idle.notify_all();
        }
    }
}

void RecoveryWriter::perform(Work& work) {
    if (work.copy) {
        writeCopy(*work.copy);
        return;
    }
    if (work.adopted) {
        m_owned[work.folder] = Owned{std::move(*work.adopted), {}, {}};
        return;
    }
    if (!RecoveryFolder::removeTree(work.folder)) {
        qCWarning(lcRecoveryWriter, "recovery folder %s not removed", qPrintable(work.folder));
    }
    m_owned.erase(work.folder);  // and its lock with it, the folder gone
}

bool RecoveryWriter::claim(const QString& folder) {
    Owned& owned = m_owned[folder];
    if (owned.lock && owned.lock->isOf(folder)) {
        return true;
    }
    owned.lock.reset();
    // A scan of another instance may hold a folder for a moment (to judge it): a few tries.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::pair<RecoveryFolder::Lock::Outcome, std::shared_ptr<RecoveryFolder::Lock>> taken;
        switch (RecoveryFolder::kindOf(folder)) {
            case RecoveryFolder::Kind::link:
                // Never written through: the link goes, as a link.
                qCWarning(lcRecoveryWriter, "recovery folder %s was a link; replaced",
                          qPrintable(folder));
                QFile::remove(folder);
                continue;
            case RecoveryFolder::Kind::missing:
                // Made held, so that no scan of another instance finds it unheld and clears it.
                taken = RecoveryFolder::Lock::make(folder);
                break;
            case RecoveryFolder::Kind::folder:
                taken = RecoveryFolder::Lock::take(folder);
                break;
            case RecoveryFolder::Kind::file:
            case RecoveryFolder::Kind::other:
                return false;
        }
        auto& [outcome, lock] = taken;
        switch (outcome) {
            case RecoveryFolder::Lock::Outcome::held:
                owned.lock = std::move(lock);
                return true;
            case RecoveryFolder::Lock::Outcome::failed:
                // The file system keeps no locks (or the lock file cannot be made): the copy
                // is still worth more than the mark, in a folder of its own.
                return RecoveryFolder::kindOf(folder) == RecoveryFolder::Kind::folder;
            case RecoveryFolder::Lock::Outcome::busy:
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                break;
        }
    }
    return false;
}

namespace {

// Writes `bytes` to `name` in `folder` unless it holds them already; false when it fails.
bool writeSmallFile(const QString& folder, const char* name, const QByteArray& bytes,
                    qsizetype maxBytes) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    const auto current =
        RegularFileReader::read(path, maxBytes + 1, RegularFileReader::Links::refuse);
    if (current && *current == bytes) {
        return true;
    }
    const auto written =
        AtomicFileWriter::write(path, bytes, std::nullopt, AtomicFileWriter::Links::replace);
    if (!written) {
        qCWarning(lcRecoveryWriter, "recovery file %s not written: %s", name,
                  qPrintable(written.error().description));
    }
    return written.has_value();
}

bool removeSmallFile(const QString& folder, const char* name) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (RecoveryFolder::kindOf(path) == RecoveryFolder::Kind::missing || QFile::remove(path)) {
        return true;
    }
    qCWarning(lcRecoveryWriter, "recovery file %s stays", name);
    return false;
}

}  // namespace

void RecoveryWriter::writeCopy(Copy& copy) {
    FolFile value = DocumentWriter::projectValue(copy.snapshot);
    // The copy holds the script; a file keeps its own embedded history.
    value.history.clear();
    const auto bytes = value.encode();
    if (!bytes) {
        qCWarning(lcRecoveryWriter, "recovery copy %s not encoded: %s", qPrintable(copy.fileName),
                  qPrintable(bytes.error().message()));
        return;
    }
    const QString recoveryFolder = QFileInfo(copy.folder).absolutePath();
    if (RecoveryFolder::kindOf(recoveryFolder) == RecoveryFolder::Kind::link) {
        // Never written through, nor replaced: it may be the writer's own.
        if (!m_linkReported) {
            qCWarning(lcRecoveryWriter,
                      "the recovery folder %s is a link: no recovery copies are kept there",
                      qPrintable(recoveryFolder));
            m_linkReported = true;
            if (m_reportLink) {
                m_reportLink(copy.folder, recoveryFolder);
            }
        }
        return;
    }
    if (!claim(copy.folder)) {
        qCWarning(lcRecoveryWriter, "cannot hold the recovery folder %s", qPrintable(copy.folder));
        return;
    }
    Owned& owned = m_owned[copy.folder];
    if (copy.document) {
        // What the file held when these edits began: the value the document last read or
        // wrote.
        const std::shared_ptr<const FolFile>& loaded = copy.snapshot.loaded;
        if (loaded && owned.based.lock() != loaded) {
            owned.marker = SyncContentHash::marker(*loaded).value_or(QString());
            owned.based = loaded;
        } else if (!loaded) {
            owned.marker.clear();
            owned.based.reset();
        }
        if (!writeSmallFile(copy.folder, documentPathFileName, copy.document->toUtf8(),
                            maxDocumentPathBytes)) {
            return;
        }
        const bool marked = owned.marker.isEmpty()
                                ? removeSmallFile(copy.folder, baseMarkerFileName)
                                : writeSmallFile(copy.folder, baseMarkerFileName,
                                                 owned.marker.toUtf8(), maxMarkerBytes);
        if (!marked) {
            return;
        }
    } else if (!removeSmallFile(copy.folder, documentPathFileName) ||
               !removeSmallFile(copy.folder, baseMarkerFileName)) {
        return;
    }
    const QDateTime taken =
        QDateTime::fromMSecsSinceEpoch(std::int64_t(copy.snapshot.now), Qt::UTC);
    const auto written = AtomicFileWriter::write(copy.folder + QLatin1Char('/') + copy.fileName,
                                                 *bytes, taken, AtomicFileWriter::Links::replace);
    if (!written) {
        qCWarning(lcRecoveryWriter, "recovery copy %s not written: %s", qPrintable(copy.fileName),
                  qPrintable(written.error().description));
        return;
    }
    // A document renamed since the last copy leaves its earlier one (a link there goes as a
    // link).
    for (const QString& other : RecoveryFolder::names(copy.folder)) {
        if (other != copy.fileName && other.endsWith(QLatin1String(".fol")) &&
            !other.startsWith(QLatin1Char('.'))) {
            QFile::remove(copy.folder + QLatin1Char('/') + other);
        }
    }
}

}  // namespace vivevod

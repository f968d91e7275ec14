#include "window/RecoveryWriter.h"

#include "documents/AtomicFileWriter.h"
#include "project/FolFile.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>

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
    m_queue.push_back(Work{folder, std::move(copy)});
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void RecoveryWriter::remove(const QString& folder) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_queue, [&](const Work& work) { return work.folder == folder; });
    m_queue.push_back(Work{folder, std::nullopt});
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
    QDir folder(work.folder);
    if (folder.exists() && !folder.removeRecursively()) {
        qCWarning(lcRecoveryWriter, "recovery folder %s not removed", qPrintable(work.folder));
    }
}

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
    if (!QDir().mkpath(copy.folder)) {
        qCWarning(lcRecoveryWriter, "cannot create the recovery folder %s",
                  qPrintable(copy.folder));
        return;
    }
    const QString pathFile = copy.folder + QLatin1Char('/') + QLatin1String(documentPathFileName);
    if (copy.document) {
        const QByteArray path = copy.document->toUtf8();
        QFile existing(pathFile);
        const bool current =
            existing.open(QIODevice::ReadOnly) && existing.read(maxDocumentPathBytes + 1) == path;
        existing.close();
        if (!current) {
            if (const auto written = AtomicFileWriter::write(pathFile, path); !written) {
                qCWarning(lcRecoveryWriter, "recovery copy %s not written: %s",
                          qPrintable(copy.fileName), qPrintable(written.error().description));
                return;
            }
        }
    } else if (QFile::exists(pathFile) && !QFile::remove(pathFile)) {
        qCWarning(lcRecoveryWriter, "recovery copy %s not written: %s stays",
                  qPrintable(copy.fileName), documentPathFileName);
        return;
    }
    const QDateTime taken =
        QDateTime::fromMSecsSinceEpoch(std::int64_t(copy.snapshot.now), Qt::UTC);
    const auto written =
        AtomicFileWriter::write(copy.folder + QLatin1Char('/') + copy.fileName, *bytes, taken);
    if (!written) {
        qCWarning(lcRecoveryWriter, "recovery copy %s not written: %s", qPrintable(copy.fileName),
                  qPrintable(written.error().description));
        return;
    }
    // A document renamed since the last copy leaves its earlier one.
    const QDir folder(copy.folder);
    for (const QString& other : folder.entryList({QStringLiteral("*.fol")}, QDir::Files)) {
        if (other != copy.fileName) {
            QFile::remove(folder.filePath(other));
        }
    }
}

}  // namespace vivevod

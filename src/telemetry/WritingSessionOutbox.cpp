/*
 * Keeps writing sessions on disk until a sender reports them delivered, and holds one checkpoint
 * record in a separate file. The queue file is the only copy of the list: enqueue() and flush()
 * read it, change it and write it back under the mutex. readList() and storeList() do not lock, so
 * their callers must hold the mutex.
 */
#include "WritingSessionOutbox.h"

#include "TelemetryLogging.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace vivevod {
namespace {

// QSaveFile writes to a temporary file and replaces the target in commit(), so a failure leaves
// the old content in place. A failed write() also makes commit() return false, which is why its
// result is not tested here.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(bytes);
    return file.commit();
}

}  // namespace

// A negative cap becomes 0, with which enqueue() keeps nothing; cast to size_t unclamped, it would
// turn into a huge limit.
WritingSessionOutbox::WritingSessionOutbox(const QString& directory, int maxEntries)
    : m_outboxPath(QDir(directory).filePath(QString::fromLatin1(outboxFileName))),
      m_checkpointPath(QDir(directory).filePath(QString::fromLatin1(checkpointFileName))),
      m_maxEntries(std::max(0, maxEntries)) {
    QDir().mkpath(directory);
}

// A missing file, one that does not parse and one that is not an array all give an empty list.
std::vector<PendingWritingSession> WritingSessionOutbox::readList() const {
    std::vector<PendingWritingSession> list;
    QFile file(m_outboxPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return list;
    }
    const auto document = json::Document::parse(file.readAll());
    if (!document || !document->root().isArray()) {
        return list;
    }
    std::size_t skipped = 0;
    for (const json::Ref element : document->root().elements()) {
        if (std::optional<PendingWritingSession> record = PendingWritingSession::read(element)) {
            list.push_back(std::move(*record));
        } else {
            ++skipped;
        }
    }
    if (skipped > 0) {
        qCWarning(lcWritingOutbox, "outbox: skipped %zu record(s) that do not decode", skipped);
    }
    return list;
}

void WritingSessionOutbox::storeList(const std::vector<PendingWritingSession>& list) {
    // A file that is not an array of records is kept aside, never overwritten.
    if (QFile::exists(m_outboxPath)) {
        // The file is parsed again because an empty list from readList() does not tell a missing
        // file from an unreadable one.
        QFile file(m_outboxPath);
        bool readable = false;
        if (file.open(QIODevice::ReadOnly)) {
            const auto document = json::Document::parse(file.readAll());
            readable = document && document->root().isArray();
            file.close();
        }
        if (!readable) {
            const QString aside = m_outboxPath + QStringLiteral(".unreadable");
            // QFile::rename() does not overwrite, so an earlier copy has to go first; only the
            // latest unreadable file is kept.
            QFile::remove(aside);
            QFile::rename(m_outboxPath, aside);
            qCWarning(lcWritingOutbox, "outbox: an unreadable file was moved aside");
        }
    }
    if (list.empty()) {
        QFile::remove(m_outboxPath);
        return;
    }
    json::Writer writer(json::Writer::Style::Canonical);
    writer.beginArray();
    for (const PendingWritingSession& record : list) {
        record.write(writer);
    }
    writer.endArray();
    const auto bytes = writer.finish();
    if (!bytes || !writeAtomically(m_outboxPath, *bytes)) {
        qCWarning(lcWritingOutbox, "outbox: the queue could not be written");
    }
}

void WritingSessionOutbox::enqueue(const PendingWritingSession& record) {
    std::lock_guard lock(m_mutex);
    std::vector<PendingWritingSession> list = readList();
    // A session queued again replaces its older record and moves to the end, so the front stays
    // the oldest.
    std::erase_if(list,
                  [&](const PendingWritingSession& r) { return r.sessionId == record.sessionId; });
    list.push_back(record);
    if (list.size() > std::size_t(m_maxEntries)) {
        // With a cap of 3 and 4 records the surplus is 1, and the front record goes.
        const std::size_t surplus = list.size() - std::size_t(m_maxEntries);
        list.erase(list.begin(), list.begin() + std::ptrdiff_t(surplus));
        qCCritical(lcWritingOutbox, "outbox over cap; dropped %zu oldest session(s)", surplus);
    }
    storeList(list);
}

std::vector<PendingWritingSession> WritingSessionOutbox::pending() const {
    std::lock_guard lock(m_mutex);
    return readList();
}

// Works from a snapshot and does not hold the mutex across co_await, so sessions can be queued
// while a send is pending. The outbox must outlive the task.
QCoro::Task<> WritingSessionOutbox::flush(Send send) {
    const std::vector<PendingWritingSession> snapshot = pending();
    for (const PendingWritingSession& record : snapshot) {
        const bool delivered = co_await send(record);
        // The list is read afresh because it may have changed during the send. An undelivered
        // record stays queued, and the loop goes on to the next.
        if (delivered) {
            std::lock_guard lock(m_mutex);
            std::vector<PendingWritingSession> list = readList();
            std::erase_if(list, [&](const PendingWritingSession& r) {
                return r.sessionId == record.sessionId;
            });
            storeList(list);
        }
    }
}

// Replaces the previous checkpoint; if writing fails, that one remains.
void WritingSessionOutbox::writeCheckpoint(const PendingWritingSession& record) {
    std::lock_guard lock(m_mutex);
    json::Writer writer(json::Writer::Style::Canonical);
    record.write(writer);
    if (const auto bytes = writer.finish()) {
        writeAtomically(m_checkpointPath, *bytes);
    }
}

void WritingSessionOutbox::clearCheckpoint() {
    std::lock_guard lock(m_mutex);
    QFile::remove(m_checkpointPath);
}

// The file is removed once its record decodes, so a second call finds nothing and the caller holds
// the only copy. A checkpoint that does not decode stays on disk.
std::optional<PendingWritingSession> WritingSessionOutbox::recoverCheckpoint() {
    std::lock_guard lock(m_mutex);
    QFile file(m_checkpointPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const auto document = json::Document::parse(file.readAll());
    file.close();
    if (!document) {
        return std::nullopt;
    }
    std::optional<PendingWritingSession> record = PendingWritingSession::read(document->root());
    if (record) {
        QFile::remove(m_checkpointPath);
    }
    return record;
}

}  // namespace vivevod

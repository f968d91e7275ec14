#pragma once

#include "PendingWritingSession.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vivevod {

// The durable queue of writing sessions waiting for upload, and the checkpoint of the session in
// progress, as two JSON files in one folder: "writing-session-outbox.json" (an array of records,
// oldest first; present exactly while something is queued) and "writing-session-checkpoint.json"
// (one record). Both are written atomically. Nothing is kept in memory: every operation starts
// from the files.
//
// The outbox file is read record by record: a record that does not decode is skipped (and
// logged) and the others stay queued. A file that is not a JSON array at all is moved aside to
// "writing-session-outbox.json.unreadable" before the next write, never overwritten.
//
// Any thread: one mutex serialises all file work (the caller waits). flush() does not hold it
// while `send` runs, so enqueues and checkpoints go on during an upload.
class WritingSessionOutbox {
  public:
    using Send = std::function<QCoro::Task<bool>(PendingWritingSession)>;

    static constexpr const char* outboxFileName = "writing-session-outbox.json";
    static constexpr const char* checkpointFileName = "writing-session-checkpoint.json";

    // Creates the folder (a failure is ignored: reads then find nothing and writes fail quietly).
    WritingSessionOutbox(const QString& directory, int maxEntries);

    QString outboxPath() const { return m_outboxPath; }
    QString checkpointPath() const { return m_checkpointPath; }

    // Replaces any record with the same session id, appends, and drops the oldest beyond
    // maxEntries (logging how many).
    void enqueue(const PendingWritingSession& record);
    std::vector<PendingWritingSession> pending() const;
    // Tries every record queued now once, in order; removes each that `send` delivered.
    QCoro::Task<> flush(Send send);

    void writeCheckpoint(const PendingWritingSession& record);
    void clearCheckpoint();
    // The checkpoint, deleted once read; none (the file left alone) when it cannot be decoded.
    std::optional<PendingWritingSession> recoverCheckpoint();

  private:
    std::vector<PendingWritingSession> readList() const;
    void storeList(const std::vector<PendingWritingSession>& list);

    QString m_outboxPath;
    QString m_checkpointPath;
    int m_maxEntries;
    mutable std::mutex m_mutex;
};

}  // namespace vivevod

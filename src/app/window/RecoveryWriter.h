#pragma once

#include "window/DocumentWriter.h"

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace vivevod {

// Writes the recovery copies (DocumentRecovery) on a thread of its own, so that building the
// project value, encoding it and writing it never stand in the way of typing. Work runs in the
// order it was asked for, one piece at a time. A copy not started yet is replaced by a newer copy
// for the same folder (only the newest matters); removing a folder drops its copies not started
// yet and runs after the one in progress, so a removed copy never comes back.
//
// A copy's folder holds "<name>.fol", written atomically with the time the snapshot was taken as
// its modification time, and for a document with a file, documentPathFileName holding that
// file's path (UTF-8), written before the copy; a copy of a document without a file removes it
// first.
//
// An actor guarded by one mutex: every method may be called from any thread. The thread starts
// with the first piece of work; the destructor finishes what was asked and ends it.
class RecoveryWriter {
  public:
    struct Copy {
        QString folder;    // made when missing
        QString fileName;  // "<name>.fol"; other copies in the folder go
        std::optional<QString> document;
        DocumentWriter::Snapshot snapshot;
    };

    RecoveryWriter() = default;
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    void write(Copy copy);
    void remove(const QString& folder);
    // Blocks until everything asked so far is done.
    void flush();

    static constexpr const char* documentPathFileName = "document-path.txt";
    // The longest path a document path file may hold.
    static constexpr qsizetype maxDocumentPathBytes = 4096;

  private:
    struct Work {
        QString folder;
        std::optional<Copy> copy;  // none: remove the folder
    };

    void run();
    static void perform(Work& work);
    static void writeCopy(Copy& copy);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Work> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace vivevod

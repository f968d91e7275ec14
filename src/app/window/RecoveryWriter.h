#pragma once

#include "documents/RecoveryFolder.h"
#include "window/DocumentWriter.h"

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
// file's path (UTF-8) and baseMarkerFileName holding the content marker (SyncContentHash) of
// what the file held when the edits began (the document's value last read or written), both
// written before the copy; a copy of a document without a file removes them first.
//
// The writer owns the folders it writes (RecoveryFolder's owner lock, taken before anything is
// written into a folder and kept until the folder is removed or the writer goes), and the
// folders handed to it with adopt(). A folder it makes is held before it is there under its
// name (RecoveryFolder::Lock::make()). Nothing in the recovery folder is written or removed
// through a link: a link where a copy's folder or file goes is replaced as a link. A recovery
// folder that is itself a link is neither written through nor replaced: no copies are kept, which
// the writer logs and reports (LinkReport) once.
//
// An actor guarded by one mutex: every method may be called from any thread. The thread starts
// with the first piece of work; the destructor finishes what was asked and ends it (and lets go
// of the folders it owns).
class RecoveryWriter {
  public:
    struct Copy {
        QString folder;    // made when missing
        QString fileName;  // "<name>.fol"; other copies in the folder go
        std::optional<QString> document;
        DocumentWriter::Snapshot snapshot;
    };

    // Told, on the writer's thread, the first time a copy is not kept because the recovery
    // folder is a link: the copy's folder and the link.
    using LinkReport = std::function<void(const QString& copyFolder, const QString& link)>;

    explicit RecoveryWriter(LinkReport reportLink = {}) : m_reportLink(std::move(reportLink)) {}
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    void write(Copy copy);
    void remove(const QString& folder);
    // Takes over `folder`, whose owner lock `lock` is (none: the file system keeps no locks),
    // for the copies written there from now on.
    void adopt(const QString& folder, std::shared_ptr<RecoveryFolder::Lock> lock);
    // Blocks until everything asked so far is done.
    void flush();

    static constexpr const char* documentPathFileName = "document-path.txt";
    static constexpr const char* baseMarkerFileName = "document-marker.txt";
    // The longest path a document path file may hold.
    static constexpr qsizetype maxDocumentPathBytes = 4096;
    // The longest content marker a marker file may hold.
    static constexpr qsizetype maxMarkerBytes = 256;

  private:
    struct Work {
        QString folder;
        std::optional<Copy> copy;  // none: remove the folder, or adopt it with `adopted`
        std::optional<std::shared_ptr<RecoveryFolder::Lock>> adopted;
    };
    // A folder this writer owns. Its state is the writer thread's alone.
    struct Owned {
        std::shared_ptr<RecoveryFolder::Lock> lock;  // none: the file system keeps no locks
        // The value whose content marker was last written, and that marker.
        std::weak_ptr<const FolFile> based;
        QString marker;
    };

    void run();
    void perform(Work& work);
    void writeCopy(Copy& copy);
    // Makes `folder` a folder (a link in its place goes) held by this writer; false when it
    // cannot be.
    bool claim(const QString& folder);

    const LinkReport m_reportLink;
    // The writer thread's own.
    std::map<QString, Owned> m_owned;
    bool m_linkReported = false;  // that the recovery folder is a link was logged and reported

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Work> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace vivevod

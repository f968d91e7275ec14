#pragma once

#include "project/FolFile.h"
#include "window/RecoveryWriter.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

class DocumentSession;

// Recovery copies of unsaved edits, so that a crash or a kill loses at most the last second or
// two of typing, however long the writer types without a pause. While a document has unsaved
// edits, a copy of its project file is kept in the application's data folder ("Recovery", one
// folder per document holding "<name>.fol" and, for a document with a file, the file's path in
// RecoveryWriter::documentPathFileName). A copy is taken at most captureIntervalMs after an edit:
// unlike the autosave's wait, later edits do not push it back. Taking it reads the script on the
// main thread (DocumentSession::projectSnapshot(), which reads again only the paragraphs edited
// since the last reading); building, encoding and writing it run on the writer's thread
// (RecoveryWriter), and the copy file's modification time is the moment it was taken.
//
// The copy goes once the document is saved (by the autosave too), reverted, closed or quit
// without saving (its edits marked saved or discarded), or, without a file, emptied. Copies left
// by an earlier run are listed at the next launch (strayEntries()): an untitled one reopens as an
// untitled document with its text; one of a document with a file reopens that file with the
// copy's script over it as unsaved edits, the file staying as it is until the writer saves. A
// copy taken at or before the file's last modification is older than what the file holds and is
// deleted without asking. A copy that cannot be read is never fatal: it is logged and moved into
// setAsideFolder(), and nothing is overwritten. The window that reopens a copy keeps it from then
// on.
//
// Main thread only; the writes run on the writer's own thread (RecoveryWriter).
class DocumentRecovery : public QObject {
    Q_OBJECT

  public:
    // A copy on disk.
    struct Entry {
        QString id;    // the folder's name
        QString name;  // the copy's file name: the document's ("Untitled.fol" when it had none)
        QString path;  // the copy's file
        QDateTime modified;  // when the copy was taken
        // The file whose unsaved edits the copy holds; none: an untitled document.
        std::optional<QString> document;
    };

    // `folder` empty: "Recovery" in the application's data folder.
    explicit DocumentRecovery(QString folder = {}, QObject* parent = nullptr);
    ~DocumentRecovery() override;

    static DocumentRecovery& shared();
    QString folder() const { return m_folder; }
    // Where copies that cannot be read are moved: "<folder> (set aside)".
    QString setAsideFolder() const;

    // Keeps a copy of `session`'s unsaved edits, for as long as it lives.
    void watch(DocumentSession& session);

    // The copies on disk that no document of this process keeps, oldest first. Copies of a
    // file that was modified at or after they were taken are deleted here; copies whose
    // document path cannot be read are set aside.
    std::vector<Entry> strayEntries();
    // The copy's project; none (with a log line, the copy set aside) when it cannot be read.
    std::optional<FolFile> read(const Entry& entry);
    // Puts a copy read with read() into `session`, which keeps the copy from then on. A copy of
    // a file that still exists goes over that file (loaded here unless `session` holds it);
    // otherwise it comes back as an untitled document named after the copy.
    void restore(const Entry& entry, const FolFile& value, DocumentSession& session);
    // Deletes the copy.
    void discard(const Entry& entry);
    // Blocks until every copy taken so far is written or deleted (at quit, in tests).
    void flush();

    static constexpr int captureIntervalMs = 1000;
    static constexpr const char* unnamedCopyName = "Untitled.fol";

  private:
    class Copy;
    friend class Copy;

    void setAside(const QString& id, const QString& why);

    std::vector<Copy*> m_copies;
    QString m_folder;
    RecoveryWriter m_writer;
};

}  // namespace vivevod

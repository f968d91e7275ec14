#pragma once

#include "documents/RecoveryFolder.h"
#include "project/FolFile.h"
#include "window/RecoveryWriter.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

class DocumentSession;

// Recovery copies of unsaved edits, so that a crash or a kill loses at most the last second or
// two of typing, however long the writer types without a pause. While a document has unsaved
// edits, a copy of its project file is kept in the application's data folder ("Recovery", one
// folder per document holding "<name>.fol" and, for a document with a file, the file's path and
// the content marker of what the file held when the edits began, RecoveryWriter). A copy is taken
// at most captureIntervalMs after an edit: unlike the autosave's wait, later edits do not push it
// back. Taking it reads the script on the main thread (DocumentSession::projectSnapshot(), which
// reads again only the paragraphs edited since the last reading); building, encoding and writing
// it run on the writer's thread (RecoveryWriter), and the copy file's modification time is the
// moment it was taken.
//
// The copy goes once the document is saved (by the autosave too), reverted, closed or quit
// without saving (its edits marked saved or discarded), or, without a file, emptied of all it
// holds (script, title page, logline, scratchpad and characters). Copies left by an earlier run
// are listed at the next launch (strayEntries()): an untitled one reopens as an untitled document
// with its text; one of a document with a file reopens that file with the copy's script over it
// as unsaved edits, the file staying as it is until the writer saves, when the file still holds
// what it held when the edits began; when the file has changed since (saved by another window or
// another program, or replaced), moved, or is no project file, the copy comes back beside it as
// a new untitled document (its own project id, no sync binding), and so does a copy whose record
// of its file's path is no file that can be read. A copy is judged by what it
// holds, never by a modification time: it is deleted without asking only when its file now holds
// the copy's own text. A copy that cannot be read is never fatal: it is logged and moved into
// setAsideFolder(), and nothing is overwritten; what was set aside longer than setAsideDays ago
// goes.
//
// Copies are owned (RecoveryFolder): each running instance holds the folders of the copies it
// keeps, and a copy is listed only when no running instance holds it; the window that reopens a
// copy keeps it from then on, its instance its new owner. Nothing in the recovery folder is
// entered, read or written through a link: a link there is removed as a link. Where the
// recovery folder or the set-aside folder is itself a link, it and what it points to are left
// alone (logged): no copy is listed, kept, set aside or removed through it; the first window
// whose edits go uncopied for it says so (DocumentSession::sayOnce()). A folder holding no
// copy (a first write that did not finish) is removed when it holds nothing but the copy's
// small records, and set aside otherwise.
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
        // Whether the copy goes over its file: the file is a project file that still holds
        // what it held when the edits began (for a copy that does not record that, one written
        // by an earlier build: that it is a project file). Otherwise it comes back beside it.
        bool overItsFile = false;
        // What the file held when the edits began (RecoveryWriter::baseMarkerFileName).
        std::optional<QString> baseMarker;
        // The copy's folder held for this instance while the entry lives (none when the file
        // system keeps no locks): no other instance lists it meanwhile, and restore() keeps it.
        std::shared_ptr<RecoveryFolder::Lock> lock;
        // The copy was of a file whose path its folder keeps in no file that can be read (a
        // FIFO, a device, a socket or a link in its place): it comes back untitled, as a new
        // document.
        bool ofUnknownFile = false;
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

    // The copies on disk that no running instance keeps, oldest first, each held while its
    // entry lives. A copy whose file holds its text is deleted here; copies whose document
    // path cannot be read (unless its record is no file to read at all: then it is listed as of
    // an unknown file), or that cannot be read when they have to be, are set aside; links go;
    // what was set aside long ago goes.
    std::vector<Entry> strayEntries();
    // The copy's project; none (with a log line, the copy set aside) when it cannot be read.
    std::optional<FolFile> read(const Entry& entry);
    // Puts a copy read with read() into `session`, which keeps the copy from then on. A copy
    // whose entry goes overItsFile goes over that file (loaded here unless `session` holds it)
    // when the file still holds what the edits began from; otherwise it comes back as an
    // untitled document named after the copy, a new document when the copy was of a file.
    void restore(const Entry& entry, const FolFile& value, DocumentSession& session);
    // Deletes the copy.
    void discard(const Entry& entry);
    // Blocks until every copy taken so far is written or deleted (at quit, in tests).
    void flush();
    // Removes what was set aside more than setAsideDays before `now` (strayEntries() does, with
    // the time now), links as links.
    void pruneSetAside(const QDateTime& now);

    static constexpr int captureIntervalMs = 1000;
    // How long what was set aside is kept.
    static constexpr int setAsideDays = 56;
    static constexpr const char* unnamedCopyName = "Untitled.fol";

  private:
    class Copy;
    friend class Copy;

    void setAside(const QString& id, const QString& why);
    // The writer kept no copy in `copyFolder` because the recovery folder is `link`: the window
    // of that copy says so.
    void sayLinked(const QString& copyFolder, const QString& link);

    std::vector<Copy*> m_copies;
    QString m_folder;
    RecoveryWriter m_writer;
};

}  // namespace vivevod

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

class DocumentSession;

// Recovery copies of untitled documents. A document without a file is never autosaved, so a
// crash or a kill would take its text with it: while an untitled document has unsaved edits, a
// copy of its project file is kept in the application's data folder ("Recovery", one folder per
// document holding "<name>.fol"), rewritten atomically two seconds after the last edit. The copy
// goes once the document is saved to a file, closed or quit without saving (its edits marked
// saved or discarded), or emptied. Copies left behind by an earlier run are listed at the next
// launch, and reopen() puts one back into a window as an untitled document with its text; that
// window then keeps the same copy up to date.
//
// Main thread only.
class UntitledRecovery : public QObject {
    Q_OBJECT

  public:
    // A copy on disk.
    struct Entry {
        QString id;    // the folder's name
        QString name;  // the document's name ("Untitled.fol" when it had none)
        QString path;  // the copy's file
        QDateTime modified;
    };

    // `folder` empty: "Recovery" in the application's data folder.
    explicit UntitledRecovery(QString folder = {}, QObject* parent = nullptr);
    ~UntitledRecovery() override;

    static UntitledRecovery& shared();
    QString folder() const { return m_folder; }

    // Keeps a copy of `session` while it is untitled and dirty, for as long as it lives.
    void watch(DocumentSession& session);

    // The copies on disk that no document of this process keeps, oldest first.
    std::vector<Entry> strayEntries() const;
    // Puts the copy's script into `session` as an untitled document with unsaved edits; the
    // session keeps the copy from now on. False (and a log line) when the copy cannot be read.
    bool reopen(const Entry& entry, DocumentSession& session);
    // Deletes the copy.
    void discard(const Entry& entry);

    static constexpr int writeDelayMs = 2000;

  private:
    class Copy;
    friend class Copy;

    std::vector<Copy*> m_copies;
    QString m_folder;
};

}  // namespace vivevod

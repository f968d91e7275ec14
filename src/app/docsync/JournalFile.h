#pragma once

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QByteArray>
#include <QMessageLogger>
#include <QString>

#include <functional>
#include <optional>

namespace vivevod {

// The file of one of sync's small journals, and the rule that none of it is lost when it does
// not read. The journal decodes the bytes read() gives; what does not decode (the whole, or some
// of its entries) it hands to keepAside(), which copies those bytes, as they are, to a file
// beside the journal that no file has yet ("<journal>.unreadable-<time>.json", "-2", "-3"
// appended when that is taken); a file too large to be a journal is moved there instead. Only
// then may the journal be written again. A file that cannot be opened or read whole is left as
// it is, and so is one whose unreadable part could not be kept aside: write() never writes over
// it (and says so), so that the journal's record() fails rather than lose what it holds.
//
// What it logs names the journal (`what`, e.g. "bind journal") in the journal's own category.
// Not locked: the journal that holds it calls it under its own lock. Any thread.
class JournalFile {
  public:
    // `url` may be set later (setURL()), before the first read().
    JournalFile(QString url, const char* what, QMessageLogger::CategoryFunction category,
                qsizetype maxBytes);

    const QString& url() const { return m_url; }
    void setURL(QString url) { m_url = std::move(url); }

    // The journal's bytes; none when there is nothing to decode: no file, a file too large to be
    // a journal (moved aside), or one that cannot be opened or read whole (left as it is).
    std::optional<QByteArray> read();
    // Keeps `bytes`, read from the journal, aside because some or all of them do not decode.
    // False (logged) when they could not be kept: the journal is then never written over.
    bool keepAside(const QByteArray& bytes);
    // Writes `bytes` atomically in place of the journal; false (logged) when it could not, or
    // must not because the journal holds what could not be read nor kept aside.
    bool write(const QByteArray& bytes);

    // A journal of one JSON object: reads it and hands each member to `take`, which says whether
    // the member read. What does not read (the whole, or some members) is kept aside, logged;
    // true when some members were left out and kept aside, so that the journal is written again
    // without them.
    bool readMembers(const std::function<bool(const json::Ref::Member&)>& take);
    // Writes the journal's object, its members put by `put` (a key and a value each).
    bool writeMembers(const std::function<void(json::Writer&)>& put);

    // `fileName` in "Vivevod" in the data folder (the temporary folder when that cannot be
    // resolved); the folder is created.
    static QString standardURL(const QString& fileName);
    // A name beside the journal at `url` that no file has yet, for what of it does not read.
    static QString setAsideURL(const QString& url);

  private:
    // `bytes` copied (or, with none, the file moved) to setAsideURL(). False when that failed.
    bool setAside(const QByteArray* bytes);

    QString m_url;
    const char* m_what;
    QMessageLogger::CategoryFunction m_category;
    qsizetype m_maxBytes;
    // The journal holds something that did not read and could not be set aside: never written.
    bool m_keepUnwritten = false;
};

}  // namespace vivevod

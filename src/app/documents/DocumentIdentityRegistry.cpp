/*
 * Remembers in a JSON store which file each document id belongs to, and decides whether an opened
 * file is the known one, the same document in a new place, or a copy that needs its own id. The
 * constructor loads the store into m_records and m_remaps; later lookups and changes run under
 * m_mutex, and changes end in persist(), which rewrites the whole store. The helpers load(),
 * persist(), freshRecord() and locate() take no lock themselves. DocumentIdentityAdoption puts a
 * copy's new id into the file.
 */
#include "documents/DocumentIdentityRegistry.h"

#include "documents/AtomicFileWriter.h"
#include "documents/ProjectFileWriter.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUuid>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcIdentity, "ziri.roredodaz.vivevod.documents.identity", QtWarningMsg)

QString standardizedPath(const QString& path) {
    // Gives one spelling per path, so that paths can be compared as text: "/a/../b/x" becomes
    // "/b/x". Symbolic links are not resolved.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Reads one record strictly: lastPath is required, and an optional field of the wrong type rejects
// the whole record. An optional field that is absent or null is simply left unset.
std::optional<DocumentIdentityRegistry::Record> recordFromJson(json::Ref value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    DocumentIdentityRegistry::Record record;
    const json::Ref lastPath = value.find("lastPath");
    if (!lastPath.isValid() || !lastPath.isString()) {
        return std::nullopt;
    }
    record.lastPath = lastPath.toQString();
    // An identity needs both parts, because an inode number is unique only within its volume.
    if (const json::Ref identity = value.find("identity");
        identity.isValid() && !identity.isNull()) {
        const json::Ref volume = identity.find("volumeUUID");
        const json::Ref inode = identity.find("inode");
        if (!identity.isObject() || !volume.isValid() || !volume.isString() || !inode.isValid() ||
            !inode.wholeUInt64()) {
            return std::nullopt;
        }
        record.identity = FileIdentity{volume.toQString(), *inode.wholeUInt64()};
    }
    if (const json::Ref bookmark = value.find("bookmark");
        bookmark.isValid() && !bookmark.isNull()) {
        if (!bookmark.isString()) {
            return std::nullopt;
        }
        record.bookmark = QByteArray::fromBase64(bookmark.toQString().toLatin1());
    }
    // "local" and a missing origin both leave the value a new Record starts with; an unknown word
    // rejects the record.
    if (const json::Ref origin = value.find("origin"); origin.isValid() && !origin.isNull()) {
        if (!origin.isString()) {
            return std::nullopt;
        }
        const QString raw = origin.toQString();
        if (raw == QLatin1String("remote")) {
            record.origin = DocumentOrigin::remote;
        } else if (raw != QLatin1String("local")) {
            return std::nullopt;
        }
    }
    if (const json::Ref at = value.find("materializedAt"); at.isValid() && !at.isNull()) {
        if (!at.number()) {
            return std::nullopt;
        }
        record.materializedAt = *at.number();
    }
    if (const json::Ref title = value.find("title"); title.isValid() && !title.isNull()) {
        if (!title.isString()) {
            return std::nullopt;
        }
        record.title = title.toQString();
    }
    return record;
}

// The records of an object of records, one by one: a record that does not decode is left out
// and counted in `dropped`.
std::map<QString, DocumentIdentityRegistry::Record> recordsFromJson(json::Ref value, int& dropped) {
    std::map<QString, DocumentIdentityRegistry::Record> records;
    for (const auto& member : value.members()) {
        if (auto record = recordFromJson(member.value)) {
            records[member.keyString()] = std::move(*record);
        } else {
            ++dropped;
        }
    }
    return records;
}

// The counterpart of recordFromJson(): key names and value types must match what it reads. Unset
// optional fields are left out instead of being written as null.
void recordToJson(const DocumentIdentityRegistry::Record& record, json::Writer& w) {
    w.beginObject();
    if (record.identity) {
        w.key("identity");
        w.beginObject();
        w.key("inode");
        w.value(record.identity->inode);
        w.key("volumeUUID");
        w.value(record.identity->volumeUUID);
        w.endObject();
    }
    if (record.bookmark) {
        w.key("bookmark");
        w.value(QString::fromLatin1(record.bookmark->toBase64()));
    }
    w.key("lastPath");
    w.value(record.lastPath);
    w.key("origin");
    w.value(record.origin == DocumentOrigin::remote ? "remote" : "local");
    if (record.materializedAt) {
        w.key("materializedAt");
        w.value(*record.materializedAt);
    }
    if (record.title) {
        w.key("title");
        w.value(*record.title);
    }
    w.endObject();
}

}  // namespace

DocumentIdentityRegistry& DocumentIdentityRegistry::shared() {
    // Built on the first call, thread-safely, and the store is read at that moment.
    static DocumentIdentityRegistry registry;
    return registry;
}

QString DocumentIdentityRegistry::storeFileURL() {
    // Without a data location the store goes to the temporary folder, where it may not outlive the
    // session.
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    const QString folder = base + QStringLiteral("/Vivevod");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/document-identity.json");
}

// An empty `storeURL` selects the default store and a null `fs` the system's provider. load() can
// work without the lock because no other thread knows the object yet.
DocumentIdentityRegistry::DocumentIdentityRegistry(QString storeURL,
                                                   std::shared_ptr<const FileIdentityProviding> fs)
    : m_storeURL(storeURL.isEmpty() ? storeFileURL() : std::move(storeURL)),
      m_fs(fs ? std::move(fs) : std::make_shared<SystemFileIdentityProvider>()) {
    load();
}

// A missing store is the normal first start and leaves both maps empty. Whenever something in an
// existing store cannot be read, keepUnreadableStore() runs before any persist() could replace
// that content.
void DocumentIdentityRegistry::load() {
    QFile file(m_storeURL);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcIdentity) << "identity store cannot be read:" << file.errorString();
        keepUnreadableStore();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const auto doc = json::Document::parse(bytes);
    if (!doc || !doc->root().isObject()) {
        qCWarning(lcIdentity) << "identity store is not a JSON object; starting empty";
        keepUnreadableStore();
        return;
    }
    const json::Ref root = doc->root();
    int dropped = 0;
    // An object under "records" marks the current form, and only this form has remaps. If "remaps"
    // has the wrong type it counts as one dropped entry, and the records are kept.
    if (const json::Ref records = root.find("records"); records.isValid() && records.isObject()) {
        m_records = recordsFromJson(records, dropped);
        if (const json::Ref remaps = root.find("remaps"); remaps.isValid() && remaps.isObject()) {
            for (const auto& member : remaps.members()) {
                if (member.value.isString()) {
                    m_remaps[member.keyString()] = member.value.toQString();
                } else {
                    ++dropped;
                }
            }
        } else if (remaps.isValid()) {
            ++dropped;
        }
    } else {
        // The older form: a bare object of records.
        m_records = recordsFromJson(root, dropped);
    }
    // One bad entry is enough for a backup: the next persist() writes only what was decoded, so
    // the copy is the only place where the dropped entries survive.
    if (dropped > 0) {
        qCWarning(lcIdentity) << "identity store:" << dropped << "entries unreadable, kept"
                              << m_records.size() << "records";
        keepUnreadableStore();
    }
}

// QFile::copy() does not overwrite an existing file, and the time in milliseconds gives each
// backup a name of its own.
void DocumentIdentityRegistry::keepUnreadableStore() {
    const QString backup = m_storeURL + QStringLiteral(".unreadable-") +
                           QString::number(QDateTime::currentMSecsSinceEpoch()) +
                           QStringLiteral(".json");
    if (QFile::copy(m_storeURL, backup)) {
        qCWarning(lcIdentity) << "identity store backed up before it is replaced";
        return;
    }
    // Without a copy, the store is never written over: the registry works in memory only.
    m_storeWritable = false;
    qCWarning(lcIdentity) << "identity store could not be backed up; it will not be replaced";
}

// Writes both maps in full; callers change the maps first and still hold m_mutex. A failed write
// is only logged, so memory is then ahead of the disk until a later call succeeds.
void DocumentIdentityRegistry::persist() {
    if (!m_storeWritable) {
        return;
    }
    json::Writer w(json::Writer::Style::Canonical);
    w.beginObject();
    w.key("records");
    w.beginObject();
    // The map is sorted by key, so equal contents are written in equal order.
    for (const auto& [key, record] : m_records) {
        w.key(QStringView(key));
        recordToJson(record, w);
    }
    w.endObject();
    w.key("remaps");
    w.beginObject();
    for (const auto& [key, value] : m_remaps) {
        w.key(QStringView(key));
        w.value(value);
    }
    w.endObject();
    w.endObject();
    auto bytes = w.finish();
    if (!bytes) {
        return;
    }
    if (auto written = AtomicFileWriter::write(m_storeURL, *bytes); !written) {
        qCWarning(lcIdentity) << "identity store not written:" << written.error().kindName();
    }
}

// Describes the file as it is on disk now. Origin, title and materializedAt keep their initial
// values, so a caller that updates an existing record has to carry them over.
DocumentIdentityRegistry::Record DocumentIdentityRegistry::freshRecord(const QString& path) const {
    Record record;
    record.identity = m_fs->identity(path);
    record.bookmark = m_fs->bookmark(path);
    record.lastPath = path;
    return record;
}

// The bookmark is asked first and its answer counts only if a file exists there; then the last
// known path is tried. Nothing is returned when both fail, and the record is not changed.
std::optional<QString> DocumentIdentityRegistry::locate(const Record& record) const {
    if (record.bookmark) {
        if (auto resolved = m_fs->resolveBookmark(*record.bookmark);
            resolved && m_fs->fileExists(*resolved)) {
            return resolved;
        }
    }
    if (m_fs->fileExists(record.lastPath)) {
        return record.lastPath;
    }
    return std::nullopt;
}

// Compares the file at `at` with the record of `key`, from the strongest evidence to the weakest:
// no record gives registered, an equal identity or a bookmark leading here gives unchanged, no
// original elsewhere gives rebound, and what remains is a duplicate. Only a duplicate gets a new
// id. Each outcome also updates the store.
IdentityResolution DocumentIdentityRegistry::resolve(const QString& key, const QString& at) {
    std::lock_guard lock(m_mutex);
    const QString path = standardizedPath(at);
    const std::optional<FileIdentity> current = m_fs->identity(path);
    const auto found = m_records.find(key);
    if (found == m_records.end()) {
        m_records[key] = freshRecord(path);
        persist();
        return {IdentityResolution::Kind::registered, {}};
    }
    const Record old = found->second;
    auto refresh = [&] {
        // Takes identity, bookmark and path from the disk but keeps what was recorded about
        // origin, time and title, which the file system cannot supply.
        Record record = freshRecord(path);
        record.origin = old.origin;
        record.materializedAt = old.materializedAt;
        record.title = old.title;
        m_records[key] = std::move(record);
        persist();
    };
    // Two unknown identities do not count as equal. A match ignores the path, so a file renamed
    // within its volume with its inode kept is still unchanged.
    if (current && old.identity && *current == *old.identity) {
        refresh();
        return {IdentityResolution::Kind::unchanged, {}};
    }
    std::optional<QString> bookmarked;
    // A file replaced by renaming a new one over it has a new inode at the old path. If the
    // bookmark still leads here, it is the same document all the same.
    if (old.bookmark) {
        bookmarked = m_fs->resolveBookmark(*old.bookmark);
        if (bookmarked && standardizedPath(*bookmarked) == path) {
            refresh();
            return {IdentityResolution::Kind::unchanged, {}};
        }
    }
    // The file at the old path is the key's own file only when it is the same file: a new file
    // that merely took the old path (after a move) is not the original of this one.
    const bool elsewhere = (bookmarked && m_fs->fileExists(*bookmarked)) ||
                           (old.lastPath != path && m_fs->fileExists(old.lastPath) &&
                            (!old.identity || m_fs->identity(old.lastPath) == old.identity));
    // Say the record has "/a/x" with inode 42 and "/b/x" with inode 77 is opened. If "/a/x" still
    // has inode 42, the original exists and "/b/x" is a copy. If "/a/x" is gone or now has inode
    // 90, and no bookmark finds the original, the key moves to "/b/x". With no recorded identity,
    // a file at the old path is enough to count as the original.
    if (!elsewhere) {
        refresh();
        return {IdentityResolution::Kind::rebound, {}};
    }
    // Names this copy of this key, as in "KEY|VOLUME|77", or "KEY|path|/b/x" when the file has no
    // identity.
    const QString remapKey = current ? key + QLatin1Char('|') + current->volumeUUID +
                                           QLatin1Char('|') + QString::number(current->inode)
                                     : key + QStringLiteral("|path|") + path;
    QString newId;
    // A copy that still carries the old id, because the new one was not written into it, gets the
    // same new id on the next opening instead of yet another.
    if (const auto remap = m_remaps.find(remapKey); remap != m_remaps.end()) {
        newId = remap->second;
    } else {
        newId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        m_remaps[remapKey] = newId;
    }
    // A fresh record on purpose of the rule that a copy has its own history: origin, title and
    // time of the original are not passed on.
    m_records[newId] = freshRecord(path);
    persist();
    return {IdentityResolution::Kind::duplicate, newId};
}

// Saving can give the path a new inode, so the record is renewed to let the next resolve()
// recognise the file by identity. Returns true when the record is current afterwards, even if
// nothing had to change.
bool DocumentIdentityRegistry::refreshAfterWrite(const QString& key, const QString& at) {
    std::lock_guard lock(m_mutex);
    const QString path = standardizedPath(at);
    const auto found = m_records.find(key);
    // A file at another path is not bound to the key here; telling a move from a copy is left to
    // resolve().
    if (found == m_records.end() || found->second.lastPath != path) {
        return false;
    }
    Record record = freshRecord(path);
    record.origin = found->second.origin;
    record.materializedAt = found->second.materializedAt;
    record.title = found->second.title;
    // Spares a rewrite of the whole store when the save changed nothing that is recorded.
    if (record == found->second) {
        return true;
    }
    found->second = std::move(record);
    persist();
    return true;
}

// Gives the place where the file is found now, or nothing for an unknown id or a file that is
// gone.
std::optional<QString> DocumentIdentityRegistry::url(const QString& forDocId) {
    std::lock_guard lock(m_mutex);
    const auto found = m_records.find(forDocId);
    if (found == m_records.end()) {
        return std::nullopt;
    }
    return locate(found->second);
}

// Works only on an id that already has a record; an unknown one is ignored. A missing or empty
// title leaves the earlier title in place.
void DocumentIdentityRegistry::recordMaterialized(const QString& docId,
                                                  const std::optional<QString>& title,
                                                  const QDateTime& at) {
    std::lock_guard lock(m_mutex);
    const auto found = m_records.find(docId);
    if (found == m_records.end()) {
        return;
    }
    // One second after the start of 2001 is 978307201000 ms, which is stored as 1.0; milliseconds
    // remain as the fraction.
    found->second.origin = DocumentOrigin::remote;
    // Seconds since 2001-01-01 00:00:00 UTC.
    found->second.materializedAt = double(at.toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    if (title && !title->isEmpty()) {
        found->second.title = title;
    }
    persist();
}

// Lists the records whose key starts with "doc_" and whose file is found now. The others are left
// out of the list but stay in the store. The disk is asked for each candidate while the lock is
// held.
std::vector<DocumentIdentityRegistry::SyncedDocument> DocumentIdentityRegistry::syncedDocuments() {
    std::lock_guard lock(m_mutex);
    std::vector<SyncedDocument> result;
    for (const auto& [key, record] : m_records) {
        if (!key.startsWith(QLatin1String("doc_"))) {
            continue;
        }
        if (auto where = locate(record)) {
            result.push_back(
                SyncedDocument{key, *where, record.title, record.origin, record.materializedAt});
        }
    }
    return result;
}

void DocumentIdentityRegistry::forget(const QString& docId) {
    std::lock_guard lock(m_mutex);
    m_records.erase(docId);
    // Remaps leading to this id go too; otherwise resolve() would hand the forgotten id out again
    // for the same copy.
    std::erase_if(m_remaps, [&](const auto& entry) { return entry.second == docId; });
    persist();
}

std::map<QString, DocumentIdentityRegistry::Record> DocumentIdentityRegistry::records() {
    // The map is returned as a copy, which the caller can read after the lock is released.
    std::lock_guard lock(m_mutex);
    return m_records;
}

std::map<QString, QString> DocumentIdentityRegistry::remaps() {
    std::lock_guard lock(m_mutex);
    return m_remaps;
}

// Gives `file` back unchanged unless resolve() calls it a duplicate. The flag in the result is
// true when the new id exists only in memory and has yet to be saved.
DocumentIdentityAdoption::Outcome DocumentIdentityAdoption::resolveDocumentIdentity(
    FolFile file, const QString& url, DocumentIdentityRegistry& registry) {
    const IdentityResolution resolution = registry.resolve(file.metadata.projectId, url);
    if (resolution.kind != IdentityResolution::Kind::duplicate) {
        return {std::move(file), false};
    }
    FolFile changed = std::move(file);
    changed.metadata.projectId = resolution.newProjectId;
    auto bytes = changed.encode();
    // A failed encoding is handled like a failed write. The registry has already stored the new
    // id, so it and the returned document agree even then.
    if (!bytes || !ProjectFileWriter::write(url, *bytes)) {
        // Absorbed without a word: the window shows the document as changed, and its next save
        // writes the new id.
        return {std::move(changed), true};
    }
    // Writing may have given the file a new inode after its record was made, so the new id is
    // resolved once more to record the file as it is now.
    registry.resolve(resolution.newProjectId, url);
    return {std::move(changed), false};
}

}  // namespace vivevod

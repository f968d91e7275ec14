/*
 * Keeps synthesized voice clips on disk, one folder per project under a root, and finds them again
 * by a key of 64 hex digits. Each folder holds the clips, optional word-timing sidecars and a JSON
 * index; storing writes them in that order, and index edits go through mutateIndex. Reads go
 * through entriesLocked, which answers from m_indexes while the index file's stamp is unchanged,
 * and otherwise decodes the file or rebuilds it from the clips. m_mutex guards the state shared by
 * threads, while a lock file in each folder keeps index writers in different processes apart. The
 * methods ending in Locked, and mutateIndex, expect the caller to hold m_mutex.
 */
#include "VoiceCache.h"

#include "AudioDuration.h"
#include "json/JsonRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>

namespace vivevod {

namespace {

// None of these four names fits the clip patterns used further down, so rebuilding and pruning
// pass over them.
const QString indexName = QStringLiteral("index.json");
const QString markerName = QStringLiteral(".project-id");
const QString lockName = QStringLiteral(".index.lock");
const QString asideName = QStringLiteral("index.json.unreadable");

// Exactly 64 lowercase hex digits pass. Uppercase digits, separators and dots fail, so an accepted
// key can only ever be a plain file name inside its folder.
bool isKeyValue(QStringView text) {
    if (text.size() != 64) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

// Converts to UTC before formatting, so the literal Z is true for any input zone. Fractions of a
// second are dropped: a time read back from the index can be up to a second earlier than the one
// that was stored.
QString isoDate(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

// The internet date-and-time form with whole seconds; fractions or any other form fail.
std::optional<QDateTime> parseIsoDate(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    // The pattern checks only the shape, so month 13 gets this far and is caught by isValid. An
    // offset is folded into UTC: 12:00:00+02:00 becomes 10:00:00Z.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date.toUTC();
}

// Writes one object per key, with its members in alphabetical order; a new member belongs at its
// sorted place. The map is sorted too, so equal entries are written in the same sequence.
QByteArray encodeEntries(const std::map<QString, VoiceCache::Entry>& entries) {
    json::Writer w(json::Writer::Style::Canonical);
    w.beginObject();
    for (const auto& [key, entry] : entries) {
        w.key(QStringView(key));
        w.beginObject();
        w.key("bytes");
        w.value(entry.bytes);
        w.key("characters");
        w.value(entry.characters);
        w.key("createdAt");
        w.value(isoDate(entry.createdAt));
        w.key("duration");
        w.value(entry.duration);
        w.key("fileExtension");
        w.value(entry.fileExtension);
        // Left out when unset, which matches the optional read in decodeEntries. The other members
        // are required there.
        if (entry.hasWords) {
            w.key("hasWords");
            w.value(*entry.hasWords);
        }
        w.key("lastPlayedAt");
        w.value(isoDate(entry.lastPlayedAt));
        w.key("model");
        w.value(entry.model);
        w.key("provider");
        w.value(entry.provider);
        w.key("voiceId");
        w.value(entry.voiceId);
        w.endObject();
    }
    w.endObject();
    return w.finish().value_or(QByteArray());
}

// Decodes all or nothing: one record with a missing member or a bad date gives nullopt for the
// whole index, and entriesLocked then turns to the clips. Only a member with an unsuitable name is
// skipped on its own, and its fields must still decode.
std::optional<std::map<QString, VoiceCache::Entry>> decodeEntries(const QByteArray& bytes) {
    auto decoded = json::decodeBytes<std::map<QString, VoiceCache::Entry>>(
        bytes, [](json::Ref root, json::DecodeContext& ctx) {
            std::map<QString, VoiceCache::Entry> out;
            if (!json::expectKind(root, json::Kind::Object, ctx)) {
                return out;
            }
            for (const auto member : root.members()) {
                json::ObjectReader r(member.value, ctx);
                VoiceCache::Entry entry;
                // An unlisted extension in the file turns into mp3 here, so the text never reaches
                // a path as it stands.
                entry.fileExtension = VoiceCache::safeExtension(r.string("fileExtension"));
                entry.bytes = r.integer("bytes");
                entry.characters = r.integer("characters");
                entry.provider = r.string("provider");
                entry.voiceId = r.string("voiceId");
                entry.model = r.string("model");
                entry.duration = r.number("duration");
                const QString created = r.string("createdAt");
                const QString played = r.string("lastPlayedAt");
                entry.hasWords = r.optBool("hasWords");
                // One check covers all the reads above. It comes before the dates are parsed, so a
                // missing member is reported as such and not as a bad date.
                if (ctx.failed()) {
                    return out;
                }
                const auto createdAt = parseIsoDate(created);
                const auto playedAt = parseIsoDate(played);
                if (!createdAt || !playedAt) {
                    ctx.fail(json::DecodeError::Code::DataCorrupted, QStringLiteral("date"));
                    return out;
                }
                entry.createdAt = *createdAt;
                entry.lastPlayedAt = *playedAt;
                // A member whose name is not a key value would name a path of its own choosing;
                // it is left out.
                const QString key = member.keyString();
                if (isKeyValue(key)) {
                    out.emplace(key, std::move(entry));
                }
            }
            return out;
        });
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(*decoded);
}

QByteArray encodeWords(const std::vector<WordTiming>& words) {
    json::Writer w(json::Writer::Style::Canonical);
    json::ValueCodec<std::vector<WordTiming>>::write(w, words);
    return w.finish().value_or(QByteArray());
}

// QSaveFile writes to a temporary file and puts it in place at commit, so a reader sees the old
// content or the new, never half of it. Any failure leaves the previous file untouched. The error
// pointer may be null when the caller does not need the reason.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error != nullptr) {
            *error = path + QStringLiteral(": ") + file.errorString();
        }
        return false;
    }
    return true;
}

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

}  // namespace

// Gives all users of one folder the same object, because the mutex and the cached indexes live in
// the object. When an instance for the path is still alive, the clock passed in is ignored.
std::shared_ptr<VoiceCache> VoiceCache::forRoot(const QString& root, Clock clock) {
    static std::mutex registryMutex;
    // Weak pointers let a cache go away with its last user; the next call for that path then makes
    // a new one.
    static std::map<QString, std::weak_ptr<VoiceCache>> registry;
    // Different spellings must meet in one registry key: /a/b/../c and /a/c both give /a/c.
    // Symbolic links are not resolved, so two links to one folder count as two roots.
    const QString path = QDir::cleanPath(QDir(root).absolutePath());
    std::lock_guard lock(registryMutex);
    if (auto existing = registry[path].lock()) {
        return existing;
    }
    std::shared_ptr<VoiceCache> cache(new VoiceCache(path, std::move(clock)));
    registry[path] = cache;
    return cache;
}

VoiceCache::VoiceCache(QString root, Clock clock)
    : m_root(std::move(root)), m_clock(std::move(clock)) {}

// Falls back to the temporary folder when the platform reports no data location, so the result is
// never a path that starts at an empty base.
QString VoiceCache::defaultRoot(const QString& appFolder) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    return base + u'/' + appFolder + QStringLiteral("/voice");
}

// Turns a project id into one folder name. An id made only of letters, numbers, marks, hyphens and
// underscores is used unchanged. Any other id has each remaining character replaced by an
// underscore and gets the first 4 bytes of its SHA-256 as 8 hex digits: "a/b" becomes "a_b-" plus
// 8 digits. Without the digest, "a/b" and "a:b" would share a folder.
QString VoiceCache::folderName(const QString& projectId) {
    const auto allowed = [](char32_t c) {
        return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'-' || c == U'_';
    };
    // Works on whole code points, because a letter beyond U+FFFF takes two QChars and neither half
    // would count as a letter.
    const QList<uint> scalars = projectId.toUcs4();
    if (!scalars.isEmpty() && std::all_of(scalars.begin(), scalars.end(), allowed)) {
        return projectId;
    }
    QString sanitized;
    for (const uint c : scalars) {
        if (allowed(c)) {
            sanitized.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
        } else {
            sanitized.append(u'_');
        }
    }
    // Only an empty id gets here with nothing collected; the underscore gives its folder a visible
    // stem before the digest.
    if (sanitized.isEmpty()) {
        sanitized = QStringLiteral("_");
    }
    const QByteArray digest =
        QCryptographicHash::hash(projectId.toUtf8(), QCryptographicHash::Sha256);
    return sanitized + u'-' + QString::fromLatin1(digest.left(4).toHex());
}

// Limits extensions to a fixed list, with mp3 for the rest. The comparison is case-sensitive, so
// "WAV" gives "mp3". The patterns in rebuildFromClips and pruneMissing repeat this list: an
// extension added only here would be stored but neither rebuilt nor pruned.
QString VoiceCache::safeExtension(const QString& extension) {
    static const QStringList known = {QStringLiteral("mp3"),  QStringLiteral("wav"),
                                      QStringLiteral("ogg"),  QStringLiteral("opus"),
                                      QStringLiteral("flac"), QStringLiteral("m4a"),
                                      QStringLiteral("aac")};
    return known.contains(extension) ? extension : QStringLiteral("mp3");
}

QString VoiceCache::folderPath(const QString& projectId) const {
    return m_root + u'/' + folderName(projectId);
}

QString VoiceCache::clipPath(const QString& projectId, const QString& key,
                             const QString& ext) const {
    return folderPath(projectId) + u'/' + key + u'.' + safeExtension(ext);
}

QString VoiceCache::wordsPath(const QString& projectId, const QString& key) const {
    return folderPath(projectId) + u'/' + key + QStringLiteral(".words.json");
}

// Identifies one state of the index file by device, inode, modification time and size. Replacing
// the file normally changes the inode, so even a rewrite of equal size is noticed. A failed stat
// gives nullopt, which also serves as the stamp of a project without an index.
std::optional<VoiceCache::Stamp> VoiceCache::indexStamp(const QString& projectId) const {
    struct stat info {};
    const QByteArray path = QFile::encodeName(folderPath(projectId) + u'/' + indexName);
    if (::stat(path.constData(), &info) != 0) {
        return std::nullopt;
    }
    // The time is held in nanoseconds: 2 s and 5 ns become 2000000005.
    return Stamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino),
                 std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                 std::int64_t(info.st_size)};
}

// Creates the root and its tag file on first use. An existing root is left as it is, and a tag
// that cannot be written does not count as a failure.
std::expected<void, VoiceCache::Error> VoiceCache::ensureRoot() {
    if (exists(m_root)) {
        return {};
    }
    if (!QDir().mkpath(m_root)) {
        return std::unexpected(Error{m_root + QStringLiteral(": cannot create the folder")});
    }
    // Backup tools that follow the cache directory convention skip this folder.
    writeAtomically(m_root + QStringLiteral("/CACHEDIR.TAG"),
                    "Signature: 8a477f597d28d172789f06886806bc55\n"
                    "# This folder holds voice clips that Vivevod can make again.\n",
                    nullptr);
    return {};
}

std::vector<QString> VoiceCache::projectIds() {
    std::lock_guard lock(m_mutex);
    return projectIdsLocked();
}

// Lists the project ids, sorted and without duplicates. The list is kept until store,
// removeProject or removeAll resets it, so a folder that another process adds meanwhile does not
// show up before then.
std::vector<QString> VoiceCache::projectIdsLocked() {
    if (m_knownProjects) {
        return *m_knownProjects;
    }
    std::vector<QString> ids;
    const QFileInfoList items =
        QDir(m_root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& item : items) {
        if (!item.isDir()) {
            continue;
        }
        // folderName cannot be reversed once it has replaced characters, so the marker file holds
        // the original id. Without a marker the folder name stands in, which is the id itself when
        // nothing was replaced.
        QFile marker(item.absoluteFilePath() + u'/' + markerName);
        if (marker.open(QIODevice::ReadOnly)) {
            ids.push_back(QString::fromUtf8(marker.readAll()));
        } else {
            ids.push_back(item.fileName());
        }
    }
    // Ids with a loaded index are added even when they have no folder. Most also came from the
    // scan, hence the sort and unique that follow.
    for (const auto& [id, index] : m_indexes) {
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    m_knownProjects = ids;
    return ids;
}

std::map<QString, VoiceCache::Entry> VoiceCache::entries(const QString& projectId) {
    std::lock_guard lock(m_mutex);
    return entriesLocked(projectId);
}

// Returns a copy of the project's index, reading the file only when its stamp differs from the
// cached one. Pass lockHeld as true when the caller already holds the folder's lock file, as
// mutateIndex does; a second QLockFile on the same path would wait for the first until it timed
// out.
std::map<QString, VoiceCache::Entry> VoiceCache::entriesLocked(const QString& projectId,
                                                               bool lockHeld) {
    // Taken before the file is read. If another process replaces the index in between, the new
    // content is cached under the old stamp, and the next call sees a difference and reads again.
    // Taken afterwards, old content could be kept under the new stamp.
    const std::optional<Stamp> stamp = indexStamp(projectId);
    if (const auto it = m_indexes.find(projectId);
        it != m_indexes.end() && it->second.stamp == stamp) {
        return it->second.entries;
    }
    std::map<QString, Entry> entries;
    if (stamp) {
        const QString path = folderPath(projectId) + u'/' + indexName;
        QFile file(path);
        std::optional<std::map<QString, Entry>> decoded;
        if (file.open(QIODevice::ReadOnly)) {
            decoded = decodeEntries(file.readAll());
        }
        if (decoded) {
            entries = std::move(*decoded);
        } else {
            // Keep the unreadable file for inspection and make the index again from the clips,
            // so that they stay usable.
            QLockFile lockFile(folderPath(projectId) + u'/' + lockName);
            const bool locked = lockHeld || lockFile.tryLock(10000);
            // The stamp is compared again under the lock, since another process may have repaired
            // or replaced the file during the wait. Only the very file that failed to decode is
            // set aside.
            if (locked && indexStamp(projectId) == stamp) {
                // QFile::rename does not overwrite, so an earlier set-aside file has to go first.
                // Only the latest unreadable index is kept.
                QFile::remove(folderPath(projectId) + u'/' + asideName);
                QFile::rename(path, folderPath(projectId) + u'/' + asideName);
                entries = rebuildFromClips(projectId);
                writeAtomically(path, encodeEntries(entries), nullptr);
                m_indexes[projectId] = Index{entries, indexStamp(projectId)};
                return entries;
            }
            if (locked) {
                // Another writer replaced the file meanwhile: read what it wrote.
                if (!lockHeld) {
                    // Released before the call below, which may need to take the same lock through
                    // its own QLockFile.
                    lockFile.unlock();
                }
                m_indexes.erase(projectId);
                return entriesLocked(projectId, lockHeld);
            }
        }
    }
    m_indexes[projectId] = Index{entries, stamp};
    return entries;
}

// Makes entries from the clip files alone. Size, duration and times come from the file, and a
// sidecar beside the clip sets hasWords. Characters, provider, voice and model cannot be recovered
// and keep their defaults. If one key has clips with two extensions, the later one in the listing
// wins.
std::map<QString, VoiceCache::Entry> VoiceCache::rebuildFromClips(const QString& projectId) const {
    static const QRegularExpression clipName(
        QStringLiteral("^([0-9a-f]{64})\\.(mp3|wav|ogg|opus|flac|m4a|aac)$"));
    std::map<QString, Entry> entries;
    const QString folder = folderPath(projectId);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) {
        const auto match = clipName.match(file.fileName());
        if (!match.hasMatch()) {
            continue;
        }
        const QString key = match.captured(1);
        Entry entry;
        entry.fileExtension = match.captured(2);
        entry.bytes = file.size();
        entry.duration = audio_duration::seconds(file.absoluteFilePath());
        // The file time stands in for both dates, so rebuilt clips still have an age by which
        // enforceCap can order them.
        const QDateTime modified = file.lastModified().toUTC();
        entry.createdAt = modified;
        entry.lastPlayedAt = modified;
        if (exists(wordsPath(projectId, key))) {
            entry.hasWords = true;
        }
        entries[key] = std::move(entry);
    }
    return entries;
}

// Runs one read, edit and write of a project's index. The caller holds m_mutex, and body must not
// call mutateIndex for the same project, because the lock file is taken for the whole run. An
// error means the new index was not written.
std::expected<void, VoiceCache::Error> VoiceCache::mutateIndex(
    const QString& projectId, const std::function<void(std::map<QString, Entry>&)>& body) {
    const QString folder = folderPath(projectId);
    // The lock file lives inside this folder, so the folder has to exist before the lock can be
    // taken.
    if (!QDir().mkpath(folder)) {
        return std::unexpected(Error{folder + QStringLiteral(": cannot create the folder")});
    }
    QLockFile lockFile(folder + u'/' + lockName);
    // Waits up to 10 seconds for another process to finish its own edit.
    if (!lockFile.tryLock(10000)) {
        return std::unexpected(Error{folder + QStringLiteral(": the index stays locked")});
    }
    // Read under the lock, so changes another process has just written are part of what body edits
    // and are not overwritten.
    std::map<QString, Entry> entries = entriesLocked(projectId, true);
    body(entries);
    const QString marker = folder + u'/' + markerName;
    if (!exists(marker)) {
        writeAtomically(marker, projectId.toUtf8(), nullptr);
    }
    QString error;
    if (!writeAtomically(folder + u'/' + indexName, encodeEntries(entries), &error)) {
        return std::unexpected(Error{error});
    }
    // Cached only after a successful write, so a failed one leaves the earlier cached index in
    // place. The stamp is taken while the lock is still held and therefore belongs to this write,
    // which spares the next read a decode.
    m_indexes[projectId] = Index{std::move(entries), indexStamp(projectId)};
    return {};
}

std::optional<VoiceCache::Hit> VoiceCache::lookupInProject(const VoiceCacheKey& key,
                                                           const QString& projectId) {
    std::lock_guard lock(m_mutex);
    return lookupInProjectLocked(key.value(), projectId);
}

std::optional<VoiceCache::Hit> VoiceCache::lookupInProjectLocked(const QString& key,
                                                                 const QString& projectId) {
    const std::map<QString, Entry> entries = entriesLocked(projectId);
    const auto it = entries.find(key);
    if (it == entries.end()) {
        return std::nullopt;
    }
    const QString url = clipPath(projectId, key, it->second.fileExtension);
    // An entry whose clip file has gone counts as a miss. The entry itself stays until
    // pruneMissing or a new store.
    if (!exists(url)) {
        return std::nullopt;
    }
    Hit hit{url, it->second, projectId, std::nullopt};
    if (it->second.hasWords.value_or(false)) {
        QFile sidecar(wordsPath(projectId, key));
        // A sidecar that cannot be opened or decoded leaves words empty; the clip is still a hit.
        if (sidecar.open(QIODevice::ReadOnly)) {
            auto words = json::decodeBytes<std::vector<WordTiming>>(
                sidecar.readAll(), [](json::Ref root, json::DecodeContext& ctx) {
                    return json::ValueCodec<std::vector<WordTiming>>::read(root, ctx);
                });
            if (words) {
                hit.words = std::move(*words);
            }
        }
    }
    return hit;
}

// Tries the given project first and then the others in sorted order, so a clip made for one
// project serves them all. The hit names the project that holds the clip, and that is the id
// markPlayed needs to find the entry.
std::optional<VoiceCache::Hit> VoiceCache::lookup(const VoiceCacheKey& key,
                                                  const QString& projectId) {
    std::lock_guard lock(m_mutex);
    if (auto hit = lookupInProjectLocked(key.value(), projectId)) {
        return hit;
    }
    for (const QString& other : projectIdsLocked()) {
        if (other == projectId) {
            continue;
        }
        if (auto hit = lookupInProjectLocked(key.value(), other)) {
            return hit;
        }
    }
    return std::nullopt;
}

bool VoiceCache::contains(const VoiceCacheKey& key, const QString& projectId) {
    return lookup(key, projectId).has_value();
}

std::expected<QString, VoiceCache::Error> VoiceCache::store(const SynthesizedAudio& audio,
                                                            const VoiceCacheKey& key,
                                                            const SynthesisRequest& request,
                                                            const QString& model, double duration,
                                                            const QString& projectId) {
    std::lock_guard lock(m_mutex);
    // Has to come before the project folder is made: mkpath would create the root as well, and
    // ensureRoot would then find it present and write no tag.
    if (auto ready = ensureRoot(); !ready) {
        return std::unexpected(ready.error());
    }
    const QString folder = folderPath(projectId);
    if (!QDir().mkpath(folder)) {
        return std::unexpected(Error{folder + QStringLiteral(": cannot create the folder")});
    }
    const QString extension = safeExtension(audio.fileExtension);
    const QString url = clipPath(projectId, key.value(), extension);
    QString error;
    // The clip goes first and the index last, so a new entry is recorded only once its files are
    // in place. A failure on the way leaves at most files that no entry names, which pruneMissing
    // clears.
    if (!writeAtomically(url, audio.data, &error)) {
        return std::unexpected(Error{error});
    }
    const QString sidecar = wordsPath(projectId, key.value());
    // An empty list of timings is treated like none at all, so no empty sidecar is written.
    const bool hasWords = audio.wordTimings && !audio.wordTimings->empty();
    if (hasWords) {
        if (!writeAtomically(sidecar, encodeWords(*audio.wordTimings), &error)) {
            return std::unexpected(Error{error});
        }
    } else {
        // Removes the sidecar of an earlier clip with the same key. Left behind, it would make
        // rebuildFromClips mark the new clip as having words that belong to the old audio.
        QFile::remove(sidecar);
    }
    const QDateTime now = m_clock();
    Entry entry;
    entry.fileExtension = extension;
    // Counts the audio only; sidecars do not enter the sizes that usage and enforceCap work with.
    entry.bytes = audio.data.size();
    entry.characters = request.characterCount();
    entry.provider = voice_provider_id::rawValue(request.provider);
    entry.voiceId = request.voiceId;
    entry.model = model;
    entry.duration = duration;
    entry.createdAt = now;
    // Storing counts as playing, so a new clip starts at the recent end of the eviction order.
    entry.lastPlayedAt = now;
    if (hasWords) {
        entry.hasWords = true;
    }
    auto written = mutateIndex(
        projectId, [&](std::map<QString, Entry>& entries) { entries[key.value()] = entry; });
    if (!written) {
        return std::unexpected(written.error());
    }
    // This may have been the project's first clip, so the list of ids has to be scanned again.
    m_knownProjects.reset();
    return url;
}

void VoiceCache::setDuration(const VoiceCacheKey& key, const QString& projectId, double duration) {
    std::lock_guard lock(m_mutex);
    (void)mutateIndex(projectId, [&](std::map<QString, Entry>& entries) {
        // An unknown key changes nothing; no entry is created for it.
        if (const auto it = entries.find(key.value()); it != entries.end()) {
            it->second.duration = duration;
        }
    });
}

void VoiceCache::markPlayed(const VoiceCacheKey& key, const QString& projectId) {
    std::lock_guard lock(m_mutex);
    const QDateTime now = m_clock();
    (void)mutateIndex(projectId, [&](std::map<QString, Entry>& entries) {
        // This date decides the eviction order in enforceCap. Lookups do not touch it, so a clip
        // that is played without this call ages as if unused.
        if (const auto it = entries.find(key.value()); it != entries.end()) {
            it->second.lastPlayedAt = now;
        }
    });
}

// Adds up the sizes recorded in the indexes, not those on disk. Rows come largest first, and
// projects of equal size stay in id order because the sort is stable.
std::vector<VoiceCache::ProjectUsage> VoiceCache::usage() {
    std::lock_guard lock(m_mutex);
    std::vector<ProjectUsage> rows;
    for (const QString& id : projectIdsLocked()) {
        ProjectUsage row{id, 0, 0};
        for (const auto& [key, entry] : entriesLocked(id)) {
            row.bytes += entry.bytes;
            ++row.lineCount;
        }
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ProjectUsage& a, const ProjectUsage& b) {
        return a.bytes > b.bytes;
    });
    return rows;
}

std::int64_t VoiceCache::totalBytes() {
    std::int64_t total = 0;
    for (const ProjectUsage& row : usage()) {
        total += row.bytes;
    }
    return total;
}

// Deletes the least recently played clips across projects until the recorded total fits the cap,
// and returns how many were evicted. With a cap of 100 and clips of 60, 30 and 50 from oldest to
// newest, the total of 140 drops to 80 after the first, and the result is 1.
std::int64_t VoiceCache::enforceCap(std::int64_t capBytes,
                                    const std::optional<QString>& protecting) {
    std::lock_guard lock(m_mutex);
    const std::int64_t total = totalBytes();
    if (total <= capBytes) {
        return 0;
    }
    struct Candidate {
        QString pid;
        QString key;
        Entry entry;
    };
    std::vector<Candidate> candidates;
    for (const QString& id : projectIdsLocked()) {
        // The protected project still counts towards the total, so the cache can stay above the
        // cap when that project alone exceeds it.
        if (protecting && id == *protecting) {
            continue;
        }
        for (const auto& [key, entry] : entriesLocked(id)) {
            candidates.push_back({id, key, entry});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         return a.entry.lastPlayedAt < b.entry.lastPlayedAt;
                     });
    std::int64_t remaining = total;
    std::int64_t evicted = 0;
    // Files go first, in eviction order; each project's index is then rewritten once.
    std::map<QString, std::vector<QString>> gone;
    for (const Candidate& candidate : candidates) {
        if (remaining <= capBytes) {
            break;
        }
        const QString clip = clipPath(candidate.pid, candidate.key, candidate.entry.fileExtension);
        QFile::remove(clip);
        QFile::remove(wordsPath(candidate.pid, candidate.key));
        // Only a clip that is really gone lowers the total; if deleting fails, the loop goes on to
        // the next candidate to free the space.
        if (!exists(clip)) {
            remaining -= candidate.entry.bytes;
        }
        gone[candidate.pid].push_back(candidate.key);
        ++evicted;
    }
    for (const auto& [pid, keys] : gone) {
        (void)mutateIndex(pid, [&keys](std::map<QString, Entry>& entries) {
            for (const QString& key : keys) {
                entries.erase(key);
            }
        });
    }
    return evicted;
}

// Takes the entry out of the index before deleting the files. Returns true only when the key had
// an entry and its clip no longer exists afterwards.
bool VoiceCache::removeLocked(const QString& key, const QString& projectId) {
    std::optional<Entry> removed;
    (void)mutateIndex(projectId, [&](std::map<QString, Entry>& entries) {
        if (const auto it = entries.find(key); it != entries.end()) {
            // Copied before the erase, because the clip's path depends on the extension recorded
            // in the entry.
            removed = it->second;
            entries.erase(it);
        }
    });
    if (!removed) {
        return false;
    }
    const QString clip = clipPath(projectId, key, removed->fileExtension);
    QFile::remove(clip);
    QFile::remove(wordsPath(projectId, key));
    return !exists(clip);
}

void VoiceCache::remove(const VoiceCacheKey& key, const QString& projectId) {
    std::lock_guard lock(m_mutex);
    removeLocked(key.value(), projectId);
}

// Brings indexes and folders into line in both directions: entries without a clip are dropped,
// then files without an entry are deleted. The result counts the dropped entries only.
std::int64_t VoiceCache::pruneMissing() {
    std::lock_guard lock(m_mutex);
    static const QRegularExpression fileName(
        QStringLiteral("^([0-9a-f]{64})\\.(mp3|wav|ogg|opus|flac|m4a|aac|words\\.json)$"));
    std::int64_t count = 0;
    for (const QString& id : projectIdsLocked()) {
        const std::map<QString, Entry> entries = entriesLocked(id);
        std::vector<QString> missing;
        for (const auto& [key, entry] : entries) {
            if (!exists(clipPath(id, key, entry.fileExtension))) {
                missing.push_back(key);
            }
        }
        if (!missing.empty()) {
            (void)mutateIndex(id, [&](std::map<QString, Entry>& edited) {
                for (const QString& key : missing) {
                    edited.erase(key);
                }
            });
            count += qsizetype(missing.size());
        }
        // Clip files and sidecars that no entry names (left by a failed store or an earlier
        // extension) take space that usage never shows: they go.
        const std::map<QString, Entry> kept = entriesLocked(id);
        const QFileInfoList files = QDir(folderPath(id)).entryInfoList(QDir::Files | QDir::Hidden);
        for (const QFileInfo& file : files) {
            const auto match = fileName.match(file.fileName());
            if (!match.hasMatch()) {
                continue;
            }
            const auto it = kept.find(match.captured(1));
            const QString ext = match.captured(2);
            // A sidecar needs an entry with hasWords set, and a clip needs the entry's own
            // extension. If a key was stored as mp3 and later as wav, the entry says wav and the
            // mp3 file is deleted.
            const bool named = it != kept.end() && (ext == QLatin1String("words.json")
                                                        ? it->second.hasWords.value_or(false)
                                                        : it->second.fileExtension == ext);
            if (!named) {
                QFile::remove(file.absoluteFilePath());
            }
        }
    }
    return count;
}

void VoiceCache::removeProject(const QString& projectId) {
    std::lock_guard lock(m_mutex);
    QDir(folderPath(projectId)).removeRecursively();
    // projectIdsLocked also lists the ids in m_indexes, so a leftover cached index would bring the
    // removed project back into the list.
    m_indexes.erase(projectId);
    m_knownProjects.reset();
}

void VoiceCache::removeAll() {
    std::lock_guard lock(m_mutex);
    // The tag file goes with the root; the next store creates both again through ensureRoot.
    QDir(m_root).removeRecursively();
    m_indexes.clear();
    m_knownProjects.reset();
}

}  // namespace vivevod

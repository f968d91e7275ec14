#pragma once

#include "SynthesisRequest.h"
#include "SynthesizedAudio.h"
#include "VoiceCacheKey.h"
#include "WordTiming.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vivevod {

// The on-disk store of synthesised clips, one folder per project below a root:
//
//   <root>/<folder>/index.json            map from key value to Entry (compact, sorted keys,
//                                         dates in ISO 8601 with whole seconds, UTC)
//   <root>/<folder>/.project-id           the project id, exactly as given
//   <root>/<folder>/<key>.<ext>           one clip
//   <root>/<folder>/<key>.words.json      its word timings, when it has any
//
// Lookups search the reading project first, then every other project. Clips are evicted least
// recently played first beyond a byte cap, sparing one protected project.
//
// There is one cache object per root in the process (forRoot()); its operations run one at a
// time under its own mutex, so callers on any thread wait for their turn. Other processes (or a
// second application instance) are seen through the files: a project's index is read again when
// the file changed (its inode or modification time), and every index write takes the project's
// lock file, reads the index from disk and applies its change to what it read, so concurrent
// writers merge instead of overwriting each other.
//
// An index that cannot be read is moved aside ("index.json.unreadable") and rebuilt from the
// clip files in the folder, so its clips stay usable. The root carries a CACHEDIR.TAG, which
// backup tools skip, when the cache created it.
class VoiceCache {
  public:
    using Clock = std::function<QDateTime()>;

    struct Entry {
        QString fileExtension;  // one of the known audio extensions
        std::int64_t bytes = 0;
        std::int64_t characters = 0;  // UTF-16 length of the spoken text
        QString provider;
        QString voiceId;
        QString model;
        double duration = 0;  // seconds
        QDateTime createdAt;
        QDateTime lastPlayedAt;
        std::optional<bool> hasWords;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Hit {
        QString url;  // absolute path of the clip
        Entry entry;
        QString projectId;
        std::optional<std::vector<WordTiming>> words;

        friend bool operator==(const Hit&, const Hit&) = default;
    };

    struct ProjectUsage {
        QString projectId;
        std::int64_t bytes = 0;
        std::int64_t lineCount = 0;

        friend bool operator==(const ProjectUsage&, const ProjectUsage&) = default;
    };

    struct Error {
        QString message;
    };

    // The cache object of `root` (made on first use; the clock of the first caller holds).
    static std::shared_ptr<VoiceCache> forRoot(const QString& root, Clock clock);
    // The user's data folder (the temporary folder when none is known) / appFolder / "voice".
    static QString defaultRoot(const QString& appFolder);
    // The project id itself when it is made only of letters, marks, digits, "-" and "_";
    // otherwise its sanitised form, "-" and the first 4 bytes of its SHA-256 in hexadecimal.
    static QString folderName(const QString& projectId);
    // The extension itself when it is one of mp3, wav, ogg, opus, flac, m4a, aac; else "mp3".
    static QString safeExtension(const QString& extension);

    const QString& root() const { return m_root; }

    std::optional<Hit> lookup(const VoiceCacheKey& key, const QString& projectId);
    bool contains(const VoiceCacheKey& key, const QString& projectId);
    std::optional<Hit> lookupInProject(const VoiceCacheKey& key, const QString& projectId);
    // Writes the clip, its word timings and its index entry; the clip's path.
    std::expected<QString, Error> store(const SynthesizedAudio& audio, const VoiceCacheKey& key,
                                        const SynthesisRequest& request, const QString& model,
                                        double duration, const QString& projectId);
    void setDuration(const VoiceCacheKey& key, const QString& projectId, double duration);
    void markPlayed(const VoiceCacheKey& key, const QString& projectId);
    // One row per known project, largest first (equal sizes by id).
    std::vector<ProjectUsage> usage();
    std::int64_t totalBytes();
    // Evicts least recently played clips of the unprotected projects while the total exceeds
    // the cap; only bytes whose file really went count against the total. The clips evicted.
    std::int64_t enforceCap(std::int64_t capBytes, const std::optional<QString>& protecting);
    // Drops entries whose clip file is gone and deletes clip files that no entry names. The
    // entries dropped.
    std::int64_t pruneMissing();
    void removeProject(const QString& projectId);
    void removeAll();
    void remove(const VoiceCacheKey& key, const QString& projectId);

    // The known projects, ascending.
    std::vector<QString> projectIds();
    std::map<QString, Entry> entries(const QString& projectId);

    VoiceCache(const VoiceCache&) = delete;
    VoiceCache& operator=(const VoiceCache&) = delete;

  private:
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t size = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    struct Index {
        std::map<QString, Entry> entries;
        std::optional<Stamp> stamp;
    };

    VoiceCache(QString root, Clock clock);

    QString folderPath(const QString& projectId) const;
    QString clipPath(const QString& projectId, const QString& key, const QString& ext) const;
    QString wordsPath(const QString& projectId, const QString& key) const;
    std::optional<Stamp> indexStamp(const QString& projectId) const;

    std::expected<void, Error> ensureRoot();
    std::vector<QString> projectIdsLocked();
    // `lockHeld`: the caller holds the project's lock file.
    std::map<QString, Entry> entriesLocked(const QString& projectId, bool lockHeld = false);
    std::map<QString, Entry> rebuildFromClips(const QString& projectId) const;
    std::expected<void, Error> mutateIndex(
        const QString& projectId, const std::function<void(std::map<QString, Entry>&)>& body);
    std::optional<Hit> lookupInProjectLocked(const QString& key, const QString& projectId);
    // Removes one entry and its files; true when its clip file is gone afterwards.
    bool removeLocked(const QString& key, const QString& projectId);

    const QString m_root;
    const Clock m_clock;
    std::recursive_mutex m_mutex;
    std::map<QString, Index> m_indexes;
    std::optional<std::vector<QString>> m_knownProjects;
};

}  // namespace vivevod

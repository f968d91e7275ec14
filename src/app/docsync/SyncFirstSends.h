#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vivevod {

class UserDefaults;

// The files of one account bound automatically whose first version is not queued yet, with
// what the failed binds of each left: kept from before the binding until that version is queued,
// so that a launch after a quit or a crash binds and sends them with no other save, and so that
// a binding that keeps failing backs off and gives up as a failed send does, across launches.
//
// In the user defaults under key(scope) ("vivevod.sync.pendingFirstSends." + the account scope's
// SHA-256 in hex), one object {path: entry}; the paths are this computer's (links resolved,
// standardized). The older list of every account (an array of paths under legacyKey) is moved
// into the list of the first account that reads it. At most maxEntries files: what a list holds
// beyond them, and every entry set aside, goes to setAsideKey(scope) ({path: why}, at most
// maxEntries too), never back to the list; a value that is no list at all goes whole to
// key(scope) + ".unreadable". Each change is one write, whatever it touches.
//
// Without user defaults or an account, the entries live in memory only. Main thread (the user
// defaults are).
class SyncFirstSends {
  public:
    struct Entry {
        std::int64_t failures = 0;  // failed binds since the file was put on the list
        std::optional<QDateTime> firstFailedAt;
        std::optional<QDateTime> retryAt;  // none: due now
        QString error;                     // the last failure's
        // The last bind got no answer from the service: it goes as soon as the service answers.
        bool unreachable = false;
        // Given up after a day of failures: not bound again until the file is saved again.
        bool stopped = false;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr const char* legacyKey = "vivevod.sync.pendingFirstSends";
    static constexpr std::size_t maxEntries = 1000;
    // The most failures an entry read back counts (a day of back-off holds far fewer).
    static constexpr std::int64_t maxFailures = 1'000'000;
    static QString key(const QString& scope);
    static QString setAsideKey(const QString& scope);

    // Reads the account's list (moving the older list into it first, and anything beyond
    // maxEntries aside).
    SyncFirstSends(UserDefaults* defaults, std::optional<QString> scope);

    UserDefaults* defaults() const { return m_defaults; }
    const std::optional<QString>& scope() const { return m_scope; }
    const std::map<QString, Entry>& entries() const { return m_entries; }
    const Entry* find(const QString& path) const;

    // Puts or replaces the entry of `path`.
    void put(const QString& path, Entry entry);
    // Takes `paths` off the list.
    void remove(const std::vector<QString>& paths) { drop(paths, {}); }
    // Takes `letGo` off the list, and `setAside` too, kept aside with why.
    void drop(const std::vector<QString>& letGo,
              const std::vector<std::pair<QString, QString>>& setAside);
    // Every entry whose last bind found the service unreachable is due now; how many.
    int makeUnreachableDue();

  private:
    void write();
    // Keeps `pathsAndWhy` aside, as many as the aside list takes; how many it took.
    std::size_t keepAside(const std::vector<std::pair<QString, QString>>& pathsAndWhy);

    UserDefaults* m_defaults = nullptr;
    std::optional<QString> m_scope;
    std::map<QString, Entry> m_entries;
};

}  // namespace vivevod

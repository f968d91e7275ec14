/*
 * Holds one account's waiting files in an in-memory map and mirrors it in the user defaults as one
 * JSON object. The constructor fills the map from the account's own list, then from the shared
 * older one, and stores the result only if something had to change. Later edits go to the map
 * first and then through write(), which stores the whole map again. Paths that don't fit, or leave
 * with a reason, go through keepAside() before the list is stored without them.
 */
#include "docsync/SyncFirstSends.h"

#include "docsync/DocSyncLogging.h"

#include "json/JSONValue.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// A missing name, another type or an unusable number gives none, so one damaged field costs only
// itself. A double loses its fraction toward zero: 3.7 reads as 3.
std::optional<std::int64_t> integer(const JSONValue::Object& object, const char* name) {
    const auto found = object.find(QString::fromLatin1(name));
    if (found == object.end()) {
        return std::nullopt;
    }
    if (const std::int64_t* value = found->second.asInt()) {
        return *value;
    }
    // A number no save writes (not finite, or past what a double holds exactly) is none: it
    // would not even convert.
    if (const double* value = found->second.asDouble();
        value && std::isfinite(*value) && std::abs(*value) < 9.0e15) {
        return std::int64_t(*value);
    }
    return std::nullopt;
}

std::optional<QDateTime> date(const JSONValue::Object& object, const char* name) {
    const auto ms = integer(object, name);
    if (!ms) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(*ms, QTimeZone::utc());
}

// Only a stored true counts. A missing name or another type reads as false, so entryToJson() can
// leave false out.
bool flag(const JSONValue::Object& object, const char* name) {
    const auto found = object.find(QString::fromLatin1(name));
    return found != object.end() && found->second.asBool() && *found->second.asBool();
}

// What an entry of the list holds; an entry that is not an object counts as a fresh one (the
// file is bound again, which is what the list is for).
SyncFirstSends::Entry entryFromJson(const JSONValue& value) {
    SyncFirstSends::Entry entry;
    const JSONValue::Object* object = value.asObject();
    if (!object) {
        return entry;
    }
    // Counted once a failure, never near the top of its range.
    entry.failures = std::clamp<std::int64_t>(integer(*object, "failures").value_or(0), 0,
                                              SyncFirstSends::maxFailures);
    entry.firstFailedAt = date(*object, "firstFailedAt");
    entry.retryAt = date(*object, "retryAt");
    if (const auto found = object->find(QStringLiteral("error")); found != object->end()) {
        if (const QString* text = found->second.asString()) {
            entry.error = *text;
        }
    }
    entry.unreachable = flag(*object, "unreachable");
    entry.stopped = flag(*object, "stopped");
    return entry;
}

// Fields at their default are left out: a fresh entry is stored as {} and entryFromJson() turns it
// back into an equal one. A new field needs a line in both functions, or it is lost at the next
// launch.
JSONValue entryToJson(const SyncFirstSends::Entry& entry) {
    JSONValue::Object object;
    if (entry.failures > 0) {
        object[QStringLiteral("failures")] = JSONValue(entry.failures);
    }
    if (entry.firstFailedAt) {
        object[QStringLiteral("firstFailedAt")] =
            JSONValue(std::int64_t(entry.firstFailedAt->toMSecsSinceEpoch()));
    }
    if (entry.retryAt) {
        object[QStringLiteral("retryAt")] =
            JSONValue(std::int64_t(entry.retryAt->toMSecsSinceEpoch()));
    }
    if (!entry.error.isEmpty()) {
        object[QStringLiteral("error")] = JSONValue(entry.error);
    }
    if (entry.unreachable) {
        object[QStringLiteral("unreachable")] = JSONValue(true);
    }
    if (entry.stopped) {
        object[QStringLiteral("stopped")] = JSONValue(true);
    }
    return JSONValue(std::move(object));
}

}  // namespace

QString SyncFirstSends::key(const QString& scope) {
    return QString::fromLatin1(legacyKey) + u'.' +
           QString::fromLatin1(
               QCryptographicHash::hash(scope.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString SyncFirstSends::setAsideKey(const QString& scope) {
    return key(scope) + QStringLiteral(".setAside");
}

SyncFirstSends::SyncFirstSends(UserDefaults* defaults, std::optional<QString> scope)
    : m_defaults(defaults), m_scope(std::move(scope)) {
    if (!m_defaults || !m_scope) {
        return;
    }
    std::vector<std::pair<QString, QString>> beyond;
    bool changed = false;
    if (const auto stored = m_defaults->objectForKey(key(*m_scope))) {
        if (const JSONValue::Object* object = stored->asObject()) {
            for (const auto& [path, value] : *object) {
                // With 1,003 stored paths, the first 1,000 read stay and the other 3 go to
                // `beyond`.
                if (m_entries.size() < maxEntries) {
                    m_entries.emplace(path, entryFromJson(value));
                } else {
                    beyond.emplace_back(path, QStringLiteral("beyond the list's length"));
                }
            }
        } else {
            // Kept as it was, out of the way, so that nothing of it is lost.
            qCWarning(lcSyncCoordinator, "the list of scripts to bind does not read; set aside");
            // The copy has to come first: write() at the end replaces the value under key(), or
            // removes it when there are no entries.
            m_defaults->setValue(key(*m_scope) + QStringLiteral(".unreadable"), *stored);
            changed = true;
        }
    }
    // The one list every account shared, read once into this account's.
    const QString legacy = QString::fromLatin1(legacyKey);
    if (m_defaults->objectForKey(legacy)) {
        for (const QString& path :
             m_defaults->stringArrayForKey(legacy).value_or(std::vector<QString>{})) {
            // The account's own entry wins over the older list's bare path, so its failure count
            // and retry time survive the move. This also skips a path the older list holds twice.
            if (m_entries.contains(path)) {
                continue;
            }
            if (m_entries.size() < maxEntries) {
                m_entries.emplace(path, Entry{});
            } else {
                beyond.emplace_back(path, QStringLiteral("beyond the list's length"));
            }
        }
        m_defaults->removeObject(legacy);
        changed = true;
    }
    if (!beyond.empty()) {
        const std::size_t kept = keepAside(beyond);
        qCWarning(lcSyncCoordinator,
                  "the list of scripts to bind holds %lld more than %lld: %lld kept aside, %lld "
                  "dropped",
                  static_cast<long long>(beyond.size()), static_cast<long long>(maxEntries),
                  static_cast<long long>(kept), static_cast<long long>(beyond.size() - kept));
        changed = true;
    }
    // A list that read without any of these cases is not stored again, so an ordinary launch
    // writes nothing.
    if (changed) {
        write();
    }
}

// The pointer refers into the map: it stays valid while other paths come and go, and ends when
// this path is dropped.
const SyncFirstSends::Entry* SyncFirstSends::find(const QString& path) const {
    const auto found = m_entries.find(path);
    return found == m_entries.end() ? nullptr : &found->second;
}

// An equal entry costs no write. The limit applies to new paths only: with 1,000 entries an
// existing one can still be replaced, while a new path is turned away with a warning.
void SyncFirstSends::put(const QString& path, Entry entry) {
    const auto found = m_entries.find(path);
    if (found != m_entries.end() && found->second == entry) {
        return;
    }
    if (found == m_entries.end() && m_entries.size() >= maxEntries) {
        qCWarning(lcSyncCoordinator, "the list of scripts to bind is full; not kept for later");
        return;
    }
    m_entries.insert_or_assign(path, std::move(entry));
    write();
}

// A path in both lists is erased and counted once. One in `setAside` goes aside even if the list
// never held it, but only a real removal makes the list be written again.
void SyncFirstSends::drop(const std::vector<QString>& letGo,
                          const std::vector<std::pair<QString, QString>>& setAside) {
    std::size_t removed = 0;
    for (const QString& path : letGo) {
        removed += m_entries.erase(path);
    }
    for (const auto& [path, why] : setAside) {
        removed += m_entries.erase(path);
    }
    if (!setAside.empty()) {
        if (const std::size_t kept = keepAside(setAside); kept < setAside.size()) {
            qCWarning(lcSyncCoordinator,
                      "the scripts set aside are %lld already: %lld more dropped, not kept aside",
                      static_cast<long long>(maxEntries),
                      static_cast<long long>(setAside.size() - kept));
        }
    }
    if (removed > 0) {
        write();
    }
}

// An entry without retryAt is already due, so it is neither touched nor counted. Three unreachable
// entries, one of them stopped and one already due, give 1.
int SyncFirstSends::makeUnreachableDue() {
    int due = 0;
    for (auto& [path, entry] : m_entries) {
        if (entry.unreachable && !entry.stopped && entry.retryAt) {
            entry.retryAt.reset();
            ++due;
        }
    }
    if (due > 0) {
        write();
    }
    return due;
}

std::size_t SyncFirstSends::keepAside(const std::vector<std::pair<QString, QString>>& pathsAndWhy) {
    if (!m_defaults || !m_scope) {
        return pathsAndWhy.size();  // nothing is kept beyond this run, whatever goes aside
    }
    const QString asideKey = setAsideKey(*m_scope);
    JSONValue::Object aside;
    if (const auto stored = m_defaults->objectForKey(asideKey)) {
        if (const JSONValue::Object* object = stored->asObject()) {
            aside = *object;
        }
    }
    std::size_t kept = 0;
    for (const auto& [path, why] : pathsAndWhy) {
        // A full aside list still takes a path it already holds and replaces its reason. A new
        // path is skipped, which the caller sees as the gap between `kept` and the number passed
        // in: with 999 held and 3 new paths, 1 is kept and 2 are dropped.
        if (aside.size() >= maxEntries && !aside.contains(path)) {
            continue;
        }
        aside.insert_or_assign(path, JSONValue(why));
        ++kept;
    }
    m_defaults->setValue(asideKey, JSONValue(std::move(aside)));
    return kept;
}

void SyncFirstSends::write() {
    if (!m_defaults || !m_scope) {
        return;
    }
    // An empty list is stored as no value at all, so the key is gone once nothing waits.
    if (m_entries.empty()) {
        m_defaults->removeObject(key(*m_scope));
        return;
    }
    JSONValue::Object object;
    for (const auto& [path, entry] : m_entries) {
        object.emplace(path, entryToJson(entry));
    }
    m_defaults->setValue(key(*m_scope), JSONValue(std::move(object)));
}

}  // namespace vivevod

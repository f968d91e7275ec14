/*
 * Turns the backend's answer about writing statistics into a state that observers follow through
 * stateChanged(). A refresh decides whether a load is due, load() takes a new generation number
 * and starts run(), and run() publishes the answer only if that number and the account are still
 * current. Loads and resets share the one counter, so whichever came last wins.
 */
#include "streaks/WritingStatsStore.h"

#include "CloudFunctions.h"
#include "streaks/CurrentAccount.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdint>

namespace vivevod {
namespace {

std::int64_t integerOf(const JSONValue::Object& object, const char* key) {
    const auto it = object.find(QString::fromLatin1(key));
    if (it == object.end()) {
        return 0;
    }
    const JSONValue& v = it->second;
    if (const auto* i = v.asInt()) {
        return *i;
    }
    if (const auto* u = v.asUInt()) {
        // Unsigned values above INT64_MAX are capped there instead of turning negative in the
        // conversion.
        return std::int64_t(std::min<std::uint64_t>(*u, std::uint64_t(INT64_MAX)));
    }
    if (const auto* d = v.asDouble()) {
        // Converting a double outside the int64 range is undefined, hence the finite check and a
        // bound just under 2^63 (about 9.22e18). So 2.9 gives 2, while 1e19 gives 0.
        return std::isfinite(*d) && std::abs(*d) < 9.2e18 ? std::int64_t(*d) : 0;
    }
    if (const auto* b = v.asBool()) {
        return *b ? 1 : 0;
    }
    return 0;
}

}  // namespace

WritingStatsStore::Stats WritingStatsStore::Stats::fromJson(const JSONValue& value) {
    Stats stats;
    const JSONValue::Object* object = value.asObject();
    if (object == nullptr) {
        return stats;
    }
    stats.currentStreak = integerOf(*object, "currentStreak");
    stats.longestStreak = integerOf(*object, "longestStreak");
    stats.totalActiveTimeMs = integerOf(*object, "totalActiveTimeMs");
    stats.totalSessions = integerOf(*object, "totalSessions");
    stats.totalWordsWritten = integerOf(*object, "totalWordsWritten");
    const auto date = object->find(QStringLiteral("lastWritingDate"));
    if (date != object->end() && date->second.asString()) {
        stats.lastWritingDate = *date->second.asString();
    }
    return stats;
}

WritingStatsStore::WritingStatsStore(std::function<std::optional<QString>()> currentUid,
                                     QObject* parent)
    : QObject(parent), m_currentUid(currentUid ? std::move(currentUid) : currentAccountUid) {}

WritingStatsStore::~WritingStatsStore() {
    m_runs.end();
}

WritingStatsStore& WritingStatsStore::shared() {
    // The application object is the parent and destroys the store, so the first call belongs after
    // its creation.
    static WritingStatsStore* store = new WritingStatsStore({}, QCoreApplication::instance());
    return *store;
}

void WritingStatsStore::setState(LoadState state) {
    // Kind, figures and error text are all compared, so a reload that brings identical figures
    // emits nothing.
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    emit stateChanged();
}

void WritingStatsStore::refreshForCurrentUser() {
    const std::optional<QString> uid = m_currentUid();
    if (!uid) {
        reset();
        return;
    }
    // An account whose load failed or is still running is loaded again.
    if (m_loadedForUid != uid || m_state.kind != Kind::loaded) {
        load(*uid);
    }
}

void WritingStatsStore::load(const QString& uid) {
    const std::uint64_t generation = ++m_generation;  // cancels the running load
    if (m_state.kind != Kind::loaded) {
        setState({Kind::loading, {}, {}});
    }
    m_loadedForUid = uid;
    run(uid, generation);
}

QCoro::Task<> WritingStatsStore::run(QString uid, std::uint64_t generation) {
    const auto result = co_await m_runs.settle(CloudFunctions::fetchWritingStats(statsDays));
    if (!result || m_generation != generation || m_currentUid() != uid) {
        co_return;
    }
    if (*result) {
        setState({Kind::loaded, Stats::fromJson(**result), {}});
    } else {
        setState({Kind::error, {}, result->error().description});
    }
}

void WritingStatsStore::reset() {
    // An answer still on its way, say for generation 4, finds 5 here and is dropped.
    ++m_generation;
    m_loadedForUid.reset();
    setState({});
}

}  // namespace vivevod

/*
 * Fetches and saves the streak state through coroutines and turns each JSON answer into a State.
 * load() starts run() without waiting for it, while save() hands its outcome to the caller. Both
 * send their backend call through m_runs and, on resuming, check first that the store still lives
 * and then that the answer is still wanted. Each request sent raises the generation counter, which
 * is how the answer to an older load is recognised.
 */
#include "streaks/StreakStateStore.h"

#include "CloudFunctions.h"
#include "streaks/CurrentAccount.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace vivevod {
namespace {

std::optional<std::int64_t> integral(const JSONValue& v) {
    if (const auto* i = v.asInt()) {
        return *i;
    }
    // A number held as a double counts when it is whole: 3.0 gives 3, 3.5 gives none. The bound
    // lies just under 2^63 (about 9.223e18), since casting a double beyond the target's range is
    // undefined.
    if (const auto* d = v.asDouble();
        d && std::isfinite(*d) && std::trunc(*d) == *d && std::abs(*d) < 9.2e18) {
        return std::int64_t(*d);
    }
    return std::nullopt;
}

}  // namespace

StreakStateStore::State StreakStateStore::State::fromJson(const std::optional<JSONValue>& value) {
    State state;
    const JSONValue::Object* object = value ? value->asObject() : nullptr;
    if (object == nullptr) {
        return state;
    }
    const auto member = [object](const char* key) -> const JSONValue* {
        const auto it = object->find(QString::fromLatin1(key));
        return it == object->end() ? nullptr : &it->second;
    };
    const auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        const JSONValue* v = member(key);
        return v ? integral(*v) : std::nullopt;
    };
    const auto text = [&](const char* key) -> std::optional<QString> {
        const JSONValue* v = member(key);
        return v && v->asString() ? std::optional<QString>(*v->asString()) : std::nullopt;
    };
    state.currentStreak = integer("currentStreak").value_or(0);
    state.longestStreak = integer("longestStreak").value_or(0);
    state.freezeCredits = integer("freezeCredits").value_or(0);
    state.goalDaysPerWeek = integer("goalDaysPerWeek");
    if (const JSONValue* days = member("scheduleDays"); days && days->asArray()) {
        std::vector<int> list;
        // The list is taken whole or not at all: [1, "x", 3] leaves scheduleDays unset, while []
        // gives a present but empty list. The range test keeps the narrowing to int exact.
        bool ok = true;
        for (const JSONValue& day : *days->asArray()) {
            const std::optional<std::int64_t> n = integral(day);
            if (!n || *n < INT32_MIN || *n > INT32_MAX) {
                ok = false;
                break;
            }
            list.push_back(int(*n));
        }
        if (ok) {
            state.scheduleDays = std::move(list);
        }
    }
    state.earnbackEligibleUntil = text("earnbackEligibleUntil");
    state.perfectStreakSince = text("perfectStreakSince");
    return state;
}

StreakStateStore::StreakStateStore(std::function<std::optional<QString>()> currentUid,
                                   QObject* parent)
    : QObject(parent), m_currentUid(currentUid ? std::move(currentUid) : currentAccountUid) {}

// Runs before the members are destroyed, so the waiting coroutines are ended while the store is
// still whole.
StreakStateStore::~StreakStateStore() {
    m_runs.end();
}

// The application object owns the store and deletes it, while the static pointer keeps its value:
// call this only during the application's lifetime.
StreakStateStore& StreakStateStore::shared() {
    static StreakStateStore* store = new StreakStateStore({}, QCoreApplication::instance());
    return *store;
}

void StreakStateStore::setState(LoadState state) {
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    emit stateChanged();
}

void StreakStateStore::setSaving(bool saving) {
    if (saving == m_saving) {
        return;
    }
    m_saving = saving;
    emit savingChanged();
}

void StreakStateStore::load() {
    const std::optional<QString> uid = m_currentUid();
    if (!uid) {
        setState({});
        return;
    }
    const std::uint64_t generation = ++m_generation;
    if (m_state.kind != Kind::loaded) {
        setState({Kind::loading, {}, {}});
    }
    run(*uid, generation);
}

// Takes uid by value because the coroutine outlives load()'s local variable once it suspends.
QCoro::Task<> StreakStateStore::run(QString uid, std::uint64_t generation) {
    const auto result = co_await m_runs.settle(CloudFunctions::fetchStreaks());
    // The empty result must be tested first: it means the store has ended its runs, and the tests
    // after it read members.
    if (!result || m_generation != generation || m_currentUid() != uid) {
        co_return;
    }
    if (*result) {
        setState({Kind::loaded, State::fromJson(**result), {}});
    } else {
        setState({Kind::error, {}, result->error().description});
    }
}

QCoro::Task<bool> StreakStateStore::save(std::vector<int> scheduleDays) {
    const std::optional<QString> uid = m_currentUid();
    if (!uid || scheduleDays.empty()) {
        co_return false;
    }
    // A refresh still under way was answered from before this save: its answer is dropped, so
    // that it cannot put the old days back over the saved ones.
    ++m_generation;
    setSaving(true);
    // The goal is the length of the list, so callers pass each day once: {5, 1, 3} goes out as {1,
    // 3, 5} with a goal of 3.
    std::sort(scheduleDays.begin(), scheduleDays.end());
    const int goal = int(scheduleDays.size());
    const auto result =
        co_await m_runs.settle(CloudFunctions::updateStreakGoal(goal, scheduleDays));
    // No member may be touched here, not even to clear the saving flag, as the store is going
    // away.
    if (!result) {
        co_return false;
    }
    // Cleared before the account test, so that a dropped answer still ends the saving state.
    setSaving(false);
    // The answer belongs to the account it was sent for; after a change of account it is dropped.
    if (m_currentUid() != uid) {
        co_return false;
    }
    if (!*result) {
        setState({Kind::error, {}, result->error().description});
        co_return false;
    }
    setState({Kind::loaded, State::fromJson(**result), {}});
    co_return true;
}

}  // namespace vivevod

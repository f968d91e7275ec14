#pragma once

#include "json/JSONValue.h"
#include "platform/RunScope.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

// The writer's streak state as the backend keeps it ("/v1/me/streaks"): the current and longest
// streak, the freezes held, the chosen writing days and two calendar days the backend attaches
// (StreakStateStore::shared()). It computes nothing; it reads the state and writes back only the
// writer's choice of days (the goal is always the number of days chosen). A load's answer is used
// only while the account it was asked for is signed in and no newer load took over; a save's
// answer only while the account it was sent for is still signed in.
//
// Main thread.
class StreakStateStore : public QObject {
    Q_OBJECT
  public:
    struct State {
        std::int64_t currentStreak = 0;
        std::int64_t longestStreak = 0;
        std::int64_t freezeCredits = 0;
        std::optional<std::int64_t> goalDaysPerWeek;
        std::optional<std::vector<int>> scheduleDays;  // 0 = Sunday ... 6 = Saturday
        std::optional<QString> earnbackEligibleUntil;  // "yyyy-MM-dd"
        std::optional<QString> perfectStreakSince;     // "yyyy-MM-dd"
        friend bool operator==(const State&, const State&) = default;
        // Not an object: all zero and none. A missing or mistyped field takes its default alone.
        static State fromJson(const std::optional<JSONValue>& value);
    };
    enum class Kind { idle, loading, loaded, error };
    struct LoadState {
        Kind kind = Kind::idle;
        State state;    // loaded
        QString error;  // error
        friend bool operator==(const LoadState&, const LoadState&) = default;
    };

    explicit StreakStateStore(std::function<std::optional<QString>()> currentUid = {},
                              QObject* parent = nullptr);
    ~StreakStateStore() override;
    static StreakStateStore& shared();

    const LoadState& state() const { return m_state; }
    bool saving() const { return m_saving; }

    // Signed out: idle, no request. Otherwise refreshes (a loaded state stays shown meanwhile).
    void load();
    // False without a signed-in account or with no day; otherwise sends the sorted days and
    // answers whether the backend took them (false when the store goes first).
    QCoro::Task<bool> save(std::vector<int> scheduleDays);

  signals:
    void stateChanged();
    void savingChanged();

  private:
    QCoro::Task<> run(QString uid, std::uint64_t generation);
    void setState(LoadState state);
    void setSaving(bool saving);

    std::function<std::optional<QString>()> m_currentUid;
    LoadState m_state;
    bool m_saving = false;
    std::uint64_t m_generation = 0;
    // The loads and saves waiting on the backend (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod

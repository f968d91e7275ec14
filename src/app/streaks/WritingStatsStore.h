#pragma once

#include "account/WritingStatsSource.h"
#include "json/JSONValue.h"
#include "platform/RunScope.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace vivevod {

// The signed-in writer's writing statistics as the backend reports them
// ("/v1/me/writing-sessions/stats?days=1100"): streaks, total active time, sessions, words and
// the last writing date (WritingStatsStore::shared()). The sign-in observers refresh it and reset
// it at sign-out, the quit resets it, and the start window loads it each time it is shown.
// A refresh of loaded figures keeps showing them until the answer replaces them; an answer is
// used only while the account it was asked for is still signed in and no newer load or reset
// took over.
//
// Main thread.
class WritingStatsStore : public QObject, public WritingStatsSource {
    Q_OBJECT
  public:
    struct Stats {
        std::int64_t currentStreak = 0;
        std::int64_t longestStreak = 0;
        std::int64_t totalActiveTimeMs = 0;
        QString lastWritingDate;
        std::int64_t totalSessions = 0;
        std::int64_t totalWordsWritten = 0;
        friend bool operator==(const Stats&, const Stats&) = default;
        // Missing or mistyped fields read as 0 or ""; fractions are cut, Booleans count 1 or 0.
        static Stats fromJson(const JSONValue& value);
    };
    enum class Kind { idle, loading, loaded, error };
    struct LoadState {
        Kind kind = Kind::idle;
        Stats stats;    // loaded
        QString error;  // error
        friend bool operator==(const LoadState&, const LoadState&) = default;
    };

    static constexpr int statsDays = 1100;

    // `currentUid`: who is signed in (the hosted authentication client's user when unset).
    explicit WritingStatsStore(std::function<std::optional<QString>()> currentUid = {},
                               QObject* parent = nullptr);
    ~WritingStatsStore() override;
    static WritingStatsStore& shared();

    const LoadState& state() const { return m_state; }
    const std::optional<QString>& loadedForUid() const { return m_loadedForUid; }

    void refreshForCurrentUser() override;
    void load(const QString& uid);
    void reset() override;

  signals:
    void stateChanged();

  private:
    QCoro::Task<> run(QString uid, std::uint64_t generation);
    void setState(LoadState state);

    std::function<std::optional<QString>()> m_currentUid;
    LoadState m_state;
    std::optional<QString> m_loadedForUid;
    std::uint64_t m_generation = 0;
    // The loads waiting on the backend (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod

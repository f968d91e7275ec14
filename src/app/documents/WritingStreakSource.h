#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// What the start window's streak card needs of the sign-in state and of the writing statistics
// (the streaks area provides it). Unconnected (no source), the card shows its signed-out face.
// Main thread.
class WritingStreakSource : public QObject {
    Q_OBJECT
  public:
    struct Stats {
        std::int64_t currentStreak = 0;  // days
        std::int64_t longestStreak = 0;  // days
        std::int64_t totalActiveTimeMs = 0;
    };
    enum class LoadKind { idle, loading, loaded, error };
    struct LoadState {
        LoadKind kind = LoadKind::idle;
        Stats stats;  // loaded only
    };

    using QObject::QObject;

    // The sign-in coordinator's state is signed in.
    virtual bool isSignedIn() const = 0;
    virtual LoadState state() const = 0;
    // Starts loading the signed-in user's statistics when there is such a user.
    virtual void refreshStats() = 0;

  signals:
    // The sign-in state or the statistics changed.
    void changed();
    // The writer asked for the manual sign-in token sheet (the account menu's "Enter Sign-In
    // Token…"); the card presents it while its window is the active one.
    void manualTokenEntryRequested();
};

}  // namespace vivevod

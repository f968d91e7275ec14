#pragma once

#include <mutex>

namespace vivevod {

// Marks that the main thread is blocked in one of sync's bounded waits (the quit flush, a
// checkpoint drain that waits). Background work that would hand something to the main thread
// and wait for it, or read state only the main thread keeps current, asks first and skips that
// work while the marker is up. Sections nest. The main thread enters and leaves; any thread
// reads; the lock is held only for the update itself.
class MainThreadBlockade {
  public:
    static MainThreadBlockade& shared();

    void enter();
    void leave();
    bool isBlocked() const;

    // Enters for its lifetime.
    class Section {
      public:
        explicit Section(MainThreadBlockade& blockade) : m_blockade(blockade) { blockade.enter(); }
        ~Section() { m_blockade.leave(); }
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;

      private:
        MainThreadBlockade& m_blockade;
    };

  private:
    mutable std::mutex m_lock;
    int m_depth = 0;
};

}  // namespace vivevod

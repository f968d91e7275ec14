#pragma once

namespace vivevod {

// What the sign-in observers need of the assistant's store of conversation threads (the
// assistant panel area provides it). Unconnected, nothing is reloaded or emptied. Main thread.
class ConversationThreadStore {
  public:
    virtual ~ConversationThreadStore() = default;
    // Starts reloading the threads of the signed-in user from their files; returns at once.
    virtual void loadThreads() = 0;
    // Empties the list of threads and clears the current thread (notifying only on a change).
    virtual void clearThreads() = 0;
};

}  // namespace vivevod

#pragma once

namespace vivevod {

class EditorEngine;

// Counts the characters of the text by authorship and publishes them into the editor
// controller; called with every outline publication. The marks subsystem provides it; without
// one the controller's authorship statistics are left as they are.
class AuthorshipStatsPublisher {
  public:
    virtual ~AuthorshipStatsPublisher() = default;

    virtual void publishAuthorshipStats(EditorEngine& engine) = 0;
};

}  // namespace vivevod

#pragma once

#include <QString>

#include <vector>

namespace vivevod {

// Receives the completion lists that the editor derives from its paragraph digests: the
// character names offered when a cue is typed and the locations offered after a scene-heading
// prefix. The completion engine implements it; each call replaces the previous list.
class CompletionListSink {
  public:
    virtual ~CompletionListSink() = default;
    virtual void setCharacterCues(const std::vector<QString>& cues) = 0;
    virtual void setLocations(const std::vector<QString>& locations) = 0;
};

}  // namespace vivevod

#pragma once

#include "model/CharacterInfo.h"
#include "model/ScriptElement.h"

#include <QString>

#include <chrono>
#include <map>
#include <vector>

namespace vivevod {

// What the sign-in observers need of one of the embedding stores, the scene store or the
// dialogue store (the embeddings area provides them; each derives its own units, scene digests
// or dialogue lines, from the elements). Unconnected, nothing is indexed or cleared. Main thread.
class EmbeddingIndex {
  public:
    virtual ~EmbeddingIndex() = default;
    // Replaces the project's scheduled indexing with one that runs after `delay`.
    virtual void scheduleIndexing(const QString& projectID,
                                  const std::vector<ScriptElement>& elements,
                                  const std::map<QString, CharacterInfo>& characterData,
                                  std::chrono::milliseconds delay) = 0;
    // Clears the in-memory embedding cache.
    virtual void reset() = 0;
};

}  // namespace vivevod

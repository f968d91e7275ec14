#pragma once

#include "SynthesisRequest.h"
#include "VoiceCacheKey.h"
#include "WordTiming.h"
#include "analysis/LineSegmenter.h"

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// One planned line of a read. The four cached fields are set once the line has a clip.
struct PlanItem {
    LineSegmenter::Segment segment;
    SynthesisRequest request;
    VoiceCacheKey key;
    std::optional<QString> cachedURL;  // the clip's path in the clip cache
    std::optional<double> cachedDuration;
    std::optional<QString> cachedProjectId;  // the project folder the clip lies in
    std::optional<std::vector<WordTiming>> cachedWordTimings;

    friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

// The planned lines of one read, in reading order.
struct PlaybackPlan {
    QString projectId;  // the project whose clip folder new clips go to
    std::vector<PlanItem> items;
    std::vector<QString> uncastCharacters;
};

}  // namespace vivevod

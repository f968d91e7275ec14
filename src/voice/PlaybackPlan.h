#pragma once

#include "Casting.h"
#include "SynthesisRequest.h"
#include "VoiceCacheKey.h"
#include "WordTiming.h"
#include "analysis/LineSegmenter.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

class VoiceCache;
class VoiceProvider;

// One planned line of a read. The four cached fields are set once the line has a clip.
struct PlanItem {
    LineSegmenter::Segment segment;
    SynthesisRequest request;
    VoiceCacheKey key;
    std::optional<QString> cachedURL;  // the clip's path in the clip cache
    std::optional<double> cachedDuration;
    std::optional<QString> cachedProjectId;  // the project folder the clip lies in
    std::optional<std::vector<WordTiming>> cachedWordTimings;

    bool isCached() const { return cachedURL.has_value(); }

    friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

// The planned lines of one read, in reading order.
struct PlaybackPlan {
    // What a read costs before it is generated. `cachedCount + newCount == lineCount`;
    // `newCharacters` counts the UTF-16 code units of the texts still to be synthesised.
    struct Estimate {
        std::int64_t lineCount = 0;
        std::int64_t cachedCount = 0;
        std::int64_t newCount = 0;
        std::int64_t newCharacters = 0;

        friend bool operator==(const Estimate&, const Estimate&) = default;
    };

    QString projectId;  // the project whose clip folder new clips go to
    std::vector<PlanItem> items;
    // Characters whose segments have no voice of the plan's provider; distinct, ascending.
    std::vector<QString> uncastCharacters;

    Estimate estimate() const;
    // The items without a clip file, in plan order.
    std::vector<PlanItem> uncachedItems() const;

    friend bool operator==(const PlaybackPlan&, const PlaybackPlan&) = default;
};

// Take numbers chosen for single lines; the whole segment is the key.
using LineSeeds = QHash<LineSegmenter::Segment, std::int64_t>;

// Turns spoken segments into a plan: one synthesis request and clip key per segment that the
// provider can voice, with the cached clip where the clip cache already holds it. Never
// synthesises; of the cache it only looks clips up (one segment after another, in order).
struct PlaybackPlanner {
    PlaybackPlanner() = delete;

    static PlaybackPlan plan(const std::vector<LineSegmenter::Segment>& segments,
                             const Casting& casting, const VoiceProvider& provider,
                             VoiceCache& cache, const QString& projectId,
                             const LineSeeds& lineSeeds = {});

    // Replaces every whole-word, case-insensitive occurrence of each written form by its spoken
    // form, longer written forms first. Both forms are taken literally.
    static QString pronounce(const QString& text, const std::map<QString, QString>& pronunciations);
};

}  // namespace vivevod

#pragma once

#include "assistant/DialogueLine.h"
#include "assistant/StyleVector.h"
#include "embeddings/VoiceDriftFlag.h"

#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

// Finds the dialogue lines that do not sound like their speaker. Only speakers with at least 30
// lines take part, and only when there are two of them or more. Each of their lines of five
// words or more is compared, by style (a scaled distance between StyleVectors) and by meaning
// (cosine distance of embeddings), with its speaker's habits (the style of all its lines, its
// centroid) against the nearest other speaker's, and with the speaker's own lines around it (up
// to three before and three after). The four contrasts are standardised over all examined
// lines; a line whose largest standard score reaches 1.5 is flagged (subtle; 2.0 moderate; 2.5
// strong). Without embeddings the lines are judged by style alone.
//
// Pure; any thread. The lookups are called on the calling thread.
struct VoiceDriftCompute {
    VoiceDriftCompute() = delete;

    static constexpr int minimumLines = 30;
    static constexpr int minimumWords = 5;
    static constexpr int previewCharacters = 140;

    using EmbeddingLookup = std::function<std::optional<std::vector<double>>(const DialogueLine&)>;
    using CentroidLookup = std::function<std::optional<std::vector<double>>(const QString&)>;

    // Flags in order of speaker (first appearance in `lines`), then element index.
    static std::vector<VoiceDriftFlag> compute(const std::vector<DialogueLine>& lines,
                                               const EmbeddingLookup& embedding,
                                               const CentroidLookup& centroid);
    static double styleDistance(const StyleVector& a, const StyleVector& b);
    // 0 when `a` is empty, the lengths differ or a norm is 0.
    static double cosineSimilarity(const std::vector<double>& a, const std::vector<double>& b);
    // Standard scores with the population deviation (divisor 1 when it is 0.0001 or less).
    static std::vector<double> zScores(const std::vector<double>& values);
    static std::optional<VoiceDriftSeverity> severity(double maxScore);
    static QString preview(const QString& text);
};

}  // namespace vivevod

#pragma once

#include "json/JSONValue.h"

#include <QLoggingCategory>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// One answer of the embeddings endpoint: {"embeddings": [[numbers]...], "model", "dim"}.
struct EmbeddingBatch {
    std::vector<std::vector<double>> vectors;  // in the answer's order
    QString model;                             // "unknown" when the answer names none
    int dim = 0;

    // None unless `body` is an object whose "embeddings" is an array of arrays. Entries that are
    // not numbers, and numbers that are not finite, are left out of their vector; the model is
    // "unknown" unless a string is given; the dimension is the given integer, or a finite number
    // cut to an integer, and 0 when it is missing or outside the range of int. With `log`, the
    // reason of a refusal is logged there (names and counts only).
    static std::optional<EmbeddingBatch> parse(const std::optional<JSONValue>& body,
                                               const QLoggingCategory* log);
};

}  // namespace vivevod

#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace vivevod {

// The cosine of the angle between two embeddings: 0 when either is empty, they differ in length,
// or either has no length. Pure; any thread.
inline double cosineSimilarity(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || a.size() != b.size()) {
        return 0;
    }
    double dot = 0;
    double na = 0;
    double nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    const double product = std::sqrt(na) * std::sqrt(nb);
    return product > 0 ? dot / product : 0;
}

}  // namespace vivevod

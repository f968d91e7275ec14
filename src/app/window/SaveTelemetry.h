#pragma once

#include "model/ScriptElement.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <span>
#include <vector>

namespace vivevod {

// The coarse measures of a saved document that the save path reports: bucketed counts and a
// rounded dialogue ratio, never text. Pure functions; any thread.
struct SaveTelemetry {
    SaveTelemetry() = delete;

    static const std::vector<std::int64_t>& sceneBoundaries();      // 1, 5, 20, 60
    static const std::vector<std::int64_t>& wordBoundaries();       // 100 ... 60000
    static const std::vector<std::int64_t>& characterBoundaries();  // 1, 5, 15, 30
    static const std::vector<std::int64_t>& paragraphBoundaries();  // 50 ... 5000

    // "0", "<lo>_<b-1>" for the first boundary b above the count, or "<lo>_plus".
    static QString countBucket(std::int64_t count, std::span<const std::int64_t> boundaries);
    // Maximal runs of non-white-space characters, summed over the elements' contents.
    static std::int64_t wordCount(const std::vector<ScriptElement>& elements);
    // The seven properties of "document:saved".
    static QVariantMap documentSavedProperties(const std::vector<ScriptElement>& elements,
                                               bool hasTitlePage, bool isAutosave);
};

}  // namespace vivevod

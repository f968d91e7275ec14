#pragma once

#include "analysis/ProductionCategory.h"
#include "analysis/Utf16Range.h"

#include <QString>

namespace vivevod {

// One word or phrase of a line that belongs to a production-breakdown category.
struct ProductionMatch {
    Utf16Range range;  // in the line, in UTF-16 units
    ProductionCategory category = ProductionCategory::prop;
    QString text;  // the line's text inside `range`

    friend bool operator==(const ProductionMatch&, const ProductionMatch&) = default;
};

}  // namespace vivevod

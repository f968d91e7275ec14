#pragma once

#include "analysis/ProductionToken.h"

#include <QString>

#include <vector>

namespace vivevod {

// One line of text split into word tokens; an immutable value that may be shared between threads.
struct ProductionTokenizedLine {
    QString text;                         // the untrimmed line that was tokenized
    std::vector<ProductionToken> tokens;  // in text order

    qsizetype tokenCount() const { return qsizetype(tokens.size()); }

    friend bool operator==(const ProductionTokenizedLine&,
                           const ProductionTokenizedLine&) = default;
};

}  // namespace vivevod

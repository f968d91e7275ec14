#pragma once

#include <QtGlobal>

namespace vivevod {

// A stretch of a text given as UTF-16 code units from the start of that text.
struct Utf16Range {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }

    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

}  // namespace vivevod

#pragma once

#include "analysis/StyleCheckCategory.h"
#include "analysis/Utf16Range.h"

#include <QString>

namespace vivevod {

// One finding of the style checker in one paragraph.
struct StyleCheckMatch {
    Utf16Range range;  // in UTF-16 units of the paragraph text the match was found in
    StyleCheckCategory category = StyleCheckCategory::passiveVoice;
    QString reason;  // the sentence shown to the writer

    friend bool operator==(const StyleCheckMatch&, const StyleCheckMatch&) = default;
};

}  // namespace vivevod

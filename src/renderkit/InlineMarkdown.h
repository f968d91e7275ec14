#pragma once

#include "renderkit/StyledText.h"

#include <QString>

namespace vivevod {

// A reader of inline Markdown that keeps every white-space character: CommonMark's inline syntax
// (backslash escapes, entity references, code spans, emphasis and strong emphasis with "*" and
// "_", inline links and images, autolinks) and strikethrough with "~". Block syntax (headings,
// lists, quotes) is not read, line breaks and runs of spaces stay as they are, and raw HTML is
// kept as text. Marks that open nothing stay literal. Never fails; the work grows linearly with
// the text, also for hostile input.
struct InlineMarkdown {
    static StyledText parse(const QString& text);
};

}  // namespace vivevod

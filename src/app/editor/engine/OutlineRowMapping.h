#pragma once

#include "editor/engine/OutlineEntry.h"
#include "editor/engine/PendingDigestEdit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vivevod {

// The location arithmetic of the interim outline refresh: between two publications the
// outline rows are carried through the replacements made since, without re-reading the text.
// Pure functions over the rows and the edit log; measuring the layout is the caller's part.
struct OutlineRowMapping {
    OutlineRowMapping() = delete;

    struct Result {
        // Each row's paragraph location in the current text.
        std::vector<std::int64_t> locations;
        // The first row at or after the earliest edit of the log (rows.size() when none is);
        // every row when the log is empty.
        std::size_t firstAffected = 0;
        // The first affected row that lies past the edited stretch: its measured top gives the
        // vertical shift of every row after it.
        std::optional<std::size_t> anchor;
        // The earliest location of the log and whether any replacement in it held a line feed.
        std::optional<std::int64_t> earliestEdit;
        bool anyNewline = false;
    };

    // `edits` is the whole log since the rows were published, of which the first `reflected`
    // are already reflected in the rows' locations.
    static Result map(const std::vector<OutlineEntry>& rows,
                      std::span<const PendingDigestEdit> edits, std::size_t reflected);

    // The rows moved by a mapping: from the first affected row on, the new locations; the
    // anchor row at `anchorY` and every row after it shifted by as much as the anchor moved;
    // rows before the anchor keep their positions. `changed` tells whether any row differs.
    // Written into `patched` (whatever it held is replaced; its storage is reused).
    static void moved(const std::vector<OutlineEntry>& rows, const Result& mapping, double anchorY,
                      std::vector<OutlineEntry>& patched, bool& changed);

    // The rows after one replacement inside the paragraph at `paragraphLocation` whose height
    // changed by `heightDelta`: rows past the edit shift by its length change, rows below the
    // paragraph by the height change. `changed` tells whether any row differs.
    static std::vector<OutlineEntry> afterInParagraphEdit(const std::vector<OutlineEntry>& rows,
                                                          const PendingDigestEdit& edit,
                                                          std::int64_t paragraphLocation,
                                                          double heightDelta, bool& changed);
};

}  // namespace vivevod

/*
 * Carries published outline rows through later text replacements using only their stored locations
 * and heights. map() shifts each row's location past the records not yet reflected and picks the
 * first affected row and the anchor. The caller measures the anchor's new top and hands it to
 * moved(), which shifts the rows from there on. afterInParagraphEdit() is the short path for one
 * replacement whose paragraph changed height by a known amount. No state is kept between calls.
 */
#include "editor/engine/OutlineRowMapping.h"

#include <algorithm>

namespace vivevod {

OutlineRowMapping::Result OutlineRowMapping::map(const std::vector<OutlineEntry>& rows,
                                                 std::span<const PendingDigestEdit> edits,
                                                 std::size_t reflected) {
    Result result;
    // The whole log is scanned here, reflected records included, because those edits may still
    // have moved rows vertically.
    for (const PendingDigestEdit& e : edits) {
        result.earliestEdit =
            result.earliestEdit ? std::min(*result.earliestEdit, e.location) : e.location;
        result.anyNewline = result.anyNewline || e.containedNewline;
    }
    reflected = std::min(reflected, edits.size());
    const std::span<const PendingDigestEdit> fresh = edits.subspan(reflected);

    // Row locations in the current text: the records the rows do not reflect yet, in order.
    result.locations.reserve(rows.size());
    for (const OutlineEntry& row : rows) {
        std::int64_t location = row.paragraphLocation;
        for (const PendingDigestEdit& e : fresh) {
            // A row inside the replaced stretch keeps its location, while one at its end moves.
            // With 3 units inserted at 40, a row at 40 goes to 43 and a row at 39 stays.
            if (location >= e.location + e.oldLength) {
                location += e.newLength - e.oldLength;
            }
        }
        result.locations.push_back(location);
    }

    result.firstAffected = 0;
    if (result.earliestEdit) {
        result.firstAffected = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Rows before the earliest edit lie before every record, so neither their location nor
            // their top needs another look.
            if (rows[i].paragraphLocation >= *result.earliestEdit) {
                result.firstAffected = i;
                break;
            }
        }
    }
    if (result.firstAffected >= rows.size()) {
        return result;
    }

    // The end of the edited stretch in the current text, over the fresh records.
    std::int64_t boundary = 0;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        std::int64_t end = fresh[i].location + fresh[i].newLength;
        for (std::size_t j = 0; j < i; ++j) {
            if (fresh[j].location + fresh[j].oldLength <= fresh[i].location) {
                end += fresh[j].newLength - fresh[j].oldLength;
            }
        }
        boundary = std::max(boundary, end);
    }
    // If no affected row starts strictly past the boundary, the anchor stays empty and moved()
    // leaves every height as it was.
    for (std::size_t i = result.firstAffected; i < rows.size(); ++i) {
        if (result.locations[i] > boundary) {
            result.anchor = i;
            break;
        }
    }
    return result;
}

void OutlineRowMapping::moved(const std::vector<OutlineEntry>& rows, const Result& mapping,
                              double anchorY, std::vector<OutlineEntry>& patched, bool& changed) {
    changed = false;
    // patched must not be the same vector as rows, since assign cannot take iterators into its own
    // target.
    patched.assign(rows.begin(), rows.end());
    // If the anchor row stood at 300 and now measures 318, dy is 18 and a later row at 500 goes to
    // 518.
    const double dy = mapping.anchor ? anchorY - rows[*mapping.anchor].yPosition : 0.0;
    for (std::size_t i = mapping.firstAffected; i < patched.size(); ++i) {
        OutlineEntry& row = patched[i];
        double y = row.yPosition;
        if (mapping.anchor && i == *mapping.anchor) {
            y = anchorY;
        } else if (mapping.anchor && i > *mapping.anchor) {
            y = row.yPosition + dy;
        }
        if (row.paragraphLocation != mapping.locations[i] || row.yPosition != y) {
            row.paragraphLocation = mapping.locations[i];
            row.yPosition = y;
            changed = true;
        }
    }
}

std::vector<OutlineEntry> OutlineRowMapping::afterInParagraphEdit(
    const std::vector<OutlineEntry>& rows, const PendingDigestEdit& edit,
    std::int64_t paragraphLocation, double heightDelta, bool& changed) {
    changed = false;
    const std::int64_t delta = edit.newLength - edit.oldLength;
    const std::int64_t editEnd = edit.location + edit.oldLength;
    std::vector<OutlineEntry> patched = rows;
    for (OutlineEntry& row : patched) {
        // Replacing 2 units at 10 with 5 gives an edit end of 12 and a delta of 3, so a row at 12
        // moves to 15 and a row at 11 stays.
        const std::int64_t location =
            row.paragraphLocation < editEnd ? row.paragraphLocation : row.paragraphLocation + delta;
        const double y = paragraphLocation < location ? row.yPosition + heightDelta : row.yPosition;
        if (location != row.paragraphLocation || y != row.yPosition) {
            row.paragraphLocation = location;
            row.yPosition = y;
            changed = true;
        }
    }
    return patched;
}

}  // namespace vivevod

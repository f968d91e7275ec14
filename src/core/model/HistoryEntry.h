#pragma once

#include "model/PatchEntry.h"
#include "model/SnapshotEntry.h"

#include <variant>
#include <vector>

namespace vivevod {

// One entry of the project file's "history": a snapshot or a patch. Written as the
// payload's own object; read by its "type" ("snapshot" or "patch", case-sensitive).
class HistoryEntry {
  public:
    enum class Kind { snapshot, patch };

    HistoryEntry(SnapshotEntry entry) : payload_(std::move(entry)) {}
    HistoryEntry(PatchEntry entry) : payload_(std::move(entry)) {}

    Kind kind() const { return payload_.index() == 0 ? Kind::snapshot : Kind::patch; }
    const SnapshotEntry* snapshot() const { return std::get_if<SnapshotEntry>(&payload_); }
    const PatchEntry* patch() const { return std::get_if<PatchEntry>(&payload_); }
    SnapshotEntry* snapshot() { return std::get_if<SnapshotEntry>(&payload_); }
    PatchEntry* patch() { return std::get_if<PatchEntry>(&payload_); }
    const std::variant<SnapshotEntry, PatchEntry>& payload() const { return payload_; }

    // Any other "type" fails with data corrupted at "type":
    // "Unknown history entry kind: <type>". The returned entry is then meaningless.
    static HistoryEntry fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;

  private:
    std::variant<SnapshotEntry, PatchEntry> payload_;
};

// The "history" array; one entry that fails fails the whole list.
std::vector<HistoryEntry> historyEntriesFromJson(json::Ref value, json::DecodeContext& ctx);
void toJson(const std::vector<HistoryEntry>& entries, json::Writer& writer);

}  // namespace vivevod

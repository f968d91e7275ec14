#pragma once

#include "model/PatchEntry.h"
#include "model/SnapshotEntry.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace vivevod {

// One entry of the project file's "history": a snapshot or a patch. Written as the
// payload's own object; read by its "type" ("snapshot" or "patch", case-sensitive).
//
// An entry read from a project file (readStored) may keep the text it was read from instead of
// the payload: the text was checked in full when read, so it decodes without fault when the
// payload is first asked for, and when it is the writer's own form it is written back as it
// stands. Copies share that text and the payload decoded from it.
//
// Thread safety: a value type. Const use from several threads is safe (the first decode of a
// kept text is done once); changing one instance needs exclusive access.
class HistoryEntry {
  public:
    enum class Kind { snapshot, patch };

    HistoryEntry(SnapshotEntry entry) : m_payload(std::move(entry)) {}
    HistoryEntry(PatchEntry entry) : m_payload(std::move(entry)) {}

    Kind kind() const;
    const SnapshotEntry* snapshot() const { return std::get_if<SnapshotEntry>(&payload()); }
    const PatchEntry* patch() const { return std::get_if<PatchEntry>(&payload()); }
    // The mutable forms decode a kept text first and drop it.
    SnapshotEntry* snapshot() { return std::get_if<SnapshotEntry>(&mutablePayload()); }
    PatchEntry* patch() { return std::get_if<PatchEntry>(&mutablePayload()); }
    const std::variant<SnapshotEntry, PatchEntry>& payload() const;

    // True while the entry holds the text it was read from, not yet decoded here.
    bool isStored() const { return m_stored != nullptr; }
    // The length of the kept text, or 0.
    qsizetype storedSize() const;

    // Any other "type" fails with data corrupted at "type":
    // "Unknown history entry kind: <type>". The returned entry is then meaningless.
    // An element kept by the deferral of readStored becomes a stored entry.
    static HistoryEntry fromJson(json::Ref value, json::DecodeContext& ctx);
    // Validates an entry as fromJson reads it, building nothing.
    static void checkJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;

    // For json::Document::parse: checks an element of a "history" array in full (faults
    // land in `ctx`) and returns the note that fromJson turns into a stored entry. `prettyText`
    // tells whether the element's text is the writer's own pretty form of it at `depth`.
    static std::uint8_t checkStored(json::Ref element, int depth, bool prettyText,
                                    json::DecodeContext& ctx);

    friend bool operator==(const HistoryEntry& a, const HistoryEntry& b);

  private:
    struct Stored;

    explicit HistoryEntry(std::shared_ptr<const Stored> stored);
    std::variant<SnapshotEntry, PatchEntry>& mutablePayload();

    std::variant<SnapshotEntry, PatchEntry> m_payload;
    std::shared_ptr<const Stored> m_stored;  // set: m_payload is unused
};

// The "history" array; one entry that fails fails the whole list.
std::vector<HistoryEntry> historyEntriesFromJson(json::Ref value, json::DecodeContext& ctx);
void toJson(const std::vector<HistoryEntry>& entries, json::Writer& writer);

}  // namespace vivevod

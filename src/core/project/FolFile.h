#pragma once

#include "json/JsonRecord.h"
#include "model/CompleteScriptData.h"
#include "model/HistoryEntry.h"
#include "project/FileMetadata.h"
#include "project/FolFileError.h"

#include <QByteArray>

#include <cstdint>
#include <expected>
#include <vector>

namespace vivevod {

// One project file (.fol): the document's current state, its embedded version history, the
// file's own metadata, and every top-level key this build does not know, kept so that a file
// written by a newer build loses nothing when this one saves it.
class FolFile {
  public:
    static constexpr std::int64_t supportedSchemaVersion = 1;

    FolFile(std::int64_t version, CompleteScriptData current, std::vector<HistoryEntry> history,
            FileMetadata metadata);

    // Reads a project file. A file that declares a newer format version is refused before the
    // rest is looked at; anything unreadable is notV1Format. Inputs beyond `limits` (size,
    // nesting) are unreadable too.
    static std::expected<FolFile, FolFileError> decode(const QByteArray& from,
                                                       json::Limits limits = {});
    // UTF-8 JSON, pretty-printed, keys sorted at every depth. Fails only when the value holds
    // something JSON cannot carry (a non-finite number).
    std::expected<QByteArray, json::WriteError> encode() const;

    // The value a save writes: this file's history, metadata (with the new modification time),
    // unknown top-level keys and format version, with `current` replaced. The kept unknown keys
    // of the old current state carry over into the new one unless it sets them itself, so an
    // edit never drops what the file held.
    FolFile replacingCurrent(CompleteScriptData newCurrent, double lastModified) const;

    std::int64_t version() const { return m_version; }

    CompleteScriptData current;
    std::vector<HistoryEntry> history;
    FileMetadata metadata;
    JSONObject unknownFields;

    void toJson(json::Writer& writer) const;
    // In key order, so that the writer need not reorder a large history.
    static constexpr auto jsonFields() {
        return json::fields(json::field("current", &FolFile::current),
                            json::field("history", &FolFile::history),
                            json::field("metadata", &FolFile::metadata),
                            json::field("version", &FolFile::m_version),
                            json::unknownKeys(&FolFile::unknownFields));
    }

  private:
    FolFile() = default;
    // About how many bytes encode() writes.
    qsizetype reserveHint() const;

    std::int64_t m_version = 0;
};

}  // namespace vivevod

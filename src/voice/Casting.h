#pragma once

#include "analysis/LineSegmenter.h"
#include "model/CharacterInfo.h"
#include "model/CompleteScriptData.h"
#include "model/ScriptIndex.h"
#include "model/ScriptMetadata.h"
#include "model/VoiceAssignment.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// Who speaks what in a table read: one voice per character (keyed by canonical name), the
// narrator, the narration scope, the pace, the document's pronunciations, the characters the
// writer reads aloud and the voice tier. The document keeps the same facts in its metadata's
// voice settings and in each character record's voice; the casting is built from them and
// written back into them. A plain value.
struct Casting {
    std::map<QString, VoiceAssignment> characters;
    std::optional<VoiceAssignment> narrator;
    LineSegmenter::Narration narration = LineSegmenter::Narration::full;
    double pace = 1.0;
    std::map<QString, QString> pronunciations;
    std::set<QString> rehearseAs;
    std::optional<QString> tier;

    // From the document: among several keys of one character, the voice of the key that is
    // already canonical wins; missing or unrecognised settings take their defaults.
    static Casting fromDocument(const ScriptMetadata& metadata,
                                const std::map<QString, CharacterInfo>& characterData);
    // Writes the casting into the metadata and the character records: every key takes the voice
    // of its canonical name (or loses its voice), cast names without a record get one, and
    // settings that are all defaults leave no voice settings at all.
    void apply(ScriptMetadata& metadata, std::map<QString, CharacterInfo>& characterData) const;
    // The same for a document's whole state (the project file's current state): its script's
    // metadata and its character records (absent records read as none, and are created when
    // the casting writes any).
    static Casting fromDocument(const CompleteScriptData& document);
    void apply(CompleteScriptData& document) const;
    // The voice of a segment: a line's character's voice, the narrator for everything else.
    std::optional<VoiceAssignment> assignment(const LineSegmenter::Segment& segment) const;
    // The index's speakers without a voice, in the index's order.
    std::vector<QString> uncast(const ScriptIndex& index) const;

    friend bool operator==(const Casting&, const Casting&) = default;
};

}  // namespace vivevod

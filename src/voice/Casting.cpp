/*
 * Converts between the voice facts stored in a document and a Casting. Reading folds the several
 * keys of a character into one canonical name; writing spreads that name's voice over all its keys
 * again. Defaults are left out when writing and filled in when reading. The overloads for a whole
 * document only unpack it and call the other pair.
 */
#include "Casting.h"

#include "analysis/SidesPlanner.h"
#include "text/ScreenplayText.h"

#include <QList>

#include <algorithm>

namespace vivevod {

namespace {

// Compares in composed form, so an E followed by a combining acute accent equals the single letter
// É.
bool plainEqual(const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

}  // namespace

Casting Casting::fromDocument(const ScriptMetadata& metadata,
                              const std::map<QString, CharacterInfo>& characterData) {
    struct Key {
        QString key;
        QString canonical;
    };
    std::vector<Key> keys;
    for (const auto& [key, info] : characterData) {
        keys.push_back({key, SidesPlanner::canonicalName(key)});
    }
    // Puts the keys of one character next to each other, the canonical spelling first and the
    // others in text order, so that the loop below can take the first voice it meets.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (!plainEqual(a.canonical, b.canonical)) {
            return text::composedLess(a.canonical, b.canonical);
        }
        const bool aCanonical = plainEqual(a.key, a.canonical);
        const bool bCanonical = plainEqual(b.key, b.canonical);
        if (aCanonical != bCanonical) {
            return aCanonical;
        }
        return text::composedLess(a.key, b.key);
    });
    Casting casting;
    for (const Key& key : keys) {
        if (casting.characters.contains(key.canonical)) {
            continue;
        }
        // A key without a voice does not claim the name, so when the canonical key has none, the
        // next key of the same character can still supply it.
        if (const auto& voice = characterData.at(key.key).voice) {
            casting.characters[key.canonical] = *voice;
        }
    }
    if (const auto& settings = metadata.voice) {
        casting.narrator = settings->narrator;
        // An unrecognised value reads as full, and since apply() does not write full, it is gone
        // from the document after the next write.
        casting.narration = settings->narration
                                ? LineSegmenter::narrationFromRawValue(*settings->narration)
                                      .value_or(LineSegmenter::Narration::full)
                                : LineSegmenter::Narration::full;
        casting.pace = settings->pace.value_or(1.0);
        casting.pronunciations = settings->pronunciations.value_or(std::map<QString, QString>{});
        if (settings->rehearseAs) {
            for (const QString& name : *settings->rehearseAs) {
                casting.rehearseAs.insert(SidesPlanner::canonicalName(name));
            }
        }
        casting.tier = settings->tier;
    }
    return casting;
}

void Casting::apply(ScriptMetadata& metadata,
                    std::map<QString, CharacterInfo>& characterData) const {
    // Collects the canonical names that an existing record already covers, so the second loop
    // creates records only for cast names that have none.
    std::set<QString> written;
    for (auto& [key, info] : characterData) {
        const QString canonical = SidesPlanner::canonicalName(key);
        const auto it = characters.find(canonical);
        const std::optional<VoiceAssignment> voice =
            it == characters.end() ? std::nullopt : std::optional<VoiceAssignment>(it->second);
        if (voice != info.voice) {
            info.voice = voice;
        }
        if (voice) {
            written.insert(canonical);
        }
    }
    for (const auto& [name, voice] : characters) {
        if (!written.contains(name)) {
            CharacterInfo info;
            info.voice = voice;
            characterData[name] = info;
        }
    }
    // Each field kept in the metadata must be tested here; one left out would be lost whenever the
    // others are at their defaults. The characters are absent because their voices live in the
    // records.
    if (!narrator && narration == LineSegmenter::Narration::full && pace == 1.0 &&
        pronunciations.empty() && rehearseAs.empty() && !tier) {
        metadata.voice.reset();
        return;
    }
    VoiceSettings settings;
    settings.narrator = narrator;
    // Only values that differ from the default are set. The defaults compared here must stay the
    // ones fromDocument() fills in, or a value would change on a round trip.
    if (narration != LineSegmenter::Narration::full) {
        settings.narration = LineSegmenter::rawValue(narration);
    }
    if (pace != 1.0) {
        settings.pace = pace;
    }
    if (!pronunciations.empty()) {
        settings.pronunciations = pronunciations;
    }
    if (!rehearseAs.empty()) {
        // std::set<QString> orders by UTF-16 code unit; the plain order is by code point.
        std::vector<QString> names(rehearseAs.begin(), rehearseAs.end());
        std::sort(names.begin(), names.end(), text::composedLess);
        settings.rehearseAs = names;
    }
    settings.tier = tier;
    metadata.voice = settings;
}

Casting Casting::fromDocument(const CompleteScriptData& document) {
    return fromDocument(document.script.metadata,
                        document.characterData.value_or(std::map<QString, CharacterInfo>{}));
}

void Casting::apply(CompleteScriptData& document) const {
    std::map<QString, CharacterInfo> records =
        document.characterData.value_or(std::map<QString, CharacterInfo>{});
    apply(document.script.metadata, records);
    // A document without character records stays without them when the casting adds none, instead
    // of gaining an empty map.
    if (document.characterData || !records.empty()) {
        document.characterData = std::move(records);
    }
}

std::optional<VoiceAssignment> Casting::assignment(const LineSegmenter::Segment& segment) const {
    // The name is looked up as it stands, so it has to be in canonical form already. An uncast
    // character gives none rather than falling back to the narrator.
    if (segment.kind() == LineSegmenter::Kind::line) {
        const auto it = characters.find(segment.character());
        if (it == characters.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    return narrator;
}

std::vector<QString> Casting::uncast(const ScriptIndex& index) const {
    std::vector<QString> names;
    for (const ScriptIndex::Speaker& speaker : index.characters) {
        if (!characters.contains(speaker.name)) {
            names.push_back(speaker.name);
        }
    }
    return names;
}

}  // namespace vivevod

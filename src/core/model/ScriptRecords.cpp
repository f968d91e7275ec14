// JSON forms of CharacterInfo, ScriptMetadata, Script and CompleteScriptData.
#include "model/CharacterInfo.h"
#include "model/CompleteScriptData.h"
#include "model/Script.h"
#include "model/ScriptMetadata.h"

#include <QUuid>

namespace vivevod {

// ---- CharacterInfo

CharacterInfo CharacterInfo::fromJson(json::Ref value, json::DecodeContext& ctx) {
    // The conversion is driven by the record type's own field table, so a change to the stored
    // keys belongs in that table and not here.
    return json::readRecord<CharacterInfo>(value, ctx);
}

void CharacterInfo::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- ScriptMetadata

ScriptMetadata ScriptMetadata::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<ScriptMetadata>(value, ctx);
}

void ScriptMetadata::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- Script

Script Script::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<Script>(value, ctx);
}

void Script::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// Gives a random UUID as 36 characters, hyphens included and braces left out. Qt writes the hex
// digits in lower case, hence the final upper-casing. Each call gives a new value, so keep the
// result if the id is needed again.
QString Script::newScriptId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// ---- CompleteScriptData

bool CompleteScriptData::isKnownKey(QStringView key) {
    // Asks the same field table that describes the record, so the set of known keys follows the
    // table without a second list to maintain.
    return jsonFields().isKnownKey(key);
}

CompleteScriptData CompleteScriptData::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<CompleteScriptData>(value, ctx);
}

void CompleteScriptData::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

}  // namespace vivevod

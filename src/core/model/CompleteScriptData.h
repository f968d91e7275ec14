#pragma once

#include "json/JSONValue.h"
#include "model/CharacterInfo.h"
#include "model/Script.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace vivevod {

// A document's whole state at one moment: the project file's "current", every
// history snapshot's "data", and the input of the content marker.
struct CompleteScriptData {
    Script script;
    std::optional<std::map<QString, CharacterInfo>> characterData;
    std::optional<QString> logline;
    std::optional<QString> scratchpad;
    std::optional<QString> scriptCredit;
    std::optional<QString> scriptAuthors;
    std::optional<QString> scriptSource;
    std::optional<QString> scriptDraftDate;
    std::optional<QString> scriptRights;
    std::optional<std::int64_t> activeRevisionGeneration;
    // Every stored key that is none of the known keys (those of jsonFields()), with its value;
    // empty when built in memory. Written back beside the known keys; an entry under a known key
    // is never written.
    JSONObject unknownFields;

    static bool isKnownKey(QStringView key);

    static CompleteScriptData fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    static constexpr auto jsonFields() {
        return json::fields(
            json::field("script", &CompleteScriptData::script),
            json::field("characterData", &CompleteScriptData::characterData),
            json::field("logline", &CompleteScriptData::logline),
            json::field("scratchpad", &CompleteScriptData::scratchpad),
            json::field("scriptCredit", &CompleteScriptData::scriptCredit),
            json::field("scriptAuthors", &CompleteScriptData::scriptAuthors),
            json::field("scriptSource", &CompleteScriptData::scriptSource),
            json::field("scriptDraftDate", &CompleteScriptData::scriptDraftDate),
            json::field("scriptRights", &CompleteScriptData::scriptRights),
            json::field("activeRevisionGeneration", &CompleteScriptData::activeRevisionGeneration),
            json::unknownKeys(&CompleteScriptData::unknownFields));
    }

    friend bool operator==(const CompleteScriptData&, const CompleteScriptData&) = default;
};

}  // namespace vivevod

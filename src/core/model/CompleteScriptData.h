#pragma once

#include "json/JSONValue.h"
#include "model/CharacterInfo.h"
#include "model/Script.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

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
    // Every stored key that is none of knownKeys, with its value; empty when built
    // in memory. Written back after the known keys; an entry under a known key is never written.
    JSONObject unknownFields;

    static constexpr std::array<std::string_view, 10> knownKeys = {
        "script",       "characterData",
        "logline",      "scratchpad",
        "scriptCredit", "scriptAuthors",
        "scriptSource", "scriptDraftDate",
        "scriptRights", "activeRevisionGeneration",
    };
    static bool isKnownKey(QStringView key);

    static CompleteScriptData fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;

    friend bool operator==(const CompleteScriptData&, const CompleteScriptData&) = default;
};

}  // namespace vivevod

#pragma once

#include "model/ScriptElement.h"
#include "model/ScriptMetadata.h"

#include <QString>

#include <vector>

namespace vivevod {

// The screenplay itself: its identifier, title page and metadata, and paragraphs.
// All three keys are required on reading; no identifier is generated for a missing one.
struct Script {
    QString id;  // a new script gets a fresh UUID in its standard textual form (newScriptId())
    ScriptMetadata metadata;
    std::vector<ScriptElement> elements;

    static Script fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    static constexpr auto jsonFields() {
        return json::fields(json::field("id", &Script::id),
                            json::field("metadata", &Script::metadata),
                            json::field("elements", &Script::elements));
    }

    // A freshly generated UUID in its standard textual form (upper-case hex, no braces).
    static QString newScriptId();

    friend bool operator==(const Script&, const Script&) = default;
};

}  // namespace vivevod

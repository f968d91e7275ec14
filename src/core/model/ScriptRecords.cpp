// JSON forms of CharacterInfo, ScriptMetadata, Script and CompleteScriptData.
#include "model/CharacterInfo.h"
#include "model/CompleteScriptData.h"
#include "model/JsonFields.h"
#include "model/Script.h"
#include "model/ScriptMetadata.h"

#include <QUuid>

#include <algorithm>

namespace vivevod {

using jsonfields::readOptional;
using jsonfields::readOptionalRecord;
using jsonfields::readRequired;
using jsonfields::write;
using jsonfields::writeOptional;

// ---- CharacterInfo

CharacterInfo CharacterInfo::fromJson(json::Ref value, json::DecodeContext& ctx) {
    CharacterInfo c;
    json::ObjectReader r(value, ctx);
    c.gender = r.optString("gender");
    c.age = r.optString("age");
    c.bio = r.optString("bio");
    c.aliases = readOptional(r, "aliases", jsonfields::readStringList);
    c.highlightColor = r.optString("highlightColor");
    c.dialogueCount = r.optInteger("dialogueCount");
    c.voice = readOptionalRecord<VoiceAssignment>(r, "voice");
    if (ctx.failed()) {
        return CharacterInfo{};
    }
    return c;
}

void CharacterInfo::toJson(json::Writer& w) const {
    w.beginObject();
    writeOptional(w, "gender", gender);
    writeOptional(w, "age", age);
    writeOptional(w, "bio", bio);
    writeOptional(w, "aliases", aliases);
    writeOptional(w, "highlightColor", highlightColor);
    writeOptional(w, "dialogueCount", dialogueCount);
    writeOptional(w, "voice", voice);
    w.endObject();
}

// ---- ScriptMetadata

ScriptMetadata ScriptMetadata::fromJson(json::Ref value, json::DecodeContext& ctx) {
    ScriptMetadata m;
    json::ObjectReader r(value, ctx);
    m.title = r.optString("title");
    m.credit = r.optString("credit");
    m.author = r.optString("author");
    m.source = r.optString("source");
    m.storyBy = r.optString("storyBy");
    m.draftDate = r.optString("draftDate");
    m.rights = r.optString("rights");
    m.contact = r.optString("contact");
    m.dateCreated = r.optNumber("dateCreated");
    m.dateModified = r.optNumber("dateModified");
    m.notes = r.optString("notes");
    m.logline = r.optString("logline");
    m.version = r.optString("version");
    m.copyright = r.optString("copyright");
    m.customFields = readOptional(r, "customFields", jsonfields::readStringMap);
    m.showTitlePageInEditor = r.optBool("showTitlePageInEditor");
    m.production = readOptionalRecord<ProductionSettings>(r, "production");
    m.voice = readOptionalRecord<VoiceSettings>(r, "voice");
    if (ctx.failed()) {
        return ScriptMetadata{};
    }
    return m;
}

void ScriptMetadata::toJson(json::Writer& w) const {
    w.beginObject();
    writeOptional(w, "title", title);
    writeOptional(w, "credit", credit);
    writeOptional(w, "author", author);
    writeOptional(w, "source", source);
    writeOptional(w, "storyBy", storyBy);
    writeOptional(w, "draftDate", draftDate);
    writeOptional(w, "rights", rights);
    writeOptional(w, "contact", contact);
    writeOptional(w, "dateCreated", dateCreated);
    writeOptional(w, "dateModified", dateModified);
    writeOptional(w, "notes", notes);
    writeOptional(w, "logline", logline);
    writeOptional(w, "version", version);
    writeOptional(w, "copyright", copyright);
    writeOptional(w, "customFields", customFields);
    writeOptional(w, "showTitlePageInEditor", showTitlePageInEditor);
    writeOptional(w, "production", production);
    writeOptional(w, "voice", voice);
    w.endObject();
}

// ---- Script

Script Script::fromJson(json::Ref value, json::DecodeContext& ctx) {
    Script s;
    json::ObjectReader r(value, ctx);
    s.id = r.string("id");
    s.metadata = readRequired(r, "metadata", ScriptMetadata::fromJson);
    s.elements = readRequired(r, "elements", scriptElementsFromJson);
    if (ctx.failed()) {
        return Script{};
    }
    return s;
}

void Script::toJson(json::Writer& w) const {
    w.beginObject();
    write(w, "id", id);
    write(w, "metadata", metadata);
    w.key("elements");
    vivevod::toJson(elements, w);
    w.endObject();
}

QString Script::newScriptId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// ---- CompleteScriptData

bool CompleteScriptData::isKnownKey(QStringView key) {
    return std::any_of(knownKeys.begin(), knownKeys.end(), [key](std::string_view known) {
        return key == QLatin1String(known.data(), qsizetype(known.size()));
    });
}

CompleteScriptData CompleteScriptData::fromJson(json::Ref value, json::DecodeContext& ctx) {
    CompleteScriptData d;
    json::ObjectReader r(value, ctx);
    d.script = readRequired(r, "script", Script::fromJson);
    d.characterData = readOptional(r, "characterData", [](json::Ref v, json::DecodeContext& c) {
        return jsonfields::readObject(v, c, CharacterInfo::fromJson);
    });
    d.logline = r.optString("logline");
    d.scratchpad = r.optString("scratchpad");
    d.scriptCredit = r.optString("scriptCredit");
    d.scriptAuthors = r.optString("scriptAuthors");
    d.scriptSource = r.optString("scriptSource");
    d.scriptDraftDate = r.optString("scriptDraftDate");
    d.scriptRights = r.optString("scriptRights");
    d.activeRevisionGeneration = r.optInteger("activeRevisionGeneration");
    if (ctx.failed()) {
        return {};
    }
    d.unknownFields =
        r.unknownFields({knownKeys[0], knownKeys[1], knownKeys[2], knownKeys[3], knownKeys[4],
                         knownKeys[5], knownKeys[6], knownKeys[7], knownKeys[8], knownKeys[9]});
    return d;
}

void CompleteScriptData::toJson(json::Writer& w) const {
    w.beginObject();
    write(w, "script", script);
    if (characterData) {
        w.key("characterData");
        w.beginObject();
        for (const auto& [name, info] : *characterData) {
            w.key(QStringView(name));
            info.toJson(w);
        }
        w.endObject();
    }
    writeOptional(w, "logline", logline);
    writeOptional(w, "scratchpad", scratchpad);
    writeOptional(w, "scriptCredit", scriptCredit);
    writeOptional(w, "scriptAuthors", scriptAuthors);
    writeOptional(w, "scriptSource", scriptSource);
    writeOptional(w, "scriptDraftDate", scriptDraftDate);
    writeOptional(w, "scriptRights", scriptRights);
    writeOptional(w, "activeRevisionGeneration", activeRevisionGeneration);
    // std::map keeps the entries in ascending UTF-16 order, which for keys agrees with
    // code-point order except around surrogates; the writer sorts members by code point anyway.
    for (const auto& [key, value] : unknownFields) {
        if (isKnownKey(key)) {
            continue;
        }
        w.key(QStringView(key));
        value.toJson(w);
    }
    w.endObject();
}

}  // namespace vivevod

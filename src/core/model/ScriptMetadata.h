/*
 * Holds the descriptive data of a script as plain optional members, together with the table that
 * ties each member to its JSON key. Reading and writing go through that table, and equality
 * compares the members directly.
 */
#pragma once

#include "model/ProductionSettings.h"
#include "model/VoiceSettings.h"

#include <QString>

#include <map>
#include <optional>

namespace vivevod {

// Title page and project metadata of a script. Every field optional; nothing is
// normalised, defaulted or migrated. The two dates are carried as numbers, uninterpreted.
struct ScriptMetadata {
    std::optional<QString> title;
    std::optional<QString> credit;
    std::optional<QString> author;
    std::optional<QString> source;
    std::optional<QString> storyBy;
    std::optional<QString> draftDate;
    std::optional<QString> rights;
    std::optional<QString> contact;
    // Equality compares the raw numbers, so two records that both hold NaN here are not equal.
    std::optional<double> dateCreated;
    std::optional<double> dateModified;
    std::optional<QString> notes;
    std::optional<QString> logline;
    std::optional<QString> version;
    std::optional<QString> copyright;
    // An absent map and an empty map are different values and compare as unequal.
    std::optional<std::map<QString, QString>> customFields;
    // Has three states: absent, false and true. Test for presence before reading the value, since
    // an absent setting is not the same as false.
    std::optional<bool> showTitlePageInEditor;
    std::optional<ProductionSettings> production;  // written whenever present, even if empty
    std::optional<VoiceSettings> voice;

    static ScriptMetadata fromJson(json::Ref value, json::DecodeContext& ctx);
    // A non-finite date fails the write (through the writer's error).
    void toJson(json::Writer& writer) const;
    // Each entry pairs a stored key with its member. The bodies of fromJson and toJson add no
    // fields of their own, so a new member needs an entry here as well as its declaration.
    // Changing a key string changes the stored form, while renaming a member does not.
    static constexpr auto jsonFields() {
        return json::fields(
            json::field("title", &ScriptMetadata::title),
            json::field("credit", &ScriptMetadata::credit),
            json::field("author", &ScriptMetadata::author),
            json::field("source", &ScriptMetadata::source),
            json::field("storyBy", &ScriptMetadata::storyBy),
            json::field("draftDate", &ScriptMetadata::draftDate),
            json::field("rights", &ScriptMetadata::rights),
            json::field("contact", &ScriptMetadata::contact),
            json::field("dateCreated", &ScriptMetadata::dateCreated),
            json::field("dateModified", &ScriptMetadata::dateModified),
            json::field("notes", &ScriptMetadata::notes),
            json::field("logline", &ScriptMetadata::logline),
            json::field("version", &ScriptMetadata::version),
            json::field("copyright", &ScriptMetadata::copyright),
            json::field("customFields", &ScriptMetadata::customFields),
            json::field("showTitlePageInEditor", &ScriptMetadata::showTitlePageInEditor),
            json::field("production", &ScriptMetadata::production),
            json::field("voice", &ScriptMetadata::voice));
    }

    friend bool operator==(const ScriptMetadata&, const ScriptMetadata&) = default;
};

}  // namespace vivevod

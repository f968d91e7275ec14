/*
 * Converts title page data both ways through one constant table, which ties each standard metadata
 * field to the key it is exported under and the keys it is read from. Export writes the custom
 * fields first and the standard ones over them. Import picks the standard fields out by their keys
 * and keeps what is left as custom fields.
 */
#include "window/TitlePageMapping.h"

#include <array>
#include <optional>

namespace vivevod {

namespace {

using Field = std::optional<QString> ScriptMetadata::*;

struct StandardField {
    Field field;
    const char* exportKey;
    // Tried in this order, and the first one present wins: with both "author" and "authors" in the
    // map, "author" is taken.
    std::array<const char*, 3> importKeys;  // nullptr-terminated when shorter
};

const std::array<StandardField, 10>& standardFields() {
    static const std::array<StandardField, 10> fields = {{
        {&ScriptMetadata::title, "title", {"title", nullptr, nullptr}},
        {&ScriptMetadata::credit, "credit", {"credit", nullptr, nullptr}},
        {&ScriptMetadata::author, "author", {"author", "authors", nullptr}},
        {&ScriptMetadata::storyBy, "story by", {"storyBy", "story by", nullptr}},
        {&ScriptMetadata::source, "source", {"source", nullptr, nullptr}},
        {&ScriptMetadata::draftDate, "draft date", {"draft date", "draftDate", "draftdate"}},
        {&ScriptMetadata::contact, "contact", {"contact", nullptr, nullptr}},
        {&ScriptMetadata::notes, "notes", {"notes", nullptr, nullptr}},
        {&ScriptMetadata::copyright, "copyright", {"copyright", nullptr, nullptr}},
        {&ScriptMetadata::rights, "rights", {"rights", nullptr, nullptr}},
    }};
    return fields;
}

// Covers every import key of a field, not just the one that matched, so an "authors" entry passed
// over in favour of "author" does not come back as a custom field.
bool isKnownKey(const QString& key) {
    for (const StandardField& f : standardFields()) {
        for (const char* k : f.importKeys) {
            if (k && key == QLatin1String(k)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::map<QString, QString> TitlePageMapping::titlePageDictionary(const ScriptMetadata& from) {
    std::map<QString, QString> out;
    if (from.customFields) {
        for (const auto& [key, value] : *from.customFields) {
            const QString lower = key.toLower();
            if (!lower.isEmpty() && !value.isEmpty()) {
                // Keys that differ only in case fall together here, and the one visited last gives
                // the text.
                out[lower] = value;
            }
        }
    }
    for (const StandardField& f : standardFields()) {
        const std::optional<QString>& value = from.*(f.field);
        if (value && !value->isEmpty()) {
            // An empty standard field does not get this far, so a custom field under the same key
            // keeps its text.
            out[QString::fromLatin1(f.exportKey)] = *value;
        }
    }
    return out;
}

ScriptMetadata TitlePageMapping::scriptMetadata(const std::map<QString, QString>& fromTitlePage) {
    ScriptMetadata metadata;
    for (const StandardField& f : standardFields()) {
        for (const char* k : f.importKeys) {
            if (!k) {
                break;
            }
            if (const auto found = fromTitlePage.find(QString::fromLatin1(k));
                found != fromTitlePage.end()) {
                metadata.*(f.field) = found->second;
                break;
            }
        }
    }
    std::map<QString, QString> custom;
    for (const auto& [key, value] : fromTitlePage) {
        if (!isKnownKey(key) && !value.isEmpty()) {
            custom[key] = value;
        }
    }
    if (!custom.empty()) {
        metadata.customFields = std::move(custom);
    }
    return metadata;
}

}  // namespace vivevod

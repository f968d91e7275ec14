#pragma once

#include "model/ScriptMetadata.h"

#include <QString>

#include <map>

namespace vivevod {

// The title page between ScriptMetadata and the interchange formats: a map from lower-case
// keys ("title", "story by", "draft date", ...) to texts, used by every exporter and filled by
// every importer. Pure functions; any thread.
struct TitlePageMapping {
    TitlePageMapping() = delete;

    // Custom fields first (keys lower-cased, empty keys or values left out), then the ten
    // standard fields that are present and non-empty, replacing a custom field of the same key.
    static std::map<QString, QString> titlePageDictionary(const ScriptMetadata& from);
    // Every field absent but the ten standard ones (first matching import key, empty values
    // taken as they are) and the custom fields (other keys with non-empty values; absent when
    // none remain).
    static ScriptMetadata scriptMetadata(const std::map<QString, QString>& fromTitlePage);
};

}  // namespace vivevod

/*
 * Declares a plain record whose JSON keys are tied to its members in one list, next to the
 * functions that read and write it.
 */
#pragma once

#include "project/SyncBinding.h"

#include <QString>

#include <optional>

namespace vivevod {

// The project file's own identity, times (milliseconds since 1970-01-01T00:00:00Z) and sync link.
struct FileMetadata {
    QString projectId;
    double createdAt = 0;
    double lastModified = 0;
    // Empty when the project has no sync link.
    std::optional<SyncBinding> sync;

    static FileMetadata fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    // A key here is part of the file format; renaming one changes what is written.
    static constexpr auto jsonFields() {
        return json::fields(json::field("projectId", &FileMetadata::projectId),
                            json::field("createdAt", &FileMetadata::createdAt),
                            json::field("lastModified", &FileMetadata::lastModified),
                            json::field("sync", &FileMetadata::sync));
    }
};

}  // namespace vivevod

#pragma once

#include "json/JsonDecoder.h"
#include "json/JsonWriter.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// The sync service environment a synced document belongs to.
enum class SyncEnvironment { dev, prod };

QString rawValue(SyncEnvironment environment);
// Exact, case-sensitive match of "dev" or "prod".
std::optional<SyncEnvironment> syncEnvironmentFromRawValue(const QString& raw);

// A project file's link to its copy in the sync service.
struct SyncBinding {
    QString docId;
    std::int64_t lastSyncedSeq = 0;
    std::optional<QString> lastSyncedVersionId;
    std::optional<QString> lastSyncedContentHash;
    std::optional<SyncEnvironment> environment;

    static SyncBinding fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;

    friend bool operator==(const SyncBinding&, const SyncBinding&) = default;
};

}  // namespace vivevod

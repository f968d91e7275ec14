#pragma once

#include "json/JsonRecord.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// The sync service environment a synced document belongs to.
enum class SyncEnvironment { dev, prod };

QString rawValue(SyncEnvironment environment);
// Exact, case-sensitive match of "dev" or "prod".
std::optional<SyncEnvironment> syncEnvironmentFromRawValue(const QString& raw);

// "dev" or "prod"; any other string fails the reading of the binding that holds it.
template <>
struct json::ValueCodec<SyncEnvironment> {
    static SyncEnvironment read(Ref v, DecodeContext& ctx);
    static void write(Writer& w, SyncEnvironment environment) { w.value(rawValue(environment)); }
};

// A project file's link to its copy in the sync service.
struct SyncBinding {
    QString docId;
    std::int64_t lastSyncedSeq = 0;
    std::optional<QString> lastSyncedVersionId;
    std::optional<QString> lastSyncedContentHash;
    std::optional<SyncEnvironment> environment;
    // Only in a snapshot sealed for the sync service, never in a file on disk: the sequence
    // number of the version the snapshot was written on top of (0 for none), so that a reader can
    // tell an old version passed off as a newer one. Readers that do not know it pass it over,
    // and every binding built from a received snapshot leaves it out.
    std::optional<std::int64_t> parentSeq = std::nullopt;

    static SyncBinding fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    static constexpr auto jsonFields() {
        return json::fields(
            json::field("docId", &SyncBinding::docId),
            json::field("lastSyncedSeq", &SyncBinding::lastSyncedSeq),
            json::field("lastSyncedVersionId", &SyncBinding::lastSyncedVersionId),
            json::field("lastSyncedContentHash", &SyncBinding::lastSyncedContentHash),
            json::field("environment", &SyncBinding::environment),
            json::field("parentSeq", &SyncBinding::parentSeq));
    }

    friend bool operator==(const SyncBinding&, const SyncBinding&) = default;
};

}  // namespace vivevod

#include "project/SyncBinding.h"

namespace vivevod {

QString rawValue(SyncEnvironment environment) {
    return environment == SyncEnvironment::dev ? QStringLiteral("dev") : QStringLiteral("prod");
}

std::optional<SyncEnvironment> syncEnvironmentFromRawValue(const QString& raw) {
    if (raw == QLatin1String("dev")) {
        return SyncEnvironment::dev;
    }
    if (raw == QLatin1String("prod")) {
        return SyncEnvironment::prod;
    }
    return std::nullopt;
}

SyncBinding SyncBinding::fromJson(json::Ref value, json::DecodeContext& ctx) {
    SyncBinding b;
    json::ObjectReader r(value, ctx);
    b.docId = r.string("docId");
    b.lastSyncedSeq = r.integer("lastSyncedSeq");
    b.lastSyncedVersionId = r.optString("lastSyncedVersionId");
    b.lastSyncedContentHash = r.optString("lastSyncedContentHash");
    if (auto raw = r.optString("environment")) {
        b.environment = syncEnvironmentFromRawValue(*raw);
        if (!b.environment) {
            ctx.fail(json::DecodeError::Code::DataCorrupted,
                     QStringLiteral("unknown sync environment"));
        }
    }
    return b;
}

void SyncBinding::toJson(json::Writer& w) const {
    w.beginObject();
    w.key("docId");
    w.value(docId);
    if (environment) {
        w.key("environment");
        w.value(rawValue(*environment));
    }
    if (lastSyncedContentHash) {
        w.key("lastSyncedContentHash");
        w.value(*lastSyncedContentHash);
    }
    w.key("lastSyncedSeq");
    w.value(lastSyncedSeq);
    if (lastSyncedVersionId) {
        w.key("lastSyncedVersionId");
        w.value(*lastSyncedVersionId);
    }
    w.endObject();
}

}  // namespace vivevod

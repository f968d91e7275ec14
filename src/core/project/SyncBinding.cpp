/*
 * Maps the sync environment to and from its JSON string and hands the whole binding to the record
 * templates. Read errors travel in the decode context, so a returned value counts only if the
 * context has not failed.
 */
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

SyncEnvironment json::ValueCodec<SyncEnvironment>::read(Ref v, DecodeContext& ctx) {
    const QString raw = readString(v, ctx);
    // Returning here keeps the string's own error; prod is just a filler.
    if (ctx.failed()) {
        return SyncEnvironment::prod;
    }
    if (const auto environment = syncEnvironmentFromRawValue(raw)) {
        return *environment;
    }
    ctx.failAtParent(DecodeError::Code::DataCorrupted, QStringLiteral("unknown sync environment"));
    return SyncEnvironment::prod;
}

SyncBinding SyncBinding::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<SyncBinding>(value, ctx);
}

void SyncBinding::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

}  // namespace vivevod

#include "project/FileMetadata.h"

namespace vivevod {

FileMetadata FileMetadata::fromJson(json::Ref value, json::DecodeContext& ctx) {
    FileMetadata m;
    json::ObjectReader r(value, ctx);
    m.projectId = r.string("projectId");
    m.createdAt = r.number("createdAt");
    m.lastModified = r.number("lastModified");
    if (json::Ref sync = r.optional("sync"); sync.isValid()) {
        ctx.push("sync");
        m.sync = SyncBinding::fromJson(sync, ctx);
        ctx.pop();
    }
    return m;
}

void FileMetadata::toJson(json::Writer& w) const {
    w.beginObject();
    w.key("createdAt");
    w.value(createdAt);
    w.key("lastModified");
    w.value(lastModified);
    w.key("projectId");
    w.value(projectId);
    if (sync) {
        w.key("sync");
        sync->toJson(w);
    }
    w.endObject();
}

}  // namespace vivevod

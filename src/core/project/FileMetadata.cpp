/*
 * Hands both directions to the shared JSON record templates, with no code per field.
 */
#include "project/FileMetadata.h"

namespace vivevod {

FileMetadata FileMetadata::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<FileMetadata>(value, ctx);
}

void FileMetadata::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

}  // namespace vivevod

// Project file: whatever decodes encodes, and the encoding decodes and encodes to the same bytes.
// History entries, kept as text when read, hold to the eager reading: an entry that does not read
// fails the file, a kept entry decodes to what the eager reading gives, and the file writes the
// same bytes either way.
#include "json/JsonDocument.h"
#include "project/FolFile.h"

#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

using namespace vivevod;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto file = FolFile::decode(bytes);
    if (!file) {
        return 0;
    }
    // The eager reading of the same history.
    const auto doc = json::Document::parse(bytes);
    VIVEVOD_FUZZ_CHECK(doc.has_value());
    json::DecodeContext ctx;
    const std::vector<HistoryEntry> eager =
        historyEntriesFromJson(doc->root().find("history"), ctx);
    VIVEVOD_FUZZ_CHECK(!ctx.failed());
    VIVEVOD_FUZZ_CHECK(eager.size() == file->history.size());
    for (std::size_t i = 0; i < eager.size(); ++i) {
        VIVEVOD_FUZZ_CHECK(file->history[i].kind() == eager[i].kind());
        VIVEVOD_FUZZ_CHECK(file->history[i].payload() == eager[i].payload());
    }

    const auto first = file->encode();
    if (!first) {
        // Only a value JSON cannot carry fails the write; the reader never makes one.
        VIVEVOD_FUZZ_CHECK(false);
    }
    FolFile eagerFile = *file;
    eagerFile.history = eager;
    const auto eagerBytes = eagerFile.encode();
    VIVEVOD_FUZZ_CHECK(eagerBytes.has_value() && *eagerBytes == *first);
    const auto again = FolFile::decode(*first);
    VIVEVOD_FUZZ_CHECK(again.has_value());
    const auto second = again->encode();
    VIVEVOD_FUZZ_CHECK(second.has_value() && *second == *first);
    return 0;
}

// Project file: whatever decodes encodes, and the encoding decodes and encodes to the same bytes.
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
    const auto first = file->encode();
    if (!first) {
        // Only a value JSON cannot carry fails the write; the reader never makes one.
        VIVEVOD_FUZZ_CHECK(false);
    }
    const auto again = FolFile::decode(*first);
    VIVEVOD_FUZZ_CHECK(again.has_value());
    const auto second = again->encode();
    VIVEVOD_FUZZ_CHECK(second.has_value() && *second == *first);
    return 0;
}

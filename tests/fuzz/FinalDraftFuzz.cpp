// Final Draft: whatever the importer reads is written so that it reads back, and from then on the
// trip is exact: what the written document reads as is written as the same document and reads
// back the same. (The first trip may still change a document: a paragraph of a type the reader
// does not know that starts a new page, for one, comes back with a blank paragraph before it, and
// a title page read by its alignments alone comes back field by field, in the writer's shape.)
#include "fdx/FinalDraftExporter.h"
#include "fdx/FinalDraftImporter.h"

#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

using namespace vivevod;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto first = FinalDraftImporter::parseFull(bytes);
    if (!first) {
        return 0;
    }
    const QString written =
        FinalDraftExporter::exportDocument(first->elements, first->metadata, first->production);
    const auto second = FinalDraftImporter::parseFull(written.toUtf8());
    VIVEVOD_FUZZ_CHECK(second.has_value());
    const QString rewritten =
        FinalDraftExporter::exportDocument(second->elements, second->metadata, second->production);
    VIVEVOD_FUZZ_CHECK(rewritten == written);
    const auto third = FinalDraftImporter::parseFull(rewritten.toUtf8());
    VIVEVOD_FUZZ_CHECK(third.has_value());
    VIVEVOD_FUZZ_CHECK(third->elements == second->elements);
    VIVEVOD_FUZZ_CHECK(third->metadata == second->metadata);
    VIVEVOD_FUZZ_CHECK(third->production == second->production);
    return 0;
}

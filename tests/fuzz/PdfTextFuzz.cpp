// The PDF text helper's page reading (vivevod-pdftext), in process: a mutated PDF is opened
// with poppler and its first pages read as the helper reads them. Every input ends with pages or
// none, never a crash; what a page gives survives the helper's protocol unchanged and makes a
// page text the importer can cut into tokens. Inputs are kept small (the fuzzer's -max_len) and
// only the first pages are read, so that an input stays within the fuzzer's time budget; the
// helper process itself has the application's per-page budgets on top.
#include "PopplerPageWords.h"
#include "pdfimport/PDFImporter.h"
#include "platform/PdfPageText.h"
#include "platform/PdfTextProtocol.h"

#include "FuzzCheck.h"

#include <poppler-document.h>
#include <poppler-global.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace vivevod;

namespace {

constexpr int kPagesRead = 4;

void quiet(const std::string&, void*) {}

bool samePage(const PdfPageWords& a, const PdfPageWords& b) {
    if (!(a.mediaBox == b.mediaBox) || a.words.size() != b.words.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.words.size(); ++i) {
        const PdfWord& x = a.words[i];
        const PdfWord& y = b.words[i];
        if (x.text != y.text || x.spaceAfter != y.spaceAfter || x.glyphFonts != y.glyphFonts ||
            x.glyphBoxes.size() != y.glyphBoxes.size()) {
            return false;
        }
        for (std::size_t g = 0; g < x.glyphBoxes.size(); ++g) {
            const PdfRect& p = x.glyphBoxes[g];
            const PdfRect& q = y.glyphBoxes[g];
            // NaN reads back as NaN: compare the bits' meaning, not the values.
            const auto same = [](double u, double v) { return u == v || (u != u && v != v); };
            if (!same(p.x, q.x) || !same(p.y, q.y) || !same(p.width, q.width) ||
                !same(p.height, q.height)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Fontconfig, which poppler starts once for the process, keeps its configuration to the end.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = (poppler::set_debug_error_function(quiet, nullptr), true);
    (void)silenced;
    poppler::byte_array bytes(reinterpret_cast<const char*>(data),
                              reinterpret_cast<const char*>(data) + size);
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&bytes));
    if (!document || document->is_locked()) {
        return 0;
    }
    const int pages = document->pages();
    for (int i = -1; i < pages && i < kPagesRead; ++i) {
        const std::optional<PdfPageWords> page = popplerPageWords(*document, i);
        if (i < 0) {
            VIVEVOD_FUZZ_CHECK(!page);
            continue;
        }
        const auto decoded = pdftext::decodePage(pdftext::encodePage(page));
        VIVEVOD_FUZZ_CHECK(decoded.has_value() && decoded->has_value() == page.has_value());
        if (!page) {
            continue;
        }
        VIVEVOD_FUZZ_CHECK(samePage(**decoded, *page));
        const PdfPageText text(page->words, page->mediaBox);
        (void)PDFImporter::extractTokens(text, true, true);
    }
    return 0;
}

// The PDF text helper's page reading (vivevod-pdftext), in process: a mutated PDF is opened
// with poppler and its first pages read as the helper reads them. Every input ends with pages or
// none, never a crash; the helper's answer for every page is, byte for byte, the one poppler's C++
// layer gives (TextListPageAnswer, the oracle), but for the glyphs it leaves out of a page whose
// text cannot all be read in order; what a page gives survives the helper's protocol
// unchanged and makes a page text the importer can cut into tokens. Inputs are kept small (the
// fuzzer's -max_len) and only the first pages are read, so that an input stays within the fuzzer's
// time budget; the helper process itself has the application's per-page budgets on top.
#include "PopplerPageAnswer.h"
#include "PopplerPageWords.h"
#include "TextListPageAnswer.h"
#include "pdfimport/PDFImporter.h"
#include "platform/PdfPageText.h"
#include "platform/PdfTextProtocol.h"

#include "FuzzCheck.h"

#include <PDFDoc.h>
#include <Stream.h>
#include <goo/GooString.h>
#include <poppler-document.h>
#include <poppler-global.h>

#include <algorithm>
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

// The UTF-8 of a Unicode scalar value.
void appendUtf8(std::uint32_t u, std::string& out) {
    if (u < 0x80) {
        out.push_back(char(u));
    } else if (u < 0x800) {
        out.push_back(char(0xc0 | (u >> 6)));
        out.push_back(char(0x80 | (u & 0x3f)));
    } else if (u < 0x10000) {
        out.push_back(char(0xe0 | (u >> 12)));
        out.push_back(char(0x80 | ((u >> 6) & 0x3f)));
        out.push_back(char(0x80 | (u & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (u >> 18)));
        out.push_back(char(0x80 | ((u >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((u >> 6) & 0x3f)));
        out.push_back(char(0x80 | (u & 0x3f)));
    }
}

// Whether a plain character's UTF-16 written straight (appendPlainUtf16) is the UTF-16 poppler's
// C++ layer makes of its UTF-8 when it is the whole text (a conversion may treat a text's first
// character apart).
bool plainAloneAgrees(std::uint32_t u) {
    std::u16string direct;
    if (!pdftext::appendPlainUtf16(u, direct)) {
        return true;
    }
    std::string utf8;
    appendUtf8(u, utf8);
    const poppler::ustring converted = poppler::ustring::from_utf8(utf8.c_str());
    return direct == std::u16string(converted.begin(), converted.end());
}

// Every plain character's UTF-16 written straight (appendPlainUtf16) is the UTF-16 poppler's C++
// layer makes of its UTF-8, checked over all of Unicode in runs of characters and alone for the
// characters at the edges of the rule; the characters it leaves to that conversion are exactly
// the ones its rule names.
bool plainCharactersAgree() {
    for (const std::uint32_t u :
         {0x1u, 0x7fu, 0x80u, 0x7ffu, 0x800u, 0xd7ffu, 0xe000u, 0xfefeu, 0xfeffu, 0xff00u, 0xfffdu,
          0xfffeu, 0xffffu, 0x10000u, 0x10ffffu}) {
        if (!plainAloneAgrees(u)) {
            return false;
        }
    }
    constexpr std::uint32_t kRun = 4096;
    for (std::uint32_t first = 0; first <= 0x10ffff; first += kRun) {
        if (!plainAloneAgrees(first)) {
            return false;
        }
        std::string utf8;
        std::u16string direct;
        for (std::uint32_t u = first; u < first + kRun && u <= 0x10ffff; ++u) {
            const bool plain = pdftext::appendPlainUtf16(u, direct);
            const bool expected = u != 0 && !(u >= 0xd800 && u <= 0xdfff);
            if (plain != expected) {
                return false;
            }
            if (plain) {
                appendUtf8(u, utf8);
            }
        }
        const poppler::ustring converted = poppler::ustring::from_utf8(utf8.c_str());
        if (direct != std::u16string(converted.begin(), converted.end())) {
            return false;
        }
    }
    return true;
}

// Whether the helper's own UTF-8 conversion (appendUtf16OfUtf8) gives the UTF-16 poppler's C++
// layer makes of a text, appended after what the output already holds.
bool conversionAgrees(const char* text) {
    std::u16string helper = u"<";
    pdftext::appendUtf16OfUtf8(text, helper);
    const poppler::ustring converted = poppler::ustring::from_utf8(text);
    return helper == u"<" + std::u16string(converted.begin(), converted.end());
}

// The conversion agrees on texts that poppler's text output can give a word with a character
// that is not plain: a surrogate or a value beyond Unicode written as UTF-8 would write it, an
// ending in the middle of a character, bytes that never open one, a byte-order mark, and plain
// text before and after each.
bool conversionsAgree() {
    for (const char* text :
         {"", "plain", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xac", "a\xed\xa0\x80z",
          "\xed\xb0\x80", "\xed\xa0\xbd\xed\xb8\x80", "x\xf4\x90\x80\x80y", "\xf8\x88\x80\x80\x80",
          "ab\xe2\x80", "\xc3", "\x80\x80", "\xff\xfe", "\xc0\xaf",
          "\xef\xbb\xbf"
          "bom",
          "\xe0\x80\x80", "\xf0\x9f\x98"}) {
        if (!conversionAgrees(text)) {
            return false;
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
    static const bool plainAgree = plainCharactersAgree();
    VIVEVOD_FUZZ_CHECK(plainAgree);
    static const bool conversionsAgreed = conversionsAgree();
    VIVEVOD_FUZZ_CHECK(conversionsAgreed);
    // The input's first bytes taken as a text (up to a 0) convert alike too.
    const std::string prefix(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 256));
    VIVEVOD_FUZZ_CHECK(conversionAgrees(prefix.c_str()));
    poppler::byte_array bytes(reinterpret_cast<const char*>(data),
                              reinterpret_cast<const char*>(data) + size);
    // Poppler's C++ layer sets up poppler's global state while one of its documents lives: it is
    // opened first and closed last.
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&bytes));
    // The document as the helper opens it.
    PDFDoc helperDocument(
        new MemStream(reinterpret_cast<const char*>(data), 0, Goffset(size), Object(objNull)),
        GooString(""), GooString(""));
    VIVEVOD_FUZZ_CHECK(helperDocument.isOk() == (document && !document->is_locked()));
    if (!document || document->is_locked()) {
        return 0;
    }
    const int pages = document->pages();
    VIVEVOD_FUZZ_CHECK(helperDocument.getNumPages() == pages);
    // The helper keeps the document's fonts from page to page.
    pdftext::DocumentFonts fonts;
    for (int i = -1; i < pages && i < kPagesRead; ++i) {
        const std::string oracle = pdftext::oracle::textListPageAnswer(*document, i);
        VIVEVOD_FUZZ_CHECK(pdftext::popplerPageAnswer(helperDocument, i, fonts) == oracle);
        // Read as the importer reads it, a page that leaves no glyph out gives the same words:
        // the answer is the same but for the count that ends it. One that leaves glyphs out
        // still gives a page that decodes.
        pdftext::PageTextState state;
        const std::string checked = pdftext::popplerPageAnswer(helperDocument, i, fonts, &state);
        const bool present = oracle.size() > 4 && oracle[4] != 0;
        if (state.glyphsLeftOut == 0) {
            VIVEVOD_FUZZ_CHECK(checked.size() == oracle.size() + (present ? 4 : 0) &&
                               checked.compare(0, oracle.size(), oracle) == 0);
        } else {
            VIVEVOD_FUZZ_CHECK(present);
            const auto read = pdftext::decodePage(QByteArray::fromStdString(checked));
            VIVEVOD_FUZZ_CHECK(read && *read && (*read)->glyphsLeftOut == state.glyphsLeftOut);
        }
        const std::optional<PdfPageWords> page = popplerPageWords(helperDocument, i);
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

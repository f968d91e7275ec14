#include "PopplerPageAnswer.h"

#include "PdfTextTags.h"

#include <Annot.h>
#include <Catalog.h>
#include <FontInfo.h>
#include <GfxFont.h>
#include <PDFDoc.h>
#include <Page.h>
#include <TextOutputDev.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vivevod::pdftext {

namespace {

// A rectangle in media-box points, y upwards; all four 0 for a glyph without a box.
struct Box {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// A rectangle kept as its corners, as poppler's C++ layer keeps its rectangles: built from a
// corner and a size, its size read back as the difference of its corners (which can differ from
// the size it was given in the last bit), so that the boxes derived from it are the same to the
// last bit as the ones that layer gives.
class Corners {
  public:
    Corners() = default;
    Corners(double x, double y, double width, double height)
        : m_x1(x), m_y1(y), m_x2(x + width), m_y2(y + height) {}
    double x() const { return m_x1; }
    double y() const { return m_y1; }
    double width() const { return m_x2 - m_x1; }
    double height() const { return m_y2 - m_y1; }

  private:
    double m_x1 = 0;
    double m_y1 = 0;
    double m_x2 = 0;
    double m_y2 = 0;
};

// Appends values as QDataStream writes them (big-endian). The string grows in large steps and
// is cut to what was written by finish(): a page answer holds some hundred thousand values.
class Writer {
  public:
    explicit Writer(std::string& out) : m_out(out), m_at(out.size()) {}

    void u32(std::uint32_t v) {
        const std::uint32_t big = __builtin_bswap32(v);
        std::memcpy(room(4), &big, 4);
    }
    void boolean(bool v) { *room(1) = v ? char(1) : char(0); }
    void real(double v) {
        const std::uint64_t big = __builtin_bswap64(std::bit_cast<std::uint64_t>(v));
        std::memcpy(room(8), &big, 8);
    }
    void box(const Box& b) {
        real(b.x);
        real(b.y);
        real(b.width);
        real(b.height);
    }
    // A string of UTF-16 code units; a null string (nothing) is written as QDataStream writes
    // a null QString.
    template <typename Unit>
    void utf16(const Unit* units, std::size_t count) {
        u32(std::uint32_t(count * 2));
        char* out = room(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            const auto u = std::uint16_t(units[i]);
            out[2 * i] = char(u >> 8);
            out[2 * i + 1] = char(u);
        }
    }
    void nullString() { u32(0xffffffffu); }
    // Makes room for this many bytes more at once, so that writing them grows the string no more.
    void reserve(std::size_t bytes) {
        if (m_out.size() - m_at < bytes) {
            m_out.resize(m_at + bytes);
        }
    }
    // Cuts the string to what was written.
    void finish() { m_out.resize(m_at); }

  private:
    char* room(std::size_t bytes) {
        if (m_out.size() - m_at < bytes) {
            m_out.resize(std::max(m_out.size() * 2, m_at + bytes + 256));
        }
        char* at = m_out.data() + m_at;
        m_at += bytes;
        return at;
    }

    std::string& m_out;
    std::size_t m_at;
};

bool isHighSurrogate(std::uint16_t u) {
    return u >= 0xd800 && u <= 0xdbff;
}

bool isLowSurrogate(std::uint16_t u) {
    return u >= 0xdc00 && u <= 0xdfff;
}

// Maps poppler's device space (points, origin at the top left of the page as displayed, y
// downwards) to the page as its text reads, y upwards. `turn` is the quarter turns (clockwise,
// as displayed) of the page's text: 0 for text that reads left to right as displayed.
struct PageFrame {
    int turn = 0;
    double displayWidth = 0;
    double displayHeight = 0;
    double offsetX = 0;  // unturned pages only: where the crop box starts in the media box
    double top = 0;
    Box mediaBox;

    Box map(const Corners& r) const {
        if (r.width() == 0 && r.height() == 0 && r.x() == 0 && r.y() == 0) {
            return Box{};
        }
        // The box on the turned page, y downwards from its top.
        double x = r.x();
        double y = r.y();
        double width = r.width();
        double height = r.height();
        switch (turn) {
            case 1:  // text runs down the displayed page
                x = r.y();
                y = displayWidth - r.x() - r.width();
                width = r.height();
                height = r.width();
                break;
            case 2:  // upside down
                x = displayWidth - r.x() - r.width();
                y = displayHeight - r.y() - r.height();
                break;
            case 3:  // text runs up the displayed page
                x = displayHeight - r.y() - r.height();
                y = r.x();
                width = r.height();
                height = r.width();
                break;
            default:
                break;
        }
        return Box{offsetX + x, top - (y + height), width, height};
    }
};

// A page box as poppler's C++ layer gives it (see Corners).
Corners rectOf(const PDFRectangle* box) {
    return box ? Corners(box->x1, box->y1, box->x2 - box->x1, box->y2 - box->y1) : Corners();
}

PageFrame frameOf(const Page& page, int turn) {
    const Corners media = rectOf(page.getMediaBox());
    const Corners crop = rectOf(page.getCropBox());
    const int rotate = page.getRotate();
    const bool sideways = rotate == 90 || rotate == 270;
    PageFrame frame;
    frame.turn = turn;
    frame.displayWidth = sideways ? crop.height() : crop.width();
    frame.displayHeight = sideways ? crop.width() : crop.height();
    if (rotate != 90 && rotate != 180 && rotate != 270 && turn == 0) {
        frame.offsetX = crop.x() - media.x();
        frame.top = crop.y() + crop.height() - media.y();
        frame.mediaBox = Box{0, 0, media.width(), media.height()};
        return frame;
    }
    const bool turnedSideways = turn % 2 == 1;
    const double width = turnedSideways ? frame.displayHeight : frame.displayWidth;
    const double height = turnedSideways ? frame.displayWidth : frame.displayHeight;
    frame.top = height;
    frame.mediaBox = Box{0, 0, width, height};
    return frame;
}

// Appends a word's text in UTF-16 as poppler's C++ layer gives it: its UTF-8 text (poppler's text
// encoding) turned into UTF-16. Plain characters (appendPlainUtf16) are written straight from the
// word's Unicode values; a word with any other goes through that conversion itself.
void appendWordText(const TextWord& word, std::u16string& out) {
    const std::size_t start = out.size();
    const int length = word.getLength();
    for (int i = 0; i < length; ++i) {
        if (!appendPlainUtf16(*word.getChar(i), out)) {
            out.resize(start);
            const std::unique_ptr<GooString> text(word.getText());
            appendUtf16OfUtf8(text->c_str(), out);
            return;
        }
    }
}

// The quarter turn of most of the page's text (by UTF-16 code units); 0 when there is none.
int textTurn(const std::vector<int>& rotations, const std::vector<std::size_t>& textStarts) {
    std::array<std::size_t, 4> characters{};
    for (std::size_t w = 0; w < rotations.size(); ++w) {
        const int rotation = rotations[w];
        if (rotation >= 0 && rotation < 4) {
            characters[std::size_t(rotation)] += textStarts[w + 1] - textStarts[w];
        }
    }
    int turn = 0;
    for (int r = 1; r < 4; ++r) {
        if (characters[std::size_t(r)] > characters[std::size_t(turn)]) {
            turn = r;
        }
    }
    return turn;
}

// The fonts poppler's font scan (FontInfoScanner) lists for a page, in its order: the fonts of
// the page's resources and of its annotations' appearances, each resource dictionary followed by
// those of the form XObjects and patterns it holds (an object given by reference visited once),
// every font that loads listed once by its object number. The scan itself loads every font of the
// page again; this one asks the document's fonts (DocumentFonts), which load each font once.
// Nothing when the page lists a font given in place rather than by reference (the scan names
// such fonts after a hash of their contents), which is left to the scan itself.
class PageFontScan {
  public:
    struct Font {
        Ref ref;
        const std::string* name;
    };

    PageFontScan(PDFDoc& document, DocumentFonts& fonts)
        : m_xref(document.getXRef()->copy()), m_fonts(fonts) {}

    std::optional<std::vector<Font>> scan(Page& page) {
        if (const std::unique_ptr<Dict> resources{page.getResourceDictCopy(m_xref.get())}) {
            if (!scanResources(resources.get())) {
                return std::nullopt;
            }
        }
        for (Annot* annot : page.getAnnots()->getAnnots()) {
            const Object resources = annot->getAppearanceResDict();
            if (resources.isDict() && !scanResources(resources.getDict())) {
                return std::nullopt;
            }
        }
        return std::move(m_listed);
    }

  private:
    bool scanResources(Dict* resources) {
        const Object& fontsEntry = resources->lookupNF("Font");
        Object fetched;
        Dict* fonts = nullptr;
        if (fontsEntry.isRef()) {
            fetched = fontsEntry.fetch(m_xref.get());
            fonts = fetched.isDict() ? fetched.getDict() : nullptr;
        } else if (fontsEntry.isDict()) {
            fonts = fontsEntry.getDict();
        }
        for (int i = 0; fonts && i < fonts->getLength(); ++i) {
            const Object& entry = fonts->getValNF(i);
            if (!entry.isRef()) {
                if (entry.isDict()) {
                    return false;  // a font given in place
                }
                continue;  // not a font: the scan skips it
            }
            const Ref ref = entry.getRef();
            const std::optional<std::string>& name = fontName(fonts->getKey(i), ref);
            if (name && m_numbers.insert(ref.num).second) {
                m_listed.push_back(Font{ref, &*name});
            }
        }
        for (const char* kind : {"XObject", "Pattern"}) {
            const Object objects = resources->lookup(kind);
            if (!objects.isDict()) {
                continue;
            }
            for (int i = 0; i < objects.dictGetLength(); ++i) {
                const Object& entry = objects.dictGetValNF(i);
                if (entry.isRef() && !m_visited.insert(entry.getRef().num).second) {
                    continue;
                }
                const Object object = entry.fetch(m_xref.get());
                if (!object.isStream()) {
                    continue;
                }
                const Object inner = object.streamGetDict()->lookup("Resources");
                if (inner.isDict() && inner.getDict() != resources &&
                    !scanResources(inner.getDict())) {
                    return false;
                }
            }
        }
        return true;
    }

    // The name of the font at a reference, loaded the first time the document asks.
    const std::optional<std::string>& fontName(const char* key, Ref ref) {
        const std::uint64_t id =
            (std::uint64_t(std::uint32_t(ref.num)) << 32) | std::uint64_t(std::uint32_t(ref.gen));
        const auto [known, added] = m_fonts.names.try_emplace(id);
        if (added) {
            Object object = m_xref->fetch(ref);
            if (object.isDict()) {
                const std::unique_ptr<GfxFont> font =
                    GfxFont::makeFont(m_xref.get(), key, ref, object.getDict());
                if (font && font->isOk()) {
                    known->second = font->getName().value_or(std::string());
                }
            }
        }
        return known->second;
    }

    const std::unique_ptr<XRef> m_xref;
    DocumentFonts& m_fonts;
    std::vector<Font> m_listed;
    std::unordered_set<int> m_numbers;
    std::unordered_set<int> m_visited;
};

// The font names of a page's glyphs as poppler's C++ layer names them: the fonts its font scan
// finds on the page (PageFontScan), each glyph named after the first of them with the reference
// of the glyph's font, and an empty name when none has it. The page is scanned only when a glyph
// asks; each of the page's fonts is looked up once.
class GlyphFontNames {
  public:
    GlyphFontNames(PDFDoc& document, int index, Page& page, DocumentFonts& fonts)
        : m_document(document), m_index(index), m_page(page), m_documentFonts(fonts) {}
    ~GlyphFontNames() {
        for (FontInfo* font : m_scanned) {
            delete font;
        }
    }
    GlyphFontNames(const GlyphFontNames&) = delete;
    GlyphFontNames& operator=(const GlyphFontNames&) = delete;

    const std::string& name(const TextFontInfo* font) {
        if (!m_listed) {
            list();
        }
        const auto [known, added] = m_byFont.try_emplace(font, nullptr);
        if (added) {
            known->second = &m_none;
            for (const PageFontScan::Font& listed : *m_listed) {
                if (font->matches(&listed.ref)) {
                    known->second = listed.name;
                    break;
                }
            }
        }
        return *known->second;
    }

  private:
    void list() {
        m_listed = PageFontScan(m_document, m_documentFonts).scan(m_page);
        if (m_listed) {
            return;
        }
        FontInfoScanner scanner(&m_document, m_index);
        m_scanned = scanner.scan(1);
        m_scannedNames.reserve(m_scanned.size());
        m_listed.emplace();
        for (const FontInfo* info : m_scanned) {
            m_scannedNames.push_back(info->getName() ? *info->getName() : std::string());
            m_listed->push_back(PageFontScan::Font{info->getRef(), &m_scannedNames.back()});
        }
    }

    PDFDoc& m_document;
    const int m_index;
    Page& m_page;
    DocumentFonts& m_documentFonts;
    std::optional<std::vector<PageFontScan::Font>> m_listed;
    std::vector<FontInfo*> m_scanned;
    std::vector<std::string> m_scannedNames;
    const std::string m_none;
    std::unordered_map<const TextFontInfo*, const std::string*> m_byFont;
};

// Whether a character shows something where it is drawn: not a blank, a control or format
// character, nor a mark that combines with the character before (such a mark often has no
// advance of its own).
bool showsAlone(Unicode u) {
    return u > 0x20 && !(u >= 0x7f && u <= 0xa0) && u != 0xad && !(u >= 0x300 && u <= 0x36f) &&
           !(u >= 0x1ab0 && u <= 0x1aff) && !(u >= 0x1dc0 && u <= 0x1dff) &&
           !(u >= 0x200b && u <= 0x200f) && !(u >= 0x2028 && u <= 0x202e) &&
           !(u >= 0x2060 && u <= 0x206f) && !(u >= 0x20d0 && u <= 0x20ff) &&
           !(u >= 0xfe20 && u <= 0xfe2f) && u != 0xfeff;
}

// Poppler's text output. With `leaveOut`, the glyphs of characters that show alone drawn in a
// state whose order their words cannot keep (PageTextState) are left out of the words and
// counted; without it, what it extracts is what poppler's own text output extracts.
class OrderCheckingTextOutput final : public TextOutputDev {
  public:
    explicit OrderCheckingTextOutput(bool leaveOut)
        : TextOutputDev(nullptr, false, 0, false, false), m_leaveOut(leaveOut) {}

    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                  double originY, CharCode c, int nBytes, const Unicode* u, int uLen) override {
        if (m_leaveOut && uLen > 0 && showsAlone(u[0]) &&
            outOfOrder(state, dx, dy, m_pageOrientation)) {
            ++m_glyphsLeftOut;
            return;
        }
        TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, u, uLen);
    }

    void startPage(int pageNumber, GfxState* state, XRef* xref) override {
        // The page's own transform to the device may mirror (it turns y downwards): a glyph is
        // mirrored when its transform's orientation differs from the page's.
        const double* page = state->getCTM();
        m_pageOrientation = page[0] * page[3] - page[1] * page[2] < 0 ? -1 : 1;
        TextOutputDev::startPage(pageNumber, state, xref);
    }

    std::uint32_t glyphsLeftOut() const { return m_glyphsLeftOut; }

  private:
    // A glyph smaller than this (in points, along either of its axes) or advancing less than
    // this share of its width shows nothing a reader could place.
    static constexpr double kLeastSize = 0.01;
    static constexpr double kLeastAdvance = 0.01;

    // Whether the glyph's text rendering matrix mirrors it or squeezes it to nothing, or its
    // advance runs against its own x axis or is next to none.
    static bool outOfOrder(const GfxState* state, double dx, double dy, int pageOrientation) {
        const double* text = state->getTextMat();
        const double size = state->getFontSize();
        const double across = size * state->getHorizScaling();
        double xAxisX = 0;
        double xAxisY = 0;
        double yAxisX = 0;
        double yAxisY = 0;
        state->transformDelta(across * text[0], across * text[1], &xAxisX, &xAxisY);
        state->transformDelta(size * text[2], size * text[3], &yAxisX, &yAxisY);
        const double width = std::hypot(xAxisX, xAxisY);
        const double height = std::hypot(yAxisX, yAxisY);
        if (!(width >= kLeastSize) || !(height >= kLeastSize)) {
            return true;  // no size, or not a number
        }
        if ((xAxisX * yAxisY - xAxisY * yAxisX) * pageOrientation < 0) {
            return true;  // mirrored
        }
        const std::shared_ptr<GfxFont>& font = state->getFont();
        if (font && font->getWMode() != 0) {
            return false;  // vertical writing advances along the other axis
        }
        double advanceX = 0;
        double advanceY = 0;
        state->transformDelta(dx, dy, &advanceX, &advanceY);
        // The advance along the glyph's own x axis, as a share of its width.
        const double along = (advanceX * xAxisX + advanceY * xAxisY) / (width * width);
        return !(along >= kLeastAdvance);
    }

    const bool m_leaveOut;
    std::uint32_t m_glyphsLeftOut = 0;
    int m_pageOrientation = 1;
};

}  // namespace

bool appendPlainUtf16(std::uint32_t u, std::u16string& out) {
    if ((u >= 1 && u < 0xd800) || (u >= 0xe000 && u <= 0xffff)) {
        out.push_back(char16_t(u));
        return true;
    }
    if (u >= 0x10000 && u <= 0x10ffff) {
        out.push_back(char16_t(0xd800 + ((u - 0x10000) >> 10)));
        out.push_back(char16_t(0xdc00 + ((u - 0x10000) & 0x3ff)));
        return true;
    }
    return false;
}

void appendUtf16OfUtf8(const char* text, std::u16string& out) {
    const std::size_t length = std::strlen(text);
    if (length == 0) {
        return;
    }
    const iconv_t converter =
        iconv_open(std::endian::native == std::endian::big ? "UTF-16BE" : "UTF-16LE", "UTF-8");
    if (converter == iconv_t(-1)) {
        return;
    }
    // A byte of UTF-8 makes at most one unit; the room is doubled once should it not do.
    std::u16string units(length + 1, u'\0');
    char* input = const_cast<char*>(text);
    std::size_t inputLeft = length;
    char* output = reinterpret_cast<char*>(units.data());
    std::size_t outputLeft = units.size() * sizeof(char16_t);
    std::size_t converted = iconv(converter, &input, &inputLeft, &output, &outputLeft);
    if (converted == std::size_t(-1) && errno == E2BIG) {
        const std::size_t written = std::size_t(output - reinterpret_cast<char*>(units.data()));
        outputLeft += units.size() * sizeof(char16_t);
        units.resize(units.size() * 2);
        output = reinterpret_cast<char*>(units.data()) + written;
        converted = iconv(converter, &input, &inputLeft, &output, &outputLeft);
        if (converted == std::size_t(-1)) {
            iconv_close(converter);
            return;
        }
    }
    // Anything else that stops the conversion (a byte sequence that is not UTF-8) keeps what was
    // converted before it.
    iconv_close(converter);
    units.resize(units.size() - outputLeft / sizeof(char16_t));
    out += units;
}

std::string frameHeader(std::size_t payloadSize) {
    std::string header;
    Writer out(header);
    out.u32(std::uint32_t(payloadSize));
    out.finish();
    return header;
}

std::string openedAnswer(int pageCount) {
    std::string payload;
    Writer out(payload);
    out.u32(std::uint32_t(kOpenedTag));
    out.u32(std::uint32_t(std::int32_t(pageCount)));
    out.finish();
    return payload;
}

std::string popplerPageAnswer(PDFDoc& document, int index) {
    DocumentFonts fonts;
    return popplerPageAnswer(document, index, fonts);
}

std::string popplerPageAnswer(PDFDoc& document, int index, DocumentFonts& documentFonts) {
    return popplerPageAnswer(document, index, documentFonts, nullptr);
}

std::string popplerPageAnswer(PDFDoc& document, int index, DocumentFonts& documentFonts,
                              PageTextState* state) {
    std::string payload;
    Writer out(payload);
    out.u32(std::uint32_t(kPageTag));
    Page* page = index >= 0 && index < document.getNumPages()
                     ? document.getCatalog()->getPage(index + 1)
                     : nullptr;
    if (!page) {
        out.boolean(false);
        out.finish();
        return payload;
    }
    OrderCheckingTextOutput text(state != nullptr);
    document.displayPageSlice(&text, index + 1, 72, 72, 0, false, false, false, -1, -1, -1, -1,
                              nullptr, nullptr, nullptr, nullptr, true);
    const std::unique_ptr<TextWordList> list = text.makeWordList();
    const int wordCount = list ? list->getLength() : 0;
    // The words' texts one after the other: word w's is [textStarts[w], textStarts[w + 1]).
    std::u16string texts;
    std::vector<std::size_t> textStarts{0};
    std::vector<int> rotations;
    textStarts.reserve(std::size_t(wordCount) + 1);
    rotations.reserve(std::size_t(wordCount));
    for (int w = 0; w < wordCount; ++w) {
        const TextWord& word = *list->get(w);
        appendWordText(word, texts);
        textStarts.push_back(texts.size());
        rotations.push_back(word.getRotation());
    }
    const int turn = textTurn(rotations, textStarts);
    const PageFrame frame = frameOf(*page, turn);
    // The words kept: all of them, or, when the page is read as the importer reads it, all but
    // those upside down against the page as it reads (their glyphs run right to left on a page
    // read left to right), which are counted with the glyphs left out.
    std::vector<int> keptWords;
    keptWords.reserve(std::size_t(wordCount));
    std::uint32_t upsideDown = 0;
    for (int w = 0; w < wordCount; ++w) {
        if (state && (rotations[std::size_t(w)] - turn + 4) % 4 == 2) {
            upsideDown +=
                std::uint32_t(textStarts[std::size_t(w) + 1] - textStarts[std::size_t(w)]);
        } else {
            keptWords.push_back(w);
        }
    }
    GlyphFontNames fonts(document, index, *page, documentFonts);
    // The answer's size when every glyph keeps the font before (a word's glyphs are no more than
    // its code units), with room for a font name in every word: one step of growth for most pages
    // instead of a doubling of the string every few words.
    constexpr std::size_t kBytesAWord = 4 + 1 + 4 + 4 + 4 + 32;
    constexpr std::size_t kBytesAUnit = 2 + 32 + 4;
    out.reserve(1 + 32 + 4 + std::size_t(wordCount) * kBytesAWord + texts.size() * kBytesAUnit);
    out.boolean(true);
    out.box(frame.mediaBox);
    out.u32(std::uint32_t(keptWords.size()));
    // The font of the glyph before: nothing before any glyph had a font (a null name); an empty
    // name is an empty one.
    std::string lastFontName;
    std::optional<std::string> lastFont;
    // The font written for the glyph before on the page, once one was written.
    std::optional<std::optional<std::string>> written;
    // The font of the glyph before when that glyph had one: a glyph of the same font writes the
    // same font as before without its name being looked up and compared.
    const TextFontInfo* writtenFor = nullptr;
    for (const int w : keptWords) {
        const TextWord& word = *list->get(w);
        const char16_t* units = texts.data() + textStarts[std::size_t(w)];
        const std::size_t unitCount = textStarts[std::size_t(w) + 1] - textStarts[std::size_t(w)];
        out.utf16(units, unitCount);
        out.boolean(word.hasSpaceAfter());
        // One glyph per Unicode scalar of the word (poppler's text holds no more scalars than
        // the word has glyphs).
        std::size_t glyphs = 0;
        for (std::size_t i = 0; i < unitCount; ++i) {
            if (!(isLowSurrogate(std::uint16_t(units[i])) && i > 0 &&
                  isHighSurrogate(std::uint16_t(units[i - 1])))) {
                ++glyphs;
            }
        }
        const auto length = std::size_t(word.getLength());
        out.u32(std::uint32_t(glyphs));
        for (std::size_t g = 0; g < glyphs; ++g) {
            Corners box;
            if (g < length) {
                double xMin = 0;
                double yMin = 0;
                double xMax = 0;
                double yMax = 0;
                word.getCharBBox(int(g), &xMin, &yMin, &xMax, &yMax);
                box = Corners(xMin, yMin, xMax - xMin, yMax - yMin);
            }
            out.box(frame.map(box));
        }
        out.u32(std::uint32_t(glyphs));
        for (std::size_t g = 0; g < glyphs; ++g) {
            static const std::string none;
            const TextFontInfo* font = g < length ? word.getFontInfo(int(g)) : nullptr;
            if (font && font == writtenFor) {
                out.u32(kSameFontAsBefore);
                continue;
            }
            writtenFor = font;
            const std::string& name = font ? fonts.name(font) : none;
            if (name != lastFontName) {
                lastFontName = name;
                lastFont = name;
            }
            if (written && *written == lastFont) {
                out.u32(kSameFontAsBefore);
            } else if (lastFont) {
                // Latin-1: every byte is one code unit.
                out.utf16(reinterpret_cast<const unsigned char*>(lastFont->data()),
                          lastFont->size());
            } else {
                out.nullString();
            }
            written = lastFont;
        }
    }
    if (state) {
        state->glyphsLeftOut = text.glyphsLeftOut() + upsideDown;
        out.u32(state->glyphsLeftOut);
    }
    out.finish();
    return payload;
}

}  // namespace vivevod::pdftext

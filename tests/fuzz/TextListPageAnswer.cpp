// The PDF text helper's page answer as it was first written, through poppler's C++ layer
// (poppler::page::text_list with fonts), kept as the oracle of the helper's own word reading
// (popplerPageAnswer): for every page both give the same bytes.
#include "TextListPageAnswer.h"

#include "PdfTextTags.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>

namespace vivevod::pdftext::oracle {

namespace {

// A rectangle in media-box points, y upwards; all four 0 for a glyph without a box.
struct Box {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Appends values as QDataStream writes them (big-endian).
class Writer {
  public:
    explicit Writer(std::string& out) : m_out(out) {}

    void u32(std::uint32_t v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        m_out.append(bytes, 4);
    }
    void boolean(bool v) { m_out.push_back(v ? char(1) : char(0)); }
    void real(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        u32(std::uint32_t(bits >> 32));
        u32(std::uint32_t(bits));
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
        for (std::size_t i = 0; i < count; ++i) {
            const auto u = std::uint16_t(units[i]);
            m_out.push_back(char(u >> 8));
            m_out.push_back(char(u));
        }
    }
    void nullString() { u32(0xffffffffu); }

  private:
    std::string& m_out;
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

    Box map(const poppler::rectf& r) const {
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

PageFrame frameOf(const poppler::page& page, int turn) {
    const poppler::rectf media = page.page_rect(poppler::media_box);
    const poppler::rectf crop = page.page_rect(poppler::crop_box);
    const poppler::page::orientation_enum orientation = page.orientation();
    const bool sideways =
        orientation == poppler::page::landscape || orientation == poppler::page::seascape;
    PageFrame frame;
    frame.turn = turn;
    frame.displayWidth = sideways ? crop.height() : crop.width();
    frame.displayHeight = sideways ? crop.width() : crop.height();
    if (orientation == poppler::page::portrait && turn == 0) {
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

// The quarter turn of most of the page's text (by characters); 0 when there is none.
int textTurn(const std::vector<poppler::text_box>& boxes) {
    std::array<std::size_t, 4> characters{};
    for (const poppler::text_box& box : boxes) {
        const int rotation = box.rotation();
        if (rotation >= 0 && rotation < 4) {
            characters[std::size_t(rotation)] += box.text().size();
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

}  // namespace

std::string textListPageAnswer(const poppler::document& document, int index) {
    std::string payload;
    Writer out(payload);
    out.u32(std::uint32_t(kPageTag));
    std::unique_ptr<poppler::page> page;
    if (index >= 0 && index < document.pages()) {
        page.reset(document.create_page(index));
    }
    if (!page) {
        out.boolean(false);
        return payload;
    }
    const std::vector<poppler::text_box> boxes =
        page->text_list(poppler::page::text_list_include_font);
    const PageFrame frame = frameOf(*page, textTurn(boxes));
    // Some 60 bytes a glyph; set aside room for a full page of them at once.
    payload.reserve(std::size_t(64) << 10);
    out.boolean(true);
    out.box(frame.mediaBox);
    out.u32(std::uint32_t(boxes.size()));
    // The font of the glyph before: nothing before any glyph had a font (a null name); an empty
    // name is an empty one.
    std::string lastFontName;
    std::optional<std::string> lastFont;
    // The font written for the glyph before on the page, once one was written.
    std::optional<std::optional<std::string>> written;
    for (const poppler::text_box& box : boxes) {
        const poppler::ustring text = box.text();
        out.utf16(text.data(), text.size());
        out.boolean(box.has_space_after());
        // One glyph per Unicode scalar of the word (poppler's text holds no more scalars than
        // the word has glyphs).
        std::size_t glyphs = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!(isLowSurrogate(std::uint16_t(text[i])) && i > 0 &&
                  isHighSurrogate(std::uint16_t(text[i - 1])))) {
                ++glyphs;
            }
        }
        out.u32(std::uint32_t(glyphs));
        for (std::size_t g = 0; g < glyphs; ++g) {
            out.box(frame.map(box.char_bbox(g)));
        }
        if (!box.has_font_info()) {
            out.u32(0);
            continue;
        }
        out.u32(std::uint32_t(glyphs));
        for (std::size_t g = 0; g < glyphs; ++g) {
            const std::string name = box.get_font_name(int(g));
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
    return payload;
}

}  // namespace vivevod::pdftext::oracle

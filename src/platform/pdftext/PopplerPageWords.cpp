#include "PopplerPageWords.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <array>
#include <memory>
#include <string>

namespace vivevod {

namespace {

QString fromPoppler(const poppler::ustring& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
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
    PdfRect mediaBox;

    PdfRect map(const poppler::rectf& r) const {
        if (r.width() == 0 && r.height() == 0 && r.x() == 0 && r.y() == 0) {
            return PdfRect{};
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
        return PdfRect{offsetX + x, top - (y + height), width, height};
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
        frame.mediaBox = PdfRect{0, 0, media.width(), media.height()};
        return frame;
    }
    const bool turnedSideways = turn % 2 == 1;
    const double width = turnedSideways ? frame.displayHeight : frame.displayWidth;
    const double height = turnedSideways ? frame.displayWidth : frame.displayHeight;
    frame.top = height;
    frame.mediaBox = PdfRect{0, 0, width, height};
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

std::optional<PdfPageWords> popplerPageWords(const poppler::document& document, int index) {
    if (index < 0 || index >= document.pages()) {
        return std::nullopt;
    }
    std::unique_ptr<poppler::page> page(document.create_page(index));
    if (!page) {
        return std::nullopt;
    }
    const std::vector<poppler::text_box> boxes =
        page->text_list(poppler::page::text_list_include_font);
    const PageFrame frame = frameOf(*page, textTurn(boxes));
    PdfPageWords result;
    result.mediaBox = frame.mediaBox;
    std::string lastFontName;
    QString lastFont;
    for (const poppler::text_box& box : boxes) {
        PdfWord word;
        word.text = fromPoppler(box.text());
        word.spaceAfter = box.has_space_after();
        // One glyph per Unicode scalar of the word (poppler's text holds no more scalars than
        // the word has glyphs).
        std::size_t glyphs = 0;
        for (qsizetype i = 0; i < word.text.size(); ++i) {
            if (!(word.text[i].isLowSurrogate() && i > 0 && word.text[i - 1].isHighSurrogate())) {
                ++glyphs;
            }
        }
        word.glyphBoxes.reserve(glyphs);
        for (std::size_t g = 0; g < glyphs; ++g) {
            word.glyphBoxes.push_back(frame.map(box.char_bbox(g)));
        }
        if (box.has_font_info()) {
            word.glyphFonts.reserve(glyphs);
            for (std::size_t g = 0; g < glyphs; ++g) {
                const std::string name = box.get_font_name(int(g));
                if (name != lastFontName) {
                    lastFontName = name;
                    lastFont = QString::fromLatin1(name);
                }
                word.glyphFonts.push_back(lastFont);
            }
        }
        result.words.push_back(std::move(word));
    }
    return result;
}

}  // namespace vivevod

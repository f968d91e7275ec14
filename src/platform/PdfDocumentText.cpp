#include "PdfDocumentText.h"

#include "PdfPageText.h"

#include <QFile>
#include <QLoggingCategory>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cmath>
#include <mutex>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcPdf, "ziri.roredodaz.vivevod.platform.pdf", QtWarningMsg)

void popplerMessage(const std::string& message, void*) {
    qCDebug(lcPdf) << "poppler:" << message.c_str();
}

void routePopplerMessages() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(popplerMessage, nullptr); });
}

QString fromPoppler(const poppler::ustring& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

// Maps poppler's device space (points, origin at the top left of the page as displayed, y
// downwards) to the media box with y upwards. For an unrotated page the device space starts at
// the crop box; a rotated page is read as displayed.
struct PageFrame {
    double offsetX = 0;
    double top = 0;
    PdfRect mediaBox;

    PdfRect map(const poppler::rectf& r) const {
        if (r.width() == 0 && r.height() == 0 && r.x() == 0 && r.y() == 0) {
            return PdfRect{};
        }
        return PdfRect{offsetX + r.x(), top - (r.y() + r.height()), r.width(), r.height()};
    }
};

PageFrame frameOf(const poppler::page& page) {
    const poppler::rectf media = page.page_rect(poppler::media_box);
    const poppler::rectf crop = page.page_rect(poppler::crop_box);
    PageFrame frame;
    const poppler::page::orientation_enum orientation = page.orientation();
    if (orientation == poppler::page::portrait) {
        frame.offsetX = crop.x() - media.x();
        frame.top = crop.y() + crop.height() - media.y();
        frame.mediaBox = PdfRect{0, 0, media.width(), media.height()};
    } else {
        const bool sideways =
            orientation == poppler::page::landscape || orientation == poppler::page::seascape;
        const double width = sideways ? crop.height() : crop.width();
        const double height = sideways ? crop.width() : crop.height();
        frame.top = height;
        frame.mediaBox = PdfRect{0, 0, width, height};
    }
    return frame;
}

}  // namespace

PdfDocumentText::PdfDocumentText(std::unique_ptr<poppler::document> document)
    : m_document(std::move(document)) {}

PdfDocumentText::~PdfDocumentText() = default;

std::unique_ptr<PdfDocumentSource> PdfDocumentText::open(const QString& path) {
    routePopplerMessages();
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!document || document->is_locked()) {
        qCInfo(lcPdf) << "cannot open a PDF document of" << path.size() << "characters' path";
        return nullptr;
    }
    return std::unique_ptr<PdfDocumentSource>(new PdfDocumentText(std::move(document)));
}

PdfDocumentOpener PdfDocumentText::opener() {
    return [](const QString& path) { return open(path); };
}

int PdfDocumentText::pageCount() const {
    return m_document->pages();
}

std::unique_ptr<PdfPageSource> PdfDocumentText::page(int index) const {
    if (index < 0 || index >= m_document->pages()) {
        return nullptr;
    }
    std::unique_ptr<poppler::page> page(m_document->create_page(index));
    if (!page) {
        return nullptr;
    }
    const PageFrame frame = frameOf(*page);
    std::vector<PdfWord> words;
    std::string lastFontName;
    QString lastFont;
    for (const poppler::text_box& box : page->text_list(poppler::page::text_list_include_font)) {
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
        words.push_back(std::move(word));
    }
    return std::make_unique<PdfPageText>(words, frame.mediaBox);
}

}  // namespace vivevod

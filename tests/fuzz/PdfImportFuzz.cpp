// PDF import: the page text of a PDF as the PDF text helper delivers it (its frames, decoded as
// PdfDocumentText decodes them) goes through the whole import pipeline. Every input ends with
// a result or an import error, in bounded time and memory.
//
// On what the importer gives, a property: the elements are printed as a screenplay page is laid
// out (each kind at its column, in a fixed pitch, emphasis as the font) and imported again;
// when that reading is a well-formed screenplay (screenplayShaped), printing and importing it
// once more gives the same kinds and texts. The first reading may tidy what a hostile page held
// (a line at a column no kind uses, text the printer cannot wrap alike), so the fixed point is
// asked of the second.
#include "pdfimport/PDFImporter.h"
#include "platform/PdfDocumentText.h"
#include "platform/PdfPageText.h"
#include "platform/PdfTextProtocol.h"
#include "text/EmphasisMarkup.h"

#include "FuzzCheck.h"

#include <QStringList>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

using namespace vivevod;

namespace {

// The pages of one helper answer stream: the page count first, then one answer per page, read
// as PdfDocumentText reads them with its default size budget. A page whose answer is missing or
// does not decode is one the document cannot produce.
class FramedDocument final : public PdfDocumentSource {
  public:
    explicit FramedDocument(int pageCount, std::vector<std::optional<PdfPageWords>> pages)
        : m_pageCount(pageCount), m_pages(std::move(pages)) {}

    int pageCount() const override { return m_pageCount; }
    std::unique_ptr<PdfPageSource> page(int index) const override {
        m_lastFault = PdfPageFault::unavailable;
        if (index < 0 || std::size_t(index) >= m_pages.size() || !m_pages[std::size_t(index)]) {
            return nullptr;
        }
        const PdfPageWords& words = *m_pages[std::size_t(index)];
        return std::make_unique<PdfPageText>(words.words, words.mediaBox);
    }
    PdfPageFault lastPageFault() const override { return m_lastFault; }

  private:
    int m_pageCount;
    std::vector<std::optional<PdfPageWords>> m_pages;
    mutable PdfPageFault m_lastFault = PdfPageFault::unavailable;
};

std::unique_ptr<PdfDocumentSource> decodeStream(QByteArray stream) {
    const qint64 budget = PdfPageBudget{}.bytes;
    bool oversized = false;
    const std::optional<QByteArray> opened = pdftext::takeFrame(stream, budget, oversized);
    const std::optional<int> count = opened ? pdftext::decodeOpened(*opened) : std::nullopt;
    if (!count || *count < 0) {
        return nullptr;
    }
    std::vector<std::optional<PdfPageWords>> pages;
    while (qint64(pages.size()) < qint64(*count)) {
        const std::optional<QByteArray> frame = pdftext::takeFrame(stream, budget, oversized);
        if (!frame) {
            break;  // the helper ended, or went over the budget
        }
        std::optional<std::optional<PdfPageWords>> page = pdftext::decodePage(*frame);
        pages.push_back(page ? std::move(*page) : std::nullopt);
    }
    return std::make_unique<FramedDocument>(*count, std::move(pages));
}

// -- The printer of the property. --

constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;
constexpr double kTop = 72;
constexpr double kPitch = 7.2;  // Courier 12
constexpr double kLine = 12;
constexpr int kLinesPerPage = 54;

struct Column {
    double x;
    int width;  // characters
    bool rightAligned = false;
};

Column columnOf(ElementType type) {
    switch (type) {
        case ElementType::character:
        case ElementType::dualDialogueCharacter:
            return {266.4, 38};
        case ElementType::dialogue:
        case ElementType::dualDialogue:
        case ElementType::lyric:
            return {180, 35};
        case ElementType::parenthetical:
        case ElementType::dualDialogueParenthetical:
            return {223.2, 25};
        case ElementType::transition:
            return {396, 20, true};
        default:
            return {108, 60};
    }
}

bool joinsPrevious(ElementType type) {
    return type == ElementType::dialogue || type == ElementType::parenthetical ||
           type == ElementType::dualDialogue || type == ElementType::dualDialogueParenthetical;
}

// One printed character and its font.
struct Glyph {
    QChar c;
    QString font;
};
using Line = std::vector<Glyph>;

// The element text as printed: its emphasis markup turned into fonts (underline is not a font
// and does not show in the page text).
Line printed(const QString& markup) {
    Line out;
    for (const emphasis::Run& run : emphasis::runs(markup)) {
        const QString font = run.bold && run.italic ? QStringLiteral("Courier-BoldOblique")
                             : run.bold             ? QStringLiteral("Courier-Bold")
                             : run.italic           ? QStringLiteral("Courier-Oblique")
                                                    : QStringLiteral("Courier");
        for (const QChar c : run.text) {
            out.push_back({c, font});
        }
    }
    return out;
}

// The text cut into lines of at most `width` characters at blanks and line breaks (a longer
// word alone), blank runs printed as one blank.
std::vector<Line> wrapped(const Line& text, int width) {
    std::vector<Line> lines;
    Line line;
    Line word;
    const auto endWord = [&] {
        if (word.empty()) {
            return;
        }
        if (!line.empty() && line.size() + 1 + word.size() > std::size_t(width)) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty()) {
            line.push_back({u' ', QString()});
        }
        line.insert(line.end(), word.begin(), word.end());
        word.clear();
    };
    for (const Glyph& glyph : text) {
        if (glyph.c == u'\n') {
            endWord();
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
            }
        } else if (glyph.c == u' ') {
            endWord();
        } else {
            word.push_back(glyph);
        }
    }
    endWord();
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

class Printer {
  public:
    std::vector<std::optional<PdfPageWords>> pages;

    void print(const std::vector<ScriptElement>& elements) {
        bool first = true;
        for (const ScriptElement& element : elements) {
            const std::vector<Line> lines =
                wrapped(printed(element.content.value_or(QString())), columnOf(element.type).width);
            if (lines.empty() || element.type == ElementType::pageBreak) {
                continue;
            }
            if (!first && !joinsPrevious(element.type)) {
                advance();
            }
            first = false;
            for (const Line& line : lines) {
                write(line, columnOf(element.type));
                advance();
            }
        }
    }

  private:
    int m_line = kLinesPerPage;

    void advance() { ++m_line; }

    void write(const Line& text, const Column& column) {
        if (m_line >= kLinesPerPage) {
            pages.emplace_back(PdfPageWords{PdfRect{0, 0, kPageWidth, kPageHeight}, {}});
            m_line = 0;
        }
        const double baseline = kPageHeight - kTop - kLine * double(m_line + 1);
        double x = column.rightAligned
                       ? column.x + kPitch * double(column.width - qsizetype(text.size()))
                       : column.x;
        std::vector<PdfWord>& words = pages.back()->words;
        PdfWord word;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i].c == u' ') {
                word.spaceAfter = i < text.size();
                words.push_back(std::move(word));
                word = PdfWord();
                x += kPitch;
                continue;
            }
            word.text += text[i].c;
            if (text[i].c.isLowSurrogate()) {
                continue;  // one box per scalar
            }
            word.glyphBoxes.push_back(PdfRect{x, baseline, kPitch, kLine});
            word.glyphFonts.push_back(text[i].font);
            x += kPitch;
        }
    }
};

struct Reading {
    ElementType type;
    QString content;
    friend bool operator==(const Reading&, const Reading&) = default;
};

std::optional<std::vector<ScriptElement>> reimport(const std::vector<ScriptElement>& elements) {
    Printer printer;
    printer.print(elements);
    const int count = int(printer.pages.size());
    auto result = PDFImporter::importFile(
        QString(), [&](const QString&) -> std::unique_ptr<PdfDocumentSource> {
            return std::make_unique<FramedDocument>(count, std::move(printer.pages));
        });
    if (!result) {
        return std::nullopt;
    }
    return std::move(*result);
}

std::vector<Reading> readings(const std::vector<ScriptElement>& elements) {
    std::vector<Reading> out;
    for (const ScriptElement& element : elements) {
        out.push_back({element.type, element.content.value_or(QString())});
    }
    return out;
}

// Whether the readings are a screenplay the printer lays out without ambiguity: no empty
// paragraph, none of the kinds it has no layout of, and every cue followed by its speech and
// speech only after a cue. Elsewhere the importer's reading of a line rests on its neighbours as
// much as on its column, and a page printed from another reading may read otherwise.
bool screenplayShaped(const std::vector<Reading>& readings) {
    bool speech = false;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const ElementType type = readings[i].type;
        if (readings[i].content.trimmed().isEmpty()) {
            return false;
        }
        switch (type) {
            case ElementType::character:
                if (i + 1 == readings.size() ||
                    (readings[i + 1].type != ElementType::dialogue &&
                     readings[i + 1].type != ElementType::parenthetical)) {
                    return false;
                }
                speech = true;
                break;
            case ElementType::dialogue:
            case ElementType::parenthetical:
                if (!speech) {
                    return false;
                }
                break;
            case ElementType::sceneHeading:
            case ElementType::action:
            case ElementType::transition:
                speech = false;
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The import's warnings about broken pages would be most of the run's time.
    static const bool silenced =
        (qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}), true);
    (void)silenced;
    const QByteArray stream(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<PdfDocumentSource> document = decodeStream(stream);
    const bool opened = document != nullptr;
    int progressReports = 0;
    const auto result = PDFImporter::importFileFull(
        QString(), [&](const QString&) { return std::move(document); },
        [&](const PDFImporter::ImportProgress&) { ++progressReports; });
    if (!result) {
        VIVEVOD_FUZZ_CHECK(result.error() != PDFImporter::ImportError::cancelled);
        VIVEVOD_FUZZ_CHECK(opened || result.error() == PDFImporter::ImportError::unreadable);
        return 0;
    }
    VIVEVOD_FUZZ_CHECK(opened && progressReports > 0);
    if (result->elements.empty() || result->elements.size() > 400) {
        return 0;
    }
    const auto second = reimport(result->elements);
    if (!second || second->empty() || !screenplayShaped(readings(*second))) {
        return 0;
    }
    const auto third = reimport(*second);
    VIVEVOD_FUZZ_CHECK(third.has_value());
    if (readings(*third) != readings(*second)) {
        for (const auto& [label, elements] : {std::pair{"second", &*second}, {"third", &*third}}) {
            std::fprintf(stderr, "%s reading:\n", label);
            for (const Reading& r : readings(*elements)) {
                std::fprintf(stderr, "  %s: %s\n", qPrintable(rawValue(r.type)),
                             qPrintable(r.content));
            }
        }
    }
    VIVEVOD_FUZZ_CHECK(readings(*third) == readings(*second));
    return 0;
}

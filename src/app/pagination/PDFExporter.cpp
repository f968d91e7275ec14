// Layout and drawing of the PDF export.
#include "pagination/PDFExporter.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "model/SceneNumbering.h"
#include "pagemodel/Pagination.h"
#include "pagination/PdfDocumentWriter.h"
#include "pagination/PrintAttributeKey.h"
#include "pagination/PrintLayout.h"
#include "renderkit/PDFDocumentInformation.h"
#include "renderkit/ParagraphLineBreaker.h"
#include "renderkit/PrintPageDecorations.h"
#include "renderkit/ScreenplayFonts.h"
#include "renderkit/ScreenplayLayout.h"
#include "renderkit/TitlePageText.h"
#include "text/EmphasisMarkup.h"
#include "text/ScreenplayText.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>

namespace vivevod {
namespace {

Q_LOGGING_CATEGORY(lcExport, "app.vivevod.pdf.export", QtWarningMsg)

const QColor highlightTint = QColor::fromRgbF(1.0f, 0.96f, 0.55f);

bool printFlag(const TextAttributes& attributes, PrintAttributeKey key) {
    const QVariant value = attributes.property(propertyId(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// The metrics of the body font, made once for all the pages of an export.
struct BodyMetrics {
    BodyMetrics() : metrics(ScreenplayLayout::bodyFont(), device.get()), ascent(metrics.ascent()) {}
    std::unique_ptr<QPaintDevice> device = ScreenplayFonts::pointDevice();
    QFontMetricsF metrics;
    double ascent = 0;
};

// Draws `text` in the body font (the layout's, unshaped where shaping changes nothing) at each of
// the top-left corners, the font set once for them all.
void drawTextAt(QPainter& painter, const PrintLayout& layout, const BodyMetrics& body,
                std::initializer_list<QPointF> topLefts, const QString& text) {
    painter.setFont(layout.bodyFont().fontFor(text));
    for (const QPointF topLeft : topLefts) {
        painter.drawText(topLeft + QPointF(0, body.ascent), text);
    }
}

// The scene number label of every scene heading of the layout, in order.
std::vector<QString> sceneLabels(const PrintLayout& layout) {
    std::vector<std::optional<QString>> own;
    for (const PrintLayout::Paragraph& paragraph : layout.paragraphs()) {
        if (paragraph.type == ElementType::sceneHeading) {
            own.push_back(
                PDFExporter::ownSceneNumber(paragraph.attributes, paragraph.layout->text()));
        }
    }
    return SceneNumbering::resolve(own);
}

// The lines of a paragraph printed on the page that shows the band [top, bottom) of the column:
// those whose top lies in the band, so that every line prints on one page only, whole.
struct PrintedLines {
    int first = 0;
    int end = 0;  // one past the last
    bool empty() const { return first >= end; }
};

PrintedLines printedLines(const PrintLayout::Paragraph& paragraph, double top, double bottom) {
    constexpr double slack = 0.01;
    const QTextLayout& text = *paragraph.layout;
    PrintedLines lines{text.lineCount(), 0};
    for (int i = 0; i < text.lineCount(); ++i) {
        const double lineTop = paragraph.y + text.lineAt(i).y();
        if (lineTop >= top - slack && lineTop < bottom - slack) {
            lines.first = std::min(lines.first, i);
            lines.end = i + 1;
        }
    }
    return lines;
}

// Where the paragraphs of a page start: the drawing of a page reads the layout's paragraphs from
// the first one that reaches into the page, not from the script's first.
class PageStarts {
  public:
    explicit PageStarts(const PrintLayout& layout) {
        const std::vector<PrintLayout::Paragraph>& paragraphs = layout.paragraphs();
        m_reach.reserve(paragraphs.size());
        m_headingsBefore.reserve(paragraphs.size());
        double reach = -std::numeric_limits<double>::infinity();
        std::size_t headings = 0;
        for (const PrintLayout::Paragraph& paragraph : paragraphs) {
            reach = std::max(reach, paragraph.y + paragraph.height);
            m_reach.push_back(reach);
            m_headingsBefore.push_back(headings);
            headings += paragraph.type == ElementType::sceneHeading ? 1 : 0;
        }
    }
    // The first paragraph whose bottom, or that of one before it, lies below `top`: every
    // paragraph before it ends at or above `top` (a column of a pair may end above the other).
    std::size_t first(double top) const {
        return std::size_t(std::upper_bound(m_reach.begin(), m_reach.end(), top) - m_reach.begin());
    }
    // The number of scene headings before the paragraph `index`.
    std::size_t headingsBefore(std::size_t index) const { return m_headingsBefore[index]; }

  private:
    std::vector<double> m_reach;  // the lowest bottom of each paragraph and those before it
    std::vector<std::size_t> m_headingsBefore;
};

// Draws the body band [top, bottom) of the column, already translated so that
// column y = top lies at page y 72. Only the lines that belong to the page are drawn: nothing
// of a line cut off by the page's edge reaches the page, neither its ink nor its text.
void drawBand(QPainter& painter, const PrintLayout& layout, const PageStarts& starts,
              const BodyMetrics& body, const PDFExportOptions& options,
              const std::vector<QString>& labels, double top, double bottom, double pageWidth) {
    const std::vector<PrintLayout::Paragraph>& paragraphs = layout.paragraphs();
    for (std::size_t index = starts.first(top); index < paragraphs.size(); ++index) {
        const PrintLayout::Paragraph& paragraph = paragraphs[index];
        const double pTop = paragraph.y;
        const double pBottom = paragraph.y + paragraph.height;
        const bool isHeading = paragraph.type == ElementType::sceneHeading;
        const std::size_t heading = starts.headingsBefore(index);
        if (pTop >= bottom && paragraph.column == 0) {
            break;
        }
        if (pBottom <= top || pTop >= bottom) {
            continue;
        }
        const PrintedLines lines = printedLines(paragraph, top, bottom);
        if (lines.empty()) {
            continue;
        }
        const QPointF origin(PDFExporter::columnLeft + paragraph.x, pTop);
        const QTextLayout& text = *paragraph.layout;
        if (printFlag(paragraph.attributes, PrintAttributeKey::sidesHighlight)) {
            for (int i = lines.first; i < lines.end; ++i) {
                const QRectF used = text.lineAt(i).naturalTextRect().translated(origin);
                painter.fillRect(used.adjusted(-2, -1, 2, 1), highlightTint);
            }
        }
        for (int i = lines.first; i < lines.end; ++i) {
            text.lineAt(i).draw(&painter, origin);
        }

        // Where the right-hand scene number ends on the heading's first line, when it prints.
        std::optional<double> numberEnd;
        if (isHeading && options.includeSceneNumbers && lines.first == 0) {
            QString label =
                heading < labels.size() ? labels[heading] : QString::number(heading + 1);
            // Sides and cue scripts print the number the heading has in the whole script.
            if (const QVariant whole = paragraph.attributes.property(
                    propertyId(PrintAttributeKey::masterSceneOrdinal));
                whole.typeId() == QMetaType::QString) {
                label = whole.toString();
            }
            const double width = layout.bodyFont().width(label);
            drawTextAt(painter, layout, body,
                       {QPointF(PDFExporter::sceneNumberMargin, pTop),
                        QPointF(pageWidth - PDFExporter::sceneNumberMargin - width, pTop)},
                       label);
            numberEnd = pageWidth - PDFExporter::sceneNumberMargin;
        }
        if (options.includeRevisionMarks) {
            // The highest revision level over the characters of each line.
            std::vector<qint64> levels(std::size_t(std::max(0, text.lineCount())), 0);
            for (const QTextLayout::FormatRange& range : text.formats()) {
                const auto level = textattr::integer(range.format, TextAttributeKey::revisionLevel);
                if (!level || *level < 1) {
                    continue;
                }
                for (int i = lines.first; i < lines.end; ++i) {
                    const QTextLine line = text.lineAt(i);
                    if (range.start < line.textStart() + line.textLength() &&
                        range.start + range.length > line.textStart()) {
                        levels[std::size_t(i)] = std::max<qint64>(levels[std::size_t(i)], *level);
                    }
                }
            }
            for (int i = lines.first; i < lines.end; ++i) {
                const qint64 level = std::min<qint64>(levels[std::size_t(i)], 20);
                if (level < 1) {
                    continue;
                }
                const QString stars(int(level), u'*');
                const double width = layout.bodyFont().width(stars);
                const QRectF used = text.lineAt(i).naturalTextRect().translated(origin);
                // They end at the right margin; on a line that holds a scene number they go
                // beyond it, a space after it, so that neither covers the other.
                const double left = i == 0 && numberEnd
                                        ? *numberEnd + layout.bodyFont().width(QStringLiteral(" "))
                                        : pageWidth - 36 - width;
                drawTextAt(painter, layout, body, {QPointF(left, used.top())}, stars);
            }
        }
        if ((options.sidesHighlightMarginBar || options.cueScriptHighlightMarginBar) &&
            printFlag(paragraph.attributes, PrintAttributeKey::sidesMarginBar)) {
            QPen pen(Qt::black);
            pen.setWidthF(1.5);
            painter.setPen(pen);
            const QTextLine last = text.lineAt(lines.end - 1);
            painter.drawLine(
                QPointF(PDFExporter::marginBarX, pTop + text.lineAt(lines.first).y()),
                QPointF(
                    PDFExporter::marginBarX,
                    std::min(pTop + last.y() + ParagraphLineBreaker::lineAdvance(last), pBottom)));
        }
    }
}

// The bottom of the last line with text printed on the page that shows the band [top, bottom)
// of the column.
double lastLineBottom(const PrintLayout& layout, const PageStarts& starts, double top,
                      double bottom) {
    double last = top;
    const std::vector<PrintLayout::Paragraph>& paragraphs = layout.paragraphs();
    for (std::size_t index = starts.first(top); index < paragraphs.size(); ++index) {
        const PrintLayout::Paragraph& paragraph = paragraphs[index];
        if (paragraph.y >= bottom) {
            if (paragraph.column == 0) {
                break;
            }
            continue;
        }
        if (paragraph.y + paragraph.height <= top ||
            text::trimmedWhitespaceAndNewlines(paragraph.layout->text()).isEmpty()) {
            continue;
        }
        const PrintedLines lines = printedLines(paragraph, top, bottom);
        if (!lines.empty()) {
            const QTextLine line = paragraph.layout->lineAt(lines.end - 1);
            last = std::max(last, paragraph.y + line.y() + ParagraphLineBreaker::lineAdvance(line));
        }
    }
    return last;
}

// Whether the title page has anything to print.
bool hasTitlePage(const ScriptMetadata& metadata) {
    const std::vector<TitlePageText::Line> lines =
        TitlePageText::layout(metadata, PDFExporter::titlePageWidth);
    return std::any_of(lines.begin(), lines.end(), [](const TitlePageText::Line& line) {
        return !line.text.trimmed().isEmpty();
    });
}

}  // namespace

std::vector<PageBreak> PDFExporter::pageBreaks(const PrintLayout& layout,
                                               const PDFExportOptions& options) {
    const bool wholeScript = !options.sidesCharacter && !options.isCueScriptMode();
    return Pagination::computeBreaks(layout.measurements(wholeScript), bodyHeight);
}

PDFExporter::PrintedPages PDFExporter::printedPages(const AttributedString& prepared,
                                                    const PDFExportOptions& options) {
    PrintedPages pages;
    pages.layout = std::make_unique<PrintLayout>(prepared);
    const bool wholeScript = !options.sidesCharacter && !options.isCueScriptMode();
    std::vector<std::size_t> firsts;
    const std::vector<ParagraphMeasurement> measured =
        pages.layout->measurements(wholeScript, &firsts);
    Pagination::Pages computed = Pagination::computePages(measured, bodyHeight);
    pages.breaks = computed.breaks;
    // Where each page begins in the text, and the cuts after a sentence: the white space between
    // the sentence's end and the next one's start.
    struct Split {
        qsizetype end = 0;
        qsizetype start = 0;
    };
    std::vector<Split> splits;
    std::vector<qsizetype> starts;
    for (const Pagination::PageStart& start : computed.starts) {
        const qsizetype paragraph =
            pages.layout->paragraphs()[firsts[start.paragraph]].range.location;
        const std::vector<ParagraphMeasurement::Sentence>& sentences =
            measured[start.paragraph].sentences;
        starts.push_back(start.sentence == 0 ? paragraph
                                             : paragraph + sentences[start.sentence].start);
        if (start.sentence > 0 && start.offset == 0) {
            splits.push_back(Split{paragraph + sentences[start.sentence - 1].end, starts.back()});
        }
    }
    if (splits.empty()) {
        return pages;
    }
    // The speech goes on as a paragraph of its own on the next page: a line feed in place of the
    // white space, the rest laid out anew as the pagination measured it.
    auto split = std::make_unique<AttributedString>(prepared);
    for (auto it = splits.rbegin(); it != splits.rend(); ++it) {
        const TextAttributes attributes = split->attributes(std::max<qsizetype>(0, it->end - 1));
        split->deleteCharacters(TextRange{it->end, it->start - it->end});
        split->insert(it->end, AttributedString(QStringLiteral("\n"), attributes));
    }
    auto layout = std::make_unique<PrintLayout>(*split);
    const std::vector<PrintLayout::Paragraph>& paragraphs = layout->paragraphs();
    std::vector<PageBreak> breaks = pages.breaks;
    for (std::size_t k = 0; k < breaks.size(); ++k) {
        qsizetype at = starts[k];
        for (const Split& cut : splits) {
            if (cut.start <= starts[k]) {
                at += 1 - (cut.start - cut.end);
            }
        }
        const auto found =
            std::lower_bound(paragraphs.begin(), paragraphs.end(), at,
                             [](const PrintLayout::Paragraph& p, qsizetype location) {
                                 return p.range.location < location;
                             });
        if (found == paragraphs.end() || found->range.location != at) {
            qCWarning(lcExport) << "a page cut after a sentence was not found again; the page is"
                                   " cut between lines";
            return pages;
        }
        breaks[k].yPosition = layout->units()[found->unit].y + computed.starts[k].offset;
    }
    pages.text = std::move(split);
    pages.layout = std::move(layout);
    pages.breaks = std::move(breaks);
    return pages;
}

std::optional<QByteArray> PDFExporter::exportDocument(const EditorEngine& document,
                                                      const PDFExportOptions& options) {
    const TextStorage& storage = document.textStorage();
    const AttributedString text = storage.attributedSubstring(TextRange{0, storage.length()});
    const EditorController* controller = document.attachments().controller();
    return exportText(text, controller ? controller->scriptMetadata() : std::nullopt, options);
}

std::optional<QByteArray> PDFExporter::exportText(const AttributedString& source,
                                                  const std::optional<ScriptMetadata>& metadata,
                                                  const PDFExportOptions& options) {
    if (source.length() == 0) {
        return std::nullopt;
    }
    const PaperDimensions paper = dimensions(options.paperSize);
    const PreparedText prepared = prepareText(source, options);
    const PrintedPages printed = printedPages(prepared.text, options);
    const PrintLayout& layout = *printed.layout;
    const std::vector<PageBreak>& breaks = printed.breaks;
    const std::vector<QString> labels = sceneLabels(layout);
    const PageStarts starts(layout);
    const BodyMetrics body;
    const QString header =
        headerText(options, metadata ? metadata->title.value_or(QString()) : QString());

    // The header and page labels in the layout's body font, measured as its scene numbers are.
    const PrintPageDecorations::BodyText headerBody{
        [&layout](const QString& text) -> const QFont& { return layout.bodyFont().fontFor(text); },
        [&layout](const QString& text) { return layout.bodyFont().width(text); }};

    // Draws every page on `device`, calling `nextPage` between pages.
    const auto drawPages = [&](QPaintDevice& device, const std::function<void()>& nextPage) {
        QPainter painter;
        if (!painter.begin(&device)) {
            return false;
        }
        const QRectF page(0, 0, paper.width, paper.height);
        bool first = true;
        const auto newPage = [&] {
            if (!first) {
                nextPage();
            }
            first = false;
        };
        if (options.includeTitlePage && metadata && hasTitlePage(*metadata)) {
            newPage();
            // The title page as the editor shows it, in black, laid out for letter width.
            painter.save();
            painter.setClipRect(page);
            TitlePageText::draw(painter, *metadata, QColor(Qt::black), titlePageWidth);
            painter.restore();
            PrintPageDecorations::drawWatermark(painter, options, paper.width, paper.height);
        }
        for (std::size_t p = 0; p <= breaks.size(); ++p) {
            const double top = p == 0 ? 0 : breaks[p - 1].yPosition;
            const double bottom =
                p < breaks.size() ? breaks[p].yPosition : std::max(layout.height(), top) + 1;
            newPage();
            painter.save();
            painter.setClipRect(page);
            painter.translate(0, bodyTop - top);
            drawBand(painter, layout, starts, body, options, labels, top, bottom, paper.width);
            painter.restore();
            PrintPageDecorations::drawContinuationMarks(
                painter, breaks, p, bodyTop + lastLineBottom(layout, starts, top, bottom) - top);
            PrintPageDecorations::drawHeader(painter, header, p > 0,
                                             QString::number(p + 1) + QLatin1Char('.'), paper.width,
                                             headerBody);
            PrintPageDecorations::drawWatermark(painter, options, paper.width, paper.height);
        }
        return painter.end();
    };

    std::optional<QByteArray> bytes;
    QString error;
    {
        PdfDocumentWriter writer(QSizeF(paper.width, paper.height));
        if (drawPages(writer, [&] { writer.newPage(); })) {
            bytes = writer.finish(&error);
        } else {
            error = QStringLiteral("the pages could not be drawn");
        }
    }
    if (!bytes) {
        // PdfDocumentWriter embeds fonts with outlines, draws the glyphs of a colour bitmap face
        // (emoji) as monochrome shapes and draws solid shapes; pages that need more (an image, a
        // gradient, a clip that is not a rectangle) are written through Qt's PDF writer, which is
        // slower and leaves the glyphs of a colour bitmap face out.
        qCInfo(lcExport) << "writing the PDF through Qt's writer:" << error;
        QByteArray qtBytes;
        QBuffer buffer(&qtBytes);
        if (!buffer.open(QIODevice::WriteOnly)) {
            return std::nullopt;
        }
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(paper.width, paper.height), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setCreator(QString());
        if (!drawPages(writer, [&] { writer.newPage(); }) || qtBytes.isEmpty()) {
            qCWarning(lcExport) << "could not write the PDF";
            return std::nullopt;
        }
        // No document information, as the main writer writes none. Qt is given no title, so
        // should its layout ever change, the PDF keeps only Qt's name and the time.
        if (!PDFDocumentInformation::erase(qtBytes)) {
            qCWarning(lcExport) << "the document information of Qt's PDF was not found";
        }
        bytes = std::move(qtBytes);
    }
    qCInfo(lcExport) << "exported" << breaks.size() + 1 << "body pages," << bytes->size()
                     << "bytes";
    return bytes;
}

}  // namespace vivevod

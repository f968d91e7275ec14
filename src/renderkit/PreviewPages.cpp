#include "renderkit/PreviewPages.h"

#include "model/SceneNumbering.h"
#include "pagemodel/Pagination.h"
#include "pagemodel/PrintedParagraphs.h"
#include "renderkit/ParagraphLineBreaker.h"
#include "renderkit/ScreenplayLayout.h"
#include "renderkit/TitlePageLayout.h"
#include "text/EmphasisMarkup.h"
#include "text/ScreenplayText.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace vivevod {
namespace {

constexpr qreal pageHeight = ScreenplayLayout::pageHeightPoints;
constexpr qreal left = ScreenplayLayout::leftMarginPoints;
constexpr qreal top = ScreenplayLayout::topMarginPoints;
constexpr qreal columnWidth = ScreenplayLayout::contentWidthPoints;
// The text area between the page's top and bottom margins, where the title page stands.
constexpr qreal textAreaHeight = ScreenplayLayout::pageHeightPoints -
                                 ScreenplayLayout::topMarginPoints -
                                 ScreenplayLayout::bottomMarginPoints;
constexpr qreal heightSlack = 0.01;
// No paragraph longer than this is laid out in full: the pages it could fill hold far fewer
// characters, and hostile files must not cost unbounded time.
constexpr qsizetype maxParagraphLength = qsizetype(1) << 18;

// What the pages built on this thread have cost (threadWork).
thread_local PreviewRenderer::Work work;

QString trimmed(const std::optional<QString>& field) {
    return field ? field->trimmed() : QString();
}

// Hands each paragraph of the text to `take` until it returns false: the text is split at line
// feeds, carriage returns, CR LF and paragraph separators, like a text storage's paragraphs
// ("a\n" is "a" and an empty paragraph). Nothing past the last paragraph taken is looked at, so
// a text of millions of lines costs only what is drawn.
template <typename Take>
void forEachParagraph(QStringView text, Take take) {
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) {
            if (!take(text.sliced(from, i - from))) {
                return;
            }
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            from = i + 1;
        }
    }
    take(text.sliced(from));
}

// More paragraphs than this never fit in one block of a page: each takes at least one line.
constexpr std::size_t maxBlockParagraphs = 80;

ParagraphStyle centred(qreal spacingAfter = 0) {
    ParagraphStyle style;
    style.alignment = Qt::AlignHCenter;
    style.paragraphSpacing = spacingAfter;
    return style;
}

// Each character's highest revision level (0 where none) over a text of `length` units, read
// from its start on by one sweep over the ranges' ends: however many ranges a file holds over
// however long a text, the cost stays near their number plus the characters read.
class RevisionLevels {
  public:
    RevisionLevels(const RevisionRanges& revisions, qsizetype length) {
        for (const auto& [key, entries] : revisions.ranges) {
            const qsizetype colon = key.indexOf(u':');
            const std::optional<std::int64_t> level = text::parseDecimalInteger(
                colon < 0 ? QStringView(key) : QStringView(key).left(colon));
            if (!level || *level < 1) {
                continue;
            }
            for (const auto& entry : entries) {
                if (markranges::isApplicablePair(entry, length)) {
                    m_ends.emplace_back(qsizetype(entry[0]), *level);
                    m_ends.emplace_back(qsizetype(entry[0] + entry[1]), -*level);
                }
            }
        }
        std::sort(m_ends.begin(), m_ends.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The levels of the characters [from, to), empty when no range applies; `from` is not
    // before the end of the characters asked for last.
    std::vector<qint64> over(qsizetype from, qsizetype to) {
        std::vector<qint64> levels;
        if (m_ends.empty() || to <= from) {
            return levels;
        }
        levels.assign(std::size_t(to - from), 0);
        for (qsizetype at = from; at < to; ++at) {
            for (; m_next < m_ends.size() && m_ends[m_next].first <= at; ++m_next) {
                const qint64 level = m_ends[m_next].second;
                if (level > 0) {
                    ++m_open[level];
                } else if (auto it = m_open.find(-level); it != m_open.end() && --it->second == 0) {
                    m_open.erase(it);
                }
            }
            if (!m_open.empty()) {
                levels[std::size_t(at - from)] = m_open.rbegin()->first;
            }
        }
        return levels;
    }

  private:
    // Where each applicable range opens (+) and closes (-) its level, by position.
    std::vector<std::pair<qsizetype, qint64>> m_ends;
    std::size_t m_next = 0;
    std::map<qint64, qsizetype> m_open;  // level to how many ranges hold it here
};

// An element's text as the script shows it: without its emphasis markers and, for a heading,
// without its forced number, which is printed in the margins. `runs` are the emphasis runs of
// the whole text (a heading's number included).
struct ShownText {
    std::vector<emphasis::Run> runs;
    QString text;
    // The length before a heading's number was taken off.
    qsizetype fullLength = 0;
};

ShownText shownText(const ScriptElement& element) {
    ShownText shown;
    shown.runs = emphasis::runs(element.content.value_or(QString()));
    for (const emphasis::Run& run : shown.runs) {
        shown.text += run.text;
    }
    shown.fullLength = shown.text.size();
    if (element.type == ElementType::sceneHeading) {
        const qsizetype kept = SceneNumbering::stripForced(shown.text).size();
        if (kept < shown.text.size()) {
            shown.text.truncate(kept);
        }
    }
    return shown;
}

bool isEmptyLine(QStringView line) {
    return std::all_of(line.begin(), line.end(),
                       [](QChar c) { return text::isWhitespaceOrNewline(c); });
}

}  // namespace

QString PreviewPages::placeholderMessage(const FolFileError& error) {
    const QString heading = QStringLiteral("Vivevod Project");
    switch (error.kind) {
        case FolFileError::Kind::notV1Format:
            return heading + QStringLiteral("\n\nFile format unrecognized.");
        case FolFileError::Kind::fileFromFuture:
            return heading + QStringLiteral(
                                 "\n\nThis file was saved by a newer version (v%1).\nThis build "
                                 "supports v%2. Update Vivevod to view.")
                                 .arg(error.foundVersion)
                                 .arg(error.supportedVersion);
    }
    return heading;
}

PreviewPages::PreviewPages(const FolFile& file, int maxBodyPages, qreal bodyHeight)
    : m_device(ScreenplayFonts::pointDevice()), m_bodyHeight(bodyHeight) {
    const Script& script = file.current.script;
    const ScriptMetadata& metadata = script.metadata;

    if (TitlePageLayout::shouldDisplay(metadata)) {
        m_hasTitlePage = true;
        std::vector<Paragraph> centre;
        const auto addPiece = [&centre](const QString& text, FontFace face,
                                        const ParagraphStyle& style) {
            forEachParagraph(text, [&](QStringView paragraph) {
                ++work.paragraphs;
                centre.push_back(Paragraph{paragraph.toString(), face, style, {}, {}, {}, {}});
                return centre.size() < maxBlockParagraphs;
            });
        };
        if (const QString title = trimmed(metadata.title); !title.isEmpty()) {
            addPiece(title.toUpper(), FontFace::bold, centred(12));
        }
        if (const QString credit = trimmed(metadata.credit); !credit.isEmpty()) {
            addPiece(QStringLiteral("\n") + credit, FontFace::regular, centred());
        }
        if (const QString author = trimmed(metadata.author); !author.isEmpty()) {
            addPiece(author, FontFace::regular, centred());
        }
        if (const QString storyBy = trimmed(metadata.storyBy); !storyBy.isEmpty()) {
            addPiece(QStringLiteral("\nStory by"), FontFace::regular, centred());
            addPiece(storyBy, FontFace::regular, centred());
        }
        if (const QString source = trimmed(metadata.source); !source.isEmpty()) {
            addPiece(QStringLiteral("\n") + source, FontFace::regular, centred());
        }
        m_titleCentre = layBlock(centre, textAreaHeight);
        // Centred on the line 33 % of the way down the text area, kept inside the margins.
        const qreal centreTop = top + 0.33 * textAreaHeight - m_titleCentre.height / 2;
        m_titleCentre.top = std::clamp(centreTop, top, top + textAreaHeight - m_titleCentre.height);

        QString lowerLeft;
        if (const QString date = trimmed(metadata.draftDate); !date.isEmpty()) {
            lowerLeft += date + u'\n';
        }
        if (const QString contact = trimmed(metadata.contact); !contact.isEmpty()) {
            lowerLeft += contact + u'\n';
        }
        // A present but blank rights field hides the copyright.
        lowerLeft += metadata.rights ? trimmed(metadata.rights) : trimmed(metadata.copyright);
        if (!lowerLeft.isEmpty()) {
            std::vector<Paragraph> block;
            forEachParagraph(lowerLeft, [&](QStringView paragraph) {
                ++work.paragraphs;
                block.push_back(Paragraph{
                    paragraph.toString(), FontFace::regular, ParagraphStyle{}, {}, {}, {}, {}});
                return block.size() < maxBlockParagraphs;
            });
            m_titleLowerLeft = layBlock(block, 200);
            m_titleLowerLeft.top =
                pageHeight - ScreenplayLayout::bottomMarginPoints - m_titleLowerLeft.height;
        }
    }

    // The body is laid out paragraph by paragraph and stops once it holds enough for the last
    // page. The page model keeps some paragraphs together, so a page holds less than its body's
    // height: twice the pages' height is laid out.
    const int maxPages = std::max(maxBodyPages, 1);
    BodyLayout body;
    body.limit = 2 * maxPages * m_bodyHeight;
    forEachPrintedParagraph(script.elements, [this, &body](Paragraph&& paragraph) {
        return layBodyParagraph(paragraph, body);
    });
    placeBody(body, maxPages);
}

void PreviewPages::forEachPrintedParagraph(const std::vector<ScriptElement>& elements,
                                           const std::function<bool(Paragraph&&)>& take) {
    const PDFExportOptions defaults;
    // The script's numbering: each heading's own number, resolved over all of them.
    std::vector<std::optional<QString>> ownNumbers;
    for (const ScriptElement& element : elements) {
        if (element.type == ElementType::sceneHeading) {
            ownNumbers.push_back(SceneNumbering::ownNumber(element.sceneNumber,
                                                           element.content.value_or(QString())));
        }
    }
    const std::vector<QString> sceneNumbers = SceneNumbering::resolve(ownNumbers);

    // A line break parts an element into paragraphs, as the script shows it. What the print
    // leaves out takes no room, nor do the empty lines that only set it apart: settled over the
    // whole body from the paragraphs' kinds, before any is made ready.
    std::vector<PrintedParagraphs::Kind> kinds;
    std::vector<std::size_t> firstKind;  // of each element, and one past the last
    firstKind.reserve(elements.size() + 1);
    for (const ScriptElement& element : elements) {
        firstKind.push_back(kinds.size());
        if (element.type == ElementType::pageBreak) {
            kinds.push_back(PrintedParagraphs::kind(element.type, true, defaults));
            continue;
        }
        forEachParagraph(shownText(element).text, [&](QStringView line) {
            kinds.push_back(PrintedParagraphs::kind(element.type, isEmptyLine(line), defaults));
            return true;
        });
    }
    firstKind.push_back(kinds.size());
    const std::vector<bool> withoutRoom = PrintedParagraphs::withoutRoom(kinds);

    std::size_t heading = 0;
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const ScriptElement& element = elements[e];
        // The preview prints dual dialogue one speech after the other: a right-hand paragraph
        // prints as the same paragraph of an ordinary speech, at its indents, and the page rules
        // take it as one.
        const ElementType type = ordinaryKind(element.type);
        QString number;
        if (type == ElementType::sceneHeading) {
            number = heading < sceneNumbers.size() ? sceneNumbers[heading] : QString();
            ++heading;
        }
        std::size_t kind = firstKind[e];
        if (std::all_of(withoutRoom.begin() + std::ptrdiff_t(kind),
                        withoutRoom.begin() + std::ptrdiff_t(firstKind[e + 1]),
                        [](bool without) { return without; })) {
            continue;
        }
        const ScreenplayLayout::Typography typography =
            ScreenplayLayout::typography(type, ScreenplayLayout::Surface::pdf);
        const ParagraphStyle style =
            ScreenplayLayout::paragraphStyle(type, element.isCentered.value_or(false));
        if (type == ElementType::pageBreak) {
            // It forces its page and prints nothing.
            ++work.paragraphs;
            if (!take(Paragraph{QString(), typography.face, style, {}, type, {}, {}})) {
                return;
            }
            continue;
        }
        // The shown text, its emphasis and each character's revision level, as the script shows
        // them.
        const ShownText shown = shownText(element);
        const std::vector<emphasis::Run>& runs = shown.runs;
        std::optional<RevisionLevels> levels;
        if (element.revisions) {
            levels.emplace(*element.revisions, shown.fullLength);
        }
        std::size_t run = 0;
        qsizetype runStart = 0;
        bool more = true;
        forEachParagraph(shown.text, [&](QStringView line) {
            if (withoutRoom[kind++]) {
                return true;
            }
            const qsizetype from = line.data() - shown.text.constData();
            ++work.paragraphs;
            Paragraph paragraph{line.toString(), typography.face, style, {}, type, {}, {}};
            if (from == 0) {
                paragraph.sceneNumber = number;
            }
            // The emphasis runs over this line.
            for (; run < runs.size(); runStart += runs[run].text.size(), ++run) {
                const qsizetype runEnd = runStart + runs[run].text.size();
                if (runStart >= from + line.size()) {
                    break;
                }
                const qsizetype a = std::max(runStart, from);
                const qsizetype b = std::min(runEnd, from + line.size());
                const emphasis::Run& styled = runs[run];
                if (b > a && (styled.bold || styled.italic || styled.underline)) {
                    QTextCharFormat format;
                    format.setFont(ScreenplayFonts::font(
                        styled.bold || typography.face == FontFace::bold ? FontFace::bold
                        : styled.italic                                  ? FontFace::italic
                                                                         : typography.face,
                        ScreenplayLayout::bodyFontSize));
                    format.setFontItalic(styled.italic || typography.face == FontFace::italic);
                    format.setFontUnderline(styled.underline);
                    paragraph.formats.append({int(a - from), int(b - a), format});
                }
                if (runEnd > from + line.size()) {
                    break;
                }
            }
            // Only the characters laid out are marked.
            if (levels) {
                paragraph.revisionLevels =
                    levels->over(from, from + std::min(line.size(), maxParagraphLength));
            }
            more = take(std::move(paragraph));
            return more;
        });
        if (!more) {
            return;
        }
    }
}

PreviewPages::PreviewPages(const FolFileError& error) : m_device(ScreenplayFonts::pointDevice()) {
    m_isPlaceholder = true;
    std::vector<Paragraph> message;
    forEachParagraph(placeholderMessage(error), [&](QStringView paragraph) {
        ++work.paragraphs;
        message.push_back(
            Paragraph{paragraph.toString(), FontFace::regular, centred(), {}, {}, {}, {}});
        return true;
    });
    m_placeholder = layBlock(message, 120);
    m_placeholder.top = 336;
}

PreviewPages::~PreviewPages() = default;

PreviewRenderer::Work PreviewPages::threadWork() {
    return work;
}

int PreviewPages::pageCount() const {
    if (m_isPlaceholder) {
        return 1;
    }
    return (m_hasTitlePage ? 1 : 0) + m_bodyPages;
}

std::unique_ptr<QTextLayout> PreviewPages::paragraphLayout(const Paragraph& paragraph,
                                                           qreal maxHeight) const {
    // An empty paragraph still takes its line.
    const QString text =
        paragraph.text.isEmpty() ? QStringLiteral(" ") : paragraph.text.left(maxParagraphLength);
    auto layout = std::make_unique<QTextLayout>(
        text, ScreenplayFonts::font(paragraph.face, ScreenplayLayout::bodyFontSize),
        m_device.get());
    if (!paragraph.formats.isEmpty()) {
        layout->setFormats(paragraph.formats);
    }
    layout->setTextOption(ParagraphLineBreaker::textOption(paragraph.style.alignment));
    ParagraphLineBreaker::breakLines(
        *layout, ParagraphLineBreaker::box(paragraph.style, columnWidth), 0, maxHeight);
    work.lines += layout->lineCount();
    return layout;
}

PreviewPages::Block PreviewPages::layBlock(const std::vector<Paragraph>& paragraphs,
                                           qreal maxHeight) {
    Block block;
    qreal y = 0;
    bool full = false;
    for (std::size_t p = 0; p < paragraphs.size() && !full; ++p) {
        const Paragraph& paragraph = paragraphs[p];
        auto layout = paragraphLayout(paragraph, maxHeight - y);
        const std::size_t index = m_layouts.size();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qreal advance = ParagraphLineBreaker::lineAdvance(line);
            if (y + advance > maxHeight + heightSlack) {
                full = true;
                break;
            }
            block.lines.push_back(PlacedLine{index, i, 0, y, {}, 0});
            y += advance;
        }
        m_layouts.push_back(std::move(layout));
        if (p + 1 < paragraphs.size()) {
            y += paragraph.style.paragraphSpacing;
        }
    }
    block.height = std::min(y, maxHeight);
    return block;
}

bool PreviewPages::layBodyParagraph(const Paragraph& paragraph, BodyLayout& body) {
    if (body.full()) {
        return false;
    }
    // Lines below the limit are never drawn.
    auto layout = paragraphLayout(paragraph, body.limit - body.y);
    ParagraphMeasurement measurement;
    measurement.yStart = body.y;
    measurement.elementType = paragraph.type;
    measurement.blank = paragraph.type != ElementType::pageBreak &&
                        text::trimmedWhitespaceAndNewlines(paragraph.text).isEmpty();
    for (int i = 0; i < layout->lineCount(); ++i) {
        measurement.height += ParagraphLineBreaker::lineAdvance(layout->lineAt(i));
    }
    measurement.lineBottoms = ParagraphLineBreaker::lineBottoms(*layout, measurement.height);
    body.y += measurement.height + paragraph.style.paragraphSpacing;
    body.layouts.push_back(m_layouts.size());
    body.measurements.push_back(std::move(measurement));
    body.sceneNumbers.push_back(paragraph.sceneNumber);
    body.revisionLevels.push_back(paragraph.revisionLevels);
    m_layouts.push_back(std::move(layout));
    return !body.full();
}

void PreviewPages::placeBody(const BodyLayout& body, int maxPages) {
    const std::vector<PageBreak> breaks =
        Pagination::computeBreaks(body.measurements, m_bodyHeight);
    std::size_t next = 0;  // the first break below the lines placed so far
    qreal pageTop = 0;
    int page = 0;
    for (std::size_t p = 0; p < body.measurements.size(); ++p) {
        const ParagraphMeasurement& measurement = body.measurements[p];
        const QTextLayout& layout = *m_layouts[body.layouts[p]];
        for (int i = 0; i < layout.lineCount(); ++i) {
            const qreal lineTop =
                measurement.yStart + (i == 0 ? 0 : measurement.lineBottoms[std::size_t(i - 1)]);
            while (next < breaks.size() && breaks[next].yPosition <= lineTop + heightSlack) {
                pageTop = breaks[next].yPosition;
                ++page;
                ++next;
            }
            if (page >= maxPages) {
                m_bodyPages = maxPages;
                return;
            }
            PlacedLine placed{body.layouts[p], i, page, lineTop - pageTop, {}, 0};
            if (i == 0) {
                placed.sceneNumber = body.sceneNumbers[p];
            }
            const std::vector<qint64>& levels = body.revisionLevels[p];
            const QTextLine line = layout.lineAt(i);
            for (int c = line.textStart();
                 c < line.textStart() + line.textLength() && std::size_t(c) < levels.size(); ++c) {
                placed.revisionLevel = std::max(placed.revisionLevel, levels[std::size_t(c)]);
            }
            m_body.push_back(std::move(placed));
        }
    }
    m_bodyPages = std::min(page + 1, maxPages);
}

void PreviewPages::drawLines(QPainter& painter, const std::vector<PlacedLine>& lines, int page,
                             QPointF origin) const {
    for (const PlacedLine& placed : lines) {
        if (placed.page != page) {
            continue;
        }
        const QTextLine line = m_layouts[placed.layout]->lineAt(placed.line);
        line.draw(&painter, origin + QPointF(0, placed.y - line.y()));
    }
}

QStringList PreviewPages::lineTexts(int page) const {
    const auto collect = [this](const std::vector<PlacedLine>& lines, int onPage) {
        QStringList texts;
        for (const PlacedLine& placed : lines) {
            if (placed.page == onPage) {
                const QTextLayout& layout = *m_layouts[placed.layout];
                const QTextLine line = layout.lineAt(placed.line);
                texts.append(layout.text().mid(line.textStart(), line.textLength()));
            }
        }
        return texts;
    };
    if (m_isPlaceholder) {
        return page == 0 ? collect(m_placeholder.lines, 0) : QStringList();
    }
    if (m_hasTitlePage && page == 0) {
        return collect(m_titleCentre.lines, 0) + collect(m_titleLowerLeft.lines, 0);
    }
    return collect(m_body, page - (m_hasTitlePage ? 1 : 0));
}

void PreviewPages::paint(int page, QPainter& painter) const {
    painter.save();
    painter.setPen(Qt::black);
    // Nothing is drawn outside the margins.
    const bool bodyPage = !m_isPlaceholder && !(m_hasTitlePage && page == 0);
    painter.setClipRect(QRectF(left, top, columnWidth, bodyPage ? m_bodyHeight : textAreaHeight),
                        Qt::IntersectClip);
    if (m_isPlaceholder) {
        drawLines(painter, m_placeholder.lines, 0, QPointF(left, m_placeholder.top));
    } else if (m_hasTitlePage && page == 0) {
        drawLines(painter, m_titleCentre.lines, 0, QPointF(left, m_titleCentre.top));
        drawLines(painter, m_titleLowerLeft.lines, 0, QPointF(left, m_titleLowerLeft.top));
    } else {
        drawLines(painter, m_body, page - (m_hasTitlePage ? 1 : 0), QPointF(left, top));
    }
    painter.restore();
    if (bodyPage) {
        drawMarginLabels(painter, page - (m_hasTitlePage ? 1 : 0));
    }
}

void PreviewPages::drawMarginLabels(QPainter& painter, int page) const {
    constexpr qreal margin = 36;  // from the page's edges, as the print has it
    const QFont font = ScreenplayFonts::font(FontFace::regular, ScreenplayLayout::bodyFontSize);
    const QFontMetricsF metrics(font, m_device.get());
    const qreal right = ScreenplayLayout::pageWidthPoints - margin;
    painter.save();
    painter.setPen(Qt::black);
    painter.setFont(font);
    for (const PlacedLine& placed : m_body) {
        if (placed.page != page || (placed.sceneNumber.isEmpty() && placed.revisionLevel < 1)) {
            continue;
        }
        const qreal baseline = top + placed.y + metrics.ascent();
        if (!placed.sceneNumber.isEmpty()) {
            painter.drawText(QPointF(margin, baseline), placed.sceneNumber);
            painter.drawText(
                QPointF(right - metrics.horizontalAdvance(placed.sceneNumber), baseline),
                placed.sceneNumber);
        }
        if (placed.revisionLevel >= 1) {
            // At the right margin; beyond the scene number, a space after it, on its line.
            const QString stars(int(std::min<qint64>(placed.revisionLevel, 20)), u'*');
            const qreal x = placed.sceneNumber.isEmpty() ? right - metrics.horizontalAdvance(stars)
                                                         : right + metrics.horizontalAdvance(u' ');
            painter.drawText(QPointF(x, baseline), stars);
        }
    }
    painter.restore();
}

}  // namespace vivevod

#include "renderkit/PreviewPages.h"

#include "pagemodel/Pagination.h"
#include "renderkit/ParagraphLineBreaker.h"
#include "renderkit/ScreenplayLayout.h"
#include "renderkit/TitlePageLayout.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vivevod {
namespace {

constexpr qreal pageHeight = ScreenplayLayout::pageHeightPoints;
constexpr qreal left = ScreenplayLayout::leftMarginPoints;
constexpr qreal top = ScreenplayLayout::topMarginPoints;
constexpr qreal columnWidth = ScreenplayLayout::contentWidthPoints;
constexpr qreal bodyHeight = ScreenplayLayout::previewBodyHeightPoints;
constexpr qreal heightSlack = 0.01;
// No paragraph longer than this is laid out in full: the pages it could fill hold far fewer
// characters, and hostile files must not cost unbounded time.
constexpr qsizetype maxParagraphLength = qsizetype(1) << 18;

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

PreviewPages::PreviewPages(const FolFile& file, int maxBodyPages)
    : m_device(ScreenplayFonts::pointDevice()) {
    const Script& script = file.current.script;
    const ScriptMetadata& metadata = script.metadata;

    if (TitlePageLayout::shouldDisplay(metadata)) {
        m_hasTitlePage = true;
        std::vector<Paragraph> centre;
        const auto addPiece = [&centre](const QString& text, FontFace face,
                                        const ParagraphStyle& style) {
            forEachParagraph(text, [&](QStringView paragraph) {
                centre.push_back(Paragraph{paragraph.toString(), face, style});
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
        m_titleCentre = layBlock(centre, bodyHeight);
        // Centred on the line 33 % of the way down the text area, kept inside the margins.
        const qreal centreTop = top + 0.33 * bodyHeight - m_titleCentre.height / 2;
        m_titleCentre.top = std::clamp(centreTop, top, top + bodyHeight - m_titleCentre.height);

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
                block.push_back(
                    Paragraph{paragraph.toString(), FontFace::regular, ParagraphStyle{}});
                return block.size() < maxBlockParagraphs;
            });
            m_titleLowerLeft = layBlock(block, 200);
            m_titleLowerLeft.top =
                pageHeight - ScreenplayLayout::bottomMarginPoints - m_titleLowerLeft.height;
        }
    }

    // The body is laid out paragraph by paragraph and stops once it fills the last page.
    const int maxPages = std::max(maxBodyPages, 1);
    BodyLayout body;
    body.limit = maxPages * bodyHeight;
    for (const ScriptElement& element : script.elements) {
        const ElementType type = element.type;
        if (type == ElementType::synopsis) {
            continue;
        }
        if (type == ElementType::pageBreak) {
            if (!layBodyParagraph(Paragraph{QString(), FontFace::regular, ParagraphStyle{}},
                                  body)) {
                break;
            }
            continue;
        }
        const QString& content = element.content ? *element.content : QString();
        const QString text = content.isEmpty() ? QStringLiteral(" ") : content;
        const ScreenplayLayout::Typography typography =
            ScreenplayLayout::typography(type, ScreenplayLayout::Surface::preview);
        const FontFace face = typography.face;
        const ParagraphStyle style = ScreenplayLayout::paragraphStyle(type, false);
        // A blank line before every heading.
        if (type == ElementType::sceneHeading &&
            !layBodyParagraph(Paragraph{QString(), face, style}, body)) {
            break;
        }
        forEachParagraph(text, [&](QStringView paragraph) {
            return layBodyParagraph(Paragraph{typography.upperCase ? paragraph.toString().toUpper()
                                                                   : paragraph.toString(),
                                              face, style},
                                    body);
        });
        if (body.full()) {
            break;
        }
    }
    placeBody(body, maxPages);
}

PreviewPages::PreviewPages(const FolFileError& error) : m_device(ScreenplayFonts::pointDevice()) {
    m_isPlaceholder = true;
    std::vector<Paragraph> message;
    forEachParagraph(placeholderMessage(error), [&](QStringView paragraph) {
        message.push_back(Paragraph{paragraph.toString(), FontFace::regular, centred()});
        return true;
    });
    m_placeholder = layBlock(message, 120);
    m_placeholder.top = 336;
}

PreviewPages::~PreviewPages() = default;

int PreviewPages::pageCount() const {
    if (m_isPlaceholder) {
        return 1;
    }
    return (m_hasTitlePage ? 1 : 0) + m_bodyPages;
}

std::unique_ptr<QTextLayout> PreviewPages::paragraphLayout(const Paragraph& paragraph) const {
    auto layout =
        std::make_unique<QTextLayout>(paragraph.text.left(maxParagraphLength),
                                      ScreenplayFonts::font(paragraph.face, 12), m_device.get());
    layout->setTextOption(ParagraphLineBreaker::textOption(paragraph.style.alignment));
    ParagraphLineBreaker::breakLines(*layout,
                                     ParagraphLineBreaker::box(paragraph.style, columnWidth));
    return layout;
}

PreviewPages::Block PreviewPages::layBlock(const std::vector<Paragraph>& paragraphs,
                                           qreal maxHeight) {
    Block block;
    qreal y = 0;
    bool full = false;
    for (std::size_t p = 0; p < paragraphs.size() && !full; ++p) {
        const Paragraph& paragraph = paragraphs[p];
        auto layout = paragraphLayout(paragraph);
        const std::size_t index = m_layouts.size();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qreal advance = ParagraphLineBreaker::lineAdvance(line);
            if (y + advance > maxHeight + heightSlack) {
                full = true;
                break;
            }
            block.lines.push_back(PlacedLine{index, i, 0, y});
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
    auto layout = paragraphLayout(paragraph);
    ParagraphMeasurement measurement;
    measurement.yStart = body.y;
    for (int i = 0; i < layout->lineCount(); ++i) {
        measurement.height += ParagraphLineBreaker::lineAdvance(layout->lineAt(i));
    }
    measurement.lineBottoms = ParagraphLineBreaker::lineBottoms(*layout, measurement.height);
    body.y += measurement.height + paragraph.style.paragraphSpacing;
    body.layouts.push_back(m_layouts.size());
    body.measurements.push_back(std::move(measurement));
    m_layouts.push_back(std::move(layout));
    return !body.full();
}

void PreviewPages::placeBody(const BodyLayout& body, int maxPages) {
    const std::vector<PageBreak> breaks =
        Pagination::computeBreaks(body.measurements, bodyHeight, Pagination::Cuts::betweenAnyLines);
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
            m_body.push_back(PlacedLine{body.layouts[p], i, page, lineTop - pageTop});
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
    painter.setClipRect(QRectF(left, top, columnWidth, bodyHeight), Qt::IntersectClip);
    if (m_isPlaceholder) {
        drawLines(painter, m_placeholder.lines, 0, QPointF(left, m_placeholder.top));
    } else if (m_hasTitlePage && page == 0) {
        drawLines(painter, m_titleCentre.lines, 0, QPointF(left, m_titleCentre.top));
        drawLines(painter, m_titleLowerLeft.lines, 0, QPointF(left, m_titleLowerLeft.top));
    } else {
        drawLines(painter, m_body, page - (m_hasTitlePage ? 1 : 0), QPointF(left, top));
    }
    painter.restore();
}

}  // namespace vivevod

#include "PreviewPages.h"

#include "ParagraphLineBreaker.h"
#include "ScreenplayLayout.h"
#include "TitlePageLayout.h"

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

// Splits at line feeds, carriage returns and paragraph separators, like a text storage's
// paragraphs; "a\n" is "a" and an empty paragraph.
QStringList paragraphsOf(const QString& text) {
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(u'\r', u'\n');
    normalised.replace(QChar::ParagraphSeparator, u'\n');
    return normalised.split(u'\n');
}

bool isUpperCased(ElementType type) {
    return type == ElementType::sceneHeading || type == ElementType::character ||
           type == ElementType::transition || type == ElementType::dualDialogueCharacter;
}

FontFace faceOf(ElementType type) {
    switch (type) {
        case ElementType::sceneHeading:
        case ElementType::character:
        case ElementType::transition:
        case ElementType::dualDialogueCharacter:
        case ElementType::section:
            return FontFace::bold;
        case ElementType::lyric:
            return FontFace::italic;
        default:
            return FontFace::regular;
    }
}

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
    : device_(ScreenplayFonts::pointDevice()) {
    const Script& script = file.current.script;
    const ScriptMetadata& metadata = script.metadata;

    if (TitlePageLayout::shouldDisplay(metadata)) {
        hasTitlePage_ = true;
        std::vector<Paragraph> centre;
        const auto addPiece = [&centre](const QString& text, FontFace face,
                                        const ParagraphStyle& style) {
            for (const QString& paragraph : paragraphsOf(text)) {
                centre.push_back(Paragraph{paragraph, face, style});
            }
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
        titleCentre_ = layBlock(centre, bodyHeight);
        // Centred on the line 33 % of the way down the text area, kept inside the margins.
        const qreal centreTop = top + 0.33 * bodyHeight - titleCentre_.height / 2;
        titleCentre_.top = std::clamp(centreTop, top, top + bodyHeight - titleCentre_.height);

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
            for (const QString& paragraph : paragraphsOf(lowerLeft)) {
                block.push_back(Paragraph{paragraph, FontFace::regular, ParagraphStyle{}});
            }
            titleLowerLeft_ = layBlock(block, 200);
            titleLowerLeft_.top =
                pageHeight - ScreenplayLayout::bottomMarginPoints - titleLowerLeft_.height;
        }
    }

    std::vector<Paragraph> body;
    for (const ScriptElement& element : script.elements) {
        const ElementType type = element.type;
        if (type == ElementType::synopsis) {
            continue;
        }
        if (type == ElementType::pageBreak) {
            body.push_back(Paragraph{QString(), FontFace::regular, ParagraphStyle{}});
            continue;
        }
        QString text = element.content.value_or(QString());
        if (text.isEmpty()) {
            text = QStringLiteral(" ");
        }
        if (isUpperCased(type)) {
            text = text.toUpper();
        }
        const FontFace face = faceOf(type);
        const ParagraphStyle style = ScreenplayLayout::paragraphStyle(type, false);
        if (type == ElementType::sceneHeading) {
            body.push_back(Paragraph{QString(), face, style});  // a blank line before every heading
        }
        for (const QString& paragraph : paragraphsOf(text)) {
            body.push_back(Paragraph{paragraph, face, style});
        }
    }
    layBody(body, std::max(maxBodyPages, 1));
}

PreviewPages::PreviewPages(const FolFileError& error) : device_(ScreenplayFonts::pointDevice()) {
    isPlaceholder_ = true;
    std::vector<Paragraph> message;
    for (const QString& paragraph : paragraphsOf(placeholderMessage(error))) {
        message.push_back(Paragraph{paragraph, FontFace::regular, centred()});
    }
    placeholder_ = layBlock(message, 120);
    placeholder_.top = 336;
}

PreviewPages::~PreviewPages() = default;

int PreviewPages::pageCount() const {
    if (isPlaceholder_) {
        return 1;
    }
    return (hasTitlePage_ ? 1 : 0) + bodyPages_;
}

std::unique_ptr<QTextLayout> PreviewPages::paragraphLayout(const Paragraph& paragraph) const {
    auto layout =
        std::make_unique<QTextLayout>(paragraph.text.left(maxParagraphLength),
                                      ScreenplayFonts::font(paragraph.face, 12), device_.get());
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
        const std::size_t index = layouts_.size();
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
        layouts_.push_back(std::move(layout));
        if (p + 1 < paragraphs.size()) {
            y += paragraph.style.paragraphSpacing;
        }
    }
    block.height = std::min(y, maxHeight);
    return block;
}

void PreviewPages::layBody(const std::vector<Paragraph>& paragraphs, int maxBodyPages) {
    bodyPages_ = 1;
    int page = 0;
    qreal y = 0;
    bool full = false;
    for (const Paragraph& paragraph : paragraphs) {
        if (full) {
            break;
        }
        auto layout = paragraphLayout(paragraph);
        const std::size_t index = layouts_.size();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qreal advance = ParagraphLineBreaker::lineAdvance(line);
            // A line that would cross the bottom margin starts the next page.
            if (y > 0 && y + advance > bodyHeight + heightSlack) {
                if (page + 1 >= maxBodyPages) {
                    full = true;
                    break;
                }
                ++page;
                y = 0;
            }
            body_.push_back(PlacedLine{index, i, page, y});
            y += advance;
        }
        layouts_.push_back(std::move(layout));
        y += paragraph.style.paragraphSpacing;
    }
    bodyPages_ = page + 1;
}

void PreviewPages::drawLines(QPainter& painter, const std::vector<PlacedLine>& lines, int page,
                             QPointF origin) const {
    for (const PlacedLine& placed : lines) {
        if (placed.page != page) {
            continue;
        }
        const QTextLine line = layouts_[placed.layout]->lineAt(placed.line);
        line.draw(&painter, origin + QPointF(0, placed.y - line.y()));
    }
}

QStringList PreviewPages::lineTexts(int page) const {
    const auto collect = [this](const std::vector<PlacedLine>& lines, int onPage) {
        QStringList texts;
        for (const PlacedLine& placed : lines) {
            if (placed.page == onPage) {
                const QTextLayout& layout = *layouts_[placed.layout];
                const QTextLine line = layout.lineAt(placed.line);
                texts.append(layout.text().mid(line.textStart(), line.textLength()));
            }
        }
        return texts;
    };
    if (isPlaceholder_) {
        return page == 0 ? collect(placeholder_.lines, 0) : QStringList();
    }
    if (hasTitlePage_ && page == 0) {
        return collect(titleCentre_.lines, 0) + collect(titleLowerLeft_.lines, 0);
    }
    return collect(body_, page - (hasTitlePage_ ? 1 : 0));
}

void PreviewPages::paint(int page, QPainter& painter) const {
    painter.save();
    painter.setPen(Qt::black);
    // Nothing is drawn outside the margins.
    painter.setClipRect(QRectF(left, top, columnWidth, bodyHeight), Qt::IntersectClip);
    if (isPlaceholder_) {
        drawLines(painter, placeholder_.lines, 0, QPointF(left, placeholder_.top));
    } else if (hasTitlePage_ && page == 0) {
        drawLines(painter, titleCentre_.lines, 0, QPointF(left, titleCentre_.top));
        drawLines(painter, titleLowerLeft_.lines, 0, QPointF(left, titleLowerLeft_.top));
    } else {
        drawLines(painter, body_, page - (hasTitlePage_ ? 1 : 0), QPointF(left, top));
    }
    painter.restore();
}

}  // namespace vivevod

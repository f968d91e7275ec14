#include "ScreenplayElementRow.h"

#include "ParagraphLineBreaker.h"
#include "ScreenplayDocumentView.h"
#include "ScreenplayLayout.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace vivevod {
namespace {

// How a kind of element is placed in the column.
struct Placement {
    bool shown = true;
    bool rule = false;  // a page break: a one-point rule instead of text
    FontFace face = FontFace::regular;
    bool upperCase = false;
    bool trailingAligned = false;
    bool scaled = true;  // indents follow the view's indent scale
    qreal top = 0;
    qreal bottom = 0;
};

Placement placementFor(ElementType type) {
    switch (type) {
        case ElementType::sceneHeading:
            return {.face = FontFace::bold, .top = 16, .bottom = 8};
        case ElementType::action:
            return {.bottom = 8};
        case ElementType::character:
            return {.upperCase = true, .top = 8};
        case ElementType::dialogue:
        case ElementType::parenthetical:
            return {};
        case ElementType::transition:
            return {.upperCase = true, .trailingAligned = true, .top = 8, .bottom = 8};
        case ElementType::dualDialogue:
        case ElementType::dualDialogueParenthetical:
            return {.scaled = false};
        case ElementType::dualDialogueCharacter:
            return {.face = FontFace::bold, .scaled = false, .top = 8};
        case ElementType::pageBreak:
            return {.rule = true, .top = 16, .bottom = 16};
        case ElementType::lyric:
            return {.face = FontFace::italic};
        case ElementType::synopsis:
        case ElementType::section:
        case ElementType::none:
            return {.shown = false};
    }
    return {.shown = false};
}

QList<QTextLayout::FormatRange> formatRanges(const StyledText& text) {
    QList<QTextLayout::FormatRange> ranges;
    for (const StyledText::Run& run : text.runs()) {
        const StyledText::Attributes& a = run.attributes;
        if (a == StyledText::Attributes{}) {
            continue;
        }
        QTextCharFormat format;
        if (a.underline) {
            format.setFontUnderline(true);
        }
        if (a.emphasized) {
            format.setFontItalic(true);
        }
        if (a.stronglyEmphasized) {
            format.setFontWeight(QFont::Bold);
        }
        if (a.strikethrough) {
            format.setFontStrikeOut(true);
        }
        if (a.background) {
            format.setBackground(*a.background);
        }
        ranges.append(QTextLayout::FormatRange{int(run.start), int(run.length), format});
    }
    return ranges;
}

// Line breaks inside an element become line separators, which the layout breaks at; the text
// keeps its length, so the attribute runs stay valid.
QString forLayout(QString text) {
    text.replace(u'\n', QChar::LineSeparator);
    text.replace(u'\r', QChar::LineSeparator);
    return text;
}

std::unique_ptr<QTextLayout> makeLayout(const QString& text, const QFont& font,
                                        QPaintDevice* device) {
    auto layout = std::make_unique<QTextLayout>(forLayout(text), font, device);
    layout->setTextOption(ParagraphLineBreaker::textOption(Qt::AlignLeft));
    layout->setCacheEnabled(true);
    return layout;
}

// Lays out the lines at `width`, stacked from y = 0; returns (height, widest line).
std::pair<qreal, qreal> layLines(QTextLayout& layout, qreal width) {
    const qreal height = ParagraphLineBreaker::breakLines(layout, ParagraphLineBreaker::box(width));
    qreal natural = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        natural = std::max(natural, layout.lineAt(i).naturalTextWidth());
    }
    return {height, natural};
}

}  // namespace

ScreenplayElementRow::ScreenplayElementRow(ScriptElement element, const Theme& theme,
                                           ResponsiveMetrics metrics, qreal fontScale,
                                           QString findQuery, bool isCurrentFindRow,
                                           bool isCueHighlighted)
    : element_(std::move(element)),
      theme_(&theme),
      metrics_(metrics),
      fontScale_(fontScale),
      findQuery_(std::move(findQuery)),
      isCurrentFindRow_(isCurrentFindRow),
      isCueHighlighted_(isCueHighlighted) {}

ScreenplayElementRow::~ScreenplayElementRow() = default;
ScreenplayElementRow::ScreenplayElementRow(ScreenplayElementRow&&) noexcept = default;
ScreenplayElementRow& ScreenplayElementRow::operator=(ScreenplayElementRow&&) noexcept = default;

QFont ScreenplayElementRow::rowFont(FontFace face, qreal fontScale) {
    return ScreenplayFonts::font(face, ScreenplayLayout::bodyFontSize * fontScale);
}

qreal ScreenplayElementRow::layout(qreal columnWidth) {
    layout_.reset();
    sceneNumberLayout_.reset();
    textRect_ = QRectF();
    sceneNumberRect_.reset();
    cueHighlightRect_.reset();
    ruleRect_.reset();
    text_ = StyledText();
    height_ = 0;

    const ElementType type = element_.type;
    const Placement placement = placementFor(type);
    if (!placement.shown) {
        return height_;
    }
    if (placement.rule) {
        ruleRect_ = QRectF(0, placement.top, std::max<qreal>(columnWidth, 0), 1);
        height_ = placement.top + 1 + placement.bottom;
        return height_;
    }

    QString source = element_.content.value_or(QString());
    if (placement.upperCase) {
        source = source.toUpper();
    }
    text_ = ScreenplayDocumentView::parseInlineMarkup(source);
    ScreenplayDocumentView::applyFindHighlights(text_, findQuery_, isCurrentFindRow_, *theme_);
    face_ = placement.face;
    font_ = rowFont(face_, fontScale_);

    const ScreenplayLayout::Indents indents = ScreenplayLayout::indents(type);
    const qreal scale = placement.scaled ? metrics_.indentScale : 1;
    const qreal leading = indents.leadingIndent * scale;
    const qreal trailing = indents.trailingIndent * scale;
    const auto device = ScreenplayFonts::pointDevice();

    // The scene number sits at the trailing edge, at least 8 points (plus the stack's spacing of
    // 8) from the heading, which wraps in what is left.
    qreal numberWidth = 0;
    const bool hasSceneNumber = type == ElementType::sceneHeading && element_.sceneNumber &&
                                !element_.sceneNumber->isEmpty();
    if (hasSceneNumber) {
        sceneNumberLayout_ =
            makeLayout(*element_.sceneNumber, rowFont(FontFace::regular, fontScale_), device.get());
        const auto [numberHeight, natural] =
            layLines(*sceneNumberLayout_, std::max<qreal>(columnWidth / 2, 1));
        numberWidth = natural;
        sceneNumberRect_ =
            QRectF(columnWidth - numberWidth, placement.top, numberWidth, numberHeight);
    }

    const qreal cuePadH = type == ElementType::character && isCueHighlighted_ ? 8 : 0;
    const qreal cuePadV = type == ElementType::character && isCueHighlighted_ ? 4 : 0;

    qreal width = columnWidth - leading - trailing;
    if (hasSceneNumber) {
        width -= numberWidth + 16;
    }
    width = std::max<qreal>(width, 1);

    layout_ = makeLayout(text_.text(), font_, device.get());
    layout_->setFormats(formatRanges(text_));
    const auto [textHeight, natural] = layLines(*layout_, width);

    const qreal textTop = placement.top + cuePadV;
    qreal textX = leading;
    if (placement.trailingAligned) {
        textX = leading + width - natural;
    }
    for (int i = 0; i < layout_->lineCount(); ++i) {
        QTextLine line = layout_->lineAt(i);
        const qreal x =
            placement.trailingAligned ? leading + width - line.naturalTextWidth() : leading;
        line.setPosition(QPointF(x, textTop + line.position().y()));
    }
    textRect_ = QRectF(textX, textTop, natural, textHeight);

    if (sceneNumberLayout_ && layout_->lineCount() > 0 && sceneNumberLayout_->lineCount() > 0) {
        // Aligned on the first baselines.
        const qreal headingBaseline =
            layout_->lineAt(0).position().y() + layout_->lineAt(0).ascent();
        const qreal numberTop = headingBaseline - sceneNumberLayout_->lineAt(0).ascent();
        for (int i = 0; i < sceneNumberLayout_->lineCount(); ++i) {
            QTextLine line = sceneNumberLayout_->lineAt(i);
            line.setPosition(QPointF(columnWidth - numberWidth, numberTop + line.position().y()));
        }
        sceneNumberRect_->moveTop(numberTop);
    }

    if (type == ElementType::character) {
        cueHighlightRect_ = QRectF(leading - cuePadH, placement.top, natural + 2 * cuePadH,
                                   textHeight + 2 * cuePadV);
    }

    qreal bottom = textTop + textHeight + cuePadV;
    if (sceneNumberRect_) {
        bottom = std::max(bottom, sceneNumberRect_->bottom());
    }
    height_ = bottom + placement.bottom;
    return height_;
}

void ScreenplayElementRow::paint(QPainter& painter, QPointF topLeft) const {
    if (ruleRect_) {
        painter.fillRect(ruleRect_->translated(topLeft), theme_->divider.resolved());
        return;
    }
    if (!layout_) {
        return;
    }
    if (cueHighlightRect_ && isCueHighlighted_) {
        QColor accent = theme_->accent.resolved();
        accent.setAlphaF(accent.alphaF() * 0.22f);
        painter.fillRect(cueHighlightRect_->translated(topLeft), accent);
    }
    painter.setPen(theme_->bodyText.resolved());
    layout_->draw(&painter, topLeft);
    if (sceneNumberLayout_) {
        painter.setPen(theme_->tertiaryText.resolved());
        sceneNumberLayout_->draw(&painter, topLeft);
    }
}

}  // namespace vivevod

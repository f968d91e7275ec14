/*
 * Lays out one script element for a column width and paints it. layout() looks up the placement of
 * the element's kind, turns its content into styled text through the document view's text
 * functions, breaks it into lines and moves these to their places relative to the row's top-left
 * corner. It returns the height that the caller uses to stack the next row. paint() measures
 * nothing and draws what the last layout() left, so layout() has to run first and again after a
 * change of width.
 */
#include "renderkit/widgets/ScreenplayElementRow.h"

#include "renderkit/ParagraphLineBreaker.h"
#include "renderkit/ScreenplayLayout.h"
#include "renderkit/widgets/ScreenplayDocumentView.h"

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
    // Gaps above and below the content, counted in the row's height. Neighbouring gaps add up: an
    // action followed by a scene heading leaves 8 + 16 = 24 points between them.
    qreal top = 0;
    qreal bottom = 0;
};

// Where a kind of element stands; its face and case come from the typography table.
Placement spacingFor(ElementType type) {
    switch (type) {
        case ElementType::sceneHeading:
            return {.top = 16, .bottom = 8};
        case ElementType::action:
            return {.bottom = 8};
        case ElementType::character:
            return {.top = 8};
        case ElementType::dialogue:
        case ElementType::parenthetical:
        case ElementType::lyric:
            // No gaps, so speech sits directly under its cue and consecutive lines of it stay
            // together.
            return {};
        case ElementType::transition:
            return {.trailingAligned = true, .top = 8, .bottom = 8};
        case ElementType::dualDialogue:
        case ElementType::dualDialogueParenthetical:
            // Dual dialogue keeps its full indents however narrow the view is.
            return {.scaled = false};
        case ElementType::dualDialogueCharacter:
            return {.scaled = false, .top = 8};
        case ElementType::pageBreak:
            return {.rule = true, .top = 16, .bottom = 16};
        case ElementType::synopsis:
        case ElementType::section:
        case ElementType::none:
            return {.shown = false};
    }
    // Reached by a value that no case lists; such an element is hidden.
    return {.shown = false};
}

Placement placementFor(ElementType type) {
    Placement placement = spacingFor(type);
    const ScreenplayLayout::Typography typography =
        ScreenplayLayout::typography(type, ScreenplayLayout::Surface::documentRows);
    placement.face = typography.face;
    placement.upperCase = typography.upperCase;
    return placement;
}

QList<QTextLayout::FormatRange> formatRanges(const StyledText& text) {
    QList<QTextLayout::FormatRange> ranges;
    for (const StyledText::Run& run : text.runs()) {
        const StyledText::Attributes& a = run.attributes;
        // Plain runs need no range, as the layout's own font covers them. A format sets just the
        // properties that differ, so italics in a bold line stay bold.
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
    // Left for every kind; layout() moves the lines of trailing-aligned elements itself.
    layout->setTextOption(ParagraphLineBreaker::textOption(Qt::AlignLeft));
    // A row is laid out once and painted many times, and the cache keeps the shaped text between
    // draws.
    layout->setCacheEnabled(true);
    return layout;
}

// Lays out the lines at `width`, stacked from y = 0; returns (height, widest line).
std::pair<qreal, qreal> layLines(QTextLayout& layout, qreal width) {
    const qreal height = ParagraphLineBreaker::breakLines(layout, ParagraphLineBreaker::box(width));
    // The width the text really takes up, not the width it was allowed. It sizes the scene
    // number's column and the cue highlight, and it places the box of trailing-aligned text.
    qreal natural = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        natural = std::max(natural, layout.lineAt(i).naturalTextWidth());
    }
    return {height, natural};
}

}  // namespace

// Only stores the inputs; heights and boxes exist after layout(). The theme is kept by address, so
// it must outlive the row.
ScreenplayElementRow::ScreenplayElementRow(ScriptElement element, const Theme& theme,
                                           ResponsiveMetrics metrics, qreal fontScale,
                                           QString findQuery, bool isCurrentFindRow,
                                           bool isCueHighlighted)
    : m_element(std::move(element)),
      m_theme(&theme),
      m_metrics(metrics),
      m_fontScale(fontScale),
      m_findQuery(std::move(findQuery)),
      m_isCurrentFindRow(isCurrentFindRow),
      m_isCueHighlighted(isCueHighlighted) {}

ScreenplayElementRow::~ScreenplayElementRow() = default;
ScreenplayElementRow::ScreenplayElementRow(ScreenplayElementRow&&) noexcept = default;
ScreenplayElementRow& ScreenplayElementRow::operator=(ScreenplayElementRow&&) noexcept = default;

// The font scale acts through the font size; the gaps and indents do not grow with it.
QFont ScreenplayElementRow::rowFont(FontFace face, qreal fontScale) {
    return ScreenplayFonts::font(face, ScreenplayLayout::bodyFontSize * fontScale);
}

qreal ScreenplayElementRow::layout(qreal columnWidth) {
    // Everything from an earlier call is dropped first, because paint() decides by what is
    // present: a leftover rule or scene number would still be drawn.
    m_layout.reset();
    m_sceneNumberLayout.reset();
    m_textRect = QRectF();
    m_sceneNumberRect.reset();
    m_cueHighlightRect.reset();
    m_ruleRect.reset();
    m_text = StyledText();
    m_height = 0;

    const ElementType type = m_element.type;
    const Placement placement = placementFor(type);
    if (!placement.shown) {
        return m_height;
    }
    if (placement.rule) {
        // A page break takes 16 + 1 + 16 = 33 points at any font scale.
        m_ruleRect = QRectF(0, placement.top, std::max<qreal>(columnWidth, 0), 1);
        m_height = placement.top + 1 + placement.bottom;
        return m_height;
    }

    QString source = m_element.content.value_or(QString());
    if (placement.upperCase) {
        // Done before the markup is parsed, because upper-casing can change the length (\"ß\"
        // becomes \"SS\") and would shift runs that were already set.
        source = source.toUpper();
    }
    m_text = ScreenplayDocumentView::parseInlineMarkup(source);
    // Runs on the parsed text, so a match may span words that were separated by markup signs, and
    // its positions fit the text that is laid out.
    ScreenplayDocumentView::applyFindHighlights(m_text, m_findQuery, m_isCurrentFindRow, *m_theme);
    m_face = placement.face;
    m_font = rowFont(m_face, m_fontScale);

    const ScreenplayLayout::Indents indents = ScreenplayLayout::indents(type);
    // With an indent scale of 0.5 an indent of 100 becomes 50, while an unscaled kind keeps 100.
    const qreal scale = placement.scaled ? m_metrics.indentScale : 1;
    const qreal leading = indents.leadingIndent * scale;
    const qreal trailing = indents.trailingIndent * scale;
    const auto device = ScreenplayFonts::pointDevice();

    // The scene number sits at the trailing edge, at least 8 points (plus the stack's spacing of
    // 8) from the heading, which wraps in what is left.
    qreal numberWidth = 0;
    const bool hasSceneNumber = type == ElementType::sceneHeading && m_element.sceneNumber &&
                                !m_element.sceneNumber->isEmpty();
    if (hasSceneNumber) {
        m_sceneNumberLayout = makeLayout(*m_element.sceneNumber,
                                         rowFont(FontFace::regular, m_fontScale), device.get());
        // Measured before the heading, whose width depends on it. The number gets at most half the
        // column, so a long one wraps and leaves room for the heading.
        const auto [numberHeight, natural] =
            layLines(*m_sceneNumberLayout, std::max<qreal>(columnWidth / 2, 1));
        numberWidth = natural;
        m_sceneNumberRect =
            QRectF(columnWidth - numberWidth, placement.top, numberWidth, numberHeight);
    }

    // The vertical padding makes a highlighted cue's row 8 points taller and so moves the rows
    // below it. The horizontal padding only widens the highlight; the text stays at its indent.
    const qreal cuePadH = type == ElementType::character && m_isCueHighlighted ? 8 : 0;
    const qreal cuePadV = type == ElementType::character && m_isCueHighlighted ? 4 : 0;

    qreal width = columnWidth - leading - trailing;
    if (hasSceneNumber) {
        // In a column of 600 without indents, a number 30 wide leaves the heading 600 - 30 - 16 =
        // 554.
        width -= numberWidth + 16;
    }
    // Indents can exceed a narrow column; the text then still gets a positive width to break at.
    width = std::max<qreal>(width, 1);

    m_layout = makeLayout(m_text.text(), m_font, device.get());
    m_layout->setFormats(formatRanges(m_text));
    const auto [textHeight, natural] = layLines(*m_layout, width);

    const qreal textTop = placement.top + cuePadV;
    qreal textX = leading;
    if (placement.trailingAligned) {
        // The left edge of the widest line; shorter lines start further right.
        textX = leading + width - natural;
    }
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        QTextLine line = m_layout->lineAt(i);
        const qreal x =
            placement.trailingAligned ? leading + width - line.naturalTextWidth() : leading;
        // The lines were stacked from 0, so the row's own offset is added here, once. A
        // trailing-aligned line of 120 in a width of 500 without indents starts at 380.
        line.setPosition(QPointF(x, textTop + line.position().y()));
    }
    m_textRect = QRectF(textX, textTop, natural, textHeight);

    if (m_sceneNumberLayout && m_layout->lineCount() > 0 && m_sceneNumberLayout->lineCount() > 0) {
        // Aligned on the first baselines.
        const qreal headingBaseline =
            m_layout->lineAt(0).position().y() + m_layout->lineAt(0).ascent();
        // The two fonts can have different ascents, so equal tops would not give equal baselines.
        // A heading line at 16 with an ascent of 10 and a number with an ascent of 9 put the
        // number at 17.
        const qreal numberTop = headingBaseline - m_sceneNumberLayout->lineAt(0).ascent();
        for (int i = 0; i < m_sceneNumberLayout->lineCount(); ++i) {
            QTextLine line = m_sceneNumberLayout->lineAt(i);
            line.setPosition(QPointF(columnWidth - numberWidth, numberTop + line.position().y()));
        }
        m_sceneNumberRect->moveTop(numberTop);
    }

    if (type == ElementType::character) {
        // Set for every cue, though painted only when highlighted; without padding it equals the
        // text box. At an indent of 200, a highlighted text of 90 by 14 gives a box from 192, 106
        // wide and 22 high.
        m_cueHighlightRect = QRectF(leading - cuePadH, placement.top, natural + 2 * cuePadH,
                                    textHeight + 2 * cuePadV);
    }

    qreal bottom = textTop + textHeight + cuePadV;
    if (m_sceneNumberRect) {
        // A number that wraps to more lines than its heading makes the row taller, so it does not
        // run into the next row.
        bottom = std::max(bottom, m_sceneNumberRect->bottom());
    }
    m_height = bottom + placement.bottom;
    return m_height;
}

void ScreenplayElementRow::paint(QPainter& painter, QPointF topLeft) const {
    if (m_ruleRect) {
        painter.fillRect(m_ruleRect->translated(topLeft), m_theme->divider.resolved());
        return;
    }
    if (!m_layout) {
        return;
    }
    if (m_cueHighlightRect && m_isCueHighlighted) {
        // Filled before the text is drawn, so that it lies behind it.
        QColor accent = m_theme->accent.resolved();
        // Multiplied, not replaced, so a translucent accent stays in proportion: an alpha of 0.5
        // becomes 0.11.
        accent.setAlphaF(accent.alphaF() * 0.22f);
        painter.fillRect(m_cueHighlightRect->translated(topLeft), accent);
    }
    painter.setPen(m_theme->bodyText.resolved());
    // The line positions already contain gaps and indents, so the row's corner is the only offset
    // to add.
    m_layout->draw(&painter, topLeft);
    if (m_sceneNumberLayout) {
        painter.setPen(m_theme->tertiaryText.resolved());
        m_sceneNumberLayout->draw(&painter, topLeft);
    }
}

}  // namespace vivevod

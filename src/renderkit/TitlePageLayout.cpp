/*
 * Turns the title-page fields into lines with fixed positions and paints them. The constructor
 * does all the work: it gathers the fields into groups, then goes down the groups once, breaking
 * each entry into lines and recording its box. Items and text layouts are stored in step, so
 * painting pairs them by index. Another width, theme or set of fields needs a new object.
 */
#include "renderkit/TitlePageLayout.h"

#include "renderkit/ParagraphLineBreaker.h"
#include "renderkit/ScreenplayFonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vivevod {
namespace {

constexpr qreal verticalPadding = 80;
constexpr qreal groupSpacing = 18;
constexpr qreal lineSpacing = 4;

// An absent field and an empty one count alike. Blanks are not trimmed, so a field of spaces has
// text.
bool hasText(const std::optional<QString>& field) {
    return field && !field->isEmpty();
}

// Leading and trailing spaces and tabs removed; line breaks stay.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // Checking start < end first stops the scan on a text of blanks only, which comes out empty.
    // For "  A " start stops at 2 and end at 3, leaving "A".
    while (start < end && blank(text[start])) {
        ++start;
    }
    while (end > start && blank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

// One entry before layout. The alignment acts inside the entry's own box, which is itself centred
// in the column.
struct Line {
    QString text;
    QFont font;
    ThemeColor color;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// QTextLayout starts a new line at a line separator, not at a newline character. Each replacement
// is one character for one, so text positions stay the same.
QString forLayout(QString text) {
    text.replace(u'\n', QChar::LineSeparator);
    text.replace(u'\r', QChar::LineSeparator);
    return text;
}

}  // namespace

bool TitlePageLayout::shouldDisplay(const ScriptMetadata& metadata) {
    return hasText(metadata.title) || hasText(metadata.credit) || hasText(metadata.author) ||
           hasText(metadata.source) || hasText(metadata.storyBy) || hasText(metadata.draftDate) ||
           hasText(metadata.contact);
}

QFont TitlePageLayout::lineFont() {
    if (ScreenplayFonts::isCourierPrime(
            ScreenplayFonts::family(FontFace::regular).value_or(QString()))) {
        return ScreenplayFonts::font(FontFace::regular, 12);
    }
    // The system font may come with its own size, weight and slant, so each is set explicitly.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(12);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QFont TitlePageLayout::titleFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(22);
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    return font;
}

TitlePageLayout::TitlePageLayout(const ScriptMetadata& metadata, const Theme& theme, qreal width) {
    const QFont line = lineFont();
    std::vector<std::vector<Line>> groups;

    if (metadata.title) {
        const QString title = trimSpacesAndTabs(*metadata.title);
        // A title of blanks only adds no group, and so no group spacing either.
        if (!title.isEmpty()) {
            groups.push_back(
                {Line{title.toUpper(), titleFont(), theme.bodyText, Qt::AlignHCenter}});
        }
    }
    // Credit and author share a group, which puts them 4 apart instead of 18. Either one alone is
    // enough to form it.
    if (hasText(metadata.credit) || hasText(metadata.author)) {
        std::vector<Line> group;
        if (hasText(metadata.credit)) {
            group.push_back(Line{*metadata.credit, line, theme.bodyText});
        }
        if (hasText(metadata.author)) {
            group.push_back(Line{*metadata.author, line, theme.bodyText});
        }
        groups.push_back(std::move(group));
    }
    if (hasText(metadata.storyBy)) {
        groups.push_back(
            {Line{QCoreApplication::translate("TitlePageView", "Story by"), line, theme.bodyText},
             Line{*metadata.storyBy, line, theme.bodyText}});
    }
    if (hasText(metadata.source)) {
        // The value is filled in after translation, because the text with its placeholder is the
        // lookup key.
        groups.push_back(
            {Line{QCoreApplication::translate("TitlePageView", "Based on %1").arg(*metadata.source),
                  line, theme.bodyText}});
    }
    {
        std::vector<Line> group;
        if (hasText(metadata.draftDate)) {
            group.push_back(Line{*metadata.draftDate, line, theme.secondaryText});
        }
        if (hasText(metadata.contact)) {
            group.push_back(Line{*metadata.contact, line, theme.secondaryText, Qt::AlignHCenter});
        }
        // The empty group still costs its spacing: a title 30 high alone gives 80 + 30 + 18 + 80 =
        // 208. With no fields it is the first group and the height is 160.
        groups.push_back(std::move(group));  // present even when empty
    }

    const auto device = ScreenplayFonts::pointDevice();
    // A zero or negative width still leaves a positive column to break lines in.
    const qreal column = std::max<qreal>(width, 1);
    qreal y = verticalPadding;
    bool firstGroup = true;
    for (const auto& group : groups) {
        if (!firstGroup) {
            y += groupSpacing;
        }
        firstGroup = false;
        bool firstLine = true;
        for (const Line& entry : group) {
            if (!firstLine) {
                y += lineSpacing;
            }
            firstLine = false;
            auto layout =
                std::make_unique<QTextLayout>(forLayout(entry.text), entry.font, device.get());
            // Lines are broken at the full width, then each is placed in a box as wide as the
            // widest line (centred lines in its middle), and the box in the middle of the column.
            layout->setTextOption(ParagraphLineBreaker::textOption(Qt::AlignLeft));
            const qreal height =
                ParagraphLineBreaker::breakLines(*layout, ParagraphLineBreaker::box(column));
            qreal natural = 0;
            for (int i = 0; i < layout->lineCount(); ++i) {
                natural = std::max(natural, layout->lineAt(i).naturalTextWidth());
            }
            const qreal boxWidth = std::min(column, natural);
            // Centring is done by hand because the layout's own alignment would centre in the full
            // column, not in the box. In the example above the 200 wide line moves right by 50.
            if (entry.alignment & Qt::AlignHCenter) {
                for (int i = 0; i < layout->lineCount(); ++i) {
                    QTextLine l = layout->lineAt(i);
                    l.setPosition(QPointF((boxWidth - l.naturalTextWidth()) / 2, l.position().y()));
                }
            }
            const QRectF rect((column - boxWidth) / 2, y, boxWidth, height);
            // Both vectors must grow together and in this order; paint() relies on equal indexes.
            m_items.push_back(Item{entry.text, entry.font, entry.color, entry.alignment, rect});
            m_layouts.push_back(std::move(layout));
            y += height;
        }
    }
    m_height = y + verticalPadding;
}

// Defined here, where QTextLayout is a complete type, as destroying the owned layouts requires.
// The declared destructor also suppresses the implicit moves, hence the two defaults below.
TitlePageLayout::~TitlePageLayout() = default;
TitlePageLayout::TitlePageLayout(TitlePageLayout&&) noexcept = default;
TitlePageLayout& TitlePageLayout::operator=(TitlePageLayout&&) noexcept = default;

void TitlePageLayout::paint(QPainter& painter, QPointF topLeft) const {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // The colour is resolved at each paint, so it follows the appearance without a new layout.
        // The painter's pen is not restored afterwards.
        painter.setPen(m_items[i].color.resolved());
        m_layouts[i]->draw(&painter, topLeft + m_items[i].rect.topLeft());
    }
}

}  // namespace vivevod

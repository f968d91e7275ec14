/*
 * Measures and paints the prompter column's wrapped text, and decides which blocks around the
 * current line must give way in a given rectangle. One layout routine serves both measuring and
 * drawing, so what the fit computed is what the painter uses. The fit turns a screen into block
 * heights, adds the gaps between them, and drops optional blocks one at a time until the result
 * passes. The sizes and gaps used here are fractions of the text size, so the drawing side has to
 * use the same ones for the fit to hold.
 */
#include "prompter/PrompterScreenFit.h"

#include "prompter/PrompterSettings.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// Lays out the paragraphs of the text at the width, one below the other, and hands each laid-out
// paragraph to `visit`; gives the total height.
template <typename Visit>
double layOut(const QString& text, const QFont& font, double lineSpacing, double width,
              Visit&& visit) {
    // Written as a negated comparison so that a NaN width is refused as well.
    if (text.isEmpty() || !(width > 1)) {
        return 0;
    }
    const double spacing = std::max(lineSpacing, 0.0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    double y = 0;
    bool first = true;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // The spacing goes before each line but the very first, across paragraph borders too:
            // three lines get two gaps, and none trails at the bottom.
            if (!first) {
                y += spacing;
            }
            first = false;
            // Positions run on from one paragraph to the next, which is why every paragraph can be
            // drawn at the same origin.
            line.setPosition(QPointF(0, y));
            y += line.ascent() + line.descent() + std::max(line.leading(), 0.0);
        }
        layout.endLayout();
        visit(layout);
    }
    return y;
}

}  // namespace

double PrompterTextLayout::height(const QString& text, const QFont& font, double lineSpacing,
                                  double width) {
    return std::ceil(layOut(text, font, lineSpacing, width, [](const QTextLayout&) {}));
}

double PrompterTextLayout::draw(QPainter& painter, const QString& text, const QFont& font,
                                double lineSpacing, double width, QPointF origin) {
    painter.setFont(font);
    const double used =
        layOut(text, font, lineSpacing, width,
               [&painter, origin](const QTextLayout& layout) { layout.draw(&painter, origin); });
    return std::ceil(used);
}

double PrompterTextLayout::lineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return std::ceil(metrics.ascent() + metrics.descent() + std::max(metrics.leading(), 0.0));
}

QFont PrompterTextLayout::labelFont(double size) {
    QFont font;
    // The floor keeps labels legible at small text sizes: size 40 gives 8.8 and so 11 pixels, size
    // 100 gives 22.
    font.setPixelSize(std::max(1, int(std::lround(std::max(0.22 * size, 11.0)))));
    font.setWeight(QFont::Medium);
    font.setCapitalization(QFont::SmallCaps);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return font;
}

QFont PrompterTextLayout::headingFont(double size) {
    QFont font;
    // The floor of 14 holds up to about size 47; size 100 gives 30 pixels.
    font.setPixelSize(std::max(1, int(std::lround(std::max(0.3 * size, 14.0)))));
    font.setWeight(QFont::Medium);
    font.setCapitalization(QFont::SmallCaps);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return font;
}

bool PrompterScreenFit::isBlank(const std::optional<QString>& text) {
    return !text || text->trimmed().isEmpty();
}

double PrompterScreenFit::labelHeight(const std::optional<QString>& speaker, double lineHeight) {
    return isBlank(speaker) ? 0 : lineHeight;
}

// A block gets a height when it is switched on and its text is not blank; the current line has no
// switch. At size 100 the cue is measured at 55 pixels with 16.5 between lines, and its speaker
// label adds a line plus a gap of 8.
PrompterScreenFit::Heights PrompterScreenFit::blockHeights(const PrompterScreen& screen,
                                                           const Visibility& showing,
                                                           double fontSize, double width) {
    const double s = fontSize;
    const double label = PrompterTextLayout::lineHeight(PrompterTextLayout::labelFont(s));
    const auto text = [width](const std::optional<QString>& value, double size, double spacing) {
        return PrompterTextLayout::height(value.value_or(QString()), PrompterSettings::font(size),
                                          spacing, width);
    };
    const auto withLabel = [&](double height, const std::optional<QString>& speaker, double gap) {
        const double extra = labelHeight(speaker, label);
        // The gap belongs to the label, so a block without a speaker gets neither.
        return height + extra + (extra > 0 ? gap : 0.0);
    };

    Heights heights;
    if (showing.sceneHeading && !isBlank(screen.sceneHeading)) {
        heights[0] = PrompterTextLayout::lineHeight(PrompterTextLayout::headingFont(s));
    }
    if (showing.cue && !isBlank(screen.cue)) {
        heights[1] =
            withLabel(text(screen.cue, 0.55 * s, 0.3 * 0.55 * s), screen.cueSpeaker, 0.08 * s);
    }
    if (!isBlank(screen.current)) {
        double height =
            withLabel(text(screen.current, s, 0.3 * s), screen.currentSpeaker, 0.15 * s);
        if (!isBlank(screen.currentTag)) {
            // The tag is measured with its parentheses, since they can push it onto another line.
            height += 0.15 * s + PrompterTextLayout::height(
                                     QLatin1Char('(') + *screen.currentTag + QLatin1Char(')'),
                                     PrompterSettings::font(0.6 * s), 0, width);
        }
        heights[2] = height;
    }
    if (showing.nextCue && !isBlank(screen.nextCue)) {
        heights[3] = withLabel(text(screen.nextCue, 0.45 * s, 0.3 * 0.45 * s),
                               screen.nextCueSpeaker, 0.06 * s);
    }
    if (showing.next && !isBlank(screen.next)) {
        heights[4] =
            withLabel(text(screen.next, 0.8 * s, 0.3 * 0.8 * s), screen.nextSpeaker, 0.06 * s);
    }
    return heights;
}

bool PrompterScreenFit::fits(const PrompterScreen& screen, const Visibility& showing,
                             double fontSize, const QRectF& rect) {
    // With no usable rectangle there is nothing to fit into, so no block is given up.
    if (!(rect.width() > 1) || !(rect.height() > 1)) {
        return true;
    }
    const Heights heights = blockHeights(screen, showing, fontSize, rect.width());
    const double gap = 0.45 * fontSize;
    int count = 0;
    double total = 0;
    for (const auto& height : heights) {
        if (height) {
            total += *height;
            ++count;
        }
    }
    if (count > 0) {
        // Gaps lie between shown blocks only: at size 40 a cue of 50 and a current line of 120
        // need 50 + 18 + 120 = 188.
        total += (count - 1) * gap;
    }
    if (rect.height() < total) {
        return false;
    }
    // Depth is where the current line ends, so just the heading and cue above it count; the blocks
    // below cannot push it down. In the example above it is 188, which needs a column at least 235
    // high.
    double depth = 0;
    if (heights[2]) {
        depth = *heights[2];
        for (int above : {0, 1}) {
            if (heights[std::size_t(above)]) {
                depth += *heights[std::size_t(above)] + gap;
            }
        }
    }
    return depth <= 0.8 * rect.height();
}

PrompterScreenFit::Visibility PrompterScreenFit::visibleBlocks(const PrompterScreen& screen,
                                                               double fontSize,
                                                               const QRectF& rect) {
    Visibility choice;
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()) || !(rect.width() > 1) || !(rect.height() > 1)) {
        return choice;
    }
    // The order runs from the first block to give up to the last: what lies ahead goes before the
    // heading, and the cue for the current line is kept longest.
    bool Visibility::*const order[] = {&Visibility::nextCue, &Visibility::next,
                                       &Visibility::sceneHeading, &Visibility::cue};
    for (bool Visibility::*flag : order) {
        if (fits(screen, choice, fontSize, rect)) {
            return choice;
        }
        // Dropped blocks stay dropped in later rounds. After the cue goes there is no further
        // check, so a current line too tall for the column is still shown alone.
        choice.*flag = false;
    }
    return choice;
}

}  // namespace vivevod

/*
 * Paints one prompter screen as a stack of text blocks and animates the change from one current
 * line to the next. The stack goes into an offscreen layer, which is faded at the bottom, mirrored
 * if asked and then drawn at the column's place. The transition class keeps the line last shown
 * and a running animation; follow takes in each new screen, and apply copies the progress and the
 * leaving line into a column before it is painted. The repaint callback asks for a new frame as
 * the animation moves.
 */
#include "prompter/PrompterTextColumn.h"

#include "prompter/PrompterScreenFit.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace vivevod {

namespace {

QColor white(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

}  // namespace

// An explicit columnRect wins; otherwise the column follows from the camera side and the canvas. A
// canvas too small for text gives an empty rectangle, for which paint draws nothing.
QRectF PrompterTextColumn::rect() const {
    if (columnRect) {
        return *columnRect;
    }
    return PrompterSettings::columnRect(cameraSide, canvas.width(), canvas.height());
}

void PrompterTextColumn::paint(QPainter& painter) const {
    const QRectF column = rect();
    if (!prompterRectIsUsable(column)) {
        return;
    }
    const double s = size;
    const double width = column.width();
    // Decides on the heading, both cues and the next line. The current line is drawn without
    // asking it.
    const PrompterScreenFit::Visibility visible =
        PrompterScreenFit::visibleBlocks(screen, s, column);
    const QFont labelFont = PrompterTextLayout::labelFont(s);
    const double labelLine = PrompterTextLayout::lineHeight(labelFont);

    // The stack is drawn into a layer of the column's size, so that the fade and the mirror act
    // on the text alone.
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // The image has device pixels while its pixel ratio keeps the drawing below in logical units:
    // a column 400 wide at ratio 2 gets 800 pixels and is still addressed as 0 to 400.
    QImage layer((column.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it has to be cleared before text is drawn over it.
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The top of the next block. The helpers below capture it by reference and move it down by
        // what they draw.
        double y = 0;
        bool first = true;
        // Goes before each block, but adds space only from the second on, so a hidden block leaves
        // no hole at the top. At size 40 the space is 18.
        const auto gap = [&] {
            if (!first) {
                y += 0.45 * s;
            }
            first = false;
        };
        // A blank name takes no height, and the inner space below it is dropped too. Labels are
        // dimmer than their block: a cue at 0.45 gets a label at 0.8 * 0.45 = 0.36.
        const auto label = [&](const std::optional<QString>& name, double opacity, double inner) {
            if (PrompterScreenFit::isBlank(name)) {
                return;
            }
            p.setPen(white(0.8 * opacity));
            p.setFont(labelFont);
            p.drawText(QRectF(0, y, width, labelLine), Qt::AlignLeft | Qt::AlignTop, *name);
            y += labelLine + inner;
        };
        const auto text = [&](const QString& value, double fontSize, double opacity,
                              double spacing) {
            p.setPen(white(opacity));
            y += PrompterTextLayout::draw(p, value, PrompterSettings::font(fontSize), spacing,
                                          width, QPointF(0, y));
        };

        if (visible.sceneHeading && !PrompterScreenFit::isBlank(screen.sceneHeading)) {
            gap();
            const QFont headingFont = PrompterTextLayout::headingFont(s);
            const double line = PrompterTextLayout::lineHeight(headingFont);
            const double middle = y + line / 2;
            const QString heading = *screen.sceneHeading;
            const double textWidth = QFontMetricsF(headingFont).horizontalAdvance(heading);
            p.fillRect(QRectF(0, middle, 48, 1), white(0.35));
            p.setPen(white(0.55));
            p.setFont(headingFont);
            p.drawText(QRectF(64, y, std::max(0.0, width - 64), line),
                       Qt::AlignLeft | Qt::AlignVCenter, heading);
            // The heading stands between two thin rules, 16 away from each. With a text width of
            // 120 in a column of 400 the second rule starts at 200 and is 200 long; a heading that
            // leaves no room gets none.
            const double after = 64 + textWidth + 16;
            if (after < width) {
                p.fillRect(QRectF(after, middle, width - after, 1), white(0.35));
            }
            y += line;
        }
        if (visible.cue && !PrompterScreenFit::isBlank(screen.cue)) {
            gap();
            label(screen.cueSpeaker, 0.45, 0.08 * s);
            // Line spacing is 0.3 of the block's own font size: at size 40 the cue is set at 22
            // with a spacing of 6.6.
            text(*screen.cue, 0.55 * s, 0.45, 0.3 * 0.55 * s);
        }
        // One current block (speaker, tag, line) at a vertical offset and opacity; answers its
        // height.
        const auto currentBlock = [&](const std::optional<QString>& speaker,
                                      const std::optional<QString>& tag, const QString& line,
                                      double top, double opacity) {
            const double start = y;
            // Moves the shared y to the block's own top so that label and text can be reused, and
            // puts it back at the end. The caller decides whether the height counts.
            y = top;
            p.save();
            p.setOpacity(opacity);
            label(speaker, 1.0, 0.15 * s);
            if (!PrompterScreenFit::isBlank(tag)) {
                QFont tagFont = PrompterSettings::font(0.6 * s);
                tagFont.setItalic(true);
                p.setPen(white(0.6));
                y += PrompterTextLayout::draw(p, QLatin1Char('(') + *tag + QLatin1Char(')'),
                                              tagFont, 0, width, QPointF(0, y));
                y += 0.15 * s;
            }
            text(line, s, 1.0, 0.3 * s);
            p.restore();
            const double height = y - top;
            y = start;
            return height;
        };
        const double entered = std::clamp(entrance, 0.0, 1.0);
        const bool hasCurrent = !PrompterScreenFit::isBlank(screen.current);
        const bool hasLeaving =
            leaving && entered < 1.0 && !PrompterScreenFit::isBlank(leaving->text);
        if (hasCurrent || hasLeaving) {
            gap();
            const double blockTop = y;
            if (hasLeaving) {
                // Moves out at the top while it fades.
                currentBlock(leaving->speaker, leaving->tag, leaving->text,
                             blockTop - entered * 0.6 * s, 1.0 - entered);
            }
            if (hasCurrent) {
                // Moves in from below.
                y += currentBlock(screen.currentSpeaker, screen.currentTag, *screen.current,
                                  blockTop + (1.0 - entered) * 0.6 * s, entered);
            }
        }
        if (visible.nextCue && !PrompterScreenFit::isBlank(screen.nextCue)) {
            gap();
            label(screen.nextCueSpeaker, 0.22, 0.06 * s);
            text(*screen.nextCue, 0.45 * s, 0.22, 0.3 * 0.45 * s);
        }
        if (visible.next && !PrompterScreenFit::isBlank(screen.next)) {
            gap();
            label(screen.nextSpeaker, 0.3, 0.06 * s);
            text(*screen.next, 0.8 * s, 0.3, 0.3 * 0.8 * s);
        }

        // The lowest fifth fades out.
        QLinearGradient fade(0, 0, 0, column.height());
        fade.setColorAt(0.0, Qt::black);
        fade.setColorAt(0.8, Qt::black);
        fade.setColorAt(1.0, Qt::transparent);
        // DestinationIn multiplies what is already drawn by the gradient's alpha and ignores its
        // colour. In a column 500 high the text is full down to 400, half at 450 and gone at 500.
        // It must come after all the text.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(QPointF(0, 0), column.size()), fade);
    }
    painter.save();
    painter.translate(column.topLeft());
    if (mirror) {
        // Maps x to width - x, so the column keeps its place and only its content is flipped: in a
        // column of 400, x 10 lands at 390.
        painter.translate(column.width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}

PrompterLineTransition::PrompterLineTransition(std::function<void()> repaint) {
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(350);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(&m_animation, &QVariantAnimation::valueChanged, [repaint] { repaint(); });
    // The lambda holds this, so the object must stay at its address while the animation lives.
    // Stopped is already the state here, so the last repaint can show the line at rest.
    QObject::connect(&m_animation, &QVariantAnimation::finished, [this, repaint] {
        m_leaving.reset();
        repaint();
    });
}

// Call it for each screen in order: the line remembered from one call becomes the leaving line of
// the next. Text that changes under the same key replaces the remembered line without a new
// animation.
void PrompterLineTransition::follow(const PrompterScreen& screen, bool reduceMotion) {
    std::optional<PrompterTextColumn::Leaving> block;
    if (!PrompterScreenFit::isBlank(screen.current)) {
        block =
            PrompterTextColumn::Leaving{screen.currentSpeaker, screen.currentTag, *screen.current};
    }
    // The first screen has no predecessor, so it appears at once.
    const bool newLine = m_started && screen.currentKey != m_key;
    m_started = true;
    m_key = screen.currentKey;
    if (newLine) {
        // stop() does not emit finished, so the leaving line is dropped here by hand. With reduced
        // motion or no current key the change stays immediate.
        m_animation.stop();
        m_leaving.reset();
        if (!reduceMotion && screen.currentKey) {
            // Set before start(), which may already report a value and ask for a repaint.
            m_leaving = m_shown;
            m_animation.start();
        }
    }
    // Updated last, because m_leaving needs the previous line above.
    m_shown = block;
}

void PrompterLineTransition::apply(PrompterTextColumn& column) const {
    // At rest the column gets full entrance and no leaving line, which also clears values left
    // from an earlier frame.
    if (m_animation.state() == QAbstractAnimation::Stopped) {
        column.entrance = 1.0;
        column.leaving.reset();
        return;
    }
    column.entrance = m_animation.currentValue().toDouble();
    column.leaving = m_leaving;
}

}  // namespace vivevod

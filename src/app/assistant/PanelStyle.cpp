/*
 * Small helpers that give the assistant's widgets a common look. The theme is looked up on each
 * call, but makeLabel() writes its colour into the label's style sheet, so an existing label keeps
 * that colour until someone sets it again.
 */
#include "assistant/PanelStyle.h"

#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QDateTime>
#include <QLabel>

#include <algorithm>

namespace vivevod::panelstyle {

const Theme& theme() {
    return ThemeStore::shared().current();
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

QString css(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

QFont systemFont(double points, QFont::Weight weight, bool italic) {
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(css(colour)));
    return label;
}

QString relativeTime(const QDateTime& date) {
    // Clamping at 0 makes a future date read "0 sec. ago". The divisions below drop the remainder:
    // 3599 seconds read as 59 min., 7199 as 1 hr.
    const qint64 seconds = std::max<qint64>(0, date.secsTo(QDateTime::currentDateTimeUtc()));
    if (seconds < 60) {
        return QStringLiteral("%1 sec. ago").arg(seconds);
    }
    if (seconds < 3600) {
        return QStringLiteral("%1 min. ago").arg(seconds / 60);
    }
    if (seconds < 86400) {
        return QStringLiteral("%1 hr. ago").arg(seconds / 3600);
    }
    return QStringLiteral("%1 days ago").arg(seconds / 86400);
}

}  // namespace vivevod::panelstyle

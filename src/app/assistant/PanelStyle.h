#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QDateTime;
class QLabel;
class QWidget;

namespace vivevod {

struct Theme;

// What the assistant's panel, transcript and proposals share of their look: the current theme,
// colours and fonts, plain labels, and the short relative dates of the thread lists.
namespace panelstyle {

const Theme& theme();
QColor withAlpha(QColor colour, double alpha);
// A colour as a style-sheet value with its alpha.
QString css(const QColor& colour);
// The system font at `points`.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal, bool italic = false);
// A label of `text` in `font` and `colour` on no background.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
// "5 sec. ago", "5 min. ago", "5 hr. ago", "5 days ago" (a date in the future reads as now).
QString relativeTime(const QDateTime& date);

}  // namespace panelstyle
}  // namespace vivevod

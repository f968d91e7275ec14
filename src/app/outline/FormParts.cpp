/*
 * Builds the labels and text fields of the sidebar's forms and gives them the theme's colours in a
 * separate pass. Each builder sets font and behaviour and tags its widget with a role in a dynamic
 * property; applyTheme() later finds the tagged widgets and picks a style sheet by role. A new
 * widget has none of these colours until applyTheme() runs on one of its ancestors, so call it
 * after building a form and again when the theme changes.
 */
#include "outline/FormParts.h"

#include "outline/NavigatorSupport.h"
#include "renderkit/Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vivevod {

namespace {

const char* const roleProperty = "vivevodFormRole";

// Writes alpha as a fraction with three decimals, so an alpha of 128 out of 255 becomes 0.502.
// QString::number ignores the locale and keeps the decimal point a style sheet needs.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

}  // namespace

QLabel* FormParts::sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text.toUpper(), parent);
    QFont font = NavigatorSupport::font(9, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    label->setProperty(roleProperty, QStringLiteral("muted"));
    return label;
}

QLabel* FormParts::caption(const QString& text, double points, bool medium, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(NavigatorSupport::font(points, medium ? QFont::Medium : QFont::Normal));
    label->setWordWrap(true);
    label->setProperty(roleProperty, QStringLiteral("muted"));
    return label;
}

QLineEdit* FormParts::lineEdit(double points, const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setFont(NavigatorSupport::font(points));
    edit->setPlaceholderText(placeholder);
    edit->setProperty(roleProperty, QStringLiteral("field"));
    return edit;
}

QPlainTextEdit* FormParts::textEditor(double points, int minimumHeight, int radius,
                                      QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setFont(NavigatorSupport::font(points));
    edit->setMinimumHeight(minimumHeight);
    edit->setProperty(roleProperty, QStringLiteral("editor"));
    // Kept on the widget because applyTheme() has nothing else to read the radius from when it
    // rebuilds the style sheet.
    edit->setProperty("vivevodRadius", radius);
    edit->setTabChangesFocus(true);
    return edit;
}

// The search covers descendants at every depth but not `root` itself. A widget without a role
// yields an empty string and keeps its style.
void FormParts::applyTheme(QWidget* root, const Theme& theme) {
    const QColor muted = theme.chromeMutedText;
    const QColor text = theme.chromeText;
    const QColor divider = theme.divider;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        const QString role = widget->property(roleProperty).toString();
        if (role == QLatin1String("muted")) {
            widget->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(muted)));
        } else if (role == QLatin1String("editor")) {
            // The type selector keeps the outline and padding off the editor's child widgets,
            // which inherit its style sheet.
            widget->setStyleSheet(
                QStringLiteral("QPlainTextEdit { background: transparent; color: %1; "
                               "border: 0.5px solid %2; border-radius: %3px; padding: 4px; }")
                    .arg(rgba(text), rgba(divider))
                    .arg(widget->property("vivevodRadius").toInt()));
        } else if (role == QLatin1String("field")) {
            widget->setStyleSheet(
                QStringLiteral("QLineEdit { color: %1; border: 1px solid %2; border-radius: 5px; "
                               "padding: 2px 4px; background: transparent; }")
                    .arg(rgba(text), rgba(divider)));
        }
    }
}

}  // namespace vivevod

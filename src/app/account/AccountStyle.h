#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace vivevod::account_style {

// The text styles the account views share, derived from the application's font and palette.
// The caption font is two points below the body size (never below 8); the headline font is the
// body font in bold; secondary text takes the palette's placeholder colour.
QFont captionFont(const QFont& body);
QFont headlineFont(const QFont& body);
QFont subheadlineFont(const QFont& body);
QColor secondaryColor(const QPalette& palette);
// Gives `widget` the secondary text colour for its text, window text and button text.
void makeSecondary(QWidget* widget);
// Gives `widget` the palette's red for its button text (a destructive action).
void makeDestructive(QWidget* widget);

}  // namespace vivevod::account_style

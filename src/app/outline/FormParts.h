#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace vivevod {

struct Theme;

// The pieces of the sidebar's forms (script information, project notes, character codex):
// section titles, field labels and captions in the theme's muted chrome colour, and the text
// editors with a hairline outline over the panel. Restyling takes the theme in force.
//
// GUI thread only.
struct FormParts {
    FormParts() = delete;

    // A title in capitals, 9 points, semibold, tracking 0.6.
    static QLabel* sectionTitle(const QString& text, QWidget* parent);
    // A label of `points` in the muted colour.
    static QLabel* caption(const QString& text, double points, bool medium, QWidget* parent);
    static QLineEdit* lineEdit(double points, const QString& placeholder, QWidget* parent);
    // A multi-line editor at least `minimumHeight` high, drawn over the panel inside a rounded
    // outline of `radius`.
    static QPlainTextEdit* textEditor(double points, int minimumHeight, int radius,
                                      QWidget* parent);
    // Re-applies the theme's colours to the parts under `root`.
    static void applyTheme(QWidget* root, const Theme& theme);
};

}  // namespace vivevod

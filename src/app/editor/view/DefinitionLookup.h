#pragma once

#include <QPoint>
#include <QString>

class QFont;
class QWidget;

namespace vivevod {

// Where an editor view's look-up command shows the dictionary's definitions of the selected
// text. The window chrome provides it; a view without one offers no look-up.
class DefinitionLookup {
  public:
    virtual ~DefinitionLookup() = default;

    // Shows the definitions of `text` (set in `bodyFont`) with the top left corner at
    // `globalPosition`, over `parent`.
    virtual void showDefinitions(const QString& text, const QFont& bodyFont, QPoint globalPosition,
                                 QWidget* parent) = 0;
};

}  // namespace vivevod

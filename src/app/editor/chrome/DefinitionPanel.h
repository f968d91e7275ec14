#pragma once

#include "editor/view/DefinitionLookup.h"

#include <QFrame>
#include <QPoint>
#include <QString>

class QLabel;

namespace vivevod {

// The floating panel of the look-up command: the looked-up text in the screenplay body font and
// the dictionary's senses of it (WordNet), or a line saying that the dictionary has none. It
// closes on the next click or key press elsewhere, like a menu, and deletes itself.
//
// GUI thread only.
class DefinitionPanel : public QFrame {
    Q_OBJECT
  public:
    // Shows the panel for `text` with its top left corner at `globalPosition`.
    static DefinitionPanel* show(const QString& text, const QFont& bodyFont, QPoint globalPosition,
                                 QWidget* parent);
    // The panel as an editor view's look-up shows it (EditorViewCollaborators::definitions).
    static DefinitionLookup& lookup();

    // The shown definitions as plain text (one sense a line).
    QString definitionsText() const;

  private:
    DefinitionPanel(const QString& text, const QFont& bodyFont, QWidget* parent);
    QLabel* m_definitions;
};

}  // namespace vivevod

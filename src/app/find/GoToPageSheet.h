#pragma once

#include "editor/view/EditorViewParts.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vivevod {

class EditorController;

// The Go to Page sheet of a document window: a page number, and a scroll of the editor to the
// top of that page (the caret stays), recorded in the editor's navigation history so that Go
// Back returns. Go is offered only for a number from 1 to the window's page count; Return goes,
// Escape cancels.
//
// GUI thread only.
class GoToPageSheet : public QDialog {
    Q_OBJECT

  public:
    GoToPageSheet(EditorController& controller, const EditorViewParts& host,
                  QWidget* parent = nullptr);

    // The page the field names: an optional sign and decimal digits, blanks around them
    // trimmed, from 1 to the page count; none otherwise.
    std::optional<qint64> validPageNumber() const;
    // Scrolls to the page and closes; nothing without a valid number. Closes also when the
    // editor is gone.
    void go();

    QLineEdit* pageField() const { return m_page; }
    QPushButton* goButton() const { return m_go; }
    QLabel* positionLabel() const { return m_position; }

  private:
    void refresh();

    EditorController& m_controller;
    EditorViewParts m_host;
    QLineEdit* m_page = nullptr;
    QPushButton* m_go = nullptr;
    QLabel* m_position = nullptr;
};

}  // namespace vivevod

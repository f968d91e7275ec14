#pragma once

#include "editor/view/EditorViewParts.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vivevod {

class EditorController;

// The Go to Scene sheet of a document window: the script's scene headings, numbered in script
// order and filtered by a typed query (a heading's text in any case, or its number), and a jump
// to the chosen heading, recorded in the editor's navigation history so that Go Back returns.
// The list follows the window's outline while the sheet is open. Down and Up in the query field
// move the selection (without wrapping), Return goes, Escape cancels.
//
// GUI thread only.
class GoToSceneSheet : public QDialog {
    Q_OBJECT

  public:
    struct SceneRow {
        QUuid entryID;
        qsizetype ordinal = 0;  // among the scene headings, from 1
        QString text;
        qsizetype paragraphLocation = 0;
    };

    GoToSceneSheet(EditorController& controller, const EditorViewParts& host,
                   QWidget* parent = nullptr);

    std::vector<SceneRow> allRows() const;
    std::vector<SceneRow> filteredRows() const;
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    void moveSelection(int by);
    // Jumps to the selected row (or the first listed one) and closes; nothing without one.
    void goToSelected();

    QLineEdit* queryField() const { return m_query; }
    QListWidget* list() const { return m_list; }
    QLabel* footer() const { return m_count; }
    QPushButton* goButton() const { return m_go; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void queryChanged();
    void rebuildList();
    void setSelectedID(std::optional<QUuid> id);

    EditorController& m_controller;
    EditorViewParts m_host;
    std::optional<QUuid> m_selectedID;
    QLineEdit* m_query = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_go = nullptr;
    bool m_rebuilding = false;
};

}  // namespace vivevod

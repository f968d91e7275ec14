#pragma once

#include <QPointer>
#include <QScrollArea>

class QPlainTextEdit;

namespace vivevod {

class EditorController;

// The sidebar's project tab: two free-text editors for the document's logline and private
// scratchpad, each with a caption of what it is for. The writer's edits go into the
// controller's `logline` and `scratchpad` as typed and mark the document dirty; a change made
// elsewhere (a load, a revert, another writer of the controller) is shown without marking the
// document dirty.
//
// GUI thread only.
class ProjectTab : public QScrollArea {
    Q_OBJECT

  public:
    explicit ProjectTab(EditorController* controller, QWidget* parent = nullptr);

    QPlainTextEdit* loglineEditor() const { return m_logline; }
    QPlainTextEdit* scratchpadEditor() const { return m_scratchpad; }

  private:
    void refresh();
    void applyTheme();

    QPointer<EditorController> m_controller;
    QPlainTextEdit* m_logline = nullptr;
    QPlainTextEdit* m_scratchpad = nullptr;
    bool m_updating = false;
};

}  // namespace vivevod

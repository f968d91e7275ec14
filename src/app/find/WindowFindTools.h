#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QToolButton;
class QWidget;

namespace vivevod {

class AutocompletePopoverController;
class EditorController;
class EditorHost;
class FindBarView;
class FindCoordinator;

// What a document window holds of find, completion, the go-to sheets and the title page editor:
// one find coordinator for the window's lifetime (its host the window's editor view, its matches
// on the scroll map), the find bar floating at the top of the editor while the coordinator says
// it is visible (built when first shown), the editor's completion popover, and the sheets the
// window is asked for. It answers CommandSignals' showFind, showReplace, findNext and findPrevious
// only while its window is the active window.
//
// GUI thread only.
class WindowFindTools : public QObject {
    Q_OBJECT

  public:
    WindowFindTools(QWidget& window, EditorHost& editor, EditorController& controller);
    ~WindowFindTools() override;

    FindCoordinator& coordinator() { return *m_coordinator; }
    // The find bar; none until it is first shown.
    FindBarView* findBar() const;
    AutocompletePopoverController* autocomplete() const { return m_autocomplete.get(); }
    // A tool button "Find in Script" that shows or hides the find bar.
    QToolButton* makeFindButton(QWidget* parent);

    // Presents a sheet by name: "goToScene", "goToPage" or "editTitlePage"; other names are not
    // this object's.
    void showSheet(const QString& name);
    // The sheet shown now, if any.
    QWidget* currentSheet() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void placeBar();
    void coordinatorChanged();

    QWidget& m_window;
    QPointer<EditorHost> m_editor;
    EditorController& m_controller;
    std::unique_ptr<FindCoordinator> m_coordinator;
    QPointer<FindBarView> m_bar;
    std::unique_ptr<AutocompletePopoverController> m_autocomplete;
    QPointer<QWidget> m_sheet;
};

}  // namespace vivevod

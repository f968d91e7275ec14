#pragma once

#include "model/ElementType.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vivevod {

class FindCoordinator;
class GlassBackground;

// The floating find-and-replace bar of a document window: a rounded, translucent panel of up to
// three rows (find, scope, replace) whose controls are bound to the window's FindCoordinator. It
// holds no find logic: every control either sets a coordinator property and then calls search(),
// or calls one coordinator operation, and everything it shows is read back from the coordinator
// whenever it changes.
//
// Its keys work while the keyboard focus is inside the bar: Return in the find field goes to
// the next match, Ctrl+G and Shift+Ctrl+G step, Ctrl+Alt+E replaces and finds, Escape closes.
// (Ctrl+G and Shift+Ctrl+G elsewhere in the window are the menu's Find Next and Find Previous.)
// Tab goes from the find field through the search options and the scope menus to the replace
// field and its buttons, which Space presses; the step, replace-row and close buttons have their
// keys and stay out of that order. Every control has a spoken name.
//
// GUI thread only.
class FindBarView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int maximumWidth = 640;

    FindBarView(FindCoordinator& coordinator, QWidget* parent = nullptr);
    ~FindBarView() override;

    // The element kinds the element menu offers, in menu order.
    static const std::vector<ElementType>& filterKinds();
    // The menu name of a kind ("Dialog" for dialogue).
    static QString displayName(ElementType type);

    // Gives the find field the keyboard focus.
    void focusQuery();

    // The controls, for the window and for tests.
    QLineEdit* queryField() const { return m_query; }
    QLineEdit* replaceField() const { return m_replace; }
    QLabel* statusLabel() const { return m_status; }
    QToolButton* caseButton() const { return m_case; }
    QToolButton* wordButton() const { return m_word; }
    QToolButton* regexButton() const { return m_regex; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* replaceToggleButton() const { return m_replaceToggle; }
    QToolButton* closeButton() const { return m_close; }
    QComboBox* elementMenu() const { return m_element; }
    QComboBox* characterMenu() const { return m_character; }
    QToolButton* clearFiltersButton() const { return m_clearFilters; }
    QPushButton* replaceButton() const { return m_replaceOne; }
    QPushButton* replaceAndFindButton() const { return m_replaceAndFind; }
    QPushButton* replaceAllButton() const { return m_replaceAll; }
    QWidget* replaceRow() const { return m_replaceRow; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void build();
    void refresh();
    void refreshCharacterMenu();
    void themeChanged();
    // Handles the bar's own keys; true when the key was one of them.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, bool perform);

    FindCoordinator& m_coordinator;
    GlassBackground* m_glass = nullptr;
    QLineEdit* m_query = nullptr;
    QToolButton* m_case = nullptr;
    QToolButton* m_word = nullptr;
    QToolButton* m_regex = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_replaceToggle = nullptr;
    QToolButton* m_close = nullptr;
    QComboBox* m_element = nullptr;
    QComboBox* m_character = nullptr;
    QToolButton* m_clearFilters = nullptr;
    QWidget* m_replaceRow = nullptr;
    QLineEdit* m_replace = nullptr;
    QPushButton* m_replaceOne = nullptr;
    QPushButton* m_replaceAndFind = nullptr;
    QPushButton* m_replaceAll = nullptr;
    std::vector<QString> m_listedCharacters;
    bool m_refreshing = false;
};

}  // namespace vivevod

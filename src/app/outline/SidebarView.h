#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QToolButton;
class QVBoxLayout;

namespace vivevod {

class EditorController;

// The orderings of the characters tab, in menu order.
enum class CharacterSortOption { appearance, lines, gender, age };

// The floating panel at the leading side of a document window: a row of five tab buttons
// (Navigation, Script Info, Project, Characters, Locations) above the content of the selected
// tab. It owns no document data: each tab's view is made afresh with the window's controller
// when its tab is selected (so leaving a tab and coming back starts its view state again) and
// reads and edits the document through the controller. It opens on the navigation tab and fills
// the column it is given, drawn as a rounded, shadowed panel inset 10 points.
//
// GUI thread only.
class SidebarView : public QWidget {
    Q_OBJECT

  public:
    enum class Tab { navigation, scriptInfo, project, characters, locations };
    static constexpr std::array<Tab, 5> allTabs = {Tab::navigation, Tab::scriptInfo, Tab::project,
                                                   Tab::characters, Tab::locations};
    static QString rawValue(Tab tab);
    static std::optional<Tab> tabFromRawValue(const QString& raw);
    static QString symbol(Tab tab);
    static QString title(Tab tab);

    explicit SidebarView(EditorController* controller, QWidget* parent = nullptr);

    Tab activeTab() const { return m_activeTab; }
    void setActiveTab(Tab tab);
    QToolButton* tabButton(Tab tab) const { return m_buttons[std::size_t(tab)]; }
    // The view of the selected tab.
    QWidget* content() const { return m_content; }

  signals:
    void activeTabChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showContent();
    void applyTheme();

    QPointer<EditorController> m_controller;
    Tab m_activeTab = Tab::navigation;
    std::array<QToolButton*, 5> m_buttons{};
    QWidget* m_bar = nullptr;
    QVBoxLayout* m_panel = nullptr;
    QWidget* m_content = nullptr;
};

}  // namespace vivevod

#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QToolButton;
class QVBoxLayout;

namespace vivevod {

class EditorController;
class GlassBackground;
class SpringMotion;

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

    // The spring that moves the selected tab's highlight from the old button to the new.
    static constexpr double highlightResponse = 0.3;
    static constexpr double highlightDampingFraction = 0.82;

    Tab activeTab() const { return m_activeTab; }
    // Selects a tab; its highlight moves there in the spring (at once while the desktop asks
    // for reduced motion). The selected tab again changes nothing.
    void setActiveTab(Tab tab);
    // The highlight behind the selected button, and the motion that carries it.
    GlassBackground* highlight() const { return m_highlight; }
    SpringMotion& highlightMotion() const { return *m_highlightMotion; }
    // Whether motion is reduced (the desktop's preference unless replaced).
    std::function<bool()> reduceMotion;
    QToolButton* tabButton(Tab tab) const { return m_buttons[std::size_t(tab)]; }
    // The view of the selected tab.
    QWidget* content() const { return m_content; }

  signals:
    void activeTabChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showContent();
    void applyTheme();
    QRect highlightTarget() const;
    void placeHighlight();

    QPointer<EditorController> m_controller;
    Tab m_activeTab = Tab::navigation;
    std::array<QToolButton*, 5> m_buttons{};
    QWidget* m_bar = nullptr;
    QVBoxLayout* m_panel = nullptr;
    QWidget* m_content = nullptr;
    GlassBackground* m_highlight = nullptr;
    SpringMotion* m_highlightMotion = nullptr;
    QRect m_highlightFrom;
};

}  // namespace vivevod

#pragma once

#include "settings/SettingsCategory.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace vivevod {

class ThemeStore;
class UserDefaults;
struct SettingsServices;

// One sidebar row of the settings window: the category's image and title, the whole row
// clickable, tinted with the accent colour while selected. A screen reader meets the rows as the
// page tabs of a tab list, the row shown selected.
class CategoryRow : public QAbstractButton {
    Q_OBJECT
  public:
    CategoryRow(SettingsCategory category, QWidget* parent = nullptr);

    SettingsCategory category() const { return m_category; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SettingsCategory m_category;
    bool m_selected = false;
};

// The settings window's content: a sidebar of the categories on the left and the selected
// category's pane on the right, 640 by 440. It starts at General each time it is made; the
// application's window (openWindow()) opens where it was left: on the category last shown in it
// during this run, centred over the window it was opened from and wholly on that window's
// screen. A screen reader meets it as a dialog; Escape and Ctrl+W close it.
//
// Voice is offered only while the voice capability says voice is enabled (no answer counts as
// not enabled); when it stops being enabled while Voice is selected, General is selected.
//
// Other parts of the application open the window at a category in three steps: store the
// category in pendingCategory(), emit SettingsCategorySignals' selectCategory() (or
// selectSyncCategory(), for Sync), then open the window (openAt() and openAtSync() do all
// three). The signal reaches a window that is open; the slot reaches a window that comes on
// screen afterwards, which empties it whether or not it could show the category. A request for a
// category that is not offered leaves everything as it was.
//
// Main thread only.
class SettingsView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int fixedWidth = 640;
    static constexpr int fixedHeight = 440;

    struct Environment {
        UserDefaults& defaults;
        ThemeStore& themes;
        SettingsServices& services;
    };

    explicit SettingsView(Environment environment, QWidget* parent = nullptr);
    ~SettingsView() override;

    // The request for a category, for a window not on screen yet; empty at launch.
    static std::optional<SettingsCategory>& pendingCategory();

    // The application's settings window over the shared services: made when none is open,
    // otherwise brought forward. Returns it.
    static SettingsView* openWindow();
    static SettingsView* existingWindow();
    // The opening protocol, at `category` or at Sync.
    static SettingsView* openAt(SettingsCategory category);
    static SettingsView* openAtSync();

    SettingsCategory selectedCategory() const { return m_selected; }
    std::vector<SettingsCategory> visibleCategories() const;
    bool isAvailable(SettingsCategory category) const;
    bool isVoiceEnabled() const;

    // The sidebar row of a category (null when not offered) and the pane shown (tests).
    CategoryRow* row(SettingsCategory category) const;
    QWidget* detail() const { return m_detail; }

  protected:
    void showEvent(QShowEvent* event) override;
    // Return on a focused button (Try Again, Sign Out) presses it, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void select(SettingsCategory category);
    void rebuildSidebar();
    void rebuildDetail();
    QWidget* makePane(SettingsCategory category);
    void voiceCapabilityChanged();

    Environment m_env;
    SettingsCategory m_selected = SettingsCategory::general;
    QVBoxLayout* m_sidebar = nullptr;
    std::vector<CategoryRow*> m_rows;
    QVBoxLayout* m_detailLayout = nullptr;
    QPointer<QWidget> m_detail;
    bool m_voiceEnabled = false;
};

}  // namespace vivevod

#pragma once

#include "model/CharacterInfo.h"
#include "model/CharacterStats.h"
#include "outline/SidebarView.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vivevod {

class EditorController;
class NotificationCenter;

// One character of the characters tab: the name with its line count and share of all dialogue,
// buttons to the next and previous cue, and the highlight swatch with its palette; expanded,
// the codex (share bar, age, gender, bio, the scenes it speaks in, its first appearance). Every
// edit is written at once as a whole record into the controller's character data and marks the
// document dirty; a colour change is also announced with "vivevod.characterColorsDidChange" so
// that every editor recolours that character. Jumps to a scene or the first appearance are
// recorded in the editor's navigation history; cue jumps are not.
//
// GUI thread only.
class CharacterRow : public QWidget {
    Q_OBJECT

  public:
    enum class TextField { age, gender, bio };

    CharacterRow(EditorController* controller, NotificationCenter& center,
                 QWidget* parent = nullptr);

    // Shows `stat` with the tab's total and expansion.
    void display(const CharacterStats& stat, std::int64_t totalDialogueCount, bool expanded);
    const CharacterStats& stat() const { return m_stat; }

    void setField(TextField field, const QString& text);
    void setHighlightColor(const QString& swatchId);
    void jumpToCue(bool forward);
    void jump(std::int64_t location);
    QString sceneLabel(std::int64_t location) const;
    QString firstSeenLabel() const;
    QString shareText() const;
    QString linesText() const;

    // The parts (tests).
    QPushButton* nameButton() const { return m_name; }
    QToolButton* swatchButton() const { return m_swatch; }
    QLineEdit* ageField() const { return m_age; }
    QComboBox* genderMenu() const { return m_gender; }
    QPlainTextEdit* bioEditor() const { return m_bio; }
    QPushButton* firstSeenButton() const { return m_firstSeen; }
    std::vector<QPushButton*> sceneButtons() const { return m_sceneButtons; }
    // The colour picker, while it is open.
    QWidget* colorPicker() const { return m_picker; }
    void openColorPicker();

  signals:
    void toggled();

  private:
    CharacterInfo info() const;
    void store(const CharacterInfo& record);
    void refreshDetails();
    void applyTheme();

    QPointer<EditorController> m_controller;
    NotificationCenter& m_center;
    CharacterStats m_stat;
    std::int64_t m_total = 0;
    bool m_expanded = false;
    QPushButton* m_name = nullptr;
    QLabel* m_lines = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_swatch = nullptr;
    QWidget* m_details = nullptr;
    QLabel* m_share = nullptr;
    QWidget* m_bar = nullptr;
    QLineEdit* m_age = nullptr;
    QComboBox* m_gender = nullptr;
    QPlainTextEdit* m_bio = nullptr;
    QLabel* m_scenesCaption = nullptr;
    QVBoxLayout* m_scenes = nullptr;
    std::vector<QPushButton*> m_sceneButtons;
    QLabel* m_more = nullptr;
    QPushButton* m_firstSeen = nullptr;
    QPointer<QWidget> m_picker;
    bool m_updating = false;
};

// The characters tab of the sidebar: a "Sort" menu with four stable orderings (Order of
// Appearance, Number of Lines, Gender, Age) above one CharacterRow per character of the editor's
// statistics, at most one expanded, or an empty state when the script has no cue. It writes
// nothing itself; rows are kept per character and refreshed in place when the text or the
// character data change, so typing in a codex field is not interrupted.
//
// GUI thread only.
class CharactersTab : public QWidget {
    Q_OBJECT

  public:
    explicit CharactersTab(EditorController* controller, QWidget* parent = nullptr,
                           NotificationCenter* center = nullptr);

    static QString title(CharacterSortOption option);
    // The editor's statistics sorted by `option` with the character data (stable).
    static std::vector<CharacterStats> sorted(std::vector<CharacterStats> stats,
                                              CharacterSortOption option,
                                              const std::map<QString, CharacterInfo>& data);
    std::vector<CharacterStats> sortedStats() const;

    CharacterSortOption sortBy() const { return m_sortBy; }
    void setSortBy(CharacterSortOption option);
    std::optional<QString> expandedCue() const { return m_expandedCue; }
    void toggle(const QString& cue);
    // The rows in display order (tests).
    std::vector<CharacterRow*> rows() const;
    QToolButton* sortMenuButton() const { return m_sortButton; }
    // Rebuilds now (edits schedule it).
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void scheduleRefresh();

    QPointer<EditorController> m_controller;
    NotificationCenter& m_center;
    CharacterSortOption m_sortBy = CharacterSortOption::appearance;
    std::optional<QString> m_expandedCue;
    QToolButton* m_sortButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_empty = nullptr;
    std::map<QString, CharacterRow*> m_rows;
    std::vector<CharacterRow*> m_order;
    bool m_refreshPending = false;
};

}  // namespace vivevod

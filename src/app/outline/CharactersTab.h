#pragma once

#include "model/CharacterInfo.h"
#include "model/CharacterStats.h"
#include "outline/SidebarView.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QAbstractItemView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vivevod {

class EditorController;

// What one character of the characters tab does: the name with its line count and share of all
// dialogue, jumps to the next and previous cue, the highlight colour, and the codex fields (age,
// gender, bio), the scenes it speaks in and its first appearance. Every edit is written at once as
// a whole record into the controller's character data and marks the document dirty; a colour
// change is also announced by SettingsSignals' characterColorsChanged() so that every editor
// recolours that character. Jumps to a scene or the first appearance are recorded in the editor's
// navigation history; cue jumps are not. A value over the controller: it reads everything afresh.
//
// GUI thread only.
class CharacterRow {
  public:
    enum class TextField { age, gender, bio };

    CharacterRow(EditorController* controller, CharacterStats stat,
                 std::int64_t totalDialogueCount);

    const CharacterStats& stat() const { return m_stat; }
    // The record under the character's cue (empty when there is none).
    CharacterInfo info() const;
    // The current swatch id ("None" without a colour) and the colour it shows (clear for none
    // and for an id the palette does not know).
    QString swatchId() const;
    QColor swatchColor() const;
    // The character's share of all dialogue in per cent (0 without dialogue).
    double share() const;

    void setField(TextField field, const QString& text);
    void setHighlightColor(const QString& swatchId);
    void jumpToCue(bool forward) const;
    void jump(std::int64_t location) const;
    QString sceneLabel(std::int64_t location) const;
    QString firstSeenLabel() const;
    QString shareText() const;
    QString linesText() const;

  private:
    void store(const CharacterInfo& record);

    QPointer<EditorController> m_controller;
    CharacterStats m_stat;
    std::int64_t m_total = 0;
};

// The codex of the expanded character: the share bar, the age, gender and bio fields, the scenes
// it speaks in (at most 8 buttons) and the first-seen link. It lies over the expanded row of the
// characters list and is kept while that character stays expanded, so typing in a field is not
// interrupted by the refreshes its own edits cause.
//
// GUI thread only.
class CharacterDetails : public QWidget {
    Q_OBJECT

  public:
    explicit CharacterDetails(EditorController* controller, QWidget* parent = nullptr);

    // Shows `row` (a field's text is replaced only when the record holds another).
    void display(const CharacterRow& row);
    const std::optional<CharacterRow>& row() const { return m_row; }

    // The parts (tests).
    QLineEdit* ageField() const { return m_age; }
    QComboBox* genderMenu() const { return m_gender; }
    QPlainTextEdit* bioEditor() const { return m_bio; }
    QPushButton* firstSeenButton() const { return m_firstSeen; }
    std::vector<QPushButton*> sceneButtons() const { return m_sceneButtons; }

  signals:
    // The height the codex needs may have changed.
    void heightChanged();

  private:
    void setField(CharacterRow::TextField field, const QString& text);
    void applyTheme();

    QPointer<EditorController> m_controller;
    std::optional<CharacterRow> m_row;
    QLabel* m_share = nullptr;
    QWidget* m_bar = nullptr;
    QLineEdit* m_age = nullptr;
    QComboBox* m_gender = nullptr;
    QPlainTextEdit* m_bio = nullptr;
    QLabel* m_scenesCaption = nullptr;
    QVBoxLayout* m_scenes = nullptr;
    std::vector<QPushButton*> m_sceneButtons;
    std::vector<std::int64_t> m_sceneLocations;
    QLabel* m_more = nullptr;
    QPushButton* m_firstSeen = nullptr;
    bool m_updating = false;
};

// The characters tab of the sidebar: a "Sort" menu with four stable orderings (Order of
// Appearance, Number of Lines, Gender, Age) above one row per character of the editor's
// statistics, at most one expanded with its codex, or an empty state when the script has no cue.
// It writes nothing itself; the rows are refreshed in place when the text or the character data
// change.
//
// The characters are the rows of an item model shown through an item view whose delegate paints
// each header (name, line count and share, the next and previous cue buttons, the swatch), so the
// keyboard and a screen reader reach them: Up and Down, Home and End, Page Up and Page Down move
// between characters, typing a name's first letters goes to it, Return opens or closes the codex
// as a click on the name does, Space selects, Alt+Down and Alt+Up jump to the character's next and
// previous cue, and the menu key (or Shift+F10) opens the highlight colours. Tab goes on into the
// open codex's fields.
//
// GUI thread only.
class CharactersTab : public QWidget {
    Q_OBJECT

  public:
    // One row of the list.
    struct Row {
        CharacterStats stat;
        std::int64_t total = 0;
        bool expanded = false;
        QString swatchId;
        QColor swatchColor;
        friend bool operator==(const Row&, const Row&) = default;
    };
    // A row's parts that take clicks, in the row's coordinates.
    struct HeaderParts {
        QRect name;
        QRect next;
        QRect previous;
        QRect swatch;
    };
    static constexpr int headerHeight = 54;

    explicit CharactersTab(EditorController* controller, QWidget* parent = nullptr);

    static QString title(CharacterSortOption option);
    // The editor's statistics sorted by `option` with the character data (stable).
    static std::vector<CharacterStats> sorted(std::vector<CharacterStats> stats,
                                              CharacterSortOption option,
                                              const std::map<QString, CharacterInfo>& data);
    std::vector<CharacterStats> sortedStats() const;
    static HeaderParts headerParts(int width);

    CharacterSortOption sortBy() const { return m_sortBy; }
    void setSortBy(CharacterSortOption option);
    std::optional<QString> expandedCue() const { return m_expandedCue; }
    void toggle(const QString& cue);
    // The rows as the list shows them, and what each does.
    const std::vector<Row>& rows() const;
    std::optional<CharacterRow> row(const QString& cue) const;
    // The list of characters, its rows' rectangles in its viewport, and the open codex.
    QAbstractItemView* listView() const;
    std::optional<QRect> rowRect(const QString& cue) const;
    CharacterDetails* details() const { return m_details; }
    QToolButton* sortMenuButton() const { return m_sortButton; }
    // The highlight colours of `cue` under its swatch; the picker while it is open.
    void openColorPicker(const QString& cue, bool fromKeyboard = false);
    QWidget* colorPicker() const { return m_picker; }
    // Rebuilds now (edits schedule it).
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    class List;
    class Rows;
    class Delegate;
    friend class List;

    void scheduleRefresh();
    // Lays the rows out for the list's width and puts the codex over the expanded row.
    void layOutRows();
    void placeDetails();
    // A click or Return on a row's part.
    void activate(const QString& cue);

    QPointer<EditorController> m_controller;
    CharacterSortOption m_sortBy = CharacterSortOption::appearance;
    std::optional<QString> m_expandedCue;
    QToolButton* m_sortButton = nullptr;
    Rows* m_model = nullptr;
    List* m_list = nullptr;
    CharacterDetails* m_details = nullptr;
    QWidget* m_empty = nullptr;
    QPointer<QWidget> m_picker;
    QString m_pickerCue;
    bool m_refreshPending = false;
};

}  // namespace vivevod

#pragma once

#include "editor/engine/OutlineEntry.h"
#include "windowing/RowListView.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <optional>
#include <tuple>
#include <vector>

namespace vivevod {

class EditorController;

// One scene heading of the outline as the locations tab lists it.
struct LocationScene {
    std::int64_t paragraphLocation = 0;
    QString fullSlug;
    QString prefix;  // "INT", "EXT", "INT/EXT", "EXT/INT" or "I/E"
    std::optional<QString> timeOfDay;
    friend bool operator==(const LocationScene&, const LocationScene&) = default;
};

// The headings of one place: `id` is the location upper-cased, `displayName` as written in its
// first heading.
struct LocationGroup {
    QString id;
    QString displayName;
    std::vector<LocationScene> scenes;
    friend bool operator==(const LocationGroup&, const LocationGroup&) = default;
};

// The locations tab of the sidebar: the places of the script's scene headings, one collapsible
// row per place with its number of scenes and a breakdown by prefix ("1 EXT · 2 INT"), most
// scenes first, then by name. Expanding a row (at most one at a time) lists its headings;
// clicking one puts the editor's caret at that heading. Everything is derived from the
// controller's outline whenever it is published; only the expanded row is the tab's own state.
// A refresh tells the list only of the rows whose group changed; an edit that leaves the
// headings' texts alone only carries their new places in the text into the groups shown, without
// grouping or sorting again. A hidden tab refreshes when it is shown again.
//
// The places and the headings of the expanded one are the rows of an item model shown through
// the tab's item view, so the keyboard and a screen reader reach them: Up and Down, Home and
// End, Page Up and Page Down move between rows, typing a place's first letters goes to it,
// Return opens or closes a place and jumps to a heading as a click does, Space selects, and
// Left and Right close and open a place. A place reads as its name, number of scenes, breakdown
// and whether it is open; a heading as its text.
//
// GUI thread only.
class LocationsTab : public RowListView {
    Q_OBJECT

  public:
    struct Parsed {
        QString prefix;
        QString location;
        std::optional<QString> timeOfDay;
    };
    // One row of the list: a place's header, or a heading of the expanded place.
    struct Row {
        enum class Kind { place, scene };
        Kind kind = Kind::place;
        QString groupId;
        int scene = -1;  // the heading's index in its group
        QString name;    // places
        QString summary;
        int count = 0;
        bool expanded = false;
        QString prefix;  // headings
        QString slug;
        std::optional<QString> timeOfDay;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit LocationsTab(EditorController* controller, QWidget* parent = nullptr);

    // (prefix, location, time of day) of a heading; none when it is not one the tab lists.
    static std::optional<Parsed> parseSceneHeading(const QString& text);
    std::vector<LocationGroup> groups() const;
    static QString prefixSummary(const LocationGroup& group);

    std::optional<QString> expandedLocation() const { return m_expanded; }
    // The groups as the tab shows them now (as of its last refresh).
    const std::vector<LocationGroup>& shownGroups() const { return m_shown; }
    void toggle(const QString& groupId);
    // Puts the editor's caret at `location`, clamped into its current text (the outline may lag
    // behind an edit), and brings its line into view; no Go Back step, the keys stay here.
    void jump(std::int64_t location);
    // Rebuilds now (publications schedule it).
    void refresh();
    // The rows as the list shows them (as of the last refresh).
    const std::vector<Row>& rows() const;
    // Opens a row as a click or Return does: a place opens or closes, a heading is jumped to.
    void activate(int row);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

  private:
    class Rows;
    class Delegate;

    // A heading's parse and its group key (the location upper-cased).
    struct Heading {
        std::optional<Parsed> parsed;
        QString key;
    };
    // Where a scene heading of the outline stands in the groups: the group's index and the
    // scene's index in it; -1 for a heading the tab does not list.
    struct HeadingSlot {
        int group = -1;
        int scene = -1;
    };

    void scheduleRefresh();
    // The groups, and the slot of every scene heading of the outline in order.
    std::vector<LocationGroup> groups(std::vector<HeadingSlot>* placed) const;
    // With the same headings in the same order as shown: takes their new places in the text and
    // says true; otherwise changes nothing and says false.
    bool followMovedHeadings(const std::vector<OutlineEntry>& outline);
    // The parse of a heading, remembered by its text (headings rarely change between
    // publications).
    const Heading& parsedHeading(const QString& text) const;
    // Gives the model the rows of `m_shown` and lays them out.
    void showRows();
    // The rows' rectangles for the list's width.
    void layOutRows();

    QPointer<EditorController> m_controller;
    std::optional<QString> m_expanded;
    Rows* m_model = nullptr;
    // The groups shown (the expanded one lists its scenes).
    std::vector<LocationGroup> m_shown;
    std::vector<HeadingSlot> m_slots;
    std::optional<QString> m_shownExpanded;
    int m_pressed = -1;
    mutable QHash<QString, Heading> m_parsed;
    bool m_built = false;
    bool m_refreshPending = false;
    bool m_refreshWhenShown = false;
};

}  // namespace vivevod

/*
 * Turns the script's scene headings into a list of places that can be opened one at a time, and
 * keeps it in step with the outline. An outline change schedules a refresh, which parses and
 * groups the headings, and the groups become model rows and then row rectangles. Work stops at the
 * earliest point where nothing visible differs, so typing below a heading costs one walk over the
 * outline. The shown groups and the slots pointing into them must come from the same grouping,
 * because moved headings are written through the slots without searching. Mouse, Return and arrow
 * keys all act through the expanded place's id, and changing it goes back through refresh.
 */
#include "outline/LocationsTab.h"

#include "editor/engine/EditorController.h"
#include "editor/view/SymbolPainter.h"
#include "outline/NavigatorSupport.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "text/ScreenplayText.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace vivevod {

namespace {

// Compared with the upper-cased last piece of a heading, as a whole. Entries must therefore be in
// capitals and hold no hyphen, em dash or comma, since the heading is split at those before the
// lookup.
const QStringList& knownTimesOfDay() {
    static const QStringList times = {
        QStringLiteral("DAY"),           QStringLiteral("NIGHT"),      QStringLiteral("MORNING"),
        QStringLiteral("AFTERNOON"),     QStringLiteral("EVENING"),    QStringLiteral("DAWN"),
        QStringLiteral("DUSK"),          QStringLiteral("CONTINUOUS"), QStringLiteral("LATER"),
        QStringLiteral("MOMENTS LATER"), QStringLiteral("SAME"),       QStringLiteral("SAME TIME"),
        QStringLiteral("MEANWHILE"),     QStringLiteral("FLASHBACK"),
    };
    return times;
}

// The fonts of the rows.
struct LocationFonts {
    QFont name = NavigatorSupport::font(13, QFont::Medium);
    QFont summary = NavigatorSupport::font(10);
    QFont count = NavigatorSupport::font(11, QFont::Medium);
    QFont prefix = NavigatorSupport::font(10, QFont::Medium, false, true);
    QFont slug = NavigatorSupport::font(12);
    QFont time = NavigatorSupport::font(10);
    QFont empty = NavigatorSupport::font(10);
};

// Built on the first call rather than during static initialisation, because QFont needs the
// application object to exist.
const LocationFonts& locationFonts() {
    static const LocationFonts fonts;
    return fonts;
}

// Asked for at each paint and never kept, which is why a theme change needs a repaint and nothing
// else.
const Theme& locationsTheme() {
    return ThemeStore::shared().current();
}

QColor secondaryText(const Theme& t) {
    return NavigatorSupport::faded(t.chromeText, 0.55);
}

// The list's margins, the space between places and between a place's headings.
constexpr int sideMargin = 8;
constexpr int verticalMargin = 10;
constexpr int placeSpacing = 4;
constexpr int sceneSpacing = 2;
// Added below the last heading of an open place, on top of placeSpacing when another place
// follows: 4 + 4 = 8.
constexpr int scenesBottom = 4;

// A place's header: 6 around a column of the name over the breakdown, beside the count's capsule.
int placeHeight() {
    const LocationFonts& f = locationFonts();
    // The gap of 2 here, the 4 added to the capsule and the 12 for both insets are repeated as
    // literals in Delegate::paintRow. Change them together, or the text will no longer fit the
    // row.
    const int names = QFontMetrics(f.name).height() + 2 + QFontMetrics(f.summary).height();
    const int capsule = QFontMetrics(f.count).height() + 4;
    return 12 + std::max(names, capsule);
}

// A heading's row: 4 above and below its line.
int sceneHeight() {
    const LocationFonts& f = locationFonts();
    // The 8 is the inset of 4 above and below that paintRow takes off the row again.
    return 8 + std::max({QFontMetrics(f.slug).height(), QFontMetrics(f.prefix).height(),
                         QFontMetrics(f.time).height()});
}

// Unicode scalar order (case-sensitive, no locale).
bool codePointLess(const QString& a, const QString& b) {
    // QString's own comparison goes by UTF-16 units, where a surrogate pair sorts before U+E000 to
    // U+FFFF. U+1F600 starts with the unit D83D and would come before U+FF21; as whole code points
    // it comes after.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

}  // namespace

// The rows as an item model: what type-ahead matches, and what a screen reader says.
class LocationsTab::Rows final : public RowListModel<Row> {
  public:
    using RowListModel<Row>::RowListModel;

    // An index without a row yields an empty value, as does a role not handled here. Colours and
    // fonts are not offered as roles, because the delegate takes them from the theme and the
    // shared fonts.
    QVariant data(const QModelIndex& index, int role) const override {
        const Row* row = this->row(index);
        if (!row) {
            return {};
        }
        const bool place = row->kind == Row::Kind::place;
        switch (role) {
            case Qt::DisplayRole:
                return place ? row->name : row->slug;
            case Qt::AccessibleTextRole:
                return place ? placeText(*row) : row->slug;
            case Qt::AccessibleDescriptionRole:
                return place ? QStringLiteral("Location") : QStringLiteral("Scene heading");
            default:
                return {};
        }
    }

    // "KITCHEN, 2 scenes, 1 EXT · 1 INT, expanded".
    static QString placeText(const Row& row) {
        return QStringLiteral("%1, %2 %3, %4, %5")
            .arg(row.name)
            .arg(row.count)
            .arg(row.count == 1 ? QStringLiteral("scene") : QStringLiteral("scenes"), row.summary,
                 row.expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    }
};

// Paints a place's header or a heading in the rectangle the list gives it.
class LocationsTab::Delegate final : public RowDelegate {
  public:
    // Holds the tab by reference and reads its model at paint time, so it must not outlive the
    // tab.
    explicit Delegate(LocationsTab& tab) : RowDelegate(&tab), m_tab(tab) {}

    QColor accent(const QStyleOptionViewItem&) const override {
        return QColor(locationsTheme().accent);
    }

  protected:
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const override {
        const Row* row = m_tab.m_model->row(index);
        if (!row) {
            return;
        }
        const Theme& t = locationsTheme();
        const LocationFonts& f = locationFonts();
        const QColor secondary = secondaryText(t);
        if (row->kind == Row::Kind::place) {
            const QRect r = option.rect.adjusted(6, 6, -6, -6);
            SymbolPainter::draw(
                painter,
                row->expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                QRectF(r.left() + 1, r.center().y() - 4.5, 10, 10), secondary);
            // The count on its capsule, at the right.
            const QString count = QString::number(row->count);
            const QFontMetrics countMetrics(f.count);
            const QRect capsule(0, 0, countMetrics.horizontalAdvance(count) + 16,
                                countMetrics.height() + 4);
            // QRect::right() is the last pixel inside, so the true edge is one further. With r
            // starting at 100 and 200 wide, right() is 299, and a capsule 30 wide starts at 270
            // and ends on pixel 299.
            const QRect capsuleRect = capsule.translated(r.right() + 1 - capsule.width(),
                                                         r.center().y() - capsule.height() / 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(NavigatorSupport::faded(t.chromeText, 0.08));
            // Half a pixel in on each side, so that the rounded outline stays within the capsule's
            // rectangle.
            const QRectF pill = QRectF(capsuleRect).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
            painter.setFont(f.count);
            painter.setPen(secondary);
            painter.drawText(capsuleRect, Qt::AlignCenter, count);
            // The name over the breakdown, centred in the height.
            const int left = r.left() + 12 + 8;
            // The name gets what is left between the chevron and the capsule, less a gap of 8. In
            // a very narrow list that would be negative, hence the floor at 0.
            const int width = std::max(0, capsuleRect.left() - 8 - left);
            const QFontMetrics nameMetrics(f.name);
            const QFontMetrics summaryMetrics(f.summary);
            const int column = nameMetrics.height() + 2 + summaryMetrics.height();
            const int top = r.center().y() - column / 2;
            painter.setFont(f.name);
            painter.setPen(t.chromeText);
            painter.drawText(QRect(left, top, width, nameMetrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             nameMetrics.elidedText(row->name, Qt::ElideRight, width));
            painter.setFont(f.summary);
            painter.setPen(secondary);
            painter.drawText(
                QRect(left, top + nameMetrics.height() + 2, width, summaryMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                summaryMetrics.elidedText(row->summary, Qt::ElideRight, width));
            return;
        }
        // A heading is indented by 24 on both sides, against 6 for a place. The fixed prefix
        // column of 32 that follows makes all headings' texts start at the same x, whatever their
        // prefix.
        const QRect r = option.rect.adjusted(24, 4, -24, -4);
        painter.setFont(f.prefix);
        painter.setPen(secondary);
        painter.drawText(QRect(r.left(), r.top(), 32, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(f.prefix).elidedText(row->prefix, Qt::ElideRight, 32));
        int right = r.right() + 1;
        if (row->timeOfDay) {
            // The time of day is measured first and drawn in full, so a long heading gives way to
            // it by being elided. `right` is the exclusive edge and moves left by the time's width
            // and a gap of 6.
            const int w = QFontMetrics(f.time).horizontalAdvance(*row->timeOfDay);
            painter.setFont(f.time);
            painter.drawText(QRect(right - w, r.top(), w, r.height()),
                             Qt::AlignRight | Qt::AlignVCenter, *row->timeOfDay);
            right -= w + 6;
        }
        const int left = r.left() + 32 + 6;
        const int width = std::max(0, right - left);
        painter.setFont(f.slug);
        painter.setPen(t.chromeText);
        painter.drawText(QRect(left, r.top(), width, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(f.slug).elidedText(row->slug, Qt::ElideRight, width));
    }

  private:
    LocationsTab& m_tab;
};

// A null controller is allowed: nothing is connected, the groups come out empty and the tab shows
// its empty text.
LocationsTab::LocationsTab(EditorController* controller, QWidget* parent)
    : RowListView(parent), m_controller(controller) {
    setObjectName(QStringLiteral("locationsTab"));
    setAccessibleName(QStringLiteral("Locations"));
    // Without tracking, move events would arrive only while a button is held, and the hand cursor
    // would not follow the pointer.
    viewport()->setMouseTracking(true);
    m_model = new Rows(this);
    setModel(m_model);
    setItemDelegate(new Delegate(*this));
    connect(this, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { activate(index.row()); });
    if (controller) {
        connect(controller, &EditorController::outlineChanged, this,
                &LocationsTab::scheduleRefresh);
    }
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this,
            [this] { viewport()->update(); });
    // Builds at once although the tab is not visible yet, since refresh puts off only a tab that
    // has been built before. rows() and shownGroups() are thus valid from construction on.
    refresh();
}

// Cuts off the prefix, splits the rest into pieces and takes the last one as the time of day if it
// is a known one. "INT. HOUSE, KITCHEN - NIGHT" gives prefix "INT", location "HOUSE - KITCHEN" and
// time "NIGHT".
std::optional<LocationsTab::Parsed> LocationsTab::parseSceneHeading(const QString& text) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // The prefix must be in capitals and be followed by white space and some text. The Unicode
    // option lets \s accept white space beyond ASCII, such as a no-break space.
    static const QRegularExpression pattern(
        QStringLiteral("^(INT\\.?/EXT\\.?|EXT\\.?/INT\\.?|INT\\.?|EXT\\.?|I/E)\\s+(.+)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(trimmed);
    // `$` may also match just before a final line break, so the match is required to end where the
    // text ends.
    if (!match.hasMatch() || match.lastCapturedIndex() != 2 ||
        match.capturedEnd(0) != trimmed.size()) {
        return std::nullopt;
    }
    Parsed parsed;
    // Without its dots "INT." equals "INT", and both are counted under one prefix in the
    // breakdown.
    parsed.prefix = text::upperCased(match.captured(1).remove(QLatin1Char('.')));
    // A hyphen separates even inside a word, so "DRIVE-IN" becomes the pieces "DRIVE" and "IN" and
    // is shown as "DRIVE - IN".
    static const QRegularExpression separators(QStringLiteral("[-\u2014,]"));
    QStringList pieces;
    for (const QString& piece : match.captured(2).split(separators)) {
        const QString clean = text::trimmedBlanks(piece);
        // Dropping empty pieces lets "KITCHEN -- NIGHT" give the same two pieces as "KITCHEN -
        // NIGHT".
        if (!clean.isEmpty()) {
            pieces << clean;
        }
    }
    // Only separators followed the prefix, as in "INT. -", so there is no place to list.
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    const QString last = text::upperCased(pieces.last());
    // At least two pieces are needed so that a location always remains: "INT. NIGHT" is a place
    // called NIGHT. Only the last piece is looked at, so "KITCHEN - NIGHT - RAIN" is a location as
    // a whole.
    if (pieces.size() >= 2 && knownTimesOfDay().contains(last)) {
        parsed.timeOfDay = last;
        pieces.removeLast();
    }
    // One joiner for all separators makes "HOUSE, KITCHEN" and "HOUSE - KITCHEN" the same place.
    parsed.location = pieces.join(QStringLiteral(" - "));
    return parsed;
}

std::vector<LocationGroup> LocationsTab::groups() const {
    return groups(nullptr);
}

// Walks the outline once, collecting groups in order of first appearance, then sorts them and
// renumbers the slots to match. `placed` may be null; otherwise it must come in empty, because
// slots are appended and every one in it is renumbered.
std::vector<LocationGroup> LocationsTab::groups(std::vector<HeadingSlot>* placed) const {
    // The QPointer turns null when the controller is destroyed, so this also covers a tab that
    // outlives it.
    if (!m_controller) {
        return {};
    }
    const std::vector<OutlineEntry>& outline = m_controller->outline();
    // The parse cache gains an entry for each new heading text, including every state passed while
    // typing. With 200 outline entries it is emptied once it holds more than 1424. Clearing comes
    // before the walk, while no reference into the cache is held.
    if (m_parsed.size() > qsizetype(outline.size()) * 2 + 1024) {
        m_parsed.clear();  // headings edited away
    }
    // By key, the group's place in `list` while the headings are walked.
    QHash<QString, int> byKey;
    std::vector<LocationGroup> list;
    for (const OutlineEntry& entry : outline) {
        if (entry.kind != OutlineEntry::Kind::sceneHeading) {
            continue;
        }
        // This reference may dangle after the next parsedHeading call, whose insertion can rehash
        // the cache. It is used within this pass of the loop only.
        const Heading& heading = parsedHeading(entry.text);
        if (!heading.parsed) {
            // An unlisted heading gets an empty slot too, so that slots and scene headings match
            // one to one, which followMovedHeadings relies on.
            if (placed) {
                placed->push_back(HeadingSlot{});
            }
            continue;
        }
        auto it = byKey.constFind(heading.key);
        if (it == byKey.constEnd()) {
            it = byKey.insert(heading.key, int(list.size()));
            list.push_back(LocationGroup{heading.key, heading.parsed->location, {}});
        }
        LocationGroup& group = list[std::size_t(*it)];
        if (placed) {
            // Taken before the scene is added, so the size is the index the scene is about to get.
            placed->push_back(HeadingSlot{*it, int(group.scenes.size())});
        }
        group.scenes.push_back(LocationScene{entry.paragraphLocation, entry.text,
                                             heading.parsed->prefix, heading.parsed->timeOfDay});
    }
    // Sorted by size, then name; the slots follow their groups.
    std::vector<int> order(list.size());
    std::iota(order.begin(), order.end(), 0);
    // std::sort is not stable, but no two groups tie: groups of equal size differ in key, hence in
    // display name too. The order is the same on each run.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const LocationGroup& x = list[std::size_t(a)];
        const LocationGroup& y = list[std::size_t(b)];
        if (x.scenes.size() != y.scenes.size()) {
            return x.scenes.size() > y.scenes.size();
        }
        return codePointLess(x.displayName, y.displayName);
    });
    std::vector<LocationGroup> sorted;
    sorted.reserve(list.size());
    // The inverse of `order`: from a group's index before sorting to the one after. Groups of 1, 3
    // and 2 scenes give order {1, 2, 0} and position {2, 0, 1}, so a slot in group 0 moves to
    // group 2.
    std::vector<int> position(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        position[std::size_t(order[i])] = int(i);
        sorted.push_back(std::move(list[std::size_t(order[i])]));
    }
    if (placed) {
        for (HeadingSlot& slot : *placed) {
            if (slot.group >= 0) {
                slot.group = position[std::size_t(slot.group)];
            }
        }
    }
    return sorted;
}

// Headings that do not parse are remembered as well, with an empty key, so they are not matched
// against the pattern again. The reference holds until the cache is next changed.
const LocationsTab::Heading& LocationsTab::parsedHeading(const QString& text) const {
    auto it = m_parsed.constFind(text);
    if (it == m_parsed.constEnd()) {
        Heading heading{parseSceneHeading(text), {}};
        if (heading.parsed) {
            // The key leaves out prefix and time of day, so "INT. KITCHEN - DAY" and "EXT.
            // Kitchen" fall into one group.
            heading.key = text::upperCased(heading.parsed->location);
        }
        it = m_parsed.insert(text, std::move(heading));
    }
    return *it;
}

// Prefixes that do not occur are left out, and the rest follow code point order: EXT, EXT/INT,
// I/E, INT, INT/EXT.
QString LocationsTab::prefixSummary(const LocationGroup& group) {
    std::map<QString, int> counts;
    for (const LocationScene& scene : group.scenes) {
        ++counts[scene.prefix];
    }
    std::vector<std::pair<QString, int>> ordered(counts.begin(), counts.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return codePointLess(a.first, b.first); });
    QStringList parts;
    for (const auto& [prefix, count] : ordered) {
        parts << QString::number(count) + QLatin1Char(' ') + prefix;
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

// With a single id to hold the open place, opening one closes the other. The id is kept even when
// its place vanishes from the script, so the place is open again if it returns.
void LocationsTab::toggle(const QString& groupId) {
    m_expanded = m_expanded == groupId ? std::nullopt : std::optional<QString>(groupId);
    refresh();  // the rows whose expansion changed are shown again
}

const std::vector<LocationsTab::Row>& LocationsTab::rows() const {
    return m_model->rows();
}

void LocationsTab::activate(int index) {
    const std::vector<Row>& list = rows();
    if (index < 0 || std::size_t(index) >= list.size()) {
        return;
    }
    // A copy, because toggle rebuilds the rows and a reference into them would not survive that.
    const Row row = list[std::size_t(index)];
    if (row.kind == Row::Kind::place) {
        toggle(row.groupId);
        return;
    }
    // The heading's place as last published (the row outlives edits that move it).
    for (const LocationGroup& shown : m_shown) {
        // Rows carry no text position, which keeps them equal when only positions move. The
        // position is therefore looked up by group id and scene index, and the bounds are checked
        // before use.
        if (shown.id == row.groupId && row.scene >= 0 &&
            std::size_t(row.scene) < shown.scenes.size()) {
            jump(shown.scenes[std::size_t(row.scene)].paragraphLocation);
            return;
        }
    }
}

void LocationsTab::jump(std::int64_t location) {
    // The editor puts the caret there (kept inside its text) and scrolls its line into sight,
    // while the keys stay here: its caret-following follows only an editor that has them.
    if (m_controller) {
        m_controller->requestReveal(qsizetype(location), false);
    }
}

// Publications arriving before the event loop runs again share one refresh.
void LocationsTab::scheduleRefresh() {
    if (m_refreshPending) {
        return;
    }
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call to refresh in the meantime has cleared the flag, and the timer then has
        // nothing left to do.
        if (m_refreshPending) {
            refresh();
        }
    });
}

void LocationsTab::showEvent(QShowEvent* event) {
    RowListView::showEvent(event);
    // Set only when a refresh was put off, so showing an up-to-date tab costs nothing.
    if (m_refreshWhenShown) {
        refresh();
    }
}

namespace {

// Whether two groups show the same (their headings may lie elsewhere in the text).
bool shownAlike(const LocationGroup& a, const LocationGroup& b) {
    // Leaves out paragraphLocation, the one field that does not show. The four-iterator std::equal
    // also returns false for groups of different sizes.
    return a.id == b.id && a.displayName == b.displayName &&
           std::equal(a.scenes.begin(), a.scenes.end(), b.scenes.begin(), b.scenes.end(),
                      [](const LocationScene& x, const LocationScene& y) {
                          return x.fullSlug == y.fullSlug && x.prefix == y.prefix &&
                                 x.timeOfDay == y.timeOfDay;
                      });
}

}  // namespace

// The first walk only checks and the second only writes, so a mismatch found late leaves no group
// half updated. Headings are compared by full text and in order, so a changed time of day or two
// swapped headings ends in false.
bool LocationsTab::followMovedHeadings(const std::vector<OutlineEntry>& outline) {
    std::size_t h = 0;
    for (const OutlineEntry& entry : outline) {
        if (entry.kind != OutlineEntry::Kind::sceneHeading) {
            continue;
        }
        if (h >= m_slots.size()) {
            return false;
        }
        const HeadingSlot slot = m_slots[h++];
        if (slot.group < 0) {
            // A heading that was not listed must still not be one.
            if (parsedHeading(entry.text).parsed) {
                // It has become a place to list, so the groups must be built anew.
                return false;
            }
            continue;
        }
        const LocationScene& scene =
            m_shown[std::size_t(slot.group)].scenes[std::size_t(slot.scene)];
        if (scene.fullSlug != entry.text) {
            return false;
        }
    }
    // Fewer headings than slots: some were removed from the end, and the groups still hold them.
    if (h != m_slots.size()) {
        return false;
    }
    h = 0;
    for (const OutlineEntry& entry : outline) {
        if (entry.kind != OutlineEntry::Kind::sceneHeading) {
            continue;
        }
        // Needs no bounds check, as the first walk has shown that there are as many headings as
        // slots.
        const HeadingSlot slot = m_slots[h++];
        if (slot.group >= 0) {
            m_shown[std::size_t(slot.group)].scenes[std::size_t(slot.scene)].paragraphLocation =
                entry.paragraphLocation;
        }
    }
    return true;
}

// Tries the cheapest way first: take over moved positions, then regroup and compare, and only then
// rebuild the rows. A changed expansion skips the shortcuts, because the groups alone would look
// unchanged.
void LocationsTab::refresh() {
    m_refreshPending = false;
    if (m_built && !isVisible()) {
        m_refreshWhenShown = true;  // a hidden tab catches up when it is shown
        return;
    }
    m_refreshWhenShown = false;
    const bool sameExpansion = m_built && m_shownExpanded == m_expanded;
    if (sameExpansion && m_controller && followMovedHeadings(m_controller->outline())) {
        return;  // the same headings, only their places in the text moved
    }
    std::vector<HeadingSlot> placed;
    std::vector<LocationGroup> list = groups(&placed);
    // Stored before the early returns, since the slots can change while the groups do not, for
    // instance when a heading that does not parse is added.
    m_slots = std::move(placed);
    if (sameExpansion && list == m_shown) {
        return;  // nothing the tab shows changed
    }
    // Reached when headings of different places trade places. Swapping "INT. ATTIC" and "INT.
    // BARN" fails the ordered check above, yet both groups look as before, so the model is left
    // alone.
    if (sameExpansion && list.size() == m_shown.size() &&
        std::equal(list.begin(), list.end(), m_shown.begin(), shownAlike)) {
        m_shown = std::move(list);  // only the headings' places in the text moved
        return;
    }
    m_shown = std::move(list);
    m_shownExpanded = m_expanded;
    m_built = true;
    showRows();
}

// Writes each place directly before its headings, so the first row is always a place; layOutRows
// depends on that.
void LocationsTab::showRows() {
    std::vector<Row> fresh;
    fresh.reserve(m_shown.size());
    for (const LocationGroup& group : m_shown) {
        const bool expanded = m_expanded == group.id;
        Row place;
        place.kind = Row::Kind::place;
        place.groupId = group.id;
        place.name = group.displayName;
        place.summary = prefixSummary(group);
        place.count = int(group.scenes.size());
        place.expanded = expanded;
        fresh.push_back(std::move(place));
        if (!expanded) {
            continue;
        }
        for (std::size_t i = 0; i < group.scenes.size(); ++i) {
            const LocationScene& scene = group.scenes[i];
            Row row;
            row.kind = Row::Kind::scene;
            row.groupId = group.id;
            // The index activate uses to find this heading in m_shown.
            row.scene = int(i);
            row.prefix = scene.prefix;
            row.slug = scene.fullSlug;
            row.timeOfDay = scene.timeOfDay;
            fresh.push_back(std::move(row));
        }
    }
    // Rows of the same place (or the same heading of it) stay; only those that look different
    // are painted again.
    m_model->replace(
        std::move(fresh),
        [](const Row& a, const Row& b) {
            // Place rows all have scene -1, so the group id alone tells them apart. A place whose
            // count changed is still the same row.
            return a.kind == b.kind && a.groupId == b.groupId && a.scene == b.scene;
        },
        [](const Row& a, const Row& b) { return a == b; });
    layOutRows();
}

// Stacks the rows from the top, with the gap chosen by the kinds of a row and the one before it.
// With places 40 high and headings 24, an open place at 10 has headings at 50 and 76, and the next
// place starts at 76 + 24 + 8 = 108.
void LocationsTab::layOutRows() {
    const std::vector<Row>& list = rows();
    const int width = std::max(0, viewport()->width() - 2 * sideMargin);
    const int place = placeHeight();
    const int scene = sceneHeight();
    std::vector<QRect> rects;
    rects.reserve(list.size());
    int y = verticalMargin;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Row& row = list[i];
        const bool isPlace = row.kind == Row::Kind::place;
        if (isPlace && i > 0) {
            y += list[i - 1].kind == Row::Kind::scene ? scenesBottom + placeSpacing : placeSpacing;
        } else if (!isPlace && list[i - 1].kind == Row::Kind::scene) {
            y += sceneSpacing;
        }
        const int height = isPlace ? place : scene;
        rects.emplace_back(sideMargin, y, width, height);
        y += height;
    }
    if (!list.empty() && list.back().kind == Row::Kind::scene) {
        y += scenesBottom;
    }
    const std::vector<QRect> before = rowRects();
    setRowRects(std::move(rects), list.empty() ? 0 : y + verticalMargin);
    // An empty list is repainted even if its rectangles stayed empty, so that the message in
    // paintEvent appears.
    if (rowRects() != before || list.empty()) {
        viewport()->update();
    }
}

void LocationsTab::resizeEvent(QResizeEvent* event) {
    RowListView::resizeEvent(event);
    // Row widths come from the viewport, so each resize lays them out again; the heights depend on
    // the fonts only.
    layOutRows();
}

void LocationsTab::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (m_built && m_shown.empty()) {
        const Theme& t = locationsTheme();
        painter.setFont(locationFonts().empty);
        painter.setPen(secondaryText(t));
        const QRect area =
            viewport()->rect().adjusted(sideMargin, verticalMargin, -sideMargin, -verticalMargin);
        painter.drawText(area.adjusted(14, 14, -14, -14), Qt::AlignLeft | Qt::AlignTop,
                         tr("No scene locations yet."));
        return;
    }
    paintRows(painter, event->rect());
}

// Left and Right without a modifier are handled here when there is a current row; other keys go to
// the base class.
void LocationsTab::keyPressEvent(QKeyEvent* event) {
    const int at = currentIndex().row();
    const std::vector<Row>& list = rows();
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && at >= 0 &&
        std::size_t(at) < list.size()) {
        // Left closes the place (from one of its headings too) and Right opens it.
        const Row row = list[std::size_t(at)];
        const bool open = event->key() == Qt::Key_Right;
        // Toggles only when the state differs from the one asked for, so Right on an open place
        // does not close it.
        if (open != (m_expanded == row.groupId)) {
            toggle(row.groupId);
        }
        // Toggling adds and removes rows, so the old index may mean another row. The place's
        // header is searched for by id and made current, which also gives Left on a heading
        // somewhere to land.
        const std::vector<Row>& now = rows();
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i].kind == Row::Kind::place && now[i].groupId == row.groupId) {
                setCurrentIndex(m_model->index(int(i)));
                break;
            }
        }
        event->accept();
        return;
    }
    RowListView::keyPressEvent(event);
}

// The base class is not called, so its own selection and activation on a click do not run.
// Resetting m_pressed first means that pressing another button cancels a click under way.
void LocationsTab::mousePressEvent(QMouseEvent* event) {
    m_pressed = -1;
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const int row = rowAt(event->position().toPoint());
    if (row < 0) {
        return;
    }
    // The keyboard goes on from the row clicked (which is not selected by it).
    selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
    // Only remembered here; the row acts on release, so a press can be abandoned by moving off it.
    m_pressed = row;
}

void LocationsTab::mouseMoveEvent(QMouseEvent* event) {
    viewport()->setCursor(rowAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor
                                                                  : Qt::ArrowCursor);
}

void LocationsTab::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before acting, so one press activates at most once. A double click delivers a second
    // press through the same handler, so it opens a place and closes it again.
    const int pressed = m_pressed;
    m_pressed = -1;
    if (pressed >= 0 && event->button() == Qt::LeftButton &&
        rowAt(event->position().toPoint()) == pressed) {
        activate(pressed);
    }
}

}  // namespace vivevod

#include "outline/LocationsTab.h"

#include "Theme.h"
#include "ThemeStore.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/SymbolPainter.h"
#include "outline/NavigatorSupport.h"
#include "text/ScreenplayText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace vivevod {

namespace {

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

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    setTextColor(l, color);
    return l;
}

// A button that draws nothing of its own: its labels are its face.
class PlainButton final : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent*) override {}
};

// A label on a filled capsule.
class Capsule final : public QLabel {
  public:
    Capsule(const QString& text, QColor fill, QWidget* parent)
        : QLabel(text, parent), m_fill(fill) {}

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.end();
        QLabel::paintEvent(event);
    }

  private:
    QColor m_fill;
};

// Unicode scalar order (case-sensitive, no locale).
bool codePointLess(const QString& a, const QString& b) {
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

}  // namespace

LocationsTab::LocationsTab(EditorController* controller, QWidget* parent)
    : QScrollArea(parent), m_controller(controller) {
    setObjectName(QStringLiteral("locationsTab"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    m_content = new QWidget(this);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(8, 10, 8, 10);
    m_layout->setSpacing(4);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    if (controller) {
        connect(controller, &EditorController::outlineChanged, this,
                &LocationsTab::scheduleRefresh);
    }
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] {
        // Every row is built again in the new colours.
        for (QWidget* row : std::as_const(m_rows)) {
            row->hide();
            row->deleteLater();
        }
        m_rows.clear();
        m_order.clear();
        m_built = false;
        refresh();
    });
    refresh();
}

std::optional<LocationsTab::Parsed> LocationsTab::parseSceneHeading(const QString& text) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression pattern(
        QStringLiteral("^(INT\\.?/EXT\\.?|EXT\\.?/INT\\.?|INT\\.?|EXT\\.?|I/E)\\s+(.+)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch() || match.lastCapturedIndex() != 2 ||
        match.capturedEnd(0) != trimmed.size()) {
        return std::nullopt;
    }
    Parsed parsed;
    parsed.prefix = text::upperCased(match.captured(1).remove(QLatin1Char('.')));
    static const QRegularExpression separators(QStringLiteral("[-\u2014,]"));
    QStringList pieces;
    for (const QString& piece : match.captured(2).split(separators)) {
        const QString clean = text::trimmedBlanks(piece);
        if (!clean.isEmpty()) {
            pieces << clean;
        }
    }
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    const QString last = text::upperCased(pieces.last());
    if (pieces.size() >= 2 && knownTimesOfDay().contains(last)) {
        parsed.timeOfDay = last;
        pieces.removeLast();
    }
    parsed.location = pieces.join(QStringLiteral(" - "));
    return parsed;
}

std::vector<LocationGroup> LocationsTab::groups() const {
    return groups(nullptr);
}

std::vector<LocationGroup> LocationsTab::groups(std::vector<HeadingSlot>* placed) const {
    if (!m_controller) {
        return {};
    }
    const std::vector<OutlineEntry>& outline = m_controller->outline();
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
        const Heading& heading = parsedHeading(entry.text);
        if (!heading.parsed) {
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
            placed->push_back(HeadingSlot{*it, int(group.scenes.size())});
        }
        group.scenes.push_back(LocationScene{entry.paragraphLocation, entry.text,
                                             heading.parsed->prefix, heading.parsed->timeOfDay});
    }
    // Sorted by size, then name; the slots follow their groups.
    std::vector<int> order(list.size());
    std::iota(order.begin(), order.end(), 0);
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

const LocationsTab::Heading& LocationsTab::parsedHeading(const QString& text) const {
    auto it = m_parsed.constFind(text);
    if (it == m_parsed.constEnd()) {
        Heading heading{parseSceneHeading(text), {}};
        if (heading.parsed) {
            heading.key = text::upperCased(heading.parsed->location);
        }
        it = m_parsed.insert(text, std::move(heading));
    }
    return *it;
}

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

void LocationsTab::toggle(const QString& groupId) {
    m_expanded = m_expanded == groupId ? std::nullopt : std::optional<QString>(groupId);
    refresh();  // the rows whose expansion changed are built again
}

void LocationsTab::jump(std::int64_t location) {
    EditorEngine* document = m_controller ? m_controller->engine() : nullptr;
    if (!document) {
        return;
    }
    const qsizetype length = document->textStorage().length();
    const qsizetype at = std::clamp<qsizetype>(qsizetype(location), 0, length);
    // The caret moves without taking the focus; the views' caret-following brings it into
    // sight.
    document->setSelectedRange(TextRange{at, 0});
}

void LocationsTab::scheduleRefresh() {
    if (m_refreshPending) {
        return;
    }
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending) {
            refresh();
        }
    });
}

void LocationsTab::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (m_refreshWhenShown) {
        refresh();
    }
}

namespace {

// Whether two groups show the same (their headings may lie elsewhere in the text).
bool shownAlike(const LocationGroup& a, const LocationGroup& b) {
    return a.id == b.id && a.displayName == b.displayName &&
           std::equal(a.scenes.begin(), a.scenes.end(), b.scenes.begin(), b.scenes.end(),
                      [](const LocationScene& x, const LocationScene& y) {
                          return x.fullSlug == y.fullSlug && x.prefix == y.prefix &&
                                 x.timeOfDay == y.timeOfDay;
                      });
}

}  // namespace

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
    if (h != m_slots.size()) {
        return false;
    }
    h = 0;
    for (const OutlineEntry& entry : outline) {
        if (entry.kind != OutlineEntry::Kind::sceneHeading) {
            continue;
        }
        const HeadingSlot slot = m_slots[h++];
        if (slot.group >= 0) {
            m_shown[std::size_t(slot.group)].scenes[std::size_t(slot.scene)].paragraphLocation =
                entry.paragraphLocation;
        }
    }
    return true;
}

void LocationsTab::clearRows() {
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item;  // the rows stay with m_rows
    }
    if (m_emptyState) {
        m_emptyState->deleteLater();
        m_emptyState = nullptr;
    }
}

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
    m_slots = std::move(placed);
    if (sameExpansion && list == m_shown) {
        return;  // nothing the tab shows changed
    }
    if (sameExpansion && list.size() == m_shown.size() &&
        std::equal(list.begin(), list.end(), m_shown.begin(), shownAlike)) {
        m_shown = std::move(list);  // only the headings' places in the text moved
        return;
    }
    // The rows of groups that show the same and kept their expansion stay; the others are built
    // again.
    QHash<QString, const LocationGroup*> before;
    if (m_built) {
        for (const LocationGroup& group : m_shown) {
            before.insert(group.id, &group);
        }
    }
    QHash<QString, QWidget*> rows;
    std::vector<QWidget*> ordered;
    for (const LocationGroup& group : list) {
        const bool expanded = m_expanded == group.id;
        QWidget* row = m_rows.value(group.id);
        const LocationGroup* old = before.value(group.id);
        if (row && old && shownAlike(*old, group) &&
            row->property("expanded").toBool() == expanded) {
            m_rows.remove(group.id);
        } else {
            row = makeRow(group, expanded);
        }
        rows.insert(group.id, row);
        ordered.push_back(row);
    }
    for (QWidget* unused : std::as_const(m_rows)) {
        m_layout->removeWidget(unused);
        unused->hide();
        unused->setParent(nullptr);  // out of the tab now, deleted once its clicks are done
        unused->deleteLater();
    }
    m_rows = std::move(rows);
    m_shown = std::move(list);
    m_shownExpanded = m_expanded;
    m_built = true;
    // Rows built anew in the places of rows that went take their places in the layout; any other
    // change lays the rows out again.
    if (!m_emptyState && !ordered.empty() && ordered.size() == m_order.size()) {
        const QSet<QWidget*> kept(ordered.begin(), ordered.end());
        const QSet<QWidget*> had(m_order.begin(), m_order.end());
        bool inPlace = true;
        for (std::size_t i = 0; i < ordered.size() && inPlace; ++i) {
            inPlace = ordered[i] == m_order[i] ||
                      (!kept.contains(m_order[i]) && !had.contains(ordered[i]));
        }
        if (inPlace) {
            for (std::size_t i = 0; i < ordered.size(); ++i) {
                if (ordered[i] != m_order[i]) {
                    m_layout->insertWidget(int(i), ordered[i]);
                    ordered[i]->show();
                }
            }
            m_order = std::move(ordered);
            return;
        }
    }
    clearRows();
    m_order = ordered;
    if (m_shown.empty()) {
        const Theme& t = ThemeStore::shared().current();
        auto* none = label(tr("No scene locations yet."), NavigatorSupport::font(10),
                           NavigatorSupport::faded(t.chromeText, 0.55), m_content);
        none->setObjectName(QStringLiteral("emptyState"));
        none->setContentsMargins(14, 14, 14, 14);
        m_emptyState = none;
        m_layout->addWidget(none);
        m_layout->addStretch();
        return;
    }
    for (QWidget* row : ordered) {
        m_layout->addWidget(row);
        row->show();
    }
    m_layout->addStretch();
}

QWidget* LocationsTab::makeRow(const LocationGroup& group, bool expanded) {
    // Colours go in through palettes and the buttons paint no frame of their own: a row is
    // built whenever its group changes (a heading typed into another place), so it avoids the
    // cost of style sheets.
    const Theme& t = ThemeStore::shared().current();
    const QColor secondary = NavigatorSupport::faded(t.chromeText, 0.55);
    auto* row = new QWidget(m_content);
    row->setObjectName(QStringLiteral("location.") + group.id);
    row->setProperty("expanded", expanded);
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto* header = new PlainButton(row);
    header->setObjectName(QStringLiteral("locationHeader"));
    // Its labels are its face; a screen reader hears them as one name.
    header->setAccessibleName(
        QStringLiteral("%1, %2 %3, %4, %5")
            .arg(group.displayName)
            .arg(group.scenes.size())
            .arg(group.scenes.size() == 1 ? QStringLiteral("scene") : QStringLiteral("scenes"),
                 prefixSummary(group),
                 expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed")));
    header->setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(6, 6, 6, 6);
    line->setSpacing(8);
    auto* chevron = new QLabel(header);
    chevron->setFixedWidth(12);
    chevron->setPixmap(SymbolPainter::icon(expanded ? QStringLiteral("chevron.down")
                                                    : QStringLiteral("chevron.right"),
                                           secondary, 10)
                           .pixmap(10, 10));
    line->addWidget(chevron);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(
        label(group.displayName, NavigatorSupport::font(13, QFont::Medium), t.chromeText, header));
    QLabel* summary = label(prefixSummary(group), NavigatorSupport::font(10), secondary, header);
    summary->setObjectName(QStringLiteral("prefixSummary"));
    names->addWidget(summary);
    line->addLayout(names, 1);
    auto* count = new Capsule(QString::number(group.scenes.size()),
                              NavigatorSupport::faded(t.chromeText, 0.08), header);
    count->setObjectName(QStringLiteral("sceneCount"));
    count->setFont(NavigatorSupport::font(11, QFont::Medium));
    setTextColor(count, secondary);
    count->setContentsMargins(8, 2, 8, 2);
    line->addWidget(count);
    for (QLabel* child : header->findChildren<QLabel*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    header->setMinimumHeight(header->sizeHint().height() + 36);
    const QString id = group.id;
    connect(header, &QPushButton::clicked, this, [this, id] { toggle(id); });
    rowLayout->addWidget(header);
    if (expanded) {
        auto* scenes = new QVBoxLayout;
        scenes->setContentsMargins(0, 0, 0, 4);
        scenes->setSpacing(2);
        for (std::size_t index = 0; index < group.scenes.size(); ++index) {
            const LocationScene& scene = group.scenes[index];
            auto* button = new PlainButton(row);
            button->setObjectName(QStringLiteral("locationScene"));
            button->setAccessibleName(scene.fullSlug);
            button->setCursor(Qt::PointingHandCursor);
            auto* sceneLine = new QHBoxLayout(button);
            sceneLine->setContentsMargins(24, 4, 24, 4);
            sceneLine->setSpacing(6);
            QLabel* prefix =
                label(scene.prefix, NavigatorSupport::font(10, QFont::Medium, false, true),
                      secondary, button);
            prefix->setFixedWidth(32);
            sceneLine->addWidget(prefix);
            sceneLine->addWidget(
                label(scene.fullSlug, NavigatorSupport::font(12), t.chromeText, button), 1);
            if (scene.timeOfDay) {
                sceneLine->addWidget(
                    label(*scene.timeOfDay, NavigatorSupport::font(10), secondary, button));
            }
            for (QLabel* child : button->findChildren<QLabel*>()) {
                child->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
            button->setMinimumHeight(24);
            // The heading's place as last published (the row outlives edits that move it).
            connect(button, &QPushButton::clicked, this, [this, id, index] {
                for (const LocationGroup& shown : m_shown) {
                    if (shown.id == id && index < shown.scenes.size()) {
                        jump(shown.scenes[index].paragraphLocation);
                        return;
                    }
                }
            });
            scenes->addWidget(button);
        }
        rowLayout->addLayout(scenes);
    }
    return row;
}

}  // namespace vivevod

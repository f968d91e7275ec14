#include "outline/LocationsTab.h"

#include "Theme.h"
#include "ThemeStore.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/SymbolPainter.h"
#include "outline/NavigatorSupport.h"
#include "text/ScreenplayText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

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

QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

// Unicode scalar order (case-sensitive, no locale).
bool scalarLess(const QString& a, const QString& b) {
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
    QStringList pieces;
    for (const QString& piece :
         match.captured(2).split(QRegularExpression(QStringLiteral("[-\u2014,]")))) {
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
    if (!m_controller) {
        return {};
    }
    QMap<QString, LocationGroup> byKey;
    for (const OutlineEntry& entry : m_controller->outline()) {
        if (entry.kind != OutlineEntry::Kind::sceneHeading) {
            continue;
        }
        const std::optional<Parsed> parsed = parseSceneHeading(entry.text);
        if (!parsed) {
            continue;
        }
        const QString key = text::upperCased(parsed->location);
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            it = byKey.insert(key, LocationGroup{key, parsed->location, {}});
        }
        it->scenes.push_back(
            LocationScene{entry.paragraphLocation, entry.text, parsed->prefix, parsed->timeOfDay});
    }
    std::vector<LocationGroup> list(byKey.begin(), byKey.end());
    std::sort(list.begin(), list.end(), [](const LocationGroup& a, const LocationGroup& b) {
        if (a.scenes.size() != b.scenes.size()) {
            return a.scenes.size() > b.scenes.size();
        }
        return scalarLess(a.displayName, b.displayName);
    });
    return list;
}

QString LocationsTab::prefixSummary(const LocationGroup& group) {
    std::map<QString, int> counts;
    for (const LocationScene& scene : group.scenes) {
        ++counts[scene.prefix];
    }
    std::vector<std::pair<QString, int>> ordered(counts.begin(), counts.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return scalarLess(a.first, b.first); });
    QStringList parts;
    for (const auto& [prefix, count] : ordered) {
        parts << QString::number(count) + QLatin1Char(' ') + prefix;
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

void LocationsTab::toggle(const QString& groupId) {
    m_expanded = m_expanded == groupId ? std::nullopt : std::optional<QString>(groupId);
    m_built = false;
    refresh();
}

void LocationsTab::jump(std::int64_t location) {
    EditorCanvas* view = NavigatorSupport::hostView(m_controller);
    if (!view) {
        return;
    }
    const qsizetype length = view->engine().textStorage().length();
    const qsizetype at = std::clamp<qsizetype>(qsizetype(location), 0, length);
    // The caret moves without taking the focus; the view's caret-following brings it into
    // sight.
    view->engine().setSelectedRange(TextRange{at, 0});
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

void LocationsTab::refresh() {
    m_refreshPending = false;
    std::vector<LocationGroup> list = groups();
    if (m_built && list == m_shown) {
        return;  // nothing the tab shows changed
    }
    m_shown = list;
    m_built = true;
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
        }
        delete item;
    }
    const Theme& t = ThemeStore::shared().current();
    const QString secondary = css(NavigatorSupport::faded(t.chromeText, 0.55));
    if (list.empty()) {
        auto* none = new QLabel(tr("No scene locations yet."), m_content);
        none->setObjectName(QStringLiteral("emptyState"));
        none->setFont(NavigatorSupport::font(10));
        none->setContentsMargins(14, 14, 14, 14);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(secondary));
        m_layout->addWidget(none);
        m_layout->addStretch();
        return;
    }
    for (const LocationGroup& group : list) {
        const bool expanded = m_expanded == group.id;
        auto* row = new QWidget(m_content);
        row->setObjectName(QStringLiteral("location.") + group.id);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        auto* header = new QPushButton(row);
        header->setObjectName(QStringLiteral("locationHeader"));
        header->setFlat(true);
        header->setCursor(Qt::PointingHandCursor);
        header->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(6, 6, 6, 6);
        line->setSpacing(8);
        auto* chevron = new QLabel(header);
        chevron->setFixedWidth(12);
        chevron->setPixmap(SymbolPainter::icon(expanded ? QStringLiteral("chevron.down")
                                                        : QStringLiteral("chevron.right"),
                                               NavigatorSupport::faded(t.chromeText, 0.55), 10)
                               .pixmap(10, 10));
        line->addWidget(chevron);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* name = new QLabel(group.displayName, header);
        name->setFont(NavigatorSupport::font(13, QFont::Medium));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(css(t.chromeText)));
        names->addWidget(name);
        auto* summary = new QLabel(prefixSummary(group), header);
        summary->setObjectName(QStringLiteral("prefixSummary"));
        summary->setFont(NavigatorSupport::font(10));
        summary->setStyleSheet(QStringLiteral("color: %1;").arg(secondary));
        names->addWidget(summary);
        line->addLayout(names, 1);
        auto* count = new QLabel(QString::number(group.scenes.size()), header);
        count->setObjectName(QStringLiteral("sceneCount"));
        count->setFont(NavigatorSupport::font(11, QFont::Medium));
        count->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                .arg(secondary, css(NavigatorSupport::faded(t.chromeText, 0.08))));
        line->addWidget(count);
        for (QLabel* label : header->findChildren<QLabel*>()) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        header->setMinimumHeight(header->sizeHint().height() + 36);
        const QString id = group.id;
        connect(header, &QPushButton::clicked, this, [this, id] { toggle(id); });
        rowLayout->addWidget(header);
        if (expanded) {
            auto* scenes = new QVBoxLayout;
            scenes->setContentsMargins(0, 0, 0, 4);
            scenes->setSpacing(2);
            for (const LocationScene& scene : group.scenes) {
                auto* button = new QPushButton(row);
                button->setObjectName(QStringLiteral("locationScene"));
                button->setFlat(true);
                button->setCursor(Qt::PointingHandCursor);
                button->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
                auto* sceneLine = new QHBoxLayout(button);
                sceneLine->setContentsMargins(24, 4, 24, 4);
                sceneLine->setSpacing(6);
                auto* prefix = new QLabel(scene.prefix, button);
                prefix->setFixedWidth(32);
                prefix->setFont(NavigatorSupport::font(10, QFont::Medium, false, true));
                prefix->setStyleSheet(QStringLiteral("color: %1;").arg(secondary));
                sceneLine->addWidget(prefix);
                auto* slug = new QLabel(scene.fullSlug, button);
                slug->setFont(NavigatorSupport::font(12));
                slug->setStyleSheet(QStringLiteral("color: %1;").arg(css(t.chromeText)));
                sceneLine->addWidget(slug, 1);
                if (scene.timeOfDay) {
                    auto* time = new QLabel(*scene.timeOfDay, button);
                    time->setFont(NavigatorSupport::font(10));
                    time->setStyleSheet(QStringLiteral("color: %1;").arg(secondary));
                    sceneLine->addWidget(time);
                }
                for (QLabel* label : button->findChildren<QLabel*>()) {
                    label->setAttribute(Qt::WA_TransparentForMouseEvents);
                }
                button->setMinimumHeight(24);
                const std::int64_t location = scene.paragraphLocation;
                connect(button, &QPushButton::clicked, this, [this, location] { jump(location); });
                scenes->addWidget(button);
            }
            rowLayout->addLayout(scenes);
        }
        m_layout->addWidget(row);
    }
    m_layout->addStretch();
}

}  // namespace vivevod

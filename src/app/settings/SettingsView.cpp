/*
 * Shows the settings window: a sidebar of category rows beside one pane that is made afresh
 * whenever the category changes. Row clicks, signals from SettingsCategorySignals, a pending
 * request read in showEvent() and the loss of the voice capability all end in select(), which
 * updates the rows, remembers the category for the application's window and has makePane() build
 * the pane. Panes come from this code or from factories in SettingsServices. openWindow() keeps a
 * single application window through a QPointer that clears itself when the closed window is
 * deleted.
 */
#include "settings/SettingsView.h"

#include "platform/UserDefaults.h"
#include "renderkit/widgets/ThemeStore.h"
#include "settings/GeneralPane.h"
#include "settings/SettingsCategorySignals.h"
#include "settings/SettingsServices.h"
#include "settings/UpdatesPane.h"
#include "windowing/AccessibleRole.h"
#include "windowing/CloseKeys.h"
#include "windowing/DefaultButton.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFrame>
#include <QScreen>

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace vivevod {

namespace {

constexpr int sidebarWidth = 180;
constexpr int rowPaddingX = 10;
constexpr int rowPaddingY = 8;
constexpr int imageWidth = 20;
constexpr int imageGap = 10;

// Freedesktop icon names for the categories' symbols.
QIcon categoryIcon(SettingsCategory category) {
    // The keys are the strings symbol() returns, so a changed symbol needs its key changed here
    // too. A theme without the icon gives a null QIcon, and paintEvent() then draws only the
    // title.
    static const QHash<QString, QString> names = {
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh")},
        {QStringLiteral("hand.raised"), QStringLiteral("security-high")},
        {QStringLiteral("icloud"), QStringLiteral("folder-remote")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default")},
    };
    return QIcon::fromTheme(names.value(settings_category::symbol(category)));
}

// A category whose pane belongs to an area that has not registered it.
QWidget* unavailablePane(const QString& title, const QString& text) {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("UnavailablePane"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* heading = new QLabel(title);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* body = new QLabel(text);
    body->setWordWrap(true);
    body->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(body);
    layout->addStretch(1);
    return pane;
}

QPointer<SettingsView>& sharedSettingsWindow() {
    static QPointer<SettingsView> window;
    return window;
}

// The category the application's window showed last in this run; it opens there again.
SettingsCategory& lastShownCategory() {
    static SettingsCategory category = SettingsCategory::general;
    return category;
}

// A sidebar row as a screen reader meets it: a page tab, selected while its pane shows.
class CategoryRowAccessible final : public QAccessibleWidget {
  public:
    explicit CategoryRowAccessible(CategoryRow* row)
        : QAccessibleWidget(row, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override {
        const QString text = QAccessibleWidget::text(t);
        return t == QAccessible::Name && text.isEmpty() ? row()->text() : text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->isSelected();
        return state;
    }
    QStringList actionNames() const override {
        // Press comes ahead of what QAccessibleWidget offers; doAction() turns it into click(), so
        // a screen reader takes the same path as the mouse.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            row()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    CategoryRow* row() const { return static_cast<CategoryRow*>(widget()); }
};

// Qt asks installed factories with the class name of an object and then of its base classes; null
// for other names leaves them to the other factories.
QAccessibleInterface* categoryRowFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(CategoryRow::staticMetaObject.className())) {
        return nullptr;
    }
    auto* row = qobject_cast<CategoryRow*>(object);
    return row ? new CategoryRowAccessible(row) : nullptr;
}

// Where the application's window opens: centred over `over` (the window it was opened from),
// moved as little as needed to lie wholly, with its frame, within that window's screen.
QPoint placementOver(const QWidget* over, QSize size) {
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    const QRect room = screen->availableGeometry();
    const QPoint centre = over ? over->frameGeometry().center() : room.center();
    // A title bar and borders the window manager adds; their size is known once it is shown.
    constexpr int kFrameTop = 40;
    constexpr int kFrameSide = 8;
    // right() is the last pixel inside the rectangle, hence the + 1. For a 640 by 440 window
    // centred on (100, 100) in a 1920 by 1080 room at the origin, x would be -220 and is clamped
    // to 8..1272, giving 8; y would be -120 and is clamped to 40..632, giving 40. The std::max
    // keeps the upper bound from falling below the lower one on a small screen, which std::clamp
    // does not permit.
    const int x = std::clamp(
        centre.x() - size.width() / 2, room.left() + kFrameSide,
        std::max(room.left() + kFrameSide, room.right() + 1 - kFrameSide - size.width()));
    const int y = std::clamp(
        centre.y() - size.height() / 2, room.top() + kFrameTop,
        std::max(room.top() + kFrameTop, room.bottom() + 1 - kFrameSide - size.height()));
    return {x, y};
}

}  // namespace

CategoryRow::CategoryRow(SettingsCategory category, QWidget* parent)
    : QAbstractButton(parent), m_category(category) {
    // The static's initialiser runs once, with the first row, so the factory is in place before a
    // screen reader can ask about a row.
    static const bool accessible = [] {
        QAccessible::installFactory(categoryRowFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setText(settings_category::title(category));
    setIcon(categoryIcon(category));
    // Needs setText() first: text() supplies the end of the name, as in "category.General".
    setObjectName(QStringLiteral("category.") + text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CategoryRow::setSelected(bool selected) {
    if (m_selected != selected) {
        m_selected = selected;
        update();
        // The set bit says that the selected state changed, not what it became; the new value is
        // read from CategoryRowAccessible::state(), so m_selected must be updated before the event
        // goes out.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// The width is the sidebar's 180 less its 8 pixel margins on both sides, 164. A font 15 pixels
// high counts as 16, the icon's height, so the row is 16 + 2 * 8 = 32 high.
QSize CategoryRow::sizeHint() const {
    const int content = std::max(fontMetrics().height(), 16);
    return {sidebarWidth - 16, content + 2 * rowPaddingY};
}

void CategoryRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.2);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, fill);
    }
    const QColor foreground =
        palette().color(m_selected ? QPalette::WindowText : QPalette::PlaceholderText);
    // In a row 164 wide the image column covers x 10 to 29, so the label starts at 29 + 1 + 10 =
    // 40 and is 164 - 29 - 1 - 10 - 10 = 114 wide. Titles line up at 40 even where no icon is
    // drawn.
    const QRect image(rowPaddingX, 0, imageWidth, height());
    if (!icon().isNull()) {
        const QSize size(16, 16);
        icon().paint(&painter, QRect(image.center() - QPoint(8, 8), size), Qt::AlignCenter,
                     m_selected ? QIcon::Normal : QIcon::Disabled);
    }
    painter.setPen(foreground);
    const QRect label(image.right() + 1 + imageGap, 0,
                      width() - image.right() - 1 - imageGap - rowPaddingX, height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, text());
}

SettingsView::SettingsView(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(environment) {
    setObjectName(QStringLiteral("SettingsView"));
    setWindowTitle(tr("Settings"));
    setFixedSize(fixedWidth, fixedHeight);
    AccessibleRole::set(this, QAccessible::Dialog);
    CloseKeys::install(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    AccessibleRole::set(sidebar, QAccessible::PageTabList);
    sidebar->setAccessibleName(tr("Sections"));
    sidebar->setFixedWidth(sidebarWidth);
    sidebar->setAutoFillBackground(true);
    sidebar->setBackgroundRole(QPalette::Window);
    m_sidebar = new QVBoxLayout(sidebar);
    m_sidebar->setContentsMargins(8, 14, 8, 14);
    m_sidebar->setSpacing(4);
    layout->addWidget(sidebar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);

    auto* detailHost = new QWidget(this);
    m_detailLayout = new QVBoxLayout(detailHost);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(detailHost, 1);

    m_voiceEnabled = isVoiceEnabled();
    // The source must be registered before the window is made for its changes to arrive here.
    if (VoiceCapabilitySource* voice = m_env.services.voiceCapability) {
        connect(voice, &VoiceCapabilitySource::voiceEnabledChanged, this,
                &SettingsView::voiceCapabilityChanged);
    }
    rebuildSidebar();
    rebuildDetail();

    // Connected after the first build, as select() works on the rows and the pane. With this view
    // as context, the connections end when it is destroyed.
    SettingsCategorySignals& requests = SettingsCategorySignals::shared();
    connect(&requests, &SettingsCategorySignals::selectCategory, this,
            [this](SettingsCategory category) {
                if (!isAvailable(category)) {
                    return;
                }
                select(category);
                pendingCategory().reset();
            });
    connect(&requests, &SettingsCategorySignals::selectSyncCategory, this, [this] {
        select(SettingsCategory::sync);
        pendingCategory().reset();
    });
}

SettingsView::~SettingsView() = default;

std::optional<SettingsCategory>& SettingsView::pendingCategory() {
    static std::optional<SettingsCategory> pending;
    return pending;
}

SettingsView* SettingsView::existingWindow() {
    return sharedSettingsWindow().data();
}

SettingsView* SettingsView::openWindow() {
    QPointer<SettingsView>& window = sharedSettingsWindow();
    if (window.isNull()) {
        // Read before the new window is shown and activated, so that placement follows the window
        // the user came from.
        QWidget* from = QApplication::activeWindow();
        window = new SettingsView(
            {UserDefaults::standard(), ThemeStore::shared(), SettingsServices::shared()});
        // Closing deletes the view, which nulls the shared QPointer, and the next call makes a new
        // one.
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Voice may have been switched off since it was last shown; the window then stays at
        // General. A pending request is read later, in showEvent(), and so overrides this choice.
        if (window->isAvailable(lastShownCategory())) {
            window->select(lastShownCategory());
        }
        window->move(placementOver(from, window->size()));
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

SettingsView* SettingsView::openAt(SettingsCategory category) {
    // Stored before the signal: an open window selects the category and empties the slot at once,
    // while with no window it stays for showEvent() to read. Stored afterwards, it would outlive a
    // request already met.
    pendingCategory() = category;
    emit SettingsCategorySignals::shared().selectCategory(category);
    return openWindow();
}

SettingsView* SettingsView::openAtSync() {
    pendingCategory() = SettingsCategory::sync;
    emit SettingsCategorySignals::shared().selectSyncCategory();
    return openWindow();
}

bool SettingsView::isVoiceEnabled() const {
    const VoiceCapabilitySource* voice = m_env.services.voiceCapability;
    // Comparing the optional with true makes a missing answer count as false.
    return voice != nullptr && voice->isVoiceEnabled() == true;
}

bool SettingsView::isAvailable(SettingsCategory category) const {
    return category != SettingsCategory::voice || isVoiceEnabled();
}

std::vector<SettingsCategory> SettingsView::visibleCategories() const {
    std::vector<SettingsCategory> visible;
    for (SettingsCategory category : settings_category::allCases()) {
        if (isAvailable(category)) {
            visible.push_back(category);
        }
    }
    return visible;
}

CategoryRow* SettingsView::row(SettingsCategory category) const {
    for (CategoryRow* row : m_rows) {
        if (row->category() == category) {
            return row;
        }
    }
    return nullptr;
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    std::optional<SettingsCategory>& pending = pendingCategory();
    if (pending && isAvailable(*pending)) {
        select(*pending);
    }
    // Emptied even when the category is not offered, so that an old request cannot steer a later
    // opening.
    pending.reset();
}

void SettingsView::keyPressEvent(QKeyEvent* event) {
    if (!DefaultButton::pressForReturn(this, event, nullptr)) {
        QWidget::keyPressEvent(event);
    }
}

void SettingsView::select(SettingsCategory category) {
    // Choosing the shown category again keeps its pane and whatever state it holds. The m_detail
    // test still lets a pane be made where none exists.
    if (category == m_selected && m_detail) {
        return;
    }
    // Keys in the sections or in the pane that goes (or none yet, as the window opens at a
    // section) go to the section shown, not to the first one.
    QWidget* keys = focusWidget();
    // Worked out before rebuildDetail(), which hides the old pane and may so move the focus.
    const bool keysFollow = keys == nullptr || qobject_cast<CategoryRow*>(keys) != nullptr ||
                            (m_detail && m_detail->isAncestorOf(keys));
    m_selected = category;
    // Only the window made by openWindow() records its category; a view made elsewhere leaves the
    // memory alone.
    if (this == sharedSettingsWindow().data()) {
        lastShownCategory() = category;
    }
    for (CategoryRow* row : m_rows) {
        row->setSelected(row->category() == category);
    }
    rebuildDetail();
    if (CategoryRow* shown = row(category); shown != nullptr && keysFollow) {
        shown->setFocus(Qt::OtherFocusReason);
    }
}

void SettingsView::voiceCapabilityChanged() {
    const bool enabled = isVoiceEnabled();
    if (enabled == m_voiceEnabled) {
        return;
    }
    m_voiceEnabled = enabled;
    // Rebuilt before select() runs, so that the Voice row is already gone and General's new row
    // can be marked and focused.
    rebuildSidebar();
    if (!isAvailable(m_selected)) {
        select(SettingsCategory::general);
    }
}

void SettingsView::rebuildSidebar() {
    // Deleting a row also takes its layout item away; the loop below removes what is left, the
    // trailing stretch. A row's own click must not lead here, as the row would be deleted during
    // its own signal; select() therefore only re-marks the rows.
    for (CategoryRow* row : m_rows) {
        delete row;
    }
    m_rows.clear();
    while (QLayoutItem* item = m_sidebar->takeAt(0)) {
        delete item;
    }
    for (SettingsCategory category : visibleCategories()) {
        auto* row = new CategoryRow(category);
        row->setSelected(category == m_selected);
        connect(row, &QAbstractButton::clicked, this, [this, category] { select(category); });
        m_sidebar->addWidget(row);
        m_rows.push_back(row);
    }
    m_sidebar->addStretch(1);
}

void SettingsView::rebuildDetail() {
    if (m_detail) {
        // deleteLater() lets a pane whose own signal led here finish its handler; until it goes,
        // hiding keeps it from taking space beside the new pane.
        m_detail->hide();
        m_detail->deleteLater();
    }
    m_detail = makePane(m_selected);
    m_detailLayout->addWidget(m_detail);
}

// General is the fallback: its case, and Voice when not enabled or without a registered pane,
// break out of the switch to the last return. Sync, Writing and Account go through hosted(), which
// puts up an explanatory pane when no factory is set. rebuildDetail() adds the result to the
// detail layout, which gives it a parent.
QWidget* SettingsView::makePane(SettingsCategory category) {
    SettingsServices& services = m_env.services;
    const auto hosted = [](const SettingsServices::PaneFactory& factory, const QString& title,
                           const QString& missing) {
        return factory ? factory() : unavailablePane(title, missing);
    };
    switch (category) {
        case SettingsCategory::general:
            break;
        case SettingsCategory::editing:
            return new EditingPane(m_env.defaults);
        case SettingsCategory::voice:
            if (isVoiceEnabled() && services.voicePane) {
                return services.voicePane();
            }
            break;
        case SettingsCategory::updates:
            // An unset updatesAvailable short-circuits to true, as calling an empty std::function
            // would throw.
            return new UpdatesPane(m_env.defaults, services.checkForUpdates,
                                   !services.updatesAvailable || services.updatesAvailable());
        case SettingsCategory::privacy:
            return new PrivacyPane(m_env.defaults, services.setAnalyticsOptIn, services.privacy);
        case SettingsCategory::sync:
            return hosted(
                services.syncPane, tr("Sync"),
                tr("Sync is not available in this version of Vivevod yet. Your scripts are "
                   "kept on this computer only."));
        case SettingsCategory::writing:
            return hosted(services.writingPane, tr("Writing"),
                          tr("Writing days are not available in this version of Vivevod."));
        case SettingsCategory::account:
            return hosted(services.accountPane, tr("Account"),
                          tr("Accounts are not available in this version of Vivevod."));
    }
    return new GeneralPane(m_env.themes, m_env.defaults);
}

}  // namespace vivevod

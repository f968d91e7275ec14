/*
 * Paints the floating panel and switches the view inside it. A click on a tab button reaches
 * setActiveTab(), which notes where the highlight stands, replaces the content through
 * showContent() and starts a spring; the spring's progress calls placeHighlight(), which blends
 * from the noted place to the selected button. An event filter repeats that placement when layout
 * moves the selected button. Theme colours arrive in two ways: applyTheme() puts them into
 * palettes, and the paint methods read ThemeStore as they draw.
 */
#include "outline/SidebarView.h"

#include "editor/engine/EditorController.h"
#include "editor/view/SymbolPainter.h"
#include "outline/CharactersTab.h"
#include "outline/LocationsTab.h"
#include "outline/NavigatorSupport.h"
#include "outline/OutlineDrawerView.h"
#include "outline/ProjectTab.h"
#include "outline/ScriptInfoTab.h"
#include "platform/DesktopAppearance.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "windowing/GlassBackground.h"
#include "windowing/SpringMotion.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vivevod {

namespace {

constexpr int panelInset = 10;
constexpr double panelRadius = 12;

// A tab button: the tab's symbol in a 30-point square (the highlight behind the selected one is
// the sidebar's).
class TabButton final : public QToolButton {
  public:
    TabButton(SidebarView::Tab tab, SidebarView& sidebar)
        : QToolButton(&sidebar), m_tab(tab), m_sidebar(sidebar) {
        setObjectName(QStringLiteral("sidebarTab.") + SidebarView::rawValue(tab));
        setFixedSize(30, 30);
        setToolTip(SidebarView::title(tab));
        setAccessibleName(SidebarView::title(tab));
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme& t = ThemeStore::shared().current();
        // The button keeps no selected state of its own but asks the sidebar while painting, which
        // is why setActiveTab() must call update() on the buttons.
        const bool selected = m_sidebar.activeTab() == m_tab;
        // The offset of 7.5 centres the 15-point symbol in the 30-point button: (30 - 15) / 2.
        SymbolPainter::draw(painter, SidebarView::symbol(m_tab), QRectF(7.5, 7.5, 15, 15),
                            selected ? QColor(t.chromeText) : QColor(t.chromeMutedText));
    }

  private:
    SidebarView::Tab m_tab;
    SidebarView& m_sidebar;
};

// The bar behind the buttons: the panel colour at half opacity, radius 9.
class ButtonBar final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            NavigatorSupport::faded(ThemeStore::shared().current().panelBackground, 0.5));
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }
};

}  // namespace

QString SidebarView::rawValue(Tab tab) {
    switch (tab) {
        case Tab::navigation:
            return QStringLiteral("navigation");
        case Tab::scriptInfo:
            return QStringLiteral("scriptInfo");
        case Tab::project:
            return QStringLiteral("project");
        case Tab::characters:
            return QStringLiteral("characters");
        case Tab::locations:
            return QStringLiteral("locations");
    }
    return QString();
}

// Searches with rawValue() itself, so the two directions cannot disagree. The match is exact:
// "project" gives Tab::project, "Project" gives nullopt.
std::optional<SidebarView::Tab> SidebarView::tabFromRawValue(const QString& raw) {
    for (const Tab tab : allTabs) {
        if (rawValue(tab) == raw) {
            return tab;
        }
    }
    return std::nullopt;
}

QString SidebarView::symbol(Tab tab) {
    switch (tab) {
        case Tab::navigation:
            return QStringLiteral("list.bullet.indent");
        case Tab::scriptInfo:
            return QStringLiteral("doc.text");
        case Tab::project:
            return QStringLiteral("folder");
        case Tab::characters:
            return QStringLiteral("person.crop.circle");
        case Tab::locations:
            return QStringLiteral("mappin.and.ellipse");
    }
    return QString();
}

QString SidebarView::title(Tab tab) {
    switch (tab) {
        case Tab::navigation:
            return QStringLiteral("Navigation");
        case Tab::scriptInfo:
            return QStringLiteral("Script Info");
        case Tab::project:
            return QStringLiteral("Project");
        case Tab::characters:
            return QStringLiteral("Characters");
        case Tab::locations:
            return QStringLiteral("Locations");
    }
    return QString();
}

SidebarView::SidebarView(EditorController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("sidebar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(panelInset, panelInset, panelInset, panelInset);
    outer->setSpacing(0);
    m_panel = new QVBoxLayout;
    m_panel->setContentsMargins(0, 16, 0, 0);
    m_panel->setSpacing(0);
    outer->addLayout(m_panel);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 12);
    row->addStretch();
    m_bar = new ButtonBar(this);
    auto* buttons = new QHBoxLayout(m_bar);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->setSpacing(6);
    for (const Tab tab : allTabs) {
        auto* button = new TabButton(tab, *this);
        connect(button, &QToolButton::clicked, this, [this, tab] { setActiveTab(tab); });
        // The layout makes the bar the button's parent, so the geometry of the buttons and of the
        // highlight, also a child of the bar, share one coordinate system.
        buttons->addWidget(button);
        // tabButton() reads the array by the same enum value, so the values must stay consecutive
        // from 0 and below the array's size of five.
        m_buttons[std::size_t(tab)] = button;
    }
    // The highlight lies behind the buttons and follows the selected one.
    m_highlight = new GlassBackground(7, std::nullopt, m_bar);
    m_highlight->setObjectName(QStringLiteral("sidebarTabHighlight"));
    m_highlight->lower();
    m_highlightMotion = new SpringMotion(highlightResponse, highlightDampingFraction, this);
    m_highlightMotion->jumpTo(1);  // at rest on the selected button
    // Connected after the jump above, so that the jump cannot call placeHighlight() while the
    // sidebar is still being built.
    connect(m_highlightMotion, &SpringMotion::progressed, this, &SidebarView::placeHighlight);
    for (QToolButton* button : m_buttons) {
        button->installEventFilter(this);
    }
    reduceMotion = [] { return DesktopAppearance::shared().prefersReducedMotion(); };
    row->addWidget(m_bar);
    row->addStretch();
    m_panel->addLayout(row);
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, &SidebarView::applyTheme);
    // Makes the first view directly: setActiveTab(Tab::navigation) would return early, because
    // m_activeTab already has that value.
    showContent();
}

void SidebarView::setActiveTab(Tab tab) {
    if (tab == m_activeTab) {
        return;  // the selected tab: nothing changes
    }
    // The highlight moves from where it stands now to the new button.
    m_highlightFrom = m_highlight->geometry();
    // Must come before showContent() and the motion, as both the choice of view and
    // highlightTarget() depend on it.
    m_activeTab = tab;
    showContent();
    for (QToolButton* button : m_buttons) {
        button->update();
    }
    // Back to the start first: after an earlier change the motion rests at 1, and animating to 1
    // from there would cover no distance.
    m_highlightMotion->jumpTo(0);
    // A sidebar that is not visible skips the animation too. An empty reduceMotion counts as no
    // wish for reduced motion.
    if (!isVisible() || (reduceMotion && reduceMotion())) {
        m_highlightMotion->jumpTo(1);
    } else {
        m_highlightMotion->animateTo(1);
    }
    // Emitted last, so that activeTab() and content() already answer for the new tab.
    emit activeTabChanged();
}

QRect SidebarView::highlightTarget() const {
    return tabButton(m_activeTab)->geometry();
}

void SidebarView::placeHighlight() {
    // From where the highlight stood when the selection changed (value 0) to the selected
    // button (value 1, and at rest).
    const QRect to = highlightTarget();
    // The starting rectangle is empty until the first change of tab; until then the highlight
    // simply sits on the selected button.
    if (m_highlightFrom.isEmpty()) {
        m_highlight->setGeometry(to);
        return;
    }
    const double p = m_highlightMotion->value();
    // With the buttons 30 wide, 6 apart and a margin of 4, the first two stand at x 4 and 40:
    // halfway gives 22. The value is not clamped, so 1.05 gives 41.8, rounded to 42, a little past
    // the target.
    const auto mix = [p](int a, int b) { return int(std::lround(a + (b - a) * p)); };
    // Only the position is blended; the size is the new button's from the first step.
    m_highlight->setGeometry(
        QRect(QPoint(mix(m_highlightFrom.left(), to.left()), mix(m_highlightFrom.top(), to.top())),
              to.size()));
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    // The buttons find their places when the bar is laid out: the highlight stays with its own.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        watched == tabButton(m_activeTab)) {
        placeHighlight();
    }
    // The event is passed on, so the button still handles its own move or resize.
    return QWidget::eventFilter(watched, event);
}

void SidebarView::showContent() {
    if (m_content) {
        // deleteLater() destroys the old view only once control is back in the event loop; hiding
        // it now keeps it from showing beside the new one until then.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    // The QPointer gives null once the controller is destroyed, and the new view is then made with
    // a null controller.
    EditorController* controller = m_controller;
    switch (m_activeTab) {
        case Tab::navigation:
            m_content = new OutlineDrawerView(controller, this);
            break;
        case Tab::scriptInfo:
            m_content = new ScriptInfoTab(controller, this);
            break;
        case Tab::project:
            m_content = new ProjectTab(controller, this);
            break;
        case Tab::characters:
            m_content = new CharactersTab(controller, this);
            break;
        case Tab::locations:
            m_content = new LocationsTab(controller, this);
            break;
    }
    m_panel->addWidget(m_content, 1);
    // A child made after its parent has become visible stays hidden until it is shown explicitly.
    m_content->show();
    applyTheme();
}

void SidebarView::applyTheme() {
    const Theme& t = ThemeStore::shared().current();
    // The highlight: the panel's colour lifted a little toward the text colour.
    QPalette glass = m_highlight->palette();
    const QColor panel = t.panelBackground;
    const QColor text = t.chromeText;
    constexpr double lift = 0.14;
    // Each channel moves 14 % of the way to the text colour: a panel red of 0.2 and a text red of
    // 0.9 give 0.2 + 0.7 * 0.14 = 0.298.
    glass.setColor(QPalette::Window,
                   QColor::fromRgbF(float(panel.redF() + (text.redF() - panel.redF()) * lift),
                                    float(panel.greenF() + (text.greenF() - panel.greenF()) * lift),
                                    float(panel.blueF() + (text.blueF() - panel.blueF()) * lift)));
    m_highlight->setPalette(glass);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, t.chromeText);
    palette.setColor(QPalette::Text, t.chromeText);
    palette.setColor(QPalette::Base, t.panelBackground);
    palette.setColor(QPalette::Window, t.panelBackground);
    setPalette(palette);
    update();
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same inset as the outer layout's margins, so the tabs and the content lie within the
    // painted panel.
    const QRectF panel = QRectF(rect()).adjusted(panelInset, panelInset, -panelInset, -panelInset);
    // The shadow: black at 18 % spread over about 14 points, 4 points down.
    for (int i = 14; i > 0; i -= 2) {
        painter.setPen(Qt::NoPen);
        // The alpha grows as the rectangles shrink: cut to whole steps, i = 12 gives 1 and i = 2
        // gives 5. The rectangles overlap, so the shadow darkens toward the panel.
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.18 / 7.0 * (1.0 - double(i) / 15.0))));
        painter.drawRoundedRect(panel.adjusted(-i / 2.0, -i / 2.0 + 4, i / 2.0, i / 2.0 + 4),
                                panelRadius + i / 2.0, panelRadius + i / 2.0);
    }
    // Painted after the shadow, so that the panel lies on top of it.
    painter.setBrush(QColor(ThemeStore::shared().current().panelBackground));
    painter.drawRoundedRect(panel, panelRadius, panelRadius);
}

}  // namespace vivevod

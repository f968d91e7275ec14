/*
 * Builds and runs the start window: a main screen with actions, the streak card and the recent
 * files, and a second screen of tutorials and templates. The constructor fills in unset services,
 * builds the widgets and connects the shared signals. A theme change calls build() again, which
 * replaces the whole widget tree but keeps the row data and the chosen screen. Row data flows from
 * the stored recents through the library, when there is one, into m_documentRows, and
 * rebuildDocumentList() joins it with the download state for display. Choosing a document,
 * template or command leads to an editor being opened first and the start window being closed
 * after it.
 */
#include "documents/StartupWindowView.h"

#include "documents/ActionRow.h"
#include "documents/BundledResources.h"
#include "documents/DocumentListView.h"
#include "documents/DocumentStyle.h"
#include "documents/DocumentSymbols.h"
#include "documents/RecentLibraryRows.h"
#include "documents/StartupLibrarySource.h"
#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"
#include "renderkit/widgets/ThemeStore.h"
#include "windowing/CommandNames.h"
#include "windowing/DefaultButton.h"
#include "windowing/RecentDocuments.h"
#include "windowing/RecentsSignals.h"
#include "windowing/WindowIdentifier.h"
#include "windowing/WindowManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vivevod {

namespace {

// The category's threshold is QtWarningMsg, so debug and info messages stay silent unless logging
// rules turn them on.
Q_LOGGING_CATEGORY(lcStartup, "ziri.roredodaz.vivevod.documents.startup", QtWarningMsg)

using DocumentStyle::at;
using DocumentStyle::labelOn;
using DocumentStyle::TextStyle;

// Suffixes that handleDrop() opens. They must be lower case, because a dropped file's suffix is
// lowered before it is looked up here; the open panel builds its own patterns.
const QStringList kDocumentExtensions = {QStringLiteral("fol"), QStringLiteral("fountain"),
                                         QStringLiteral("fdx"), QStringLiteral("pdf")};

// A panel of the main screen: a rounded rectangle of the panel colour with a soft shadow.
class Panel : public QWidget {
  public:
    // The effect renders the panel together with its children, so the shadow follows the rounded
    // shape that paintEvent() leaves. setGraphicsEffect() hands the effect to the widget, which
    // deletes it. The alpha is cut to a whole number: 0.18 * 255 = 45.9 becomes 45.
    Panel(QColor fill, QWidget* parent) : QWidget(parent), m_fill(fill) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, int(0.18 * 255)));
        shadow->setBlurRadius(28);
        shadow->setOffset(0, 4);
        setGraphicsEffect(shadow);
    }

  protected:
    // The corners outside the 12-pixel radius are left unpainted, so the window's workspace colour
    // shows there.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

  private:
    QColor m_fill;
};

// The product's hero artwork: a page with a folded corner under a large "V", in the accent.
class HeroImage : public QWidget {
  public:
    HeroImage(QColor accent, QColor paper, QWidget* parent)
        : QWidget(parent), m_accent(accent), m_paper(paper) {
        // The artwork is drawn in absolute coordinates, so the size is fixed to the square they
        // were laid out for; another size would crop it or leave it off centre.
        setFixedSize(150, 150);
        setAccessibleName(QStringLiteral("VivevodHero"));
    }

  protected:
    // Paints back to front. The page spans x 30 to 120 and y 12 to 132, and its top right corner
    // is cut from (96, 12) to (120, 36) by the 24-pixel fold. The two short lines then close the
    // fold's triangle into a small square at the corner.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF page(30, 12, 90, 120);
        QPainterPath sheet;
        sheet.moveTo(page.topLeft());
        sheet.lineTo(page.right() - 24, page.top());
        sheet.lineTo(page.right(), page.top() + 24);
        sheet.lineTo(page.bottomRight());
        sheet.lineTo(page.bottomLeft());
        sheet.closeSubpath();
        QLinearGradient fill(page.topLeft(), page.bottomRight());
        fill.setColorAt(0, at(m_accent, 0.22));
        fill.setColorAt(1, at(m_accent, 0.45));
        p.setPen(QPen(m_accent, 2.5));
        p.setBrush(fill);
        p.drawPath(sheet);
        p.drawLine(QPointF(page.right() - 24, page.top()),
                   QPointF(page.right() - 24, page.top() + 24));
        p.drawLine(QPointF(page.right() - 24, page.top() + 24),
                   QPointF(page.right(), page.top() + 24));
        // The letter is a thick stroke, not text, so it needs no font. Its points run from x 52 to
        // 98 with the tip at 75, the middle of the page.
        QPainterPath vee;
        vee.moveTo(52, 44);
        vee.lineTo(75, 108);
        vee.lineTo(98, 44);
        p.setPen(QPen(m_accent, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(vee);
        // Drawn last and in the paper colour, so the line reads as a gap in the page's tinted fill
        // near its lower edge.
        p.setPen(QPen(m_paper, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(42, 122), QPointF(108, 122));
    }

  private:
    QColor m_accent;
    QColor m_paper;
};

// A rounded tile's fill, and its border when it has one.
void paintTile(QWidget* tile, const QColor& fill, const QColor& border, double radius) {
    // Shared by IconGround and TileButton. It must be called from within the paint event of the
    // tile it is given, as Qt allows painting on a widget only there.
    QPainter p(tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    // A fully transparent border colour stands for no border. With a border the rectangle is drawn
    // in by half a pixel, so the 1-pixel pen lies wholly inside the tile: at 100 pixels wide its
    // centre runs from 0.5 to 99.5 and nothing is clipped.
    if (border.alpha() > 0) {
        p.setPen(QPen(border, 1));
        p.drawRoundedRect(QRectF(tile->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    } else {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(tile->rect()), radius, radius);
    }
}

// The rounded ground of a tile's icon: a picture, not a control of its own.
class IconGround : public QWidget {
  public:
    IconGround(QColor fill, double radius, QWidget* parent)
        : QWidget(parent), m_fill(fill), m_radius(radius) {
        // Mouse events pass through to the tile beneath, so a click on the icon counts as a click
        // on the tile.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        paintTile(this, m_fill, QColor(Qt::transparent), m_radius);
    }

  private:
    QColor m_fill;
    double m_radius;
};

// A clickable tile of the tutorials screen, painted by its owner's layout.
class TileButton : public QAbstractButton {
  public:
    TileButton(QColor fill, QColor border, double radius, QWidget* parent)
        : QAbstractButton(parent), m_fill(fill), m_border(border), m_radius(radius) {
        setCursor(Qt::PointingHandCursor);
    }
    // The layout placed on the tile decides its size; the fixed sizes here and in
    // minimumSizeHint() serve only a tile that has no layout.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(100, 40); }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->minimumSize() : QSize(40, 40);
    }
    // Wrapped texts inside make the tile's height follow its width.
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    // Asks the layout how tall it gets at the given width, margins included. Narrowing the
    // featured tile so that its subtitle wraps onto another line therefore makes the tile taller
    // instead of cutting the text.
    int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width)
                        : QAbstractButton::heightForWidth(width);
    }

  protected:
    void paintEvent(QPaintEvent*) override { paintTile(this, m_fill, m_border, m_radius); }

  private:
    QColor m_fill;
    QColor m_border;
    double m_radius;
};

// A window of its own with a title, close and minimise buttons, and no maximise button.
Qt::WindowFlags startWindowFlags(Qt::WindowFlags flags) {
    // Qt::CustomizeWindowHint switches off the platform's default decorations, so the wanted ones
    // must all be named. Other flags already set are kept, and applying the function twice gives
    // the same result as once, which configureWindow() relies on when it compares flags.
    flags &= ~Qt::WindowMaximizeButtonHint;
    return flags | Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
           Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint;
}

// The label belongs to the parent and ignores the mouse, so a symbol placed in a tile does not
// swallow the click.
QLabel* symbol(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(DocumentSymbols::pixmap(name, color, size));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Returns the label it was given, so the call can be wrapped around a label while it is being
// added to a layout.
QLabel* passiveLabel(QLabel* label) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// An empty environment makes the delegated constructor take the shared services.
StartupWindowView::StartupWindowView(QWidget* parent) : StartupWindowView(Environment{}, parent) {}

StartupWindowView::StartupWindowView(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)) {
    // These fallbacks must come before build() and the connections, which dereference the three
    // pointers without checking. The library and the streak source have no fallback: they may stay
    // null, and the code tests for them or passes the null on.
    if (!m_env.defaults) {
        m_env.defaults = &UserDefaults::standard();
    }
    if (!m_env.syncSignals) {
        m_env.syncSignals = &SyncSignals::shared();
    }
    if (!m_env.themeStore) {
        m_env.themeStore = &ThemeStore::shared();
    }
    if (m_env.resourcesDirectory.isEmpty()) {
        m_env.resourcesDirectory = BundledResources::directory();
    }
    // existingStartupWindow() finds the window by this object name, and isKeyWindow() and
    // closeStartWindow() depend on that lookup.
    setObjectName(QString::fromLatin1(WindowIdentifier::startup));
    setWindowTitle(QStringLiteral("Vivevod"));
    // A view with a parent is embedded in another widget and must not turn itself into a window.
    if (!parent) {
        setWindowFlags(startWindowFlags(windowFlags()));
    }
    setAcceptDrops(true);
    // The outer layout is made once and outlives each build(), which swaps only the stacked
    // screens inside it. It has to exist before the first build().
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    // The list is still empty at this point; the reload at the end of the constructor fills it.
    build();

    connect(&RecentsSignals::shared(), &RecentsSignals::recentsChanged, this,
            &StartupWindowView::reloadDocumentRows);
    connect(m_env.syncSignals, &SyncSignals::preferenceDidChange, this,
            &StartupWindowView::reloadDocumentRows);
    CommandSignals& commands = CommandSignals::shared();
    // Each command is paired with the suffixes its panel offers. An empty list means the full set,
    // which presentOpenPanel() supplies.
    const std::pair<CommandSignals::Signal, QStringList> panels[] = {
        {&CommandSignals::openDocument, {}},
        {&CommandSignals::importFountain, {QStringLiteral("fountain")}},
        {&CommandSignals::importFinalDraft, {QStringLiteral("fdx")}},
        {&CommandSignals::importPDF, {QStringLiteral("pdf")}},
    };
    for (const auto& [signal, extensions] : panels) {
        // The suffixes are copied into the slot, as the table is a local that ends with the
        // constructor. Passing this as the context drops the connection when the view is
        // destroyed.
        connect(&commands, signal, this, [this, extensions = extensions] {
            // The command signals are shared by the whole application, so the view acts only while
            // its own window is the active start window.
            if (isKeyWindow()) {
                presentOpenPanel(extensions);
            }
        });
    }
    for (const CommandSignals::Signal signal :
         {&CommandSignals::loadSample, &CommandSignals::loadBenchmark,
          &CommandSignals::loadRevisionDemo}) {
        // The captured signal is both the trigger and what is emitted again for the new editor.
        // That second emission reaches this slot too, but the start window has been closed by then
        // and is no longer active, so the command does not go round in a loop.
        connect(&commands, signal, this, [this, signal] {
            if (isKeyWindow()) {
                forwardCommandToNewEditor(signal);
            }
        });
    }
    if (m_env.streaks) {
        // The card is looked up when the signal arrives, not when it is connected, because build()
        // replaces it.
        connect(m_env.streaks, &WritingStreakSource::manualTokenEntryRequested, this, [this] {
            if (m_streak) {
                m_streak->presentManualTokenEntryIfKey();
            }
        });
    }
    // Colours, icons and style sheets are fixed when the widgets are created, so a new theme needs
    // a full rebuild and not just a repaint.
    connect(m_env.themeStore, &ThemeStore::currentChanged, this, [this] { build(); });
    if (m_env.library) {
        connect(m_env.library, &StartupLibrarySource::changed, this,
                [this] { reloadDocumentRows(); });
    }
    reloadDocumentRows();
}

// ---- catalogue

StartupWindowView::TemplateEntry StartupWindowView::featuredTutorial() const {
    // The values go by position: icon, title, subtitle, resource, external URL, disabled flag,
    // trailing icon. The resource is named without its suffix, which openBundledTemplate() adds.
    return {QStringLiteral("graduationcap.fill"),
            QStringLiteral("Your First Screenplay"),
            QStringLiteral("An annotated tour through every Vivevod element. Read it, edit it, "
                           "learn the syntax \u2014 all inline."),
            QStringLiteral("tutorial-screenplay"),
            std::nullopt,
            false,
            std::nullopt};
}

std::vector<StartupWindowView::TemplateEntry> StartupWindowView::startTemplates() const {
    // Turns plain literals into an enabled entry that has a bundled resource, no URL and no
    // trailing icon.
    auto entry = [](const char* icon, const char* title, const char* subtitle,
                    const char* resource) {
        return TemplateEntry{QString::fromUtf8(icon),
                             QString::fromUtf8(title),
                             QString::fromUtf8(subtitle),
                             QString::fromUtf8(resource),
                             std::nullopt,
                             false,
                             std::nullopt};
    };
    return {entry("doc.text", "Feature Screenplay", "3-act feature skeleton.", "template-feature"),
            entry("tv", "Hour-Long TV Pilot", "4-act drama, teaser + tag.", "template-tv-hour"),
            entry("tv.fill", "Half-Hour Comedy", "Cold open, 2 acts, tag.", "template-tv-30"),
            entry("theatermasks", "Stage Play", "Two-act stage skeleton.", "template-stage-play")};
}

// The first entry has a resource and opens in an editor. The second has only a URL, so
// openTemplateEntry() sends it to an outside program, and its subtitle is just the host part of
// that URL.
std::vector<StartupWindowView::TemplateEntry> StartupWindowView::exploreEntries() const {
    return {TemplateEntry{QStringLiteral("sparkles"), QStringLiteral("The Last Shift"),
                          QStringLiteral("Original 5-page sample short."),
                          QStringLiteral("sample-short"), std::nullopt, false, std::nullopt},
            TemplateEntry{QStringLiteral("book.closed"), QStringLiteral("Vivevod Documentation"),
                          m_env.documentationURL.host(), std::nullopt, m_env.documentationURL,
                          false, QStringLiteral("arrow.up.right")}};
}

// ---- window lookup and chrome

QWidget* StartupWindowView::existingStartupWindow() {
    // Takes the first top-level widget with the start window's name, hidden ones included; the
    // editor lookup below skips hidden windows.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(WindowIdentifier::startup)) {
            return window;
        }
    }
    return nullptr;
}

QWidget* StartupWindowView::existingEditorWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(WindowIdentifier::editor) &&
            window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

void StartupWindowView::centerWindowOnScreen(QWidget* window) {
    if (!window) {
        return;
    }
    // A window without a screen of its own falls back to the primary one; with no screen at all it
    // stays where it is.
    QScreen* screen = window->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    // The available geometry leaves out task bars and docks, and move() places the frame, so the
    // frame's size is the one to centre. On an area of 1920 by 1040 at (0, 0), a frame of 800 by
    // 600 goes to x = (1920 - 800) / 2 = 560 and y = (1040 - 600) / 2 = 220.
    const QRect visible = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    window->move(visible.x() + (visible.width() - size.width()) / 2,
                 visible.y() + (visible.height() - size.height()) / 2);
}

void StartupWindowView::configureWindow(QWidget* window) {
    if (!window) {
        return;
    }
    const Qt::WindowFlags flags = startWindowFlags(window->windowFlags());
    // setWindowFlags() hides a visible window, hence the show() afterwards. For a start view that
    // show() runs onAppearActions() again, which schedules another configureWindow(); the flags
    // are equal on that pass, so the cycle ends there. Setting them without the comparison would
    // repeat it endlessly.
    if (flags != window->windowFlags()) {
        const bool visible = window->isVisible();
        window->setWindowFlags(flags);
        if (visible) {
            window->show();
        }
    }
    // A menu bar in the outer layout takes its height from the window, so that height is added and
    // the screens keep contentHeight. A window that is not a StartupWindowView gets no such
    // addition.
    int menuHeight = 0;
    if (auto* view = qobject_cast<StartupWindowView*>(window); view && view->m_outer->menuBar()) {
        menuHeight = view->m_outer->menuBar()->sizeHint().height();
    }
    window->setFixedSize(contentWidth, contentHeight + menuHeight);
    // Centring comes after the resize because it reads the frame's size.
    centerWindowOnScreen(window);
}

QString StartupWindowView::appVersionString() {
    // Falls back to 0.0 when the application has set no version, so the footer is not left with a
    // bare "v".
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.0") : version;
}

void StartupWindowView::setMenuBar(QMenuBar* menuBar) {
    // The bar sits in the outer layout, above the screens, and so survives build(). Its height
    // enters the window's size the next time configureWindow() runs.
    m_outer->setMenuBar(menuBar);
}

// ---- building

void StartupWindowView::build() {
    // The old tree leaves the layout at once but is deleted later, from the event loop, so a
    // rebuild set off from one of the old widgets does not destroy it while its code is still
    // running.
    if (m_screens) {
        m_outer->removeWidget(m_screens);
        m_screens->deleteLater();
    }
    // Both lists point into the old tree. They are emptied before the builders append the new
    // widgets, or they would keep pointers to deleted ones.
    m_actionRows.clear();
    m_templateButtons.clear();
    m_screens = new QStackedWidget(this);
    m_screens->setAttribute(Qt::WA_TranslucentBackground);
    m_mainScreen = new QWidget;
    auto* main = new QHBoxLayout(m_mainScreen);
    main->setContentsMargins(8, 36, 8, 8);
    main->setSpacing(8);
    main->addWidget(buildActionColumn());
    // The action column has a fixed width; the stretch gives the documents column all that is
    // left.
    main->addWidget(buildDocumentsColumn(), 1);
    m_screens->addWidget(m_mainScreen);
    m_tutorialsScreen = buildTutorialsScreen();
    m_screens->addWidget(m_tutorialsScreen);
    // Restores the screen that was showing, so a theme change does not throw the user out of the
    // tutorials.
    m_screens->setCurrentWidget(m_showingTutorials ? m_tutorialsScreen : m_mainScreen);
    m_outer->addWidget(m_screens, 1);
    // Needs the list and the empty-list label that buildDocumentsColumn() has just made. It shows
    // the rows already held in m_documentRows, without reading the recents again.
    rebuildDocumentList();
    update();
}

QWidget* StartupWindowView::buildActionColumn() {
    const Theme& theme = m_env.themeStore->current();
    const QColor text = theme.chromeText;
    const QColor tint = theme.startup().actionIconTint;
    auto* panel = new Panel(theme.panelBackground, this);
    panel->setObjectName(QStringLiteral("actionColumn"));
    panel->setFixedWidth(360);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addSpacing(8);
    column->addWidget(new HeroImage(tint, theme.paperBackground, panel), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    const QColor subtitle = at(text, 0.65);
    struct Action {
        const char* image;
        const char* title;
        const char* subtitle;
        std::function<void()> action;
    };
    // The order matters: keyPressEvent() treats the first row as the window's default button, so
    // "New Screenplay" has to stay at the top.
    const Action actions[] = {
        {"doc.badge.plus", "New Screenplay", "Start a new screenplay",
         [this] { startNewScreenplay(); }},
        {"square.and.arrow.down", "Import Screenplay", "Open a .fountain, .fdx, .pdf, or .fol file",
         [this] { presentOpenPanel({}); }},
        {"map", "Tutorials & Docs", "Learn Vivevod + script templates",
         [this] { setShowingTutorials(true); }},
    };
    auto* rows = new QVBoxLayout;
    rows->setSpacing(2);
    for (const Action& action : actions) {
        auto* row = new ActionRow(QString::fromUtf8(action.image), QString::fromUtf8(action.title),
                                  QString::fromUtf8(action.subtitle), tint, text, subtitle,
                                  action.action, panel);
        m_actionRows.append(row);
        rows->addWidget(row);
    }
    column->addLayout(rows);
    column->addStretch(1);
    column->addSpacing(14);
    // The card is new with each build and takes a copy of the actions, but it keeps a reference to
    // the defaults, which must therefore outlive it.
    m_streak =
        new StartupStreakWidget(theme, m_env.streaks, m_env.streakActions, *m_env.defaults, panel);
    column->addWidget(m_streak);
    column->addSpacing(12);
    auto* footer = new QHBoxLayout;
    // onAppearActions() sets m_version and updates this label. A later rebuild makes the label
    // from the stored value, so it does not have to wait for the next appearance.
    m_versionLabel = DocumentStyle::label(QStringLiteral("v") + m_version, TextStyle::caption,
                                          at(text, 0.55), false, QFont::Normal, panel);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    footer->addWidget(m_versionLabel);
    footer->addStretch(1);
    auto* feedback = new QToolButton(panel);
    feedback->setObjectName(QStringLiteral("sendFeedback"));
    feedback->setText(QStringLiteral("Send Feedback"));
    feedback->setIcon(DocumentSymbols::icon(QStringLiteral("envelope"), at(text, 0.65), 12));
    feedback->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    feedback->setAutoRaise(true);
    feedback->setCursor(Qt::PointingHandCursor);
    feedback->setFont(DocumentStyle::font(TextStyle::caption));
    feedback->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; "
                                           "%1 }")
                                .arg(DocumentStyle::cssColor(at(text, 0.65))));
    connect(feedback, &QToolButton::clicked, this, [this] { sendFeedback(); });
    footer->addWidget(feedback);
    column->addLayout(footer);
    return panel;
}

QWidget* StartupWindowView::buildDocumentsColumn() {
    const Theme& theme = m_env.themeStore->current();
    const QColor text = theme.chromeText;
    auto* panel = new Panel(theme.panelBackground, this);
    panel->setObjectName(QStringLiteral("documentsColumn"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selector limits the transparent background to the scroll area, so the style does not
    // spread to the widgets inside it.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(DocumentStyle::label(QStringLiteral("Recent Files"), TextStyle::title3, text,
                                           false, QFont::DemiBold, list));
    header->addStretch(1);
    // Clears the pointer to the previous build's button. It stays null when there are no cloud
    // controls to show.
    m_refresh = nullptr;
    if (showsCloudControls()) {
        m_refresh = new QToolButton(list);
        m_refresh->setObjectName(QStringLiteral("refreshFromCloud"));
        m_refresh->setFixedSize(22, 22);
        m_refresh->setAutoRaise(true);
        m_refresh->setCursor(Qt::PointingHandCursor);
        m_refresh->setToolTip(QStringLiteral("Refresh from the cloud"));
        m_refresh->setAccessibleName(m_refresh->toolTip());
        m_refresh->setIcon(
            DocumentSymbols::icon(QStringLiteral("arrow.clockwise"), at(text, 0.75), 14));
        m_refresh->setEnabled(!(m_env.library && m_env.library->isRefreshing()));
        connect(m_refresh, &QToolButton::clicked, this, [this] { refreshFromCloud(); });
        header->addWidget(m_refresh);
    }
    listColumn->addLayout(header);
    listColumn->addSpacing(12);
    // Shares the column with the list; rebuildDocumentList() shows it only while there are no
    // rows.
    m_emptyList =
        DocumentStyle::label(QStringLiteral("No recent documents."), TextStyle::subheadline,
                             at(theme.chromeText, 0.65), false, QFont::Normal, list);
    m_emptyList->setContentsMargins(0, 12, 0, 4);
    listColumn->addWidget(m_emptyList);
    m_documentList = new DocumentListView(list);
    // The list reports which row was used and leaves the decision to this view: openRow() opens or
    // downloads, showRowMenu() offers the removal.
    connect(m_documentList, &DocumentListView::opened, this,
            [this](const UnifiedDocumentRow& row) { openRow(row); });
    connect(m_documentList, &DocumentListView::menuRequested, this,
            [this](const UnifiedDocumentRow& row, QPoint at) { showRowMenu(row, at); });
    listColumn->addWidget(m_documentList);
    listColumn->addStretch(1);
    scroll->setWidget(list);
    // The scroll area fills its content; the panel behind it shows through instead.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    column->addSpacing(12);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_browse = new QPushButton(QStringLiteral("Browse\u2026"), panel);
    m_browse->setObjectName(QStringLiteral("browse"));
    m_browse->setCursor(Qt::PointingHandCursor);
    m_browse->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: "
                       "none; border-radius: 6px; padding: 6px 16px; }")
            .arg(QColor(theme.accent).name(), labelOn(QColor(theme.accent)).name()));
    connect(m_browse, &QPushButton::clicked, this, [this] { presentOpenPanel({}); });
    bottom->addWidget(m_browse);
    column->addLayout(bottom);
    return panel;
}

// Makes a clickable tile in one of two forms: the wide featured one with a border and a wrapping
// subtitle, or the compact one for the two-column grids. The tile starts without a parent and gets
// one when the caller's layout is installed on a widget. It is also added to m_templateButtons,
// which build() empties.
QWidget* StartupWindowView::templateTile(const TemplateEntry& entry, bool featured) {
    const Theme& theme = m_env.themeStore->current();
    const QColor text = theme.chromeText;
    const QColor accent = theme.accent;
    const QColor tint = theme.startup().actionIconTint;
    TileButton* tile = nullptr;
    if (featured) {
        tile = new TileButton(at(accent, 0.08), at(accent, 0.3), 14, nullptr);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(18, 18, 18, 18);
        row->setSpacing(16);
        auto* iconTile = new IconGround(at(accent, 0.18), 12, tile);
        iconTile->setFixedSize(56, 56);
        auto* iconLayout = new QHBoxLayout(iconTile);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        iconLayout->addWidget(symbol(entry.icon, tint, 28, iconTile), 0, Qt::AlignCenter);
        row->addWidget(iconTile);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = new QLabel(entry.title, tile);
        title->setFont(DocumentStyle::systemFont(20, QFont::Bold));
        title->setStyleSheet(DocumentStyle::cssColor(text));
        texts->addWidget(passiveLabel(title));
        auto* subtitle = new QLabel(entry.subtitle, tile);
        // Wrapping makes the layout's height depend on its width, which is what TileButton passes
        // on through heightForWidth().
        subtitle->setWordWrap(true);
        subtitle->setFont(DocumentStyle::systemFont(13));
        subtitle->setStyleSheet(DocumentStyle::cssColor(at(text, 0.7)));
        texts->addWidget(passiveLabel(subtitle));
        row->addLayout(texts, 1);
        row->addWidget(symbol(QStringLiteral("chevron.right"), at(text, 0.4), 13, tile));
    } else {
        tile = new TileButton(at(text, entry.disabled ? 0.03 : 0.06), QColor(Qt::transparent), 10,
                              nullptr);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        auto* icon = symbol(entry.icon, entry.disabled ? at(text, 0.35) : tint, 20, tile);
        // Symbols differ in width; the fixed 24 pixels make the titles of stacked tiles start at
        // the same x.
        icon->setFixedWidth(24);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(passiveLabel(DocumentStyle::label(entry.title, TextStyle::headline,
                                                           entry.disabled ? at(text, 0.45) : text,
                                                           false, QFont::DemiBold, tile)));
        // The grid's cells are of one fixed width in this fixed-size window, and the subtitles
        // are short lines that fit it.
        texts->addWidget(passiveLabel(DocumentStyle::label(
            entry.subtitle, TextStyle::subheadline, at(text, 0.6), false, QFont::Normal, tile)));
        row->addLayout(texts, 1);
        if (entry.trailingIcon) {
            row->addWidget(symbol(*entry.trailingIcon, at(text, 0.45), 11, tile), 0, Qt::AlignTop);
        }
    }
    tile->setAccessibleName(entry.title);
    tile->setEnabled(!entry.disabled);
    // Ignored means the grid disregards the width a compact tile asks for, so a long title cannot
    // widen its column at the expense of the other. The featured tile has no neighbour and simply
    // expands.
    QSizePolicy policy(featured ? QSizePolicy::Expanding : QSizePolicy::Ignored,
                       QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    tile->setSizePolicy(policy);
    // The entry is copied into the slot, since the reference points into a temporary list that is
    // gone once the screen has been built.
    connect(tile, &QAbstractButton::clicked, this, [this, entry] { openTemplateEntry(entry); });
    m_templateButtons.append(tile);
    return tile;
}

QWidget* StartupWindowView::buildTutorialsScreen() {
    const Theme& theme = m_env.themeStore->current();
    const QColor text = theme.chromeText;
    auto* screen = new QWidget;
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(screen);
    // The height is the sum of the top margin, the back button and the bottom margin: 36 + 32 + 6
    // = 74. Changing the grid's margins or the button's size means changing this sum too.
    header->setFixedHeight(36 + 32 + 6);
    auto* headerGrid = new QGridLayout(header);
    headerGrid->setContentsMargins(14, 36, 14, 6);
    m_back = new QToolButton(header);
    m_back->setObjectName(QStringLiteral("backToStartup"));
    m_back->setFixedSize(32, 32);
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(QStringLiteral("Back to Startup"));
    m_back->setAccessibleName(m_back->toolTip());
    m_back->setIcon(DocumentSymbols::icon(QStringLiteral("chevron.left"), at(text, 0.85), 14));
    connect(m_back, &QToolButton::clicked, this, [this] { setShowingTutorials(false); });
    auto* backRow = new QHBoxLayout;
    // Together with the grid's own margin this puts the back button 14 + 80 = 94 pixels from the
    // left edge.
    backRow->setContentsMargins(80, 0, 0, 0);
    backRow->addWidget(m_back);
    backRow->addStretch(1);
    headerGrid->addLayout(backRow, 0, 0);
    auto* title = new QLabel(QStringLiteral("Tutorials & Templates"), header);
    title->setFont(DocumentStyle::systemFont(22, QFont::Bold));
    title->setStyleSheet(DocumentStyle::cssColor(text));
    // The title shares cell (0, 0) with the back button's row. It is thus centred over the
    // header's whole inner width; in a cell of its own the button would push it to the right.
    headerGrid->addWidget(title, 0, 0, Qt::AlignCenter);
    column->addWidget(header);

    auto* scroll = new QScrollArea(screen);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    // The stretches added before and after the sections keep them in the vertical middle while
    // they are shorter than the visible area.
    auto* centring = new QVBoxLayout(body);
    centring->setContentsMargins(18, 0, 18, 12);
    centring->addStretch(1);
    auto* sections = new QVBoxLayout;
    sections->setSpacing(22);
    sections->addWidget(templateTile(featuredTutorial(), true));
    // Appends a captioned block of tiles, two to a row, to the sections. The caption is shown in
    // capitals, while its accessible name keeps the normal spelling for screen readers.
    auto section = [&](const QString& caption, const std::vector<TemplateEntry>& entries) {
        auto* block = new QVBoxLayout;
        block->setSpacing(10);
        auto* label = new QLabel(caption.toUpper(), body);
        label->setAccessibleName(caption);
        QFont font = DocumentStyle::systemFont(11, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        label->setFont(font);
        label->setStyleSheet(DocumentStyle::cssColor(at(text, 0.55)));
        label->setContentsMargins(0, 2, 0, 0);
        block->addWidget(label);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(10);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Fills the grid row by row: entries 0, 1, 2 and 3 land in cells (0, 0), (0, 1), (1,
            // 0) and (1, 1). An odd count leaves the last right-hand cell empty.
            grid->addWidget(templateTile(entries[i], false), int(i / 2), int(i % 2));
        }
        // Equal stretch, with the tiles' ignored widths, gives both columns the same width
        // whatever their texts.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        block->addLayout(grid);
        sections->addLayout(block);
    };
    section(QStringLiteral("Start a Script"), startTemplates());
    section(QStringLiteral("Explore"), exploreEntries());
    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    note->addStretch(1);
    note->addWidget(symbol(QStringLiteral("book"), at(text, 0.45), 10, body));
    note->addWidget(
        DocumentStyle::label(QStringLiteral("Novel-mode tutorial coming once Book Mode ships."),
                             TextStyle::caption, at(text, 0.55), false, QFont::Normal, body));
    note->addStretch(1);
    note->setContentsMargins(0, 4, 0, 0);
    sections->addLayout(note);
    // Holds all sections at one width of 560 pixels, so the featured tile and the grids share
    // their edges. The stretches on either side centre it.
    auto* limit = new QWidget(body);
    limit->setLayout(sections);
    limit->setFixedWidth(560);
    auto* across = new QHBoxLayout;
    across->addStretch(1);
    across->addWidget(limit);
    across->addStretch(1);
    centring->addLayout(across);
    centring->addStretch(1);
    scroll->setWidget(body);
    // The scroll area fills its content; the panel behind it shows through instead.
    body->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    return screen;
}

void StartupWindowView::rebuildDocumentList() {
    // Without a list, as before the first build, there is nothing to fill; m_documentRows keeps
    // its contents for build() to show.
    if (!m_documentList) {
        return;
    }
    m_emptyList->setVisible(m_documentRows.empty());
    std::vector<DocumentRow> rows;
    // Joins a row with its download state. That state is kept by document id, not in the row, so
    // it survives a reload of the rows; a row without an id shows neither progress nor failure.
    auto add = [&](const UnifiedDocumentRow& row, bool indented) {
        const bool downloading = row.docId && m_downloadingDocIds.contains(*row.docId);
        std::optional<SyncDownloadOutcome> failure;
        if (row.docId) {
            if (const auto found = m_downloadFailures.find(*row.docId);
                found != m_downloadFailures.end()) {
                failure = found->second;
            }
        }
        rows.emplace_back(row, indented, downloading, failure);
    };
    // Flattens the rows into display order, each parent followed by its indented children. Only
    // one level is followed: a parent with two children gives three lines.
    for (const UnifiedDocumentRow& row : m_documentRows) {
        add(row, false);
        for (const UnifiedDocumentRow& child : row.children) {
            add(child, true);
        }
    }
    m_documentList->setRows(std::move(rows), m_env.themeStore->current());
}

void StartupWindowView::showRowMenu(const UnifiedDocumentRow& row, QPoint globalPosition) {
    // Only a document in the cloud alone has a menu: its removal from the cloud.
    if (row.location != DocumentLocation::cloudOnly || !row.docId) {
        return;
    }
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("Remove from Cloud\u2026"));
    // When contextMenuChoice is set, it answers in place of the popup. Dismissing the popup yields
    // a null action, which does not equal the remove action, so nothing happens.
    if (m_env.contextMenuChoice ? m_env.contextMenuChoice(menu) == remove
                                : menu.exec(globalPosition) == remove) {
        confirmCloudPurge(row);
    }
}

// ---- state and operations

void StartupWindowView::setShowingTutorials(bool showing) {
    // The flag is stored even when no screens exist yet, and build() reads it to pick the screen.
    m_showingTutorials = showing;
    if (m_screens) {
        m_screens->setCurrentWidget(showing ? m_tutorialsScreen : m_mainScreen);
    }
}

bool StartupWindowView::showsCloudControls() const {
    return m_env.library && m_env.library->showsCloudControls();
}

void StartupWindowView::onAppearActions() {
    // Every appearance starts on the main screen. The local rows are shown at once, and the cloud
    // refresh further down updates them when it is done.
    setShowingTutorials(false);
    reloadDocumentRows();
    m_version = appVersionString();
    if (m_versionLabel) {
        m_versionLabel->setText(QStringLiteral("v") + m_version);
    }
    QPointer<StartupWindowView> self(this);
    // Put off until the show event has been handled, because configureWindow() may hide and show
    // the window again. An embedded view is not a window and leaves its host's size and flags
    // alone.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isWindow()) {
            configureWindow(self);
        }
    });
    if (m_env.library) {
        // The callback may come after the view has gone, so it holds a guarded pointer instead of
        // this.
        m_env.library->refreshFromCloud([self] {
            if (self) {
                self->reloadDocumentRows();
            }
        });
    }
}

void StartupWindowView::reloadDocumentRows() {
    QList<QUrl> recents;
    // Entries that are not local files or no longer exist are left out of the display; the stored
    // list of recents is not changed here.
    for (const QUrl& url : RecentDocuments(*m_env.defaults).urls()) {
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile())) {
            recents.append(url);
        }
    }
    // With a library, the rows come from it and can include documents that are in the cloud alone;
    // without one, they are made from the recents by themselves.
    m_documentRows =
        m_env.library ? m_env.library->rows(recents) : RecentLibraryRows::rows(recents);
    rebuildDocumentList();
}

void StartupWindowView::openDocument(const QString& path) {
    // Bundled tutorials and templates are kept out of the recents. Any other file is noted first,
    // and the signal then makes the listening views reload, this one included.
    if (!BundledResources::contains(path, m_env.resourcesDirectory)) {
        RecentDocuments(*m_env.defaults).noteNewRecentDocument(QUrl::fromLocalFile(path));
        emit RecentsSignals::shared().recentsChanged();
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (m_env.openEditor) {
        m_env.openEditor(url);
    } else {
        WindowManager::shared().openEditor(url);
    }
    // Comes after the editor has been asked for, since Qt by default quits the application when
    // its last window closes.
    closeStartWindow();
}

void StartupWindowView::presentOpenPanel(const QStringList& extensions) {
    std::optional<QString> chosen;
    if (m_env.chooseFile) {
        chosen = m_env.chooseFile(extensions);
    } else {
        QStringList patterns;
        for (const QString& extension :
             extensions.isEmpty() ? QStringList{QStringLiteral("fol"), QStringLiteral("json"),
                                                QStringLiteral("fountain"), QStringLiteral("fdx"),
                                                QStringLiteral("pdf")}
                                  : extensions) {
            patterns << QStringLiteral("*.") + extension;
        }
        const QString path = QFileDialog::getOpenFileName(
            window(), QStringLiteral("Open"), QString(),
            QStringLiteral("Screenplays (%1)").arg(patterns.join(QLatin1Char(' '))));
        // The dialog reports a cancel as an empty path, which leaves chosen unset.
        if (!path.isEmpty()) {
            chosen = path;
        }
    }
    if (chosen) {
        openDocument(*chosen);
    }
}

// The result tells dropEvent() whether to accept the drop: it is true as soon as one URL is a
// local file, and the suffix decides only what gets opened. "Draft.FDX" is accepted and opened,
// "notes.txt" is accepted but not opened, and a web link alone is refused.
bool StartupWindowView::handleDrop(const QList<QUrl>& urls) {
    bool accepted = false;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        accepted = true;
        const QString path = url.toLocalFile();
        if (kDocumentExtensions.contains(QFileInfo(path).suffix().toLower())) {
            QPointer<StartupWindowView> self(this);
            // Opening closes the start window, so it waits until the drop event has been dealt
            // with.
            QTimer::singleShot(0, this, [self, path] {
                if (self) {
                    self->openDocument(path);
                }
            });
        }
    }
    return accepted;
}

void StartupWindowView::forwardCommandToNewEditor(CommandSignals::Signal command) {
    if (m_env.openEditor) {
        // std::nullopt asks for an editor without a document; the command sent afterwards gives it
        // its content.
        m_env.openEditor(std::nullopt);
    } else {
        WindowManager::shared().openEditor();
    }
    closeStartWindow();
    // The new window is the active one by then.
    QTimer::singleShot(0, qApp, [command] { std::invoke(command, CommandSignals::shared()); });
}

void StartupWindowView::startNewScreenplay() {
    // An openEditor set in the environment takes the place of the window manager, here as in
    // openDocument() and forwardCommandToNewEditor().
    if (m_env.openEditor) {
        m_env.openEditor(std::nullopt);
    } else {
        WindowManager::shared().openEditor();
    }
    closeStartWindow();
}

void StartupWindowView::sendFeedback() {
    // Strict parsing turns a malformed address into an invalid URL, and then nothing is sent to
    // the mail program. The empty address is tested separately, as the bare scheme says nothing
    // about whether there is a recipient.
    const QUrl url(QStringLiteral("mailto:") + m_env.feedbackAddress, QUrl::StrictMode);
    if (!url.isValid() || m_env.feedbackAddress.isEmpty()) {
        return;
    }
    if (m_env.openExternal) {
        m_env.openExternal(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void StartupWindowView::openTemplateEntry(const TemplateEntry& entry) {
    if (entry.disabled) {
        return;
    }
    // A bundled resource wins over a URL when an entry has both; an entry with neither does
    // nothing.
    if (entry.resource) {
        openBundledTemplate(*entry.resource);
        return;
    }
    if (entry.externalURL) {
        if (m_env.openExternal) {
            m_env.openExternal(*entry.externalURL);
        } else {
            QDesktopServices::openUrl(*entry.externalURL);
        }
    }
}

void StartupWindowView::openBundledTemplate(const QString& name) {
    const std::optional<QString> path =
        BundledResources::url(name, QStringLiteral("fountain"), m_env.resourcesDirectory);
    // A missing resource is only logged. The method returns before openDocument(), so the start
    // window stays open.
    if (!path) {
        qCWarning(lcStartup).noquote() << QStringLiteral("FOL_TEMPLATE missing resource: ") + name +
                                              QStringLiteral(".fountain");
        return;
    }
    openDocument(*path);
}

void StartupWindowView::openRow(const UnifiedDocumentRow& row) {
    // A document in the cloud alone has no local file to open, so a click starts its download,
    // which opens it on success. Other rows need a URL; without one the click has no effect.
    if (row.location == DocumentLocation::cloudOnly) {
        downloadToThisMac(row);
        return;
    }
    if (row.url) {
        openDocument(*row.url);
    }
}

void StartupWindowView::downloadToThisMac(const UnifiedDocumentRow& row) {
    if (!row.docId || !m_env.library) {
        return;
    }
    // A copy, because rebuildDocumentList() replaces the displayed rows and the callback below may
    // run long after this call has returned.
    const QString docId = *row.docId;
    // A retry clears the earlier failure and marks the document as downloading before the request
    // starts, so the list shows progress at once and not the old error.
    m_downloadFailures.erase(docId);
    m_downloadingDocIds.insert(docId);
    rebuildDocumentList();
    QPointer<StartupWindowView> self(this);
    // The request names no document, so its outcome speaks for the whole run. Whether this
    // document arrived is settled by asking the library for its local file.
    m_env.library->downloadMissing([self, docId](SyncDownloadOutcome outcome) {
        if (!self) {
            return;
        }
        self->m_downloadingDocIds.remove(docId);
        // A file on disk counts as success whatever the outcome says. The rows are reloaded before
        // the document opens, because opening ends by closing the start window.
        if (const std::optional<QString> file = self->m_env.library->localFile(docId)) {
            self->m_downloadFailures.erase(docId);
            self->reloadDocumentRows();
            self->openDocument(*file);
            return;
        }
        // "Materialized" without a file for this id means that the run fetched something else, so
        // it is recorded as nothingFound; other outcomes are kept as they are. The reload then
        // shows the failure on the row.
        self->m_downloadFailures[docId] = outcome == SyncDownloadOutcome::materialized
                                              ? SyncDownloadOutcome::nothingFound
                                              : outcome;
        self->reloadDocumentRows();
    });
}

void StartupWindowView::confirmCloudPurge(const UnifiedDocumentRow& row) {
    // Holds the row while the question is open; it is reset once there is an answer, whichever way
    // it goes.
    m_pendingCloudPurge = row;
    const QString title =
        QStringLiteral("Remove \u201c") + row.title + QStringLiteral("\u201d from the cloud?");
    const QString message = QStringLiteral(
        "This deletes the cloud copy on all your devices. It isn't downloaded on this computer, "
        "so nothing here is affected.");
    bool confirmed = false;
    if (m_env.confirmCloudPurge) {
        confirmed = m_env.confirmCloudPurge(title, message);
    } else {
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, window());
        box.setInformativeText(message);
        QPushButton* remove =
            box.addButton(QStringLiteral("Remove from Cloud"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.exec();
        // Only the remove button confirms. Cancel, and Escape, which Qt maps to the reject button,
        // leave the cloud copy alone.
        confirmed = box.clickedButton() == remove;
    }
    m_pendingCloudPurge.reset();
    if (confirmed) {
        purgeFromCloud(row);
    }
}

void StartupWindowView::purgeFromCloud(const UnifiedDocumentRow& row) {
    // Cleared here as well, so the method leaves no pending row behind when it is called without
    // the question.
    m_pendingCloudPurge.reset();
    if (!row.docId || !m_env.library) {
        return;
    }
    QPointer<StartupWindowView> self(this);
    // The rows are reloaded when the library reports back, not before, so the document stays in
    // the list until then.
    m_env.library->purgeFromCloud(*row.docId, [self] {
        if (self) {
            self->reloadDocumentRows();
        }
    });
}

void StartupWindowView::refreshFromCloud() {
    if (!m_env.library) {
        return;
    }
    QPointer<StartupWindowView> self(this);
    // The same guarded callback as on appearance: the view may be destroyed before the refresh
    // ends.
    m_env.library->refreshFromCloud([self] {
        if (self) {
            self->reloadDocumentRows();
        }
    });
}

void StartupWindowView::closeStartWindow() {
    // Closes the window around the view if that is the start window, or else the view itself when
    // it is a window. A view embedded in some other window closes nothing, so its host stays open.
    if (QWidget* startup = existingStartupWindow(); startup && startup == window()) {
        startup->close();
    } else if (isWindow()) {
        close();
    }
}

bool StartupWindowView::isKeyWindow() const {
    // Both tests use window(), so an embedded view is judged by its host: the host must be active
    // and also be the start window that the lookup finds.
    return QApplication::activeWindow() == window() && window() == existingStartupWindow();
}

QList<QWidget*> StartupWindowView::actionRows() const {
    return m_actionRows;
}

// ---- events

void StartupWindowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them keeps such a return from resetting the screen and refreshing from
    // the cloud.
    if (!event->spontaneous()) {
        onAppearActions();
    }
}

void StartupWindowView::keyPressEvent(QKeyEvent* event) {
    // Escape is the tutorials screen's way back.
    if (m_showingTutorials && event->key() == Qt::Key_Escape &&
        event->modifiers() == Qt::NoModifier) {
        // Goes through the button, so the key and the mouse take the same path. Escape on the main
        // screen, or with a modifier held, falls through to the handling below.
        m_back->click();
        event->accept();
        return;
    }
    // Return presses the focused button, else "New Screenplay" on the main screen.
    auto* newScreenplay = !m_showingTutorials && !m_actionRows.isEmpty()
                              ? qobject_cast<QAbstractButton*>(m_actionRows.first())
                              : nullptr;
    // The default button is null on the tutorials screen, which leaves only a focused button to
    // press. Keys not used here go on to QWidget.
    if (DefaultButton::pressForReturn(this, event, newScreenplay)) {
        return;
    }
    QWidget::keyPressEvent(event);
}

void StartupWindowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Shows around the panels and behind the tutorials screen, whose own widgets stay transparent.
    // The theme is read at each paint, not stored.
    painter.fillRect(rect(), QColor(m_env.themeStore->current().workspaceBackground));
}

void StartupWindowView::dragEnterEvent(QDragEnterEvent* event) {
    // Checks only that the drag carries URLs; handleDrop() looks at the files themselves once they
    // are dropped.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void StartupWindowView::dropEvent(QDropEvent* event) {
    // Accepting here does not mean that a document is open yet, as handleDrop() only schedules the
    // opening.
    if (handleDrop(event->mimeData()->urls())) {
        event->acceptProposedAction();
    }
}

}  // namespace vivevod

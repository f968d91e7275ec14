/*
 * Builds the editor's status bar and keeps its labels, save badge, zoom controls and hosted chips
 * in step with the editor. The widgets are created once; after that the controller's signals, the
 * find source, the zoom setters and theme changes all lead to one full refresh, which reads the
 * current values again and rewrites the texts instead of tracking what changed. The zoom lives
 * here and is announced by signals, with the slider only mirroring it. Chips and pills come from
 * outside into slots that stay hidden while empty, and the two popovers are opened on demand from
 * their buttons.
 */
#include "editor/chrome/StatusBarView.h"

#include "editor/chrome/DocumentTotalsPopover.h"
#include "editor/chrome/FindMatchSource.h"
#include "editor/chrome/InWindowPopover.h"
#include "editor/chrome/StatusBarTexts.h"
#include "editor/engine/EditorController.h"
#include "editor/view/SymbolPainter.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "windowing/AccessibleRole.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

namespace vivevod {

namespace {

// The hierarchical foreground levels over the bar's text colour.
constexpr double kSecondary = 0.6;
constexpr double kTertiary = 0.35;
// The slider's steps per unit of zoom.
constexpr int kSliderScale = 1000;

QFont captionFont() {
    QFont font;
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

// The size comes from the default font, not from the fixed font's own size, so that values and
// captions standing side by side are scaled from the same base.
QFont monospacedCaptionFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QFont().pointSizeF() * 0.9);
    return font;
}

// Scales the alpha the colour already has instead of replacing it: a text colour of alpha 0.5 at
// level 0.6 ends at 0.3.
QColor level(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Labels draw their text with WindowText and tool buttons with ButtonText, so both are set and one
// helper serves either kind. The other roles of the widget's palette are kept.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel* makeLabel(QWidget* parent, const QFont& font, const char* name = nullptr) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    if (name) {
        label->setObjectName(QString::fromLatin1(name));
    }
    return label;
}

// The status bar reads as a status bar to a screen reader.
QAccessibleInterface* statusBarAccessible(const QString& className, QObject* object) {
    // Qt offers this factory objects of other classes too; a null answer leaves those to the other
    // factories.
    if (className == QLatin1String(StatusBarView::staticMetaObject.className()) && object &&
        object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StatusBar);
    }
    return nullptr;
}

// The tool tip doubles as the accessible description. Without an accessible name, Qt falls back to
// the button's text. The buttons refuse focus so that a click on the bar does not take the
// keyboard from the editor.
QToolButton* makeButton(QWidget* parent, const char* name, const QString& toolTip,
                        const QString& accessibleName = QString()) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(accessibleName);
    button->setAccessibleDescription(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The save-state badge: a 14-point circle of `fill` with the symbol in `symbolColor`.
QIcon saveStateIcon(const QString& symbol, const QColor& fill, const QColor& symbolColor) {
    // 28 pixels at a ratio of 2 make 14 logical units, the coordinates used below. The symbol's
    // 8-unit box is inset by 3 on each side: 3 + 8 + 3 = 14.
    QPixmap pixmap(28, 28);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0, 0, 14, 14));
    SymbolPainter::draw(painter, symbol, QRectF(3, 3, 8, 8), symbolColor);
    // Painting ends before the pixmap is handed to the icon, which shares its data.
    painter.end();
    return QIcon(pixmap);
}

// Blends each channel, alpha included, in a straight line: t = 0 gives a, t = 1 gives b, and a red
// of 0.2 towards 0.8 at t = 0.5 gives 0.5.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

// The widgets have to exist before anything can call refresh() or applyTheme(), so build() comes
// first. The two probes are created here, once, and later shared with whichever sync chip is set.
// A null controller is accepted: the bar then shows its resting values.
StatusBarView::StatusBarView(EditorController* controller, QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_unsyncedProbe(std::make_shared<UnsyncedLocalChangesProbe>()),
      m_wrongEnvironmentProbe(std::make_shared<WrongEnvironmentProbe>()) {
    // Accessible factories are global to the process, so the static initialiser installs this one
    // with the first status bar and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(statusBarAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setAccessibleName(QStringLiteral("Status bar"));
    build();
    if (controller) {
        // The braced list of signals compiles only while they all have the same signature; one
        // with other parameters needs its own connect().
        for (const auto signal :
             {&EditorController::currentOutlineIndexChanged, &EditorController::outlineChanged,
              &EditorController::currentPageChanged, &EditorController::pageCountChanged,
              &EditorController::wordCountChanged, &EditorController::isDirtyChanged,
              &EditorController::pageBreaksChanged, &EditorController::documentEndYChanged}) {
            connect(controller, signal, this, [this] { refresh(); });
        }
    }
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] { applyTheme(); });
    applyTheme();
    refresh();
}

// Creates the row from left to right and wires the buttons. Colours, icons and most values are
// left out here, because applyTheme() and refresh() supply them.
void StatusBarView::build() {
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 5, 12, 5);
    m_row->setSpacing(14);
    const QFont caption = captionFont();
    const QFont mono = monospacedCaptionFont();

    m_saveState = makeButton(this, "saveState", QString(), QStringLiteral("Saved"));
    m_saveState->setIconSize(QSize(14, 14));
    connect(m_saveState, &QToolButton::clicked, this, [this] { toggleSaveHistory(); });
    m_row->addWidget(m_saveState);

    m_syncSlot = new QWidget(this);
    // A slot's own layout exists from the start because insertHosted() uses it without checking.
    // While hidden, the slot takes neither width nor spacing in the row.
    m_syncSlot->setLayout(new QHBoxLayout);
    m_syncSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_syncSlot->hide();
    m_row->addWidget(m_syncSlot);

    // Creates a caption and its value and stores both through the reference parameters, which are
    // members. The box of their own keeps them 4 pixels apart, while the row separates its items
    // by 14.
    const auto labeled = [&](QLabel*& captionLabel, QLabel*& value, const char* name,
                             const QString& text) {
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        captionLabel = makeLabel(box, caption);
        captionLabel->setText(text);
        value = makeLabel(box, mono, name);
        row->addWidget(captionLabel);
        row->addWidget(value);
        m_row->addWidget(box);
    };
    labeled(m_sceneCaption, m_sceneValue, "sceneValue", QStringLiteral("Scene"));
    m_sceneLength = makeLabel(this, mono, "sceneLength");
    m_row->addWidget(m_sceneLength);

    m_screenTime = new QWidget(this);
    m_screenTime->setObjectName(QStringLiteral("screenTime"));
    m_screenTime->setToolTip(
        QStringLiteral("Estimated screen time for this scene (one page \u2248 one minute)"));
    m_screenTime->setAccessibleName(QStringLiteral("Screen time"));
    m_screenTime->setAccessibleDescription(m_screenTime->toolTip());
    auto* timeRow = new QHBoxLayout(m_screenTime);
    timeRow->setContentsMargins(0, 0, 0, 0);
    timeRow->setSpacing(3);
    m_clock = new QLabel(m_screenTime);
    m_screenTimeValue = makeLabel(m_screenTime, mono, "screenTimeValue");
    timeRow->addWidget(m_clock);
    timeRow->addWidget(m_screenTimeValue);
    m_row->addWidget(m_screenTime);

    const auto separator = [&] {
        QLabel* dot = makeLabel(this, caption);
        // A screen reader meets a separator, not the text "·".
        AccessibleRole::set(dot, QAccessible::Separator);
        dot->setText(QStringLiteral("\u00b7"));
        // Remembered so that applyTheme() can recolour the dots, which have no members of their
        // own.
        m_separators.push_back(dot);
        m_row->addWidget(dot);
    };
    separator();
    labeled(m_positionCaption, m_positionValue, "positionValue", QStringLiteral("Page"));
    separator();

    m_wordCount = makeButton(this, "wordCount",
                             QStringLiteral("Click for document totals and estimated runtime"));
    m_wordCount->setFont(mono);
    connect(m_wordCount, &QToolButton::clicked, this, [this] { toggleTotals(); });
    m_row->addWidget(m_wordCount);

    m_taskSlot = new QWidget(this);
    m_taskSlot->setLayout(new QHBoxLayout);
    m_taskSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_taskSlot->hide();
    m_row->addWidget(m_taskSlot);
    // Takes up the free width, so what is added after it sits at the right end of the bar.
    m_row->addStretch(1);

    // Holds both zoom modes at once; refresh() shows either the fit button or the caption, slider
    // and percentage. Clicking the visible text switches to the other mode.
    auto* zoomBox = new QWidget(this);
    auto* zoomRow = new QHBoxLayout(zoomBox);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    zoomRow->setSpacing(6);
    m_fitZoom =
        makeButton(zoomBox, "fitZoom",
                   QStringLiteral("Fit page width to viewport \u2014 click for manual zoom"));
    m_fitZoom->setText(QStringLiteral("Fit Zoom"));
    m_fitZoom->setFont(caption);
    connect(m_fitZoom, &QToolButton::clicked, this, [this] { setZoomFit(false); });
    m_zoomCaption =
        makeButton(zoomBox, "zoomCaption", QStringLiteral("Click to fit page width to viewport"));
    m_zoomCaption->setText(QStringLiteral("Zoom:"));
    m_zoomCaption->setFont(caption);
    connect(m_zoomCaption, &QToolButton::clicked, this, [this] { setZoomFit(true); });
    m_zoomSlider = new QSlider(Qt::Horizontal, zoomBox);
    m_zoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    m_zoomSlider->setAccessibleName(QStringLiteral("Zoom"));
    // The slider works in whole steps, so zoom is multiplied by 1000: the range 500 to 2000 stands
    // for 0.5 to 2.0, and step 1250 reports a zoom of 1.25.
    m_zoomSlider->setRange(kSliderScale / 2, 2 * kSliderScale);
    m_zoomSlider->setFixedWidth(100);
    m_zoomSlider->setFocusPolicy(Qt::NoFocus);
    connect(m_zoomSlider, &QSlider::valueChanged, this,
            [this](int value) { setZoom(double(value) / kSliderScale); });
    m_zoomPercent = makeLabel(zoomBox, mono, "zoomPercent");
    // A fixed width keeps the slider from shifting as the number of digits changes.
    m_zoomPercent->setFixedWidth(38);
    m_zoomPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_fitZoom, m_zoomCaption, m_zoomSlider, m_zoomPercent}) {
        zoomRow->addWidget(w);
    }
    m_row->addWidget(zoomBox);

    m_accountSlot = new QWidget(this);
    m_accountSlot->setLayout(new QHBoxLayout);
    m_accountSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_accountSlot->hide();
    m_row->addWidget(m_accountSlot);

    m_settings = makeButton(this, "settings", QStringLiteral("Editor settings"),
                            QStringLiteral("Editor settings"));
    m_settings->setIconSize(QSize(14, 14));
    connect(m_settings, &QToolButton::clicked, this, [this] { emit settingsRequested(); });
    m_row->addWidget(m_settings);
}

// Recolours everything that depends on the theme, then runs refresh(), which has the last word on
// the colours of the page or match position.
void StatusBarView::applyTheme() {
    const Theme& theme = ThemeStore::shared().current();
    const QColor text = theme.chromeText;
    // Children without a colour of their own, such as the scene number, inherit this one from the
    // bar.
    setTextColor(this, text);
    for (QLabel* label : {m_sceneCaption, m_sceneLength, m_screenTimeValue, m_positionCaption}) {
        setTextColor(label, level(text, kSecondary));
    }
    for (QLabel* dot : m_separators) {
        setTextColor(dot, level(text, kTertiary));
    }
    setTextColor(m_zoomCaption, level(text, kSecondary));
    setTextColor(m_zoomPercent, level(text, kSecondary));
    setTextColor(m_fitZoom, theme.accent);
    m_clock->setPixmap(SymbolPainter::icon(QStringLiteral("clock"), level(text, kSecondary), 9)
                           .pixmap(QSize(9, 9)));
    m_settings->setIcon(
        SymbolPainter::icon(QStringLiteral("slider.horizontal.3"), theme.chromeMutedText, 14));
    // refresh() draws the badge only when this flag differs from the controller's state, so
    // inverting a flag that matches makes it look changed. It has to happen before refresh(),
    // which sets the flag to the real state; the badge's colour fade runs again as a side effect.
    m_dirtyShown = !m_dirtyShown;  // the badge is redrawn in the new colours
    refresh();
    update();
}

// Recomputes the whole bar from the present state, so it can be called at any time and in any
// order with the setters. Without a controller the document counts as saved, with no scene, page 1
// of 1 and no words.
void StatusBarView::refresh() {
    // The sync chip's questions follow the window's present answers.
    if (m_hasUnsyncedLocalChanges) {
        // Only the function inside the shared probe is replaced, not the probe, so a holder of the
        // probe needs no new attachment. A question that is not set leaves its probe as it is.
        m_unsyncedProbe->read = m_hasUnsyncedLocalChanges;
    }
    if (m_wrongEnvironment) {
        m_wrongEnvironmentProbe->read = m_wrongEnvironment;
    }
    const Theme& theme = ThemeStore::shared().current();
    const EditorController* c = m_controller.data();

    const bool dirty = c && c->isDirty();
    // Most refreshes come from other changes, such as the caret's page; the comparison keeps them
    // from restarting the badge's animation.
    if (dirty != m_dirtyShown) {
        m_dirtyShown = dirty;
        const QString symbol = dirty ? QStringLiteral("circle.fill") : QStringLiteral("checkmark");
        const QColor to = dirty ? QColor(theme.statusWarning) : QColor(theme.statusSuccess);
        const QColor from = dirty ? QColor(theme.statusSuccess) : QColor(theme.statusWarning);
        const QColor paper = theme.paperBackground;
        m_saveState->setToolTip(
            dirty ? QStringLiteral("Unsaved changes \u2014 click for file history")
                  : QStringLiteral("Saved \u2014 click for file history"));
        m_saveState->setAccessibleName(dirty ? QStringLiteral("Unsaved changes")
                                             : QStringLiteral("Saved"));
        m_saveState->setAccessibleDescription(QStringLiteral("Click for file history"));
        // Only the fill fades, from the other state's colour to the new one; the symbol switches
        // at once. The button owns the animation, which deletes itself when it stops.
        auto* animation = new QVariantAnimation(m_saveState);
        animation->setDuration(180);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // The symbol and colours are captured by value because the animation runs on after
        // refresh() has returned.
        connect(animation, &QVariantAnimation::valueChanged, m_saveState,
                [this, symbol, from, to, paper](const QVariant& t) {
                    m_saveState->setIcon(saveStateIcon(symbol, mix(from, to, t.toDouble()), paper));
                });
        // Draws the starting frame directly, so the new symbol is there without waiting for the
        // first step of the animation.
        m_saveState->setIcon(saveStateIcon(symbol, from, paper));
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // Gives the reference below a list that outlives the expression when there is no controller.
    static const std::vector<OutlineEntry> noOutline;
    const std::vector<OutlineEntry>& outline = c ? c->outline() : noOutline;
    const std::optional<qint64> current = c ? c->currentOutlineIndex() : std::nullopt;
    m_sceneValue->setText(StatusBarTexts::sceneNumber(outline, current));
    // The length and time belong to the scene around the caret, so they are asked for by its
    // heading: with headings at 3 and 7 and the caret's entry at 5, index 3 is used.
    const std::optional<qint64> sceneIndex = StatusBarTexts::currentSceneIndex(outline, current);
    const std::optional<QString> length =
        c ? StatusBarTexts::sceneLength(*c, sceneIndex) : std::nullopt;
    m_sceneLength->setVisible(length.has_value());
    m_sceneLength->setText(length.value_or(QString()));
    const std::optional<QString> screenTime =
        c ? StatusBarTexts::sceneScreenTime(*c, sceneIndex) : std::nullopt;
    m_screenTime->setVisible(screenTime.has_value());
    m_screenTimeValue->setText(screenTime.value_or(QString()));

    // The page position gives way to the match position while the find source is visible and has
    // matches or a query. With the find bar open but its query empty and no matches, there is no
    // match label and the page stays.
    std::optional<QString> match;
    if (m_find && m_find->isVisible()) {
        match = StatusBarTexts::matchLabel(qsizetype(m_find->matches().size()),
                                           m_find->currentIndex(), m_find->query());
    }
    m_matchShown = match.has_value();
    if (match) {
        m_positionCaption->setText(QStringLiteral("Match"));
        m_positionValue->setText(*match);
        // The accent colour marks the match position; the other branch has to set the normal
        // colours back, since the same two labels serve both.
        setTextColor(m_positionCaption, level(theme.accent, kSecondary));
        setTextColor(m_positionValue, theme.accent);
    } else {
        m_positionCaption->setText(QStringLiteral("Page"));
        m_positionValue->setText(c ? StatusBarTexts::pageLabel(c->currentPage(), c->pageCount())
                                   : StatusBarTexts::pageLabel(1, 1));
        setTextColor(m_positionCaption, level(theme.chromeText, kSecondary));
        setTextColor(m_positionValue, theme.chromeText);
    }
    m_wordCount->setText(StatusBarTexts::wordCount(c ? c->wordCount() : 0));

    m_fitZoom->setVisible(m_zoomFit);
    m_zoomCaption->setVisible(!m_zoomFit);
    m_zoomSlider->setVisible(!m_zoomFit);
    m_zoomPercent->setVisible(!m_zoomFit);
    {
        // Without the blocker, setValue() would come back through setZoom() with the slider's
        // rounded and limited value: a zoom of 1.23456 would turn into 1.235, and a zoom of 3 into
        // 2.
        const QSignalBlocker blocker(m_zoomSlider);
        m_zoomSlider->setValue(int(std::lround(m_zoom * kSliderScale)));
    }
    // Uses the exact zoom, not the slider's position, so a zoom of 3 reads 300% although the
    // slider stops at 2.
    m_zoomPercent->setText(StatusBarTexts::zoomPercent(m_zoom));
}

void StatusBarView::paintEvent(QPaintEvent*) {
    const Theme& theme = ThemeStore::shared().current();
    QPainter painter(this);
    QColor background = theme.panelBackground;
    // Tints the bar with 15% of the panel colour's own alpha, so what lies behind it shows
    // through.
    background.setAlphaF(float(background.alphaF() * 0.15));
    painter.fillRect(rect(), background);
    // The divider is half a unit high, which needs antialiasing to be drawn as a faint line.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, width(), 0.5), QColor(theme.divider));
}

// Disconnects the previous source first, so its changes no longer refresh the bar, and setting the
// same source twice does not connect it twice. Null is accepted and brings the page position back.
void StatusBarView::setFindSource(FindMatchSource* find) {
    if (m_find) {
        disconnect(m_find, nullptr, this, nullptr);
    }
    m_find = find;
    if (find) {
        connect(find, &FindMatchSource::changed, this, [this] { refresh(); });
    }
    refresh();
}

void StatusBarView::setZoom(double zoom) {
    // The negated comparison also rejects NaN, for which zoom > 0 is false; infinity needs the
    // separate test. An unchanged value stops here, which ends the loop when a listener of
    // zoomChanged sets the same zoom again.
    if (!(zoom > 0) || !std::isfinite(zoom) || zoom == m_zoom) {
        return;
    }
    m_zoom = zoom;
    // The new zoom is stored and shown before the signal goes out, so listeners find the bar
    // already up to date.
    refresh();
    emit zoomChanged(zoom);
}

// Switches between fitted and manual zoom without touching the zoom value. As in setZoom(), an
// unchanged value emits nothing, so listeners may set it back.
void StatusBarView::setZoomFit(bool fit) {
    if (fit == m_zoomFit) {
        return;
    }
    m_zoomFit = fit;
    refresh();
    emit zoomFitChanged(fit);
}

// Puts a widget into a slot, or empties and hides the slot for null. Deleting a layout item does
// not delete the widget it held; adding the new widget makes it a child of the slot.
void StatusBarView::insertHosted(QWidget* slot, QWidget* hosted) {
    while (QLayoutItem* item = slot->layout()->takeAt(0)) {
        delete item;
    }
    if (hosted) {
        slot->layout()->addWidget(hosted);
    }
    slot->setVisible(hosted != nullptr);
}

void StatusBarView::setSyncChip(SyncChip* chip) {
    m_syncChip = chip;
    insertHosted(m_syncSlot, chip ? chip->widget() : nullptr);
    if (chip) {
        // A chip may arrive after the document and the questions were set, so it is given the
        // shared probes and the current identity here. Later documents reach it through
        // setDocument().
        chip->attachProbes(m_unsyncedProbe, m_wrongEnvironmentProbe);
        chip->showDocument(m_identity);
    }
}

void StatusBarView::setBackgroundTaskPill(QWidget* pill) {
    insertHosted(m_taskSlot, pill);
}

void StatusBarView::setAccountChip(QWidget* chip) {
    insertHosted(m_accountSlot, chip);
}

// The factory is kept and called at each opening, so the popover's content is made anew every
// time.
void StatusBarView::setSaveHistoryPopover(std::function<QWidget*()> factory) {
    m_saveHistoryFactory = std::move(factory);
}

void StatusBarView::setDocument(const SyncChipIdentity& identity) {
    if (identity == m_identity) {
        return;
    }
    // Stored even without a chip, for setSyncChip() to pass on later.
    m_identity = identity;
    if (m_syncChip) {
        m_syncChip->showDocument(identity);
    }
}

void StatusBarView::setSyncQuestions(
    std::function<bool()> hasUnsyncedLocalChanges,
    std::function<std::optional<SyncEnvironment>()> wrongEnvironment) {
    m_hasUnsyncedLocalChanges = std::move(hasUnsyncedLocalChanges);
    m_wrongEnvironment = std::move(wrongEnvironment);
    // refresh() is what copies the new questions into the probes.
    refresh();
}

namespace {

// Opens `popover` above `anchor`, its bottom edge on the anchor's top.
void showAbove(QWidget* popover, QWidget* anchor) {
    // The height is used for the position, so the popover has to be sized first: with the anchor's
    // top at y = 900 and a height of 200, it opens at y = 700.
    popover->adjustSize();
    const QPoint top = anchor->mapToGlobal(QPoint(0, 0));
    popover->move(top.x(), top.y() - popover->height());
    popover->show();
}

}  // namespace

// Closes the totals if they are open, otherwise opens them above the word count. Closing destroys
// the popover, so each opening builds a new one from the controller.
void StatusBarView::toggleTotals() {
    if (m_totalsPopover) {
        m_totalsPopover->close();
        return;
    }
    m_totalsPopover = new DocumentTotalsPopover(m_controller, this);
    m_totalsPopover->setAttribute(Qt::WA_DeleteOnClose);
    showAbove(m_totalsPopover, m_wordCount);
}

void StatusBarView::toggleSaveHistory() {
    if (m_saveHistoryPopover) {
        m_saveHistoryPopover->close();
        return;
    }
    // Without a factory there is no content to show, so a click on the badge does nothing.
    if (!m_saveHistoryFactory) {
        return;
    }
    // Inside the window rather than a popup window: a screen reader finds the history there.
    auto* popover = new InWindowPopover(m_saveState, m_saveHistoryFactory());
    m_saveHistoryPopover = popover;
    popover->open();
}

// Unlike the toggle, leaves a history that is already open as it is, so repeated calls do not
// close it.
void StatusBarView::showSaveHistory() {
    if (!m_saveHistoryPopover) {
        toggleSaveHistory();
    }
}

DocumentTotalsPopover* StatusBarView::totalsPopover() const {
    return m_totalsPopover;
}

}  // namespace vivevod

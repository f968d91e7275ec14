/*
 * Draws the update state as a small window and sends its clicks back. A phase change or a theme
 * change runs rebuild(), which throws the block under the icon away and lays out a new one for the
 * current phase. The buttons carry copies of the callbacks the phase held, so they keep working
 * while the state moves on underneath them. Two flags on the state govern the window's life:
 * open() and showEvent() mark it mounted, and clearing the wanted flag closes it a turn later. One
 * window is shared through a guarded pointer, all on the main thread.
 */
#include "settings/UpdateCheckWindow.h"

#include "platform/AppUpdater.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "windowing/FloatingWindowBridge.h"
#include "windowing/WindowIdentifier.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vivevod {

namespace {

using Kind = UpdaterViewState::Phase::Kind;

// The guarded pointer goes null by itself when the window is destroyed, which WA_DeleteOnClose
// brings about after a close. That null is what tells open() to build a new window instead of
// touching a dead one.
QPointer<UpdateCheckWindow>& sharedUpdateWindow() {
    static QPointer<UpdateCheckWindow> window;
    return window;
}

// Style sheets read the alpha-first form, so translucent colours survive the trip: QColor(255,
// 149, 0) becomes "#ffff9500". A plain "#rrggbb" name would drop the alpha that the release notes
// box relies on.
QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// A busy indicator: a progress bar without a range.
QProgressBar* spinner() {
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 6);
    return bar;
}

}  // namespace

// Builds the fixed frame once: icon, block host, and a stretch above and below that keeps the pair
// centred whatever the block's height. The final rebuild() is needed because the state sets its
// phase before it asks for the window, so the phaseChanged for the phase to show has already gone
// by.
UpdateCheckWindow::UpdateCheckWindow(UpdaterViewState& state, AppUpdater& updater,
                                     ThemeStore& themes, QWidget* parent)
    : QWidget(parent), m_state(state), m_updater(updater), m_themes(themes) {
    setObjectName(QString::fromLatin1(WindowIdentifier::updateCheck));
    setWindowTitle(tr("Updates"));
    setFixedSize(fixedWidth, fixedHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(16);
    column->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    icon->setFixedSize(64, 64);
    icon->setScaledContents(true);
    auto* shadow = new QGraphicsDropShadowEffect(icon);
    // Black at 18 percent: 0.18 * 255 is 45.9, cut to an alpha of 45.
    shadow->setColor(QColor(0, 0, 0, int(0.18 * 255)));
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 3);
    icon->setGraphicsEffect(shadow);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    m_blockHost = new QWidget(this);
    column->addWidget(m_blockHost);
    column->addStretch(1);
    // Qt tells the main Return key from the keypad's Enter, so each needs a shortcut. Both click
    // m_defaultButton, which rebuild() sets just for an offered update and a pending installation;
    // in the other phases it is null and the keys do nothing.
    m_return = new QShortcut(QKeySequence(Qt::Key_Return), this);
    m_enter = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (QShortcut* shortcut : {m_return, m_enter}) {
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_defaultButton) {
                m_defaultButton->click();
            }
        });
    }
    // Floats in front; a check the writer asked for also takes the focus.
    new FloatingWindowBridge(false, m_state.revealIsUserInitiated(), this);
    connect(&m_state, &UpdaterViewState::phaseChanged, this, &UpdateCheckWindow::rebuild);
    connect(&m_themes, &ThemeStore::currentChanged, this, &UpdateCheckWindow::rebuild);
    // The close waits for the event loop because the flag can drop in the middle of a button's
    // click handler or of this window's own closeEvent(). With the window as the timer's context,
    // the call is dropped if the window is destroyed first.
    connect(&m_state, &UpdaterViewState::windowVisibleChanged, this, [this](bool visible) {
        if (!visible) {
            // Unless something wanted it again meanwhile (a new check).
            QTimer::singleShot(0, this, [this] {
                if (!m_state.isWindowVisible()) {
                    close();
                }
            });
        }
    });
    rebuild();
}

UpdateCheckWindow::~UpdateCheckWindow() = default;

UpdateCheckWindow* UpdateCheckWindow::existing() {
    return sharedUpdateWindow().data();
}

// A window that is already open keeps the state, updater and themes it was built with; the
// arguments then matter only for the focus decision. Showing it runs showEvent(), which marks it
// mounted. Focus is taken only for a check the writer asked for, so a background find does not
// interrupt typing.
UpdateCheckWindow* UpdateCheckWindow::open(UpdaterViewState& state, AppUpdater& updater,
                                           ThemeStore& themes) {
    QPointer<UpdateCheckWindow>& window = sharedUpdateWindow();
    if (window.isNull()) {
        window = new UpdateCheckWindow(state, updater, themes);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    if (state.revealIsUserInitiated()) {
        window->activateWindow();
    }
    return window;
}

QString UpdateCheckWindow::formattedBytes(quint64 bytes) {
    if (bytes < 1000000) {
        return QStringLiteral("%1 KB").arg(QString::number((bytes + 999) / 1000));
    }
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / 1e6, 'f', 1));
}

// Clearing m_closing lets the next close settle the state again after the window has been shown
// anew.
void UpdateCheckWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_closing = false;
    m_state.setWindowMounted(true);
}

void UpdateCheckWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A close can be delivered twice: settling the state clears the wanted flag, which queues
    // another close(). m_closing lets just the first accepted one through until the window is next
    // shown, so the state is told once.
    if (event->isAccepted() && !m_closing) {
        m_closing = true;
        m_state.windowDidClose();
    }
}

void UpdateCheckWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(m_themes.current().panelBackground));
}

// Despite its name, `points` is a pixel size. Plain text format keeps markup in a version, path or
// error message from being interpreted. The label is made without a parent; adding it to m_block,
// which is installed on m_blockHost, gives it one.
QLabel* UpdateCheckWindow::addText(const QString& text, int points, bool semibold,
                                   const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = QApplication::font();
    font.setPixelSize(points);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(color)));
    m_block->addWidget(label);
    return label;
}

// The action is kept in the button's own connection and lives as long as the button does. It must
// hold a callable, since it is invoked without a check. The button is returned so that a caller
// can make it the default or restyle it.
QPushButton* UpdateCheckWindow::addButton(const QString& title, bool prominent,
                                          std::function<void()> action) {
    auto* button = new QPushButton(title);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(24);
    if (prominent) {
        const Theme& theme = m_themes.current();
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; "
                           "padding: 4px; }")
                .arg(css(theme.accent)));
    }
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    m_block->addWidget(button);
    return button;
}

// A 32 pixel square with a 16 pixel radius comes out as a disc. The object name is what texts()
// uses to leave the glyph out.
void UpdateCheckWindow::addSymbol(const QString& glyph, const QColor& color) {
    auto* symbol = new QLabel(glyph);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setFixedSize(32, 32);
    QFont font = QApplication::font();
    font.setPixelSize(16);
    font.setBold(true);
    symbol->setFont(font);
    symbol->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 16px;").arg(css(color)));
    m_block->addWidget(symbol, 0, Qt::AlignHCenter);
}

void UpdateCheckWindow::addSpacer(int points) {
    m_block->addSpacing(points);
}

// The order matters: the finished cycle's acknowledgement has to run before another check starts,
// because the new check's result is stored in the same slot and would replace it.
void UpdateCheckWindow::userInitiatedCheck() {
    m_state.acknowledge();
    m_updater.checkForUpdates();
}

// Often runs inside a click on one of the very buttons it replaces: Cancel resets the state, which
// emits phaseChanged, which lands here. The old widgets are therefore hidden and deleted later,
// not at once. Deleting the layout leaves its widgets alone, but it has to go first, as a widget
// cannot take a second layout.
void UpdateCheckWindow::rebuild() {
    // A new block each time: the old one goes with its buttons.
    delete m_blockHost->layout();
    for (QWidget* child : m_blockHost->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Until the event loop deletes them, old widgets are still children of m_blockHost. The
        // mark lets the loop at the end and button() tell them from the new ones.
        child->setProperty("vivevod.stale", true);
        child->deleteLater();
    }
    m_block = new QVBoxLayout(m_blockHost);
    m_block->setContentsMargins(0, 0, 0, 0);
    m_defaultButton = nullptr;

    const Theme& theme = m_themes.current();
    const QColor title = theme.chromeText;
    const QColor muted = theme.chromeMutedText;
    const UpdaterViewState::Phase& phase = m_state.phase();
    // Works on a copy of the cancellation, because running it may end the cycle and clear the one
    // held by the state. Without a cancellation the click still returns the state to idle.
    const auto cancel = [this] {
        if (std::function<void()> cancellation = m_state.cancellation()) {
            cancellation();
        }
        m_state.resetToIdle();
    };
    switch (phase.kind) {
        case Kind::idle:
            break;
        case Kind::checking:
            m_block->setSpacing(12);
            m_block->addWidget(spinner(), 0, Qt::AlignHCenter);
            addText(tr("Checking for updates…"), 13, false, muted);
            addSpacer(12);
            addButton(tr("Cancel"), false, cancel);
            break;
        case Kind::available: {
            m_block->setSpacing(6);
            // Copied because `phase` refers to the state's own object, which the next setPhase()
            // overwrites, while the buttons below need the reply later.
            const UpdaterViewState::AvailableInfo info = phase.info;
            addText(tr("Update Available"), 18, true, title);
            addText(tr("Vivevod Editor %1 is available — you have %2.")
                        .arg(info.displayVersion, AppUpdater::currentVersion()),
                    12, false, muted);
            if (info.isCriticalUpdate) {
                addSpacer(2);
                addText(tr("This is a critical update."), 11, true, QColor(255, 149, 0));
            }
            // Notes arrive after the offer, so the first drawing usually has none;
            // VivevodUserDriver::showUpdateReleaseNotes() then sets the phase again and this block
            // is redrawn with them. Long notes scroll within 80 pixels, as the window cannot grow
            // to make room for them.
            if (info.releaseNotesText && !info.releaseNotesText->isEmpty()) {
                addSpacer(10);
                auto* notes = new QLabel(*info.releaseNotesText);
                notes->setObjectName(QStringLiteral("releaseNotes"));
                notes->setTextFormat(Qt::PlainText);
                notes->setWordWrap(true);
                notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                notes->setContentsMargins(8, 8, 8, 8);
                QFont font = QApplication::font();
                font.setPixelSize(11);
                notes->setFont(font);
                notes->setStyleSheet(
                    QStringLiteral("color: %1; background: transparent;").arg(css(muted)));
                auto* box = new QScrollArea;
                box->setWidget(notes);
                box->setWidgetResizable(true);
                box->setMaximumHeight(80);
                box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                QColor fill = theme.paperBackground;
                fill.setAlphaF(0.4);
                box->setStyleSheet(
                    QStringLiteral("QScrollArea { background: %1; border: 1px solid %2; "
                                   "border-radius: 6px; } QScrollArea > QWidget > QWidget "
                                   "{ background: transparent; }")
                        .arg(css(fill), css(theme.panelBorder)));
                m_block->addWidget(box);
            }
            addSpacer(10);
            // This platform's updater installs nothing itself: accepting downloads the package,
            // verifies it and hands it over (the verified phase).
            m_defaultButton = addButton(tr("Download Update"), true, [this, info] {
                info.reply(UpdaterViewState::Choice::install);
                m_state.resetToIdle();
            });
            // The reply goes through the driver's wrapper, which remembers the version, so
            // background checks stop offering it while that memory lasts.
            addButton(tr("Not Now"), false, [this, info] {
                info.reply(UpdaterViewState::Choice::dismiss);
                m_state.resetToIdle();
            });
            break;
        }
        case Kind::downloading: {
            m_block->setSpacing(12);
            addText(tr("Downloading update…"), 14, true, title);
            // An unknown or zero length takes the busy indicator, which also keeps the division
            // below from dividing by zero. Otherwise the bar counts thousandths: 3,000,000 of
            // 12,000,000 bytes sets 250. The cap at 1.0 holds the bar at full if more arrives than
            // was announced.
            if (phase.bytesExpected && *phase.bytesExpected != 0) {
                auto* bar = new QProgressBar;
                bar->setObjectName(QStringLiteral("progress"));
                bar->setTextVisible(false);
                bar->setRange(0, 1000);
                bar->setValue(
                    int(std::min(1.0, double(phase.bytesReceived) / double(*phase.bytesExpected)) *
                        1000));
                bar->setFixedHeight(6);
                m_block->addWidget(bar);
                addText(tr("%1 of %2")
                            .arg(formattedBytes(phase.bytesReceived),
                                 formattedBytes(*phase.bytesExpected)),
                        11, false, muted);
            } else {
                m_block->addWidget(spinner(), 0, Qt::AlignHCenter);
                addText(formattedBytes(phase.bytesReceived), 11, false, muted);
            }
            addButton(tr("Cancel"), false, cancel);
            break;
        }
        case Kind::verified: {
            m_block->setSpacing(8);
            addSymbol(QStringLiteral("✓"), theme.statusSuccess);
            addText(tr("Update Downloaded"), 18, true, title);
            addText(tr("Its signature is verified. The package is shown in your file manager: %1")
                        .arg(phase.packagePath),
                    12, false, muted)
                ->setObjectName(QStringLiteral("packagePath"));
            addSpacer(4);
            // Installing it is the writer's, once Vivevod has quit.
            if (const std::function<void()> quitToInstall = phase.retry) {
                addButton(tr("Quit to Install"), true, [quitToInstall] { quitToInstall(); });
            }
            // Acknowledges before resetting: the callback sits outside the phase, and
            // resetToIdle() neither runs it nor clears it.
            addButton(tr("Close"), false, [this] {
                m_state.acknowledge();
                m_state.resetToIdle();
            });
            break;
        }
        case Kind::unavailable:
            m_block->setSpacing(8);
            addSymbol(QStringLiteral("i"), muted);
            addText(tr("Updates Not Available"), 18, true, title);
            addText(tr("Updates are not available in this build of Vivevod. Get new versions "
                       "wherever you got this one."),
                    12, false, muted);
            addSpacer(4);
            addButton(tr("Close"), false, [this] {
                m_state.acknowledge();
                m_state.resetToIdle();
            });
            break;
        // No Cancel here or while installing: the state drops its cancellation on entering these
        // phases. Progress is a fraction, so 0.5 sets the bar to 500.
        case Kind::extracting: {
            m_block->setSpacing(12);
            addText(tr("Preparing update…"), 14, true, title);
            auto* bar = new QProgressBar;
            bar->setTextVisible(false);
            bar->setRange(0, 1000);
            bar->setValue(int(phase.progress * 1000));
            bar->setFixedHeight(6);
            m_block->addWidget(bar);
            break;
        }
        case Kind::installing:
        case Kind::installedAndRelaunching:
            m_block->setSpacing(12);
            m_block->addWidget(spinner(), 0, Qt::AlignHCenter);
            addText(tr("Installing update — Vivevod will restart in a moment…"), 13, false, muted);
            break;
        case Kind::installPending: {
            m_block->setSpacing(8);
            addSymbol(QStringLiteral("⟳"), theme.accent);
            addText(tr("Update Ready to Install"), 18, true, title);
            addText(tr("Vivevod needs to quit before you install the update. You can quit now, or "
                       "keep writing and install it after you quit."),
                    12, false, muted);
            addSpacer(4);
            const std::function<void()> retry = phase.retry;
            m_defaultButton = addButton(tr("Quit to Install"), true, [retry] {
                if (retry) {
                    retry();
                }
            });
            // Only stops wanting the window. The phase stays installPending with its retry, so a
            // later reveal() brings the same offer back.
            addButton(tr("Later"), false, [this] { m_state.setWindowVisible(false); });
            break;
        }
        case Kind::upToDate:
            m_block->setSpacing(8);
            addSymbol(QStringLiteral("✓"), theme.statusSuccess);
            addText(tr("Vivevod is up to date"), 18, true, title);
            addText(tr("Version ") + AppUpdater::currentVersion(), 12, false, muted);
            addSpacer(8);
            addButton(tr("Check Again"), false, [this] { userInitiatedCheck(); });
            addButton(tr("Close"), false, [this] {
                m_state.acknowledge();
                m_state.resetToIdle();
            })->setFlat(true);
            break;
        case Kind::error:
            m_block->setSpacing(8);
            addSymbol(QStringLiteral("!"), theme.statusError);
            addText(tr("Update failed"), 18, true, title);
            addText(phase.message, 11, false, muted)->setObjectName(QStringLiteral("message"));
            addSpacer(4);
            addButton(tr("Try Again"), true, [this] { userInitiatedCheck(); });
            addButton(tr("Close"), false, [this] {
                m_state.acknowledge();
                m_state.resetToIdle();
            });
            break;
    }
    // Shown at once, so the window never draws a half-built block.
    for (QWidget* child : m_blockHost->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->property("vivevod.stale").toBool()) {
            child->show();
        }
    }
    update();
}

// Skipping marked buttons matters because consecutive phases share titles: right after a rebuild,
// an old "Close" can still sit beside the new one.
QPushButton* UpdateCheckWindow::button(const QString& title) const {
    for (QPushButton* button : m_blockHost->findChildren<QPushButton*>()) {
        if (button->text() == title && !button->property("vivevod.stale").toBool()) {
            return button;
        }
    }
    return nullptr;
}

// Walks the layout's own items, so release notes, which sit inside a scroll area, are not listed,
// nor are buttons and bars. Spacers have no widget and drop out at the cast.
QStringList UpdateCheckWindow::texts() const {
    QStringList texts;
    for (int i = 0; m_block && i < m_block->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(m_block->itemAt(i)->widget())) {
            if (label->objectName() != QLatin1String("symbol")) {
                texts << label->text();
            }
        }
    }
    return texts;
}

}  // namespace vivevod

/*
 * Covers one screen with a black page that paints the prompter's column, lays a control bar over
 * it and turns keys into prompter commands. Clicks and keys go to the controller; its changed
 * signal comes back through controllerChanged(), which refreshes the bar and asks for a repaint. A
 * map keyed by controller lets present() and dismiss() find the window again. A window that the
 * user closes stops the controller, while dismiss() closes the window without stopping it;
 * m_closing, set before either step, keeps one ending from starting the other.
 */
#include "prompter/PrompterWindow.h"

#include "platform/DesktopAppearance.h"
#include "prompter/PrompterControls.h"
#include "prompter/PrompterFloatingWindow.h"
#include "prompter/PrompterKeys.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <map>

namespace vivevod {

namespace {

// The controller's address serves only as a key. The QPointer turns null when Qt deletes the
// window, so an entry can outlast its window: window() then gives null and dismiss() just erases
// the entry.
std::map<const PrompterController*, QPointer<PrompterWindow>>& openWindows() {
    static std::map<const PrompterController*, QPointer<PrompterWindow>> windows;
    return windows;
}

QFrame* barDivider() {
    auto* line = new QFrame;
    line->setFixedSize(1, 22);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,80);"));
    return line;
}

// A row of exclusive choices drawn as one segmented control.
QWidget* segmented(const QStringList& titles, int width, QButtonGroup*& group, QObject* owner) {
    // The box has no parent yet, so the caller must put it into a layout, which then gives it one.
    // The group belongs to owner instead, not to the box.
    auto* box = new QWidget;
    box->setFixedWidth(width);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group = new QButtonGroup(owner);
    group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles[i]);
        button->setCheckable(true);
        // Without focus on a click, the keyboard stays with the window, where event() maps keys to
        // commands.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { color: white; background: rgba(255,255,255,30); border: none;"
            " padding: 3px 6px; } QPushButton:checked { background: rgba(255,255,255,90); }"));
        // The id is the index of the title, and callers turn it straight into an enum value or an
        // array index. The order of the titles therefore has to match theirs.
        group->addButton(button, i);
        row->addWidget(button);
    }
    return box;
}

}  // namespace

// --- full-screen page -----------------------------------------------------------------------

PrompterFullScreenView::PrompterFullScreenView(PrompterController& controller, bool reduceMotion,
                                               QWidget* parent)
    : QWidget(parent),
      m_controller(&controller),
      m_reduceMotion(reduceMotion),
      m_transition([this] { update(); }) {
    // Without tracking, Qt reports movement only while a mouse button is held, and a hidden bar
    // would not come back when the pointer moves.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(2000);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        m_barVisible = false;
        if (m_bar != nullptr) {
            m_bar->hide();
        }
    });

    // The glyph, the note and the bar have to exist before syncBar() below, because it ends in
    // place(), which uses all three without a null check.
    m_glyph = new PrompterStatusGlyph(controller, 22, this);
    m_note = new PrompterNoteLine(controller, false, this);
    buildBar();
    // Hands over the screen the controller already has, since changed reports only later ones.
    m_transition.follow(controller.screen(), m_reduceMotion);
    connect(&controller, &PrompterController::changed, this,
            [this](PrompterController::Property property) { controllerChanged(property); });
    syncBar();
}

// The transition takes the new screen before update(), so the next paint already has its entrance
// state. The repaint is asked for whatever the property, including those without a branch here.
void PrompterFullScreenView::controllerChanged(PrompterController::Property property) {
    if (!m_controller) {
        return;
    }
    if (property == PrompterController::Property::screen) {
        m_transition.follow(m_controller->screen(), m_reduceMotion);
        m_glyph->setStatus(m_controller->screen().status);
    }
    if (property == PrompterController::Property::settings ||
        property == PrompterController::Property::isPaused ||
        property == PrompterController::Property::readerVolume) {
        syncBar();
    }
    update();
}

// Built afresh for each paint, so it holds no state of its own. columnRect stays unset, which
// leaves the place to the camera side. Once the controller is gone, the screen and settings keep
// their defaults.
PrompterTextColumn PrompterFullScreenView::column() const {
    PrompterTextColumn column;
    if (m_controller) {
        column.screen = m_controller->screen();
        column.size = m_controller->fontSize();
        column.cameraSide = m_controller->settings().cameraSide;
        column.mirror = m_controller->settings().mirror;
    }
    column.canvas = size();
    m_transition.apply(column);
    return column;
}

void PrompterFullScreenView::buildBar() {
    PrompterController& controller = *m_controller;
    // The handlers hold this guarded pointer and not the reference: the window is deleted later
    // through the event loop, so a click could still arrive after the controller has gone, and
    // then does nothing.
    QPointer<PrompterController> owner(&controller);
    // Makes an action for one command, so a bar button takes the same path through perform() as
    // its key does.
    const auto perform = [owner](PrompterCommand command) {
        return [owner, command] {
            if (owner) {
                owner->perform(command);
            }
        };
    };
    m_bar = new QWidget(this);
    // The style sheet selects the bar by this name, which keeps the background and rounded corners
    // off its child widgets.
    m_bar->setObjectName(QStringLiteral("prompterBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(
        QStringLiteral("#prompterBar { background: rgba(255,255,255,31); border-radius: 22px; }"
                       " QLabel { color: white; }"));
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(18);
    const auto button = [&](const char* symbol, const char* help, std::function<void()> action) {
        auto* b = new PrompterBarButton(QString::fromLatin1(symbol), QString::fromUtf8(help), 16,
                                        std::move(action));
        row->addWidget(b);
        return b;
    };
    button("backward.end.fill", "Back to the top", perform(PrompterCommand::restart));
    button("chevron.left", "Previous line", perform(PrompterCommand::previous));
    m_pause = button("pause.fill", "Pause", perform(PrompterCommand::togglePause));
    button("chevron.right", "Next line", perform(PrompterCommand::next));
    row->addWidget(barDivider());

    m_patience =
        segmented({QStringLiteral("Quick"), QStringLiteral("Normal"), QStringLiteral("Patient")},
                  210, m_patienceGroup, this);
    m_patience->setToolTip(QStringLiteral("Patience"));
    row->addWidget(m_patience);
    // idClicked comes from clicks and not from setChecked(), so syncBar() can check a button
    // without setting the patience again. "Patient" has id 2 and is cast to the Patience of value
    // 2.
    connect(m_patienceGroup, &QButtonGroup::idClicked, this, [owner](int id) {
        if (owner && owner->host()) {
            owner->host()->setPatience(RehearsalDirector::Patience(id));
        }
    });
    // Left empty here; syncBar() fills it, since the controls in it depend on the settings.
    m_speedRow = new QHBoxLayout;
    m_speedRow->setSpacing(18);
    row->addLayout(m_speedRow);

    m_volume = new QWidget;
    m_volume->setToolTip(QStringLiteral("Reader volume"));
    auto* volumeRow = new QHBoxLayout(m_volume);
    volumeRow->setContentsMargins(0, 0, 0, 0);
    volumeRow->setSpacing(6);
    m_volumeSlider = new QSlider(Qt::Horizontal);
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setFixedWidth(110);
    m_volumeSlider->setFocusPolicy(Qt::NoFocus);
    // Both speaker buttons get an empty action, as they only mark the two ends of the slider.
    volumeRow->addWidget(new PrompterBarButton(QStringLiteral("speaker.fill"), QString(), 11, {}));
    volumeRow->addWidget(m_volumeSlider);
    volumeRow->addWidget(
        new PrompterBarButton(QStringLiteral("speaker.wave.3.fill"), QString(), 11, {}));
    row->addWidget(m_volume);
    // The slider counts whole percents and the controller a fraction. A value that already equals
    // the rounded volume is not written back: at volume 0.333 the slider stands at 33, and 33
    // leaves 0.333 alone instead of making it 0.33.
    connect(m_volumeSlider, &QSlider::valueChanged, this, [owner](int value) {
        if (owner && std::lround(owner->readerVolume() * 100) != value) {
            owner->setReaderVolume(value / 100.0);
        }
    });

    m_otherLines = button("text.bubble", "Hide the other parts' lines", [owner] {
        if (owner) {
            owner->setShowOtherPartsLines(!owner->settings().showOtherPartsLines);
        }
    });
    row->addWidget(barDivider());
    button("textformat.size.smaller", "Smaller", perform(PrompterCommand::smaller));
    button("textformat.size.larger", "Larger", perform(PrompterCommand::larger));
    button(PrompterSymbols::mirror, "Mirror", [owner] {
        if (owner) {
            owner->setMirror(!owner->settings().mirror);
        }
    });
    QWidget* camera =
        segmented({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")}, 170,
                  m_cameraGroup, this);
    camera->setToolTip(QStringLiteral("Camera side"));
    row->addWidget(camera);
    // "Right" has id 2 and picks allCameraSides[2]. syncBar() goes the other way with
    // int(cameraSide), so the titles, that array and the enum have to share one order.
    connect(m_cameraGroup, &QButtonGroup::idClicked, this, [owner](int id) {
        if (owner) {
            owner->setCameraSide(PrompterSettings::allCameraSides[std::size_t(id)]);
        }
    });
    // Only stops the controller; this handler does not touch the window itself.
    button("xmark", "Close (Esc)", [owner] {
        if (owner) {
            owner->stop();
        }
    });
    m_bar->adjustSize();
}

// Copies the controller's state into the widgets, never the other way. It ends in place() because
// showing, hiding or replacing parts changes the bar's width.
void PrompterFullScreenView::syncBar() {
    if (!m_controller) {
        return;
    }
    const PrompterSettings& settings = m_controller->settings();
    const bool paused = m_controller->isPaused();
    m_pause->setSymbol(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
                       paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_patience->setVisible(settings.advance == PrompterSettings::Advance::followVoice);
    if (m_controller->host()) {
        if (QAbstractButton* b = m_patienceGroup->button(int(m_controller->host()->patience()))) {
            b->setChecked(true);
        }
    }
    // The speed controls the settings offer, in their order.
    std::vector<PrompterSettings::SpeedControl> shown;
    // The row itself is the record of what is shown: each control carries its kind in a dynamic
    // property. Reading it back allows the comparison below, so the widgets are rebuilt only when
    // the offered controls change, not on each pause or volume step.
    for (int i = 0; i < m_speedRow->count(); ++i) {
        if (auto* control = qobject_cast<PrompterSpeedControl*>(m_speedRow->itemAt(i)->widget())) {
            // The stored number is int(control), so this test for 0 holds only while scrollSpeed
            // is the enum value 0.
            shown.push_back(control->property("vivevod.speedControl").value<int>() == 0
                                ? PrompterSettings::SpeedControl::scrollSpeed
                                : PrompterSettings::SpeedControl::readerSpeed);
        }
    }
    const auto wanted = settings.speedControls();
    if (shown != wanted) {
        // takeAt() hands the item over to the caller, and deleting an item does not delete its
        // widget, so both need a delete. On an empty row it returns null and ends the loop.
        while (QLayoutItem* item = m_speedRow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (auto control : wanted) {
            auto* widget = new PrompterSpeedControl(*m_controller, control, false);
            widget->setProperty("vivevod.speedControl", int(control));
            m_speedRow->addWidget(widget);
        }
    }
    m_volume->setVisible(settings.otherParts == PrompterSettings::OtherParts::vivevodReads);
    {
        // Keeps valueChanged from running the handler in buildBar(): a volume of 0.5 moves the
        // slider to 50 without a call back to the controller.
        const QSignalBlocker block(m_volumeSlider);
        m_volumeSlider->setValue(int(std::lround(m_controller->readerVolume() * 100)));
    }
    m_otherLines->setSymbol(QStringLiteral("text.bubble"),
                            settings.showOtherPartsLines
                                ? QStringLiteral("Hide the other parts' lines")
                                : QStringLiteral("Show the other parts' lines"));
    m_otherLines->setOpacity(settings.showOtherPartsLines ? 1.0 : 0.45);
    if (QAbstractButton* side = m_cameraGroup->button(int(settings.cameraSide))) {
        side->setChecked(true);
    }
    m_bar->adjustSize();
    place();
}

// The bar, note and glyph are in no layout, so this has to run after each change of the page's
// size, the bar's content or its visibility on a poke. In a page 1080 high with a bar of 50, the
// bar starts at 1080 - 36 - 50 = 994; the note ends at 982 above a visible bar, or at 1044 without
// one.
void PrompterFullScreenView::place() {
    const int margin = 36;
    m_bar->adjustSize();
    const QSize barSize = m_bar->sizeHint();
    const int barTop = height() - margin - barSize.height();
    m_bar->setGeometry((width() - barSize.width()) / 2, barTop, barSize.width(), barSize.height());
    m_note->adjustSize();
    const QSize noteSize = m_note->sizeHint();
    const int noteBottom = m_barVisible ? barTop - 12 : height() - margin;
    m_note->setGeometry((width() - noteSize.width()) / 2, noteBottom - noteSize.height(),
                        noteSize.width(), noteSize.height());
    m_glyph->move(width() - 28 - m_glyph->width(), 28);
}

// m_barVisible has to be set before place(), which reads it to lift the note above the bar.
// Starting a running timer begins its two seconds anew.
void PrompterFullScreenView::pokeBar() {
    m_barVisible = true;
    m_bar->show();
    m_hideTimer.start();
    place();
}

void PrompterFullScreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The page does not fill its own background, so this covers the whole area before the text is
    // drawn.
    painter.fillRect(rect(), Qt::black);
    column().paint(painter);
}

void PrompterFullScreenView::mouseMoveEvent(QMouseEvent* event) {
    pokeBar();
    QWidget::mouseMoveEvent(event);
}

void PrompterFullScreenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void PrompterFullScreenView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shows the bar at the start too, before the pointer has moved, and starts its first
    // countdown.
    pokeBar();
}

// --- window ---------------------------------------------------------------------------------

PrompterWindow::PrompterWindow(PrompterController& controller, QScreen* screen)
    : QWidget(nullptr, Qt::Window), m_controller(&controller) {
    // Closing only hides the window; tearDown() is what deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Prompter"));
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    // The window is placed on the chosen screen before it is shown, so full screen later starts
    // from there.
    if (screen != nullptr) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    // Without a host the window stays a plain black page and view() returns null.
    if (controller.host() != nullptr) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The first call returns the stored function and the second one runs it. The answer is
        // read once, so a later change of the desktop setting does not reach this window.
        m_view = new PrompterFullScreenView(controller, PrompterWindowController::reduceMotion()(),
                                            this);
        layout->addWidget(m_view);
    }
}

PrompterWindow::~PrompterWindow() = default;

void PrompterWindow::showOnScreen() {
    show();
    raise();
    activateWindow();
    setFocus();
    QPointer<PrompterWindow> self(this);
    // Full screen is asked for on a later turn of the event loop. By then the window may be
    // closing or already full screen, hence the checks.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_closing && !self->isFullScreen()) {
            self->showFullScreen();
        }
    });
}

bool PrompterWindow::event(QEvent* event) {
    // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes the
    // key arrive as a normal KeyPress instead of triggering a shortcut elsewhere. The command runs
    // only on the KeyPress, so one stroke does not perform it twice.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (const auto command = PrompterKeys::command(key->key(), key->modifiers())) {
            event->accept();
            if (event->type() == QEvent::KeyPress && m_controller) {
                m_controller->perform(*command);
            }
            return true;
        }
    }
    return QWidget::event(event);
}

void PrompterWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // Once closing has begun, windowIsKey stays as the teardown leaves it; a late activation
        // must not set it again.
        if (m_controller && !m_closing) {
            m_controller->windowIsKey = isActiveWindow();
        }
    } else if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool left = change->oldState().testFlag(Qt::WindowFullScreen) &&
                          !windowState().testFlag(Qt::WindowFullScreen);
        if (left) {
            // Leaving full screen, by any means, ends the prompter and closes its window.
            if (!m_closing) {
                // Set before stop(), so that a closeWindow() or state change that stop() brings
                // about does not stop the controller a second time.
                m_closing = true;
                if (m_controller) {
                    m_controller->stop();
                }
            }
            // Reached both when the user leaves full screen and when closeWindow() calls
            // showNormal().
            tearDown();
        }
    }
}

void PrompterWindow::closeEvent(QCloseEvent* event) {
    // A close after closeWindow() or after leaving full screen finds m_closing set and passes
    // through without another stop().
    if (!m_closing) {
        m_closing = true;
        if (m_controller) {
            m_controller->stop();
        }
    }
    QWidget::closeEvent(event);
}

void PrompterWindow::closeWindow() {
    // Has to come before showNormal(), or the state change would count as the user leaving full
    // screen and stop the controller.
    m_closing = true;
    if (m_controller) {
        m_controller->windowIsKey = false;
    }
    if (isFullScreen()) {
        showNormal();  // the state change tears the window down
    }
    // Covers a window that was not in full screen. If the state change has already done the work,
    // m_tornDown makes this call return at once.
    tearDown();
}

void PrompterWindow::tearDown() {
    if (m_tornDown) {
        return;
    }
    m_tornDown = true;
    if (m_controller) {
        m_controller->windowIsKey = false;
    }
    hide();
    // Deletion waits for the event loop because this can run inside the window's own
    // changeEvent(), which still uses the object.
    deleteLater();
}

// --- presenting -----------------------------------------------------------------------------

void PrompterWindowController::present(PrompterController& controller,
                                       std::optional<int> displayId) {
    // Removes an earlier window first, which keeps each controller to one full-screen window.
    dismiss(controller);
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = nullptr;
    // With two screens, index 1 picks the second, while 2 or -1 falls back to the primary screen.
    if (displayId && *displayId >= 0 && *displayId < screens.size()) {
        screen = screens[*displayId];
    } else {
        screen = QGuiApplication::primaryScreen();
        if (screen == nullptr && !screens.isEmpty()) {
            screen = screens.front();
        }
    }
    if (screen == nullptr) {
        return;
    }
    auto* window = new PrompterWindow(controller, screen);
    // Entered before it is shown, so that window() and dismiss() already find it during the show.
    // The map does not own the window, which has no parent and is freed by tearDown().
    openWindows()[&controller] = window;
    window->showOnScreen();
}

void PrompterWindowController::dismiss(PrompterController& controller) {
    auto& windows = openWindows();
    const auto found = windows.find(&controller);
    if (found == windows.end()) {
        return;
    }
    // The pointer is copied and the entry erased before closing, so a dismiss() called again
    // during closeWindow() finds nothing to do.
    QPointer<PrompterWindow> window = found->second;
    windows.erase(found);
    if (window) {
        window->closeWindow();
    }
}

PrompterWindow* PrompterWindowController::window(const PrompterController& controller) {
    const auto& windows = openWindows();
    const auto found = windows.find(&controller);
    return found == windows.end() ? nullptr : found->second.data();
}

void PrompterWindowController::presentForLayout(PrompterController& controller,
                                                std::optional<int> displayId) {
    // The window of the other layout goes first, so a change of layout does not leave both on
    // screen.
    if (controller.settings().layout == PrompterSettings::Layout::fullScreen) {
        PrompterFloatingWindow::dismiss(controller);
        present(controller, displayId);
    } else {
        dismiss(controller);
        PrompterFloatingWindow::present(controller, displayId);
    }
}

void PrompterWindowController::dismissAll(PrompterController& controller) {
    // Both kinds are dismissed without asking the settings, as the layout may have changed since
    // the window was presented.
    dismiss(controller);
    PrompterFloatingWindow::dismiss(controller);
}

std::function<bool()>& PrompterWindowController::reduceMotion() {
    // Kept as a replaceable function and returned by reference; a new one counts for windows built
    // afterwards.
    static std::function<bool()> reduce = [] {
        return DesktopAppearance::shared().prefersReducedMotion();
    };
    return reduce;
}

}  // namespace vivevod

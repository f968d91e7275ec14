/*
 * Shows a running prompter in a frameless panel that stays on top without asking for the focus: an
 * island, or an overlay the reader can drag and resize. present() takes the kind from the
 * settings, works out a frame and registers the panel under its controller; dismiss() drops the
 * entry and closes the panel. The controller holds the shared state: views point to it weakly,
 * refresh on its changed signal and send commands back. Since the panel has no focus, its keys
 * come from an event filter on the whole application. A line too long for the island is split into
 * chunks, which advance with the matched voice or on a timer.
 */
#include "prompter/PrompterFloatingWindow.h"

#include "LineAligner.h"
#include "prompter/PrompterControls.h"
#include "prompter/PrompterKeys.h"
#include "prompter/PrompterReadHost.h"
#include "prompter/PrompterWindow.h"
#include "prompter/PrompterWorkspaces.h"
#include "tableread/TableReadCommands.h"
#include "windowing/TextFieldKeys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSizeGrip>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <map>

namespace vivevod {

namespace {

using FloatingRegistry = std::map<const PrompterController*, QPointer<PrompterFloatingWindow>>;

// The controller's address serves as a key and is not dereferenced. A value turns null once its
// panel is deleted, but the entry stays until dismiss(), so a lookup can find an entry without a
// panel.
FloatingRegistry& floatingWindows() {
    static FloatingRegistry windows;
    return windows;
}

// Opacity is clamped because QColor takes alpha from 0 to 1.
QColor floatingWhite(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

// The Play menu's Prompter… closes a prompter that is showing.
QString closeHelp() {
    return QStringLiteral("Close (%1)")
        .arg(TableReadCommands::prompterShortcut().toString(QKeySequence::NativeText));
}

}  // namespace

// --- transport ------------------------------------------------------------------------------

PrompterTransport::PrompterTransport(PrompterController& controller, double size, QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The buttons' callbacks hold the controller weakly, so a click after it is gone does nothing.
    QPointer<PrompterController> owner(&controller);
    const auto perform = [owner](PrompterCommand command) {
        return [owner, command] {
            if (owner) {
                owner->perform(command);
            }
        };
    };
    row->addWidget(new PrompterBarButton(
        QStringLiteral("backward.end.fill"),
        QStringLiteral("Back to the top (%1)")
            .arg(PrompterKeys::backToTop().toString(QKeySequence::NativeText)),
        size, perform(PrompterCommand::restart)));
    row->addWidget(new PrompterBarButton(
        QStringLiteral("chevron.left"),
        QStringLiteral("Previous line (%1)")
            .arg(PrompterKeys::previousLine().toString(QKeySequence::NativeText)),
        size, perform(PrompterCommand::previous)));
    // Made without a tooltip: sync() below sets both symbol and text, since they depend on whether
    // the run is paused.
    auto* pause = new PrompterBarButton(QStringLiteral("pause.fill"), QString(), size,
                                        perform(PrompterCommand::togglePause));
    row->addWidget(pause);
    row->addWidget(
        new PrompterBarButton(QStringLiteral("chevron.right"),
                              QStringLiteral("Next line (%1)")
                                  .arg(PrompterKeys::nextLine().toString(QKeySequence::NativeText)),
                              size, perform(PrompterCommand::next)));
    // A missing controller counts as not paused. The button shows what a click will do, so a
    // paused run gets the play symbol.
    const auto sync = [this, pause] {
        const bool paused = m_controller && m_controller->isPaused();
        pause->setSymbol(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
                         (paused ? QStringLiteral("Resume (%1)") : QStringLiteral("Pause (%1)"))
                             .arg(PrompterKeys::pause().toString(QKeySequence::NativeText)));
    };
    // Called once by hand, as the signal reports later changes and not the present state.
    sync();
    connect(&controller, &PrompterController::changed, this, sync);
}

// --- island line ----------------------------------------------------------------------------

PrompterIslandLine::PrompterIslandLine(PrompterController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    // The line lies over the island view and lets mouse events through to what is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A new chunk of the same line fades in over 0.18 s, easing out.
    m_chunkChange.setStartValue(0.0);
    m_chunkChange.setEndValue(1.0);
    m_chunkChange.setDuration(180);
    m_chunkChange.setEasingCurve(QEasingCurve::OutQuad);
    // The animated value is not used here: paintEvent() reads it from the animation when it draws.
    connect(&m_chunkChange, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&controller, &PrompterController::changed, this, [this] { sync(); });
    // Whose turn it is and how far the voice has come are read from the host, so its changes
    // matter as much as the controller's. present() opens no panel without a host.
    if (PrompterReadHost* host = controller.host()) {
        connect(host, &PrompterReadHost::changed, this, [this] { sync(); });
    }
    sync();
}

PrompterIslandLine::~PrompterIslandLine() {
    // timedAdvance() waits under m_runs and uses members of this widget after each wait, so its
    // runs are ended before those members go.
    m_runs.end();
}

void PrompterIslandLine::setSize(double size) {
    if (m_size != size) {
        m_size = size;
        // Another font size moves the chunk boundaries. The index now valid is stored directly
        // instead of through followChunk(), so a reflow does not fade as if the text had advanced.
        restartTimed();
        m_chunkChange.stop();
        m_shownChunk = chunkIndex();
        update();
    }
}

bool PrompterIslandLine::isMyTurn() const {
    return m_controller && m_controller->host() &&
           m_controller->host()->rehearseState().kind == RehearsalDirector::State::Kind::mine;
}

bool PrompterIslandLine::followsVoice() const {
    // Listening alone is not enough: without a matched offset the line falls back to the timer. A
    // true result also guarantees that host and offset exist, which chunkIndex() and partsOf()
    // rely on when they dereference them.
    return m_controller && m_controller->screen().status == PrompterScreen::Status::listening &&
           m_controller->host() && m_controller->host()->matchedLineOffset().has_value();
}

std::vector<PrompterChunker::Chunk> PrompterIslandLine::chunks() const {
    // Computed afresh on each call from text, width and font size. An index is therefore
    // meaningful just for a list made with the same three values.
    return PrompterChunker::chunks(m_text, width(), m_size);
}

int PrompterIslandLine::chunkIndex() const {
    const auto list = chunks();
    // While another part is being read the first chunk stays up. Index 0 is also returned for an
    // empty list, so callers must check the list before using it.
    if (list.empty() || !isMyTurn()) {
        return 0;
    }
    if (followsVoice()) {
        const std::int64_t spoken = *m_controller->host()->matchedLineOffset();
        if (spoken < 0) {
            return 0;
        }
        // A chunk's end is exclusive. With ends 20, 41 and 60, offset 20 is no longer below the
        // first end and selects chunk 1; offset 60 is past them all and falls through to the last
        // chunk, 2.
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].end > spoken) {
                return int(i);
            }
        }
        return int(list.size()) - 1;
    }
    // The timed position can lie beyond the list when a wider row or smaller font leaves fewer
    // chunks.
    return std::min(m_timed, int(list.size()) - 1);
}

std::pair<QString, QString> PrompterIslandLine::shownParts() const {
    return partsOf(chunks(), chunkIndex());
}

std::pair<QString, QString> PrompterIslandLine::partsOf(
    const std::vector<PrompterChunker::Chunk>& list, int index) const {
    // The pair is the spoken part and the rest. Without chunks the whole text counts as the rest,
    // and paintChunk() elides it to fit.
    if (list.empty()) {
        return {QString(), m_text};
    }
    // The index is not checked here: callers pass one from chunkIndex() or one they have compared
    // with the list's size.
    const auto& chunk = list[std::size_t(index)];
    if (isMyTurn() && followsVoice()) {
        return PrompterChunker::split(chunk.text, chunk.start, chunk.end,
                                      m_controller->host()->matchedLineOffset());
    }
    return {QString(), chunk.text};
}

void PrompterIslandLine::sync() {
    if (!m_controller) {
        return;
    }
    const PrompterScreen& screen = m_controller->screen();
    const QString text = screen.current.value_or(QString());
    const bool mine = isMyTurn();
    // The timed position belongs to one line and one turn. It goes back to the first chunk when
    // the text or key changes, and when the reader's turn ends, so that the next turn starts from
    // the beginning.
    if (text != m_text || screen.currentKey != m_key || (m_wasMine && !mine)) {
        m_timed = 0;
    }
    if (screen.currentKey != m_key) {
        // Another line: it replaces the old one without a fade.
        m_chunkChange.stop();
        // -1 means no chunk has been shown yet for this line; followChunk() then records the new
        // index without starting a fade.
        m_shownChunk = -1;
    }
    // The new values are stored after the comparisons above, which need the old ones, and before
    // the calls below, which read them through chunks() and the run's key.
    m_text = text;
    m_key = screen.currentKey;
    m_wasMine = mine;
    restartTimed();
    followChunk();
    update();
}

void PrompterIslandLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width decides the chunks just as the font size does, so the same steps as in setSize()
    // apply, again without a fade.
    restartTimed();
    m_chunkChange.stop();
    m_shownChunk = chunkIndex();
}

void PrompterIslandLine::followChunk() {
    const int now = chunkIndex();
    if (m_shownChunk >= 0 && now != m_shownChunk) {
        m_chunkChange.stop();
        // The first call returns the query and the second runs it, so the desktop's wish for less
        // motion is read at each chunk change. With less motion the new chunk simply replaces the
        // old one.
        if (!PrompterWindowController::reduceMotion()()) {
            // The old index is kept for paintEvent(), which draws both chunks while the animation
            // runs.
            m_fromChunk = m_shownChunk;
            m_chunkChange.start();
        }
    }
    m_shownChunk = now;
}

void PrompterIslandLine::restartTimed() {
    // One run of the timed advance per line, turn, listening state and chunk count.
    const auto list = chunks();
    // For key "k", text "Hello there", no voice match, the reader's turn and three chunks this
    // gives "k|Hello there|0|1|3".
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(m_key.value_or(QString()), m_text)
                            .arg(followsVoice())
                            .arg(isMyTurn())
                            .arg(list.size());
    // sync() runs on every change signal. Without this check each of them would restart the wait
    // and a chunk could stay up far beyond its time.
    if (key == m_timedKey) {
        return;
    }
    m_timedKey = key;
    // The old coroutine holds its own reference to this flag, so it still reads true there after
    // the reset below and ends at its next check.
    if (m_timedTask) {
        *m_timedTask = true;
    }
    m_timedTask.reset();
    // The timer is for the reader's own turn when no voice leads and there is a second chunk to go
    // to.
    if (!isMyTurn() || followsVoice() || list.size() < 2) {
        return;
    }
    m_timedTask = std::make_shared<bool>(false);
    timedAdvance(m_timedTask);
}

// The flag is passed as a shared pointer by value, which keeps it alive in the coroutine after the
// widget has moved on to a newer run.
QCoro::Task<void> PrompterIslandLine::timedAdvance(std::shared_ptr<bool> cancelled) {
    while (!*cancelled && m_controller) {
        const auto list = chunks();
        const int at = m_timed;
        if (at >= int(list.size()) - 1) {
            co_return;
        }
        // Counting at least one word keeps a chunk without words from giving a reading time of
        // zero.
        const double words = double(
            std::max<std::size_t>(PrompterChunker::words(list[std::size_t(at)].text).size(), 1));
        double speed = std::clamp(m_controller->settings().wordsPerSecond, 0.5, 8.0);
        // The clamp already handles infinity, but NaN passes through it unchanged and is caught
        // here.
        if (!std::isfinite(speed) || speed <= 0) {
            speed = 2.5;
        }
        // Ten words at 2.5 words per second stay for 4 s. One word at 8 would take 0.125 s and is
        // held for 0.8 s; forty words at 0.5 would take 80 s and are cut to 20 s.
        const double dwell = std::clamp(words / speed, 0.8, 20.0);
        const bool waited = co_await PrompterController::pause(m_runs, m_controller->sleep, dwell);
        // The result of the wait is tested first: if the wait was broken off, the coroutine leaves
        // without touching the widget. A run replaced during the wait must not move the new line's
        // position either.
        if (!waited || *cancelled) {
            co_return;
        }
        // Stored before followChunk(), which derives the new index from it and starts the fade.
        m_timed = at + 1;
        followChunk();
        update();
    }
}

void PrompterIslandLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (m_controller && m_controller->settings().mirror) {
        // Shift and flip together map x to width - x: in a row 400 wide, a point at 10 is drawn at
        // 390, so the text stays inside the widget.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    const auto list = chunks();
    const int index = chunkIndex();
    // A reflow during the fade can leave the old index outside the new list or equal to the
    // current one. In those cases the current chunk is drawn alone at full opacity.
    if (m_chunkChange.state() != QAbstractAnimation::Stopped && m_fromChunk >= 0 &&
        m_fromChunk < int(list.size()) && m_fromChunk != index) {
        const double shown = std::clamp(m_chunkChange.currentValue().toDouble(), 0.0, 1.0);
        // The two opacities add up to one: a quarter of the way in value, the old chunk has 0.75
        // and the new one 0.25.
        paintChunk(painter, list, m_fromChunk, 1.0 - shown);
        paintChunk(painter, list, index, shown);
        return;
    }
    paintChunk(painter, list, index, 1.0);
}

void PrompterIslandLine::paintChunk(QPainter& painter,
                                    const std::vector<PrompterChunker::Chunk>& list, int index,
                                    double opacity) const {
    painter.save();
    painter.setOpacity(opacity);
    const bool hasNext = !list.empty() && index + 1 < int(list.size());
    // When another chunk follows, the main text shrinks to leave room for a preview under it. Size
    // 40 gives 31.2 with a preview of 16.8; size 20 would give 15.6 and 8.4, which the lower
    // limits raise to 20 and 11.
    const QFont main = PrompterSettings::font(hasNext ? std::max(m_size * 0.78, 20.0) : m_size);
    const QFontMetricsF metrics(main);
    double y = 0;
    const double total =
        metrics.height() +
        (hasNext ? QFontMetricsF(PrompterSettings::font(std::max(m_size * 0.42, 11.0))).height() + 2
                 : 0);
    // The block of one or two lines is centred. If the row is too low for it, it starts at the top
    // edge, so that the main line is cut last.
    y = std::max(0.0, (height() - total) / 2);
    const auto [spoken, rest] = partsOf(list, index);
    painter.setFont(main);
    const double baseline = y + metrics.ascent();
    double x = 0;
    // Words already spoken are dimmed, and the rest begins where they end, so the text stays in
    // place while the voice moves through it.
    if (!spoken.isEmpty()) {
        painter.setPen(floatingWhite(0.3));
        painter.drawText(QPointF(x, baseline), spoken);
        x += metrics.horizontalAdvance(spoken);
    }
    painter.setPen(Qt::white);
    painter.drawText(QPointF(x, baseline),
                     metrics.elidedText(rest, Qt::ElideRight, std::max(0.0, width() - x)));
    if (hasNext) {
        const QFont small = PrompterSettings::font(std::max(m_size * 0.42, 11.0));
        const QFontMetricsF smallMetrics(small);
        painter.setFont(small);
        painter.setPen(floatingWhite(0.45));
        painter.drawText(
            QPointF(0, y + metrics.height() + 2 + smallMetrics.ascent()),
            smallMetrics.elidedText(list[std::size_t(index + 1)].text, Qt::ElideRight, width()));
    }
    painter.restore();
}

// --- island ---------------------------------------------------------------------------------

double PrompterIslandView::lineSize(double rowHeight) {
    // std::clamp would hand NaN on, so a height that is not finite gets the smallest size.
    if (!std::isfinite(rowHeight)) {
        return 20;
    }
    // A row of 50 gives 29. A row of 28 gives 16, raised to 20, and a row of 80 gives 46, lowered
    // to 40.
    return std::clamp(std::round(rowHeight * 0.58), 20.0, 40.0);
}

PrompterIslandView::PrompterIslandView(PrompterController& controller,
                                       std::function<void(bool)> setHovered, QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_setHovered(std::move(setHovered)) {
    setAccessibleName(QStringLiteral("Prompter"));
    m_glyph = new PrompterStatusGlyph(controller, 12, this);
    m_line = new PrompterIslandLine(controller, this);
    m_controls = new QWidget(this);
    m_controlsRow = new QHBoxLayout(m_controls);
    m_controlsRow->setContentsMargins(12, 0, 12, 0);
    m_controlsRow->setSpacing(6);
    m_controls->hide();
    connect(&controller, &PrompterController::changed, this,
            [this](PrompterController::Property property) {
                if (property == PrompterController::Property::screen && m_controller) {
                    m_glyph->setStatus(m_controller->screen().status);
                }
                // Which speed controls the row holds depends on the settings, so it is rebuilt
                // instead of updated.
                if (property == PrompterController::Property::settings) {
                    syncControls();
                }
            });
    syncControls();
}

void PrompterIslandView::syncControls() {
    // takeAt() hands the item over to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted. For the stretch the widget is null, and deleting null does
    // nothing.
    while (QLayoutItem* item = m_controlsRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_controller) {
        return;
    }
    PrompterController& controller = *m_controller;
    // Created without a parent: adding it to the row makes it a child of m_controls.
    m_controlsRow->addWidget(new PrompterTransport(controller, 12));
    for (auto control : controller.settings().speedControls()) {
        m_controlsRow->addWidget(new PrompterSpeedControl(controller, control, true));
    }
    m_controlsRow->addWidget(new PrompterNoteLine(controller, true));
    m_controlsRow->addStretch();
    QPointer<PrompterController> owner(&controller);
    m_controlsRow->addWidget(
        new PrompterBarButton(QStringLiteral("xmark"), closeHelp(), 12, [owner] {
            if (owner) {
                owner->stop();
            }
        }));
}

void PrompterIslandView::setIsland(const std::optional<PrompterGeometry::Island>& island) {
    m_island = island;
    // The controls show just in the expanded island; with no island they are hidden here, and
    // place() hides the line and the glyph.
    m_controls->setVisible(island && island->expanded);
    place();
    update();
}

void PrompterIslandView::place() {
    if (!m_island) {
        m_line->hide();
        m_glyph->hide();
        return;
    }
    const double notchHeight = m_island->notchHeight;
    // The row gets what is left below the notch, less 54 for the controls when expanded. A height
    // of 120 with a notch of 32 leaves 34. While the panel is still growing the difference can be
    // negative, hence the lower limit of 0.
    const double rowHeight =
        std::max(0.0, height() - notchHeight - (m_island->expanded ? 54.0 : 0.0));
    m_line->show();
    // The glyph has a place in the row when there is no notch; otherwise it is hidden and the line
    // starts at the left margin.
    const bool glyphInRow = m_island->notchWidth <= 0 || notchHeight <= 0;
    m_glyph->setVisible(glyphInRow);
    int x = 14;
    const int top = int(notchHeight);
    if (glyphInRow) {
        m_glyph->move(x, top + int((rowHeight - m_glyph->height()) / 2));
        x += m_glyph->width() + 8;
    }
    m_line->setGeometry(x, top, std::max(0, width() - x - 14), int(rowHeight));
    // The size follows the row, so it comes after the geometry; the chunks then use the new width.
    m_line->setSize(lineSize(rowHeight));
    m_controls->setGeometry(0, top + int(rowHeight), width(), 54);
}

void PrompterIslandView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The expansion animation resizes the panel step by step, and each step lays the row out
    // again.
    place();
}

void PrompterIslandView::paintEvent(QPaintEvent*) {
    if (!m_island) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    const QRectF r = rect();
    const double radius = 22;
    // The top corners are square and the bottom ones round: each curve uses the corner itself as
    // control point and starts and ends 22 away from it.
    plate.moveTo(r.topLeft());
    plate.lineTo(r.topRight());
    plate.lineTo(r.right(), r.bottom() - radius);
    plate.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
    plate.lineTo(r.left() + radius, r.bottom());
    plate.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
    plate.closeSubpath();
    QColor black(Qt::black);
    black.setAlphaF(0.92f);
    painter.fillPath(plate, black);
}

void PrompterIslandView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Calling an empty std::function throws, so a view made without a callback ignores the
    // pointer.
    if (m_setHovered) {
        m_setHovered(true);
    }
}

void PrompterIslandView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (m_setHovered) {
        m_setHovered(false);
    }
}

// --- overlay --------------------------------------------------------------------------------

std::optional<QRectF> PrompterOverlayView::columnRect(const QSizeF& size) {
    // The margins are 18 on the left, right and top and 40 at the bottom. A panel of 320 by 120
    // leaves a column of 284 by 62.
    const double width = size.width() - 36;
    const double height = size.height() - 58;
    // No rectangle tells paintEvent() to draw the plate without text.
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 1 || height <= 1) {
        return std::nullopt;
    }
    return QRectF(18, 18, width, height);
}

PrompterOverlayView::PrompterOverlayView(PrompterController& controller, QWidget* parent)
    : QWidget(parent),
      m_controller(&controller),
      m_reduceMotion(PrompterWindowController::reduceMotion()()),
      m_transition([this] { update(); }) {
    // Gives the transition the current screen as its starting point, before the first change
    // arrives. The wish for less motion is read once here and kept for the life of the view.
    m_transition.follow(controller.screen(), m_reduceMotion);
    setAccessibleName(QStringLiteral("Prompter"));
    m_glyph = new PrompterStatusGlyph(controller, 14, this);
    m_note = new PrompterNoteLine(controller, true, this);
    buildToolbar();
    connect(&controller, &PrompterController::changed, this,
            [this](PrompterController::Property property) {
                if (property == PrompterController::Property::screen && m_controller) {
                    m_transition.follow(m_controller->screen(), m_reduceMotion);
                    m_glyph->setStatus(m_controller->screen().status);
                }
                if (property == PrompterController::Property::settings) {
                    // The settings decide whether there is a volume slider and which speed
                    // controls appear, so the toolbar is made anew. Deleting it takes its child
                    // widgets along, and place() follows as the width may differ.
                    delete m_toolbar;
                    buildToolbar();
                    place();
                }
                update();
            });
}

void PrompterOverlayView::buildToolbar() {
    // The controller is dereferenced without a check, so it must be alive: the callers are the
    // constructor and the handler of its own signal.
    PrompterController& controller = *m_controller;
    QPointer<PrompterController> owner(&controller);
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("prompterToolbar"));
    m_toolbar->setAttribute(Qt::WA_StyledBackground);
    // The background is tied to the object name, so it stays off the child widgets, while the
    // label colour applies to labels at any depth inside.
    m_toolbar->setStyleSheet(
        QStringLiteral("#prompterToolbar { background: rgba(255,255,255,31); border-radius: 14px; }"
                       " QLabel { color: white; }"));
    auto* row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(8);
    row->addWidget(new PrompterTransport(controller, 12));
    if (controller.settings().otherParts == PrompterSettings::OtherParts::vivevodReads) {
        auto* volume = new QSlider(Qt::Horizontal);
        volume->setRange(0, 100);
        volume->setFixedWidth(70);
        volume->setFocusPolicy(Qt::NoFocus);
        volume->setToolTip(QStringLiteral("Reader volume"));
        // Rounded because 0.29 * 100 falls just below 29 in floating point and would be cut to 28.
        // Set before the connection, so that showing the volume does not write it back.
        volume->setValue(int(std::lround(controller.readerVolume() * 100)));
        connect(volume, &QSlider::valueChanged, this, [owner](int value) {
            if (owner) {
                owner->setReaderVolume(value / 100.0);
            }
        });
        row->addWidget(volume);
    }
    for (auto control : controller.settings().speedControls()) {
        row->addWidget(new PrompterSpeedControl(controller, control, true));
    }
    const auto perform = [owner](PrompterCommand command) {
        return [owner, command] {
            if (owner) {
                owner->perform(command);
            }
        };
    };
    row->addWidget(new PrompterBarButton(QStringLiteral("textformat.size.smaller"),
                                         QStringLiteral("Smaller"), 12,
                                         perform(PrompterCommand::smaller)));
    row->addWidget(new PrompterBarButton(QStringLiteral("textformat.size.larger"),
                                         QStringLiteral("Larger"), 12,
                                         perform(PrompterCommand::larger)));
    row->addWidget(new PrompterBarButton(QString::fromLatin1(PrompterSymbols::mirror),
                                         QStringLiteral("Mirror"), 12, [owner] {
                                             if (owner) {
                                                 owner->setMirror(!owner->settings().mirror);
                                             }
                                         }));
    row->addWidget(new PrompterBarButton(QStringLiteral("xmark"), closeHelp(), 12, [owner] {
        if (owner) {
            owner->stop();
        }
    }));
    // A toolbar rebuilt while the pointer is over the panel stays visible.
    m_toolbar->setVisible(m_hovering);
}

PrompterTextColumn PrompterOverlayView::column() const {
    PrompterTextColumn column;
    if (m_controller) {
        column.screen = m_controller->screen();
        column.size = m_controller->fontSize();
        column.mirror = m_controller->settings().mirror;
    }
    column.canvas = size();
    column.cameraSide = PrompterSettings::CameraSide::center;
    column.columnRect = columnRect(size());
    // Applied last, as it works on a column that is already filled in.
    m_transition.apply(column);
    return column;
}

void PrompterOverlayView::setHovering(bool hovering) {
    m_hovering = hovering;
    m_toolbar->setVisible(hovering);
    // The note line sits lower when the toolbar is hidden, so both are placed again.
    place();
}

void PrompterOverlayView::place() {
    m_toolbar->adjustSize();
    const QSize bar = m_toolbar->sizeHint();
    // Stacked from the bottom upwards. At height 200 with a toolbar of 30, the toolbar spans 162
    // to 192 and the note ends at 156; without the toolbar the note ends at 192.
    int bottom = height() - 8;
    if (m_hovering) {
        m_toolbar->setGeometry((width() - bar.width()) / 2, bottom - bar.height(), bar.width(),
                               bar.height());
        bottom -= bar.height() + 6;
    }
    m_note->adjustSize();
    const QSize note = m_note->sizeHint();
    m_note->setGeometry((width() - note.width()) / 2, bottom - note.height(), note.width(),
                        note.height());
    m_glyph->move(width() - 10 - m_glyph->width(), 10);
}

void PrompterOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor black(Qt::black);
    black.setAlphaF(0.85f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(black);
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
    const PrompterTextColumn text = column();
    if (text.columnRect) {
        text.paint(painter);
    }
}

void PrompterOverlayView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void PrompterOverlayView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void PrompterOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// --- floating panel -------------------------------------------------------------------------

std::optional<PrompterCommand> PrompterFloatingWindow::command(int key,
                                                               Qt::KeyboardModifiers modifiers) {
    // The keypad modifier is masked out, so Enter on the keypad matches too. The comparisons below
    // are exact: a further modifier such as Shift makes it a different chord.
    const Qt::KeyboardModifiers chord =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Back to the top and pause take chords no menu has: Ctrl+Alt+Space is the Play menu's Play,
    // Ctrl+Alt+P its Read Scene Aloud, and its Prompter… closes the prompter.
    if (chord == (Qt::ControlModifier | Qt::AltModifier) &&
        (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        return PrompterCommand::restart;
    }
    if (chord == Qt::ControlModifier && key == Qt::Key_Period) {
        return PrompterCommand::togglePause;
    }
    // Lines take Alt with Page Up and Page Down, speed Alt with Up and Down: Ctrl+Alt with the
    // arrows belongs to the desktop's workspaces, Alt with Left and Right to Back and Forward.
    if (chord == Qt::AltModifier) {
        switch (key) {
            case Qt::Key_PageUp:
                return PrompterCommand::previous;
            case Qt::Key_PageDown:
                return PrompterCommand::next;
            case Qt::Key_Up:
            case Qt::Key_Down:
                // For these two keys the chord is settled here, and the choice of command is left
                // to the shared key table.
                return PrompterKeys::command(key, modifiers);
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QRectF> PrompterFloatingWindow::targetFrame(PrompterController& controller, Kind kind,
                                                          QScreen* screen, bool expanded) {
    if (screen == nullptr) {
        return std::nullopt;
    }
    if (kind == Kind::island) {
        // The island is placed on the whole screen, the overlay within the area that panels and
        // docks leave free.
        const auto island = PrompterGeometry::island(screen->geometry(), expanded);
        return island ? std::optional(island->frame) : std::nullopt;
    }
    std::optional<QRectF> remembered;
    if (PrompterReadHost* host = controller.host()) {
        // The overlay's last frame is stored per project.
        remembered = host->voiceDefaults().loadPrompterOverlayFrame(host->projectId());
    }
    std::vector<QRectF> displays;
    for (QScreen* each : QGuiApplication::screens()) {
        displays.push_back(each->availableGeometry());
    }
    return PrompterGeometry::overlayFrame(remembered, QRectF(screen->availableGeometry()),
                                          displays);
}

PrompterFloatingWindow::PrompterFloatingWindow(PrompterController& controller, Kind kind,
                                               std::optional<int> displayId, const QRectF& frame)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_controller(&controller),
      m_kind(kind),
      m_displayId(displayId) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // On X11 the island is announced to the window manager as a dock; the overlay remains a tool
    // window.
    setAttribute(Qt::WA_X11NetWmWindowTypeDock, kind == Kind::island);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Prompter"));
    setMinimumSize(kind == Kind::overlay ? QSize(320, 120) : QSize(160, 28));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The hover callback holds the panel weakly, so it does nothing once the panel is gone.
    QPointer<PrompterFloatingWindow> self(this);
    if (kind == Kind::island) {
        auto* view = new PrompterIslandView(controller, [self](bool hovered) {
            if (self) {
                self->setExpanded(hovered);
            }
        });
        QScreen* screen = PrompterGeometry::screen(displayId);
        // Starts collapsed, matching the collapsed frame that present() asks for.
        m_island =
            screen != nullptr ? PrompterGeometry::island(screen->geometry(), false) : std::nullopt;
        view->setIsland(m_island);
        m_content = view;
    } else {
        m_content = new PrompterOverlayView(controller);
        // A frameless window has no borders to pull, so this grip in the lower right corner
        // resizes the overlay.
        auto* grip = new QSizeGrip(this);
        grip->setFixedSize(14, 14);
        auto* corner = new QHBoxLayout;
        corner->addStretch();
        corner->addWidget(grip);
        layout->addWidget(m_content);
        layout->addLayout(corner);
        layout->setSpacing(0);
    }
    if (kind == Kind::island) {
        layout->addWidget(m_content);
    }
    // Set while the window is still hidden, so rememberOverlayFrame() does not take this first
    // placement for a move by the reader.
    setGeometry(frame.toRect());
    m_expansion.setDuration(160);
    m_expansion.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_expansion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setGeometry(value.toRect()); });
    // Key events go to whichever window has the focus, not to this one, so they are watched for
    // the whole application. closePanel() takes the filter off again.
    qApp->installEventFilter(this);
    for (QScreen* screen : QGuiApplication::screens()) {
        connect(screen, &QScreen::geometryChanged, this, &PrompterFloatingWindow::relayout);
    }
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        // The loop above covers the screens present at the start; one plugged in later needs its
        // own connection.
        connect(screen, &QScreen::geometryChanged, this, &PrompterFloatingWindow::relayout);
        relayout();
    });
    // Put off to the next turn of the event loop, when the removal has been dealt with.
    connect(qApp, &QGuiApplication::screenRemoved, this,
            [this] { QTimer::singleShot(0, this, &PrompterFloatingWindow::relayout); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &PrompterFloatingWindow::relayout);
}

void PrompterFloatingWindow::present(PrompterController& controller, std::optional<int> displayId) {
    // Closing the earlier panel first keeps it to one panel per controller, and also clears it
    // away when the layout is now full screen.
    dismiss(controller);
    const PrompterSettings::Layout layout = controller.settings().layout;
    if (layout == PrompterSettings::Layout::fullScreen || controller.host() == nullptr) {
        return;
    }
    const Kind kind =
        layout == PrompterSettings::Layout::dynamicIsland ? Kind::island : Kind::overlay;
    QScreen* screen = PrompterGeometry::screen(displayId);
    const auto frame = targetFrame(controller, kind, screen, false);
    if (!frame) {
        return;
    }
    // The window has no parent and the registry holds it weakly; it deletes itself through
    // closePanel().
    auto* window = new PrompterFloatingWindow(controller, kind, displayId, *frame);
    floatingWindows()[&controller] = window;
    window->show();
}

void PrompterFloatingWindow::dismiss(PrompterController& controller) {
    auto& windows = floatingWindows();
    const auto found = windows.find(&controller);
    if (found == windows.end()) {
        return;
    }
    // Copied before the erase, which destroys the map's own pointer. With the entry gone first, a
    // lookup during closePanel() no longer finds this panel.
    QPointer<PrompterFloatingWindow> window = found->second;
    windows.erase(found);
    if (window) {
        window->closePanel();
    }
}

PrompterFloatingWindow* PrompterFloatingWindow::window(const PrompterController& controller) {
    const auto& windows = floatingWindows();
    const auto found = windows.find(&controller);
    return found == windows.end() ? nullptr : found->second.data();
}

bool PrompterFloatingWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    // A filter on the application also sees events sent to native window objects; these are
    // skipped. Keys typed in a text field are left to that field.
    if ((press || event->type() == QEvent::ShortcutOverride) && !m_closing && m_controller &&
        watched->isWidgetType() && !TextFieldKeys::typedInTextField(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (const auto wanted = command(key->key(), key->modifiers())) {
            // Claimed before any menu shortcut of the same keys, performed on the press.
            event->accept();
            if (press) {
                m_controller->perform(*wanted);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PrompterFloatingWindow::relayout() {
    if (m_closing || !m_controller) {
        return;
    }
    QScreen* screen = PrompterGeometry::screen(m_displayId);
    const auto frame = targetFrame(*m_controller, m_kind, screen, m_expanded);
    // With no usable screen the panel is hidden but not closed, so the run goes on and a later
    // change of screens can lay it out again. Past this point the screen is not null.
    if (!frame) {
        m_island.reset();
        if (auto* view = qobject_cast<PrompterIslandView*>(m_content)) {
            view->setIsland(std::nullopt);
        }
        hide();
        return;
    }
    if (m_kind == Kind::overlay) {
        // The clamped frame serves as a test: if it equals the present one, the overlay still fits
        // and stays where the reader put it. Otherwise it moves to the target frame.
        const auto kept =
            PrompterGeometry::clamp(QRectF(geometry()), QRectF(screen->availableGeometry()));
        if (kept && *kept == QRectF(geometry())) {
            return;
        }
    } else {
        m_island = PrompterGeometry::island(screen->geometry(), m_expanded);
        if (auto* view = qobject_cast<PrompterIslandView*>(m_content)) {
            view->setIsland(m_island);
        }
    }
    // A running animation would overwrite the geometry set below at its next step.
    m_expansion.stop();
    if (!isVisible()) {
        show();
    }
    setGeometry(frame->toRect());
}

void PrompterFloatingWindow::setExpanded(bool expanded) {
    if (m_kind != Kind::island || m_closing || expanded == m_expanded) {
        return;
    }
    // Recorded before the screen is looked up, so that relayout() uses the right state even if no
    // screen is found now.
    m_expanded = expanded;
    QScreen* screen = PrompterGeometry::screen(m_displayId);
    if (screen == nullptr) {
        return;
    }
    const auto island = PrompterGeometry::island(screen->geometry(), expanded);
    if (!island) {
        return;
    }
    m_island = island;
    if (auto* view = qobject_cast<PrompterIslandView*>(m_content)) {
        // The view learns the new state before the frame changes, so the controls are present
        // while the island grows.
        view->setIsland(island);
    }
    // Grows or shrinks over 0.16 s; at once when the desktop asks for less motion.
    m_expansion.stop();
    if (PrompterWindowController::reduceMotion()() || !isVisible()) {
        setGeometry(island->frame.toRect());
        return;
    }
    // Starting from the present geometry lets an expansion that is interrupted halfway turn back
    // without a jump.
    m_expansion.setStartValue(geometry());
    m_expansion.setEndValue(island->frame.toRect());
    m_expansion.start();
}

void PrompterFloatingWindow::rememberOverlayFrame() {
    // A frame is saved for a visible overlay that is not closing, so placement before the first
    // show and events during closing do not replace the stored one.
    if (m_kind != Kind::overlay || m_closing || !m_controller || !isVisible()) {
        return;
    }
    if (PrompterReadHost* host = m_controller->host()) {
        host->voiceDefaults().savePrompterOverlayFrame(QRectF(geometry()), host->projectId());
    }
}

void PrompterFloatingWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    rememberOverlayFrame();
}

void PrompterFloatingWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rememberOverlayFrame();
}

void PrompterFloatingWindow::mousePressEvent(QMouseEvent* event) {
    // The distance from the window's corner to the pointer. A press at (500, 300) on a window at
    // (420, 260) gives (80, 40); moving the pointer to (510, 305) then puts the window at (430,
    // 265).
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void PrompterFloatingWindow::mouseMoveEvent(QMouseEvent* event) {
    // The overlay moves with the pointer dragged over its background.
    if (m_kind == Kind::overlay && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
    QWidget::mouseMoveEvent(event);
}

void PrompterFloatingWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Before the map, so that the window manager places it on every workspace from the start.
    PrompterWorkspaces::joinAll(this);
}

void PrompterFloatingWindow::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        // Set before stop(), so that if stopping leads back to this window, the controller is not
        // stopped a second time.
        m_closing = true;
        if (m_controller) {
            m_controller->stop();
        }
    }
    QWidget::closeEvent(event);
}

void PrompterFloatingWindow::closePanel() {
    if (m_kind == Kind::overlay && !m_closing) {
        // Must come before the flag and hide(): rememberOverlayFrame() saves nothing for a closing
        // or hidden window.
        rememberOverlayFrame();
    }
    m_closing = true;
    m_expansion.stop();
    // Taken off at once, since the object lives on until the event loop carries out the deletion
    // below.
    qApp->removeEventFilter(this);
    // Hidden instead of closed, so closeEvent() is not involved and the controller is not told to
    // stop.
    hide();
    // Deferred because the call may come from a handler of one of the panel's own buttons, which
    // must return before its widget is destroyed.
    deleteLater();
}

}  // namespace vivevod

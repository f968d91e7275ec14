/*
 * Draws the floating panel of a table read and turns its buttons, boxes, keys and drags into calls
 * on the TableReadController. State flows one way: the controller's changed signal leads to
 * refresh(), which reads the controller afresh and updates the status, banner, summary and
 * transport rows, then emits layoutChanged so that the panel can be placed again. Playback
 * position is the exception, since a ticker polls it while the phase is playing. Hover, focus, a
 * pin and the controller's state decide together whether the scrubber and transport show. Cost and
 * consent questions open as separate sheets, whose answers count only while the same question is
 * still pending. The controller is checked before use throughout, because the panel does not own
 * it.
 */
#include "tableread/TableReadFloatView.h"

#include "casting/CastingSheetModel.h"
#include "casting/CloudConsentSheet.h"
#include "platform/TableReadSignals.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "settings/SettingsCategory.h"
#include "settings/SettingsView.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadCostSheet.h"
#include "tableread/TableReadDisplay.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vivevod {
namespace {

// The elapsed time is polled four times a second, and only the playing phase makes a tick do any
// work.
constexpr int kFloatTickMilliseconds = 250;
// Vertical distance from press to release that moves the panel to the other edge. It must be
// exceeded: a release 120 pixels up changes nothing, 121 does.
constexpr double kMoveDistance = 120;
// Distance in any direction at which a press becomes a drag. Below it a release on the status area
// still counts as a click and toggles the pin.
constexpr double kDragStart = 12;

using Phase = TableReadSession::Phase;
using PhaseKind = TableReadSession::Phase::Kind;
using ActionKind = TableReadSession::Attention::Action::Kind;

QColor themeColor(const ThemeColor& colour) {
    return QColor(colour);
}

// Takes the colour by value, so the theme's own colour keeps its alpha.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// Makes an icon-only button, so the label goes to assistive tools and the help to the tooltip. It
// takes no focus: a click must leave the keyboard with the panel, whose keyPressEvent handles the
// shortcuts.
QToolButton* symbolButton(QStyle::StandardPixmap pixmap, const QString& label, const QString& help,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(pixmap));
    button->setAutoRaise(true);
    button->setAccessibleName(label);
    button->setToolTip(help);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A one-line label that cuts its text at the tail, with an ellipsis, to the width it gets.
class TailElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // A zero minimum width lets the layout squeeze the label below the length of its text. With
    // QLabel's own hint a long line of dialogue would set the smallest width of the whole header.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    // Only the painted string is changed. text() keeps the full line, which refreshStatus() relies
    // on when it copies it into the status area's tooltip.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect box = contentsRect();
        QString line = text();
        // A line break would start a second row in a label meant for one, so breaks become spaces
        // before the width is measured.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, box.width());
        style()->drawItemText(&painter, box, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

constexpr int kRingSize = 16;
// Each tick turns the arc by 30 degrees, so a full turn takes 12 ticks, or 600 milliseconds.
constexpr int kSpinMilliseconds = 50;

}  // namespace

// --- progress ring

TableReadProgressRing::TableReadProgressRing(QWidget* parent) : QWidget(parent) {
    setFixedSize(kRingSize, kRingSize);
    setAccessibleName(QStringLiteral("Progress"));
    m_spin.setInterval(kSpinMilliseconds);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // The remainder keeps the angle in [0, 360): 330 plus 30 comes back to 0.
        m_angle = std::fmod(m_angle + 30, 360);
        update();
    });
}

// Sets a share from 0 to 1, or no value for work of unknown length, which makes the ring spin.
void TableReadProgressRing::setValue(std::optional<double> value) {
    if (value) {
        // Clamping comes before the comparison, so 1.2 after 1.0 counts as unchanged and causes no
        // repaint.
        value = std::clamp(*value, 0.0, 1.0);
    }
    if (m_value != value) {
        m_value = value;
        update();
    }
    // Runs even when the value is unchanged, so that the reduced-motion setting is read again at
    // each call.
    follow();
}

// The one place that starts and stops the spin timer. It runs only while there is no value, the
// ring is visible and motion is not reduced; the show and hide handlers call here too, so a hidden
// ring costs no timer ticks. Under reduced motion the arc is still drawn, but stands still.
void TableReadProgressRing::follow() {
    const bool spins = !m_value && isVisible() && !TableReadDisplay::reducesMotion();
    // Starting an active QTimer would restart its interval, so frequent calls could keep putting
    // off the next step. Hence the check of isActive().
    if (spins && !m_spin.isActive()) {
        m_spin.start();
    } else if (!spins && m_spin.isActive()) {
        m_spin.stop();
    }
}

void TableReadProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    follow();
}

void TableReadProgressRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    follow();
}

void TableReadProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = ThemeStore::shared().current();
    const double pen = 2;
    // The ring is inset by the pen's width because the pen straddles the ellipse and would
    // otherwise be cut at the widget's edge.
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(themeColor(theme.secondaryText), 0.25), pen));
    painter.drawEllipse(ring);
    QPen arc(themeColor(theme.accent), pen);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Angles in sixteenths of a degree, counter-clockwise from three o'clock.
    if (m_value) {
        // A full value is drawn as a closed ellipse, and a value of 0 draws no arc at all, leaving
        // the faint track alone.
        if (*m_value >= 1) {
            painter.drawEllipse(ring);
        } else if (*m_value > 0) {
            // Starts at twelve o'clock and runs clockwise, which needs a negative span. A value of
            // 0.25 gives a start of 1440 and a span of -1440, the quarter from twelve to three.
            painter.drawArc(ring, 90 * 16, -int(std::lround(*m_value * 360 * 16)));
        }
    } else {
        // The spinning arc is 100 degrees long. Subtracting the growing angle from 90 moves its
        // start clockwise, the same way the measured arc fills.
        painter.drawArc(ring, int(std::lround((90 - m_angle) * 16)), -100 * 16);
    }
}

// --- scrubber

TableReadScrubber::TableReadScrubber(TableReadController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    // Without tracking, Qt sends move events only while a button is down, and the hover caption
    // would never appear.
    setMouseTracking(true);
    setFixedHeight(14);
    setMinimumWidth(120);
    setCursor(Qt::ArrowCursor);
}

// Repaints only on a real change, as the panel passes the position on every tick.
void TableReadScrubber::setElapsed(double elapsed) {
    if (m_elapsed != elapsed) {
        m_elapsed = elapsed;
        update();
    }
}

// An empty result stands for no controller or no active session; the painting then shows the bare
// track, and rowAt() finds nothing.
std::vector<TableReadSession::TimelineRow> TableReadScrubber::timeline() const {
    if (!m_controller || m_controller->activeSession() == nullptr) {
        return {};
    }
    return m_controller->activeSession()->timeline();
}

// Length of the timeline in seconds, taken from the end of its last row, so the rows must be in
// time order. The floor of 0.001 keeps the divisions by this value defined when the timeline is
// empty or has no length.
double TableReadScrubber::total(const std::vector<TableReadSession::TimelineRow>& timeline) {
    const double end = timeline.empty() ? 0 : timeline.back().end();
    return std::max(end, 0.001);
}

// Finds the row under a time, or the last row for a time at or past the end; null only for an
// empty timeline. The pointer points into the caller's vector and is valid only as long as that
// vector is alive and unchanged.
const TableReadSession::TimelineRow* TableReadScrubber::rowAt(
    double time, const std::vector<TableReadSession::TimelineRow>& timeline) {
    for (const TableReadSession::TimelineRow& row : timeline) {
        // The end is exclusive: with rows ending at 4 and 9 seconds, a time of 4 belongs to the
        // second.
        if (time < row.end()) {
            return &row;
        }
    }
    return timeline.empty() ? nullptr : &timeline.back();
}

std::optional<QString> TableReadScrubber::hoverCaption(
    double time, const std::vector<TableReadSession::TimelineRow>& timeline,
    const std::vector<TableReadSession::Line>& lines) {
    const TableReadSession::TimelineRow* row = rowAt(time, timeline);
    // A row can name no line, or one outside the given list, since the timeline and the lines are
    // fetched separately. Such a row has no caption.
    if (row == nullptr || row->line < 0 || row->line >= std::int64_t(lines.size())) {
        return std::nullopt;
    }
    const LineSegmenter::Segment& segment = lines[std::size_t(row->line)].segment;
    const QStringList pieces = segment.text().split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 5);
    const QString words = pieces.join(QLatin1Char(' '));
    if (segment.kind() == LineSegmenter::Kind::line) {
        return TableReadFloatView::capitalized(segment.character()) + QStringLiteral(": ") + words;
    }
    return words;
}

void TableReadScrubber::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = ThemeStore::shared().current();
    const QColor secondary = themeColor(theme.secondaryText);
    const std::vector<TableReadSession::TimelineRow> rows = timeline();
    // T is in seconds and W in pixels, so every time t lands at t / T * W. With 60 seconds on 300
    // pixels, second 15 is at pixel 75.
    const double T = total(rows);
    const double W = width();
    const double mid = height() / 2.0;
    const QRectF track(0, mid - 2, W, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(secondary, 0.25));
    painter.drawRoundedRect(track, 2, 2);
    // The base track already stands for rows that are ready and not before the origin. The others
    // get a second translucent layer over it: unready rows an alpha of 0.18, rows before the
    // origin 0.1, whether they are ready or not.
    for (const TableReadSession::TimelineRow& row : rows) {
        if (row.isReady && !row.isBeforeOrigin) {
            continue;
        }
        // Very short rows keep a width of one pixel, so they do not vanish in a long script.
        const double w = std::max(row.duration / T * W, 1.0);
        painter.setBrush(withAlpha(secondary, row.isBeforeOrigin ? 0.1 : 0.18));
        painter.drawRect(QRectF(row.start / T * W, mid - 2, w, 4));
    }
    // The cap matters because the elapsed time and the timeline come from separate reads; an
    // elapsed time beyond the total fills the track and no more.
    const double x = std::min(m_elapsed / T, 1.0) * W;
    if (x > 0) {
        painter.setBrush(themeColor(theme.accent));
        painter.drawRoundedRect(QRectF(0, mid - 2, x, 4), 2, 2);
    }
    // One branch of this conditional is a temporary vector, so the whole expression is one too.
    // Binding it to a const reference keeps it alive to the end of the function.
    const std::vector<TableReadSession::Line>& lines =
        m_controller ? m_controller->lines() : std::vector<TableReadSession::Line>();
    // Scene headings are marked last, so their ticks stay visible on top of the accent-coloured
    // played part. At 10 pixels they stand out above and below the 4-pixel track.
    painter.setBrush(withAlpha(themeColor(theme.chromeText), 0.55));
    for (const TableReadSession::TimelineRow& row : rows) {
        if (row.line >= 0 && row.line < std::int64_t(lines.size()) &&
            lines[std::size_t(row.line)].segment.kind() == LineSegmenter::Kind::heading) {
            painter.drawRect(QRectF(row.start / T * W, mid - 5, 1.5, 10));
        }
    }
}

void TableReadScrubber::mouseMoveEvent(QMouseEvent* event) {
    m_hoverX = event->position().x();
    const std::vector<TableReadSession::TimelineRow> rows = timeline();
    // Turns the pointer's pixel into seconds by its share of the width: pixel 150 of 300 in a
    // 60-second read is second 30. The width is taken as at least 1 to keep the division defined.
    const std::optional<QString> caption =
        hoverCaption(*m_hoverX / std::max(1, width()) * total(rows), rows,
                     m_controller ? m_controller->lines() : std::vector<TableReadSession::Line>());
    // An empty tooltip switches it off, so a place without a caption does not keep the previous
    // one.
    setToolTip(caption.value_or(QString()));
    update();
}

void TableReadScrubber::leaveEvent(QEvent* event) {
    m_hoverX.reset();
    setToolTip(QString());
    update();
    QWidget::leaveEvent(event);
}

void TableReadScrubber::mousePressEvent(QMouseEvent* event) {
    if (!m_controller || m_controller->activeSession() == nullptr ||
        event->button() != Qt::LeftButton) {
        return;
    }
    TableReadSession& session = *m_controller->activeSession();
    const std::vector<TableReadSession::TimelineRow> rows = session.timeline();
    const double t = event->position().x() / std::max(1, width()) * total(rows);
    // A click goes to the line under the pointer rather than to the exact second: the session is
    // told the line, not the time.
    if (const TableReadSession::TimelineRow* row = rowAt(t, rows)) {
        session.jumpToLine(row->line);
    }
}

// --- panel

TableReadFloatView::TableReadFloatView(TableReadController& controller, QWidget* parent)
    : QFrame(parent), m_controller(&controller) {
    setObjectName(QStringLiteral("tableReadFloat"));
    setAccessibleName(QStringLiteral("Table read"));
    // The panel takes focus by clicks only, and its buttons and boxes refuse focus, so the
    // shortcuts in keyPressEvent() keep reaching the panel after one of them is used.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setMinimumWidth(360);
    setMaximumWidth(640);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 8, 12, 8);
    m_layout->setSpacing(6);

    // Banner.
    m_banner = new QWidget(this);
    auto* bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->setSpacing(8);
    m_bannerIcon = new QLabel(m_banner);
    m_bannerMessage = new QLabel(m_banner);
    bannerLayout->addWidget(m_bannerIcon);
    bannerLayout->addWidget(m_bannerMessage);
    bannerLayout->addSpacing(4);
    bannerLayout->addStretch(1);
    // Left empty here; refreshBanner() fills it with one button for each action of the banner it
    // shows.
    m_bannerActions = new QHBoxLayout();
    m_bannerActions->setSpacing(6);
    bannerLayout->addLayout(m_bannerActions);
    m_layout->addWidget(m_banner);

    // Finished rehearsal.
    m_summary = new QWidget(this);
    m_summary->setAccessibleName(QStringLiteral("Rehearsal finished"));
    auto* summaryLayout = new QHBoxLayout(m_summary);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->setSpacing(8);
    auto* check = new QLabel(QStringLiteral("✓"), m_summary);
    m_summaryText = new QLabel(m_summary);
    summaryLayout->addWidget(check);
    summaryLayout->addWidget(m_summaryText);
    summaryLayout->addStretch(1);
    auto* again = new QPushButton(QStringLiteral("Again"), m_summary);
    m_summaryNext = new QPushButton(QStringLiteral("Next scene"), m_summary);
    auto* done = new QPushButton(QStringLiteral("Done"), m_summary);
    done->setDefault(true);
    for (QPushButton* button : {again, m_summaryNext, done}) {
        button->setFocusPolicy(Qt::NoFocus);
        summaryLayout->addWidget(button);
    }
    connect(again, &QPushButton::clicked, this, [this] {
        if (m_controller) {
            m_controller->rehearseAgain();
        }
    });
    connect(m_summaryNext, &QPushButton::clicked, this, [this] {
        if (m_controller) {
            m_controller->rehearseNextScene();
        }
    });
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_controller) {
            m_controller->endRun();
        }
    });
    m_layout->addWidget(m_summary);

    // Header.
    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(10);
    m_play =
        symbolButton(QStyle::SP_MediaPlay, QStringLiteral("Play"), QStringLiteral("Play"), header);
    // The button shows Play or Pause, but either way it asks for a toggle; refresh() changes its
    // face once the controller reports the new state.
    connect(m_play, &QToolButton::clicked, this, [this] {
        if (m_controller) {
            m_controller->togglePlayPause();
        }
    });
    // The status area: its whole rectangle pins the panel open, but for the speaker's button.
    m_statusArea = new QWidget(header);
    m_statusArea->setMinimumWidth(80);
    // The status area is a plain widget without a click signal, so eventFilter() watches its mouse
    // releases to toggle the pin.
    m_statusArea->installEventFilter(this);
    auto* statusLayout = new QHBoxLayout(m_statusArea);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    m_ring = new TableReadProgressRing(m_statusArea);
    // The ring and the status label let mouse events through to the status area beneath them.
    // Otherwise a click on the text would not be delivered to the widget that the filter watches.
    m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_speaker = new QToolButton(m_statusArea);
    m_speaker->setObjectName(QStringLiteral("tableReadSpeaker"));
    m_speaker->setAutoRaise(true);
    m_speaker->setFocusPolicy(Qt::NoFocus);
    m_speaker->setCursor(Qt::PointingHandCursor);
    QFont speakerFont = m_speaker->font();
    speakerFont.setWeight(QFont::DemiBold);
    m_speaker->setFont(speakerFont);
    connect(m_speaker, &QToolButton::clicked, this, [this] {
        // The line is read at the time of the click, so the button recasts whoever is speaking
        // then.
        if (m_controller && m_controller->currentLine()) {
            recast(*m_controller->currentLine());
        }
    });
    m_status = new TailElidedLabel(m_statusArea);
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);
    statusLayout->addWidget(m_ring);
    statusLayout->addWidget(m_speaker);
    // The stretch gives the status label the space left over, within which it elides its text.
    statusLayout->addWidget(m_status, 1);
    m_mic = new QLabel(QStringLiteral("●"), header);
    m_mic->setAccessibleName(QStringLiteral("Listening"));
    m_mic->setToolTip(QStringLiteral("Listening on this computer"));
    m_elapsedLabel = new QLabel(header);
    m_menuButton = new QToolButton(header);
    m_menuButton->setText(QStringLiteral("⋯"));
    m_menuButton->setAccessibleName(QStringLiteral("More"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    // The popup mode opens the menu on a plain press, and the style below hides the arrow that Qt
    // would add to a button with a menu.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_menu = new QMenu(m_menuButton);
    m_menuButton->setMenu(m_menu);
    // The menu depends on the current line, the session and the credits, so it is built anew each
    // time it opens instead of being kept up to date.
    connect(m_menu, &QMenu::aboutToShow, this, &TableReadFloatView::rebuildMenu);
    m_close = symbolButton(QStyle::SP_TitleBarCloseButton, QStringLiteral("Close table read"),
                           QStringLiteral("Close (Esc when the float has focus)"), header);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_controller) {
            m_controller->endRun();
        }
    });
    headerLayout->addWidget(m_play);
    headerLayout->addWidget(m_statusArea, 1);
    headerLayout->addWidget(m_mic);
    headerLayout->addWidget(m_elapsedLabel);
    headerLayout->addWidget(m_menuButton);
    headerLayout->addWidget(m_close);
    m_layout->addWidget(header);

    // Scrubber and transport.
    m_scrubber = new TableReadScrubber(controller, this);
    m_layout->addWidget(m_scrubber);
    m_transport = new QWidget(this);
    auto* transportLayout = new QHBoxLayout(m_transport);
    transportLayout->setContentsMargins(0, 0, 0, 0);
    transportLayout->setSpacing(14);
    struct Item {
        QStyle::StandardPixmap pixmap;
        const char* label;
        const char* help;
    };
    // The order counts: the connections below address the buttons by position, 0 and 3 for scenes,
    // 1 and 2 for lines.
    const Item items[] = {
        {QStyle::SP_MediaSkipBackward, "Previous scene", "Previous scene (⇧←)"},
        {QStyle::SP_MediaSeekBackward, "Previous line", "Previous line (←)"},
        {QStyle::SP_MediaSeekForward, "Next line", "Next line (→)"},
        {QStyle::SP_MediaSkipForward, "Next scene", "Next scene (⇧→)"},
    };
    for (const Item& item : items) {
        // The help texts hold arrows outside ASCII, so the narrow literals are decoded as UTF-8.
        QToolButton* button = symbolButton(item.pixmap, QString::fromUtf8(item.label),
                                           QString::fromUtf8(item.help), m_transport);
        m_transportButtons.push_back(button);
        transportLayout->addWidget(button);
    }
    connect(m_transportButtons[0], &QToolButton::clicked, this, [this] { jumpScene(-1); });
    connect(m_transportButtons[1], &QToolButton::clicked, this, [this] {
        if (m_controller) {
            m_controller->stepBackward();
        }
    });
    connect(m_transportButtons[2], &QToolButton::clicked, this, [this] {
        if (m_controller) {
            m_controller->stepForward();
        }
    });
    connect(m_transportButtons[3], &QToolButton::clicked, this, [this] { jumpScene(1); });
    transportLayout->addStretch(1);
    m_narration = new QComboBox(m_transport);
    m_narration->setAccessibleName(QStringLiteral("Narration"));
    m_narration->setMaximumWidth(150);
    // Each entry carries its enum value as an int. The activated handler casts it back, and
    // refreshTransport() finds the entry by it, so neither depends on the order of the entries.
    m_narration->addItem(QStringLiteral("Full narration"), int(LineSegmenter::Narration::full));
    m_narration->addItem(QStringLiteral("Headings only"), int(LineSegmenter::Narration::headings));
    m_narration->addItem(QStringLiteral("Dialogue only"), int(LineSegmenter::Narration::none));
    // The activated signal comes from the user's choice and not from setCurrentIndex(). The
    // refresh can therefore set the boxes from the controller without sending the same value back
    // to it. The other two boxes rely on this as well.
    connect(m_narration, &QComboBox::activated, this, [this](int index) {
        if (m_controller) {
            m_controller->setNarration(
                LineSegmenter::Narration(m_narration->itemData(index).toInt()));
        }
    });
    m_patience = new QComboBox(m_transport);
    m_patience->setAccessibleName(QStringLiteral("Patience"));
    m_patience->setToolTip(
        QStringLiteral("How long to wait before moving on — no numbers, just a feel"));
    m_patience->addItem(QStringLiteral("Quick"), int(RehearsalDirector::Patience::quick));
    m_patience->addItem(QStringLiteral("Normal"), int(RehearsalDirector::Patience::normal));
    m_patience->addItem(QStringLiteral("Patient"), int(RehearsalDirector::Patience::patient));
    connect(m_patience, &QComboBox::activated, this, [this](int index) {
        if (m_controller) {
            m_controller->setPatience(
                RehearsalDirector::Patience(m_patience->itemData(index).toInt()));
        }
    });
    // Has no entries yet: refreshTransport() fills it, because the list depends on the current
    // pace.
    m_speed = new QComboBox(m_transport);
    m_speed->setAccessibleName(QStringLiteral("Speed"));
    m_speed->setToolTip(QStringLiteral("Playback speed — applied on the fly, nothing regenerates"));
    connect(m_speed, &QComboBox::activated, this, [this](int index) {
        if (m_controller) {
            m_controller->setPace(m_speed->itemData(index).toDouble());
        }
    });
    for (QComboBox* box : {m_narration, m_patience, m_speed}) {
        box->setFocusPolicy(Qt::NoFocus);
        transportLayout->addWidget(box);
    }
    m_layout->addWidget(m_transport);

    m_ticker.setInterval(kFloatTickMilliseconds);
    // The ticker runs for the panel's whole life. In the other phases the position is set when the
    // phase changes, so a tick does nothing.
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        if (m_controller && m_controller->phase().kind == PhaseKind::playing) {
            refreshElapsed();
        }
    });
    m_ticker.start();
    connect(&controller, &TableReadController::changed, this,
            [this](TableReadController::Property property) {
                using Property = TableReadController::Property;
                // A new scope starts from zero at once; the refresh() below writes the label from
                // this value, so the reset has to come first.
                if (property == Property::scope) {
                    m_elapsed = 0;
                    m_scrubber->setElapsed(0);
                }
                if (property == Property::phase) {
                    refreshElapsed();
                }
                if (property == Property::pendingCostSheet) {
                    presentCostSheet();
                } else if (property == Property::pendingConsent) {
                    presentConsentSheet();
                }
                // Runs for every property, whichever of the cases above applied, so a new property
                // needs no entry here to reach the panel.
                refresh();
            });
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] { refresh(); });
    // The changed signal tells only of later changes. What the controller already holds when the
    // panel is built, open questions included, has to be picked up by hand.
    refresh();
    presentCostSheet();
    presentConsentSheet();
}

namespace {

// Closes a sheet once the answer that withdrew its question has returned; the sheet's own
// buttons answer only the question it was opened for, so a late close leaves a newer one alone.
void closeSheetLater(QPointer<QDialog> sheet) {
    if (sheet) {
        // Deferred to the event loop, because the call can come from inside the sheet's own button
        // handler, and closing deletes the sheet. The sheet is also the timer's context, so Qt
        // drops the call if the sheet is destroyed first.
        QTimer::singleShot(0, sheet, [sheet] {
            if (sheet) {
                sheet->close();
            }
        });
    }
}

}  // namespace

TableReadFloatView::~TableReadFloatView() {
    // The sheets sit on the document window, which outlives the panel.
    closeSheetLater(m_costSheet.data());
    closeSheetLater(m_consentSheet.data());
}

// --- sheets

void TableReadFloatView::presentCostSheet() {
    // Runs whenever the pending cost question changes. If the open sheet already shows the
    // question with this id it stays; otherwise it is closed, and a new one opens if a question is
    // pending.
    if (m_costSheet && m_controller && m_controller->pendingCostSheet() &&
        m_controller->pendingCostSheet()->id == m_costSheet->model().id) {
        return;
    }
    closeSheetLater(m_costSheet.data());
    // Forgotten at once although it closes later, so the member refers only to the sheet of the
    // current question.
    m_costSheet.clear();
    if (!m_controller || !m_controller->pendingCostSheet() || window() == nullptr) {
        return;
    }
    // A sheet dismissed without its buttons (Escape, closing it) answers Cancel.
    QPointer<TableReadController> owner(m_controller);
    // The model belongs to the controller and may be replaced before the user answers. The
    // handlers below therefore keep a copy of its id rather than this reference.
    const TableReadCostSheetModel& model = *m_controller->pendingCostSheet();
    auto* sheet = new TableReadCostSheet(
        model,
        [owner, id = model.id] {
            // An answer counts only while its own question is pending. If question 7 has been
            // replaced by 8, a late close of the sheet for 7 does nothing instead of cancelling 8.
            if (owner && owner->pendingCostSheet() && owner->pendingCostSheet()->id == id) {
                owner->costSheetCancel();
            }
        },
        [owner, id = model.id] {
            if (owner && owner->pendingCostSheet() && owner->pendingCostSheet()->id == id) {
                owner->costSheetGenerate();
            }
        },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_costSheet = sheet;
    // open() returns at once and makes the sheet modal to its window; the answer arrives later
    // through the two handlers.
    sheet->open();
}

void TableReadFloatView::presentConsentSheet() {
    // Follows the same course as presentCostSheet(), but a consent question has no id here, so
    // whole models are compared to tell whether it is still the same one.
    if (m_consentSheet && m_controller && m_controller->pendingConsent() &&
        *m_controller->pendingConsent() == m_consentSheet->model()) {
        return;
    }
    closeSheetLater(m_consentSheet.data());
    m_consentSheet.clear();
    if (!m_controller || !m_controller->pendingConsent() || window() == nullptr) {
        return;
    }
    // A sheet dismissed without its buttons answers Decline.
    QPointer<TableReadController> owner(m_controller);
    const CloudConsentSheetModel& model = *m_controller->pendingConsent();
    auto* sheet = new CloudConsentSheet(
        model,
        [owner, asked = model] {
            // An empty optional equals no model, so this one comparison covers both a withdrawn
            // question and a replaced one.
            if (owner && owner->pendingConsent() == asked) {
                owner->declineCloudConsent();
            }
        },
        [owner, asked = model] {
            if (owner && owner->pendingConsent() == asked) {
                owner->confirmCloudConsent();
            }
        },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_consentSheet = sheet;
    sheet->open();
}

// --- derived values

std::optional<TableReadFloatView::Attention> TableReadFloatView::bannerAttention() const {
    // What the banner would say, whether or not it shows. The controller's attention goes before
    // the rehearsal note, which appears only when there is none.
    if (!m_controller) {
        return std::nullopt;
    }
    if (m_controller->attention()) {
        return m_controller->attention();
    }
    return m_controller->rehearseNote();
}

bool TableReadFloatView::isExpanded() const {
    // Decides whether the scrubber, the transport and the banner show. Each handler that changes
    // one of these three flags must call refresh() afterwards, since the rows are not updated by
    // themselves.
    if (m_hovering || m_pinnedOpen || m_focused) {
        return true;
    }
    // A banner above the level of a note opens the panel by itself. A note does not: it waits
    // until something else has opened the panel.
    if (const std::optional<Attention> banner = bannerAttention();
        banner && banner->level != Attention::Level::note) {
        return true;
    }
    return m_controller && m_controller->phase().kind == PhaseKind::preparing;
}

QString TableReadFloatView::scopePhrase() const {
    if (!m_controller || !m_controller->scope()) {
        return QStringLiteral("table read");
    }
    const TableReadScope& scope = *m_controller->scope();
    if (const auto* scene = std::get_if<TableReadScope::Scene>(&scope.value)) {
        // Scene indexes count from zero and the wording from one, so index 0 reads "scene 1". A
        // negative index is the part before the first scene.
        return scene->index < 0 ? QStringLiteral("opening")
                                : QStringLiteral("scene %1").arg(scene->index + 1);
    }
    if (std::holds_alternative<TableReadScope::From>(scope.value)) {
        return QStringLiteral("from here");
    }
    if (std::holds_alternative<TableReadScope::Range>(scope.value)) {
        return QStringLiteral("selection");
    }
    return QStringLiteral("whole script");
}

// Turns a script's capitals into a readable name: "DR. SMITH" becomes "Dr. Smith". Only the start
// or a space begins a new word, so "MARY-ANN" becomes "Mary-ann" and "2ND COP" becomes "2nd Cop".
QString TableReadFloatView::capitalized(const QString& name) {
    QString out = name.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (c.isLetter()) {
            if (start) {
                c = c.toUpper();
            }
            start = false;
        } else {
            // Runs for each character that is not a letter: a space lets the next letter be a
            // capital, while a digit, hyphen or apostrophe does not.
            start = c.isSpace();
        }
    }
    return out;
}

// The status in one string. While a line plays or is paused, refreshStatus() shows the speaker and
// the text in separate widgets and uses this joined form only as the accessible name.
QString TableReadFloatView::statusText() const {
    if (!m_controller) {
        return QString();
    }
    const Phase& phase = m_controller->phase();
    const std::optional<TableReadSession::Line>& line = m_controller->currentLine();
    switch (phase.kind) {
        case PhaseKind::preparing:
            return QStringLiteral("Preparing %1 · %2 of %3 lines")
                .arg(scopePhrase())
                .arg(phase.ready)
                .arg(phase.total);
        case PhaseKind::waiting:
            return QStringLiteral("Preparing line %1…").arg(phase.lineIndex + 1);
        case PhaseKind::playing:
        case PhaseKind::paused:
            if (line) {
                const QString speaker = line->segment.kind() == LineSegmenter::Kind::line
                                            ? capitalized(line->segment.character())
                                            : QStringLiteral("Narrator");
                return speaker + QStringLiteral("  ") + line->segment.text();
            }
            return phase.kind == PhaseKind::paused ? QStringLiteral("Paused") : scopePhrase();
        case PhaseKind::idle:
            break;
        case PhaseKind::finished:
            return QStringLiteral("Finished · ") + scopePhrase();
    }
    return scopePhrase();
}

QString TableReadFloatView::formattedDuration(double seconds) {
    // Rounding comes before the split into units, so 59.6 seconds gives "1:00" and never "0:60".
    const long long whole = std::llround(seconds);
    // The hour form begins at the rounded 3600: 3599.5 seconds already gives "1:00:00", and 3725
    // gives "1:02:05".
    if (whole < 3600) {
        return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
    }
    return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
}

QString TableReadFloatView::elapsedText() const {
    TableReadSession* session = m_controller ? m_controller->activeSession() : nullptr;
    if (session == nullptr) {
        return QStringLiteral("0:00 / 0:00");
    }
    const std::vector<TableReadSession::TimelineRow> rows = session->timeline();
    const double total = rows.empty() ? 0 : rows.back().end();
    // One row that is not ready makes the total an estimate, marked with a tilde: 75 seconds into
    // about 1830 reads "1:15 / ~30:30".
    const bool estimate =
        std::any_of(rows.begin(), rows.end(), [](const auto& row) { return !row.isReady; });
    return formattedDuration(m_elapsed) + QStringLiteral(" / ") +
           (estimate ? QStringLiteral("~") : QString()) + formattedDuration(total);
}

// The fixed speeds plus the current pace if it is not among them, in rising order, so the box can
// always show the pace in use. A pace of 1.1 lands between 1 and 1.25 and makes eight entries.
std::vector<double> TableReadFloatView::speedOptions(double pace) {
    std::vector<double> options{0.5, 0.75, 1, 1.25, 1.5, 1.75, 2};
    if (std::find(options.begin(), options.end(), pace) == options.end()) {
        options.push_back(pace);
        std::sort(options.begin(), options.end());
    }
    return options;
}

QString TableReadFloatView::speedLabel(double speed) {
    // The %g format drops trailing zeros, giving "0.5×", "1.25×" and "2×".
    return speed == 1 ? QStringLiteral("1×") : QString::asprintf("%g×", speed);
}

QString TableReadFloatView::actionTitle(const Attention::Action& action) {
    switch (action.kind) {
        case ActionKind::cast:
            // A cast action may name a character or leave it open, and its title follows.
            return action.character ? QStringLiteral("Cast ") + capitalized(*action.character) +
                                          QStringLiteral("…")
                                    : QStringLiteral("Cast…");
        case ActionKind::nextScene:
            // The one title that comes with the action itself instead of being fixed here.
            return action.label;
        case ActionKind::retryFailed:
            return QStringLiteral("Retry");
        case ActionKind::useOnDevice:
            return QStringLiteral("Use voices on this computer");
        case ActionKind::playWhatIsReady:
            return QStringLiteral("Play what's ready");
        case ActionKind::openSpokenContentSettings:
            return QStringLiteral("Open Voice settings");
        case ActionKind::pickAPart:
            return QStringLiteral("Pick a part…");
        case ActionKind::turnOnListening:
            return QStringLiteral("Turn on");
        case ActionKind::useManualCues:
            return QStringLiteral("Cue by hand");
        case ActionKind::readWholeScript:
            return QStringLiteral("Read the whole script");
    }
    return QString();
}

// --- actions

void TableReadFloatView::postCast(const std::optional<QString>& character) {
    // Casting and rehearsing are asked for through the shared signals, not done by the panel. The
    // signal carries a plain string, so a missing character goes out as an empty one.
    emit TableReadSignals::shared().castVoices(character.value_or(QString()));
}

void TableReadFloatView::postRehearse(const std::optional<QString>& character) {
    emit TableReadSignals::shared().rehearse(character.value_or(QString()));
}

void TableReadFloatView::recast(const TableReadSession::Line& line) {
    // Only dialogue has a character to recast; for headings and other narrated lines the request
    // names none.
    postCast(line.segment.kind() == LineSegmenter::Kind::line
                 ? std::optional<QString>(line.segment.character())
                 : std::nullopt);
}

void TableReadFloatView::perform(const Attention::Action& action) {
    // Carries out a banner button. Each kind handled here also needs a title in actionTitle(), or
    // its button would be blank.
    if (!m_controller) {
        return;
    }
    switch (action.kind) {
        case ActionKind::cast:
            postCast(action.character);
            break;
        case ActionKind::nextScene:
            m_controller->rehearseNextScene();
            break;
        case ActionKind::retryFailed:
            if (TableReadSession* session = m_controller->activeSession()) {
                session->retryFailed();
            }
            break;
        case ActionKind::useOnDevice:
            m_controller->fallBackToOnDevice();
            break;
        case ActionKind::playWhatIsReady:
            m_controller->resume();
            break;
        case ActionKind::openSpokenContentSettings:
            SettingsView::openAt(SettingsCategory::voice);
            break;
        case ActionKind::pickAPart:
            postRehearse(std::nullopt);
            break;
        case ActionKind::turnOnListening:
            m_controller->turnOnListening();
            break;
        case ActionKind::useManualCues:
            m_controller->useManualCues();
            break;
        case ActionKind::readWholeScript:
            // Widens the rehearsal to the whole script and keeps the part the user already has.
            m_controller->startRehearsal(TableReadScope::wholeScript(), m_controller->rehearseAs(),
                                         std::nullopt);
            break;
    }
}

void TableReadFloatView::jumpScene(int delta) {
    if (!m_controller || !m_controller->currentLine() || !m_controller->activeSession()) {
        return;
    }
    // Counts from the scene of the current line: in scene index 4, a delta of -1 asks for 3. The
    // result is not limited here, so the session gets the plain sum.
    m_controller->activeSession()->jumpToScene(m_controller->currentLine()->segment.sceneIndex() +
                                               delta);
}

void TableReadFloatView::refreshElapsed() {
    // Works out the elapsed time from the phase and hands it to the scrubber and the label
    // together, so the two never disagree. Without a session it is zero.
    TableReadSession* session = m_controller ? m_controller->activeSession() : nullptr;
    double elapsed = 0;
    if (session != nullptr) {
        switch (m_controller->phase().kind) {
            case PhaseKind::preparing:
            case PhaseKind::idle:
                break;
            case PhaseKind::finished: {
                const std::vector<TableReadSession::TimelineRow> rows = session->timeline();
                // A finished read shows its full length, so the bar ends up full even if the last
                // tick came a little earlier.
                elapsed = rows.empty() ? 0 : rows.back().end();
                break;
            }
            case PhaseKind::waiting:
            case PhaseKind::playing:
            case PhaseKind::paused:
                // The player knows only the time within its current entry; the session maps that
                // onto the whole timeline. Where either has no answer, zero stands in.
                elapsed =
                    session->timelinePosition(session->player().currentTimeInEntry().value_or(0))
                        .value_or(0);
                break;
        }
    }
    m_elapsed = elapsed;
    m_scrubber->setElapsed(elapsed);
    m_elapsedLabel->setText(elapsedText());
}

void TableReadFloatView::rebuildMenu() {
    // Clearing deletes the old actions, which the menu owns, so entries do not pile up from one
    // opening to the next.
    m_menu->clear();
    if (!m_controller) {
        return;
    }
    // The actions outlive this call, so they hold a guarded pointer and check it when triggered.
    QPointer<TableReadController> controller(m_controller);
    m_menu->addAction(QStringLiteral("Read Whole Script Aloud"), this, [controller] {
        if (controller) {
            controller->activate(TableReadScope::wholeScript());
        }
    });
    m_menu->addSeparator();
    // A copy, as the entries below are for the line that was current when the menu opened, even if
    // playback moves on.
    const std::optional<TableReadSession::Line> line = m_controller->currentLine();
    const bool dialogue = line && line->segment.kind() == LineSegmenter::Kind::line;
    if (dialogue) {
        const QString character = line->segment.character();
        m_menu->addAction(QStringLiteral("Recast ") + capitalized(character) + QStringLiteral("…"),
                          this, [this, character] { postCast(character); });
    }
    m_menu->addAction(QStringLiteral("Cast Voices…"), this, [this] { postCast(std::nullopt); });
    const std::optional<QString> rehearseCharacter =
        dialogue ? std::optional<QString>(line->segment.character()) : std::nullopt;
    m_menu->addAction(QStringLiteral("Rehearse this scene as…"), this,
                      [this, rehearseCharacter] { postRehearse(rehearseCharacter); });
    m_menu->addSeparator();
    using LineKind = TableReadSession::LineState::Kind;
    // Rerolling is offered for dialogue that the app speaks, and not for a line that failed or
    // still lacks a voice.
    if (dialogue && line->role == TableReadSession::Role::app &&
        line->state.kind != LineKind::failed && line->state.kind != LineKind::needsVoice) {
        // The element index is stored rather than the line, so the reroll hits the line shown at
        // opening.
        const qsizetype element = line->segment.elementIndex();
        m_menu->addAction(CastingSheetModel::rerollLineTitle(m_controller->creditsPerLine()), this,
                          [controller, element] {
                              if (controller) {
                                  controller->requestReroll(element);
                              }
                          });
    }
    const qsizetype ready = m_controller->readyLineCountInCurrentScene();
    QAction* regenerate = m_menu->addAction(
        CastingSheetModel::regenerateSceneTitle(ready, m_controller->creditsPerLine()), this,
        [controller] {
            if (controller) {
                controller->regenerateCurrentScene();
            }
        });
    // With no ready lines in the scene there is nothing to generate again; the entry stays in view
    // but disabled.
    regenerate->setEnabled(m_controller->activeSession() != nullptr && ready > 0);
    m_menu->addSeparator();
    QAction* save = m_menu->addAction(QStringLiteral("Save Read as Audio…"), this, [this] {
        // The callback is looked up when the entry is chosen, so it may be set after the panel is
        // built; without one the entry does nothing.
        if (onExport) {
            onExport();
        }
    });
    save->setEnabled(m_controller->activeSession() != nullptr);
    m_menu->addAction(QStringLiteral("Voice Settings…"), this,
                      [] { SettingsView::openAt(SettingsCategory::voice); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Close"), this, [controller] {
        if (controller) {
            controller->endRun();
        }
    });
}

// --- rows

void TableReadFloatView::refresh() {
    // Brings every row in line with the controller. The row methods called from here use the
    // controller without a check of their own, so this test has to stay in front of them.
    if (!m_controller) {
        return;
    }
    const bool running = m_controller->isRunning();
    m_play->setIcon(style()->standardIcon(running ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_play->setAccessibleName(running ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_play->setToolTip(m_play->accessibleName());
    refreshStatus();
    const bool listening = m_controller->isListeningForMine();
    m_mic->setVisible(listening);
    if (listening) {
        const Theme& theme = ThemeStore::shared().current();
        // Maps the activity onto an alpha that starts at 0.35, so the dot stays visible in
        // silence: 0 gives 0.35, 0.4 gives 0.61 and 1 gives full strength.
        const QColor light =
            withAlpha(themeColor(theme.accent), m_controller->micActivity() * 0.65 + 0.35);
        m_mic->setStyleSheet(QStringLiteral("color: %1;").arg(light.name(QColor::HexArgb)));
    }
    m_elapsedLabel->setText(elapsedText());
    refreshBanner();
    refreshSummary();
    const bool expanded = isExpanded();
    m_scrubber->setVisible(expanded);
    m_transport->setVisible(expanded);
    // A collapsed transport is left as it is. It catches up here on the next refresh that finds
    // the panel expanded.
    if (expanded) {
        refreshTransport();
    }
    // The size must be settled before layoutChanged goes out, so that a listener placing the panel
    // reads the new height.
    adjustSize();
    emit layoutChanged();
    update();
}

void TableReadFloatView::refreshStatus() {
    const Phase& phase = m_controller->phase();
    const std::optional<TableReadSession::Line>& line = m_controller->currentLine();
    const bool onLine =
        (phase.kind == PhaseKind::playing || phase.kind == PhaseKind::paused) && line.has_value();
    const Theme& theme = ThemeStore::shared().current();
    bool secondary = phase.kind == PhaseKind::idle || phase.kind == PhaseKind::finished;
    // The cast relies on the constructor, which gives the status area a QHBoxLayout.
    auto* layout = static_cast<QHBoxLayout*>(m_statusArea->layout());
    layout->setSpacing(onLine ? 6 : 8);
    if (phase.kind == PhaseKind::preparing) {
        // A read with no lines to prepare counts as complete, which also avoids dividing by zero.
        // With 3 of 12 lines ready the ring shows 0.25.
        m_ring->setValue(phase.total == 0 ? 1.0 : double(phase.ready) / double(phase.total));
    } else if (phase.kind == PhaseKind::waiting) {
        m_ring->setValue(std::nullopt);
    }
    // Hiding the ring also stops its spin through hideEvent(), so the value it held need not be
    // cleared.
    m_ring->setVisible(phase.kind == PhaseKind::preparing || phase.kind == PhaseKind::waiting);
    m_speaker->setVisible(onLine);
    if (onLine) {
        const bool dialogue = line->segment.kind() == LineSegmenter::Kind::line;
        const QString speaker =
            dialogue ? capitalized(line->segment.character()) : QStringLiteral("Narrator");
        m_speaker->setText(speaker);
        m_speaker->setToolTip(dialogue ? QStringLiteral("Recast ") + speaker + QStringLiteral("…")
                                       : QStringLiteral("Cast voices…"));
        m_status->setText(line->segment.text());
        secondary = true;
    } else {
        m_status->setText(statusText());
    }
    m_status->setStyleSheet(secondary
                                ? QStringLiteral("color: %1;")
                                      .arg(themeColor(theme.secondaryText).name(QColor::HexArgb))
                                : QString());
    m_statusArea->setToolTip(m_status->text());
    m_statusArea->setAccessibleName(statusText());
}

void TableReadFloatView::refreshBanner() {
    // A collapsed panel counts as having no banner, so a note disappears when the pointer leaves
    // and is built again on the next expansion.
    const std::optional<Attention> banner = isExpanded() ? bannerAttention() : std::nullopt;
    m_banner->setVisible(banner.has_value());
    // refresh() runs for every change of the controller, so the buttons are rebuilt only when the
    // banner differs from the one shown.
    if (banner == m_shownBanner) {
        return;
    }
    m_shownBanner = banner;
    while (QLayoutItem* item = m_bannerActions->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!banner) {
        return;
    }
    const Theme& theme = ThemeStore::shared().current();
    const bool note = banner->level == Attention::Level::note;
    m_bannerIcon->setText(banner->level == Attention::Level::required ? QStringLiteral("⬤")
                                                                      : QStringLiteral("◯"));
    m_bannerIcon->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(themeColor(note ? theme.secondaryText : theme.accent).name()));
    m_bannerMessage->setText(banner->message);
    for (const Attention::Action& action : banner->actions) {
        auto* button = new QPushButton(actionTitle(action), m_banner);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFlat(note);
        connect(button, &QPushButton::clicked, this, [this, action] { perform(action); });
        m_bannerActions->addWidget(button);
    }
}

void TableReadFloatView::refreshSummary() {
    const std::optional<RehearseSummary>& summary = m_controller->rehearseSummary();
    m_summary->setVisible(summary.has_value());
    if (summary) {
        m_summaryText->setText(summary->sceneLabel + QStringLiteral(" · ") +
                               formattedDuration(summary->duration));
        // The button for the next scene is there only when the summary says that one can follow.
        m_summaryNext->setVisible(summary->canNextScene);
    }
}

void TableReadFloatView::refreshTransport() {
    const int narration = m_narration->findData(int(m_controller->casting().narration));
    m_narration->setCurrentIndex(narration);
    // Patience matters only in a rehearsal and speed only outside one, so the two boxes take turns
    // in the same place.
    const bool rehearsing = m_controller->isRehearsing();
    m_patience->setVisible(rehearsing);
    m_speed->setVisible(!rehearsing);
    m_patience->setCurrentIndex(m_patience->findData(int(m_controller->patience())));
    const double pace = m_controller->casting().pace;
    const std::vector<double> options = speedOptions(pace);
    // Both tests are needed. Going from 1.1 to 1.25 drops the extra entry, which the count shows
    // (8 against 7). Going from 1.1 to 1.2 leaves the count at 8, and only the failed search shows
    // it.
    if (m_speed->count() != int(options.size()) || m_speed->findData(pace) < 0) {
        m_speed->clear();
        for (double option : options) {
            m_speed->addItem(speedLabel(option), option);
        }
    }
    m_speed->setCurrentIndex(m_speed->findData(pace));
}

// --- events

void TableReadFloatView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = ThemeStore::shared().current();
    // The half-pixel inset centres the one-pixel border on whole pixels, so it is drawn sharp and
    // not cut at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    // The glass: the panel colour over what lies beneath, with a soft edge.
    painter.fillPath(path, withAlpha(themeColor(theme.panelBackground), 0.92));
    painter.setPen(QPen(withAlpha(themeColor(theme.divider), 0.8), 1));
    painter.drawPath(path);
}

void TableReadFloatView::keyPressEvent(QKeyEvent* event) {
    if (!m_controller) {
        QFrame::keyPressEvent(event);
        return;
    }
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
        case Qt::Key_Space:
            m_controller->togglePlayPause();
            return;
        case Qt::Key_Escape:
            m_controller->endRun();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // In a rehearsal the key moves the director on and is used up even without a director.
            // Otherwise it is ignored, so Qt offers it to the parent widget.
            if (m_controller->isRehearsing()) {
                if (RehearsalDirector* director = m_controller->director()) {
                    director->advance();
                }
                return;
            }
            event->ignore();
            return;
        case Qt::Key_Left:
            // Holding an arrow key steps once: its repeats are swallowed here and do not reach the
            // parent either.
            if (event->isAutoRepeat()) {
                return;
            }
            if (shift) {
                jumpScene(-1);
            } else {
                m_controller->stepBackward();
            }
            return;
        case Qt::Key_Right:
            if (event->isAutoRepeat()) {
                return;
            }
            if (shift) {
                jumpScene(1);
            } else {
                m_controller->stepForward();
            }
            return;
        default:
            break;
    }
    QFrame::keyPressEvent(event);
}

// The guard saves a full refresh, with its new layout, when the state is already right.
void TableReadFloatView::setHovering(bool hovering) {
    if (m_hovering != hovering) {
        m_hovering = hovering;
        refresh();
    }
}

void TableReadFloatView::enterEvent(QEnterEvent* event) {
    // Qt sends no leave event to a parent when the pointer moves onto one of its children, so the
    // panel stays expanded while its buttons are in use.
    setHovering(true);
    QFrame::enterEvent(event);
}

void TableReadFloatView::leaveEvent(QEvent* event) {
    setHovering(false);
    QFrame::leaveEvent(event);
}

void TableReadFloatView::focusInEvent(QFocusEvent* event) {
    m_focused = true;
    refresh();
    QFrame::focusInEvent(event);
}

void TableReadFloatView::focusOutEvent(QFocusEvent* event) {
    m_focused = false;
    refresh();
    QFrame::focusOutEvent(event);
}

void TableReadFloatView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        // Global coordinates are needed because the panel itself may move during the drag, which
        // would shift local ones under the pointer.
        m_dragStart = event->globalPosition();
        m_dragging = false;
    }
    QFrame::mousePressEvent(event);
}

void TableReadFloatView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragStart && event->buttons().testFlag(Qt::LeftButton)) {
        const QPointF delta = event->globalPosition() - *m_dragStart;
        // Once begun, a drag stays one even if the pointer returns to its start. A move of 12
        // across and 5 down measures 13 and begins a drag.
        if (!m_dragging && std::hypot(delta.x(), delta.y()) >= kDragStart) {
            m_dragging = true;
        }
        if (m_dragging) {
            // Only the vertical part is kept, measured from the press; layoutChanged lets the
            // owner place the panel by it.
            m_dragOffset = delta.y();
            emit layoutChanged();
        }
    }
    QFrame::mouseMoveEvent(event);
}

void TableReadFloatView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragStart && event->button() == Qt::LeftButton) {
        // The distance and the drag flag are saved first, because the state is cleared before the
        // controller is called and its change can bring a refresh in the middle of this handler.
        const double moved = (event->globalPosition() - *m_dragStart).y();
        const bool dragged = m_dragging;
        m_dragStart.reset();
        m_dragging = false;
        m_dragOffset = 0;
        if (dragged && m_controller) {
            // Up is negative on screen: a release at -130 moves the panel to the top, +130 to the
            // bottom. At 40 it stays, and the cleared offset takes it back to its place.
            if (moved < -kMoveDistance) {
                m_controller->setFloatAtTop(true);
            } else if (moved > kMoveDistance) {
                m_controller->setFloatAtTop(false);
            }
        }
        emit layoutChanged();
    }
    QFrame::mouseReleaseEvent(event);
}

// Sees the releases on the status area before the widget does. A plain click toggles the pin and
// is used up; all other events pass on.
bool TableReadFloatView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_statusArea && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            setFocus(Qt::MouseFocusReason);
            if (m_dragging) {
                return false;  // the panel's release ends the drag
            }
            // The press had set this in the panel's own handler. As the release is swallowed
            // below, mouseReleaseEvent() will not run to clear it.
            m_dragStart.reset();
            m_pinnedOpen = !m_pinnedOpen;
            refresh();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace vivevod

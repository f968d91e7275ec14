/*
 * Shows a floating developer card near the bottom right corner of its area, with buttons that
 * stage prepared script edits through the document's assistant. The constructor builds the buttons
 * from scenarios(); a click goes through stageNamed() to stage(), which records a successful
 * proposal as a pending edit or reports the failure. Two user defaults decide whether the card
 * shows, and place() must run again whenever the area or the card changes size. The widget is
 * larger than the visible card by the room its shadow needs.
 */
#include "assistant/VevozEditTesterPanel.h"

#include "assistant/DocumentAssistant.h"
#include "assistant/PanelStyle.h"
#include "editor/view/SymbolPainter.h"
#include "platform/UserDefaults.h"
#include "renderkit/SoftShadow.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace vivevod {

namespace {

// The radius and offset are used twice, for the margins in the constructor and for the painting;
// if the two differed, the shadow could be cut off at the widget's edge.
constexpr double kShadowRadius = 6;
constexpr double kShadowOffset = 2;
constexpr double kShadowOpacity = 0.18;
constexpr double kCornerRadius = 8;
const QColor kHammerOrange(0xFF, 0x95, 0x00);

// The tester's two symbols of its own, drawn at `size` points: a hammer leaning right, and a
// plus in a rounded square.
QPixmap testerSymbol(const QString& name, const QColor& colour, int size) {
    // Twice the pixels at a device ratio of 2 keeps the drawing coordinates in points: size 12
    // gives 24 by 24 pixels, drawn on as 0 to 12. A name matching neither symbol yields a
    // transparent pixmap.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    if (name == QLatin1String("hammer.fill")) {
        // The origin moves to the centre so that the rotation turns the hammer about its middle.
        painter.translate(s / 2, s / 2);
        painter.rotate(40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(-s * 0.38, -s * 0.46, s * 0.76, s * 0.26), s * 0.06,
                                s * 0.06);
        // The handle starts at -0.24 s while the head ends at -0.20 s, an overlap that leaves no
        // gap between them.
        painter.drawRoundedRect(QRectF(-s * 0.07, -s * 0.24, s * 0.14, s * 0.7), s * 0.06,
                                s * 0.06);
    } else if (name == QLatin1String("plus.square")) {
        // The line grows with the symbol but stays at least 1 point wide: size 12 gives about
        // 1.09, and sizes below 11 give 1.
        QPen pen(colour, std::max(1.0, s / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8), s * 0.18, s * 0.18);
        painter.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.7));
        painter.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
    }
    // Ended by hand so that the painter has let go of the pixmap before it is returned.
    painter.end();
    return pixmap;
}

// Caption-sized text (the header) and the list's two sizes, in points.
constexpr double kCaptionPoints = 10;
constexpr double kSectionPoints = 9;
constexpr double kButtonPoints = 11;

void printFailure(const QString& line) {
    QApplication::beep();
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    // Flushed at once, since standard output may be buffered when it is not a terminal and the
    // line would then appear late.
    std::fflush(stdout);
}

}  // namespace

// Labels act as keys: stageNamed() and button() look samples up by them, so they have to stay
// unique. The section must be one of the three names the constructor goes through, or the sample
// gets no button. The deletions carry no new text.
const std::vector<VevozEditTesterPanel::Scenario>& VevozEditTesterPanel::scenarios() {
    static const std::vector<Scenario> all{
        {QStringLiteral("Replace"), QStringLiteral("Dialogue rewrite"), ScriptEditAction::replace,
         QStringLiteral("This is the strangest morning."),
         QStringLiteral("I haven't slept in three days.")},
        {QStringLiteral("Replace"), QStringLiteral("Action rewrite"), ScriptEditAction::replace,
         QStringLiteral("JANE sits at a corner table, sipping coffee."),
         QStringLiteral("JANE hunches over her laptop, eyes red from a sleepless night.")},
        {QStringLiteral("Insert"), QStringLiteral("After action"), ScriptEditAction::insertAfter,
         QStringLiteral("She closes the book."), QStringLiteral("Outside, rain begins to fall.")},
        {QStringLiteral("Insert"), QStringLiteral("Before scene"), ScriptEditAction::insertBefore,
         QStringLiteral("EXT. ROOFTOP - NIGHT"), QStringLiteral("FADE OUT.")},
        {QStringLiteral("Insert"), QStringLiteral("Multi-line dialogue"),
         ScriptEditAction::insertAfter, QStringLiteral("ALEX\nI told you we'd find it here."),
         QStringLiteral("ALEX\nFinally.\nAfter all this time.")},
        {QStringLiteral("Delete"), QStringLiteral("Strip transition"), ScriptEditAction::delete_,
         QStringLiteral("CUT TO:"), QString()},
        {QStringLiteral("Delete"), QStringLiteral("Strip parenthetical"), ScriptEditAction::delete_,
         QStringLiteral("(beat)"), QString()},
    };
    return all;
}

// One sample for each of the four actions: replace, insert after, insert before and delete. The
// texts must equal scenario labels exactly, because a name without a match is passed over
// silently.
const QStringList& VevozEditTesterPanel::batchLabels() {
    static const QStringList labels{QStringLiteral("Dialogue rewrite"),
                                    QStringLiteral("After action"), QStringLiteral("Before scene"),
                                    QStringLiteral("Strip transition")};
    return labels;
}

// The area is both the parent and the widget whose size the card follows. The defaults are held by
// reference and must outlive the panel.
VevozEditTesterPanel::VevozEditTesterPanel(DocumentAssistant& assistant, UserDefaults& defaults,
                                           QWidget* area)
    : QWidget(area),
      m_assistant(&assistant),
      m_defaults(defaults),
      m_shadowRoom(SoftShadow::margins(kShadowRadius, QPointF(0, kShadowOffset))),
      m_reportFailure(&printFailure) {
    setObjectName(QStringLiteral("vevozEditTester"));
    setAttribute(Qt::WA_TranslucentBackground);
    const QMargins room = m_shadowRoom.toMargins();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(room);
    column->setSpacing(0);
    // Ties the widget's size to the layout's hint, so hiding the list shrinks the card instead of
    // leaving an empty space.
    column->setSizeConstraint(QLayout::SetFixedSize);

    m_header = new QWidget(this);
    m_header->setFixedWidth(int(cardWidth));
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(10, 6, 10, 6);
    header->setSpacing(6);
    auto* hammer = new QLabel(m_header);
    hammer->setObjectName(QStringLiteral("hammer"));
    hammer->setPixmap(testerSymbol(QStringLiteral("hammer.fill"), kHammerOrange, 12));
    auto* title = new QLabel(tr("Vevoz Edit Tester"), m_header);
    title->setObjectName(QStringLiteral("testerTitle"));
    title->setFont(panelstyle::systemFont(kCaptionPoints, QFont::DemiBold));
    m_collapse = new QToolButton(m_header);
    m_collapse->setObjectName(QStringLiteral("testerCollapse"));
    m_collapse->setAutoRaise(true);
    // Clicking leaves the keyboard focus where it was, so the tester does not interrupt typing;
    // the sample buttons do the same.
    m_collapse->setFocusPolicy(Qt::NoFocus);
    m_collapse->setIconSize(QSize(10, 10));
    connect(m_collapse, &QToolButton::clicked, this, [this] { setCollapsed(!m_collapsed); });
    header->addWidget(hammer);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_collapse);
    column->addWidget(m_header);

    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("testerDivider"));
    m_divider->setFixedSize(int(cardWidth), 1);
    m_divider->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(m_divider);

    m_list = new QWidget(this);
    m_list->setFixedWidth(int(cardWidth));
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(8, 8, 8, 8);
    list->setSpacing(6);
    const auto addSection = [&](const QString& name, const QStringList& labels) {
        auto* section = new QVBoxLayout;
        section->setSpacing(3);
        section->addSpacing(4);
        auto* heading = new QLabel(name.toUpper(), m_list);
        heading->setObjectName(QStringLiteral("testerSection"));
        heading->setFont(panelstyle::systemFont(kSectionPoints, QFont::DemiBold));
        section->addWidget(heading);
        for (const QString& label : labels) {
            auto* button = new QPushButton(label, m_list);
            button->setObjectName(QStringLiteral("testerScenario"));
            button->setFlat(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setFont(panelstyle::systemFont(kButtonPoints));
            button->setIconSize(QSize(12, 12));
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // The label is captured by value, as the loop's reference is gone by the time of a
            // click.
            connect(button, &QPushButton::clicked, this, [this, label] { stageNamed(label); });
            section->addWidget(button);
            m_buttons.push_back(button);
        }
        list->addLayout(section);
    };
    // This list fixes the order of the sections. With the samples above it yields 2, 3 and 2
    // buttons, and the batch section adds an eighth.
    for (const QString& name :
         {QStringLiteral("Replace"), QStringLiteral("Insert"), QStringLiteral("Delete")}) {
        QStringList labels;
        for (const Scenario& scenario : scenarios()) {
            if (scenario.section == name) {
                labels << scenario.label;
            }
        }
        addSection(name, labels);
    }
    // stageNamed() compares against this very text to recognise the batch, so the two must change
    // together.
    addSection(QStringLiteral("Batch"), {QStringLiteral("All four kinds at once")});
    column->addWidget(m_list);

    // Needs the finished widgets: it styles the labels and buttons it finds and, through
    // setCollapsed(), sets the chevron and places the card.
    applyTheme();
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this,
            &VevozEditTesterPanel::applyTheme);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(devModeKey) || key == QLatin1String(showTesterKey)) {
            follow();
        }
    });
    // A child gets no resize event when its parent changes size, so the parent's events are
    // watched.
    area->installEventFilter(this);
    follow();
}

bool VevozEditTesterPanel::switchedOn() const {
    const QString show = QString::fromLatin1(showTesterKey);
    // A missing setting counts as on. With developer mode on, the tester shows until this key is
    // explicitly set to false.
    const bool showTester = m_defaults.objectForKey(show) ? m_defaults.boolForKey(show) : true;
    return m_defaults.boolForKey(QString::fromLatin1(devModeKey)) && showTester;
}

void VevozEditTesterPanel::follow() {
    const bool on = switchedOn();
    setVisible(on);
    if (on) {
        // Resizes of the area are ignored while the card is hidden, so its position may be stale
        // when it comes back.
        place();
        raise();
    }
}

void VevozEditTesterPanel::setCollapsed(bool collapsed) {
    m_collapsed = collapsed;
    m_divider->setVisible(!collapsed);
    m_list->setVisible(!collapsed);
    // The card's bottom edge stays put, so it opens upwards; hence the upward chevron while
    // collapsed.
    m_collapse->setIcon(SymbolPainter::icon(
        collapsed ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
        panelstyle::theme().chromeText, 10));
    m_collapse->setToolTip(collapsed ? tr("Show the samples") : tr("Hide the samples"));
    // Comes last because showing or hiding the list changes the height from which the position is
    // worked out.
    place();
}

QPushButton* VevozEditTesterPanel::button(const QString& label) const {
    for (QPushButton* button : m_buttons) {
        if (button->text() == label) {
            return button;
        }
    }
    return nullptr;
}

// The painted part of the widget, without the transparent border kept for the shadow.
QRectF VevozEditTesterPanel::cardRect() const {
    return QRectF(rect()).marginsRemoved(m_shadowRoom);
}

// Each name is looked up among the scenarios, whether it comes from one button or from the batch.
// A name that matches none stages nothing and reports nothing.
void VevozEditTesterPanel::stageNamed(const QString& label) {
    const QStringList labels =
        label == QLatin1String("All four kinds at once") ? batchLabels() : QStringList{label};
    // Each sample on its own: a refused one reports itself and the rest still run.
    for (const QString& name : labels) {
        for (const Scenario& scenario : scenarios()) {
            if (scenario.label == name) {
                stage(scenario.action, scenario.oldContent, scenario.newContent);
            }
        }
    }
}

void VevozEditTesterPanel::stage(ScriptEditAction action, const QString& oldContent,
                                 const QString& newContent) {
    if (!m_assistant || !m_assistant->session() || !m_assistant->proposals()) {
        return;  // no document behind the window: nothing, not even a beep
    }
    const ScriptEditChunk chunk{oldContent, newContent, false, action, std::nullopt};
    // The proposal and the pending edit share this id, which is what links the entry in the list
    // to the staged change.
    const QUuid id = QUuid::createUuid();
    const ScriptEditChunkOutcome outcome = m_assistant->proposals()->stage(chunk, id);
    // The pending edit is added after staging has succeeded, so a refused sample leaves no entry
    // behind.
    if (outcome.success) {
        m_assistant->pendingEdits().append(PendingScriptEdit{
            id, chunk, QStringLiteral("Dev tester"), outcome.message.value_or(QString()),
            QDateTime::currentDateTimeUtc()});
    } else if (m_reportFailure) {
        m_reportFailure(QStringLiteral("[VevozEditTester] stage failed: ") +
                        outcome.message.value_or(QString()));
    }
}

void VevozEditTesterPanel::applyTheme() {
    const Theme& theme = panelstyle::theme();
    const QColor text = theme.chromeText;
    const QColor secondary = theme.secondaryText;
    // Labels are told apart by object name. The hammer matches neither name and keeps its own
    // orange.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->objectName() == QLatin1String("testerTitle")) {
            label->setStyleSheet(
                QStringLiteral("color:%1;background:transparent;").arg(panelstyle::css(text)));
        } else if (label->objectName() == QLatin1String("testerSection")) {
            label->setStyleSheet(
                QStringLiteral("color:%1;background:transparent;").arg(panelstyle::css(secondary)));
        }
    }
    m_divider->setStyleSheet(QStringLiteral("#testerDivider{background:%1;}")
                                 .arg(panelstyle::css(QColor(theme.divider))));
    // The colour is baked into the pixels, so a theme change needs a newly drawn icon.
    const QIcon plus(testerSymbol(QStringLiteral("plus.square"), text, 12));
    for (QPushButton* button : m_buttons) {
        button->setIcon(plus);
        // Rest, hover and pressed use the same colour at rising opacity, 0.08, 0.16 and 0.24, so
        // they follow light and dark themes alike.
        button->setStyleSheet(
            QStringLiteral("QPushButton{text-align:left;padding:3px 6px;border:none;"
                           "border-radius:4px;background:%1;color:%2;}"
                           "QPushButton:hover{background:%3;}"
                           "QPushButton:pressed{background:%4;}")
                .arg(panelstyle::css(panelstyle::withAlpha(secondary, 0.08)), panelstyle::css(text),
                     panelstyle::css(panelstyle::withAlpha(secondary, 0.16)),
                     panelstyle::css(panelstyle::withAlpha(secondary, 0.24))));
    }
    // Passing the current value changes no state, but redraws the chevron in the new text colour
    // and places the card again in case the styles altered its size.
    setCollapsed(m_collapsed);
    update();
}

void VevozEditTesterPanel::place() {
    QWidget* area = parentWidget();
    if (!area) {
        return;
    }
    // The layout may not yet have reacted to a hidden or shown list, and the sums below need the
    // final width and height.
    adjustSize();
    const QMargins room = m_shadowRoom.toMargins();
    // The inset is measured to the card's edge, not the widget's, so the shadow room is taken off
    // first. If the area were 800 wide, the inset 12, the widget 300 and its right margin 8, x
    // would be 800 - 12 - 292 = 496, and the card would end at 788.
    move(area->width() - int(inset) - (width() - room.right()),
         area->height() - int(inset) - (height() - room.bottom()));
}

bool VevozEditTesterPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden()) {
        place();
    }
    // The event is passed on after placing, so the area still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void VevozEditTesterPanel::paintEvent(QPaintEvent*) {
    const Theme& theme = panelstyle::theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    QPainterPath shape;
    shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
    // Painted first, so that the fill covers the part of the shadow lying under the card.
    SoftShadow::paint(painter, shape, panelstyle::withAlpha(Qt::black, kShadowOpacity),
                      kShadowRadius, QPointF(0, kShadowOffset));
    // A thin material: the panel's colour, a little see-through.
    painter.fillPath(shape, panelstyle::withAlpha(theme.panelBackground, 0.92));
    QPen outline(panelstyle::withAlpha(theme.secondaryText, 0.3), 0.5);
    painter.setPen(outline);
    // No brush has been set, so this strokes the edge and leaves the fill as it is.
    painter.drawPath(shape);
}

}  // namespace vivevod

/*
 * Builds the popup that explains one flag: a severity pill with scene and speaker, four bars, an
 * optional nearest speaker and the ignore button. The constructor lays everything out once from
 * its own copy of the flag, and nothing is updated afterwards. Small private widgets paint the
 * pill, the bars and the arrows, drawing on the static helpers for wording, colour and bar length.
 * Pressing the button only runs the callback it was given, so closing the popup and recording the
 * dismissal are up to the caller.
 */
#include "embeddings/VoiceDriftPopoverView.h"

#include "embeddings/VoiceDriftMarkersView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vivevod {
namespace {

// The same hues as VoiceDriftMarkersView::severityColor(), which adds transparency: 0.584 * 255 is
// about 149, the green of the orange here. Change both together, or dot and pill will no longer
// match.
const QColor kYellow(255, 204, 0);
const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);

// Derived from the widget's palette, so muted text follows a light or dark theme.
QColor secondary(const QWidget* widget) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

QFont sized(const QWidget* widget, double points, QFont::Weight weight = QFont::Normal) {
    QFont font = widget->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// The parent must not be null, since its palette is read for the colour.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain QFrame line is drawn in the WindowText role, so that is the role to override.
    palette.setColor(QPalette::WindowText, secondary(parent).lighter(130));
    line->setPalette(palette);
    return line;
}

QColor severityBaseColor(VoiceDriftSeverity severity) {
    switch (severity) {
        case VoiceDriftSeverity::subtle:
            return kYellow;
        case VoiceDriftSeverity::moderate:
            return kOrange;
        case VoiceDriftSeverity::strong:
            return kRed;
    }
    // Reached only by a value outside the enumerators.
    return kYellow;
}

// "Subtle drift" and its siblings on a tinted, outlined capsule in the severity's colour.
class SeverityPill : public QWidget {
  public:
    SeverityPill(VoiceDriftSeverity severity, QWidget* parent)
        : QWidget(parent), m_severity(severity) {
        // Set on the widget itself so that sizeHint() measures with the font paintEvent() draws
        // in.
        setFont(sized(this, 11 * 0.85, QFont::DemiBold));
        // The wording is painted rather than held by a label, so assistive tools need it given
        // separately.
        setAccessibleName(VoiceDriftPopoverView::severityText(severity));
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(VoiceDriftPopoverView::severityText(m_severity)) + 14 + 2,
                metrics.height() + 4};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = severityBaseColor(m_severity);
        QColor fill = color;
        fill.setAlphaF(0.18f);
        // The half-pixel inset keeps the one-pixel outline, which is centred on the path, inside
        // the widget. A radius of half the height rounds the ends fully.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(color, 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(color);
        p.drawText(rect(), Qt::AlignCenter, VoiceDriftPopoverView::severityText(m_severity));
    }

  private:
    VoiceDriftSeverity m_severity;
};

// One axis: the label (140 wide), a bar filled to a third of the value, the value ("%.1f").
class AxisRow : public QWidget {
  public:
    AxisRow(QString label, double value, QWidget* parent)
        : QWidget(parent), m_label(std::move(label)), m_value(value) {
        setAccessibleName(m_label);
        setAccessibleDescription(valueText());
        setMinimumHeight(QFontMetrics(sized(this, 11 * 0.85)).height());
    }
    QString valueText() const { return QString::asprintf("%.1f", m_value); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor muted = secondary(this);
        // The label keeps to its 140 points: a font that would not fit is made smaller.
        QFont labelFont = sized(this, 11 * 0.85);
        p.setFont(labelFont);
        // Text 150 wide shrinks to about 142.5 and then 135.4, which fits. The step limit ends the
        // loop at a little over half the starting size even if the label is still too wide.
        for (int step = 0; step < 12 && p.fontMetrics().horizontalAdvance(m_label) > 136; ++step) {
            labelFont.setPointSizeF(labelFont.pointSizeF() * 0.95);
            p.setFont(labelFont);
        }
        p.setPen(muted);
        const QRectF labelRect(0, 0, 140, height());
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, m_label);
        const QRectF valueRect(width() - 28, 0, 28, height());
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPointSizeF(10 * 0.85);
        p.setFont(mono);
        p.drawText(valueRect, Qt::AlignRight | Qt::AlignVCenter, valueText());
        // The bar takes what the two text columns leave. In a row 252 wide it starts at 148 and
        // ends at 252 - 28 - 8 = 216, so it is 68 wide; a narrow row gives zero, not a negative
        // width.
        const double barLeft = labelRect.right() + 8;
        const double barWidth = std::max(0.0, valueRect.left() - 8 - barLeft);
        const QRectF track(barLeft, height() / 2.0 - 2, barWidth, 4);
        QColor trackColor = muted;
        trackColor.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(trackColor);
        p.drawRoundedRect(track, 2, 2);
        QColor fill = VoiceDriftPopoverView::axisColor(m_value);
        // axisColor() signals a value below its lowest threshold with an invalid colour.
        if (!fill.isValid()) {
            fill = muted;
        }
        // With a bar 68 wide, a value of 1.5 fills 34. Zero and negative values still show a stub
        // of 2.
        const double filled =
            std::max(2.0, barWidth * VoiceDriftPopoverView::axisFraction(m_value));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(track.left(), track.top(), filled, track.height()), 2, 2);
    }

  private:
    QString m_label;
    double m_value;
};

// Two arrows pointing opposite ways: the "sounds more like" symbol.
class SwapSymbol : public QWidget {
  public:
    explicit SwapSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(12, 12); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(secondary(this), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The upper arrow's head strokes meet at its right end; the lower arrow mirrors it, with
        // its head on the left.
        p.drawLine(QPointF(2, 4), QPointF(10, 4));
        p.drawLine(QPointF(8, 2), QPointF(10, 4));
        p.drawLine(QPointF(8, 6), QPointF(10, 4));
        p.drawLine(QPointF(2, 8.5), QPointF(10, 8.5));
        p.drawLine(QPointF(4, 6.5), QPointF(2, 8.5));
        p.drawLine(QPointF(4, 10.5), QPointF(2, 8.5));
    }
};

}  // namespace

// The pill uses this one source for its width, its painted text and its accessible name, so the
// three agree.
QString VoiceDriftPopoverView::severityText(VoiceDriftSeverity severity) {
    switch (severity) {
        case VoiceDriftSeverity::subtle:
            return QStringLiteral("Subtle drift");
        case VoiceDriftSeverity::moderate:
            return QStringLiteral("Moderate drift");
        case VoiceDriftSeverity::strong:
            return QStringLiteral("Strong drift");
    }
    return {};
}

// The thresholds are inclusive and must be tested from the highest down. The exact value decides,
// not the printed one: 2.46 is shown as "2.5" but is still orange.
QColor VoiceDriftPopoverView::axisColor(double value) {
    if (value >= 2.5) {
        return kRed;
    }
    if (value >= 2.0) {
        return kOrange;
    }
    if (value >= 1.5) {
        return kYellow;
    }
    return {};  // the secondary colour
}

// 1.5 gives 0.5, 4.2 gives 1 and -0.5 gives 0. The finite check is needed because clamp() would
// pass NaN through to the bar's width.
double VoiceDriftPopoverView::axisFraction(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    return std::clamp(value / 3, 0.0, 1.0);
}

VoiceDriftPopoverView::VoiceDriftPopoverView(VoiceDriftFlag shown, std::function<void()> ignore,
                                             QWidget* parent)
    : QFrame(parent, Qt::Popup), m_flag(std::move(shown)) {
    setObjectName(QStringLiteral("voiceDriftPopover"));
    // The popup frees itself once closed, so whoever keeps a pointer to it needs a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SeverityPill(m_flag.severity, this));
    // The name goes in with the last arg(), so a "%2" inside it is not taken for a placeholder.
    // Plain text likewise shows markup in a name literally.
    auto* where = new QLabel(
        QStringLiteral("Scene %1 · %2").arg(m_flag.sceneNumber).arg(m_flag.character), this);
    where->setTextFormat(Qt::PlainText);
    where->setFont(sized(this, 12 * 0.85, QFont::Medium));
    QPalette mutedPalette = where->palette();
    mutedPalette.setColor(QPalette::WindowText, secondary(this));
    where->setPalette(mutedPalette);
    header->addWidget(where);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(divider(this));

    auto* axes = new QVBoxLayout;
    axes->setSpacing(5);
    // Rhythm is the style contrast and Tone the meaning contrast. The flag's sum and maximum
    // scores are not shown.
    axes->addWidget(new AxisRow(QStringLiteral("Rhythm vs. baseline"), m_flag.zStyl, this));
    axes->addWidget(new AxisRow(QStringLiteral("Tone vs. baseline"), m_flag.zEmb, this));
    axes->addWidget(new AxisRow(QStringLiteral("Rhythm vs. surrounding"), m_flag.zAdjStyl, this));
    axes->addWidget(new AxisRow(QStringLiteral("Tone vs. surrounding"), m_flag.zAdjEmb, this));
    column->addLayout(axes);

    // The divider belongs to this section, so leaving the section out does not leave two dividers
    // in a row.
    if (m_flag.nearestOtherCharacter && !m_flag.nearestOtherCharacter->isEmpty()) {
        column->addWidget(divider(this));
        auto* row = new QHBoxLayout;
        // The prefix label ends in its own space, so only the gap after the symbol is added by
        // hand.
        row->setSpacing(0);
        row->addWidget(new SwapSymbol(this));
        row->addSpacing(6);
        auto* prefix = new QLabel(QStringLiteral("Sounds more like "), this);
        prefix->setFont(sized(this, 12 * 0.85));
        prefix->setPalette(mutedPalette);
        auto* name = new QLabel(*m_flag.nearestOtherCharacter, this);
        name->setTextFormat(Qt::PlainText);
        name->setFont(sized(this, 12 * 0.85, QFont::DemiBold));
        row->addWidget(prefix);
        row->addWidget(name);
        row->addStretch(1);
        column->addLayout(row);
    }

    column->addWidget(divider(this));
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_ignore = new QPushButton(QStringLiteral("Ignore this line"), this);
    m_ignore->setFont(sized(this, 11 * 0.85));
    actions->addWidget(m_ignore);
    column->addLayout(actions);
    // Calling an empty std::function throws, so without a callback the button is left unconnected
    // and a click does nothing.
    if (ignore) {
        connect(m_ignore, &QPushButton::clicked, this, [ignore = std::move(ignore)] { ignore(); });
    }
}

}  // namespace vivevod

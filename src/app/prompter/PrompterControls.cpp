/*
 * Paints the prompter's small symbols with QPainter and builds the controls that use them: a
 * round-trip speed slider, a bar button, a line of notes with action buttons, and a status glyph.
 * The controls keep little state of their own. They read the controller, or the host it is bound
 * to, and refresh when either one announces a change. User input goes the other way, through the
 * controller's setters and commands or the host's retry and voice calls. The speed slider guards
 * both directions, so that showing a value never counts as the writer choosing one.
 */
#include "prompter/PrompterControls.h"

#include "platform/TableReadSignals.h"
#include "prompter/PrompterKeys.h"
#include "prompter/PrompterReadHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>

#include <cmath>

namespace vivevod {

namespace {

// Opacity is clamped because QColor takes alpha only from 0 to 1, so callers may pass a product or
// a raw level.
QColor whiteAt(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

// x0 carries the two open ends and x1 the tip. In a box 10 wide starting at 0, a left chevron has
// its ends at x = 7 and its tip at x = 3. The vertical insets are also taken from the width, so a
// narrower box gets smaller ones.
void chevron(QPainter& p, const QRectF& r, bool left) {
    const double w = r.width();
    QPainterPath path;
    const double x0 = left ? r.right() - 0.3 * w : r.left() + 0.3 * w;
    const double x1 = left ? r.left() + 0.3 * w : r.right() - 0.3 * w;
    path.moveTo(x0, r.top() + 0.15 * w);
    path.lineTo(x1, r.center().y());
    path.lineTo(x0, r.bottom() - 0.15 * w);
    p.drawPath(path);
}

// Uses whatever pen and brush are set: callers set a brush for a solid shape and leave Qt::NoBrush
// for an outline.
void triangle(QPainter& p, const QRectF& r, bool pointsRight) {
    QPolygonF shape;
    if (pointsRight) {
        shape << r.topLeft() << QPointF(r.right(), r.center().y()) << r.bottomLeft();
    } else {
        shape << r.topRight() << QPointF(r.left(), r.center().y()) << r.bottomRight();
    }
    p.drawPolygon(shape);
}

void speaker(QPainter& p, const QRectF& r, int waves) {
    const double w = r.width();
    QPolygonF body;
    body << QPointF(r.left(), r.top() + 0.35 * w) << QPointF(r.left() + 0.2 * w, r.top() + 0.35 * w)
         << QPointF(r.left() + 0.45 * w, r.top() + 0.1 * w)
         << QPointF(r.left() + 0.45 * w, r.bottom() - 0.1 * w)
         << QPointF(r.left() + 0.2 * w, r.bottom() - 0.35 * w)
         << QPointF(r.left(), r.bottom() - 0.35 * w);
    p.save();
    // The body is filled with the pen's colour, so the caller need not set a brush. The save and
    // restore around it put the caller's brush back.
    p.setBrush(p.pen().color());
    p.drawPolygon(body);
    p.restore();
    for (int i = 1; i <= waves; ++i) {
        // The waves share one centre at half the width and grow outwards: the radii are 0.17, 0.29
        // and 0.41 of the width for waves 1 to 3. The widest therefore ends at 0.91 of the width,
        // still inside the box.
        const double radius = 0.12 * w * i + 0.05 * w;
        const QRectF arc(r.left() + 0.5 * w - radius, r.center().y() - radius, 2 * radius,
                         2 * radius);
        // Qt counts arc angles in sixteenths of a degree from three o'clock. Starting at -50
        // degrees and spanning 100 gives an arc that opens evenly to the right.
        p.drawArc(arc, -50 * 16, 100 * 16);
    }
}

// A small symbol beside a slider.
class PrompterSpeedGlyph : public QWidget {
  public:
    PrompterSpeedGlyph(QString symbol, int size) : m_symbol(std::move(symbol)), m_size(size) {
        // The two extra pixels are the one pixel margin on each side that paintEvent assumes when
        // it draws at (1, 1).
        setFixedSize(size + 2, size + 2);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PrompterSymbols::draw(painter, m_symbol, QRectF(1, 1, m_size, m_size), whiteAt(0.65));
    }

  private:
    QString m_symbol;
    int m_size;
};

QString speedKeys(bool faster) {
    return (faster ? PrompterKeys::faster() : PrompterKeys::slower())
        .toString(QKeySequence::NativeText);
}

}  // namespace

// Looks the name up in a chain of comparisons and draws with lines and polygons scaled to the
// rectangle, so no icon font or image is needed. A name that matches no branch paints nothing and
// raises no error.
void PrompterSymbols::draw(QPainter& painter, const QString& name, const QRectF& rect,
                           const QColor& color) {
    QPainter& p = painter;
    // Pairs with the restore at the end. The branches change pen, brush and font freely, so a
    // return added between the two would leak those changes to the caller.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the width but at least 1.5, so small symbols stay visible: 30 wide
    // gives 3, while 9 wide gives 1.5 instead of 0.9.
    QPen pen(color, std::max(1.5, rect.width() / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The inset of a tenth on each side keeps strokes inside the rectangle, since half the pen
    // lies outside the path. At 20 wide the pen is 2, so 1 spills over into an inset of 2.
    const QRectF r = rect.adjusted(rect.width() * 0.1, rect.height() * 0.1, -rect.width() * 0.1,
                                   -rect.height() * 0.1);
    const double w = r.width();
    if (name == QLatin1String("chevron.left") || name == QLatin1String("chevron.right")) {
        chevron(p, r, name == QLatin1String("chevron.left"));
    } else if (name == QLatin1String("play.fill")) {
        p.setBrush(color);
        // The uneven trim leaves 0.8 of the width and moves the triangle's box 0.05 of the width
        // to the right.
        triangle(p, r.adjusted(0.15 * w, 0, -0.05 * w, 0), true);
    } else if (name == QLatin1String("pause.fill")) {
        // Without a pen the bars keep their exact width; an outline would eat into the gap of 0.2
        // between them. They cover 0.15 to 0.40 and 0.60 to 0.85 of the width.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRect(QRectF(r.left() + 0.15 * w, r.top(), 0.25 * w, r.height()));
        p.drawRect(QRectF(r.right() - 0.4 * w, r.top(), 0.25 * w, r.height()));
    } else if (name == QLatin1String("backward.end.fill")) {
        p.setBrush(color);
        p.drawLine(QPointF(r.left() + 0.1 * w, r.top()), QPointF(r.left() + 0.1 * w, r.bottom()));
        triangle(p, r.adjusted(0.25 * w, 0, 0, 0), false);
    } else if (name == QLatin1String("xmark")) {
        p.drawLine(r.topLeft() + QPointF(0.15 * w, 0.15 * w),
                   r.bottomRight() - QPointF(0.15 * w, 0.15 * w));
        p.drawLine(r.topRight() + QPointF(-0.15 * w, 0.15 * w),
                   r.bottomLeft() + QPointF(0.15 * w, -0.15 * w));
    } else if (name == QLatin1String("text.bubble")) {
        QPainterPath bubble;
        // The bubble stops a quarter of the width above the bottom, which leaves room for the tail
        // drawn next.
        bubble.addRoundedRect(r.adjusted(0, 0, 0, -0.25 * w), 0.2 * w, 0.2 * w);
        p.drawPath(bubble);
        p.drawLine(QPointF(r.left() + 0.25 * w, r.bottom() - 0.25 * w),
                   QPointF(r.left() + 0.15 * w, r.bottom()));
        for (double f : {0.25, 0.45}) {
            p.drawLine(QPointF(r.left() + 0.25 * w, r.top() + f * w),
                       QPointF(r.right() - 0.25 * w, r.top() + f * w));
        }
    } else if (name.startsWith(QLatin1String("textformat.size"))) {
        QFont font;
        const bool larger = name.endsWith(QLatin1String("larger"));
        // At a width of 20 the larger letter is 19 pixels and the smaller 12. The floor of 6 keeps
        // tiny rectangles from asking for a pixel size of zero, which QFont rejects.
        font.setPixelSize(std::max(6, int(w * (larger ? 0.95 : 0.6))));
        font.setBold(true);
        p.setFont(font);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("A"));
    } else if (name == QLatin1String(mirror)) {
        p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
        p.setBrush(color);
        triangle(p, QRectF(r.left(), r.top() + 0.2 * w, 0.35 * w, 0.6 * w), false);
        p.setBrush(Qt::NoBrush);
        triangle(p, QRectF(r.right() - 0.35 * w, r.top() + 0.2 * w, 0.35 * w, 0.6 * w), true);
    } else if (name == QLatin1String("mic.fill")) {
        p.setBrush(color);
        // The corner radius is half the capsule's width, so its ends are full half circles.
        p.drawRoundedRect(QRectF(r.center().x() - 0.18 * w, r.top(), 0.36 * w, 0.6 * w), 0.18 * w,
                          0.18 * w);
        p.setBrush(Qt::NoBrush);
        // Starts at nine o'clock and sweeps 180 degrees counterclockwise through the bottom,
        // giving the cradle. Its lowest point is at 0.75 of the width, exactly where the stem
        // below begins.
        p.drawArc(QRectF(r.left() + 0.15 * w, r.top() + 0.15 * w, 0.7 * w, 0.6 * w), 180 * 16,
                  180 * 16);
        p.drawLine(QPointF(r.center().x(), r.top() + 0.75 * w),
                   QPointF(r.center().x(), r.bottom()));
    } else if (name == QLatin1String("speaker.fill")) {
        speaker(p, r, 0);
    } else if (name == QLatin1String("speaker.wave.2.fill")) {
        speaker(p, r, 2);
    } else if (name == QLatin1String("speaker.wave.3.fill")) {
        speaker(p, r, 3);
    } else if (name == QLatin1String("tortoise.fill") || name == QLatin1String("hare.fill")) {
        // Slow: one low dot; fast: three stacked chevrons.
        p.setBrush(color);
        if (name == QLatin1String("tortoise.fill")) {
            p.drawEllipse(QRectF(r.left() + 0.1 * w, r.top() + 0.35 * w, 0.8 * w, 0.5 * w));
        } else {
            for (int i = 0; i < 2; ++i) {
                chevron(p, QRectF(r.left() + i * 0.35 * w, r.top(), 0.65 * w, r.height()), false);
            }
        }
    }
    p.restore();
}

// --- bar button -----------------------------------------------------------------------------

PrompterBarButton::PrompterBarButton(QString symbol, const QString& help, double size,
                                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_size(size) {
    // A click must not take the keyboard focus away from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(help);
    // The button paints only a symbol and has no text, so assistive tools depend on this name.
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    // Six pixels of clickable margin surround the symbol on each side: a size of 20 gives a button
    // of 32. sizeHint repeats this sum, so the two have to change together.
    const int side = int(std::lround(size + 12));
    setFixedSize(side, side);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function throws, so a button without an action has to be caught
        // here.
        if (action) {
            action();
        }
    });
}

// Tooltip and accessible name change with the picture, so a button that switches meaning never
// describes its former one.
void PrompterBarButton::setSymbol(const QString& symbol, const QString& help) {
    m_symbol = symbol;
    setToolTip(help);
    setAccessibleName(help);
    update();
}

void PrompterBarButton::setOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

QSize PrompterBarButton::sizeHint() const {
    const int side = int(std::lround(m_size + 12));
    return {side, side};
}

void PrompterBarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The pressed dimming multiplies the set opacity instead of replacing it: a button at 0.5
    // drops to 0.3 while held down.
    const QColor color = whiteAt((isDown() ? 0.6 : 1.0) * m_opacity);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    PrompterSymbols::draw(painter, m_symbol, square, color);
}

// --- speed control --------------------------------------------------------------------------

QString PrompterSpeedControl::paceText(double pace) {
    // The number follows the user's locale, so the separator has to be asked for and cannot be
    // assumed to be a dot.
    QLocale locale;
    QString number = locale.toString(pace, 'f', 2);
    // 1.00 reads 1, 1.20 reads 1.2.
    const QString decimal = locale.decimalPoint();
    // Zeros are cut only when there is a fraction, since otherwise a whole number such as 10 would
    // lose its last digit. The separator goes too once nothing follows it; 1.25 keeps both
    // decimals.
    if (number.contains(decimal)) {
        while (number.endsWith(QLatin1Char('0'))) {
            number.chop(1);
        }
        if (number.endsWith(decimal)) {
            number.chop(decimal.size());
        }
    }
    return number + QStringLiteral("\u00d7");
}

PrompterSpeedControl::PrompterSpeedControl(PrompterController& controller,
                                           PrompterSettings::SpeedControl control, bool compact,
                                           QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_control(control) {
    // One widget serves two roles: words per second for the steady scroll, or the pace of the
    // reader's voice. This choice decides the range, the icons, the value label and which
    // controller setter is called.
    const bool scroll = control == PrompterSettings::SpeedControl::scrollSpeed;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (!compact) {
        auto* title =
            new QLabel(scroll ? QStringLiteral("Scroll speed") : QStringLiteral("Reader speed"));
        QFont font = title->font();
        font.setPixelSize(11);
        font.setWeight(QFont::Medium);
        title->setFont(font);
        title->setStyleSheet(QStringLiteral("color: rgba(255,255,255,166);"));
        row->addWidget(title);
    }
    const auto icon = [compact](const char* name) {
        return new PrompterSpeedGlyph(QString::fromLatin1(name), compact ? 9 : 11);
    };
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setFocusPolicy(Qt::NoFocus);
    if (scroll) {
        // QSlider holds integers, so both roles work in hundredths: 50 to 800 stands for 0.5 to 8
        // words per second.
        m_slider->setRange(50, 800);
        m_slider->setFixedWidth(compact ? 74 : 120);
        row->addWidget(icon("tortoise.fill"));
        row->addWidget(m_slider);
        row->addWidget(icon("hare.fill"));
        setToolTip(QStringLiteral("Scroll speed \u2014 words per second (%1 / %2)")
                       .arg(speedKeys(true), speedKeys(false)));
    } else {
        // In hundredths again: a pace of 0.80 to 1.50.
        m_slider->setRange(80, 150);
        m_slider->setFixedWidth(compact ? 74 : 110);
        row->addWidget(m_slider);
        // Only the reader speed has a value label, which is why sync tests the pointer before
        // using it.
        m_value = new QLabel;
        // The fixed width stops the row from shifting as the text changes length, for instance
        // from 1× to 1.25×.
        m_value->setFixedWidth(38);
        m_value->setStyleSheet(QStringLiteral("color: rgba(255,255,255,166);"));
        row->addWidget(m_value);
        setToolTip(QStringLiteral("How fast Vivevod reads the other parts (%1 / %2)")
                       .arg(speedKeys(true), speedKeys(false)));
    }
    // Runs before valueChanged is connected. Setting the range has already moved the slider from 0
    // to its minimum, and neither that nor the first real value may reach the controller as a
    // choice of the writer.
    sync();
    connect(m_slider, &QSlider::valueChanged, this, [this, scroll](int value) {
        if (!m_controller) {
            return;
        }
        if (scroll) {
            // Compares in the slider's own hundredths, so that a finer stored value is not rounded
            // by an echo: 2.504 is shown as 250, and a report of 250 leaves it alone.
            if (std::lround(m_controller->settings().wordsPerSecond * 100) != value) {
                m_controller->setWordsPerSecond(value / 100.0);
            }
        } else if (std::lround(m_controller->pace() * 100) != value) {
            m_controller->setPace(value / 100.0);
        }
    });
    // Listens to every property without a filter. The controller stores a value before announcing
    // it, so sync reads the new one.
    connect(&controller, &PrompterController::changed, this, [this] { sync(); });
}

void PrompterSpeedControl::sync() {
    if (!m_controller) {
        return;
    }
    const bool scroll = m_control == PrompterSettings::SpeedControl::scrollSpeed;
    const double value = scroll ? m_controller->settings().wordsPerSecond : m_controller->pace();
    // The slider clamps what it is given, and without the blocker the clamped value would be
    // written back. A stored 9 words per second becomes 900, the slider settles at 800, and the
    // handler would then set the controller to 8.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(int(std::lround(value * 100)));
    if (m_value != nullptr) {
        // The text comes from the controller, not the slider, so it shows the true pace even when
        // that lies outside the slider's range.
        m_value->setText(paceText(m_controller->pace()));
    }
}

// --- note line ------------------------------------------------------------------------------

std::function<void()>& PrompterNoteLine::openMicrophoneSettings() {
    // Returned by reference from a static, so assigning to it replaces the behaviour for all note
    // lines at once. The default tries GNOME first, then KDE, and does nothing when neither tool
    // is found.
    static std::function<void()> open = [] {
        // The desktop's own settings of the microphone, where one is installed.
        if (const QString gnome =
                QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
            !gnome.isEmpty()) {
            // Started detached, so the settings window does not depend on the prompter's lifetime.
            QProcess::startDetached(gnome, {QStringLiteral("sound")});
        } else if (const QString kde =
                       QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
                   !kde.isEmpty()) {
            QProcess::startDetached(kde, {QStringLiteral("kcm_pulseaudio")});
        }
    };
    return open;
}

PrompterNoteLine::PrompterNoteLine(PrompterController& controller, bool compact, QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_compact(compact) {
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(compact ? 8 : 12);
    m_row->setContentsMargins(compact ? 10 : 16, compact ? 5 : 8, compact ? 10 : 16,
                              compact ? 5 : 8);
    // The host is looked up once, here. It has to be bound to the controller before the line is
    // built, or its changes are not followed.
    if (PrompterReadHost* host = controller.host()) {
        connect(host, &PrompterReadHost::changed, this, [this](PrompterReadHost::Property p) {
            if (p == PrompterReadHost::Property::attention ||
                p == PrompterReadHost::Property::rehearseNote) {
                rebuild();
            }
        });
    }
    rebuild();
}

std::optional<QString> PrompterNoteLine::label(const TableReadSession::Attention::Action& action) {
    using Kind = TableReadSession::Attention::Action::Kind;
    // An action without a title gets no button, because rebuild skips it. The kinds without one
    // are listed by name instead of under a default, so a compiler that checks enum switches can
    // point out a kind added later.
    switch (action.kind) {
        case Kind::cast:
            if (action.character) {
                return QStringLiteral("Cast ") + LineSegmenter::titleCaseWords(*action.character) +
                       QStringLiteral("\u2026");
            }
            return QStringLiteral("Cast\u2026");
        case Kind::retryFailed:
            return QStringLiteral("Retry");
        case Kind::useOnDevice:
            return QStringLiteral("Use voices on this computer");
        case Kind::pickAPart:
            return QStringLiteral("Choose another part");
        case Kind::turnOnListening:
            return QStringLiteral("Turn on");
        case Kind::readWholeScript:
            return QStringLiteral("Read the whole script");
        case Kind::nextScene:
        case Kind::playWhatIsReady:
        case Kind::openSpokenContentSettings:
        case Kind::useManualCues:
            break;
    }
    return std::nullopt;
}

void PrompterNoteLine::perform(const TableReadSession::Attention::Action& action) {
    using Kind = TableReadSession::Attention::Action::Kind;
    PrompterController* controller = m_controller.data();
    if (controller == nullptr) {
        return;
    }
    switch (action.kind) {
        case Kind::cast: {
            // The run is ended before casting is requested. An empty name in the signal stands for
            // an action that names no character.
            controller->stop();
            emit TableReadSignals::shared().castVoices(action.character.value_or(QString()));
            break;
        }
        case Kind::retryFailed:
            if (PrompterReadHost* host = controller->host()) {
                host->retryFailed();
            }
            break;
        case Kind::useOnDevice:
            if (PrompterReadHost* host = controller->host()) {
                host->useOnDeviceVoices();
            }
            break;
        case Kind::pickAPart: {
            // Takes a copy, since scope() returns a reference into the controller and stop() may
            // change what it refers to. The sheet then opens on the scope the run had.
            const auto scope = controller->scope();
            controller->stop();
            if (scope) {
                controller->openStartSheet(*scope, std::nullopt);
            }
            break;
        }
        case Kind::turnOnListening:
            // The hook can be replaced, also by an empty function, in which case the button does
            // nothing.
            if (const auto& open = openMicrophoneSettings()) {
                open();
            }
            break;
        case Kind::readWholeScript:
            controller->readWholeScript();
            break;
        default:
            break;
    }
}

// Shows one note at a time: the host's attention comes first, and the rehearsal note appears only
// when there is none.
void PrompterNoteLine::rebuild() {
    std::optional<TableReadSession::Attention> note;
    if (m_controller && m_controller->host()) {
        note = m_controller->host()->attention();
        if (!note) {
            note = m_controller->host()->rehearseNote();
        }
    }
    // An unchanged note keeps its widgets. The count matters on the first call: with no note, the
    // new line already equals m_shown, yet it still has to go on to setVisible and hide itself.
    if (note == m_shown && m_row->count() > 0) {
        return;
    }
    m_shown = note;
    while (QLayoutItem* item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    setVisible(note.has_value());
    if (!note) {
        return;
    }
    QFont font = this->font();
    font.setPixelSize(m_compact ? 12 : 15);
    auto* message = new QLabel(note->message);
    message->setFont(font);
    message->setStyleSheet(QStringLiteral("color: rgba(255,255,255,204);"));
    m_row->addWidget(message);
    for (const auto& action : note->actions) {
        const auto title = label(action);
        if (!title) {
            continue;
        }
        auto* button = new QPushButton(*title);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        QFont bold = font;
        bold.setWeight(QFont::DemiBold);
        button->setFont(bold);
        button->setStyleSheet(QStringLiteral("color: white; border: none;"));
        // The action is captured by copy, because the note it belongs to is a local that is gone
        // by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, action] { perform(action); });
        m_row->addWidget(button);
    }
}

void PrompterNoteLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAt(0.1));
    const QRectF r = rect();
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// --- status glyph ---------------------------------------------------------------------------

PrompterStatusGlyph::PrompterStatusGlyph(PrompterController& controller, double size,
                                         QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_size(size) {
    // Mouse events pass through to whatever lies beneath, so the glyph never blocks a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Rounds up and adds the two pixel margin that paintEvent draws within: a size of 14.5 gives a
    // side of 19.
    const int side = int(std::ceil(size)) + 4;
    setFixedSize(side, side);
    if (PrompterReadHost* host = controller.host()) {
        connect(host, &PrompterReadHost::changed, this, [this](PrompterReadHost::Property p) {
            // Only the microphone level is followed here, as it changes the brightness while
            // listening. The status itself arrives through setStatus.
            if (p == PrompterReadHost::Property::micActivity) {
                update();
            }
        });
    }
}

void PrompterStatusGlyph::setStatus(PrompterScreen::Status status) {
    if (m_status == status) {
        return;
    }
    m_status = status;
    switch (status) {
        case PrompterScreen::Status::listening:
            setAccessibleName(QStringLiteral("Listening"));
            break;
        case PrompterScreen::Status::speaking:
            setAccessibleName(QStringLiteral("Reading the other part"));
            break;
        case PrompterScreen::Status::idle:
            // Idle paints nothing, so the name is cleared as well and assistive tools do not
            // announce a state that has passed.
            setAccessibleName(QString());
            break;
    }
    update();
}

double PrompterStatusGlyph::opacity() const {
    switch (m_status) {
        case PrompterScreen::Status::listening: {
            const double activity =
                m_controller && m_controller->host() ? m_controller->host()->micActivity() : 0.0;
            // Silence still shows at 0.35, so listening stays visible, and the level fills the
            // rest: 0.5 gives 0.675 and 1 gives full white. Without a controller or host the level
            // counts as 0.
            return 0.35 + 0.65 * std::clamp(activity, 0.0, 1.0);
        }
        case PrompterScreen::Status::speaking:
            return 0.6;
        case PrompterScreen::Status::idle:
            break;
    }
    return 0;
}

void PrompterStatusGlyph::paintEvent(QPaintEvent*) {
    // Idle leaves the widget blank but in place at its fixed size, so its neighbours do not move
    // when the status changes.
    if (m_status == PrompterScreen::Status::idle) {
        return;
    }
    QPainter painter(this);
    const QRectF square(2, 2, m_size, m_size);
    PrompterSymbols::draw(painter,
                          m_status == PrompterScreen::Status::listening
                              ? QStringLiteral("mic.fill")
                              : QStringLiteral("speaker.wave.2.fill"),
                          square, whiteAt(opacity()));
}

}  // namespace vivevod

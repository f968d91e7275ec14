/*
 * Shows what the prompt model has to say and hands the writer's clicks back to it. Each phase
 * change makes the bar ask the model afresh for its presentation, fill in the labels and buttons,
 * and head for one of two ends: in place or gone. A single number between 0 and 1 holds how far it
 * has come in; position and opacity both follow from it, whether an animation, a jump or a resize
 * sets it. Document changes come the other way, filtered so that the model hears only of real
 * ones.
 */
#include "SyncBindingPromptBar.h"

#include "docsync/SyncSymbols.h"

#include "platform/DesktopAppearance.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "window/ContentView.h"
#include "window/DocumentSession.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace vivevod {

namespace {

// The time for the full way; moveTo() takes a share of it for a shorter one.
constexpr int kMotionMs = 250;
// The cloud, drawn in the size of 13-point text.
constexpr int kSymbolPoints = 16;

// The bar's own drawing: the panel colour, and a hairline of the divider colour along its top.
class PromptBarContent : public QWidget {
  public:
    explicit PromptBarContent(QWidget* parent) : QWidget(parent) {}
    // Plain fields: setting them repaints nothing, so applyTheme() calls update() afterwards.
    QColor background;
    QColor divider;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), background);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a logical pixel, which is one device pixel on a 2x screen; antialiasing blends it
        // where it covers less than a whole one.
        painter.fillRect(QRectF(0, 0, width(), 0.5), divider);
    }
};

// Sets the role labels draw with and the one buttons draw with, so it serves either, and a
// container whose children inherit both.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
        palette.setColor(role, color);
    }
    widget->setPalette(palette);
}

}  // namespace

// One value for all bars in the process. moveTo() reads it at each move, so a change counts from
// the next move on.
std::optional<bool>& SyncBindingPromptBar::reduceMotionOverride() {
    static std::optional<bool> value;
    return value;
}

SyncBindingPromptBar::SyncBindingPromptBar(SyncBindingPromptModel::Services services,
                                           QWidget* parent, ThemeStore* themes)
    : QWidget(parent),
      m_model(new SyncBindingPromptModel(std::move(services), this)),
      m_themes(themes ? themes : &ThemeStore::shared()) {
    setObjectName(QStringLiteral("syncBindingPromptBar"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The body text wraps, so a narrow window needs a taller bar; this has the parent's layout ask
    // heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_content = new PromptBarContent(this);
    m_content->setObjectName(QStringLiteral("syncPromptContent"));
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    m_icon = new QLabel(m_content);
    m_icon->setObjectName(QStringLiteral("syncPromptIcon"));
    m_icon->setFixedSize(kSymbolPoints, kSymbolPoints + 1);
    m_icon->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);  // one point of space above
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(m_content);
    m_title->setObjectName(QStringLiteral("syncPromptTitle"));
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    m_body = new QLabel(m_content);
    m_body->setObjectName(QStringLiteral("syncPromptBody"));
    m_body->setWordWrap(true);
    QFont bodyFont = m_body->font();
    bodyFont.setPointSizeF(bodyFont.pointSizeF() * 0.85);
    m_body->setFont(bodyFont);
    texts->addWidget(m_title);
    texts->addWidget(m_body);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_secondary = new QPushButton(m_content);
    m_primary = new QPushButton(m_content);
    m_close = new QPushButton(QStringLiteral("\u2715"), m_content);
    m_close->setObjectName(QStringLiteral("syncPromptClose"));
    m_close->setFlat(true);
    QFont closeFont = m_close->font();
    closeFont.setPointSizeF(closeFont.pointSizeF() * 0.8);
    closeFont.setWeight(QFont::DemiBold);
    // Must come before the size is fixed below, as the size hint depends on the font.
    m_close->setFont(closeFont);
    // Just the cross: a plain button is otherwise as wide as one with a title.
    m_close->setFixedSize(m_close->sizeHint().height(), m_close->sizeHint().height());
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("Ask me later"));
    m_close->setAccessibleName(QStringLiteral("Ask me later"));
    for (QPushButton* button : {m_secondary, m_primary, m_close}) {
        buttons->addWidget(button);
    }
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignVCenter);

    m_fade = new QGraphicsOpacityEffect(m_content);
    // Off while the bar rests in place, so that the content is painted directly and not through an
    // offscreen picture; setEntrance() switches it.
    m_fade->setEnabled(false);
    m_content->setGraphicsEffect(m_fade);
    m_motion = new QVariantAnimation(this);
    m_motion->setDuration(kMotionMs);
    m_motion->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_motion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setEntrance(value.toDouble()); });
    // Comes only when a run reaches its end, not after stop(), so an exit that is turned round
    // halfway never hides the bar.
    connect(m_motion, &QVariantAnimation::finished, this, [this] {
        setEntrance(m_motion->endValue().toDouble());
        if (m_entrance <= 0) {
            hide();
        }
    });

    connect(m_secondary, &QPushButton::clicked, m_model, &SyncBindingPromptModel::decline);
    // One button serves the offer and the later phases, so its meaning is looked up at the click.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        const auto shown = m_model->presentation();
        if (shown && shown->isQuestion) {
            m_model->accept();
        } else {
            m_model->retry();
        }
    });
    connect(m_close, &QPushButton::clicked, m_model, &SyncBindingPromptModel::dismiss);
    connect(m_model, &SyncBindingPromptModel::phaseChanged, this,
            &SyncBindingPromptBar::layoutPresentation);
    connect(m_themes, &ThemeStore::currentChanged, this, &SyncBindingPromptBar::applyTheme);
    applyTheme();
    // Hidden explicitly, or showing the parent would show the bar along with it, even with nothing
    // to say.
    hide();
    layoutPresentation();
}

SyncBindingPromptBar::~SyncBindingPromptBar() = default;

// The outer optional of m_shownURL is empty until the first call, the inner one for a document
// without a path. So a first call with no path still reaches the model, while a second one passes
// on only the bound state.
void SyncBindingPromptBar::showDocument(const std::optional<QString>& url, bool isBound) {
    if (m_shownURL && *m_shownURL == url) {
        boundDidChange(isBound);
        return;
    }
    m_shownURL = url;
    m_isBound = isBound;
    // Observing stops before the document is switched and starts again after it, so sign-in
    // changes are followed for the new document only.
    m_model->stopObserving();
    m_model->documentDidChange(url, isBound);
    m_model->observe();
}

// May be called on any change of the document's state; the model is told only when the value
// differs from the last one.
void SyncBindingPromptBar::boundDidChange(bool isBound) {
    if (isBound == m_isBound) {
        return;
    }
    m_isBound = isBound;
    m_model->isBoundDidChange(isBound);
}

void SyncBindingPromptBar::applyTheme() {
    const Theme& theme = m_themes->current();
    auto* content = static_cast<PromptBarContent*>(m_content);
    content->background = QColor(theme.panelBackground);
    content->divider = QColor(theme.divider);
    // The title and buttons inherit this palette; the body sets the same roles itself, which wins
    // over what it inherits.
    setTextColor(m_content, QColor(theme.chromeText));
    setTextColor(m_body, QColor(theme.chromeMutedText));
    const QColor muted(theme.chromeMutedText);
    // The colour is part of the picture, so each theme needs a new one.
    m_icon->setPixmap(
        sync_symbols::tinted(QStringLiteral("icloud"), muted, kSymbolPoints, devicePixelRatioF()));
    m_content->update();
}

// With nothing to show, the old texts stay for the way out. A presentation that arrives during an
// exit finds the bar not hidden, so it turns back from where it is.
void SyncBindingPromptBar::layoutPresentation() {
    const auto shown = m_model->presentation();
    if (!shown) {
        if (!isHidden()) {
            moveTo(0);  // leaves with what it showed
        }
        return;
    }
    m_title->setText(shown->title);
    m_body->setText(shown->body);
    m_primary->setVisible(shown->primary.has_value());
    m_primary->setText(shown->primary.value_or(QString()));
    m_secondary->setVisible(shown->secondary.has_value());
    m_secondary->setText(shown->secondary.value_or(QString()));
    m_close->setVisible(shown->dismissible);
    // The content sits in no layout of the bar's, so a change in its size doesn't reach the
    // parent's layout by itself.
    updateGeometry();
    if (isHidden()) {
        setEntrance(0);
        show();
        // Its place now, so that it comes in from below its own height.
        if (QWidget* host = parentWidget(); host && host->layout()) {
            host->layout()->activate();
        }
    }
    moveTo(1);
}

// A run already heading for the target goes on undisturbed; one heading the other way is stopped
// and replaced by a run from the present entrance.
void SyncBindingPromptBar::moveTo(double target) {
    const bool reduce =
        reduceMotionOverride().value_or(DesktopAppearance::shared().prefersReducedMotion());
    if (m_motion->state() == QAbstractAnimation::Running) {
        if (m_motion->endValue().toDouble() == target) {
            return;
        }
        m_motion->stop();
    }
    if (reduce || m_entrance == target) {
        setEntrance(target);
        // No run means no finished signal, so the hiding is done here.
        if (target <= 0) {
            hide();
        }
        return;
    }
    // A stopped animation announces its new end value at once; the run starts from where the
    // bar is, so nothing may move it before start().
    const double from = m_entrance;
    {
        // The block ends before start(), whose signals must get through to move the bar and hide
        // it at the end.
        const QSignalBlocker quiet(m_motion);
        // Keeps the pace the same for part of the way: from 0.4 to 1 is 0.6 of 250 ms, so 150 ms.
        m_motion->setDuration(int(std::lround(kMotionMs * std::abs(target - from))));
        m_motion->setStartValue(from);
        m_motion->setEndValue(target);
    }
    m_motion->start();
}

// The only place that changes m_entrance, which keeps position and opacity in step. With a height
// of 48 and an entrance of 0.25 the content lies 36 below its place at a quarter of full opacity,
// and the bar's own edge clips it.
void SyncBindingPromptBar::setEntrance(double entrance) {
    m_entrance = entrance;
    m_fade->setOpacity(entrance);
    m_fade->setEnabled(entrance < 1);
    const int below = int(std::lround((1 - entrance) * height()));
    m_content->setGeometry(0, below, width(), height());
}

void SyncBindingPromptBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Fits the content to the new size at the same entrance, also in the middle of a run.
    setEntrance(m_entrance);
}

// This and the three methods below answer for the content, since the bar has no layout to do so;
// one would hold the content in place and work against setEntrance().
QSize SyncBindingPromptBar::sizeHint() const {
    return m_content->sizeHint();
}

QSize SyncBindingPromptBar::minimumSizeHint() const {
    return m_content->minimumSizeHint();
}

bool SyncBindingPromptBar::hasHeightForWidth() const {
    return m_content->hasHeightForWidth();
}

int SyncBindingPromptBar::heightForWidth(int width) const {
    return m_content->heightForWidth(width);
}

// The view is the bar's parent and so owns it. The bar is also the context of both connections,
// which end when it is destroyed.
SyncBindingPromptBar* SyncBindingPromptBar::attach(ContentView& view) {
    auto* bar = new SyncBindingPromptBar(SyncBindingPromptModel::standardServices(), &view);
    DocumentSession& session = view.session();
    view.setBindingPromptBar(bar);
    const auto update = [bar, &session] {
        bar->showDocument(session.loadedURL(), session.isBound());
    };
    QObject::connect(&session, &DocumentSession::loadedURLChanged, bar, update);
    QObject::connect(&session, &DocumentSession::documentStateChanged, bar,
                     [bar, &session] { bar->boundDidChange(session.isBound()); });
    // The signals tell only of later changes, so the document already loaded is passed on by hand.
    update();
    return bar;
}

}  // namespace vivevod

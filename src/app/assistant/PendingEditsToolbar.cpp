/*
 * Shows a floating bar for stepping through pending edits and deciding them all at once. The
 * buttons only forward to the assistant; the bar does not change its own state on a click but
 * waits for the store's editsChanged signal, which runs refresh() to show or hide it. An event
 * filter on the window keeps it in place when the window is resized. The assistant is held weakly,
 * and each use checks that it still exists.
 */
#include "assistant/PendingEditsToolbar.h"

#include "assistant/DocumentAssistant.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

namespace vivevod {

namespace {

// A button showing `text`, spoken as `name` when given (a symbol reads as its own name).
QToolButton* makeButton(QWidget* parent, const QString& text, const QString& tip,
                        const QString& name = {}) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Without this a click would take the keyboard focus away from the text being edited.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

PendingEditsToolbar::PendingEditsToolbar(DocumentAssistant& assistant, QWidget* window)
    : QWidget(window), m_assistant(&assistant) {
    setObjectName(QStringLiteral("pendingEditsToolbar"));
    // A plain QWidget subclass needs this attribute for its style-sheet background and border to
    // be painted.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#pendingEditsToolbar { background: palette(window); border: 1px solid "
                       "rgba(128,128,128,64); border-radius: 15px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    m_previous = makeButton(this, QStringLiteral("▲"), tr("Previous edit"), tr("Previous edit"));
    m_next = makeButton(this, QStringLiteral("▼"), tr("Next edit"), tr("Next edit"));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(18);
    m_reject = makeButton(this, tr("Reject All"), tr("Reject all (Ctrl+Shift+Backspace)"));
    m_accept = makeButton(this, tr("Accept All"), tr("Accept all (Ctrl+Return)"));
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(divider);
    layout->addWidget(m_reject);
    layout->addWidget(m_accept);

    connect(m_previous, &QToolButton::clicked, this, [this] {
        if (m_assistant) {
            m_assistant->step(-1);
        }
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        if (m_assistant) {
            m_assistant->step(1);
        }
    });
    connect(m_reject, &QToolButton::clicked, this, [this] {
        if (m_assistant) {
            // m_telemetry is read at the time of the click, so a target set after construction is
            // used.
            m_assistant->resolveAll(false, m_telemetry);
        }
    });
    connect(m_accept, &QToolButton::clicked, this, [this] {
        if (m_assistant) {
            m_assistant->resolveAll(true, m_telemetry);
        }
    });
    connect(&assistant.pendingEdits(), &PendingScriptEditsStore::editsChanged, this,
            &PendingEditsToolbar::refresh);
    window->installEventFilter(this);
    // Sets the first state, since edits may already be pending and no signal would announce them.
    refresh();
}

int PendingEditsToolbar::resolveAllPendingEdits(bool accept) {
    // Returns 0 when the assistant is gone.
    return m_assistant ? m_assistant->resolveAll(accept) : 0;
}

bool PendingEditsToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    // The event is only observed; the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void PendingEditsToolbar::refresh() {
    const bool pending = m_assistant && !m_assistant->pendingEdits().edits().empty();
    setVisible(pending);
    if (pending) {
        place();
        // Siblings created later would otherwise cover the bar.
        raise();
    }
}

void PendingEditsToolbar::place() {
    // The size must be settled first because the position depends on it: a 300x40 bar in an
    // 800x600 window goes to x 250, y 544.
    adjustSize();
    const QWidget* window = parentWidget();
    if (window == nullptr) {
        return;
    }
    move((window->width() - width()) / 2, window->height() - height() - 16);
}

}  // namespace vivevod

/*
 * Builds the token dialog and routes both ways of confirming it, the button and the Return key,
 * into submit(). Each edit of the field runs updateEnabled(), and the button's enabled state is
 * then the single record of whether the text may be submitted. submit() reads that state, hands
 * the text to the coordinator and closes the dialog without waiting for an outcome.
 */
#include "account/ManualTokenEntryView.h"

#include "AuthCoordinator.h"
#include "account/AccountStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vivevod {

ManualTokenEntryView::ManualTokenEntryView(AuthCoordinator& auth, QWidget* parent)
    : QDialog(parent), m_auth(auth) {
    setObjectName(QStringLiteral("manualTokenEntry"));
    setWindowTitle(tr("Enter Sign-In Token"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* heading = new QLabel(tr("Enter Sign-In Token"), this);
    heading->setFont(account_style::headlineFont(font()));
    layout->addWidget(heading);

    auto* instruction = new QLabel(
        tr("Paste the sign-in token from the Vivevod sign-in page in your browser."), this);
    instruction->setWordWrap(true);
    instruction->setFont(account_style::subheadlineFont(font()));
    account_style::makeSecondary(instruction);
    layout->addWidget(instruction);

    m_token = new QPlainTextEdit(this);
    m_token->setObjectName(QStringLiteral("tokenField"));
    m_token->setAccessibleName(tr("Sign-in token"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF());
    m_token->setFont(mono);
    m_token->setMinimumHeight(90);
    // Tab moves on to the buttons instead of putting a tab character into the token.
    m_token->setTabChangesFocus(true);
    QColor border = account_style::secondaryColor(palette());
    border.setAlphaF(0.3);
    // The HexArgb form carries the 0.3 opacity into the style sheet; the default name format would
    // drop it.
    m_token->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: "
                                          "6px; padding: 4px; }")
                               .arg(border.name(QColor::HexArgb)));
    // The editor would take Return as a line break, so the filter has to see the key first.
    m_token->installEventFilter(this);
    layout->addWidget(m_token, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take over
    // Return from "Sign In".
    m_cancel->setAutoDefault(false);
    m_signIn = new QPushButton(tr("Sign In"), this);
    m_signIn->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_signIn);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_signIn, &QPushButton::clicked, this, &ManualTokenEntryView::submit);
    connect(m_token, &QPlainTextEdit::textChanged, this, &ManualTokenEntryView::updateEnabled);
    // No textChanged has fired yet, so this call gives the button its disabled start.
    updateEnabled();
    // As tall as the content needs, the field at its least; the writer may make it taller.
    resize(width(), minimumSizeHint().height());
    m_token->setFocus();
}

void ManualTokenEntryView::updateEnabled() {
    m_signIn->setEnabled(!m_token->toPlainText().trimmed().isEmpty());
}

void ManualTokenEntryView::submit() {
    // A disabled button cannot be clicked, but Return in the field still gets here.
    if (!m_signIn->isEnabled()) {
        return;
    }
    m_auth.submitManualToken(m_token->toPlainText());
    accept();
}

bool ManualTokenEntryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_token && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the number pad carries KeypadModifier, so that bit is masked out. With Shift or
        // another modifier the key passes on to the editor.
        if (isReturn && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            submit();  // the default action; nothing when "Sign In" is disabled
            // The key is consumed even if nothing was submitted, so Return never adds a line break
            // to the field.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vivevod

/*
 * Shows the passkey dialog and asks for the security key's PIN. The methods may be called from a
 * worker thread, as onGuiThread() carries the widget work over and waits for it. begin() opens the
 * dialog without blocking, askPin() can put a PIN entry above it, and end() takes it down without
 * triggering the cancel handler.
 */
#include "PasskeyPrompt.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace vivevod {
namespace {

// Runs `work` on the GUI thread and waits for it.
void onGuiThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the current thread would deadlock, so work already on the GUI
    // thread runs directly. From other threads, the GUI event loop must be turning for the call to
    // return.
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

}  // namespace

PasskeyPromptDialog::PasskeyPromptDialog(QWidget* anchor) : m_anchor(anchor) {}

PasskeyPromptDialog::~PasskeyPromptDialog() {
    if (m_dialog) {
        onGuiThread([this] { delete m_dialog; });
    }
}

QString PasskeyPromptDialog::titleFor(PasskeyAuthenticator::Kind kind) {
    return kind == PasskeyAuthenticator::Kind::securityKey
               ? QCoreApplication::translate("PasskeyPrompt", "Touch your security key")
               : QCoreApplication::translate("PasskeyPrompt",
                                             "Confirm with this computer's keyring");
}

QString PasskeyPromptDialog::messageFor(PasskeyAuthenticator::Kind kind) {
    return kind == PasskeyAuthenticator::Kind::securityKey
               ? QCoreApplication::translate(
                     "PasskeyPrompt",
                     "Vivevod is waiting for your security key. Touch it when it blinks.")
               : QCoreApplication::translate(
                     "PasskeyPrompt",
                     "Vivevod is using the passkey kept in this computer's keyring. Unlock the "
                     "keyring if it asks.");
}

void PasskeyPromptDialog::begin(PasskeyAuthenticator::Kind kind, std::function<void()> cancel) {
    // The cancel function is captured by value because the dialog keeps it after begin() has
    // returned.
    onGuiThread([this, kind, cancel] {
        // Replaces a dialog left from an earlier begin(); deleting it does not emit rejected, so
        // its cancel function is not run.
        delete m_dialog;
        auto* dialog = new QDialog(m_anchor);
        dialog->setObjectName(QStringLiteral("passkeyPrompt"));
        dialog->setWindowTitle(titleFor(kind));
        dialog->setWindowModality(m_anchor ? Qt::WindowModal : Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(dialog);
        auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(titleFor(kind).toHtmlEscaped()));
        auto* message = new QLabel(messageFor(kind));
        message->setObjectName(QStringLiteral("passkeyPromptMessage"));
        message->setWordWrap(true);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
        layout->addWidget(title);
        layout->addWidget(message);
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        // The Cancel button, the Escape key and closing the window all pass through reject(), so
        // each of them cancels the running call.
        QObject::connect(dialog, &QDialog::rejected, dialog, [cancel] { cancel(); });
        m_dialog = dialog;
        // show() returns at once, unlike exec(), so the caller can start the authenticator while
        // the dialog is up.
        dialog->show();
    });
}

std::optional<QString> PasskeyPromptDialog::askPin() {
    std::optional<QString> pin;
    // Capturing the local pin by reference works because onGuiThread() returns only after the work
    // is done.
    onGuiThread([this, &pin] {
        bool accepted = false;
        const QString text = QInputDialog::getText(
            m_dialog ? static_cast<QWidget*>(m_dialog) : m_anchor.data(),
            QCoreApplication::translate("PasskeyPrompt", "Security key PIN"),
            QCoreApplication::translate("PasskeyPrompt", "Enter the PIN of your security key:"),
            QLineEdit::Password, {}, &accepted);
        // An empty entry counts as no PIN, just like a dismissed dialog.
        if (accepted && !text.isEmpty()) {
            pin = text;
        }
    });
    return pin;
}

void PasskeyPromptDialog::end() {
    onGuiThread([this] {
        if (m_dialog) {
            // Closing is not a cancel: detach the rejected handler first.
            QObject::disconnect(m_dialog, &QDialog::rejected, nullptr, nullptr);
            m_dialog->hide();
            // Deletion is left to the event loop, and the member is cleared at once so that
            // neither the destructor nor the next begin() deletes the same dialog again.
            m_dialog->deleteLater();
            m_dialog.clear();
        }
    });
}

}  // namespace vivevod

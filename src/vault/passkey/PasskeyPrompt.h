#pragma once

#include "PasskeyAuthenticator.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace vivevod {

// What the writer sees while a passkey ceremony runs: begin() shows that the ceremony waits for
// the authenticator (and which kind it is), askPin() asks for the security key's PIN, end()
// takes the prompt down. Called from the ceremony's thread, whichever it is.
class PasskeyPrompt {
  public:
    virtual ~PasskeyPrompt() = default;
    // `cancel` is called (on the GUI thread) when the writer cancels.
    virtual void begin(PasskeyAuthenticator::Kind kind, std::function<void()> cancel) = 0;
    // None when the writer cancels.
    virtual std::optional<QString> askPin() = 0;
    virtual void end() = 0;
};

// The prompt as a small window-modal dialog over the anchor window: "Touch your security key"
// for a security key, "Confirm with this computer's keyring" for the platform authenticator,
// with a Cancel button; a PIN field when the key asks for its PIN. The widgets live on the GUI
// thread; calls from another thread wait for the GUI thread to run them.
class PasskeyPromptDialog final : public PasskeyPrompt {
  public:
    explicit PasskeyPromptDialog(QWidget* anchor);
    ~PasskeyPromptDialog() override;

    void begin(PasskeyAuthenticator::Kind kind, std::function<void()> cancel) override;
    std::optional<QString> askPin() override;
    void end() override;

    // The texts the dialog shows for a kind (its title, then its message).
    static QString titleFor(PasskeyAuthenticator::Kind kind);
    static QString messageFor(PasskeyAuthenticator::Kind kind);

    // The dialog while it is up (GUI thread only), for tests.
    QDialog* dialog() const { return m_dialog; }

  private:
    QPointer<QWidget> m_anchor;
    QPointer<QDialog> m_dialog;
};

}  // namespace vivevod

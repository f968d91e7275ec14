#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vivevod {

class AuthCoordinator;

// The sheet in which the writer pastes the sign-in token from the web sign-in page when the
// browser's hand-off did not arrive: a heading, one line of instruction, a field for the token,
// and "Cancel" and "Sign In". A window-modal dialog over its parent's window, empty whenever it
// is made.
//
// "Sign In" is enabled while the token, trimmed of white space and line breaks, is not empty; it
// hands the text untrimmed to AuthCoordinator::submitManualToken() and closes at once (the
// outcome shows in the coordinator's state). Return in the field presses "Sign In" when it is
// enabled and does nothing otherwise; Escape cancels. The token lives only in the field and goes
// with the dialog. Main thread.
class ManualTokenEntryView : public QDialog {
    Q_OBJECT
  public:
    explicit ManualTokenEntryView(AuthCoordinator& auth, QWidget* parent = nullptr);

    QPlainTextEdit* tokenField() const { return m_token; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* cancelButton() const { return m_cancel; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void updateEnabled();
    void submit();

    AuthCoordinator& m_auth;
    QPlainTextEdit* m_token = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace vivevod

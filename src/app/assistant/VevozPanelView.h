#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "AuthState.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace vivevod {

class ThreadStore;
class VevozChatPanel;
class VevozChatStore;

// The thread list of the assistant: the threads of the focused script (and of no script),
// newest first, the current one ticked. A click shows a thread, "New" starts one; each row's
// menu renames (the text trimmed; a blank one changes nothing) or deletes it. Everything goes
// through the thread store and the chat store. Main thread.
class ThreadListPopover : public QFrame {
    Q_OBJECT
  public:
    ThreadListPopover(ThreadStore& threads, VevozChatStore& chat, QWidget* parent = nullptr);

    QToolButton* newButton() const { return m_new; }
    // One button per visible thread, in list order (none in the empty state).
    std::vector<QToolButton*> rows() const;
    QPushButton* startButton() const { return m_start; }
    // The rename question (tests replace it): the new title, none when cancelled.
    using RenamePrompt = std::function<std::optional<QString>(const QString& current)>;
    void setRenamePrompt(RenamePrompt prompt) { m_renamePrompt = std::move(prompt); }
    void rename(const QString& id);
    void remove(const QString& id);

  signals:
    void closeRequested();

  private:
    void rebuild();
    void makeNew();

    QPointer<ThreadStore> m_threads;
    QPointer<VevozChatStore> m_chat;
    QToolButton* m_new = nullptr;
    QPushButton* m_start = nullptr;
    QWidget* m_body = nullptr;
    RenamePrompt m_renamePrompt;
};

// The assistant column of a document window: a card with the assistant's header (its mark and
// name; for a signed-in writer the threads button with its popover and the delete button) over
// the chat panel, or, while nobody is signed in, the sign-in gate. The turns of its chat store
// open with the application's system prompt (systemPromptText()). Main thread, but for the
// system prompt, which any thread may read.
class VevozPanelView : public QWidget {
    Q_OBJECT
  public:
    // `jumpTarget`: the window's editing model (citation chips reveal their scene there). Installs
    // the system prompt into `chat`.
    VevozPanelView(VevozChatStore& chat, ThreadStore* threads, QObject* jumpTarget,
                   QWidget* parent = nullptr);

    void setSignedIn(bool signedIn);
    bool isSignedIn() const { return m_signedIn; }
    // The sign-in as the gate shows it: signed in opens the chat; a sign-in under way shows
    // "Signing in…" in place of the login button, with "Cancel" while the browser sign-in waits
    // for the page; a failed one shows its message under the login button, which tries again.
    void setSignInState(const AuthState& state);
    // What the login button does (the browser sign-in in the application).
    void setSignInAction(std::function<void()> action) { m_signIn = std::move(action); }
    // What the gate's "Cancel" does (cancelling the browser sign-in in the application).
    void setCancelSignInAction(std::function<void()> action) { m_cancelSignIn = std::move(action); }
    // Asks before deleting a conversation that has messages (tests replace it).
    void setDeleteConfirmation(std::function<bool()> confirm) { m_confirm = std::move(confirm); }

    VevozChatPanel* chatPanel() const { return m_chat; }
    QToolButton* threadsButton() const { return m_threadsButton; }
    QToolButton* deleteButton() const { return m_deleteButton; }
    QPushButton* loginButton() const { return m_login; }
    // The gate's line about the sign-in under way or the one that failed, and its "Cancel".
    QLabel* signInStatusLabel() const { return m_signInStatus; }
    QPushButton* cancelSignInButton() const { return m_cancel; }
    ThreadListPopover* threadList() const { return m_popover; }
    QWidget* signInGate() const { return m_gate; }

    void toggleThreadList();
    void deleteConversation();

    // Asks "Are you sure you want to quit Vivevod?" with Quit and Cancel under the application's
    // icon, modally; true only when Quit was chosen. The application's quit asks it while
    // "vivevod.confirmBeforeQuit" is on and a document window is open.
    static bool quitConfirmation();

    // The assistant's system prompt: the application's resource "system_prompt.txt", read on
    // first use and kept for the life of the process. Empty when the resource is missing or not
    // UTF-8; turns then go out without a system message and the backend client's own prompt
    // applies.
    static QString systemPromptText();
    // Reads the prompt at `path` and logs what it found: its length in characters, or that it
    // is missing.
    static QString loadSystemPromptText(const QString& path = systemPromptPath());
    static QString systemPromptPath() {
        return QStringLiteral(":/vivevod/assistant/system_prompt.txt");
    }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();

    QPointer<VevozChatStore> m_store;
    QPointer<ThreadStore> m_threads;
    QPointer<QObject> m_jumpTarget;
    bool m_signedIn = false;
    QWidget* m_card = nullptr;
    QStackedLayout* m_stack = nullptr;
    VevozChatPanel* m_chat = nullptr;
    QWidget* m_gate = nullptr;
    QPushButton* m_login = nullptr;
    QLabel* m_signInStatus = nullptr;
    QPushButton* m_cancel = nullptr;
    QToolButton* m_threadsButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QPointer<ThreadListPopover> m_popover;
    std::function<void()> m_signIn;
    std::function<void()> m_cancelSignIn;
    std::function<bool()> m_confirm;
};

}  // namespace vivevod

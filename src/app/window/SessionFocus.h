#pragma once

namespace vivevod {

class DocumentSession;

// Which document session is focused: the session of the key document window. Before any window
// has been key every session counts as focused (a session on its own, or the first window while
// it opens). Once the focused window has closed, the others wait until one of them becomes key:
// none counts as focused meanwhile, so a window left in the background cannot take the snapshot
// over with its autosave. With no session left it all starts again.
//
// One per set of sessions that share a focus (the application's windows, or one test's); the
// sessions report themselves. Main thread only.
class SessionFocus {
  public:
    SessionFocus() = default;
    SessionFocus(const SessionFocus&) = delete;
    SessionFocus& operator=(const SessionFocus&) = delete;

    bool isFocused(const DocumentSession* session) const {
        return m_focused == session || (m_focused == nullptr && !m_focusedClosed);
    }
    // `session`'s window became key.
    void focus(const DocumentSession* session) {
        m_focused = session;
        m_focusedClosed = false;
    }
    void sessionCreated() { ++m_liveSessions; }
    void sessionDestroyed(const DocumentSession* session) {
        --m_liveSessions;
        if (m_focused == session) {
            m_focused = nullptr;
            m_focusedClosed = m_liveSessions > 0;
        } else if (m_liveSessions == 0) {
            m_focusedClosed = false;
        }
    }

  private:
    const DocumentSession* m_focused = nullptr;
    bool m_focusedClosed = false;
    int m_liveSessions = 0;
};

}  // namespace vivevod

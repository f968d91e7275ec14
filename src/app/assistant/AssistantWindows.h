#pragma once

#include "window/WindowLinks.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vivevod {

class ContentView;
class DocumentAssistant;
class TelemetryCapture;
class ThreadStore;
class VevozChatStore;

// The assistant's side of the document windows: each window gets its DocumentAssistant and its
// pending-edits bar (attach()), and the window in front (the one whose editing model was bound
// last) is the one whose document a new turn acts on: the chat store's context provider asks
// here at the start of each turn.
//
// It is the windows' AssistantLink. Main thread.
class AssistantWindows final : public QObject, public AssistantLink {
    Q_OBJECT
  public:
    // Installs this object's context provider into `store`.
    explicit AssistantWindows(VevozChatStore& store, QObject* parent = nullptr);
    ~AssistantWindows() override;

    static AssistantWindows& shared();

    // The signed-in user's id when a turn starts (none when nobody is signed in).
    void setUserIDSource(std::function<std::optional<QString>()> source) {
        m_userID = std::move(source);
    }
    void setTelemetry(TelemetryCapture* telemetry) { m_telemetry = telemetry; }
    // The conversation threads that follow the focused script; none: no thread follows.
    void setThreadStore(ThreadStore* threads);

    // Makes the assistant's column of a window (the chat panel); installed by the panel's
    // area. Without one, windows have no assistant column.
    using PanelFactory = std::function<QWidget*(DocumentAssistant& assistant, QWidget* parent)>;
    void setPanelFactory(PanelFactory factory) { m_panelFactory = std::move(factory); }

    // Gives the window its DocumentAssistant (a child of the view), its pending-edits bar, the
    // proposals' colours and buttons in its editor, in a development build the sample-edit
    // tester over its editor area and, when a panel factory is installed, its assistant column.
    DocumentAssistant* attach(ContentView& view);
    // The DocumentAssistant of the window in front; none before any window was bound.
    DocumentAssistant* focused() const;

    // AssistantLink
    void restoreLatestThread() override;
    void bindToolContext(EditorController* controller) override;

    // The process-wide keys of the pending proposals: Ctrl+Return accepts and
    // Ctrl+Shift+Backspace rejects every proposal of the window in front while any is pending
    // (Ctrl+Backspace stays the text fields' delete-word); Ctrl+/ asks for the assistant
    // ("vivevod.summonVevoz") at any time. They work in the text fields too (the find bar, the
    // title page's fields), except where the field uses the chord itself, as the chat's composer
    // sends on Ctrl+Return (TextFieldKeys::fieldUsesKey()). Installed once.
    void installPendingEditKeyMonitor();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::vector<QPointer<DocumentAssistant>> m_assistants;
    QPointer<DocumentAssistant> m_focused;
    std::function<std::optional<QString>()> m_userID;
    PanelFactory m_panelFactory;
    TelemetryCapture* m_telemetry = nullptr;
    QPointer<ThreadStore> m_threads;
    bool m_monitorInstalled = false;
};

}  // namespace vivevod

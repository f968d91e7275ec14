#pragma once

#include "assistant/AgentMessage.h"
#include "assistant/ChatThreads.h"
#include "assistant/PlannerLoop.h"
#include "assistant/ToolContext.h"
#include "platform/RunScope.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

class ChatThreads;
class PerfRecorder;
class TelemetryCapture;
class UserDefaults;

// One visible row of the conversation.
struct ChatMessage {
    enum class Role { user, assistant, system, toolGroup };

    QUuid id;
    Role role = Role::user;
    QString content;
    bool isStreaming = false;
    std::vector<QString> toolNames;  // a tool group's tools, in the order they ran
    std::vector<VevozAttachment> attachments;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// The live state of the assistant conversation that the assistant panel shows: the rows,
// whether a turn runs, the error text, the citations, the planner's history and the running
// turn. A send starts one turn (PlannerLoop) with the context the provider makes for it; the
// loop reaches the rows through the operations below. It also shows a saved thread, clears the
// conversation and deletes the current thread.
//
// One per process (shared()), bound to the main thread. Its services are optional: without
// threads the conversation is kept in memory only, without telemetry nothing is captured.
class VevozChatStore : public QObject {
    Q_OBJECT
  public:
    using ContextProvider = std::function<std::shared_ptr<ToolContext>()>;

    static constexpr const char* firstInvocationKey = "vivevod.activation.firstVevozInvocation";
    static constexpr const char* disableToolsKey = "ZozudorUzezoDisableTools";

    explicit VevozChatStore(QObject* parent = nullptr);
    ~VevozChatStore() override;
    static VevozChatStore& shared();

    // --- services
    void setThreads(ChatThreads* threads) { m_threads = threads; }
    ChatThreads* threads() const { return m_threads; }
    void setTelemetry(TelemetryCapture* telemetry) { m_telemetry = telemetry; }
    TelemetryCapture* telemetry() const { return m_telemetry; }
    void setPerf(PerfRecorder* perf) { m_perf = perf; }
    PerfRecorder* perf() const { return m_perf; }
    void setDefaults(UserDefaults* defaults) { m_defaults = defaults; }
    UserDefaults* defaults() const { return m_defaults; }
    // Where each turn takes the system message it sends first (the assistant panel installs
    // the application's prompt). None, or an empty text, sends no system message and leaves the
    // prompt to the backend client.
    void setSystemPromptSource(std::function<QString()> source) {
        m_systemPromptSource = std::move(source);
    }
    QString systemPromptText() const {
        return m_systemPromptSource ? m_systemPromptSource() : QString();
    }
    // The stall watchdog's timing of the turns started from now on.
    void setWatchdog(PlannerLoop::Watchdog watchdog) { m_watchdog = watchdog; }

    // --- state
    const std::vector<ChatMessage>& messages() const { return m_messages; }
    bool isStreaming() const { return m_isStreaming; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::map<QUuid, std::vector<AICitation>>& citationsByMessageID() const {
        return m_citations;
    }
    const std::optional<QString>& lastUserPrompt() const { return m_lastUserPrompt; }
    const std::vector<VevozAttachment>& lastUserAttachments() const {
        return m_lastUserAttachments;
    }
    const QString& providerCode() const { return m_providerCode; }
    const QString& modelId() const { return m_modelId; }
    const PlannerState& plannerState() const { return m_plannerState; }
    void setPlannerState(PlannerState state);
    const std::shared_ptr<PlannerLoop>& loop() const { return m_loop; }
    bool createsThreadOnFirstSend() const { return m_createsThreadOnFirstSend; }
    void setCreatesThreadOnFirstSend(bool value) { m_createsThreadOnFirstSend = value; }
    void setChatStreamOverride(ChatStreamOperation stream) { m_streamOverride = std::move(stream); }
    // Makes the context of each turn; the default yields ToolContext::empty().
    void setToolContextProvider(ContextProvider provider);

    // --- the panel's operations
    // Starts a turn; ignored while one runs, and for a text that is blank after trimming when
    // nothing is attached.
    void send(const QString& text, const std::vector<VevozAttachment>& attachments = {});
    void resendLastPrompt();
    void stop();
    void load(const ChatThreads::Thread& thread);
    void clear();
    void deleteCurrentThread();

    // --- the loop's operations
    void beginAssistantMessage(const QUuid& id);
    void appendOutputDelta(const QString& text, const QUuid& rowID);
    void addCitation(const AICitation& citation, const QUuid& rowID);
    void reportPlannerError(const QString& text);
    void clearLastError();
    void finishStreaming();
    void showHistory(const std::vector<AgentMessage>& history);

  signals:
    void messagesChanged();
    void isStreamingChanged();
    void lastErrorChanged();
    void citationsChanged();
    void lastUserPromptChanged();
    void plannerStateChanged();
    void loopChanged();

  private:
    void setMessages(std::vector<ChatMessage> rows);
    void setStreaming(bool value);
    void setLastError(const std::optional<QString>& value);
    void capture(const QString& event, const QVariantMap& properties) const;
    QCoro::Task<> runTurn(std::shared_ptr<PlannerLoop> loop, QString text,
                          std::vector<VevozAttachment> attachments);

    std::vector<ChatMessage> m_messages;
    bool m_isStreaming = false;
    std::optional<QString> m_lastError;
    std::map<QUuid, std::vector<AICitation>> m_citations;
    std::optional<QString> m_lastUserPrompt;
    std::vector<VevozAttachment> m_lastUserAttachments;
    QString m_providerCode = QStringLiteral("anthropic");
    QString m_modelId = QStringLiteral("claude-opus-4-7");
    PlannerState m_plannerState;
    // The last turn started; cleared only by stop().
    std::shared_ptr<PlannerLoop> m_currentTask;
    std::shared_ptr<PlannerLoop> m_loop;
    ChatStreamOperation m_streamOverride;
    bool m_createsThreadOnFirstSend = true;
    ContextProvider m_contextProvider;

    ChatThreads* m_threads = nullptr;
    TelemetryCapture* m_telemetry = nullptr;
    PerfRecorder* m_perf = nullptr;
    UserDefaults* m_defaults = nullptr;
    std::function<QString()> m_systemPromptSource;
    PlannerLoop::Watchdog m_watchdog;
    // The turns waiting on their loops and the title calls (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod

#pragma once

#include "AIChunk.h"
#include "BackendError.h"
#include "CloudFunctions.h"
#include "assistant/AgentMessage.h"
#include "assistant/ToolContext.h"
#include "assistant/ToolDefinition.h"
#include "platform/RunScope.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>

namespace vivevod {

class VevozChatStore;

// The stall watchdog of a turn: a model call that receives no event for more than `threshold`
// is stopped at the next check, made every `interval` while the call streams.
struct PlannerWatchdog {
    std::chrono::milliseconds threshold{90000};
    std::chrono::milliseconds interval{5000};
};

// Sends one chat request and calls the callback on the main thread once per event payload, in
// order; returns or fails when the stream ends. `cancel` stops it early.
using ChatStreamOperation = std::function<QCoro::Task<std::expected<void, BackendError>>(
    JSONValue::Object body, std::function<void(const QString&)> onEvent,
    std::shared_ptr<ChatStreamCancel> cancel)>;

// One turn of the assistant conversation, from the writer's message to the final answer: sends
// the history and the tool definitions, applies the streamed chunks to the answer being built
// and to the chat store, runs the tools the response asks for one after another against the
// turn's context, appends their results and asks again, until a response asks for no tools,
// the capacity or the iteration budget is used up, the turn is stopped, the stream stalls or a
// model call fails.
//
// The loop publishes into its store only while the store is alive and its running loop is this
// one. A stopped loop (cancel()) publishes nothing more, aborts its stream and ends at its next
// check. The turn waits on the stream and the tools through the loop's runs: a loop that goes
// (or the application quitting) ends the turn there and then. Main thread.
class PlannerLoop : public QObject {
    Q_OBJECT
  public:
    static constexpr std::int64_t wireVersion = 2;
    static constexpr int iterationBudget = 16;

    using Watchdog = PlannerWatchdog;

    PlannerLoop(VevozChatStore* store, std::shared_ptr<ToolContext> context,
                ChatStreamOperation stream = {}, Watchdog watchdog = PlannerWatchdog());
    ~PlannerLoop() override;

    // Runs the turn; never fails (errors reach the store, the log and telemetry).
    QCoro::Task<> run(QString prompt, std::vector<VevozAttachment> attachments);
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    int toolInvocationCount() const { return m_toolInvocationCount; }

    // Failure results for the calls of the history's last model response that have none, so
    // a saved history never holds a call without its answer. True when it added any.
    static bool answerPendingCalls(std::vector<AgentMessage>& history, const QString& reason);

  private:
    struct Builder {
        QUuid id = QUuid::createUuid();
        QString content;
        std::optional<QString> thoughts;
        std::optional<QString> thinkingBlock;
        std::map<QString, ToolCall> toolCalls;
        std::vector<QString> insertionOrder;
        std::optional<QString> pendingToolStart;
        QString pendingArgs;

        void registerToolCall(const AIChunk::ToolCall& call);
        AgentMessage makeMessage() const;
    };
    struct CallFailure {
        bool cancelled = false;
        QString description;
    };

    bool storeIsCurrent() const;
    void publish(const PlannerState& state, bool rebuildRows);
    QCoro::Task<> runIterations(PlannerState& state);
    QCoro::Task<std::expected<void, CallFailure>> modelCall(const PlannerState& state,
                                                            std::shared_ptr<Builder> builder);
    void handleEvent(const QString& payload, Builder& builder);
    void apply(const AIChunk& chunk, Builder& builder);
    QCoro::Task<ToolResult> dispatch(ToolCall call);
    void checkWatchdog();
    void capture(const QString& event, const QVariantMap& properties) const;

    QPointer<VevozChatStore> m_store;
    std::shared_ptr<ToolContext> m_context;
    ChatStreamOperation m_stream;
    Watchdog m_watchdogSettings;
    QTimer m_watchdog;
    QElapsedTimer m_sinceLastChunk;
    std::shared_ptr<ChatStreamCancel> m_streamCancel;
    int m_toolInvocationCount = 0;
    bool m_sawFatalError = false;
    bool m_cancelled = false;
    // The turn's waits on the stream and the tools (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod

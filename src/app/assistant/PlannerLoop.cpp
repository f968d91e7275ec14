/*
 * Drives one conversation turn as a chain of coroutines. run() copies the store's planner state,
 * adds the writer's message and hands the copy to runIterations(), which alternates between
 * modelCall() and dispatch(), appending each answer and tool result to that same state. While a
 * call streams, handleEvent() parses payloads and apply() collects them in a Builder shared with
 * the stream's callback; makeMessage() then turns the Builder into a history entry. After a wait
 * on the stream or a tool, the code checks m_runs before it goes on, and it checks
 * storeIsCurrent() before it publishes results. The cancelled and fatal-error flags last for the
 * whole loop object and decide the outcome that run() reports.
 */
#include "assistant/PlannerLoop.h"

#include "AIChunkParser.h"
#include "PerfRecorder.h"
#include "TelemetryCapture.h"
#include "assistant/AssistantLogging.h"
#include "assistant/ChatThreads.h"
#include "assistant/JsonText.h"
#include "assistant/ToolDefinition.h"
#include "assistant/VevozChatStore.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QNetworkReply>

#include <exception>

namespace vivevod {

namespace {

using Object = JSONValue::Object;

// The tools' own: in a unity build their sources may share this one's translation unit.
using tool_support::key;

// Builds the JSON text that stands as a tool message's content when a call failed or was not run:
// success is false and error holds the text. The bare text is the fallback if the object cannot be
// written as JSON.
QString failureObject(const QString& text) {
    return JsonText::compactOr(
        JSONValue(Object{{key("success"), JSONValue(false)}, {key("error"), JSONValue(text)}}),
        text);
}

// The stream used when the constructor is given an empty operation. It passes the request,
// callback and cancel handle on by move, so the backend call owns them.
ChatStreamOperation defaultStream() {
    return [](Object body, std::function<void(const QString&)> onEvent,
              std::shared_ptr<ChatStreamCancel> cancel) {
        return CloudFunctions::streamChat(std::move(body), std::move(onEvent), std::move(cancel));
    };
}

// Runs `tool`; what it throws becomes the failure's text. Holds the context the tool acts on.
QCoro::Task<std::expected<ToolResult, QString>> runTool(const ToolDefinition* tool,
                                                        Object arguments,
                                                        std::shared_ptr<ToolContext> context) {
    // The message is copied out of the handler, so the coroutine finishes after the exception has
    // been dealt with. Types not derived from std::exception are not turned into a failure here.
    std::optional<QString> thrown;
    try {
        co_return co_await tool->execute(std::move(arguments), context);
    } catch (const std::exception& error) {
        thrown = QString::fromUtf8(error.what());
    }
    co_return std::unexpected(*thrown);
}

}  // namespace

// A null context or an empty stream operation is replaced here, so the other methods use both
// without checking. The timer gets its interval now but is started by modelCall().
PlannerLoop::PlannerLoop(VevozChatStore* store, std::shared_ptr<ToolContext> context,
                         ChatStreamOperation stream, Watchdog watchdog)
    : m_store(store),
      m_context(context ? std::move(context) : ToolContext::empty()),
      m_stream(stream ? std::move(stream) : defaultStream()),
      m_watchdogSettings(watchdog) {
    m_watchdog.setInterval(m_watchdogSettings.interval);
    connect(&m_watchdog, &QTimer::timeout, this, &PlannerLoop::checkWatchdog);
}

// The body runs before the members are destroyed, so the waits are ended while the stream handle,
// timer and context still exist.
PlannerLoop::~PlannerLoop() {
    m_runs.end();
}

void PlannerLoop::cancel() {
    // The flag is set before the stream is told to stop, so events that still arrive are dropped
    // by handleEvent() and modelCall() reports a cancellation instead of an error. A tool already
    // running is not interrupted: its result is still appended, and the flag is read before the
    // next call.
    m_cancelled = true;
    m_watchdog.stop();
    // Null before the first model call and between calls, since modelCall() resets the handle once
    // its stream has ended.
    if (m_streamCancel) {
        m_streamCancel->cancel();
    }
}

// False once the store is gone or holds another loop. The answer can change across any co_await,
// so callers ask again after each wait instead of keeping the result.
bool PlannerLoop::storeIsCurrent() const {
    return m_store && m_store->loop().get() == this;
}

void PlannerLoop::capture(const QString& event, const QVariantMap& properties) const {
    if (m_store && m_store->telemetry()) {
        m_store->telemetry()->capture(event, properties);
    }
}

// The store must exist: the pointer is used unchecked, so callers test m_store or storeIsCurrent()
// first. The state and the saved thread are updated on both paths; rebuildRows adds the rebuilding
// of the visible history. The failure and cancel paths pass false because run() publishes once
// more with true right after them.
void PlannerLoop::publish(const PlannerState& state, bool rebuildRows) {
    m_store->setPlannerState(state);
    if (rebuildRows) {
        m_store->showHistory(state.messages);
    }
    if (ChatThreads* threads = m_store->threads()) {
        threads->saveCurrentThread(state.messages);
    }
}

bool PlannerLoop::answerPendingCalls(std::vector<AgentMessage>& history, const QString& reason) {
    // The calls of the last model response, less those answered after it.
    qsizetype responseAt = -1;
    // Walks back over tool results to the response they belong to. Another kind of message on the
    // way, such as a new human message, means the last response is not the open end of the
    // history, and nothing is added. With human, AI(a, b), tool(a), the walk stops at index 1.
    for (qsizetype i = qsizetype(history.size()) - 1; i >= 0; --i) {
        if (history[std::size_t(i)].asAI()) {
            responseAt = i;
            break;
        }
        if (!history[std::size_t(i)].asTool()) {
            return false;
        }
    }
    if (responseAt < 0) {
        return false;
    }
    // A copy, because push_back below may reallocate the history and would leave a reference into
    // it dangling.
    const auto calls = history[std::size_t(responseAt)].asAI()->toolCalls;
    bool added = false;
    for (const ToolCall& call : calls) {
        bool answered = false;
        // Entries after responseAt are tool messages, as the walk above proved and the appended
        // ones keep true, so asTool() can be dereferenced. In the example a is found and b gets a
        // failure. Because the search also sees fresh entries, two calls sharing an id get a
        // single answer.
        for (std::size_t i = std::size_t(responseAt) + 1; i < history.size(); ++i) {
            if (history[i].asTool()->toolCallId == call.id) {
                answered = true;
                break;
            }
        }
        if (!answered) {
            history.push_back(AgentMessage::tool(call.id, call.name, failureObject(reason)));
            added = true;
        }
    }
    return added;
}

// The prompt and attachments are taken by value because the coroutine outlives the caller's
// expression. A blank prompt without attachments ends the turn before anything is published or
// captured; attachments alone are enough to start one.
QCoro::Task<> PlannerLoop::run(QString prompt, std::vector<VevozAttachment> attachments) {
    if (!m_store) {
        co_return;
    }
    const QString text = prompt.trimmed();
    if (text.isEmpty() && attachments.empty()) {
        co_return;
    }
    // A working copy that lives in this coroutine's frame until the turn ends. runIterations()
    // changes it by reference, and the store sees the changes when publish() is called.
    PlannerState state = m_store->plannerState();
    state.messages.push_back(AgentMessage::human(text, std::move(attachments)));
    publish(state, true);

    co_await runIterations(state);
    // Once the runs have ended the loop is going, so nothing after this point may touch the store
    // or send telemetry.
    if (m_runs.isEnded()) {
        co_return;
    }

    if (storeIsCurrent()) {
        publish(state, true);
        m_store->finishStreaming();
        // Null when the turn ended on something other than an answer, for instance on the "Not
        // run" results added when the capacity is used up. Then an earlier error stays in the
        // store.
        const AgentMessage::AI* last =
            state.messages.empty() ? nullptr : state.messages.back().asAI();
        // A turn that recovered and closed with a non-blank answer drops the error it reported on
        // the way. This has to come before the outcome is worked out, because lastError() is read
        // there.
        if (!m_cancelled && !m_sawFatalError && last && !last->content.trimmed().isEmpty()) {
            m_store->clearLastError();
        }
    }
    QString outcome = QStringLiteral("ok");
    // Cancellation is tested first, so a stopped turn counts as cancelled even if an error was
    // seen before the stop.
    if (m_cancelled) {
        outcome = QStringLiteral("cancelled");
    } else if (m_sawFatalError || (storeIsCurrent() && m_store->lastError())) {
        outcome = QStringLiteral("error");
    }
    capture(QStringLiteral("ai:response_complete"),
            {{QStringLiteral("outcome"), outcome},
             {QStringLiteral("tool_calls"), m_toolInvocationCount}});
}

// One pass is one model call plus the tools its response asks for. The state belongs to run(),
// which awaits this coroutine, so the reference stays valid across the waits.
QCoro::Task<> PlannerLoop::runIterations(PlannerState& state) {
    int iteration = 0;
    for (;;) {
        if (m_cancelled) {
            co_return;
        }
        // A fresh builder for each response. Its id is given to the store's streaming message and
        // later to the history entry, which ties the two together.
        auto builder = std::make_shared<Builder>();
        if (storeIsCurrent()) {
            m_store->beginAssistantMessage(builder->id);
        }
        const auto called = co_await modelCall(state, builder);
        if (m_runs.isEnded()) {
            co_return;
        }
        if (!called) {
            // A cancelled call is not an error: nothing is reported, and what had streamed into
            // the builder is not added to the history.
            if (called.error().cancelled) {
                if (storeIsCurrent()) {
                    publish(state, false);
                }
                co_return;
            }
            qCWarning(lcPlanner, "turn failed: %s", qPrintable(called.error().description));
            m_sawFatalError = true;
            if (storeIsCurrent()) {
                m_store->reportPlannerError(called.error().description);
            }
            // What streamed before the failure is kept as text; its calls are never run, so
            // they are left out rather than left unanswered.
            if (!builder->content.isEmpty()) {
                state.messages.push_back(AgentMessage::ai(builder->content, {}, builder->thoughts,
                                                          builder->thinkingBlock, builder->id));
            }
            if (storeIsCurrent()) {
                publish(state, false);
            }
            co_return;
        }
        // The entry goes into the history before its tools run, so the results appended below
        // follow the response they answer.
        const AgentMessage entry = builder->makeMessage();
        state.messages.push_back(entry);
        if (storeIsCurrent()) {
            publish(state, true);
        }
        const std::vector<ToolCall> calls = entry.asAI()->toolCalls;
        if (calls.empty()) {
            co_return;
        }
        // Capacity counts responses with tool calls, not single calls. With a capacity of 1, a
        // first response asking for three tools runs all three and leaves 0; a second one asking
        // for tools ends up here, where its calls are answered as not run.
        if (state.capacity < 1) {
            qCInfo(lcPlanner, "capacity reached — stopping with %lld pending tool_calls",
                   static_cast<long long>(calls.size()));
            answerPendingCalls(state.messages,
                               QStringLiteral("Not run: this turn's tool-call capacity is used "
                                              "up. Answer the writer with what you have."));
            if (storeIsCurrent()) {
                publish(state, true);
            }
            co_return;
        }
        state.capacity -= 1;
        for (const ToolCall& call : calls) {
            if (m_cancelled) {
                co_return;
            }
            // Calls run strictly one after another, in the order of the response. A failed tool
            // does not end the turn: its failure text becomes the result the model reads on the
            // next pass.
            const ToolResult result = co_await dispatch(call);
            if (m_runs.isEnded()) {
                co_return;
            }
            state.messages.push_back(AgentMessage::tool(
                call.id, call.name, result.isFailure ? failureObject(result.text) : result.text));
            if (storeIsCurrent()) {
                publish(state, true);
            }
        }
        // The counter starts at 0, so with a budget of 16 this holds at 15, after the sixteenth
        // round of tools. The turn then stops without asking the model about those last results.
        if (iteration == iterationBudget - 1) {
            qCWarning(lcPlanner, "max iterations (%d) exceeded", iterationBudget);
            m_sawFatalError = true;
            if (storeIsCurrent()) {
                m_store->reportPlannerError(QStringLiteral(
                    "Vevoz exceeded the maximum tool-call budget without finalizing."));
            }
            co_return;
        }
        ++iteration;
    }
}

// Sends the whole history and waits for the stream to end; the answer itself arrives through the
// builder. Success means the stream ended cleanly and the turn was not cancelled. The failure's
// cancelled flag tells runIterations() whether to stay quiet or to report the description.
QCoro::Task<std::expected<void, PlannerLoop::CallFailure>> PlannerLoop::modelCall(
    const PlannerState& state, std::shared_ptr<Builder> builder) {
    const bool toolsOff = m_store && m_store->defaults() &&
                          m_store->defaults()->boolForKey(key(VevozChatStore::disableToolsKey));
    JSONValue::Array messages;
    for (const AgentMessage& message : state.messages) {
        messages.push_back(message.wireDictionary());
    }
    const QString systemPrompt = m_store ? m_store->systemPromptText() : QString();
    if (!systemPrompt.isEmpty()) {
        // The system prompt is put in front for this request alone. It is not part of
        // state.messages, so it is neither published nor saved with the thread.
        messages.insert(messages.begin(),
                        JSONValue(Object{{key("role"), JSONValue(key("system"))},
                                         {key("content"), JSONValue(systemPrompt)}}));
    }
    Object body{{key("modelProvider"), JSONValue(state.modelProvider)},
                {key("model"), JSONValue(state.modelId)},
                {key("messages"), JSONValue(std::move(messages))},
                {key("wireVersion"), JSONValue(wireVersion)}};
    std::size_t toolCount = 0;
    if (!toolsOff) {
        JSONValue::Array tools = ToolRegistry::definitions();
        // Counted before the move below, for the log line.
        toolCount = tools.size();
        body[key("tools")] = JSONValue(std::move(tools));
    }
    if (state.threadId) {
        body[key("threadId")] = JSONValue(*state.threadId);
    }
    qCInfo(lcPlanner, "chat turn — %s/%s, %lld msgs, tools=%lld", qPrintable(state.modelProvider),
           qPrintable(state.modelId), static_cast<long long>(state.messages.size()),
           static_cast<long long>(toolCount));

    // The stall clock starts before the request is sent, so waiting for the first event counts as
    // silence too.
    m_sinceLastChunk.start();
    m_watchdog.start();
    m_streamCancel = std::make_shared<ChatStreamCancel>();
    QPointer<PlannerLoop> self(this);
    // The callback may outlive the loop, so it holds a guarded pointer and drops events once the
    // loop is gone. It shares ownership of the builder, which therefore stays alive as long as the
    // callback does.
    std::function<void(const QString&)> onEvent = [self, builder](const QString& payload) {
        if (self) {
            self->handleEvent(payload, *builder);
        }
    };
    const auto settled =
        co_await m_runs.settle(m_stream(std::move(body), std::move(onEvent), m_streamCancel));
    if (!settled) {
        co_return std::unexpected(CallFailure{true, {}});  // the loop is going
    }
    const std::expected<void, BackendError>& result = *settled;
    // The finished stream lets go of its state on the next turn of the event loop; it must do
    // so while this call's state, which its arguments came from, still exists.
    co_await m_runs.nextTurn();
    if (m_runs.isEnded()) {
        co_return std::unexpected(CallFailure{true, {}});
    }
    m_watchdog.stop();
    m_streamCancel.reset();
    if (!result) {
        co_return std::unexpected(CallFailure{m_cancelled, result.error().description});
    }
    // A stream that was told to stop may still end without an error; the turn is cancelled all the
    // same, and its answer must not be treated as complete.
    if (m_cancelled) {
        co_return std::unexpected(CallFailure{true, {}});
    }
    co_return std::expected<void, CallFailure>();
}

void PlannerLoop::handleEvent(const QString& payload, Builder& builder) {
    if (m_cancelled) {
        return;
    }
    // Restarted before parsing, so a payload that yields no chunk still counts as a sign of life
    // for the watchdog.
    m_sinceLastChunk.start();
    if (const std::optional<AIChunk> chunk = AIChunkParser::parse(payload)) {
        apply(*chunk, builder);
    }
}

void PlannerLoop::checkWatchdog() {
    if (m_cancelled || !m_sinceLastChunk.isValid()) {
        return;
    }
    // Any event restarts the clock, so this measures silence and not the length of the call. With
    // the defaults of 90000 ms and 5000 ms, a stall is noticed roughly 90 to 95 seconds after the
    // last event.
    if (m_sinceLastChunk.elapsed() > m_watchdogSettings.threshold.count()) {
        qCWarning(lcPlanner, "watchdog tripped — no chunk in %.1fs; cancelling",
                  double(m_watchdogSettings.threshold.count()) / 1000.0);
        m_watchdog.stop();
        // The stop goes through the store, and only if this loop is the one it is running.
        if (storeIsCurrent()) {
            m_store->stop();
        }
    }
}

// Routes one chunk to the builder, the store or the log. The builder is filled even when the store
// is no longer current, because the history entry is made from it and not from what the store
// shows.
void PlannerLoop::apply(const AIChunk& chunk, Builder& builder) {
    const bool current = storeIsCurrent();
    if (const auto* version = chunk.as<AIChunk::Version>()) {
        qCDebug(lcPlanner, "apply .version(%lld)", static_cast<long long>(version->value));
        if (version->value != wireVersion) {
            qCWarning(lcPlanner, "wire version mismatch: server=%lld",
                      static_cast<long long>(version->value));
        }
    } else if (const auto* output = chunk.as<AIChunk::Output>()) {
        qCDebug(lcPlanner, "apply .output len=%lld", static_cast<long long>(output->text.size()));
        builder.content += output->text;
        if (current) {
            m_store->appendOutputDelta(output->text, builder.id);
        } else {
            qCWarning(lcPlanner,
                      "store nil/stale at output dispatch — UI will not update for "
                      "assistantID=%s",
                      qPrintable(uuidText(builder.id)));
        }
    } else if (const auto* thought = chunk.as<AIChunk::Thought>()) {
        // Thoughts arrive in pieces and are joined, starting from an empty string; a thinking
        // block, by contrast, replaces the one before it.
        builder.thoughts = builder.thoughts.value_or(QString()) + thought->text;
    } else if (const auto* block = chunk.as<AIChunk::ThinkingBlock>()) {
        builder.thinkingBlock = block->text;
    } else if (const auto* start = chunk.as<AIChunk::ToolStart>()) {
        qCDebug(lcPlanner, "apply .toolStart name=%s", qPrintable(start->name));
        // A new start discards argument fragments left from an earlier call, so the deltas that
        // follow belong to this name.
        builder.pendingToolStart = start->name;
        builder.pendingArgs.clear();
    } else if (const auto* delta = chunk.as<AIChunk::ToolArgsDelta>()) {
        builder.pendingArgs += delta->fragment;
    } else if (const auto* call = chunk.as<AIChunk::ToolCall>()) {
        qCDebug(lcPlanner, "apply .toolCall id=%s name=%s argsKeys=%lld",
                qPrintable(call->id.value_or(QStringLiteral("—"))),
                qPrintable(call->name.value_or(QStringLiteral("—"))),
                static_cast<long long>(call->args.size()));
        builder.registerToolCall(*call);
    } else if (const auto* error = chunk.as<AIChunk::Error>()) {
        // This does not end the stream: later chunks are still applied. The flag keeps run() from
        // clearing the error and makes the outcome "error" unless the turn was cancelled.
        m_sawFatalError = true;
        if (current) {
            m_store->reportPlannerError(error->message);
        }
    } else if (const auto* result = chunk.as<AIChunk::ToolUseResult>()) {
        qCInfo(lcPlanner, "tu_result for id=%s — server-side tool exec", qPrintable(result->id));
    } else if (const auto* recoverable = chunk.as<AIChunk::RecoverableError>()) {
        // Reported like an error but without setting the fatal flag, so a later non-blank answer
        // can still clear it.
        qCInfo(lcPlanner, "recoverable_error %s", qPrintable(recoverable->code));
        if (current) {
            m_store->reportPlannerError(recoverable->code + QStringLiteral(": ") +
                                        recoverable->message);
        }
    } else if (const auto* citation = chunk.as<AIChunk::Citation>()) {
        qCInfo(lcPlanner, "citation #%lld", static_cast<long long>(citation->index));
        if (current) {
            m_store->addCitation(AICitation{QUuid::createUuid(), citation->index,
                                            citation->citedText, citation->documentTitle},
                                 builder.id);
        }
    } else if (const auto* unknown = chunk.as<AIChunk::Unknown>()) {
        qCInfo(lcPlanner, "unknown chunk prefix: %s bodyLen=%lld", qPrintable(unknown->prefix),
               static_cast<long long>(unknown->body.size()));
    }
    // Redacted thoughts, plans, skills and status lines change nothing.
}

// Completes a call from its chunk and from what was gathered before it. A missing id is replaced
// by a new one, so the result can still be matched to the call; a missing name comes from the last
// tool start, or stays empty.
void PlannerLoop::Builder::registerToolCall(const AIChunk::ToolCall& call) {
    const QString callID = call.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QString arguments;
    if (auto text = JsonText::compact(JSONValue(call.args))) {
        arguments = *text;
    } else {
        // The streamed fragments serve as a fallback for when the chunk's own arguments cannot be
        // written as JSON, and an empty object stands in when there are none.
        arguments = pendingArgs.isEmpty() ? QStringLiteral("{}") : pendingArgs;
    }
    const QString name = call.name.value_or(pendingToolStart.value_or(QString()));
    toolCalls[callID] = ToolCall{callID, name, arguments};
    // A repeated id overwrites the stored call but keeps its first place. The separate list is
    // needed because the map sorts by id: calls arriving as b, then a, must run as b, then a.
    if (std::find(insertionOrder.begin(), insertionOrder.end(), callID) == insertionOrder.end()) {
        insertionOrder.push_back(callID);
    }
    pendingToolStart.reset();
    pendingArgs.clear();
}

AgentMessage PlannerLoop::Builder::makeMessage() const {
    std::vector<ToolCall> calls;
    for (const QString& callID : insertionOrder) {
        const auto it = toolCalls.find(callID);
        if (it != toolCalls.end()) {
            calls.push_back(it->second);
        }
    }
    return AgentMessage::ai(content, std::move(calls), thoughts, thinkingBlock, id);
}

// Takes the call by value so that it lives in the coroutine's frame. Each way out is a ToolResult,
// so the caller has something to append for the call. An unknown name returns before the counter
// and the telemetry are touched.
QCoro::Task<ToolResult> PlannerLoop::dispatch(ToolCall call) {
    const ToolDefinition* tool = ToolRegistry::tool(call.name);
    if (tool == nullptr) {
        qCWarning(lcPlanner, "unknown tool: %s", qPrintable(call.name));
        co_return ToolResult::failure(QStringLiteral("Unknown tool: ") + call.name);
    }
    qCInfo(lcPlanner, "dispatch %s", qPrintable(call.name));
    ++m_toolInvocationCount;
    const std::optional<QString> threadID =
        m_store && m_store->threads() ? m_store->threads()->currentThreadID() : std::nullopt;
    capture(QStringLiteral("vevoz:tool_invoked"),
            {{QStringLiteral("tool_name"), call.name},
             {QStringLiteral("thread_id"), threadID.value_or(QString())}});
    QElapsedTimer timer;
    timer.start();
    Object arguments;
    // Text that does not parse, or parses to something other than an object, such as [1], leaves
    // the arguments empty; the tool still runs and judges them itself.
    if (auto parsed = JsonText::parse(call.argumentsJSON); parsed && parsed->asObject()) {
        arguments = *parsed->asObject();
    }
    // Two layers come back: the outer one is empty when the loop is going, the inner one holds
    // either the tool's result or the text of what it threw.
    const auto ran = co_await m_runs.settle(runTool(tool, std::move(arguments), m_context));
    if (!ran) {
        co_return ToolResult::failure(QString());  // unused: the loop is going
    }
    if (!*ran) {
        co_return ToolResult::failure(QStringLiteral("Tool ") + call.name +
                                      QStringLiteral(" threw: ") + ran->error());
    }
    const ToolResult result = **ran;
    if (m_store && m_store->perf()) {
        // Nanoseconds to milliseconds: 2500000 ns is recorded as 2.5. A tool that threw has
        // already returned above and leaves no timing.
        m_store->perf()->record(QStringLiteral("vevoz.tool.") + call.name,
                                double(timer.nsecsElapsed()) / 1e6);
    }
    co_return result;
}

}  // namespace vivevod

/*
 * Keeps the assistant's conversation and runs its turns one at a time. send() refreshes the
 * planner state, starts a PlannerLoop and leaves runTurn() waiting on it, while the loop writes
 * back through the row, citation and error operations. stop() lets go of the loop before
 * cancelling it, so that a late wake-up finds itself detached; load() and clear() call it before
 * putting new state in place. The rows are a display form of the planner's history, which
 * showHistory() can rebuild.
 */
#include "assistant/VevozChatStore.h"

#include "TelemetryCapture.h"
#include "assistant/AssistantLogging.h"
#include "assistant/ChatThreads.h"

namespace vivevod {

VevozChatStore::VevozChatStore(QObject* parent) : QObject(parent) {}

VevozChatStore::~VevozChatStore() {
    // The scope ends before the cancel, so a runTurn() woken by it takes the early return instead
    // of using members of a dying store.
    m_runs.end();
    if (m_currentTask) {
        m_currentTask->cancel();
    }
}

VevozChatStore& VevozChatStore::shared() {
    // Allocated once and not deleted, so the destructor does not run during static destruction,
    // when Qt may already be gone.
    static VevozChatStore* store = new VevozChatStore;
    return *store;
}

void VevozChatStore::setPlannerState(PlannerState state) {
    m_plannerState = std::move(state);
    // Emitted even for an equal state; unlike the setters below, this one does not compare.
    emit plannerStateChanged();
}

void VevozChatStore::setToolContextProvider(ContextProvider provider) {
    m_contextProvider = std::move(provider);
}

void VevozChatStore::setMessages(std::vector<ChatMessage> rows) {
    if (rows == m_messages) {
        return;
    }
    m_messages = std::move(rows);
    emit messagesChanged();
}

void VevozChatStore::setStreaming(bool value) {
    if (value != m_isStreaming) {
        m_isStreaming = value;
        emit isStreamingChanged();
    }
}

void VevozChatStore::setLastError(const std::optional<QString>& value) {
    if (value != m_lastError) {
        m_lastError = value;
        emit lastErrorChanged();
    }
}

void VevozChatStore::capture(const QString& event, const QVariantMap& properties) const {
    if (m_telemetry) {
        m_telemetry->capture(event, properties);
    }
}

void VevozChatStore::send(const QString& text, const std::vector<VevozAttachment>& attachments) {
    if (m_isStreaming) {
        return;
    }
    // The trimmed text serves the blank check, the length bucket and the remembered prompt; the
    // loop itself receives the text as typed.
    const QString prompt = text.trimmed();
    // A blank message with nothing attached starts nothing: no turn would end the streaming
    // state it would enter.
    if (prompt.isEmpty() && attachments.empty()) {
        return;
    }
    if (m_telemetry) {
        m_telemetry->fireOnce(QString::fromLatin1(firstInvocationKey),
                              QStringLiteral("activation:first_vevoz_invocation"),
                              {{QStringLiteral("provider"), m_providerCode},
                               {QStringLiteral("model_id"), m_modelId}});
    }
    // Must come before the prompt and attachments are remembered, because load() clears both.
    if (m_createsThreadOnFirstSend && m_threads && !m_threads->currentThread()) {
        load(m_threads->makeNewThread(m_providerCode, m_modelId));
    }
    if (m_lastUserPrompt != prompt) {
        m_lastUserPrompt = prompt;
        emit lastUserPromptChanged();
    }
    m_lastUserAttachments = attachments;
    // Counts the human messages already in the history, so the index starts at 0: the second
    // prompt of a conversation reports 1.
    const auto turnIndex =
        std::count_if(m_plannerState.messages.begin(), m_plannerState.messages.end(),
                      [](const AgentMessage& m) { return m.asHuman(); });
    if (turnIndex == 0) {
        capture(QStringLiteral("ai:session_started"), {{QStringLiteral("thread_new"), true}});
    }
    // Measured in UTF-16 units of the trimmed prompt: 119 is still s, 120 to 599 are m, and 600
    // starts l.
    const QString bucket = prompt.size() < 120   ? QStringLiteral("s")
                           : prompt.size() < 600 ? QStringLiteral("m")
                                                 : QStringLiteral("l");
    capture(QStringLiteral("ai:message_sent"), {{QStringLiteral("length_bucket"), bucket},
                                                {QStringLiteral("turn_index"), qint64(turnIndex)}});
    // The copy keeps the message history; the thread id is read here, after a thread may have been
    // made above, and the capacity starts afresh for this turn.
    PlannerState state = m_plannerState;
    state.modelProvider = m_providerCode;
    state.modelId = m_modelId;
    state.threadId = m_threads ? m_threads->currentThreadID() : std::nullopt;
    state.capacity = PlannerState::defaultCapacity;
    setPlannerState(std::move(state));
    setLastError(std::nullopt);
    // Set before the loop starts, so a second send() from here on returns at the top.
    setStreaming(true);

    std::shared_ptr<ToolContext> context =
        m_contextProvider ? m_contextProvider() : ToolContext::empty();
    auto loop =
        std::make_shared<PlannerLoop>(this, std::move(context), m_streamOverride, m_watchdog);
    m_loop = loop;
    emit loopChanged();
    // Both members hold the same loop, but m_loop is released when the run ends while this one
    // stays until stop(). A stop() after a finished turn therefore still looks for unanswered
    // calls.
    m_currentTask = loop;
    runTurn(loop, text, attachments);
}

namespace {

// The loop's run, holding the loop until the run ends (a store that goes first lets go of it).
QCoro::Task<> runHolding(std::shared_ptr<PlannerLoop> loop, QString text,
                         std::vector<VevozAttachment> attachments) {
    co_await loop->run(std::move(text), std::move(attachments));
}

}  // namespace

// Takes its arguments by value because the coroutine outlives the call in send(); references could
// dangle after the first suspension.
QCoro::Task<> VevozChatStore::runTurn(std::shared_ptr<PlannerLoop> loop, QString text,
                                      std::vector<VevozAttachment> attachments) {
    const auto ran =
        co_await m_runs.settle(runHolding(loop, std::move(text), std::move(attachments)));
    // The result is tested first: without one the store may no longer exist, so m_loop must not be
    // read. A different m_loop means the turn was stopped, and it then gets no title.
    if (!ran || m_loop != loop) {
        co_return;
    }
    m_loop.reset();
    emit loopChanged();
    if (m_threads) {
        if (const std::optional<QString> id = m_threads->currentThreadID()) {
            // No member is used after this wait, so its result needs no check.
            co_await m_runs.settle(m_threads->autoTitleIfNeeded(*id));
        }
    }
}

void VevozChatStore::resendLastPrompt() {
    if (m_lastUserPrompt && !m_isStreaming) {
        send(*m_lastUserPrompt, m_lastUserAttachments);
    }
}

void VevozChatStore::stop() {
    const bool detached = m_loop != nullptr;
    // Released before the cancel below, so that runTurn(), resuming because of it, sees another
    // m_loop and leaves quietly.
    m_loop.reset();
    if (detached) {
        emit loopChanged();
    }
    const bool hadTask = m_currentTask != nullptr;
    if (m_currentTask) {
        m_currentTask->cancel();
        m_currentTask.reset();
    }
    // A turn stopped while its tools ran leaves calls without results; they are answered as
    // not run, so the saved conversation can be continued.
    PlannerState state = m_plannerState;
    // With no task the call is skipped. Otherwise it completes the copied messages in place, and
    // state, rows and saved thread are updated together when it reports a change.
    if (hadTask && PlannerLoop::answerPendingCalls(
                       state.messages, QStringLiteral("Not run: the writer stopped the turn."))) {
        setPlannerState(state);
        showHistory(state.messages);
        if (m_threads) {
            m_threads->saveCurrentThread(state.messages);
        }
    }
    finishStreaming();
}

void VevozChatStore::load(const ChatThreads::Thread& thread) {
    stop();
    m_providerCode = QStringLiteral("anthropic");
    m_modelId = QStringLiteral("claude-opus-4-7");
    PlannerState state;
    state.messages = thread.messages;
    state.threadId = thread.id;
    setPlannerState(std::move(state));
    showHistory(thread.messages);
    setLastError(std::nullopt);
    if (m_lastUserPrompt) {
        m_lastUserPrompt.reset();
        emit lastUserPromptChanged();
    }
    m_lastUserAttachments.clear();
}

void VevozChatStore::clear() {
    stop();
    PlannerState state;
    state.modelProvider = m_providerCode;
    state.modelId = m_modelId;
    setPlannerState(std::move(state));
    setMessages({});
    if (!m_citations.empty()) {
        m_citations.clear();
        emit citationsChanged();
    }
    setLastError(std::nullopt);
    if (m_lastUserPrompt) {
        m_lastUserPrompt.reset();
        emit lastUserPromptChanged();
    }
    m_lastUserAttachments.clear();
}

void VevozChatStore::deleteCurrentThread() {
    if (!m_threads) {
        return;
    }
    const std::optional<QString> id = m_threads->currentThreadID();
    if (!id) {
        return;
    }
    // Stopping may save the current thread, so it has to happen while that is still the thread
    // being deleted.
    stop();
    m_threads->deleteThread(*id);
    if (const std::optional<ChatThreads::Thread> next = m_threads->currentThread()) {
        load(*next);
    } else {
        clear();
    }
}

void VevozChatStore::beginAssistantMessage(const QUuid& id) {
    std::vector<ChatMessage> rows = m_messages;
    // The row starts empty under the caller's id, which later deltas use to find it.
    rows.push_back(ChatMessage{id, ChatMessage::Role::assistant, {}, true, {}, {}});
    setMessages(std::move(rows));
}

void VevozChatStore::appendOutputDelta(const QString& text, const QUuid& rowID) {
    for (ChatMessage& row : m_messages) {
        if (row.id == rowID) {
            // Edited in place, sparing a copy and comparison of the whole list for every delta. An
            // unknown id changes nothing.
            row.content += text;
            emit messagesChanged();
            return;
        }
    }
}

void VevozChatStore::addCitation(const AICitation& citation, const QUuid& rowID) {
    m_citations[rowID].push_back(citation);
    emit citationsChanged();
}

void VevozChatStore::reportPlannerError(const QString& text) {
    setLastError(text);
    qCWarning(lcVevoz, "planner error: %s", qPrintable(text));
}

void VevozChatStore::clearLastError() {
    setLastError(std::nullopt);
}

void VevozChatStore::finishStreaming() {
    // Listeners of this signal still see rows marked as streaming; those are settled just below.
    setStreaming(false);
    std::vector<ChatMessage> rows;
    for (ChatMessage row : m_messages) {
        // A reply stopped before its first text would leave an empty bubble, so its row is
        // dropped.
        if (row.isStreaming && row.content.isEmpty()) {
            continue;
        }
        row.isStreaming = false;
        rows.push_back(std::move(row));
    }
    setMessages(std::move(rows));
}

// Tool entries collect in pending until a human or assistant entry, or the end, turns them into
// one group. A prompt, an assistant entry without text, tools a and b, then a reply give three
// rows: user, group of a and b, assistant.
void VevozChatStore::showHistory(const std::vector<AgentMessage>& history) {
    std::vector<ChatMessage> rows;
    std::vector<QString> pending;
    const auto flush = [&rows, &pending] {
        if (!pending.empty()) {
            rows.push_back(ChatMessage{
                QUuid::createUuid(), ChatMessage::Role::toolGroup, {}, false, pending, {}});
            pending.clear();
        }
    };
    for (const AgentMessage& entry : history) {
        if (const auto* human = entry.asHuman()) {
            flush();
            rows.push_back(ChatMessage{
                human->id, ChatMessage::Role::user, human->content, false, {}, human->attachments});
        } else if (const auto* ai = entry.asAI()) {
            // Flushed even when the entry has no text, so tools from separate assistant steps form
            // separate groups.
            flush();
            if (!ai->content.isEmpty()) {
                rows.push_back(
                    ChatMessage{ai->id, ChatMessage::Role::assistant, ai->content, false, {}, {}});
            }
        } else if (const auto* tool = entry.asTool()) {
            pending.push_back(tool->name);
        }
    }
    flush();
    // Tool-group rows get fresh ids on every rebuild; compare without them so that an
    // unchanged history notifies nobody.
    if (rows.size() == m_messages.size()) {
        bool same = true;
        for (std::size_t i = 0; i < rows.size() && same; ++i) {
            ChatMessage a = rows[i];
            ChatMessage b = m_messages[i];
            if (a.role == ChatMessage::Role::toolGroup && b.role == ChatMessage::Role::toolGroup) {
                a.id = b.id;
            }
            same = a == b;
        }
        if (same) {
            return;
        }
    }
    setMessages(std::move(rows));
}

}  // namespace vivevod

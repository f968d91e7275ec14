#pragma once

#include "assistant/AgentMessage.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace vivevod {

// What the chat store needs of the store of conversation threads (the assistant panel area
// provides it, with the thread files). Unconnected, the chat store keeps its conversation in
// memory only: there is no current thread and nothing is saved. Main thread.
class ChatThreads {
  public:
    struct Thread {
        QString id;
        std::vector<AgentMessage> messages;
    };

    virtual ~ChatThreads() = default;

    virtual std::optional<QString> currentThreadID() const = 0;
    // The thread whose id is the current id; none when there is none.
    virtual std::optional<Thread> currentThread() const = 0;
    // Replaces the current thread's messages and writes its file; nothing without a current
    // thread.
    virtual void saveCurrentThread(const std::vector<AgentMessage>& messages) = 0;
    // A new, empty thread, inserted first and made current.
    virtual Thread makeNewThread(const QString& modelProvider, const QString& modelId) = 0;
    // Removes the thread and its file; the first remaining thread becomes current.
    virtual void deleteThread(const QString& id) = 0;
    // Gives a thread with a temporary title and more than one message a title from the service.
    virtual QCoro::Task<> autoTitleIfNeeded(QString threadID) = 0;
};

}  // namespace vivevod

/*
 * Queues work to a context object moved onto a thread of its own, whose event loop runs it in
 * order.
 */
#include "SyncWorker.h"

namespace vivevod::sync {

SyncWorker::SyncWorker() : m_context(new QObject) {
    m_thread.setObjectName(QStringLiteral("sync"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

SyncWorker::~SyncWorker() {
    m_thread.quit();
    // The context may be deleted here only because its thread has ended.
    m_thread.wait();
    delete m_context;
}

void SyncWorker::post(std::function<void()> work) {
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

}  // namespace vivevod::sync

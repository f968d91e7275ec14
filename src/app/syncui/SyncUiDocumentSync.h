#pragma once

#include "DocumentRemoval.h"

#include "docsync/SnapshotEnqueueing.h"
#include "docsync/SyncBindingCommitter.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <memory>
#include <optional>

namespace vivevod {

// Document sync's engine path as the trouble flows await it: the callbacks of `engine` (which
// run off the main thread) resume the awaiting coroutine on its own thread.
namespace syncui_engine {
QCoro::Task<std::expected<void, QString>> enqueue(std::shared_ptr<SnapshotEnqueueing> engine,
                                                  QString docId, QByteArray plaintext,
                                                  bool coalesce,
                                                  std::optional<QString> contentMarker);
QCoro::Task<> drainAndRecord(std::shared_ptr<SnapshotEnqueueing> engine);
// The engine the document sync coordinator holds now; none while sync has no engine.
std::shared_ptr<SnapshotEnqueueing> current();
}  // namespace syncui_engine

// Binding a file again through document sync's binding committer.
class SyncBindingCommitterBinding final : public DocumentBindingCommitting {
  public:
    explicit SyncBindingCommitterBinding(SyncBindingCommitter committer)
        : m_committer(std::move(committer)) {}
    // The live session's committer.
    static std::shared_ptr<DocumentBindingCommitting> live();

    QCoro::Task<std::expected<void, std::pair<Failure, QString>>> commit(QString path) override;

  private:
    SyncBindingCommitter m_committer;
};

}  // namespace vivevod

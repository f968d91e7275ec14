#pragma once

#include "project/SyncBinding.h"
#include "syncsession/DocumentSyncCoordination.h"

#include "VaultKey.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

// The one way a file is bound to sync (the automatic binding while sync is on, and the prompts
// and chip actions): binds the file through the ready session's binder with its open library
// key, reads the binding back from the file and hands it to the window that has the file open.
// Main thread; only the bind itself waits for the service.
struct SyncBindingCommitter {
    struct BindingReadback {
        bool readable = false;
        std::optional<SyncBinding> binding;  // readable: the file's binding, possibly none
    };
    struct Failure {
        enum class Kind { bindFailed, vaultUnavailable };
        Kind kind = Kind::vaultUnavailable;
        std::optional<SyncBindError> error;  // bindFailed
        QString text() const;
    };
    using Result = std::expected<SyncBindOutcome, Failure>;

    // With `through`, the file of `url`'s name in that held folder (SyncBinder::bind()).
    std::function<QCoro::Task<Result>(QString url, VaultKey key,
                                      std::shared_ptr<const HeldFolder> through)>
        bind;
    std::function<std::optional<VaultKey>()> vaultKey;
    std::function<BindingReadback(const QString& url,
                                  const std::shared_ptr<const HeldFolder>& through)>
        readBinding;
    std::function<void(const QString& url, const std::optional<SyncBinding>& binding)> applyBinding;
    SyncEnvironment environment = SyncEnvironment::prod;

    // The live session's capability, the file read back, the open-document registry.
    static SyncBindingCommitter standard();

    // Takes the committer by value: it outlives the caller's temporary.
    static QCoro::Task<Result> commit(SyncBindingCommitter committer, QString url,
                                      std::shared_ptr<const HeldFolder> through = nullptr);
};

}  // namespace vivevod

/*
 * Binds a file to sync and brings the open window's binding into line with what the bind left in
 * the file. commit() asks for the library key, awaits the bind, reads the file back and passes the
 * binding on, each through a replaceable function; standard() fills these with the live session,
 * the file on disk and the open-document registry. The session is looked up anew at each call, so
 * it can go away between two steps, and commit() has an answer for that.
 */
#include "docsync/SyncBindingCommitter.h"

#include "docsync/DocSyncLogging.h"
#include "docsync/SyncDocumentFiles.h"

#include "documents/OpenDocumentRegistry.h"
#include "project/FolFile.h"
#include "syncsession/SyncBootstrapper.h"

#include "CloudFunctions.h"

namespace vivevod {

// A bindFailed without an error is how commit() reports a session that was lost after the key had
// been read.
QString SyncBindingCommitter::Failure::text() const {
    if (kind == Kind::vaultUnavailable) {
        return QStringLiteral("sync is not unlocked");
    }
    return error ? error->text() : QStringLiteral("sync was locked during the bind");
}

SyncBindingCommitter SyncBindingCommitter::standard() {
    SyncBindingCommitter committer;
    committer.bind = [](QString url, VaultKey key,
                        std::shared_ptr<const HeldFolder> through) -> QCoro::Task<Result> {
        const std::shared_ptr<SyncSession> session = SyncBootstrapper::shared().session();
        // All three are needed: a session may exist without a binding capability, and a capability
        // without a binder.
        if (!session || !session->bindingCapability() || !session->bindingCapability()->binder) {
            co_return std::unexpected(Failure{Failure::Kind::vaultUnavailable, {}});
        }
        const std::shared_ptr<SyncBinder> binder = session->bindingCapability()->binder;
        auto bound = co_await binder->bind(std::move(url), std::move(key), std::move(through));
        if (!bound) {
            co_return std::unexpected(Failure{Failure::Kind::bindFailed, bound.error()});
        }
        co_return *bound;
    };
    committer.vaultKey = []() -> std::optional<VaultKey> {
        const std::shared_ptr<SyncSession> session = SyncBootstrapper::shared().session();
        if (!session || !session->bindingCapability()) {
            return std::nullopt;
        }
        return session->bindingCapability()->vaultKey;
    };
    // Keeps two cases apart: a file that cannot be read or decoded gives readable = false, while
    // one that decodes without a binding gives readable = true and none.
    committer.readBinding = [](const QString& url,
                               const std::shared_ptr<const HeldFolder>& through) {
        const auto bytes = SyncDocumentFiles::readWhole(url, through);
        if (!bytes) {
            return BindingReadback{};
        }
        const auto decoded = FolFile::decode(*bytes);
        if (!decoded) {
            return BindingReadback{};
        }
        return BindingReadback{true, decoded->metadata.sync};
    };
    committer.applyBinding = [](const QString& url, const std::optional<SyncBinding>& binding) {
        OpenDocumentRegistry::shared().applySyncBinding(binding, url);
    };
    committer.environment =
        CloudFunctions::isProductionBackend() ? SyncEnvironment::prod : SyncEnvironment::dev;
    return committer;
}

QCoro::Task<SyncBindingCommitter::Result> SyncBindingCommitter::commit(
    SyncBindingCommitter committer, QString url, std::shared_ptr<const HeldFolder> through) {
    // Asked before the bind, so that a locked library ends here with the file untouched.
    const std::optional<VaultKey> key = committer.vaultKey();
    if (!key) {
        co_return std::unexpected(Failure{Failure::Kind::vaultUnavailable, {}});
    }
    const auto bindFn = committer.bind;
    const Result outcome = co_await bindFn(url, *key, through);
    if (!outcome) {
        if (outcome.error().kind == Failure::Kind::bindFailed) {
            co_return std::unexpected(outcome.error());
        }
        // The capability went away between the two reads.
        co_return std::unexpected(Failure{Failure::Kind::bindFailed, std::nullopt});
    }
    const BindingReadback readback = committer.readBinding(url, through);
    std::optional<SyncBinding> handed;
    if (readback.readable) {
        // The file has the last word: its binding is handed on even when it holds none.
        handed = readback.binding;
    } else if (outcome->kind == SyncBindOutcome::Kind::alreadyBound) {
        // A binding made up here would say sequence 0, which a file bound earlier may have long
        // passed, so the window keeps what it has.
        qCCritical(lcSyncBindCommit,
                   "bound %s but could not re-read the file; leaving the window's binding "
                   "untouched",
                   qUtf8Printable(outcome->docId));
        co_return *outcome;
    } else {
        // The bind is new and only the read-back failed: the document id from the outcome and
        // sequence 0 describe a file of which nothing has been synced yet.
        SyncBinding made;
        made.docId = outcome->docId;
        made.lastSyncedSeq = 0;
        // Named only for dev; for prod the field keeps its default.
        if (committer.environment == SyncEnvironment::dev) {
            made.environment = SyncEnvironment::dev;
        }
        handed = made;
    }
    committer.applyBinding(url, handed);
    qCInfo(lcSyncBindCommit, "bound %s and handed the binding back to the editor",
           qUtf8Printable(outcome->docId));
    co_return *outcome;
}

}  // namespace vivevod

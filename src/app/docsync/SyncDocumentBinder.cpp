/*
 * Ties a project file to a document on the sync service and can resume when cut short. bind reads
 * the file and its journal entry, then finishes an interrupted bind, registers an unbound file,
 * confirms an existing claim, or forks a file whose claim is a duplicate. registerAndBind keeps a
 * fixed order: journal, create on the service, journal the id, hand the binding to the window,
 * write the file, record it in the ledger, reseal the title, clear the journal. File, journal,
 * ledger and sealing steps run on the pool's one thread while the coroutines wait.
 */
#include "docsync/SyncDocumentBinder.h"

#include "docsync/DocSyncLogging.h"
#include "docsync/SyncDocumentFiles.h"

#include "documents/OpenDocumentRegistry.h"
#include "documents/ProjectFileWriter.h"

#include "BoundDocumentMetadata.h"
#include "SealedDocument.h"

#include <QCoro/QCoroFuture>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

namespace vivevod {

namespace {

// Stands in for the document id while the first title envelope is sealed, since the service has
// not assigned one yet. repairMetadata later replaces that envelope with one sealed for the real
// id.
const QString kPendingDocId = QStringLiteral("doc_pending");

// Textual clean-up only: /a/b/../c becomes /a/c, and symbolic links are left unresolved. New
// journal entries are recorded under this form.
QString standardizedPath(const QString& url) {
    return QDir::cleanPath(QFileInfo(url).absoluteFilePath());
}

// Folds read and decode failures into one text, which bind returns as the detail of
// fileUnreadable.
std::expected<FolFile, QString> readCandidateFile(
    const QString& url, const std::shared_ptr<const HeldFolder>& through) {
    // Bounded, and nothing but a regular file: a FIFO or a device named here would hold the
    // binder's one thread, and every later bind with it.
    const auto bytes = SyncDocumentFiles::readFile(url, through);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    auto decoded = FolFile::decode(*bytes);
    if (!decoded) {
        return std::unexpected(decoded.error().errorDescription());
    }
    return std::move(*decoded);
}

}  // namespace

QCoro::Task<std::expected<QString, sync::SyncError>> SyncClientDocumentRegistrar::create(
    QByteArray envelope) {
    auto created = co_await m_client.createDocument(std::move(envelope));
    if (!created) {
        co_return std::unexpected(std::move(created.error()));
    }
    co_return created->docId;
}

QCoro::Task<std::expected<void, QString>> SyncClientDocumentRegistrar::replaceMetadata(
    QString docId, QByteArray envelope) {
    const auto updated =
        co_await m_client.updateDocumentMetadata(std::move(docId), std::move(envelope));
    if (!updated) {
        co_return std::unexpected(updated.error().description());
    }
    co_return std::expected<void, QString>{};
}

// Only the clock and the file identity provider have defaults; the registrar, ledger and journal
// must be supplied, as they are used without a null check.
SyncDocumentBinder::SyncDocumentBinder(Dependencies dependencies)
    : m_deps(std::move(dependencies)), m_thread(std::make_unique<QThreadPool>()) {
    if (!m_deps.now) {
        m_deps.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
    if (!m_deps.fs) {
        m_deps.fs = std::make_shared<SystemFileIdentityProvider>();
    }
    // With a single thread, steps run one at a time in the order queued. Steps of two binds may
    // alternate, but they never overlap.
    m_thread->setMaxThreadCount(1);
    m_thread->setObjectName(QStringLiteral("sync binder"));
}

// Waits for a step still running: its work holds only what it was given, never the binder.
SyncDocumentBinder::~SyncDocumentBinder() = default;

// Queues work on the binder's thread and resumes the coroutine once it is done. T needs no default
// constructor, as the result sits in an optional until the work fills it. The work must own what
// it captures, because it may outlast the coroutine that queued it.
template <typename T>
QCoro::Task<T> SyncDocumentBinder::onBinderThread(std::function<T()> work) {
    // Result and promise are shared between the coroutine frame and the queued work, so whichever
    // lasts longer keeps them alive.
    auto result = std::make_shared<std::optional<T>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    m_thread->start([result, promise, work = std::move(work)] {
        result->emplace(work());
        promise->finish();
    });
    co_await done;
    co_return std::move(**result);
}

std::shared_ptr<SyncDocumentBinder> SyncDocumentBinder::standard(SyncEnvironment environment,
                                                                 const sync::SyncClient& client) {
    // One journal for the whole process, so each binder made here sees entries left by the others,
    // including those held only in memory.
    static const auto journal = std::make_shared<BindJournal>();
    Dependencies deps;
    deps.registrar = std::make_shared<SyncClientDocumentRegistrar>(client);
    deps.ledger = std::make_shared<RegistryIdentityLedger>(DocumentIdentityRegistry::shared());
    deps.journal = journal;
    deps.environment = environment;
    deps.handOff = [](const QString& url, const SyncBinding& binding) {
        OpenDocumentRegistry::shared().applySyncBinding(binding, url);
    };
    return std::make_shared<SyncDocumentBinder>(std::move(deps));
}

std::optional<QByteArray> SyncDocumentBinder::metadataPlaintext(const FolFile& file,
                                                                const QString& url) {
    BoundDocumentMetadata metadata;
    const std::optional<QString>& title = file.current.script.metadata.title;
    metadata.title = title ? title->trimmed() : QString();
    if (metadata.title.isEmpty()) {
        metadata.title = QFileInfo(url).completeBaseName();
    }
    return metadata.toJson();
}

namespace {

// What the binder finds before it decides anything: the file, its identity and its journal
// entry (an entry whose bind ended without an answer from the service is abandoned here).
struct FoundFile {
    QString path;
    std::optional<FileIdentity> identity;
    std::expected<FolFile, QString> file = std::unexpected(QString());
    // Once find has run, an entry still here has a docId; bind dereferences it without asking.
    std::optional<PendingBind> entry;
};

// How a claimed binding stands with the identity registry.
struct Corroboration {
    bool corroborated = true;
};

}  // namespace

// Takes its parameters by value because a reference could dangle while the coroutine is suspended.
// The binder must outlive the call, as m_deps is read again after the first wait. A journal entry
// comes before whatever binding the file carries; only a file without an entry is judged by its
// binding.
QCoro::Task<SyncDocumentBinder::Result> SyncDocumentBinder::bind(
    QString url, VaultKey vaultKey, std::shared_ptr<const HeldFolder> through) {
    const std::shared_ptr<const FileIdentityProviding> fs = m_deps.fs;
    const std::shared_ptr<BindJournal> journal = m_deps.journal;
    const std::shared_ptr<SyncIdentityLedger> ledger = m_deps.ledger;
    const SyncEnvironment environment = m_deps.environment;
    std::function<FoundFile()> find = [fs, journal, url, through] {
        FoundFile found;
        found.path = standardizedPath(url);
        found.identity = fs->identity(found.path);
        found.file = readCandidateFile(url, through);
        if (!found.file) {
            return found;
        }
        // The lookup is also given the file's identity and project id, so the entry's own path may
        // differ from found.path. Clearing therefore goes by the entry's path.
        found.entry = journal->pending(found.path, found.identity, found.file->metadata.projectId);
        if (found.entry && !found.entry->docId) {
            qCCritical(lcSyncBinder,
                       "abandoning interrupted bind with unknown outcome at %s; a zero-version "
                       "document may have been created server-side",
                       qUtf8Printable(found.entry->path));
            journal->clear(found.entry->path);
            found.entry.reset();
        }
        return found;
    };
    FoundFile found = co_await onBinderThread<FoundFile>(std::move(find));
    if (!found.file) {
        co_return std::unexpected(
            SyncBindError{SyncBindError::Kind::fileUnreadable, url, {}, found.file.error()});
    }
    const FolFile& file = *found.file;
    if (found.entry) {
        const PendingBind entry = *found.entry;
        const QString docId = *entry.docId;
        const std::optional<SyncBinding>& binding = file.metadata.sync;
        if (binding && binding->docId == docId) {
            // Cut short after the binding was written, the file may not be recorded yet: the
            // commit marker finds the file through the record.
            std::function<bool()> record = [ledger, docId, url] {
                ledger->resolve(docId, url);
                return true;
            };
            co_await onBinderThread<bool>(std::move(record));
            co_await completeInterruptedBind(entry, file, url, vaultKey);
            co_return SyncBindOutcome{SyncBindOutcome::Kind::completedInterruptedBind, docId, {}};
        }
        qCInfo(lcSyncBinder, "completing interrupted bind for %s", qUtf8Printable(docId));
        if (m_deps.handOff) {
            m_deps.handOff(url, freshBinding(docId, environment));
        }
        using Written = std::expected<FolFile, SyncBindError>;
        // The ledger is touched only after a successful write, within the same step, so a failed
        // write adds no record.
        std::function<Written()> write = [ledger, docId, file, url, environment,
                                          through]() -> Written {
            Written updated = writeBinding(docId, file, url, environment, through);
            if (updated) {
                ledger->resolve(docId, url);
            }
            return updated;
        };
        const Written updated = co_await onBinderThread<Written>(std::move(write));
        if (!updated) {
            co_return std::unexpected(updated.error());
        }
        // Works from the file as just written, so the title sent is the one on disk and not the
        // one read at the start.
        co_await completeInterruptedBind(entry, *updated, url, vaultKey);
        co_return SyncBindOutcome{SyncBindOutcome::Kind::completedInterruptedBind, docId, {}};
    }
    const std::optional<SyncBinding>& binding = file.metadata.sync;
    if (!binding || binding->docId.isEmpty()) {
        auto bound =
            co_await registerAndBind(file, url, found.path, found.identity, vaultKey, through);
        if (!bound) {
            co_return std::unexpected(bound.error());
        }
        co_return SyncBindOutcome{SyncBindOutcome::Kind::bound, *bound, {}};
    }
    const QString claimed = binding->docId;
    // resolve is given the claimed id together with this path, and any answer but duplicate lets
    // the claim stand.
    std::function<Corroboration()> corroborate = [ledger, claimed, url] {
        const IdentityResolution resolution = ledger->resolve(claimed, url);
        if (resolution.kind != IdentityResolution::Kind::duplicate) {
            return Corroboration{true};
        }
        ledger->forget(claimed);
        return Corroboration{false};
    };
    const Corroboration corroboration =
        co_await onBinderThread<Corroboration>(std::move(corroborate));
    if (corroboration.corroborated) {
        co_return SyncBindOutcome{SyncBindOutcome::Kind::alreadyBound, claimed, {}};
    }
    qCInfo(lcSyncBinder, "claim %s did not corroborate; forking to a new document",
           qUtf8Printable(claimed));
    // The file still carries the old binding; writeBinding replaces it because its docId differs
    // from the new one. The outcome names both, the new id first and the abandoned claim second.
    auto forked =
        co_await registerAndBind(file, url, found.path, found.identity, vaultKey, through);
    if (!forked) {
        co_return std::unexpected(forked.error());
    }
    co_return SyncBindOutcome{SyncBindOutcome::Kind::forked, *forked, claimed};
}

// Returns the new document id. Until the service has returned an id, each failure clears the
// journal entry. From then on a failure leaves it in place, so a later bind can continue with the
// same document instead of creating a second one.
QCoro::Task<std::expected<QString, SyncBindError>> SyncDocumentBinder::registerAndBind(
    FolFile file, QString url, QString path, std::optional<FileIdentity> identity, VaultKey key,
    std::shared_ptr<const HeldFolder> through) {
    const std::shared_ptr<BindJournal> journal = m_deps.journal;
    const std::shared_ptr<SyncIdentityLedger> ledger = m_deps.ledger;
    const SyncEnvironment environment = m_deps.environment;
    const QDateTime startedAt = m_deps.now();
    // The journal entry first, then the title sealed for the placeholder id.
    struct Prepared {
        QByteArray plaintext;
        QByteArray envelope;
    };
    using Preparation = std::expected<Prepared, SyncBindError>;
    std::function<Preparation()> prepare = [journal, file, url, path, identity, key,
                                            startedAt]() -> Preparation {
        // A bind that cannot be journalled is not started: the service is not asked.
        if (!journal->record(
                {path, identity, std::nullopt, true, startedAt, file.metadata.projectId})) {
            // A failed record may still have left the entry in memory, so it is removed as well.
            journal->clear(path);
            return std::unexpected(
                SyncBindError{SyncBindError::Kind::journalUnwritable, url, {}, {}});
        }
        const std::optional<QByteArray> plaintext = metadataPlaintext(file, url);
        if (!plaintext) {
            journal->clear(path);
            return std::unexpected(SyncBindError{SyncBindError::Kind::sealFailed,
                                                 url,
                                                 {},
                                                 QStringLiteral("metadata not encodable")});
        }
        const auto envelope = SealedMetadata::seal(*plaintext, key, kPendingDocId);
        if (!envelope) {
            journal->clear(path);
            return std::unexpected(
                SyncBindError{SyncBindError::Kind::sealFailed, url, {}, envelope.error().detail});
        }
        return Prepared{*plaintext, *envelope};
    };
    const Preparation prepared = co_await onBinderThread<Preparation>(std::move(prepare));
    if (!prepared) {
        co_return std::unexpected(prepared.error());
    }
    const std::shared_ptr<SyncDocumentRegistering> registrar = m_deps.registrar;
    const auto created = co_await registrar->create(prepared->envelope);
    if (!created) {
        std::function<bool()> forget = [journal, path] { return journal->clear(path); };
        co_await onBinderThread<bool>(std::move(forget));
        // The service could not be reached (as a waiting version whose send could not reach
        // it): worth trying again as soon as the service answers.
        const sync::SyncError& refusal = created.error();
        co_return std::unexpected(SyncBindError{SyncBindError::Kind::serverRefused,
                                                url,
                                                {},
                                                refusal.description(),
                                                refusal.serviceUnreachable,
                                                refusal.retryAfter});
    }
    const QString docId = *created;
    const QDateTime createdAt = m_deps.now();
    // The same path, now with the id: this is the entry bind can resume from. The repair flag
    // stays set because the service still holds the title sealed for the placeholder.
    std::function<bool()> journalled = [journal, path, identity, docId, createdAt,
                                        projectId = file.metadata.projectId] {
        return journal->record({path, identity, docId, true, createdAt, projectId});
    };
    if (!co_await onBinderThread<bool>(std::move(journalled))) {
        // The document exists; the entry stays in memory so this run can still finish it.
        co_return std::unexpected(
            SyncBindError{SyncBindError::Kind::journalUnwritable, url, docId, {}});
    }
    // Optional hook, told of two milestones: registered once the id is journalled, bound once the
    // file is written.
    if (afterStep) {
        afterStep("registered");
    }
    // The window first: a save of it from here on carries the binding, so that the file keeps
    // it whatever the window writes while the binder waits for the service.
    if (m_deps.handOff) {
        m_deps.handOff(url, freshBinding(docId, environment));
    }
    using Written = std::expected<FolFile, SyncBindError>;
    std::function<Written()> write = [docId, file, url, environment, through] {
        return writeBinding(docId, file, url, environment, through);
    };
    const Written updated = co_await onBinderThread<Written>(std::move(write));
    if (!updated) {
        co_return std::unexpected(updated.error());
    }
    if (afterStep) {
        afterStep("bound");
    }
    // Recorded after the file is written. If the run ends in between, a later bind finds the id in
    // both file and journal and records it then.
    std::function<bool()> record = [ledger, docId, url] {
        ledger->resolve(docId, url);
        return true;
    };
    co_await onBinderThread<bool>(std::move(record));
    // A failed repair does not fail the bind: it is logged, the journal entry stays, and the id is
    // returned all the same.
    co_await repairMetadata(docId, prepared->plaintext, key, path);
    co_return docId;
}

// Nothing is synced yet, so the sequence is 0. Only dev is written out; any other environment
// leaves the field at its default, and writeBinding compares against this same form.
SyncBinding SyncDocumentBinder::freshBinding(const QString& docId, SyncEnvironment environment) {
    SyncBinding binding;
    binding.docId = docId;
    binding.lastSyncedSeq = 0;
    if (environment == SyncEnvironment::dev) {
        binding.environment = SyncEnvironment::dev;
    }
    return binding;
}

// Puts the binding into the file and returns the content as written. The change starts from the
// bytes on disk at that moment, so edits saved since bind read the file are kept; the file
// argument serves only when those bytes do not decode.
std::expected<FolFile, SyncBindError> SyncDocumentBinder::writeBinding(
    const QString& docId, const FolFile& file, const QString& url, SyncEnvironment environment,
    const std::shared_ptr<const HeldFolder>& through) {
    std::optional<FolFile> written;
    QString encodeError;
    const ProjectFileWriter::Change change =
        [&](const QByteArray& current) -> std::optional<QByteArray> {
        auto decoded = FolFile::decode(current);
        FolFile next = decoded ? std::move(*decoded) : file;
        // A file that already carries this document (the window saved the binding it was
        // handed, and a version of it may even be committed since) keeps its place.
        if (!next.metadata.sync || next.metadata.sync->docId != docId ||
            next.metadata.sync->environment != freshBinding(docId, environment).environment) {
            // A file that holds this docId at sequence 3 with a matching environment skips this
            // and stays at 3. Another id or environment is replaced by a fresh binding at 0.
            next.metadata.sync = freshBinding(docId, environment);
        }
        auto bytes = next.encode();
        if (!bytes) {
            encodeError = bytes.error().message();
            return std::nullopt;
        }
        written = std::move(next);
        return std::move(*bytes);
    };
    const auto result = through ? ProjectFileWriter::rewriteIn(
                                      *through, url, SyncDocumentFiles::maxProjectFileBytes, change)
                                : ProjectFileWriter::rewrite(url, change);
    if (!result || !written) {
        const QString description = !encodeError.isEmpty() ? encodeError
                                    : result               ? QStringLiteral("not written")
                                                           : result.error().description;
        return std::unexpected(
            SyncBindError{SyncBindError::Kind::fileUnwritable, url, docId, description});
    }
    return std::move(*written);
}

// Reseals the title for the real id and replaces the envelope on the service. The journal entry is
// cleared only after the service has accepted the new one, so after a failure a later bind that
// finds the entry tries again.
QCoro::Task<> SyncDocumentBinder::repairMetadata(QString docId, QByteArray plaintext, VaultKey key,
                                                 QString path) {
    // (A plain record: a task of an expected byte array does not compile with g++ 12.)
    struct Sealed {
        std::optional<QByteArray> envelope;
        QString error;
    };
    std::function<Sealed()> seal = [plaintext, key, docId] {
        auto envelope = SealedMetadata::seal(plaintext, key, docId);
        return envelope ? Sealed{*envelope, {}} : Sealed{std::nullopt, envelope.error().detail};
    };
    const Sealed sealed = co_await onBinderThread<Sealed>(std::move(seal));
    if (!sealed.envelope) {
        qCCritical(lcSyncBinder, "metadata repair failed for %s: %s", qUtf8Printable(docId),
                   qUtf8Printable(sealed.error));
        co_return;
    }
    const std::shared_ptr<SyncDocumentRegistering> registrar = m_deps.registrar;
    const auto replaced = co_await registrar->replaceMetadata(docId, *sealed.envelope);
    if (!replaced) {
        qCCritical(lcSyncBinder, "metadata repair failed for %s: %s", qUtf8Printable(docId),
                   qUtf8Printable(replaced.error()));
        co_return;
    }
    const std::shared_ptr<BindJournal> journal = m_deps.journal;
    std::function<bool()> clear = [journal, path] { return journal->clear(path); };
    co_await onBinderThread<bool>(std::move(clear));
}

// Last part of a resumed bind. With the repair flag set, repairMetadata clears the entry itself,
// and only on success. With no repair due, or with a title that cannot be encoded, the entry is
// cleared here. Both ways use entry.path, since the file may have been found under another path.
QCoro::Task<> SyncDocumentBinder::completeInterruptedBind(PendingBind entry, FolFile file,
                                                          QString url, VaultKey key) {
    if (entry.needsMetadataRepair && entry.docId) {
        if (const auto plaintext = metadataPlaintext(file, url)) {
            co_await repairMetadata(*entry.docId, *plaintext, key, entry.path);
            co_return;
        }
    }
    const std::shared_ptr<BindJournal> journal = m_deps.journal;
    std::function<bool()> clear = [journal, path = entry.path] { return journal->clear(path); };
    co_await onBinderThread<bool>(std::move(clear));
}

}  // namespace vivevod

#include "docsync/SyncDocumentBinder.h"

#include "docsync/DocSyncLogging.h"

#include "documents/ProjectFileWriter.h"

#include "BoundDocumentMetadata.h"
#include "SealedDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vivevod {

namespace {

const QString kPendingDocId = QStringLiteral("doc_pending");

QString standardizedPath(const QString& url) {
    return QDir::cleanPath(QFileInfo(url).absoluteFilePath());
}

std::expected<FolFile, QString> readCandidateFile(const QString& url) {
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(file.errorString());
    }
    const QByteArray bytes = file.readAll();
    auto decoded = FolFile::decode(bytes);
    if (!decoded) {
        return std::unexpected(decoded.error().errorDescription());
    }
    return std::move(*decoded);
}

}  // namespace

QCoro::Task<std::expected<QString, QString>> SyncClientDocumentRegistrar::create(
    QByteArray envelope) {
    const auto created = co_await m_client.createDocument(std::move(envelope));
    if (!created) {
        co_return std::unexpected(created.error().description());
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

SyncDocumentBinder::SyncDocumentBinder(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {
    if (!m_deps.now) {
        m_deps.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
    if (!m_deps.fs) {
        m_deps.fs = std::make_shared<SystemFileIdentityProvider>();
    }
}

std::shared_ptr<SyncDocumentBinder> SyncDocumentBinder::standard(SyncEnvironment environment,
                                                                 const sync::SyncClient& client) {
    static const auto journal = std::make_shared<BindJournal>();
    Dependencies deps;
    deps.registrar = std::make_shared<SyncClientDocumentRegistrar>(client);
    deps.ledger = std::make_shared<RegistryIdentityLedger>(DocumentIdentityRegistry::shared());
    deps.journal = journal;
    deps.environment = environment;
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

QCoro::Task<SyncDocumentBinder::Result> SyncDocumentBinder::bind(QString url, VaultKey vaultKey) {
    const QString path = standardizedPath(url);
    const std::optional<FileIdentity> identity = m_deps.fs->identity(path);
    auto file = readCandidateFile(url);
    if (!file) {
        co_return std::unexpected(
            SyncBindError{SyncBindError::Kind::fileUnreadable, url, {}, file.error()});
    }
    std::optional<PendingBind> entry = m_deps.journal->pending(path, identity);
    if (entry && !entry->docId) {
        qCCritical(lcSyncBinder,
                   "abandoning interrupted bind with unknown outcome; a zero-version document may "
                   "have been created server-side");
        m_deps.journal->clear(entry->path);
        entry.reset();
    }
    if (entry) {
        const QString docId = *entry->docId;
        const std::optional<SyncBinding>& binding = file->metadata.sync;
        if (binding && binding->docId == docId) {
            // Cut short after the binding was written, the file may not be recorded yet: the
            // commit marker finds the file through the record.
            m_deps.ledger->resolve(docId, url);
            co_await completeInterruptedBind(*entry, *file, url, vaultKey);
            co_return SyncBindOutcome{SyncBindOutcome::Kind::completedInterruptedBind, docId, {}};
        }
        qCInfo(lcSyncBinder, "completing interrupted bind for %s", qUtf8Printable(docId));
        auto updated = writeBinding(docId, *file, url);
        if (!updated) {
            co_return std::unexpected(updated.error());
        }
        m_deps.ledger->resolve(docId, url);
        co_await completeInterruptedBind(*entry, *updated, url, vaultKey);
        co_return SyncBindOutcome{SyncBindOutcome::Kind::completedInterruptedBind, docId, {}};
    }
    const std::optional<SyncBinding>& binding = file->metadata.sync;
    if (!binding || binding->docId.isEmpty()) {
        auto bound = co_await registerAndBind(*file, url, path, identity, vaultKey);
        if (!bound) {
            co_return std::unexpected(bound.error());
        }
        co_return SyncBindOutcome{SyncBindOutcome::Kind::bound, *bound, {}};
    }
    const QString claimed = binding->docId;
    const IdentityResolution resolution = m_deps.ledger->resolve(claimed, url);
    if (resolution.kind != IdentityResolution::Kind::duplicate) {
        co_return SyncBindOutcome{SyncBindOutcome::Kind::alreadyBound, claimed, {}};
    }
    m_deps.ledger->forget(claimed);
    qCInfo(lcSyncBinder, "claim %s did not corroborate; forking to a new document",
           qUtf8Printable(claimed));
    auto forked = co_await registerAndBind(*file, url, path, identity, vaultKey);
    if (!forked) {
        co_return std::unexpected(forked.error());
    }
    co_return SyncBindOutcome{SyncBindOutcome::Kind::forked, *forked, claimed};
}

QCoro::Task<std::expected<QString, SyncBindError>> SyncDocumentBinder::registerAndBind(
    FolFile file, QString url, QString path, std::optional<FileIdentity> identity, VaultKey key) {
    // A bind that cannot be journalled is not started: the service is not asked.
    if (!m_deps.journal->record({path, identity, std::nullopt, true, m_deps.now()})) {
        m_deps.journal->clear(path);
        co_return std::unexpected(
            SyncBindError{SyncBindError::Kind::journalUnwritable, url, {}, {}});
    }
    const std::optional<QByteArray> plaintext = metadataPlaintext(file, url);
    if (!plaintext) {
        m_deps.journal->clear(path);
        co_return std::unexpected(SyncBindError{
            SyncBindError::Kind::sealFailed, url, {}, QStringLiteral("metadata not encodable")});
    }
    const auto envelope = SealedMetadata::seal(*plaintext, key, kPendingDocId);
    if (!envelope) {
        m_deps.journal->clear(path);
        co_return std::unexpected(
            SyncBindError{SyncBindError::Kind::sealFailed, url, {}, envelope.error().detail});
    }
    const std::shared_ptr<SyncDocumentRegistering> registrar = m_deps.registrar;
    const auto created = co_await registrar->create(*envelope);
    if (!created) {
        m_deps.journal->clear(path);
        co_return std::unexpected(
            SyncBindError{SyncBindError::Kind::serverRefused, url, {}, created.error()});
    }
    const QString docId = *created;
    if (!m_deps.journal->record({path, identity, docId, true, m_deps.now()})) {
        // The document exists; the entry stays in memory so this run can still finish it.
        co_return std::unexpected(
            SyncBindError{SyncBindError::Kind::journalUnwritable, url, docId, {}});
    }
    if (afterStep) {
        afterStep("registered");
    }
    auto updated = writeBinding(docId, file, url);
    if (!updated) {
        co_return std::unexpected(updated.error());
    }
    if (afterStep) {
        afterStep("bound");
    }
    m_deps.ledger->resolve(docId, url);
    co_await repairMetadata(docId, *plaintext, key, path);
    co_return docId;
}

std::expected<FolFile, SyncBindError> SyncDocumentBinder::writeBinding(const QString& docId,
                                                                       const FolFile& file,
                                                                       const QString& url) const {
    std::optional<FolFile> written;
    QString encodeError;
    const SyncEnvironment environment = m_deps.environment;
    const auto result = ProjectFileWriter::rewrite(
        url, [&](const QByteArray& current) -> std::optional<QByteArray> {
            auto decoded = FolFile::decode(current);
            FolFile next = decoded ? std::move(*decoded) : file;
            SyncBinding binding;
            binding.docId = docId;
            binding.lastSyncedSeq = 0;
            if (environment == SyncEnvironment::dev) {
                binding.environment = SyncEnvironment::dev;
            }
            next.metadata.sync = binding;
            auto bytes = next.encode();
            if (!bytes) {
                encodeError = bytes.error().message();
                return std::nullopt;
            }
            written = std::move(next);
            return std::move(*bytes);
        });
    if (!result || !written) {
        const QString description = !encodeError.isEmpty() ? encodeError
                                    : result               ? QStringLiteral("not written")
                                                           : result.error().description;
        return std::unexpected(
            SyncBindError{SyncBindError::Kind::fileUnwritable, url, docId, description});
    }
    return std::move(*written);
}

QCoro::Task<> SyncDocumentBinder::repairMetadata(QString docId, QByteArray plaintext, VaultKey key,
                                                 QString path) {
    const auto envelope = SealedMetadata::seal(plaintext, key, docId);
    if (!envelope) {
        qCCritical(lcSyncBinder, "metadata repair failed for %s: %s", qUtf8Printable(docId),
                   qUtf8Printable(envelope.error().detail));
        co_return;
    }
    const std::shared_ptr<SyncDocumentRegistering> registrar = m_deps.registrar;
    const auto replaced = co_await registrar->replaceMetadata(docId, *envelope);
    if (!replaced) {
        qCCritical(lcSyncBinder, "metadata repair failed for %s: %s", qUtf8Printable(docId),
                   qUtf8Printable(replaced.error()));
        co_return;
    }
    m_deps.journal->clear(path);
}

QCoro::Task<> SyncDocumentBinder::completeInterruptedBind(PendingBind entry, FolFile file,
                                                          QString url, VaultKey key) {
    if (entry.needsMetadataRepair && entry.docId) {
        if (const auto plaintext = metadataPlaintext(file, url)) {
            co_await repairMetadata(*entry.docId, *plaintext, key, entry.path);
            co_return;
        }
    }
    m_deps.journal->clear(entry.path);
}

}  // namespace vivevod

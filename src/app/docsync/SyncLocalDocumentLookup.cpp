/*
 * Answers the sync engine's questions about a document's local file from the bytes on disk. Every
 * question starts with find(), which turns the id into a recorded path, reads the file and accepts
 * it only if its own binding names the same document. The providers build their answers from those
 * bytes and that binding; localState() may also ask the outbox and the screen. Each call reads the
 * file afresh, so two answers may describe different saves.
 */
#include "SyncLocalDocumentLookup.h"

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "project/FolFile.h"
#include "project/SyncContentHash.h"

#include "json/JsonDecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QThread>

#include <QCoro/QCoroFuture>

namespace vivevod {

// Two kinds of nothing differ here: a project without a `sync` value gives a probe with no
// binding, while JSON that does not parse, or a binding that does not read, gives no probe at all.
std::optional<SyncBindingProbe> SyncBindingProbe::read(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue metadata = document.object().value(QStringLiteral("metadata"));
    if (!metadata.isObject()) {
        return std::nullopt;
    }
    const QJsonObject fields = metadata.toObject();
    const QJsonValue projectId = fields.value(QStringLiteral("projectId"));
    if (!projectId.isString()) {
        return std::nullopt;
    }
    SyncBindingProbe probe{projectId.toString(), std::nullopt};
    const QJsonValue sync = fields.value(QStringLiteral("sync"));
    if (!sync.isUndefined() && !sync.isNull()) {
        if (!sync.isObject()) {
            return std::nullopt;
        }
        // The binding in the project file's own encoding.
        const QByteArray encoded = QJsonDocument(sync.toObject()).toJson(QJsonDocument::Compact);
        auto binding =
            json::decodeBytes<SyncBinding>(encoded, [](json::Ref value, json::DecodeContext& ctx) {
                return SyncBinding::fromJson(value, ctx);
            });
        if (!binding) {
            return std::nullopt;
        }
        probe.binding = std::move(*binding);
    }
    return probe;
}

std::optional<SyncLocalDocumentLookup::Found> SyncLocalDocumentLookup::find(
    const QString& docId) const {
    for (const QString& key : {docId, QStringLiteral("syncdoc:") + docId}) {
        const std::optional<QString> url = recordedURL ? recordedURL(key) : std::nullopt;
        if (!url) {
            continue;
        }
        const std::optional<QByteArray> data = readFile ? readFile(*url) : std::nullopt;
        if (!data) {
            continue;
        }
        const auto probe = SyncBindingProbe::read(*data);
        // The registry only says where the file was recorded. Another file may lie at that path by
        // now, so the binding inside it decides, and a mismatch moves on to the next key.
        if (!probe || !probe->binding || probe->binding->docId != docId) {
            continue;
        }
        return Found{*url, *data, *probe->binding};
    }
    return std::nullopt;
}

QCoro::Task<std::optional<sync::CurrentSnapshot>> SyncLocalDocumentProviders::currentSnapshot(
    QString docId) {
    const auto found = m_lookup.find(docId);
    if (!found) {
        co_return std::nullopt;
    }
    std::optional<QString> marker;
    // Bytes that do not decode as a project still make a snapshot, only without a marker.
    if (auto file = FolFile::decode(found->data)) {
        marker = SyncContentHash::marker(*file);
    }
    co_return sync::CurrentSnapshot{found->data, marker};
}

QCoro::Task<std::optional<sync::LocalDocumentState>> SyncLocalDocumentProviders::localState(
    QString docId) {
    const auto found = m_lookup.find(docId);
    if (!found) {
        co_return std::nullopt;
    }
    bool queued = false;
    if (m_lookup.hasQueuedSnapshot) {
        queued = co_await m_lookup.hasQueuedSnapshot(docId);
    }
    const bool diverged = SyncContentHash::divergesFromPlaintext(
        found->binding.lastSyncedContentHash, std::optional<QByteArray>(found->data));
    // Unsaved work is assumed until shown otherwise. A queued version or a diverging file settles
    // the answer without asking the window, and so does a blocked main thread, which could not run
    // the question.
    bool uncommitted = true;
    if (!queued && !diverged && !(m_lookup.isMainThreadBlocked && m_lookup.isMainThreadBlocked())) {
        // On the main thread the answer is had directly. Elsewhere the question travels there as a
        // queued call, and the coroutine is suspended until the answer comes instead of blocking
        // its thread.
        if (QThread::currentThread() == qApp->thread()) {
            uncommitted =
                m_lookup.hasUnsavedEditsOnScreen && m_lookup.hasUnsavedEditsOnScreen(found->url);
        } else {
            // QPromise cannot be copied, and both the coroutine and the queued call need it, so
            // they share it. `ask` and `url` are copied so that the call reads nothing of this
            // object from the main thread.
            auto promise = std::make_shared<QPromise<bool>>();
            QFuture<bool> answer = promise->future();
            promise->start();
            const auto ask = m_lookup.hasUnsavedEditsOnScreen;
            const QString url = found->url;
            QMetaObject::invokeMethod(
                qApp,
                [promise, ask, url] {
                    // An absent callback answers false. The promise has to be finished in that
                    // case too, or the coroutine would not go on.
                    promise->addResult(ask && ask(url));
                    promise->finish();
                },
                Qt::QueuedConnection);
            co_await answer;
            uncommitted = answer.result();
        }
    }
    co_return sync::LocalDocumentState{docId, QFileInfo(found->url).fileName(),
                                       found->binding.lastSyncedSeq,
                                       found->binding.lastSyncedVersionId, uncommitted};
}

QCoro::Task<std::optional<sync::LocalChainPosition>> SyncLocalDocumentProviders::chainPosition(
    QString docId) {
    const auto found = m_lookup.find(docId);
    if (!found) {
        co_return std::nullopt;
    }
    co_return sync::LocalChainPosition{found->binding.lastSyncedSeq,
                                       found->binding.lastSyncedVersionId,
                                       found->binding.lastSyncedContentHash};
}

SyncLocalDocumentLookup SyncLocalDocumentProviders::standardLookup(
    std::weak_ptr<sync::SyncOutbox> outbox, std::function<bool()> isMainThreadBlocked) {
    SyncLocalDocumentLookup lookup;
    lookup.recordedURL = [](const QString& key) {
        return DocumentIdentityRegistry::shared().url(key);
    };
    lookup.readFile = [](const QString& path) -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    };
    lookup.hasUnsavedEditsOnScreen = [](const QString& path) {
        // A path without an entry in the registry counts as having no unsaved edits.
        const auto handle = OpenDocumentRegistry::shared().entry(path);
        return handle && handle->hasUnsavedEdits;
    };
    // The providers run on the engine's thread, which owns the outbox.
    lookup.hasQueuedSnapshot = [outbox](QString docId) -> QCoro::Task<bool> {
        // The lookup refers to the outbox weakly and does not keep it alive; once it is gone,
        // nothing counts as queued.
        const auto held = outbox.lock();
        co_return held && !held->pendingItems(docId).empty();
    };
    lookup.isMainThreadBlocked = std::move(isMainThreadBlocked);
    return lookup;
}

}  // namespace vivevod

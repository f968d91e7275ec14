/*
 * Moves sealed document versions between this computer and the sync service. Outward, enqueue
 * seals a snapshot into the outbox, and drain has send upload and commit each due item, judging a
 * refusal by the head it names. Inward, pull reads the change feed and reconcile the service's
 * listing; both decide each version through pullEvent, hand the events to the caller's apply and
 * only then settle them. Known heads, own and seen versions and m_fetched link the two directions.
 * The flags m_isDraining and m_isPulling keep a second drain or pass from overlapping the first.
 */
#include "SyncEngine.h"

#include "SealedDocument.h"
#include "SyncLogging.h"
#include "SyncPullTrace.h"
#include "SyncSteps.h"
#include "platform/HttpBodyCheck.h"
#include "project/FolFile.h"
#include "project/SyncContentHash.h"

namespace vivevod::sync {
namespace {

// Given to ConflictCopyPolicy for its plans, so that the locale it works with is the same whatever
// language the user's computer is set to.
const QString kNamingLocale = QString::fromUtf8("en_US_POSIX");

// A skipped version starts no wait: noteWaiting leaves the list as it is, and the feed's cursor
// moves past the change.
SyncPullEvent skippedEvent(const QString& docId, QString reason) {
    SyncPullEvent e;
    e.kind = SyncPullEvent::Kind::skipped;
    e.docId = docId;
    e.reason = std::move(reason);
    return e;
}

// Unlike a skipped event, a deferred one makes noteWaiting record a wait that later passes try
// again. Where there is no opener, it makes pull hold the whole page back instead.
SyncPullEvent deferredEvent(const QString& docId, QString reason) {
    SyncPullEvent e;
    e.kind = SyncPullEvent::Kind::deferred;
    e.docId = docId;
    e.reason = std::move(reason);
    return e;
}

// A version that must not be taken, reported.
SyncPullEvent refusedEvent(const QString& docId, const QString& versionId, const QString& why) {
    qCCritical(lcSyncEngine).noquote()
        << QString::fromUtf8("pull refused version %1 of %2: %3").arg(versionId, docId, why);
    return skippedEvent(docId, QString::fromUtf8("version %1 refused: %2").arg(versionId, why));
}

void trace(const char* tag, const QString& message) {
    SyncPullTrace::emitLine(QString::fromLatin1(tag), message);
}

// The form of arg that takes several strings fills their places in one go, so a percent sign
// inside an id cannot be read as a further place.
QString traceHead(const SyncChange& change) {
    return QString::fromUtf8("doc=%1 version=%2 seq=%3")
        .arg(change.docId, change.versionId.value_or(QString::fromUtf8("nil")),
             change.seq ? QString::number(*change.seq) : QString::fromUtf8("nil"));
}

}  // namespace

// Seals under m_epoch. The document id goes into the key as well as into the last argument, so the
// same id has to be at hand when the bytes are opened.
std::expected<QByteArray, QString> VaultSnapshotSealer::seal(const QByteArray& plaintext,
                                                             const QString& docId) const {
    auto sealed = SealedDocument::seal(plaintext, DocumentKey(m_vaultKey, docId, m_epoch), {docId});
    if (!sealed) {
        return std::unexpected(sealed.error().detail);
    }
    return *sealed;
}

// The sealed bytes carry their own epoch (SealedDocument::epoch reads it), so this takes the vault
// key itself and not a key made for m_epoch.
std::expected<QByteArray, QString> VaultSnapshotSealer::open(const QByteArray& sealed,
                                                             const QString& docId) const {
    auto opened = SealedDocument::open(sealed, m_vaultKey, {docId});
    if (!opened) {
        return std::unexpected(describe(opened.error()));
    }
    return *opened;
}

// An absent clock becomes the UTC system clock, and absent seen, deferred and own stores become
// default-made ones, the deferred one living in memory only. The outbox, the sealer and the cursor
// store get no such default and are used without a null test, so they must be given. The openers
// and the state and snapshot providers may be null; code that needs one tests for it first.
SyncEngine::SyncEngine(Dependencies d)
    : m_client(std::move(d.client)),
      m_outbox(std::move(d.outbox)),
      m_sealer(std::move(d.sealer)),
      m_ownerScope(std::move(d.ownerScope)),
      m_cursorStore(std::move(d.cursorStore)),
      m_opener(std::move(d.opener)),
      m_metadataOpener(std::move(d.metadataOpener)),
      m_stateProvider(std::move(d.stateProvider)),
      m_snapshotProvider(std::move(d.snapshotProvider)),
      m_deviceDisplayName(std::move(d.deviceDisplayName)),
      m_now(d.now ? std::move(d.now) : [] { return QDateTime::currentDateTimeUtc(); }),
      m_seenVersions(d.seenVersions ? std::move(d.seenVersions)
                                    : std::make_shared<SyncSeenVersions>()),
      m_deferredVersions(d.deferredVersions ? std::move(d.deferredVersions)
                                            : std::make_shared<SyncDeferredVersions>()),
      m_ownVersions(d.ownVersions ? std::move(d.ownVersions)
                                  : std::make_shared<SyncOwnVersions>()) {}

// Drops only what is held in memory here. The seen, own and deferred stores keep their entries, so
// a version older than the newest seen is still turned away afterwards.
void SyncEngine::forgetDocument(const QString& docId) {
    assertOnOwnerThread(m_ownerThread);
    m_knownHead.erase(docId);
    m_knownHeadVersion.erase(docId);
    m_libraryMetadata.erase(docId);
}

std::optional<std::int64_t> SyncEngine::knownHead(const QString& docId) const {
    const auto it = m_knownHead.find(docId);
    return it == m_knownHead.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

// Picks the parent number for a new snapshot: the higher of the known head and the number the file
// is recorded at. A known head of 7 and a file at 5 give 7; no known head and a file at 5 give 5.
// A file position below 1 counts as none, and with neither the result is empty, which makes the
// snapshot a first version.
QCoro::Task<std::optional<std::int64_t>> SyncEngine::baseSeq(QString docId) {
    assertOnOwnerThread(m_ownerThread);
    std::optional<std::int64_t> known = knownHead(docId);
    if (m_stateProvider) {
        const auto position = co_await m_stateProvider->chainPosition(docId);
        // Read again after the wait: other work on this thread may have raised or erased the known
        // head while chainPosition was suspended.
        known = knownHead(docId);
        if (position && position->lastSyncedSeq >= 1) {
            co_return known ? std::max(*known, position->lastSyncedSeq) : position->lastSyncedSeq;
        }
    }
    co_return known;
}

// Writes the parent's number into the plaintext, seals it and queues the result; nothing is sent
// before a drain. The content hash identifies the sealed bytes, while contentMarker identifies the
// text, so a text that is sealed anew can still be recognised.
QCoro::Task<std::expected<OutboxItem, SyncEngineError>> SyncEngine::enqueue(
    QString docId, QByteArray plaintext, SnapshotCheckpointStyle style,
    std::optional<QString> contentMarker) {
    assertOnOwnerThread(m_ownerThread);
    const std::optional<std::int64_t> base = co_await baseSeq(docId);
    auto sealed = m_sealer->seal(withParent(plaintext, docId, base), docId);
    if (!sealed) {
        co_return std::unexpected(
            SyncEngineError{SyncEngineError::Kind::sealFailed, sealed.error()});
    }
    PendingSnapshot snapshot;
    // Hashed before the next statement moves the sealed bytes out of the result, after which there
    // would be nothing dependable left to hash.
    snapshot.contentHash = Base64Data{sha256(*sealed)};
    snapshot.ciphertext = Base64Data{std::move(*sealed)};
    snapshot.baseSeq = base;
    snapshot.contentMarker = std::move(contentMarker);
    const QByteArray payload = encodeRecord(snapshot);
    auto item = style == SnapshotCheckpointStyle::collapsing
                    ? m_outbox->enqueueCoalescing(docId, payload)
                    : m_outbox->enqueue(docId, payload);
    if (!item) {
        co_return std::unexpected(
            SyncEngineError{SyncEngineError::Kind::notQueued, item.error().underlying});
    }
    co_return std::move(*item);
}

// Sends due items one at a time until none is due or the budget is spent. An empty result does not
// prove the outbox empty: it also comes back when another drain is running, or when the items sent
// gave nothing to tell. onCommitted runs right after each commit, before the next item is leased.
QCoro::Task<std::vector<SyncEngineOutcome>> SyncEngine::drain(
    std::function<void(const SyncEngineOutcome&)> onCommitted) {
    assertOnOwnerThread(m_ownerThread);
    std::vector<SyncEngineOutcome> outcomes;
    if (m_isDraining) {
        co_return outcomes;
    }
    m_isDraining = true;
    // Each lease costs one, also where send gives no outcome, so items that keep failing cannot
    // keep a single drain going without end.
    for (int budget = drainBudget; budget > 0; --budget) {
        const auto item = m_outbox->leaseNextDue();
        if (!item) {
            break;
        }
        if (auto outcome = co_await send(*item)) {
            if (onCommitted && outcome->kind == SyncEngineOutcome::Kind::committed) {
                onCommitted(*outcome);
            }
            outcomes.push_back(std::move(*outcome));
        }
    }
    m_isDraining = false;
    co_return outcomes;
}

// Tells whether the head named in a refusal is one this computer holds. It is foreign if no such
// version is held or none was named, adopted if it is held at that very number or its seal
// confirms the number, and unchecked if it is held but the number differs and cannot be confirmed
// now. Send rebases only onto an adopted head.
QCoro::Task<SyncEngine::HeadStanding> SyncEngine::headStanding(QString docId,
                                                               SyncConflictHead head) {
    if (!head.versionId) {
        co_return HeadStanding::foreign;
    }
    std::optional<LocalChainPosition> position;
    if (m_stateProvider) {
        position = co_await m_stateProvider->chainPosition(docId);
    }
    // The number this computer holds the version at: where it committed or adopted it, or where
    // its file stands on it.
    bool held = false;
    bool heldThere = false;
    const auto known = m_knownHeadVersion.find(docId);
    if (known != m_knownHeadVersion.end() && known->second == *head.versionId) {
        held = true;
        heldThere = knownHead(docId) == head.seq;
    }
    if (position && position->lastSyncedVersionId == head.versionId) {
        held = true;
        heldThere = heldThere || position->lastSyncedSeq == head.seq;
    }
    if (!held) {
        // A head this device committed whose answer or record a crash cut off: the file holds
        // its text (or newer saves of it), so the next version goes on top of it, once its
        // number is checked as any other's.
        const bool own = co_await isOwnHead(docId, head);
        if (!own) {
            co_return HeadStanding::foreign;
        }
    }
    if (heldThere) {
        co_return HeadStanding::adopted;
    }
    // Numbered otherwise than this computer holds it: taken only as its seal numbers it.
    if (!m_opener) {
        co_return HeadStanding::unchecked;
    }
    const auto fetched = co_await fetchVersion(docId, *head.versionId);
    if (!fetched) {
        co_return HeadStanding::unchecked;
    }
    const SealedPlace place = sealedPlace(fetched->plaintext, docId);
    // A seal that names parent 6 confirms a head at 7 and no other number. A seal without a parent
    // confirms nothing, and a parent outside the range a version can have is turned down before
    // one is added to it.
    const bool checked = place.parentSeq && SyncSeenVersions::isPlausibleSeq(*place.parentSeq) &&
                         *place.parentSeq + 1 == head.seq;
    co_return checked ? HeadStanding::adopted : HeadStanding::unchecked;
}

// True only if there is an own record for the id and the bytes the service serves for it have the
// recorded hash. The record alone proves no more than an attempt, since send writes it before the
// upload. A failed request answers false too, and the head is then treated as another computer's.
QCoro::Task<bool> SyncEngine::isOwnHead(QString docId, SyncConflictHead head) {
    if (!head.versionId) {
        co_return false;
    }
    const auto own = m_ownVersions->find(docId, *head.versionId);
    if (!own) {
        co_return false;
    }
    auto urls = co_await m_client.downloadURLs(std::vector<QString>(1, *head.versionId));
    if (!urls) {
        co_return false;
    }
    const auto address =
        std::find_if(urls->urls.begin(), urls->urls.end(),
                     [&](const SyncDownloadURL& u) { return u.versionId == *head.versionId; });
    if (address == urls->urls.end()) {
        co_return false;
    }
    auto downloaded = co_await m_client.download(address->downloadUrl, address->byteSize);
    if (!downloaded) {
        co_return false;
    }
    co_return sha256(downloaded->body) == own->contentHash.bytes;
}

// Gives the marker of the version's text if this computer has that text already: the version is
// its own commit with the same sealed bytes, or the current snapshot has the same marker. An empty
// result means that this could not be shown, and pullEvent goes on to weigh the version against
// the file.
QCoro::Task<std::optional<QString>> SyncEngine::heldHere(QString docId, QString versionId,
                                                         QByteArray sealed, QByteArray plaintext) {
    const std::optional<QString> marker = SyncContentHash::markerForPlaintext(plaintext);
    if (!marker) {
        co_return std::nullopt;
    }
    // The id alone is not enough: the bytes that came must be the ones recorded when this computer
    // sent them.
    if (const auto own = m_ownVersions->find(docId, versionId);
        own && own->contentHash.bytes == sha256(sealed)) {
        co_return marker;
    }
    if (m_snapshotProvider) {
        const auto current = co_await m_snapshotProvider->currentSnapshot(docId);
        if (current && current->contentMarker == marker) {
            co_return marker;
        }
    }
    co_return std::nullopt;
}

// Resolves only the items that lost to another head; those abandoned for another reason stay
// unresolved.
void SyncEngine::resolveSuperseded(const QString& docId) {
    for (const OutboxItem& item : m_outbox->unresolvedAbandoned()) {
        if (item.docId == docId && item.lastFailureClass == OutboxFailureClass::superseded) {
            m_outbox->resolveAbandonedItem(item.id);
        }
    }
}

// Builds the next attempt on top of an adopted head and leaves the outbox item as it is. It gives
// none if the head is behind the attempt's own parent, if there is no text to seal, or if sealing
// fails. With a parent of 4 and a head at 6, the new attempt names parent 6 and would be committed
// as 7.
QCoro::Task<std::optional<SyncEngine::SendAttempt>> SyncEngine::rebase(QString docId,
                                                                       SyncConflictHead head,
                                                                       SendAttempt attempt) {
    if (head.seq < attempt.baseSeq.value_or(0)) {
        co_return std::nullopt;
    }
    // Sealed anew on top of the head: the document as it is now, else the queued version
    // itself, so that what is committed names the parent it is committed on. A version that
    // cannot be sealed anew is not rebased.
    std::optional<CurrentSnapshot> current;
    if (m_snapshotProvider) {
        current = co_await m_snapshotProvider->currentSnapshot(docId);
    }
    if (!current && m_opener) {
        // The queued bytes are sealed with their old parent inside, so they have to be opened
        // before a new parent can be written and sealed.
        if (auto opened = m_opener->open(attempt.ciphertext, docId)) {
            current = CurrentSnapshot{std::move(*opened), attempt.contentMarker};
        }
    }
    if (!current) {
        co_return std::nullopt;
    }
    auto sealed = m_sealer->seal(withParent(current->plaintext, docId, head.seq), docId);
    if (!sealed) {
        co_return std::nullopt;
    }
    const auto known = knownHead(docId);
    // Raised only: a higher head may have been learnt since the refusal was given.
    m_knownHead[docId] = known ? std::max(*known, head.seq) : head.seq;
    SendAttempt next = attempt;
    next.baseSeq = head.seq;
    next.contentHash = sha256(*sealed);
    next.ciphertext = std::move(*sealed);
    // The marker has to go with the text, and the current snapshot may hold later edits than the
    // queued one. The old marker on new text would let letGoRepeats drop the wrong saves.
    next.contentMarker = current->contentMarker;
    co_return next;
}

// Takes one leased item to an ending. Each turn of the loop gets a new ticket, records the version
// as this computer's own, uploads it and asks for the commit; a conflict is judged and may lead to
// another turn with a rebased attempt. An outcome is something the caller has to hear of. None
// means that the item waits for another try or has nothing left to send.
QCoro::Task<std::optional<SyncEngineOutcome>> SyncEngine::send(OutboxItem item) {
    const auto decoded = decodeRecord<PendingSnapshot>(item.payload);
    if (!decoded) {
        const QString reason = QString::fromUtf8("unreadable snapshot payload");
        // The payload would read no better at a later try, so the item is abandoned as permanent
        // at once. The outcome carries the raw payload, as no ciphertext could be taken from it.
        m_outbox->abandon(item.id, OutboxFailure{reason, OutboxFailureClass::permanent, {}});
        qCCritical(lcSyncEngine).noquote()
            << QString::fromUtf8("outbox payload undecodable, abandoned: %1").arg(item.id);
        SyncEngineOutcome outcome;
        outcome.kind = SyncEngineOutcome::Kind::abandoned;
        outcome.docId = item.docId;
        outcome.reason = reason;
        outcome.snapshot = item.payload;
        co_return outcome;
    }
    // A version whose text is committed already holds nothing to send.
    if (const auto committed = co_await committedText(item.docId);
        committed && repeats(*decoded, *committed)) {
        letGoRepeats(item.docId, *committed, item.id);
        // The file already names this version, so the caller has nothing to write down; otherwise
        // the outcome below tells it, as if the commit had just happened.
        if (committed->recorded) {
            co_return std::nullopt;
        }
        // Committed, and the file does not say so yet: it is told as of a send.
        SyncEngineOutcome outcome;
        outcome.kind = SyncEngineOutcome::Kind::committed;
        outcome.docId = item.docId;
        outcome.versionId = committed->versionId;
        outcome.seq = committed->seq;
        outcome.contentMarker = committed->contentMarker;
        co_return outcome;
    }
    SendAttempt attempt{decoded->ciphertext.bytes, decoded->contentHash.bytes, decoded->baseSeq,
                        decoded->contentMarker};
    // At most two rebases, so one call asks for at most three commits of an item: the queued
    // attempt and two built on newer heads.
    int rebases = 0;
    while (true) {
        const std::int64_t byteSize = attempt.ciphertext.size();
        std::optional<SyncError> failure;
        auto ticket = co_await m_client.requestUploadURL(item.docId, byteSize);
        if (!ticket) {
            failure = ticket.error();
        } else if (auto recorded = m_ownVersions->record(
                       item.docId,
                       OwnVersion{ticket->versionId, Base64Data{attempt.contentHash},
                                  attempt.baseSeq.value_or(0), attempt.contentMarker},
                       m_seenVersions->seen(item.docId));
                   !recorded) {
            // Recorded before anything is sent under its name: once the service has committed
            // it, this version is known as this device's own whatever a crash cuts off
            // afterwards. While that record cannot be kept on disk nothing is uploaded or
            // committed; the version is tried again later, and the attempt, never committed,
            // leaves no entry behind.
            (void)m_ownVersions->forget(item.docId, ticket->versionId);
            m_outbox->fail(item.id,
                           OutboxFailure{QString::fromUtf8("version %1 could not be recorded as "
                                                           "this computer's: %2")
                                             .arg(ticket->versionId, recorded.error()),
                                         OutboxFailureClass::transient,
                                         {}});
            co_return std::nullopt;
        } else if (auto uploaded = co_await m_client.upload(attempt.ciphertext, *ticket);
                   !uploaded) {
            // No commit was asked: nothing can have committed this attempt.
            (void)m_ownVersions->forget(item.docId, ticket->versionId);
            failure = uploaded.error();
        } else {
            reachStep(steps::pushUploaded);
            CommitVersionRequest request{ticket->versionId, attempt.baseSeq, m_deviceId,
                                         Base64Data{attempt.contentHash}, byteSize};
            auto committed = co_await m_client.commitVersion(item.docId, request);
            if (!committed) {
                // After any other failure, a lost answer for one, the own record stays, because
                // the service may have committed the version all the same. When the item is sent
                // again and refused, committedHolding finds the earlier attempt through that
                // record.
                failure = committed.error();
                // A commit that never went out, or that the service refused, did not commit the
                // attempt: nothing can bring it back as this computer's.
                if (failure->requestNeverReachedServer ||
                    failure->kind == SyncError::Kind::conflict) {
                    (void)m_ownVersions->forget(item.docId, ticket->versionId);
                }
            } else if (committed->versionId != ticket->versionId) {
                // Only the version that was uploaded may count as committed.
                failure = SyncError::invalidResponse(
                    QString::fromUtf8("commit answered version %1 for ticket %2")
                        .arg(committed->versionId, ticket->versionId));
            } else {
                reachStep(steps::pushAccepted);
                // Committed on its parent, it is the parent's next number, whatever the answer
                // says: a number that only the answer gives never becomes the document's.
                const std::int64_t seq = attempt.baseSeq.value_or(0) + 1;
                // A different number in the answer is only logged: a commit on parent 4 is version
                // 5 even if the answer says 9.
                if (committed->seq != seq) {
                    qCWarning(lcSyncEngine).noquote()
                        << QString::fromUtf8(
                               "commit of %1 on seq %2 was answered with seq %3; it is seq %4")
                               .arg(item.docId)
                               .arg(attempt.baseSeq.value_or(0))
                               .arg(committed->seq)
                               .arg(seq);
                }
                m_knownHead[item.docId] = seq;
                m_knownHeadVersion[item.docId] = committed->versionId;
                // Recorded before the outbox item is completed. If the process ends between the
                // two, the item is still queued, and its text or bytes are then recognised as
                // committed by committedText or committedHolding. In the other order the commit
                // could go unrecorded with nothing left in the queue to lead back to it.
                m_seenVersions->record(
                    item.docId,
                    SeenVersion{seq, committed->versionId, Base64Data{attempt.contentHash},
                                std::int64_t(SealedDocument::epoch(attempt.ciphertext).value_or(0)),
                                attempt.baseSeq.value_or(0), std::nullopt});
                reachStep(steps::pushSeen);
                m_outbox->complete(item.id);
                // Saves of the same text queued behind it while it was out go with it.
                if (attempt.contentMarker) {
                    letGoRepeats(item.docId, CommittedText{committed->versionId, seq,
                                                           *attempt.contentMarker, false});
                }
                SyncEngineOutcome outcome;
                outcome.kind = SyncEngineOutcome::Kind::committed;
                outcome.docId = item.docId;
                outcome.versionId = committed->versionId;
                outcome.seq = seq;
                outcome.contentMarker = attempt.contentMarker;
                co_return outcome;
            }
        }
        // Set on each path that gets here: the ticket, the upload or the commit failed, or the
        // commit answered another version. The other branches have returned by now.
        const SyncError error = *failure;
        // Other kinds of failure need no judging of a head: handleCommitFailure either keeps the
        // item for a later try or ends it.
        if (error.kind != SyncError::Kind::conflict) {
            co_return handleCommitFailure(error, item, attempt.ciphertext);
        }
        // Keeps committedHolding from taking the attempt that was just refused for an earlier
        // commit of the same bytes. It stays empty where no ticket was given.
        QString refusedVersionId;
        if (ticket) {
            refusedVersionId = ticket->versionId;
        }
        const Refusal judged = co_await judgeRefusal(item, attempt, refusedVersionId, error.head);
        switch (judged.kind) {
            case Refusal::Kind::settled:
                co_return std::nullopt;
            case Refusal::Kind::committedBefore:
                co_return sentBefore(item, attempt, judged);
            case Refusal::Kind::unknown:
                // Whether the service holds its text already cannot be learnt now: nothing is
                // made of the refusal, and the version goes again after the outbox's back-off.
                m_outbox->fail(item.id,
                               OutboxFailure{QString::fromUtf8("refused; whether this computer "
                                                               "committed its text before could "
                                                               "not be checked"),
                                             OutboxFailureClass::transient, 409});
                co_return std::nullopt;
            case Refusal::Kind::unchecked:
                // The refusal names a version this computer holds, at a number its seal does not
                // give it (or that cannot be checked now): it is not the chain's word, and
                // nothing is taken from it. The version goes again after the outbox's back-off.
                m_outbox->fail(item.id,
                               OutboxFailure{QString::fromUtf8("the service named version %1 as "
                                                               "the head at seq %2, which it is "
                                                               "not known at")
                                                 .arg(error.head->versionId.value_or(QString()))
                                                 .arg(error.head->seq),
                                             OutboxFailureClass::transient, 409});
                co_return std::nullopt;
            case Refusal::Kind::adopted:
            case Refusal::Kind::lostRace:
                break;
        }
        // Without a head there is nothing to rebase onto, so the refusal goes to resolution as a
        // plain conflict.
        if (!error.head) {
            co_return handleCommitFailure(error, item, attempt.ciphertext);
        }
        const SyncConflictHead head = *error.head;
        // Only adopted and lostRace get this far, so the standing follows from the verdict and
        // headStanding need not be asked, and perhaps fetch the head, a second time.
        const HeadStanding standing =
            judged.kind == Refusal::Kind::adopted ? HeadStanding::adopted : HeadStanding::foreign;
        if (rebases < 2 && standing == HeadStanding::adopted) {
            auto next = co_await rebase(item.docId, head, attempt);
            if (next) {
                qCInfo(lcSyncEngine).noquote()
                    << QString::fromUtf8("rebasing onto adopted head seq %1 for %2")
                           .arg(head.seq)
                           .arg(item.docId);
                ++rebases;
                attempt = std::move(*next);
                continue;
            }
        }
        // No rebased attempt has gone out yet. The head is foreign, or it is adopted but rebase
        // could not build on it; either way the item ends as a lost race.
        if (rebases == 0) {
            co_return handleCommitFailure(error, item, attempt.ciphertext);
        }
        // The budget test: a head this machine holds keeps the item for a later drain.
        if (standing == HeadStanding::adopted && head.seq >= attempt.baseSeq.value_or(0)) {
            // Reached after at least one rebased attempt was refused as well. Failing as transient
            // keeps the item queued, where handleCommitFailure would abandon it and report a
            // conflict.
            m_outbox->fail(
                item.id,
                OutboxFailure{QString::fromUtf8("rebase budget exhausted at seq %1").arg(head.seq),
                              OutboxFailureClass::transient,
                              {}});
            co_return std::nullopt;
        }
        co_return handleCommitFailure(error, item, attempt.ciphertext);
    }
}

// Sorts a conflict into what send has to do next, and the order of the questions matters. First
// comes whether a pull has ended the item already, then whether the named head is held here, then
// whether the refused bytes or text were committed before. What passes all of these is a lost
// race.
QCoro::Task<SyncEngine::Refusal> SyncEngine::judgeRefusal(OutboxItem item, SendAttempt attempt,
                                                          QString ticketVersionId,
                                                          std::optional<SyncConflictHead> head) {
    using Kind = Refusal::Kind;
    // A pull that took the version in as this computer's own while it was out ended its lease:
    // whatever the refusal says, it was sent.
    const auto settledMeanwhile = [&] {
        if (m_outbox->isLeased(item.id)) {
            return false;
        }
        qCInfo(lcSyncEngine).noquote()
            << QString::fromUtf8(
                   "send of %1 refused after a pull took its version in; nothing "
                   "to settle")
                   .arg(item.docId);
        return true;
    };
    if (settledMeanwhile()) {
        co_return Refusal{Kind::settled, {}, 0, false};
    }
    if (head) {
        const HeadStanding standing = co_await headStanding(item.docId, *head);
        if (standing == HeadStanding::unchecked) {
            co_return Refusal{Kind::unchecked, {}, 0, false};
        }
        if (standing == HeadStanding::adopted) {
            co_return Refusal{Kind::adopted, {}, 0, false};
        }
    }
    // Another computer's head, or none: a lost race, unless what was refused is a version this
    // computer already committed (sent again after a crash or a lost answer hid its commit).
    const Refusal held = co_await committedHolding(item.docId, attempt.contentHash,
                                                   attempt.contentMarker, ticketVersionId, head);
    if (held.kind != Kind::lostRace) {
        co_return held;
    }
    // Asked a second time because committedHolding can wait on requests, during which a pull may
    // end the lease. Without this, a version that was just taken in would be handed over as a
    // conflict.
    if (settledMeanwhile()) {
        co_return Refusal{Kind::settled, {}, 0, false};
    }
    co_return held;
}

// Looks for proof that the refused snapshot is in the chain already, going from what is known here
// to what must be asked for: the newest seen version, the file's position and the known head, and
// last the bytes the service holds. If that last step fails the answer is unknown, since lostRace
// would lead to a conflict copy of a text that may be committed.
QCoro::Task<SyncEngine::Refusal> SyncEngine::committedHolding(
    QString docId, QByteArray contentHash, std::optional<QString> contentMarker,
    QString ticketVersionId, std::optional<SyncConflictHead> head) {
    using Kind = Refusal::Kind;
    const std::optional<SeenVersion> seen = seenVersion(docId);
    // The same sealed bytes mean the same commit, so the id and number come straight from the seen
    // record.
    if (seen && seen->contentHash.bytes == contentHash) {
        co_return Refusal{Kind::committedBefore, seen->versionId, seen->seq, true};
    }
    // This computer's attempts at these very bytes that may have been committed: each at the
    // number after the parent it was sent on, never beyond the head, never at a number the pull
    // has seen taken by another version.
    std::vector<std::pair<QString, std::int64_t>> candidates;
    for (const OwnVersion& own : m_ownVersions->versions(docId)) {
        if (own.versionId == ticketVersionId || own.contentHash.bytes != contentHash ||
            !own.parentSeq || !SyncSeenVersions::isPlausibleSeq(*own.parentSeq)) {
            continue;
        }
        const std::int64_t seq = *own.parentSeq + 1;
        // An attempt on parent 4 would be version 5. It is ruled out if the head is only at 4, and
        // also if the seen version is at 5, since that one's bytes were just found to differ.
        if ((head && seq > head->seq) || (seen && seq == seen->seq)) {
            continue;
        }
        candidates.emplace_back(own.versionId, seq);
    }
    // With neither a candidate nor a marker, none of the tests below could succeed, so the file's
    // position is not asked for.
    if (candidates.empty() && !contentMarker) {
        co_return Refusal{Kind::lostRace, {}, 0, false};
    }
    std::optional<LocalChainPosition> position;
    if (m_stateProvider) {
        position = co_await m_stateProvider->chainPosition(docId);
    }
    const auto known = m_knownHeadVersion.find(docId);
    // If the file or the known head stands on a candidate, its commit is proven without asking the
    // service.
    for (const auto& [versionId, seq] : candidates) {
        if ((position && position->lastSyncedVersionId == versionId) ||
            (known != m_knownHeadVersion.end() && known->second == versionId)) {
            co_return Refusal{Kind::committedBefore, versionId, seq, true};
        }
    }
    // The same text as the version the file stands on (a save with nothing new in it, or the
    // same text sealed again): committed already, whoever committed it.
    if (contentMarker && position && position->lastSyncedVersionId &&
        position->lastSyncedContentHash == contentMarker &&
        (!head || position->lastSyncedSeq <= head->seq)) {
        // The last field says that only the text is known to match, not the sealed bytes. It keeps
        // sentBefore from recording this attempt's hash under that version's id.
        co_return Refusal{Kind::committedBefore, *position->lastSyncedVersionId,
                          position->lastSyncedSeq, false};
    }
    if (candidates.empty()) {
        co_return Refusal{Kind::lostRace, {}, 0, false};
    }
    // The service keeps a version only once it is committed: one of these ids with these bytes
    // is this computer's commit.
    std::vector<QString> ids;
    for (const auto& [versionId, seq] : candidates) {
        ids.push_back(versionId);
    }
    auto urls = co_await m_client.downloadURLs(std::move(ids));
    if (!urls) {
        co_return Refusal{Kind::unknown, {}, 0, false};
    }
    for (const auto& [versionId, seq] : candidates) {
        const auto address = std::find_if(
            urls->urls.begin(), urls->urls.end(),
            [&](const SyncDownloadURL& u) { return u.versionId == versionId && u.docId == docId; });
        // An id for which no address is given counts as not committed, whereas a download that
        // fails leaves the question open and ends in unknown.
        if (address == urls->urls.end()) {
            continue;
        }
        auto downloaded = co_await m_client.download(address->downloadUrl, address->byteSize);
        if (!downloaded) {
            co_return Refusal{Kind::unknown, {}, 0, false};
        }
        if (sha256(downloaded->body) == contentHash) {
            co_return Refusal{Kind::committedBefore, versionId, seq, true};
        }
    }
    co_return Refusal{Kind::lostRace, {}, 0, false};
}

// Ends an item whose content turned out to be committed already. If the sealed bytes match, the
// version is recorded as seen, the known head is raised and a committed outcome is returned. If
// only the text matches, the queue is cleared and there is no outcome, because the file stands on
// that version already.
std::optional<SyncEngineOutcome> SyncEngine::sentBefore(const OutboxItem& item,
                                                        const SendAttempt& attempt,
                                                        const Refusal& judged) {
    m_outbox->complete(item.id);
    // Any other queued copy of the same bytes goes with it, and so do saves of the same text.
    settleHolding(item.docId, attempt.contentHash);
    if (attempt.contentMarker) {
        letGoRepeats(item.docId,
                     CommittedText{judged.versionId, judged.seq, *attempt.contentMarker, false});
    }
    if (!judged.sameBytes) {
        qCInfo(lcSyncEngine).noquote()
            << QString::fromUtf8(
                   "send of %1 refused, but its text is that of version %2 (seq %3) "
                   "its file stands on: nothing to send, no conflict")
                   .arg(item.docId, judged.versionId)
                   .arg(judged.seq);
        return std::nullopt;
    }
    qCInfo(lcSyncEngine).noquote()
        << QString::fromUtf8(
               "send of %1 refused, but its text is version %2 (seq %3) that this "
               "computer committed before: sent, no conflict")
               .arg(item.docId, judged.versionId)
               .arg(judged.seq);
    // The parent is the number just before the version's own, by the same rule that gives a commit
    // its number in send.
    m_seenVersions->record(
        item.docId, SeenVersion{judged.seq, judged.versionId, Base64Data{attempt.contentHash},
                                std::int64_t(SealedDocument::epoch(attempt.ciphertext).value_or(0)),
                                judged.seq - 1, std::nullopt});
    // Raised only. If a pull has moved the known head to 8, a commit found at 6 must not pull it
    // back, and the id has to stay the one that belongs to 8.
    if (const auto known = knownHead(item.docId); !known || *known < judged.seq) {
        m_knownHead[item.docId] = judged.seq;
        m_knownHeadVersion[item.docId] = judged.versionId;
    }
    SyncEngineOutcome outcome;
    outcome.kind = SyncEngineOutcome::Kind::committed;
    outcome.docId = item.docId;
    outcome.versionId = judged.versionId;
    outcome.seq = judged.seq;
    outcome.contentMarker = attempt.contentMarker;
    return outcome;
}

// Turns a failure into a state of the outbox item and, where the caller has to act, an outcome. A
// missing cloud copy, a conflict and a deleted document have endings of their own; of the rest, a
// transient error keeps the item for another try and any other abandons it. The snapshot is the
// last attempt's ciphertext, which after a rebase differs from the queued one.
std::optional<SyncEngineOutcome> SyncEngine::handleCommitFailure(const SyncError& error,
                                                                 const OutboxItem& item,
                                                                 const QByteArray& snapshot) {
    SyncEngineOutcome outcome;
    outcome.docId = item.docId;
    outcome.snapshot = snapshot;
    switch (error.kind) {
        case SyncError::Kind::notFound:
            m_outbox->abandon(item.id, error);
            // The known head belongs to a copy that is gone. If it were kept, baseSeq would go on
            // offering it as the parent of later saves.
            m_knownHead.erase(item.docId);
            m_knownHeadVersion.erase(item.docId);
            qCInfo(lcSyncEngine).noquote()
                << QString::fromUtf8(
                       "commit 404: cloud copy removed for %1 \u2014 surfaced as "
                       "remote-missing, not auto-healed")
                       .arg(item.docId);
            outcome.kind = SyncEngineOutcome::Kind::abandoned;
            outcome.reason = error.description();
            return outcome;
        case SyncError::Kind::conflict: {
            m_outbox->abandon(item.id, OutboxFailure{QString::fromUtf8("conflict"),
                                                     OutboxFailureClass::superseded, 409});
            // The head that won is not this computer's until its file takes it: later saves
            // stay on the file's own base, so none of them is sent over the other text. The
            // document's other waiting versions lose to the same head: they go with this one,
            // the newest of them standing for all (each is a save of the same file).
            if (error.head) {
                for (const OutboxItem& waiting : m_outbox->pendingItems(item.docId)) {
                    const auto queued = decodeRecord<PendingSnapshot>(waiting.payload);
                    // Passed over are items out on a send of their own, payloads that cannot be
                    // read, and saves whose parent is not older than the head. With the head at 6,
                    // a save on 5 loses with this one and a save on 6 stays queued.
                    if (m_outbox->isLeased(waiting.id) || !queued ||
                        queued->baseSeq.value_or(0) >= error.head->seq) {
                        continue;
                    }
                    m_outbox->abandon(waiting.id,
                                      OutboxFailure{QString::fromUtf8("conflict"),
                                                    OutboxFailureClass::superseded, 409});
                    outcome.snapshot = queued->ciphertext.bytes;
                }
            }
            qCInfo(lcSyncEngine).noquote()
                << QString::fromUtf8("commit conflicted, handing to resolution: %1")
                       .arg(item.docId);
            outcome.kind = SyncEngineOutcome::Kind::conflicted;
            outcome.head = error.head;
            return outcome;
        }
        case SyncError::Kind::documentDeleted:
            // Completed and not abandoned, so the item does not turn up among the unresolved ones;
            // the outcome's snapshot is cleared below for the same ending.
            m_outbox->complete(item.id);
            m_knownHead.erase(item.docId);
            m_knownHeadVersion.erase(item.docId);
            qCInfo(lcSyncEngine).noquote()
                << QString::fromUtf8("commit refused: document deleted server-side, unbinding %1")
                       .arg(item.docId);
            outcome.kind = SyncEngineOutcome::Kind::remoteDeleted;
            outcome.snapshot.clear();
            return outcome;
        default:
            break;
    }
    if (error.isTransient()) {
        m_outbox->fail(item.id, error);
        return std::nullopt;
    }
    m_outbox->abandon(item.id, error);
    qCCritical(lcSyncEngine).noquote()
        << QString::fromUtf8("commit permanently failed: %1").arg(error.description());
    outcome.kind = SyncEngineOutcome::Kind::abandoned;
    outcome.reason = error.description();
    return outcome;
}

// Prepares the copy that is to keep this computer's text after a lost race. No context at all
// means that the outcome is no conflict. A context that is not ready carries the reason why no
// copy can be made, and only a ready one holds the opened text with its plan.
QCoro::Task<std::optional<PushConflictCopyContext>> SyncEngine::pushConflictCopyContext(
    SyncEngineOutcome outcome) {
    assertOnOwnerThread(m_ownerThread);
    if (outcome.kind != SyncEngineOutcome::Kind::conflicted) {
        co_return std::nullopt;
    }
    PushConflictCopyContext context;
    context.docId = outcome.docId;
    if (!m_opener) {
        context.reason = QString::fromUtf8(
            "the vault is locked, so this computer's version of the document could not be "
            "decrypted");
        co_return context;
    }
    auto opened = m_opener->open(outcome.snapshot, outcome.docId);
    if (!opened) {
        context.reason = QString::fromUtf8(
                             "this computer's version of the document could not be "
                             "decrypted (%1)")
                             .arg(opened.error());
        co_return context;
    }
    // These values hold if the provider is absent or does not know the document. Uncommitted edits
    // stay true whatever it answers, because the snapshot that lost is itself an edit that was
    // never committed.
    LocalDocumentState local{outcome.docId, QString::fromUtf8("Untitled.fol"), 0, std::nullopt,
                             true};
    if (m_stateProvider) {
        if (const auto provided = co_await m_stateProvider->localState(outcome.docId)) {
            local.filename = provided->filename;
            local.lastSyncedSeq = provided->lastSyncedSeq;
            local.lastSyncedVersionId = provided->lastSyncedVersionId;
        }
    }
    RemoteHeadState remote;
    remote.docId = outcome.docId;
    remote.headVersionId = outcome.head ? outcome.head->versionId.value_or(QString()) : QString();
    remote.headSeq = outcome.head ? outcome.head->seq : 0;
    // The ancestry is given as diverged because the refused commit has shown it already. Any
    // answer other than a conflict yields no copy and becomes the reason.
    const auto resolution =
        ConflictCopyPolicy::resolve(local, remote, ChainAncestry::diverged, m_deviceDisplayName,
                                    m_now(), QTimeZone::systemTimeZone(), kNamingLocale);
    if (resolution.kind != RemoteChangeResolution::Kind::conflict) {
        context.reason = QString::fromUtf8(
                             "conflict resolution answered %1 for a lost "
                             "compare-and-swap")
                             .arg(resolution.description());
        co_return context;
    }
    context.ready = true;
    context.copy = PushConflictCopy{outcome.docId, resolution.plan, std::move(*opened)};
    co_return context;
}

// Due if no reconcile is on record, if the recorded time lies in the future, or once the whole
// interval has passed. Without the second test, a clock that was set back would put the next one
// off until it had caught up with the old time. The interval is in seconds and msecsTo counts
// milliseconds, hence the factor.
bool SyncEngine::isReconcileDue(const std::optional<QDateTime>& lastReconcileAt,
                                const QDateTime& now) {
    if (!lastReconcileAt) {
        return true;
    }
    if (*lastReconcileAt > now) {
        return true;
    }
    return lastReconcileAt->msecsTo(now) >= reconcileIntervalSeconds * 1000;
}

// Fetches the winning head right after a lost race, by giving pullEvent a change made from the
// conflict's head. No value means that it cannot be handled this way, and an empty list leaves the
// head to a pull. If an event is returned, m_fetched keeps its version, so that settle can record
// it once the event is applied.
QCoro::Task<std::optional<std::vector<SyncPullEvent>>> SyncEngine::lostRaceEvents(
    SyncEngineOutcome outcome) {
    assertOnOwnerThread(m_ownerThread);
    if (outcome.kind != SyncEngineOutcome::Kind::conflicted || !outcome.head ||
        !outcome.head->versionId || !m_stateProvider) {
        co_return std::nullopt;
    }
    const auto local = co_await m_stateProvider->localState(outcome.docId);
    if (!local || local->docId != outcome.docId) {
        co_return std::nullopt;
    }
    std::vector<SyncPullEvent> events;
    if (m_isPulling) {
        // The pass under way settles it, or the next one: the file keeps its text meanwhile.
        co_return events;
    }
    m_isPulling = true;
    m_fetched.clear();
    const SyncChange change{0,
                            outcome.docId,
                            outcome.head->versionId,
                            QString::fromUtf8("version"),
                            outcome.head->seq,
                            QString()};
    if (auto event = co_await pullEvent(change)) {
        // Only logged, and noteWaiting is not called: no wait is recorded here, and a later pull
        // has to meet the version in the feed.
        if (event->kind == SyncPullEvent::Kind::skipped ||
            event->kind == SyncPullEvent::Kind::deferred) {
            qCWarning(lcSyncEngine).noquote()
                << QString::fromUtf8("lost race on %1 left for a later pull: %2")
                       .arg(outcome.docId, event->reason);
        } else {
            events.push_back(std::move(*event));
        }
    }
    if (events.empty()) {
        m_fetched.clear();
    }
    m_isPulling = false;
    co_return events;
}

// To be called only after the events were applied, since recordAdoptedHeads asks where each file
// stands now. recordSeen comes last because it empties m_fetched.
QCoro::Task<> SyncEngine::settle(std::vector<SyncPullEvent> events) {
    assertOnOwnerThread(m_ownerThread);
    co_await recordAdoptedHeads(events);
    recordSeen(events);
}

// Raises the known heads and tidies the queue for the versions that the files really stand on now.
// Only alreadyHeld and fastForward events count; the other kinds pass through without effect.
QCoro::Task<> SyncEngine::recordAdoptedHeads(std::vector<SyncPullEvent> events) {
    for (const SyncPullEvent& event : events) {
        if (event.kind == SyncPullEvent::Kind::alreadyHeld) {
            // Where the file now records it, it is the head this device stands on.
            if (m_stateProvider) {
                const auto position = co_await m_stateProvider->chainPosition(event.docId);
                if (!position || position->lastSyncedVersionId != event.versionId) {
                    continue;
                }
            }
            m_knownHeadVersion[event.docId] = event.versionId;
            const auto known = knownHead(event.docId);
            m_knownHead[event.docId] = known ? std::max(*known, event.seq) : event.seq;
            settleCommitted(event.docId, event.versionId);
            if (event.contentMarker) {
                letGoRepeats(event.docId,
                             CommittedText{event.versionId, event.seq, *event.contentMarker, true});
            }
            continue;
        }
        if (event.kind != SyncPullEvent::Kind::fastForward) {
            continue;
        }
        // A head counts as this computer's only once the file stands on it: a file that kept
        // its own text (unsaved edits, a save that landed meanwhile) has its later versions sent
        // on its own base, where they lose the race and are kept, never over the other text.
        if (m_stateProvider) {
            const auto position = co_await m_stateProvider->chainPosition(event.docId);
            if (!position || position->lastSyncedVersionId != event.fastForward.adoptVersionId) {
                continue;
            }
        }
        m_knownHeadVersion[event.docId] = event.fastForward.adoptVersionId;
        const auto known = knownHead(event.docId);
        m_knownHead[event.docId] = known ? std::max(*known, event.fastForward.newParentSeq)
                                         : event.fastForward.newParentSeq;
        if (event.fastForward.rebasesUncommittedLocalEdits) {
            // The file's own text went into a conflict copy before it took the head: what it
            // had queued, and what lost a race to the head, is kept there.
            setAsideStale(event.docId, event.fastForward.newParentSeq,
                          QString::fromUtf8("kept in a conflict copy"));
            resolveSuperseded(event.docId);
        }
    }
}

// Without an own record there is no hash to look for in the queue, so another computer's version
// changes nothing.
void SyncEngine::settleCommitted(const QString& docId, const QString& versionId) {
    if (const auto own = m_ownVersions->find(docId, versionId)) {
        settleHolding(docId, own->contentHash.bytes);
    }
}

// Ends each item of the document that holds exactly these sealed bytes, be it pending or abandoned
// and unresolved. A leased item is completed too, although its send may still be under way:
// judgeRefusal then finds the lease gone and reports the refusal as settled.
void SyncEngine::settleHolding(const QString& docId, const QByteArray& contentHash) {
    const auto isIt = [&](const OutboxItem& item) {
        const auto queued = decodeRecord<PendingSnapshot>(item.payload);
        return queued && queued->contentHash.bytes == contentHash;
    };
    for (const OutboxItem& item : m_outbox->pendingItems(docId)) {
        if (isIt(item)) {
            m_outbox->complete(item.id);
        }
    }
    for (const OutboxItem& item : m_outbox->unresolvedAbandoned()) {
        if (item.docId == docId && isIt(item)) {
            m_outbox->resolveAbandonedItem(item.id);
        }
    }
}

// Takes the saves made on a parent older than headSeq out of the queue and resolves them at once,
// so that they do not remain as open conflicts. With headSeq 6 a save on 5 goes and a save on 6
// stays; a save without a parent counts as made on 0. Leased and unreadable items are left alone.
void SyncEngine::setAsideStale(const QString& docId, std::int64_t headSeq, const QString& why) {
    for (const OutboxItem& waiting : m_outbox->pendingItems(docId)) {
        const auto queued = decodeRecord<PendingSnapshot>(waiting.payload);
        if (m_outbox->isLeased(waiting.id) || !queued || queued->baseSeq.value_or(0) >= headSeq) {
            continue;
        }
        m_outbox->abandon(waiting.id, OutboxFailure{why, OutboxFailureClass::superseded, {}});
        m_outbox->resolveAbandonedItem(waiting.id);
    }
}

// Finds the newest version known to be committed whose text can be named, so that saves repeating
// it can be dropped. If the seen number is past the file's, only an own version with a noted
// marker will do, and recorded is false. Otherwise the file's position serves, with recorded true.
// If neither gives an answer, the saves are sent as usual.
QCoro::Task<std::optional<SyncEngine::CommittedText>> SyncEngine::committedText(QString docId) {
    std::optional<LocalChainPosition> position;
    if (m_stateProvider) {
        position = co_await m_stateProvider->chainPosition(docId);
    }
    const std::optional<SeenVersion> seen = seenVersion(docId);
    const std::int64_t fileSeq = position ? position->lastSyncedSeq : 0;
    if (seen && seen->seq > fileSeq) {
        // Newer than the file: only a version this computer committed, whose text it noted.
        const auto own = m_ownVersions->find(docId, seen->versionId);
        // The own and the seen record have to agree on the sealed bytes; otherwise the noted
        // marker might describe another text than the one committed.
        if (own && own->contentMarker && own->contentHash.bytes == seen->contentHash.bytes) {
            co_return CommittedText{seen->versionId, seen->seq, *own->contentMarker, false};
        }
        co_return std::nullopt;
    }
    // If the file stands at 5 on one version and another was seen at 5, the two records contradict
    // each other and neither text is used.
    if (!position || fileSeq < 1 || !position->lastSyncedVersionId ||
        !position->lastSyncedContentHash ||
        (seen && seen->seq == fileSeq && seen->versionId != *position->lastSyncedVersionId)) {
        co_return std::nullopt;
    }
    co_return CommittedText{*position->lastSyncedVersionId, fileSeq,
                            *position->lastSyncedContentHash, true};
}

// The test on the parent keeps a returning text from being dropped. If text A was committed as
// version 5, a save of A on parent 5 or lower adds nothing, but a save of A on parent 6 goes back
// to A after another version and has to be sent.
bool SyncEngine::repeats(const PendingSnapshot& queued, const CommittedText& committed) {
    return queued.contentMarker && *queued.contentMarker == committed.contentMarker &&
           queued.baseSeq.value_or(0) <= committed.seq;
}

// Completes the run of repeats at the head of the document's queue and returns how many went. With
// A committed, a queue of A, A, B, A loses the first two and stops at B, since the last A undoes B
// and must still go out after it.
int SyncEngine::letGoRepeats(const QString& docId, const CommittedText& committed,
                             const QString& sending) {
    int gone = 0;
    for (const OutboxItem& waiting : m_outbox->pendingItems(docId)) {
        const auto queued = decodeRecord<PendingSnapshot>(waiting.payload);
        if (!queued || !repeats(*queued, committed)) {
            // Another text comes first: what follows it is sent after it, as it was saved.
            break;
        }
        // An item out on a send is ended by that send. The exception is the one the caller names,
        // which it has leased itself.
        if (waiting.id != sending && m_outbox->isLeased(waiting.id)) {
            continue;
        }
        m_outbox->complete(waiting.id);
        ++gone;
    }
    if (gone > 0) {
        qCInfo(lcSyncEngine).noquote()
            << QString::fromUtf8(
                   "%1 queued version(s) of %2 hold the text of version %3 (seq %4), committed "
                   "already: let go, nothing to send")
                   .arg(gone)
                   .arg(docId, committed.versionId)
                   .arg(committed.seq);
    }
    return gone;
}

// With nothing pending the answer is 0 whatever is committed, so the file's position is not asked
// for.
QCoro::Task<int> SyncEngine::letGoCommittedRepeats(QString docId) {
    if (m_outbox->pendingItems(docId).empty()) {
        co_return 0;
    }
    const auto committed = co_await committedText(docId);
    co_return committed ? letGoRepeats(docId, *committed) : 0;
}

// Carries versions from m_fetched into the seen record, for those events that mean the version was
// dealt with. A conflict counts, though the file keeps its own text. Skipped and deferred events
// do not raise the mark that later versions are measured against. The map is emptied at the end,
// so a batch must be settled before the next one is fetched.
void SyncEngine::recordSeen(const std::vector<SyncPullEvent>& events) {
    for (const SyncPullEvent& event : events) {
        const bool tookIn = event.kind == SyncPullEvent::Kind::newDocument ||
                            event.kind == SyncPullEvent::Kind::fastForward ||
                            event.kind == SyncPullEvent::Kind::alreadyHeld ||
                            event.kind == SyncPullEvent::Kind::conflict;
        const auto fetched = m_fetched.find(event.docId);
        if (tookIn && fetched != m_fetched.end()) {
            m_seenVersions->record(event.docId, fetched->second);
        }
    }
    m_fetched.clear();
}

// Joins the stored record with what was fetched and is not settled yet; the higher number wins,
// and on a tie the stored one stays. In this way a second version of a document in the same batch
// is measured against the first.
std::optional<SeenVersion> SyncEngine::seenVersion(const QString& docId) const {
    std::optional<SeenVersion> seen = m_seenVersions->seen(docId);
    const auto fetched = m_fetched.find(docId);
    if (fetched != m_fetched.end() && (!seen || fetched->second.seq > seen->seq)) {
        seen = fetched->second;
    }
    return seen;
}

// Puts the parent's number into the file's sync block before it is sealed, so that the seal fixes
// the version's place and a reader need not rely on the service's number. No parent is written as
// 0, which is read back as version 1. Plaintext that cannot be decoded or encoded, or that is not
// bound to this document, comes back unchanged.
QByteArray SyncEngine::withParent(const QByteArray& plaintext, const QString& docId,
                                  std::optional<std::int64_t> parentSeq) {
    auto file = FolFile::decode(plaintext);
    if (!file || !file->metadata.sync || file->metadata.sync->docId != docId) {
        return plaintext;
    }
    file->metadata.sync->parentSeq = parentSeq.value_or(0);
    auto bytes = file->encode();
    return bytes ? *bytes : plaintext;
}

// bound stays false, with no numbers, if the file cannot be decoded or its sync block is absent or
// names another document. A bound file without a parentSeq is a case of its own, for which refusal
// has stricter tests.
SyncEngine::SealedPlace SyncEngine::sealedPlace(const QByteArray& plaintext, const QString& docId) {
    SealedPlace place;
    const auto file = FolFile::decode(plaintext);
    if (!file || !file->metadata.sync || file->metadata.sync->docId != docId) {
        return place;
    }
    place.bound = true;
    place.parentSeq = file->metadata.sync->parentSeq;
    place.lastSyncedSeq = file->metadata.sync->lastSyncedSeq;
    return place;
}

// Measures a fetched version against the newest one seen and gives the reason it must not be
// taken, or none. Three tests do not depend on a parent number: one id keeps one set of bytes,
// another id may not bring those same bytes, and the key epoch may not go back. The tests after
// them concern only bound versions that name no parent.
std::optional<QString> SyncEngine::refusal(const QString& versionId, std::int64_t seq,
                                           const QByteArray& sealed, const SealedPlace& place,
                                           const std::optional<SeenVersion>& seen,
                                           std::int64_t localSeq) const {
    const QByteArray hash = sha256(sealed);
    // A seen record without a hash skips this test, since whatever came would look altered against
    // it.
    if (seen && versionId == seen->versionId && !seen->contentHash.bytes.isEmpty() &&
        hash != seen->contentHash.bytes) {
        return QString::fromUtf8("its sealed bytes are not the ones this computer saw for it");
    }
    if (seen && versionId != seen->versionId && hash == seen->contentHash.bytes) {
        return QString::fromUtf8("its sealed bytes are those of version %1 (seq %2)")
            .arg(seen->versionId)
            .arg(seen->seq);
    }
    const std::int64_t epoch = SealedDocument::epoch(sealed).value_or(0);
    // With epoch 3 seen, a version under epoch 2 is refused, while 3 and 4 pass. Bytes whose epoch
    // cannot be read count as 0.
    if (seen && epoch < seen->epoch) {
        return QString::fromUtf8(
                   "it is sealed under key epoch %1, older than the epoch %2 of "
                   "version %3 (seq %4)")
            .arg(epoch)
            .arg(seen->epoch)
            .arg(seen->versionId)
            .arg(seen->seq);
    }
    if (!place.bound || place.parentSeq) {
        // A version that names its parent stands at the parent's next number, and that number
        // has been held against what this computer has seen.
        return std::nullopt;
    }
    // A version of an earlier build names no parent: only the file it was written on tells
    // where it was written, and it can only be genuine at the number it was first committed
    // at, before any version of this build and never behind the file of the version before it.
    if (place.lastSyncedSeq >= seq) {
        // For instance, a version numbered 5 can have been written on a file synced to 4 at most;
        // one that says 5 or 8 was written later than its number claims.
        return QString::fromUtf8("it was written on top of seq %1, not before its own seq %2")
            .arg(place.lastSyncedSeq)
            .arg(seq);
    }
    // Only a version that would be newer than both the seen one and the file goes on to the two
    // tests below. Without a seen record there is nothing to compare it with, and it passes.
    const std::int64_t newest = std::max(seen ? seen->seq : 0, localSeq);
    if (!seen || seq <= newest) {
        return std::nullopt;
    }
    if (seen->parentSeq) {
        return QString::fromUtf8(
                   "it names no parent, as only versions of an earlier build do, yet it would "
                   "come after version %1 (seq %2), which names its parent")
            .arg(seen->versionId)
            .arg(seen->seq);
    }
    // If the seen version was written on a file synced to 7, a later one written on 6 is refused;
    // one written on 7 or more passes.
    if (seen->lastSyncedSeq && place.lastSyncedSeq < *seen->lastSyncedSeq) {
        return QString::fromUtf8(
                   "it was written on a file synced to seq %1, behind the seq %2 that version %3 "
                   "(seq %4) was written on")
            .arg(place.lastSyncedSeq)
            .arg(*seen->lastSyncedSeq)
            .arg(seen->versionId)
            .arg(seen->seq);
    }
    return std::nullopt;
}

// Kept sealed, as the service gave it; libraryTitle opens an entry when a title is wanted.
// Documents without a head are left out.
void SyncEngine::cacheLibraryMetadata(const SyncBootstrap& bootstrap) {
    for (const SyncDocumentRecord& document : bootstrap.documents) {
        if (document.headVersionId) {
            m_libraryMetadata[document.id] = document.encryptedMetadata.bytes;
        }
    }
}

// If 5 was the newest version seen when the wait began, another version seen at 6 ends it, even if
// the service had numbered the waiting one 900. Seeing the waiting version itself is not moving
// on.
bool SyncEngine::movedOn(const QString& docId, const DeferredVersion& wait) const {
    const std::optional<SeenVersion> seen = seenVersion(docId);
    return seen && seen->versionId != wait.versionId && seen->seq > wait.since.value_or(0);
}

// Notes in waiting what one decided change does to the document's wait: begin or renew it, end it
// (an entry without a value), or leave it alone (no entry). The caller stores these changes later,
// after the events were applied. Without an opener nothing is noted, as the versions are then
// deferred for want of the key and not for a reason of their own.
void SyncEngine::noteWaiting(const SyncChange& change, const std::optional<SyncPullEvent>& event,
                             SyncDeferredVersions::Changes& waiting) const {
    if (!m_opener || !change.versionId) {
        return;
    }
    std::optional<DeferredVersion> previous;
    if (const auto noted = waiting.find(change.docId); noted != waiting.end()) {
        // May be empty, if an earlier change of this batch ended the wait. The stored list is not
        // asked then, as it would bring the ended wait back.
        previous = noted->second;
    } else {
        previous = m_deferredVersions->deferred(change.docId);
    }
    const std::int64_t seq = change.seq.value_or(0);
    // The feed gives a document's changes in order, so a version it gives after one that waits
    // is the newer, whatever their numbers say (the service's word, unchecked until a version
    // is fetched). A listing's head may lag behind the feed: there only numbers count.
    const bool inFeedOrder = !m_isReconciling;
    if (event && event->kind == SyncPullEvent::Kind::deferred) {
        if (!SyncSeenVersions::isPlausibleSeq(seq)) {
            // Nothing can ever come after a number no version reaches: the version does not
            // wait (fetched, its seal would have numbered it).
            qCWarning(lcSyncEngine).noquote()
                << QString::fromUtf8(
                       "pull passed over version %1 of %2: it is numbered %3, which "
                       "no version reaches, and cannot be fetched (%4)")
                       .arg(*change.versionId, change.docId)
                       .arg(seq)
                       .arg(event->reason);
        } else if (previous && previous->versionId == *change.versionId) {
            // The same version deferred again keeps its old since. If the wait began at 5 and 6
            // has been seen meanwhile, a fresh value of 6 would hide from movedOn that the
            // document has gone further.
            waiting[change.docId] =
                DeferredVersion{*change.versionId, seq, event->reason, previous->since};
        } else if (!previous || inFeedOrder || seq >= previous->seq) {
            // One document has one wait, so the later version takes the place of the earlier. With
            // 6 waiting, a version numbered 4 replaces it if the feed gives it, but not if a
            // listing does.
            const std::optional<SeenVersion> seen = seenVersion(change.docId);
            waiting[change.docId] =
                DeferredVersion{*change.versionId, seq, event->reason, seen ? seen->seq : 0};
        }
    } else if (event && event->kind == SyncPullEvent::Kind::skipped) {
        // Refused or malformed: whatever waited still waits.
    } else if (previous && (*change.versionId == previous->versionId || seq > previous->seq ||
                            (inFeedOrder && movedOn(change.docId, *previous)))) {
        // Taken in or already held, and it is what waited, or came after it: the document
        // holds what waited, or has moved on past it.
        waiting[change.docId] = std::nullopt;
    }
}

// Turns a page of changes into events in the page's order and gathers in waiting what they do to
// the waits. With an apply, events may be applied and settled on the way, so the ones returned can
// be just the last part of the page. Without one, nothing is applied and all of them come back. An
// error can only come from such an early apply.
QCoro::Task<std::expected<std::vector<SyncPullEvent>, QString>> SyncEngine::pageEvents(
    std::vector<SyncChange> changes, SyncDeferredVersions::Changes& waiting,
    const SyncPullApply* apply) {
    std::vector<SyncPullEvent> events;
    // The documents whose file an event of `events` moves along the chain.
    std::set<QString> moving;
    for (const SyncChange& change : changes) {
        if (apply && change.kind == QLatin1String("version") && moving.contains(change.docId)) {
            // Decided against the file as the events before it leave it: those are applied first.
            auto applied = co_await applyAndRecord(*apply, std::exchange(events, {}),
                                                   std::exchange(waiting, {}));
            if (!applied) {
                co_return std::unexpected(applied.error());
            }
            // All the events gathered so far have been applied, so no file is behind what was
            // decided for it.
            moving.clear();
        }
        if (change.kind == QLatin1String("metadata")) {
            SyncPullEvent e;
            e.kind = SyncPullEvent::Kind::metadataChanged;
            e.docId = change.docId;
            events.push_back(std::move(e));
        } else if (change.kind == QLatin1String("delete")) {
            SyncPullEvent e;
            e.kind = SyncPullEvent::Kind::removedFromSync;
            e.docId = change.docId;
            e.outcome = DocumentPlacementPolicy::remoteDeleteOutcome();
            events.push_back(std::move(e));
            // Whatever of it waited never will be taken.
            waiting[change.docId] = std::nullopt;
        } else if (change.kind == QLatin1String("version")) {
            auto event = co_await pullEvent(change);
            noteWaiting(change, event, waiting);
            if (event) {
                if (event->kind == SyncPullEvent::Kind::newDocument ||
                    event->kind == SyncPullEvent::Kind::fastForward ||
                    event->kind == SyncPullEvent::Kind::alreadyHeld) {
                    moving.insert(change.docId);
                }
                events.push_back(std::move(*event));
            }
        } else {
            // Reported and passed over, not treated as an error, so a kind this code does not know
            // cannot hold up the cursor.
            events.push_back(skippedEvent(change.docId, QString::fromUtf8("unknown change kind '") +
                                                            change.kind + QLatin1Char('\'')));
        }
    }
    co_return events;
}

// Sees one batch through in a fixed order: the caller applies the events, files that could not be
// written become waits, the versions are settled, and the waits are stored. If apply fails as a
// whole, nothing is settled or stored; pull then stops before it moves the cursor, and the page is
// read again by the next pass.
QCoro::Task<std::expected<void, QString>> SyncEngine::applyAndRecord(
    const SyncPullApply& apply, std::vector<SyncPullEvent> events,
    SyncDeferredVersions::Changes waiting) {
    auto applied = co_await apply(events);
    if (!applied) {
        co_return std::unexpected(applied.error());
    }
    // A version whose file could not be written here waits like one that could not be fetched.
    for (const auto& [docId, why] : applied->notApplied) {
        // Has to run before settle, which empties m_fetched, the source of the version's id and
        // number. The since value comes from m_seenVersions and not from seenVersion, because the
        // latter would already count the very version that could not be written.
        if (const auto fetched = m_fetched.find(docId); fetched != m_fetched.end()) {
            DeferredVersion wait{fetched->second.versionId, fetched->second.seq, why, 0};
            if (const auto waited = m_deferredVersions->deferred(docId);
                waited && waited->versionId == wait.versionId) {
                wait.since = waited->since;
            } else if (const auto seen = m_seenVersions->seen(docId)) {
                wait.since = seen->seq;
            }
            waiting[docId] = std::move(wait);
        }
    }
    co_await settle(std::move(events));
    // A list that cannot be written stands in memory: the cursor and the other documents do not
    // depend on it.
    (void)m_deferredVersions->update(waiting);
    co_return {};
}

// Doubles the pause with each try until waitRetryLastSeconds caps it: the first try gets the first
// pause, the second twice that, the fourth eight times. The shift stops at 16, so that a wait
// tried very often does not shift the value out of range. tries must be at least 1, as a negative
// shift is undefined.
std::int64_t SyncEngine::waitRetrySeconds(int tries) {
    return std::min(waitRetryFirstSeconds << std::min(tries - 1, 16), waitRetryLastSeconds);
}

// Gives one try to each waiting version that this pass's pages did not name and whose back-off is
// over. A version deferred again keeps its wait with the new reason; any other result ends the
// wait, and its event is applied like a page's. The back-offs are held in m_waitRetries only, so a
// newly made engine tries the waiting versions without delay.
QCoro::Task<std::expected<void, QString>> SyncEngine::retryDeferred(const SyncPullApply& apply,
                                                                    std::set<QString> tried) {
    std::map<QString, DeferredVersion> retried = m_deferredVersions->all();
    // A wait that ended, or now waits for another version, starts its back-off afresh.
    std::erase_if(m_waitRetries, [&](const auto& entry) {
        const auto wait = retried.find(entry.first);
        return wait == retried.end() || wait->second.versionId != entry.second.versionId;
    });
    const QDateTime now = m_now();
    // A back-off that reads longer than the pause it was given was timed by a clock that has
    // gone back since: it is over.
    const auto waits = [&](const WaitRetry& retry) {
        // If the pause were 60 seconds, a time 30 seconds ahead would hold the try back. A time
        // 3000 seconds ahead is longer than the pause itself, which only a clock set back can
        // cause, and the try goes ahead.
        return now < retry.notBefore &&
               now.secsTo(retry.notBefore) <= waitRetrySeconds(retry.tries);
    };
    std::erase_if(retried, [&](const auto& entry) {
        const auto retry = m_waitRetries.find(entry.first);
        return tried.contains(entry.first) ||
               (retry != m_waitRetries.end() && waits(retry->second));
    });
    if (retried.empty()) {
        co_return {};
    }
    m_fetched.clear();
    SyncDeferredVersions::Changes waiting;
    std::vector<SyncPullEvent> events;
    for (const auto& [docId, version] : retried) {
        // Each try of a version that still waits (it cannot be fetched, or its file cannot be
        // written) puts the next one further off.
        WaitRetry& retry = m_waitRetries[docId];
        // Counted before the try and not after a failure, so that a version which is fetched, but
        // whose file then cannot be written, is put off too. If the wait ends, a later pass drops
        // the entry.
        retry.versionId = version.versionId;
        retry.tries += 1;
        retry.notBefore = now.addSecs(waitRetrySeconds(retry.tries));
        const SyncChange change{
            0, docId, version.versionId, QString::fromUtf8("version"), version.seq, QString()};
        auto event = co_await pullEvent(change);
        if (event && event->kind == SyncPullEvent::Kind::deferred) {
            // Still waiting; it was told when it began to.
            DeferredVersion still = version;
            still.reason = event->reason;
            waiting[docId] = std::move(still);
            continue;
        }
        // Taken in, already held, or never to be taken (refused, cannot be opened).
        waiting[docId] = std::nullopt;
        if (event) {
            events.push_back(std::move(*event));
        }
    }
    // With no event, applyAndRecord has nothing to do, so the new reasons and ended waits are
    // stored here.
    if (events.empty()) {
        m_fetched.clear();
        (void)m_deferredVersions->update(waiting);
        co_return {};
    }
    co_return co_await applyAndRecord(apply, std::move(events), std::move(waiting));
}

// Looks only at whether the feed answers. The page is dropped and the cursor is not moved, so the
// next pull gets the same changes.
QCoro::Task<bool> SyncEngine::serviceAnswers() {
    assertOnOwnerThread(m_ownerThread);
    const auto page = co_await m_client.changes(m_cursorStore->cursor(m_ownerScope), 1);
    co_return page.has_value();
}

// One pass over the change feed, followed by a try of what waits. Each page is decided, applied
// and settled, and only then is the cursor stored. A crash before that makes the page come again,
// and versions held by then are passed over in standing; a cursor stored first would lose the
// changes. A call during another pass returns success and does nothing.
QCoro::Task<std::expected<void, QString>> SyncEngine::pull(SyncPullApply apply) {
    assertOnOwnerThread(m_ownerThread);
    if (m_isPulling) {
        co_return {};
    }
    m_isPulling = true;
    m_libraryMetadata.clear();
    m_didBootstrapForTitlesThisPass = false;
    std::expected<void, QString> result;
    // The documents this pass's pages named: their waiting versions have had their turn.
    std::set<QString> tried;
    bool heldWhole = false;
    std::int64_t cursor = m_cursorStore->cursor(m_ownerScope);
    for (int page = 1;; ++page) {
        auto changes = co_await m_client.changes(cursor);
        if (!changes) {
            result = std::unexpected(changes.error().description());
            break;
        }
        // An empty page can still bring a new cursor. It is stored, so that the next pass does not
        // start from the old place again.
        if (changes->changes.empty()) {
            if (changes->nextCursor != cursor) {
                if (auto stored = m_cursorStore->setCursor(changes->nextCursor, m_ownerScope);
                    !stored) {
                    result = std::unexpected(stored.error().underlying);
                    break;
                }
            }
        } else {
            m_fetched.clear();
            SyncDeferredVersions::Changes waiting;
            auto decided = co_await pageEvents(changes->changes, waiting, &apply);
            if (!decided) {
                result = std::unexpected(decided.error());
                break;
            }
            std::vector<SyncPullEvent> events = std::move(*decided);
            // Only version changes are deferred, and without an opener they are deferred for that
            // reason alone, so one such event marks the page as locked. A page with just metadata
            // changes and deletions goes on as usual.
            const bool locked =
                !m_opener && std::any_of(events.begin(), events.end(), [](const SyncPullEvent& e) {
                    return e.kind == SyncPullEvent::Kind::deferred;
                });
            if (locked) {
                // Without the vault's key nothing can be opened: the page waits whole, for the
                // next pass to read again.
                if (auto applied = co_await apply(events); !applied) {
                    result = std::unexpected(applied.error());
                } else {
                    co_await settle(std::move(events));
                }
                heldWhole = true;
                break;
            }
            for (const SyncChange& change : changes->changes) {
                tried.insert(change.docId);
            }
            if (auto recorded = co_await applyAndRecord(apply, std::move(events), waiting);
                !recorded) {
                result = std::unexpected(recorded.error());
                break;
            }
            if (auto stored = m_cursorStore->setCursor(changes->nextCursor, m_ownerScope);
                !stored) {
                result = std::unexpected(stored.error().underlying);
                break;
            }
        }
        // The page limit ends a pass over a long feed early without losing anything: the cursor is
        // stored by now, and the next pass goes on from it.
        if (!changes->hasMore || page >= maxPagesPerPass) {
            break;
        }
        cursor = m_cursorStore->cursor(m_ownerScope);
    }
    // Waiting versions get their turn only after the pages were read without an error. They also
    // need the opener, since nothing can be fetched and read without it.
    if (result && !heldWhole && m_opener) {
        result = co_await retryDeferred(apply, std::move(tried));
    }
    m_isPulling = false;
    co_return result;
}

// Weighs the head of each listed document in place of the feed's changes and leaves the cursor
// alone. It returns how many events were given to apply, or 0 if another pass is running.
// m_isReconciling changes how standing reports an older head and how noteWaiting ranks versions;
// rematerializeMissingFiles lets pullEvent fetch a known head again when its local file is gone.
// The flags are reset on success and on error alike.
QCoro::Task<std::expected<int, QString>> SyncEngine::reconcile(bool rematerializeMissingFiles,
                                                               SyncPullApply apply) {
    assertOnOwnerThread(m_ownerThread);
    if (m_isPulling) {
        co_return 0;
    }
    m_isPulling = true;
    m_isReconciling = true;
    m_reconcileRematerializesMissingFiles = rematerializeMissingFiles;
    m_fetched.clear();
    std::expected<int, QString> result = 0;
    auto listing = co_await m_client.bootstrap();
    if (!listing) {
        result = std::unexpected(listing.error().description());
    } else {
        m_libraryMetadata.clear();
        cacheLibraryMetadata(*listing);
        // This listing serves the titles as well, so libraryTitle does not ask for a second one
        // during the reconcile.
        m_didBootstrapForTitlesThisPass = true;
        std::vector<SyncPullEvent> events;
        SyncDeferredVersions::Changes waiting;
        for (const SyncDocumentRecord& document : listing->documents) {
            if (!document.headVersionId) {
                continue;
            }
            // A head without a number cannot be weighed against the seen record or the file. It is
            // reported as skipped, and that event is part of the count returned.
            if (!document.headSeq) {
                events.push_back(skippedEvent(
                    document.id,
                    QString::fromUtf8("bootstrap omitted headSeq for ") + document.id));
                continue;
            }
            SyncChange change{0,
                              document.id,
                              document.headVersionId,
                              QString::fromUtf8("version"),
                              document.headSeq,
                              document.updatedAt};
            auto event = co_await pullEvent(change);
            noteWaiting(change, event, waiting);
            if (event) {
                events.push_back(std::move(*event));
            }
        }
        if (!events.empty()) {
            // Taken now, because the next call moves the events away.
            const int count = int(events.size());
            if (auto recorded = co_await applyAndRecord(apply, std::move(events), waiting);
                !recorded) {
                result = std::unexpected(recorded.error());
            } else {
                result = count;
            }
        } else {
            (void)m_deferredVersions->update(waiting);
        }
    }
    m_isPulling = false;
    m_isReconciling = false;
    m_reconcileRematerializesMissingFiles = false;
    co_return result;
}

// Decides the changes without applying anything and without storing waits. The versions it fetched
// stay in m_fetched until settle records them or a later pass clears the map. The empty list for
// an error is a formality, as pageEvents can fail only with an apply.
QCoro::Task<std::vector<SyncPullEvent>> SyncEngine::pullEvents(std::vector<SyncChange> changes) {
    assertOnOwnerThread(m_ownerThread);
    SyncDeferredVersions::Changes unused;
    auto events = co_await pageEvents(std::move(changes), unused, nullptr);
    co_return events ? std::move(*events) : std::vector<SyncPullEvent>{};
}

// Decides by id and number alone, against the seen record and the file's position. No value leaves
// the version undecided, an empty Decision means that there is nothing to do, and an event is to
// be reported. pullEvent asks with fetched false for the service's number, where an old one is
// mostly a page read again, and with fetched true for a differing number from the seal, where
// being behind is a refusal.
std::optional<SyncEngine::Decision> SyncEngine::standing(
    const QString& docId, const QString& versionId, std::int64_t seq,
    const std::optional<LocalDocumentState>& local, const std::optional<SeenVersion>& seen,
    bool fetched) const {
    const QString head =
        QString::fromUtf8("doc=%1 version=%2 seq=%3").arg(docId, versionId).arg(seq);
    if (seen && seq < seen->seq) {
        if (fetched) {
            return refusedEvent(docId, versionId,
                                QString::fromUtf8("its seal puts it at seq %1, behind version %2 "
                                                  "(seq %3) that this computer has seen")
                                    .arg(seq)
                                    .arg(seen->versionId)
                                    .arg(seen->seq));
        }
        // A page read again, or (in the service's listing) a head it rolled back.
        trace("pull-skip", head + QString::fromUtf8(" reason=seen seq %1 is ahead").arg(seen->seq));
        if (m_isReconciling) {
            const QString why = QString::fromUtf8(
                                    "the service lists it as the head, behind version %1 (seq %2) "
                                    "that this computer has seen")
                                    .arg(seen->versionId)
                                    .arg(seen->seq);
            qCWarning(lcSyncEngine).noquote()
                << QString::fromUtf8("pull refused version %1 of %2: %3")
                       .arg(versionId, docId, why);
            return skippedEvent(docId,
                                QString::fromUtf8("version %1 refused: %2").arg(versionId, why));
        }
        return Decision{};
    }
    // One number, one version.
    if (seen && seq == seen->seq && versionId != seen->versionId) {
        // If version A was seen at 5, version B at 5 is refused, while A at 5 goes on to the tests
        // against the file.
        return refusedEvent(
            docId, versionId,
            QString::fromUtf8("seq %1 belongs to version %2 that this computer has seen")
                .arg(seq)
                .arg(seen->versionId));
    }
    // Without a file of this document there is no position to compare with, so what the seen
    // record did not settle stays undecided.
    if (!local || local->docId != docId) {
        return std::nullopt;
    }
    if (local->lastSyncedVersionId == versionId && !local->hasUncommittedEdits) {
        trace("pull-skip", head + QString::fromUtf8(" reason=durable lastSyncedVersionId matches "
                                                    "(already adopted)"));
        return Decision{};
    }
    // The head is the very version the local file was last synced to: whatever this computer
    // holds beyond it (a queued version, a save not yet sent, unsaved edits) was made on top of
    // it. Nothing arrived that the file lacks, so there is nothing to fetch, to adopt or to keep
    // as a copy; the local edits go up from the outbox as they are.
    if (local->lastSyncedVersionId == versionId && seq == local->lastSyncedSeq) {
        trace("pull-skip", head + QString::fromUtf8(" reason=durable lastSyncedVersionId matches "
                                                    "(local edits stand on it)"));
        return Decision{};
    }
    if (seq < local->lastSyncedSeq) {
        if (fetched) {
            return refusedEvent(docId, versionId,
                                QString::fromUtf8("its seal puts it at seq %1, behind seq %2 that "
                                                  "this computer's file stands on")
                                    .arg(seq)
                                    .arg(local->lastSyncedSeq));
        }
        trace("pull-skip", head + QString::fromUtf8(" reason=durable lastSyncedSeq %1 is ahead "
                                                    "(replayed page)")
                                      .arg(local->lastSyncedSeq));
        return Decision{};
    }
    // Applies to the seal's number only. If the clash shows under the service's number, the
    // version stays undecided here and is fetched.
    if (fetched && seq == local->lastSyncedSeq && local->lastSyncedVersionId &&
        *local->lastSyncedVersionId != versionId) {
        return refusedEvent(
            docId, versionId,
            QString::fromUtf8("seq %1 belongs to version %2 that this computer's file stands on")
                .arg(seq)
                .arg(*local->lastSyncedVersionId));
    }
    return std::nullopt;
}

// Gets one version's address, body and plaintext. The error is the event to report, and its kind
// decides what follows: deferred for what may still come (no address, a download that failed or
// fell short), skipped for a whole body that does not open. m_opener must be set; the callers test
// it first.
QCoro::Task<std::expected<SyncEngine::FetchedVersion, SyncPullEvent>> SyncEngine::fetchVersion(
    QString docId, QString versionId) {
    std::vector<QString> wanted(1, versionId);
    auto urls = co_await m_client.downloadURLs(std::move(wanted));
    if (!urls) {
        co_return std::unexpected(deferredEvent(docId, urls.error().description()));
    }
    const auto address =
        std::find_if(urls->urls.begin(), urls->urls.end(),
                     [&](const SyncDownloadURL& u) { return u.versionId == versionId; });
    if (address == urls->urls.end()) {
        // A service that cannot name the version's address (a replica lagging behind its own
        // feed, a version a purge deleted) is asked again later.
        co_return std::unexpected(
            deferredEvent(docId, QString::fromUtf8("no download URL for ") + versionId));
    }
    auto downloaded = co_await m_client.download(address->downloadUrl, address->byteSize);
    if (!downloaded) {
        co_return std::unexpected(deferredEvent(docId, downloaded.error().description()));
    }
    // A body short of the size the version was committed with was cut on the way (storage may
    // send it without its length): it is fetched again later, never taken as a version that
    // cannot be opened.
    if (downloaded->body.size() < address->byteSize) {
        co_return std::unexpected(deferredEvent(
            docId, SyncError::transportFailure(http_body::cutOffText()).description()));
    }
    auto plaintext = m_opener->open(downloaded->body, docId);
    if (!plaintext) {
        // A sealed version that does not open never will: it is passed over, so the feed does
        // not stall on it, and reported.
        qCCritical(lcSyncEngine).noquote()
            << QString::fromUtf8("pull skipped version %1 of %2 that cannot be opened: %3")
                   .arg(versionId, docId, plaintext.error());
        co_return std::unexpected(
            skippedEvent(docId, QString::fromUtf8("version %1 cannot be opened: %2")
                                    .arg(versionId, plaintext.error())));
    }
    co_return FetchedVersion{std::move(downloaded->body), std::move(*plaintext)};
}

// Decides one version change and applies nothing; no value means that there is nothing to do. The
// tests that need no download come first: the known head, then the service's number. Then the
// version is fetched, numbered by its seal and checked, and only after that is it compared with
// the file. It is left in m_fetched, where settle finds it once the event is applied.
QCoro::Task<std::optional<SyncPullEvent>> SyncEngine::pullEvent(SyncChange change) {
    if (!change.versionId) {
        co_return skippedEvent(change.docId, QString::fromUtf8("version change with no versionId"));
    }
    const QString versionId = *change.versionId;
    const auto known = m_knownHeadVersion.find(change.docId);
    if (known != m_knownHeadVersion.end() && known->second == versionId) {
        bool rematerialize = false;
        if (m_reconcileRematerializesMissingFiles && m_stateProvider) {
            const auto local = co_await m_stateProvider->localState(change.docId);
            rematerialize = !local.has_value();
        }
        if (!rematerialize) {
            trace("pull-skip",
                  traceHead(change) + QString::fromUtf8(" reason=in-memory knownHeadVersion (this "
                                                        "process committed it)"));
            co_return std::nullopt;
        }
        trace("pull-rematerialize",
              traceHead(change) + QString::fromUtf8(" reason=knownHeadVersion matched but local "
                                                    "file is missing (download-on-tap)"));
    }
    if (!m_opener) {
        co_return deferredEvent(change.docId, QString::fromUtf8("vault locked"));
    }
    if (!change.seq) {
        co_return skippedEvent(change.docId,
                               QString::fromUtf8("change feed omitted seq for ") + versionId);
    }
    const std::int64_t claimed = *change.seq;
    // Saves of a text committed already are no local edits to weigh.
    co_await letGoCommittedRepeats(change.docId);
    std::optional<LocalDocumentState> local;
    if (m_stateProvider) {
        local = co_await m_stateProvider->localState(change.docId);
    }
    // Never backwards from what this computer has seen or its file stands on, first by the
    // number the service gives (no request for what is already held), then by the number the
    // version's seal gives.
    const std::optional<SeenVersion> seen = seenVersion(change.docId);
    if (auto decided = standing(change.docId, versionId, claimed, local, seen, false)) {
        co_return std::move(*decided);
    }
    if (local && local->docId == change.docId) {
        trace("pull-fetch",
              traceHead(change) +
                  QString::fromUtf8(" localSeq=%1 localVersion=%2 hasUncommittedEdits=%3")
                      .arg(local->lastSyncedSeq)
                      .arg(local->lastSyncedVersionId.value_or(QString::fromUtf8("nil")))
                      .arg(local->hasUncommittedEdits ? QString::fromUtf8("true")
                                                      : QString::fromUtf8("false")));
    }
    auto fetched = co_await fetchVersion(change.docId, versionId);
    if (!fetched) {
        co_return std::move(fetched.error());
    }
    const SealedPlace place = sealedPlace(fetched->plaintext, change.docId);
    std::int64_t seq = claimed;
    if (place.parentSeq) {
        if (!SyncSeenVersions::isPlausibleSeq(*place.parentSeq)) {
            co_return refusedEvent(
                change.docId, versionId,
                QString::fromUtf8("it names seq %1 as its parent, which no version reaches")
                    .arg(*place.parentSeq));
        }
        // Its seal numbers it: the next number after the parent it names.
        seq = *place.parentSeq + 1;
        // If the service says 9 and the seal names parent 5, the version is 6. standing has to be
        // asked again, because its first answer was given for 9.
        if (seq != claimed) {
            qCWarning(lcSyncEngine).noquote()
                << QString::fromUtf8(
                       "the service numbered version %1 of %2 seq %3; its seal puts it at seq %4")
                       .arg(versionId, change.docId)
                       .arg(claimed)
                       .arg(seq);
            if (auto decided = standing(change.docId, versionId, seq, local, seen, true)) {
                co_return std::move(*decided);
            }
        }
    } else if (!SyncSeenVersions::isPlausibleSeq(claimed)) {
        // A version whose seal names no parent has only the service's number, so that number
        // itself must be in range.
        co_return refusedEvent(
            change.docId, versionId,
            QString::fromUtf8("it is numbered %1, which no version reaches").arg(claimed));
    }
    // Stays 0 without a file of this document, so that in refusal the seen record alone sets the
    // newest number.
    const std::int64_t localSeq =
        local && local->docId == change.docId ? local->lastSyncedSeq : std::int64_t(0);
    if (const auto why = refusal(versionId, seq, fetched->sealed, place, seen, localSeq)) {
        co_return refusedEvent(change.docId, versionId, *why);
    }
    // Entered only after the refusal tests, so a refused version never counts as seen. From here
    // on seenVersion takes it into account, even before it is settled.
    m_fetched[change.docId] =
        SeenVersion{seq,
                    versionId,
                    Base64Data{sha256(fetched->sealed)},
                    std::int64_t(SealedDocument::epoch(fetched->sealed).value_or(0)),
                    place.parentSeq,
                    place.bound ? std::optional<std::int64_t>(place.lastSyncedSeq) : std::nullopt};
    QByteArray plaintext = std::move(fetched->plaintext);
    SyncPullEvent event;
    event.docId = change.docId;
    if (!local) {
        event.kind = SyncPullEvent::Kind::newDocument;
        event.plaintext = std::move(plaintext);
        event.versionId = versionId;
        event.seq = seq;
        event.libraryTitle = co_await libraryTitle(change.docId);
        co_return event;
    }
    if (local->docId != change.docId) {
        co_return skippedEvent(change.docId, QString::fromUtf8("document id mismatch"));
    }
    // Asked before the policy is, so that a text this computer already has leads neither to a
    // fast-forward nor to a conflict copy.
    if (auto held = co_await heldHere(change.docId, versionId, fetched->sealed, plaintext)) {
        trace("pull-held", traceHead(change) + QString::fromUtf8(" reason=the file holds it"));
        event.kind = SyncPullEvent::Kind::alreadyHeld;
        event.versionId = versionId;
        event.seq = seq;
        event.contentMarker = std::move(held);
        co_return event;
    }
    // The file's parent is given as an ancestor of the head without walking the chain. By this
    // point the version's number is not behind the file's, as standing has passed over or refused
    // the ones that are.
    const auto resolution = ConflictCopyPolicy::resolve(
        *local, RemoteHeadState{change.docId, versionId, seq},
        ChainAncestry::localParentIsAncestorOfRemoteHead, m_deviceDisplayName, m_now(),
        QTimeZone::systemTimeZone(), kNamingLocale);
    switch (resolution.kind) {
        // Without an event the version is not recorded as seen either, because recordSeen goes by
        // the events; its entry in m_fetched is simply cleared.
        case RemoteChangeResolution::Kind::upToDate:
        case RemoteChangeResolution::Kind::mismatchedDocument:
            co_return std::nullopt;
        case RemoteChangeResolution::Kind::conflict:
            event.kind = SyncPullEvent::Kind::conflict;
            event.plaintext = std::move(plaintext);
            event.plan = resolution.plan;
            co_return event;
        case RemoteChangeResolution::Kind::fastForward:
            break;
    }
    event.kind = SyncPullEvent::Kind::fastForward;
    event.plaintext = std::move(plaintext);
    event.fastForward = resolution.fastForward;
    if (resolution.fastForward.rebasesUncommittedLocalEdits) {
        // The copy that is to keep this computer's text, should the file take the head.
        event.plan = ConflictCopyPolicy::plan(local->docId, local->filename, local->lastSyncedSeq,
                                              versionId, m_deviceDisplayName, m_now(),
                                              QTimeZone::systemTimeZone(), kNamingLocale);
    }
    co_return event;
}

// Opens a title from the metadata of the service's listing. On a miss the listing is asked for at
// most once in a pass; the flag is set before the request, so that a failure is not repeated for
// each new document. The result is empty if there is no metadata opener, if the document is not
// listed, or if its title is absent or cannot be opened.
QCoro::Task<std::optional<QString>> SyncEngine::libraryTitle(QString docId) {
    if (!m_metadataOpener) {
        co_return std::nullopt;
    }
    auto cached = m_libraryMetadata.find(docId);
    if (cached == m_libraryMetadata.end() && !m_didBootstrapForTitlesThisPass) {
        m_didBootstrapForTitlesThisPass = true;
        if (auto listing = co_await m_client.bootstrap()) {
            cacheLibraryMetadata(*listing);
        }
        // Looked up again, since the listing may have added the entry after the first search found
        // none.
        cached = m_libraryMetadata.find(docId);
    }
    if (cached == m_libraryMetadata.end()) {
        co_return std::nullopt;
    }
    auto title = m_metadataOpener->title(cached->second, docId);
    co_return title ? *title : std::nullopt;
}

}  // namespace vivevod::sync

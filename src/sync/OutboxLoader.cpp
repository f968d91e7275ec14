// Loading the outbox's store: a current index, a legacy store to migrate, or whatever a crash or
// damage left, turned into the outbox's starting state, with the repairs made on disk.

#include "DurableFile.h"
#include "SyncLogging.h"
#include "SyncOutbox.h"
#include "json/JsonRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace vivevod::sync {
namespace {

// How the entries were obtained. `loaded` covers a current index, a finished migration and a store
// with nothing in it; `rebuilt` means they came from the sidecars, if there were any. With
// `quarantinedNoRebuild` the entries are empty and the payload folder is left untouched; with
// `migrationIncomplete` the old store is still in place and nothing is loaded.
enum class IndexStatus { loaded, rebuilt, quarantinedNoRebuild, migrationIncomplete };

// What readIndex() hands to loadOutboxState(). `quarantineFailed` means an unusable store still
// sits at its path, which then blocks index writes and the collection of leftovers.
struct IndexOutcome {
    std::vector<IndexEntry> entries;
    IndexStatus status = IndexStatus::loaded;
    std::optional<SyncOutboxLoadDiagnostic> diagnostic;
    bool quarantineFailed = false;
};

// `unreadable` holds ids taken from file names. `listed` stays false when the folder could not be
// read, which tells an unknown folder from an empty one.
struct SidecarScan {
    std::vector<IndexEntry> queued;
    std::vector<IndexEntry> abandoned;
    std::set<QString> unreadable;
    bool listed = false;
};

// nullopt means the file could not be opened, while an empty file gives an empty array;
// readIndex() treats the two differently.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Reads the version alone, so that the caller can choose a decoder before the rest of the layout
// matters. nullopt when the decode fails.
std::optional<std::int64_t> peekVersion(const QByteArray& bytes) {
    auto version =
        json::decodeBytes<std::int64_t>(bytes, [](json::Ref root, json::DecodeContext& ctx) {
            json::ObjectReader r(root, ctx);
            return r.ok() ? r.integer("version") : std::int64_t(0);
        });
    return version ? std::optional<std::int64_t>(*version) : std::nullopt;
}

std::optional<IndexEntry> decodeEntry(const QByteArray& bytes) {
    auto entry = json::decodeBytes<IndexEntry>(bytes, [](json::Ref root, json::DecodeContext& ctx) {
        return IndexEntry::fromJson(root, ctx);
    });
    return entry ? std::optional<IndexEntry>(*entry) : std::nullopt;
}

// All or nothing: one bad entry rejects the whole index. Accepting the others would leave the bad
// one unnamed, and its files would then be collected as leftovers; rejecting leads to a rebuild
// from the sidecars instead.
std::optional<std::vector<IndexEntry>> decodeIndex(const QByteArray& bytes) {
    auto entries = json::decodeBytes<std::vector<IndexEntry>>(
        bytes, [](json::Ref root, json::DecodeContext& ctx) {
            json::ObjectReader r(root, ctx);
            std::vector<IndexEntry> out;
            if (!r.ok()) {
                return out;
            }
            (void)r.integer("version");
            const json::Ref list = r.required("entries");
            if (ctx.failed() || !json::expectKind(list, json::Kind::Array, ctx)) {
                return out;
            }
            for (const json::Ref element : list.elements()) {
                out.push_back(IndexEntry::fromJson(element, ctx));
                if (ctx.failed()) {
                    return std::vector<IndexEntry>();
                }
            }
            return out;
        });
    return entries ? std::optional<std::vector<IndexEntry>>(*entries) : std::nullopt;
}

// `abandoned` is optional so that a missing list can be told from an empty one.
struct LegacyStore {
    std::vector<OutboxItem> items;
    std::optional<std::vector<OutboxItem>> abandoned;
};

// With `abandonedFile` the "abandoned" list is required and is the one list read; otherwise
// "items" is required and "abandoned" may be absent.
std::optional<LegacyStore> decodeLegacy(const QByteArray& bytes, bool abandonedFile) {
    auto store = json::decodeBytes<LegacyStore>(
        bytes, [abandonedFile](json::Ref root, json::DecodeContext& ctx) {
            json::ObjectReader r(root, ctx);
            LegacyStore out;
            if (!r.ok()) {
                return out;
            }
            (void)r.integer("version");
            const auto readList = [&](json::Ref list) {
                std::vector<OutboxItem> items;
                if (!json::expectKind(list, json::Kind::Array, ctx)) {
                    return items;
                }
                for (const json::Ref element : list.elements()) {
                    items.push_back(OutboxItem::fromJson(element, ctx));
                    if (ctx.failed()) {
                        return std::vector<OutboxItem>();
                    }
                }
                return items;
            };
            if (abandonedFile) {
                const json::Ref list = r.required("abandoned");
                if (!ctx.failed()) {
                    out.abandoned = readList(list);
                }
                return out;
            }
            const json::Ref items = r.required("items");
            if (!ctx.failed()) {
                out.items = readList(items);
            }
            const json::Ref abandoned = r.optional("abandoned");
            if (!ctx.failed() && abandoned.isValid()) {
                out.abandoned = readList(abandoned);
            }
            return out;
        });
    return store ? std::optional<LegacyStore>(*store) : std::nullopt;
}

// Reads each .json file of the payload folder into a queued or an abandoned list, both ordered by
// seq. Names are listed in order and the sorts are stable, so entries with equal seq keep the
// order of their file names.
SidecarScan scanSidecars(const QString& payloadsDir) {
    SidecarScan scan;
    const QDir dir(payloadsDir);
    if (!QFileInfo(payloadsDir).isDir() || !dir.isReadable()) {
        return scan;
    }
    scan.listed = true;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (!name.endsWith(QLatin1String(".json"))) {
            continue;
        }
        // Drops the five characters of ".json": "obx_1.json" gives "obx_1". An unreadable file has
        // no other source for its id.
        const QString id = name.chopped(5);
        const auto bytes = readFile(dir.filePath(name));
        const auto entry = bytes ? decodeEntry(*bytes) : std::nullopt;
        if (!entry) {
            scan.unreadable.insert(id);
            qCCritical(lcSyncOutbox).noquote()
                << QStringLiteral("outbox sidecar unreadable, protected from GC: %1").arg(id);
            continue;
        }
        (entry->state == OutboxItemState::abandoned ? scan.abandoned : scan.queued)
            .push_back(*entry);
    }
    const auto bySeq = [](const IndexEntry& a, const IndexEntry& b) { return a.seq < b.seq; };
    std::stable_sort(scan.queued.begin(), scan.queued.end(), bySeq);
    std::stable_sort(scan.abandoned.begin(), scan.abandoned.end(), bySeq);
    return scan;
}

// Merges both lists by seq: queued 1 and 4 with abandoned 2 give 1, 2, 4. For equal seq the queued
// entry comes first, since it is inserted first and the sort is stable.
std::vector<IndexEntry> rebuild(const SidecarScan& scan) {
    std::vector<IndexEntry> entries = scan.queued;
    entries.insert(entries.end(), scan.abandoned.begin(), scan.abandoned.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.seq < b.seq; });
    return entries;
}

// Moves an unreadable file aside; `moved` tells whether it left its place.
SyncOutboxLoadDiagnostic quarantine(const QString& path, const QString& reason,
                                    const OutboxClock& clock, bool* moved) {
    // Colons are not allowed in names on some file systems, so 14:03:09 becomes 14-03-09 in the
    // stamp.
    QString stamp = clock().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    // The stamp counts whole seconds, so a second quarantine within one second would meet the
    // first one's file, and QFile::rename() does not overwrite.
    if (QFileInfo::exists(target)) {
        target += QLatin1Char('-') + upperUuid();
    }
    const bool ok = QFile::rename(path, target);
    if (!ok) {
        qCCritical(lcSyncOutbox).noquote()
            << QStringLiteral("outbox could not quarantine corrupt store: %1")
                   .arg(QStringLiteral("cannot move %1").arg(path));
    } else {
        (void)syncFolder(QFileInfo(path).absolutePath());
    }
    // Null is allowed for a caller that does not need the answer.
    if (moved != nullptr) {
        *moved = ok;
    }
    qCCritical(lcSyncOutbox).noquote()
        << QStringLiteral("outbox store unreadable, quarantined: %1").arg(reason);
    SyncOutboxLoadDiagnostic d;
    d.kind = SyncOutboxLoadDiagnostic::Kind::quarantinedCorruptStore;
    d.quarantineURL = target;
    d.underlying = reason;
    return d;
}

// The quarantine diagnostic is kept only when no sidecar gave an entry. When some did,
// loadOutboxState() reports the rebuild or any payload failures instead, and the corrupt index is
// told in the log alone.
IndexOutcome rebuildAfterQuarantine(const SidecarScan& scan, SyncOutboxLoadDiagnostic diagnostic,
                                    bool moved) {
    IndexOutcome outcome;
    outcome.entries = rebuild(scan);
    outcome.status = IndexStatus::rebuilt;
    outcome.quarantineFailed = !moved;
    if (outcome.entries.empty()) {
        outcome.diagnostic = std::move(diagnostic);
    } else {
        qCInfo(lcSyncOutbox).noquote()
            << QStringLiteral("outbox index corrupt; rebuilt %1 from sidecars")
                   .arg(outcome.entries.size());
    }
    return outcome;
}

// Deletes a legacy abandoned file that a finished migration took in. A file holding an item that
// the index does not name was never taken in (its store did not decode) and is kept.
void sweepConsumedV1Abandoned(const QString& path, const std::vector<IndexEntry>& entries) {
    const auto bytes = readFile(path);
    // An undecodable version is nullopt, which also compares unequal to 1, so such a file is left
    // where it is.
    if (!bytes || bytes->isEmpty() || peekVersion(*bytes) != 1) {
        return;
    }
    const auto legacy = decodeLegacy(*bytes, true);
    if (!legacy || !legacy->abandoned) {
        return;
    }
    // Finishes a migration that stopped between writing the index and removing this file. If the
    // file holds A and B but the index names only A, the file stays.
    std::set<QString> named;
    for (const IndexEntry& entry : entries) {
        named.insert(entry.id);
    }
    for (const OutboxItem& item : *legacy->abandoned) {
        if (!named.contains(item.id)) {
            return;
        }
    }
    QFile::remove(path);
    qCInfo(lcSyncOutbox).noquote()
        << QStringLiteral("outbox swept a consumed v1 abandoned sidecar");
}

// Turns the version 1 store into sidecars and a version 2 index. The old store stays at its path
// until the new index replaces it, so a failure or crash before that point lets the next load
// start the migration over.
IndexOutcome migrateV1Store(const QByteArray& bytes, const OutboxPaths& paths,
                            const SidecarScan& scan, const OutboxClock& clock) {
    const auto store = decodeLegacy(bytes, false);
    if (!store) {
        bool moved = false;
        auto d = quarantine(paths.store, QStringLiteral("v1 live store failed to decode"), clock,
                            &moved);
        return rebuildAfterQuarantine(scan, std::move(d), moved);
    }
    std::vector<OutboxItem> fromAbandonedFile;
    bool deleteAbandonedFile = false;
    // A missing or empty abandoned file is passed over, and an unreadable one is moved aside
    // without stopping the migration. A readable one is only marked for deletion here, since its
    // items are not on disk in the new form yet.
    if (const auto abandonedBytes = readFile(paths.abandoned);
        abandonedBytes && !abandonedBytes->isEmpty()) {
        const auto legacy =
            peekVersion(*abandonedBytes) == 1 ? decodeLegacy(*abandonedBytes, true) : std::nullopt;
        if (legacy && legacy->abandoned) {
            fromAbandonedFile = *legacy->abandoned;
            deleteAbandonedFile = true;
        } else {
            (void)quarantine(paths.abandoned,
                             QStringLiteral("unreadable v1 abandoned file during migration"), clock,
                             nullptr);
        }
    }
    std::vector<std::pair<OutboxItem, OutboxItemState>> merged;
    std::set<QString> seen;
    const auto take = [&](const std::vector<OutboxItem>& items, OutboxItemState state) {
        for (const OutboxItem& item : items) {
            if (seen.insert(item.id).second) {
                merged.emplace_back(item, state);
            }
        }
    };
    // The first occurrence of an id wins, so this order matters: an item listed as both abandoned
    // and queued stays abandoned and does not return to the queue.
    take(fromAbandonedFile, OutboxItemState::abandoned);
    if (store->abandoned) {
        take(*store->abandoned, OutboxItemState::abandoned);
    }
    take(store->items, OutboxItemState::queued);

    // The detailed error goes to the log and the short reason to the diagnostic. The store has not
    // been moved, so quarantineURL is its ordinary path.
    const auto incomplete = [&](const char* what, const QString& error) {
        qCCritical(lcSyncOutbox).noquote()
            << QStringLiteral("outbox v1 migration incomplete (%1): %2")
                   .arg(QLatin1String(what), error);
        IndexOutcome outcome;
        outcome.status = IndexStatus::migrationIncomplete;
        SyncOutboxLoadDiagnostic d;
        d.kind = SyncOutboxLoadDiagnostic::Kind::quarantinedCorruptStore;
        d.quarantineURL = paths.store;
        d.underlying = QLatin1String(what);
        outcome.diagnostic = d;
        return outcome;
    };
    IndexOutcome outcome;
    // The position becomes the seq, so abandoned items get the lowest numbers: two abandoned and
    // three queued items are numbered 0 to 1 and 2 to 4. A repeated migration of the same input
    // gives the same numbers.
    for (std::size_t i = 0; i < merged.size(); ++i) {
        const auto& [item, state] = merged[i];
        if (auto written =
                outbox_store::writeSidecars(paths.payloads, item, state, std::int64_t(i));
            !written) {
            return incomplete("payload split failed", written.error());
        }
        outcome.entries.push_back(IndexEntry::from(item, state, std::int64_t(i)));
    }
    // The turning point: once this write replaces the store, the next load finds version 2 and
    // does not migrate again. The sidecars must be complete by now, because the index names them.
    if (auto written = writeDurably(outbox_store::encodeIndex(outcome.entries), paths.store);
        !written) {
        return incomplete("index write failed", written.error());
    }
    // Removed only after the index is written, since until then this file may be the sole place
    // that holds its items as abandoned. After a crash just before this,
    // sweepConsumedV1Abandoned() removes it.
    if (deleteAbandonedFile) {
        QFile::remove(paths.abandoned);
    }
    qCInfo(lcSyncOutbox).noquote()
        << QStringLiteral("outbox migrated %1 items from v1 into the single index")
               .arg(outcome.entries.size());
    outcome.status = IndexStatus::loaded;
    return outcome;
}

// Chooses by what the store file holds. Missing or empty: rebuild from sidecars. Version 1:
// migrate. Version 2: decode. Anything else is moved aside, and the entries are rebuilt from the
// sidecars unless the version is 3 or higher.
IndexOutcome readIndex(const OutboxPaths& paths, const SidecarScan& scan,
                       const OutboxClock& clock) {
    const auto bytes = readFile(paths.store);
    IndexOutcome outcome;
    if (!bytes || bytes->isEmpty()) {
        outcome.entries = rebuild(scan);
        // No index and no sidecars is an ordinary first start, so it counts as loaded without a
        // diagnostic; only an index file that exists but is empty is reported, as emptyStore.
        outcome.status = outcome.entries.empty() ? IndexStatus::loaded : IndexStatus::rebuilt;
        if (!outcome.entries.empty()) {
            qCInfo(lcSyncOutbox).noquote()
                << (bytes ? QStringLiteral("outbox index empty; rebuilt %1 from sidecars")
                          : QStringLiteral("outbox index missing; rebuilt %1 from sidecars"))
                       .arg(outcome.entries.size());
        } else if (bytes) {
            outcome.diagnostic = SyncOutboxLoadDiagnostic{};  // emptyStore
        }
        return outcome;
    }
    const auto version = peekVersion(*bytes);
    bool moved = false;
    if (!version) {
        auto d =
            quarantine(paths.store, QStringLiteral("index is not decodable JSON"), clock, &moved);
        return rebuildAfterQuarantine(scan, std::move(d), moved);
    }
    if (*version == 1) {
        return migrateV1Store(*bytes, paths, scan, clock);
    }
    if (*version == 2) {
        if (auto entries = decodeIndex(*bytes)) {
            outcome.entries = std::move(*entries);
            sweepConsumedV1Abandoned(paths.abandoned, outcome.entries);
            return outcome;
        }
        auto d =
            quarantine(paths.store, QStringLiteral("index v2 failed to decode"), clock, &moved);
        return rebuildAfterQuarantine(scan, std::move(d), moved);
    }
    auto d = quarantine(paths.store, QStringLiteral("unsupported index version %1").arg(*version),
                        clock, &moved);
    // A higher version means a layout this code does not know. The entries stay empty, and the
    // status keeps loadOutboxState() from collecting files or writing an index, so the sidecars
    // remain as they were. Versions below 1 fall through to the rebuild.
    if (*version >= 3) {
        outcome.status = IndexStatus::quarantinedNoRebuild;
        outcome.diagnostic = std::move(d);
        outcome.quarantineFailed = !moved;
        return outcome;
    }
    return rebuildAfterQuarantine(scan, std::move(d), moved);
}

}  // namespace

// Builds the starting state in a fixed order: scan the sidecars, read the index, check each
// payload, collect leftovers, write repairs, then number and report. The scan comes first because
// a rebuild draws on it, and it does not show sidecars that a migration writes afterwards.
OutboxLoadedState loadOutboxState(const OutboxPaths& paths, const OutboxClock& clock) {
    OutboxLoadedState state;
    const SidecarScan scan = scanSidecars(paths.payloads);
    IndexOutcome outcome = readIndex(paths, scan, clock);
    state.indexWritesBlocked = outcome.quarantineFailed;
    // Returns before any payload check or collection, with no items in the state, so sidecars that
    // the migration already wrote stay on disk. The underlying text wraps the first diagnostic's
    // whole description.
    if (outcome.status == IndexStatus::migrationIncomplete) {
        state.migrationPending = true;
        SyncOutboxLoadDiagnostic d;
        d.kind = SyncOutboxLoadDiagnostic::Kind::quarantinedCorruptStore;
        d.quarantineURL = paths.store;
        d.underlying = outcome.diagnostic ? outcome.diagnostic->description()
                                          : QStringLiteral("v1 migration deferred; will retry");
        state.diagnostic = d;
        return state;
    }

    std::int64_t failures = 0;
    QString detail;
    bool convertedPending = false;
    // `verified` gathers items whose payload matched, to be written back with their bytes;
    // `changed` gathers entries whose payload did not, for which only the entry is written.
    std::vector<std::pair<OutboxItem, OutboxItemState>> verified;
    std::vector<IndexEntry> changed;
    // Taken by reference, because the conversion below has to reach outcome.entries, from which
    // the healed index is encoded.
    for (IndexEntry& entry : outcome.entries) {
        const QString path = outbox_store::payloadPath(paths.payloads, entry.id);
        QFile file(path);
        std::optional<QByteArray> bytes;
        QString reason;
        if (!file.open(QIODevice::ReadOnly)) {
            reason = QFileInfo::exists(path) ? QStringLiteral("payload file unreadable")
                                             : QStringLiteral("payload file missing");
        } else {
            bytes = file.readAll();
            // The length is compared first: it costs nothing and gives a more telling reason, and
            // a payload of the wrong length need not be hashed.
            if (bytes->size() != entry.payloadByteCount) {
                reason = QStringLiteral("payload length %1 != expected %2")
                             .arg(bytes->size())
                             .arg(entry.payloadByteCount);
            } else if (sha256Hex(*bytes) != entry.payloadSHA256) {
                reason = QStringLiteral("payload hash mismatch");
            }
        }
        if (reason.isEmpty()) {
            OutboxItem item = entry.item(*bytes);
            (entry.state == OutboxItemState::queued ? state.items : state.abandoned)
                .push_back(item);
            verified.emplace_back(std::move(item), entry.state);
            continue;
        }
        // The item made below carries the bytes found, or none, and no digest. Hashing those would
        // give a different value, so the expected digest and length are kept here by id.
        state.expectedHashById[entry.id] = {entry.payloadSHA256, entry.payloadByteCount};
        qCCritical(lcSyncOutbox).noquote()
            << QStringLiteral("outbox payload unusable (%1): %2").arg(entry.id, reason);
        // An abandoned entry that was already resolved is not counted as a new loss, though it is
        // still kept in the abandoned list.
        const bool counted = entry.state == OutboxItemState::queued || !entry.abandonedResolvedAt;
        if (counted) {
            ++failures;
            if (detail.isEmpty()) {
                detail = entry.id + QStringLiteral(": ") + reason;
            }
        }
        // A queued entry without its proper payload must not stay in the queue, so it becomes a
        // permanent failure. Attempts are raised to at least 8: 3 becomes 8, and 11 stays 11. The
        // HTTP status and the unreachable flag belonged to an earlier send and would misdescribe
        // this failure.
        if (entry.state == OutboxItemState::queued) {
            entry.state = OutboxItemState::abandoned;
            entry.attempts = std::max<std::int64_t>(entry.attempts, 8);
            entry.lastError = QStringLiteral("payload unusable at load: ") + reason;
            entry.lastFailureClass = OutboxFailureClass::permanent;
            entry.lastFailureHTTPStatus.reset();
            entry.lastFailureUnreachable = false;
            convertedPending = true;
        }
        changed.push_back(entry);
        state.abandoned.push_back(entry.item(bytes.value_or(QByteArray())));
    }

    std::set<QString> referenced;
    for (const IndexEntry& entry : outcome.entries) {
        referenced.insert(entry.id);
    }
    // An unreadable sidecar matters only when no entry names its id, since otherwise the index
    // already supplies the entry. With A and B unreadable and A named, one failure is added.
    std::int64_t unnamed = 0;
    for (const QString& id : scan.unreadable) {
        if (!referenced.contains(id)) {
            ++unnamed;
        }
    }
    if (unnamed > 0) {
        failures += unnamed;
        // The first payload failure keeps its place as the detail; the sidecar count is used only
        // when there was none.
        if (detail.isEmpty()) {
            detail = QStringLiteral("unreadable sidecar(s): %1").arg(unnamed);
        }
        qCCritical(lcSyncOutbox).noquote()
            << QStringLiteral("outbox has %1 unreadable sidecar(s) referenced by no index")
                   .arg(unnamed);
    }

    // Leftovers: temporary files, and sidecars that no index names (unfinished enqueues and
    // removals). Nothing is collected while a corrupt store could not be moved aside.
    if (scan.listed && outcome.status != IndexStatus::quarantinedNoRebuild &&
        !state.indexWritesBlocked) {
        const QDir dir(paths.payloads);
        std::int64_t removed = 0;
        // The Hidden filter is needed because the temporary names writeDurably() makes begin with
        // a dot.
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            // Searched for anywhere in the name, since a UUID follows it.
            if (name.contains(QLatin1String(".tmp-"))) {
                QFile::remove(dir.filePath(name));
                continue;
            }
            QString id;
            if (name.endsWith(QLatin1String(".bin"))) {
                id = name.chopped(4);
            } else if (name.endsWith(QLatin1String(".json"))) {
                id = name.chopped(5);
            } else {
                continue;
            }
            // An id with an unreadable sidecar keeps both its files, as the payload may still be
            // recoverable. Files with other endings were passed over above.
            if (referenced.contains(id) || scan.unreadable.contains(id)) {
                continue;
            }
            QFile::remove(dir.filePath(name));
            ++removed;
        }
        if (removed > 0) {
            qCInfo(lcSyncOutbox).noquote()
                << QStringLiteral("outbox GC removed %1 orphan payload files").arg(removed);
        }
    }

    // Writes back a rebuilt index that has entries, or a loaded one in which a queued entry was
    // converted. It must not run while writes are blocked: the rename in writeDurably() would
    // replace the corrupt store that could not be moved aside.
    const bool heal =
        !state.indexWritesBlocked && ((outcome.status == IndexStatus::rebuilt &&
                                       (!outcome.entries.empty() || convertedPending)) ||
                                      (outcome.status == IndexStatus::loaded && convertedPending));
    if (heal) {
        // Items carry no seq, so it is looked up by id from the entries.
        std::map<QString, std::int64_t> seqOf;
        for (const IndexEntry& entry : outcome.entries) {
            seqOf.emplace(entry.id, entry.seq);
        }
        // Sidecars go first and the index last, so that a crash in between leaves repaired
        // sidecars for the next load to work from.
        for (const auto& [item, itemState] : verified) {
            const auto it = seqOf.find(item.id);
            (void)outbox_store::writeSidecars(paths.payloads, item, itemState,
                                              it == seqOf.end() ? 0 : it->second);
        }
        for (const IndexEntry& entry : changed) {
            (void)outbox_store::writeSidecarEntry(paths.payloads, entry);
        }
        // A failure is only logged: the state in memory is complete without it, and the next load
        // works from whatever is on disk then.
        if (auto written = writeDurably(outbox_store::encodeIndex(outcome.entries), paths.store);
            !written) {
            qCCritical(lcSyncOutbox).noquote()
                << QStringLiteral("outbox index heal failed: %1").arg(written.error());
        }
    }

    // nextSeq ends one past the highest seq in use: 0, 3 and 5 give 6, so a new item sorts after
    // the existing ones. Abandoned entries count too, which keeps their numbers from being given
    // out again.
    for (const IndexEntry& entry : outcome.entries) {
        state.seqById[entry.id] = entry.seq;
        state.nextSeq = std::max(state.nextSeq, entry.seq + 1);
    }

    // One diagnostic is reported, the gravest first: a quarantined store, then payload failures,
    // then a rebuild, then an empty store. A rebuilt index with one missing payload is therefore
    // reported as payloadIntegrityFailure with count 1, not as rebuilt.
    if (outcome.diagnostic &&
        outcome.diagnostic->kind == SyncOutboxLoadDiagnostic::Kind::quarantinedCorruptStore) {
        state.diagnostic = outcome.diagnostic;
    } else if (failures >= 1) {
        SyncOutboxLoadDiagnostic d;
        d.kind = SyncOutboxLoadDiagnostic::Kind::payloadIntegrityFailure;
        d.count = failures;
        d.detail = detail.isEmpty() ? QStringLiteral("payload integrity failure") : detail;
        state.diagnostic = d;
    } else if (outcome.status == IndexStatus::rebuilt) {
        SyncOutboxLoadDiagnostic d;
        d.kind = SyncOutboxLoadDiagnostic::Kind::indexRebuiltFromPayloads;
        d.count = std::int64_t(outcome.entries.size());
        state.diagnostic = d;
    } else if (outcome.diagnostic &&
               outcome.diagnostic->kind == SyncOutboxLoadDiagnostic::Kind::emptyStore) {
        state.diagnostic = outcome.diagnostic;
    }
    return state;
}

}  // namespace vivevod::sync

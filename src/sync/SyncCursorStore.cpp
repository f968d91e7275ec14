/*
 * Keeps change-feed cursors per owner scope in a mutex-guarded map, either in memory alone or
 * mirrored to a JSON file. The file-backed store fills its map from disk in the constructor, and
 * reads are then answered from the map without touching the file. Its two mutators both go through
 * change(), which edits the map, has persist() write the whole map out, and undoes the edit when
 * that fails. Negative cursors are raised to 0 on the way in, from callers and from the file
 * alike.
 */
#include "SyncCursorStore.h"

#include "DurableFile.h"
#include "SyncLogging.h"
#include "json/JsonRecord.h"
#include "json/JsonWriter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vivevod::sync {
namespace {

// Yields an empty map for any file it cannot use, so construction goes on and cursors read as 0. A
// file that won't open and one with no bytes return without a log line; a decoding failure or a
// newer version is logged as critical.
std::map<QString, std::int64_t> load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return {};
    }
    struct StoreFile {
        std::int64_t version = 0;
        std::map<QString, std::int64_t> cursors;
    };
    auto decoded =
        json::decodeBytes<StoreFile>(bytes, [](json::Ref root, json::DecodeContext& ctx) {
            json::ObjectReader r(root, ctx);
            StoreFile out;
            out.version = r.integer("version");
            const json::Ref cursors = r.required("cursors");
            // The map is read only while no failure is recorded, since a missing entry leaves
            // nothing to decode. Keep push and pop paired around the read.
            if (!ctx.failed()) {
                ctx.push("cursors");
                out.cursors = json::ValueCodec<std::map<QString, std::int64_t>>::read(cursors, ctx);
                ctx.pop();
            }
            return out;
        });
    if (!decoded) {
        qCCritical(lcSyncCursor).noquote()
            << QStringLiteral("cursor store unreadable, bootstrapping from 0: %1")
                   .arg(decoded.error().message());
        return {};
    }
    // Checked after decoding, so a newer file whose layout also differs ends in the branch above
    // instead. Version 2 gives an empty map, and the next change writes version 1 over that file.
    if (decoded->version > 1) {
        qCCritical(lcSyncCursor).noquote()
            << QStringLiteral("cursor store has unsupported version %1; bootstrapping")
                   .arg(decoded->version);
        return {};
    }
    // Restores the rule that no cursor is negative, whatever the file holds: -5 becomes 0 and 12
    // stays 12.
    for (auto& [scope, cursor] : decoded->cursors) {
        cursor = std::max<std::int64_t>(cursor, 0);
    }
    return decoded->cursors;
}

}  // namespace

std::int64_t InMemorySyncCursorStore::cursor(const QString& ownerScope) const {
    std::lock_guard guard(m_lock);
    const auto it = m_cursors.find(ownerScope);
    return it == m_cursors.end() ? 0 : it->second;
}

std::expected<void, SyncCursorStoreError> InMemorySyncCursorStore::setCursor(
    std::int64_t cursor, const QString& ownerScope) {
    std::lock_guard guard(m_lock);
    m_cursors[ownerScope] = std::max<std::int64_t>(cursor, 0);
    return {};
}

std::expected<void, SyncCursorStoreError> InMemorySyncCursorStore::resetCursor(
    const QString& ownerScope) {
    std::lock_guard guard(m_lock);
    m_cursors.erase(ownerScope);
    return {};
}

FileSyncCursorStore::FileSyncCursorStore(QString storeURL) : m_storeURL(std::move(storeURL)) {
    (void)makeFolderDurably(QFileInfo(m_storeURL).absolutePath());
    // No lock is needed here, as no other thread can reach the object before its constructor ends.
    m_cursors = load(m_storeURL);
}

std::int64_t FileSyncCursorStore::cursor(const QString& ownerScope) const {
    std::lock_guard guard(m_lock);
    const auto it = m_cursors.find(ownerScope);
    return it == m_cursors.end() ? 0 : it->second;
}

// The caller must hold m_lock: the map is read here without locking, and the mutex is not
// recursive, so locking again would deadlock. Encoding and writing failures both come back as
// plain text for change() to wrap.
std::expected<void, QString> FileSyncCursorStore::persist() const {
    json::Writer writer(json::Writer::Style::Canonical);
    writer.beginObject();
    writer.key("version");
    writer.value(std::int64_t(1));
    writer.key("cursors");
    json::ValueCodec<std::map<QString, std::int64_t>>::write(writer, m_cursors);
    writer.endObject();
    auto bytes = writer.finish();
    if (!bytes) {
        return std::unexpected(bytes.error().message());
    }
    return writeDurably(*bytes, m_storeURL);
}

// Sets the scope's cursor, or removes its entry when value is none. With 40 stored, a change to 55
// whose write fails puts 40 back and returns the error. failureMessage needs a %1 for the error
// text.
std::expected<void, SyncCursorStoreError> FileSyncCursorStore::change(
    const QString& ownerScope, std::optional<std::int64_t> value, const char* failureMessage) {
    // Held across the disk write, so readers wait for it and cannot see a value that is about to
    // be rolled back.
    std::lock_guard guard(m_lock);
    const auto it = m_cursors.find(ownerScope);
    const std::optional<std::int64_t> previous =
        it == m_cursors.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
    if (value) {
        m_cursors[ownerScope] = std::max<std::int64_t>(*value, 0);
    } else {
        m_cursors.erase(ownerScope);
    }
    auto written = persist();
    if (written) {
        return {};
    }
    // A scope that had no entry is erased again rather than set to 0, so the map matches what it
    // was before the call.
    if (previous) {
        m_cursors[ownerScope] = *previous;
    } else {
        m_cursors.erase(ownerScope);
    }
    qCCritical(lcSyncCursor).noquote() << QString::fromLatin1(failureMessage).arg(written.error());
    return std::unexpected(SyncCursorStoreError{written.error()});
}

std::expected<void, SyncCursorStoreError> FileSyncCursorStore::setCursor(
    std::int64_t cursor, const QString& ownerScope) {
    return change(ownerScope, cursor, "cursor persist failed: %1");
}

std::expected<void, SyncCursorStoreError> FileSyncCursorStore::resetCursor(
    const QString& ownerScope) {
    return change(ownerScope, std::nullopt, "cursor reset failed to persist: %1");
}

}  // namespace vivevod::sync

#pragma once

#include <QString>

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>

namespace vivevod::sync {

struct SyncCursorStoreError {
    QString underlying;  // the failed write's description
};

// Where the change feed was last read up to, per owner scope. A missing entry reads as 0; no
// stored cursor is negative. Any thread.
class SyncCursorStoring {
  public:
    virtual ~SyncCursorStoring() = default;
    virtual std::int64_t cursor(const QString& ownerScope) const = 0;
    virtual std::expected<void, SyncCursorStoreError> setCursor(std::int64_t cursor,
                                                                const QString& ownerScope) = 0;
    virtual std::expected<void, SyncCursorStoreError> resetCursor(const QString& ownerScope) = 0;
};

// Cursors in memory only.
class InMemorySyncCursorStore : public SyncCursorStoring {
  public:
    std::int64_t cursor(const QString& ownerScope) const override;
    std::expected<void, SyncCursorStoreError> setCursor(std::int64_t cursor,
                                                        const QString& ownerScope) override;
    std::expected<void, SyncCursorStoreError> resetCursor(const QString& ownerScope) override;

  private:
    mutable std::mutex m_lock;
    std::map<QString, std::int64_t> m_cursors;
};

// Cursors in a small JSON file {"version": 1, "cursors": {scope: cursor}}, loaded once and
// written whole (durably) on every change. An unreadable, empty or newer file starts empty, so
// the feed is read again from its start. A failed write leaves the previous value in force.
class FileSyncCursorStore : public SyncCursorStoring {
  public:
    explicit FileSyncCursorStore(QString storeURL);

    std::int64_t cursor(const QString& ownerScope) const override;
    std::expected<void, SyncCursorStoreError> setCursor(std::int64_t cursor,
                                                        const QString& ownerScope) override;
    std::expected<void, SyncCursorStoreError> resetCursor(const QString& ownerScope) override;

    const QString& storeURL() const { return m_storeURL; }

  private:
    std::expected<void, QString> persist() const;
    std::expected<void, SyncCursorStoreError> change(const QString& ownerScope,
                                                     std::optional<std::int64_t> value,
                                                     const char* failureMessage);

    QString m_storeURL;
    mutable std::mutex m_lock;
    std::map<QString, std::int64_t> m_cursors;
};

}  // namespace vivevod::sync

/*
 * Stores a secret and an optional stamp as one keychain entry and turns status codes into typed
 * errors. SyncKeychainItem builds the entry's address and calls the four functions of its
 * SyncKeychainSecItemAPI; system supplies these over a backend, where each looks the entry up
 * first and packs or unpacks the stored bytes as needed. Statuses travel back up, and the item
 * decides which ones are normal answers, such as a missing entry on read or remove, and which
 * become a SyncKeychainError.
 */
#include "SyncKeychainItem.h"

namespace vivevod {
namespace {

// First byte of each stored secret; decodeStored rejects any other value, so changing it makes
// existing entries undecodable.
constexpr char kFormat = '\x01';

// A 32-byte stamp with a 32-byte key gives 3 + 32 + 32 = 67 bytes, beginning 01 00 20. No stamp
// and an empty stamp both encode as length 0 and cannot be told apart afterwards.
QByteArray encodeStored(const QByteArray& data, const std::optional<QByteArray>& stamp) {
    const QByteArray s = stamp.value_or(QByteArray());
    QByteArray out;
    out.reserve(3 + s.size() + data.size());
    out.append(kFormat);
    out.append(static_cast<char>((s.size() >> 8) & 0xff));
    out.append(static_cast<char>(s.size() & 0xff));
    out.append(s);
    out.append(data);
    return out;
}

std::optional<SyncKeychainFound> decodeStored(const QByteArray& stored) {
    // The size test must come first, because at(0) needs a non-empty array.
    if (stored.size() < 3 || stored.at(0) != kFormat) {
        return std::nullopt;
    }
    // The casts to unsigned matter where char is signed: a low byte of 0xC8 would otherwise count
    // as -56 instead of 200. Bytes 01 2C give 1 * 256 + 44 = 300.
    const qsizetype length = qsizetype(static_cast<std::uint8_t>(stored.at(1))) * 256 +
                             static_cast<std::uint8_t>(stored.at(2));
    // A length reaching past the end is refused, since mid would silently return fewer bytes. An
    // exact fit is allowed and means empty data.
    if (stored.size() < 3 + length) {
        return std::nullopt;
    }
    SyncKeychainFound found;
    if (length > 0) {
        found.stamp = stored.mid(3, length);
    }
    found.data = stored.mid(3 + length);
    return found;
}

std::int32_t statusOf(const KeychainError& error, QString* detail) {
    *detail = error.description();
    // A conversion failure is reported as Failed instead of passing on error.status, so it arrives
    // as a failure status like the store's own refusals.
    if (error.kind == KeychainError::Kind::DataConversion) {
        return static_cast<std::int32_t>(KeychainStatus::Failed);
    }
    return static_cast<std::int32_t>(error.status);
}

QString labelOf(const KeychainItemKey& key) {
    return QStringLiteral("Vivevod sync: %1 (%2)").arg(key.service, key.account);
}

}  // namespace

QString SyncKeychainError::description() const {
    QString text;
    switch (kind) {
        case Kind::unexpectedStatus:
            text = QStringLiteral("unexpectedStatus(%1)").arg(status);
            break;
        case Kind::malformedVaultKey:
            text = QStringLiteral("malformedVaultKey(byteCount: %1)").arg(byteCount);
            break;
        case Kind::dataConversion:
            text = QStringLiteral("dataConversion");
            break;
        case Kind::inaccessibleItem:
            text = QStringLiteral("inaccessibleItem");
            break;
        case Kind::malformedDeviceIdentity:
            text = QStringLiteral("malformedDeviceIdentity");
            break;
    }
    if (!detail.isEmpty()) {
        text += QStringLiteral(": ") + detail;
    }
    return text;
}

SyncKeychainSecItemAPI SyncKeychainSecItemAPI::system(std::shared_ptr<KeychainBackend> backend) {
    SyncKeychainSecItemAPI api;
    // Each function holds its own shared pointer, so the backend lives as long as any copy of the
    // API.
    api.copyMatching = [backend](const KeychainItemKey& key,
                                 std::optional<SyncKeychainFound>* result, QString* detail) {
        const auto stored = backend->find(key);
        if (!stored) {
            return statusOf(stored.error(), detail);
        }
        if (!*stored) {
            return SyncKeychainStatus::itemNotFound;
        }
        *result = decodeStored(**stored);
        // Success is returned even when the bytes did not decode; the empty result is what
        // readStamped turns into dataConversion.
        return SyncKeychainStatus::success;
    };
    api.add = [backend](const KeychainItemKey& key, const Attributes& attributes, QString* detail) {
        const auto existing = backend->find(key);
        if (!existing) {
            return statusOf(existing.error(), detail);
        }
        if (*existing) {
            return SyncKeychainStatus::duplicateItem;
        }
        const auto stored = backend->store(
            key, encodeStored(attributes.data.value_or(QByteArray()), attributes.stamp),
            labelOf(key));
        return stored ? SyncKeychainStatus::success : statusOf(stored.error(), detail);
    };
    api.update = [backend](const KeychainItemKey& key, const Attributes& attributes,
                           QString* detail) {
        const auto existing = backend->find(key);
        if (!existing) {
            return statusOf(existing.error(), detail);
        }
        if (!*existing) {
            return SyncKeychainStatus::itemNotFound;
        }
        // An item that does not decode is replaced as a whole by the new attributes.
        const SyncKeychainFound old = decodeStored(**existing).value_or(SyncKeychainFound{});
        // Data and stamp share one stored secret, so a partial update has to write both parts
        // again: setStamp passes no data and the old data is carried over, and likewise for a
        // write without a stamp.
        const QByteArray data = attributes.data.value_or(old.data);
        const std::optional<QByteArray> stamp = attributes.stamp ? attributes.stamp : old.stamp;
        const auto stored = backend->store(key, encodeStored(data, stamp), labelOf(key));
        return stored ? SyncKeychainStatus::success : statusOf(stored.error(), detail);
    };
    api.remove = [backend](const KeychainItemKey& key, QString* detail) {
        // The lookup lets a missing entry be answered with itemNotFound, which
        // SyncKeychainItem::remove accepts as done.
        const auto existing = backend->find(key);
        if (!existing) {
            return statusOf(existing.error(), detail);
        }
        if (!*existing) {
            return SyncKeychainStatus::itemNotFound;
        }
        const auto removed = backend->remove(key);
        return removed ? SyncKeychainStatus::success : statusOf(removed.error(), detail);
    };
    return api;
}

SyncKeychainItem::SyncKeychainItem(QString service, QString account,
                                   SyncKeychainAccessibility accessibility,
                                   std::optional<QString> accessGroup,
                                   SyncKeychainSecItemAPI secItem)
    : m_service(std::move(service)),
      m_account(std::move(account)),
      m_accessibility(accessibility),
      m_accessGroup(std::move(accessGroup)),
      m_secItem(std::move(secItem)) {}

KeychainItemKey SyncKeychainItem::baseQuery() const {
    return KeychainItemKey{m_service, m_account, m_accessGroup,
                           m_accessibility == SyncKeychainAccessibility::iCloudRoaming};
}

std::expected<std::optional<QByteArray>, SyncKeychainError> SyncKeychainItem::read() const {
    const auto found = readStamped();
    if (!found) {
        return std::unexpected(found.error());
    }
    if (!*found) {
        return std::nullopt;
    }
    return (*found)->data;
}

std::expected<std::optional<SyncKeychainFound>, SyncKeychainError> SyncKeychainItem::readStamped()
    const {
    std::optional<SyncKeychainFound> result;
    QString detail;
    const std::int32_t status = m_secItem.copyMatching(baseQuery(), &result, &detail);
    if (status == SyncKeychainStatus::itemNotFound) {
        return std::nullopt;
    }
    if (status != SyncKeychainStatus::success) {
        return std::unexpected(SyncKeychainError::unexpected(status, detail));
    }
    if (!result) {
        return std::unexpected(SyncKeychainError::of(SyncKeychainError::Kind::dataConversion));
    }
    // The system binding never yields an empty stamp, but another binding of the API may. Left in
    // place, it would fail the vault key store's comparison instead of counting as unstamped.
    if (result->stamp && result->stamp->isEmpty()) {
        result->stamp.reset();
    }
    return result;
}

std::expected<void, SyncKeychainError> SyncKeychainItem::write(
    const QByteArray& data, const std::optional<QByteArray>& stamp) const {
    const SyncKeychainSecItemAPI::Attributes attributes{data, stamp};
    QString detail;
    const std::int32_t updated = m_secItem.update(baseQuery(), attributes, &detail);
    if (updated == SyncKeychainStatus::success) {
        return {};
    }
    if (updated != SyncKeychainStatus::itemNotFound) {
        return std::unexpected(SyncKeychainError::unexpected(updated, detail));
    }
    const std::int32_t added = m_secItem.add(baseQuery(), attributes, &detail);
    if (added == SyncKeychainStatus::success) {
        return {};
    }
    // Update saw no entry, yet add found one. With the system binding this happens when the entry
    // is created between the two calls.
    if (added == SyncKeychainStatus::duplicateItem) {
        return std::unexpected(SyncKeychainError::of(SyncKeychainError::Kind::inaccessibleItem));
    }
    return std::unexpected(SyncKeychainError::unexpected(added, detail));
}

std::expected<void, SyncKeychainError> SyncKeychainItem::setStamp(const QByteArray& stamp) const {
    QString detail;
    const std::int32_t status = m_secItem.update(
        baseQuery(), SyncKeychainSecItemAPI::Attributes{std::nullopt, stamp}, &detail);
    // No add follows when the entry is missing: a stamp without data would describe nothing.
    if (status != SyncKeychainStatus::success) {
        return std::unexpected(SyncKeychainError::unexpected(status, detail));
    }
    return {};
}

std::expected<void, SyncKeychainError> SyncKeychainItem::remove() const {
    QString detail;
    const std::int32_t status = m_secItem.remove(baseQuery(), &detail);
    if (status == SyncKeychainStatus::success || status == SyncKeychainStatus::itemNotFound) {
        return {};
    }
    return std::unexpected(SyncKeychainError::unexpected(status, detail));
}

}  // namespace vivevod

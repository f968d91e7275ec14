#pragma once

#include "platform/KeychainBackend.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace vivevod {

// Small secrets under one service name, one item per account name, as bytes or UTF-8 text,
// through the system keychain (KeychainBackend). Every call names the item's accessibility,
// which is part of the item's identity: an item written `deviceOnly` is not seen through
// `iCloudRoaming` and the other way round. Linux has no roaming keychain; an `iCloudRoaming` item
// is kept like any other, marked synchronizable. No caching; failures are returned, never logged
// or retried.
//
// Holds no mutable state; any thread (the backend serialises its own calls).
class KeychainStore {
  public:
    enum class Accessibility { deviceOnly, iCloudRoaming };

    // The service of the items that hold the hosted authentication client's tokens ("idToken",
    // "refreshToken"), all `deviceOnly`.
    static constexpr const char* authTokenService = "ziri.roredodaz.vivevod.firebase";

    explicit KeychainStore(QString service,
                           std::shared_ptr<KeychainBackend> backend = KeychainBackend::shared());

    const QString& service() const { return m_service; }

    // The key of one item: service, account and the synchronizable flag; no group.
    static KeychainItemKey baseQuery(const QString& service, const QString& account,
                                     bool synchronizable);

    // Creates the item or replaces its bytes.
    std::expected<void, KeychainError> set(const QByteArray& data, const QString& account,
                                           Accessibility accessibility) const;
    // The same for the text's UTF-8 bytes; `DataConversion` when the text holds a lone
    // surrogate and so has no UTF-8 form.
    std::expected<void, KeychainError> set(const QString& text, const QString& account,
                                           Accessibility accessibility) const;
    // The item's bytes, or none when there is no such item.
    std::expected<std::optional<QByteArray>, KeychainError> data(const QString& account,
                                                                 Accessibility accessibility) const;
    // The item's bytes as text, or none; `DataConversion` when they are not valid UTF-8.
    std::expected<std::optional<QString>, KeychainError> string(const QString& account,
                                                                Accessibility accessibility) const;
    // Removes the item; a missing item is no error.
    std::expected<void, KeychainError> remove(const QString& account,
                                              Accessibility accessibility) const;

  private:
    KeychainItemKey keyFor(const QString& account, Accessibility accessibility) const {
        return baseQuery(m_service, account, accessibility == Accessibility::iCloudRoaming);
    }

    QString m_service;
    std::shared_ptr<KeychainBackend> m_backend;
};

}  // namespace vivevod

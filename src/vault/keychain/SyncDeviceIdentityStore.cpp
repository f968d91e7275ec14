/*
 * Turns the device identity into a JSON record and back, and keeps it either in a keychain item or
 * in memory behind the same interface. Both stores report a missing identity as an empty optional,
 * so an error from load means something different from having no identity. The in-memory store
 * never returns an error.
 */
#include "SyncDeviceIdentityStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vivevod {

QByteArray SyncDeviceIdentity::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("deviceId"), deviceId);
    object.insert(QStringLiteral("ownerScope"), ownerScope);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SyncDeviceIdentity> SyncDeviceIdentity::fromJson(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Input that does not parse yields a null document, which fails this test just as a top-level
    // array does.
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue device = document.object().value(QStringLiteral("deviceId"));
    const QJsonValue scope = document.object().value(QStringLiteral("ownerScope"));
    // A missing member comes back as undefined and so fails isString too: {"deviceId":"a"} is
    // rejected, while empty strings pass.
    if (!device.isString() || !scope.isString()) {
        return std::nullopt;
    }
    return SyncDeviceIdentity{device.toString(), scope.toString()};
}

KeychainDeviceIdentityStore::KeychainDeviceIdentityStore(const QString& service,
                                                         const QString& account,
                                                         const std::optional<QString>& accessGroup,
                                                         const SyncKeychainSecItemAPI& secItem)
    : m_item(service, account, SyncKeychainAccessibility::deviceOnly, accessGroup, secItem) {}

std::expected<std::optional<SyncDeviceIdentity>, SyncKeychainError>
KeychainDeviceIdentityStore::load() {
    const auto data = m_item.read();
    if (!data) {
        return std::unexpected(data.error());
    }
    if (!*data) {
        return std::nullopt;
    }
    auto identity = SyncDeviceIdentity::fromJson(**data);
    // A damaged record is an error, not an absent identity, so the caller can tell it from an item
    // that was never written.
    if (!identity) {
        return std::unexpected(
            SyncKeychainError::of(SyncKeychainError::Kind::malformedDeviceIdentity));
    }
    return identity;
}

std::expected<void, SyncKeychainError> KeychainDeviceIdentityStore::save(
    const SyncDeviceIdentity& identity) {
    return m_item.write(identity.toJson(), std::nullopt);
}

std::expected<void, SyncKeychainError> KeychainDeviceIdentityStore::clear() {
    return m_item.remove();
}

std::expected<std::optional<SyncDeviceIdentity>, SyncKeychainError>
InMemorySyncDeviceIdentityStore::load() {
    // The returned copy is made before the lock is released, so a concurrent save cannot change it
    // halfway.
    std::lock_guard lock(m_mutex);
    return m_value;
}

std::expected<void, SyncKeychainError> InMemorySyncDeviceIdentityStore::save(
    const SyncDeviceIdentity& identity) {
    std::lock_guard lock(m_mutex);
    m_value = identity;
    return {};
}

std::expected<void, SyncKeychainError> InMemorySyncDeviceIdentityStore::clear() {
    std::lock_guard lock(m_mutex);
    m_value.reset();
    return {};
}

}  // namespace vivevod

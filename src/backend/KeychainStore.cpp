/*
 * Adds text conversion and key building on top of a shared keychain backend. The text calls go
 * through the byte calls, and each of those derives the item's key from account and accessibility
 * in the same way, so reading and removing find what was written under the same pair. Backend
 * results are returned as they come; the conversion errors are the only ones added here.
 */
#include "KeychainStore.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace vivevod {

KeychainStore::KeychainStore(QString service, std::shared_ptr<KeychainBackend> backend)
    : m_service(std::move(service)), m_backend(std::move(backend)) {}

KeychainItemKey KeychainStore::baseQuery(const QString& service, const QString& account,
                                         bool synchronizable) {
    return KeychainItemKey{service, account, std::nullopt, synchronizable};
}

std::expected<void, KeychainError> KeychainStore::set(const QByteArray& data,
                                                      const QString& account,
                                                      Accessibility accessibility) const {
    // The third argument names service and account together: service "s" and account "idToken"
    // give "s (idToken)".
    return m_backend->store(keyFor(account, accessibility), data,
                            m_service + QStringLiteral(" (") + account + QLatin1Char(')'));
}

std::expected<void, KeychainError> KeychainStore::set(const QString& text, const QString& account,
                                                      Accessibility accessibility) const {
    // Stateless makes a high surrogate at the very end count as an error instead of being held
    // back for a further call.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    // Checked before the store is touched, so a failed conversion leaves an existing item as it
    // was.
    if (encoder.hasError()) {
        return std::unexpected(KeychainError::dataConversion());
    }
    return set(bytes, account, accessibility);
}

std::expected<std::optional<QByteArray>, KeychainError> KeychainStore::data(
    const QString& account, Accessibility accessibility) const {
    return m_backend->find(keyFor(account, accessibility));
}

std::expected<std::optional<QString>, KeychainError> KeychainStore::string(
    const QString& account, Accessibility accessibility) const {
    auto bytes = data(account, accessibility);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    // A missing item is a success without a value, distinct from a stored item of zero bytes,
    // which gives an empty text.
    if (!bytes->has_value()) {
        return std::optional<QString>();
    }
    // Stateless also reports a sequence cut off at the end, such as a lone 0xC3, as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(**bytes);
    if (decoder.hasError()) {
        return std::unexpected(KeychainError::dataConversion());
    }
    return std::optional<QString>(std::move(text));
}

std::expected<void, KeychainError> KeychainStore::remove(const QString& account,
                                                         Accessibility accessibility) const {
    return m_backend->remove(keyFor(account, accessibility));
}

}  // namespace vivevod

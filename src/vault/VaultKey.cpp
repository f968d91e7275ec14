/*
 * Makes library keys and derives per-document keys from them. DocumentKey and metadataKey() run
 * the library key's raw bytes through HKDF-SHA256 with no salt, so the info from vaultInfo() alone
 * keeps the derived keys apart. A changed label, part or order gives a different key, and data
 * sealed under the old one no longer opens.
 */
#include "VaultKey.h"

#include "VaultCrypto.h"

namespace vivevod {

VaultKey::Holder::~Holder() {
    vaultcrypto::cleanse(bytes);
}

VaultKey::VaultKey(QByteArray bytes)
    : m_bytes(std::make_shared<Holder>(Holder{std::move(bytes)})) {}

std::expected<VaultKey, VaultSealError> VaultKey::generate() {
    auto bytes = vaultcrypto::randomBytes(vaultcrypto::keyLength);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return VaultKey(std::move(*bytes));
}

std::expected<VaultKey, VaultCryptoError> VaultKey::fromData(const QByteArray& data) {
    if (data.size() != vaultcrypto::keyLength) {
        return std::unexpected(VaultCryptoError::invalidKeyLength(static_cast<int>(data.size())));
    }
    // A deep copy, so a caller can wipe its own buffer afterwards, as VaultKeyWrap::open() does,
    // without destroying the key.
    QByteArray copy(data.constData(), data.size());
    return VaultKey(std::move(copy));
}

QByteArray vaultInfo(const QString& label, const QList<QByteArray>& parts) {
    QByteArray info = QByteArrayLiteral("vivevod/vault/v1/") + label.toUtf8();
    for (const QByteArray& part : parts) {
        info.append('\0');
        info.append(part);
    }
    return info;
}

DocumentKey::DocumentKey(const VaultKey& vaultKey, const QString& docId, std::uint32_t epoch)
    : m_docId(docId), m_epoch(epoch) {
    // Big-endian and four bytes long for every epoch: 258 becomes 00 00 01 02.
    QByteArray epochBytes(4, Qt::Uninitialized);
    epochBytes[0] = static_cast<char>((epoch >> 24) & 0xff);
    epochBytes[1] = static_cast<char>((epoch >> 16) & 0xff);
    epochBytes[2] = static_cast<char>((epoch >> 8) & 0xff);
    epochBytes[3] = static_cast<char>(epoch & 0xff);
    m_key = vaultcrypto::hkdfSha256(vaultKey.rawBytes(), {},
                                    vaultInfo(QStringLiteral("doc"), {docId.toUtf8(), epochBytes}),
                                    vaultcrypto::keyLength);
}

DocumentKey::~DocumentKey() {
    // Copies of a DocumentKey share one buffer; while another copy still uses it, the wipe is left
    // to the last one.
    if (m_key.isDetached()) {
        vaultcrypto::cleanse(m_key);
    }
}

QByteArray metadataKey(const VaultKey& vaultKey, const QString& docId) {
    return vaultcrypto::hkdfSha256(vaultKey.rawBytes(), {},
                                   vaultInfo(QStringLiteral("meta"), {docId.toUtf8()}),
                                   vaultcrypto::keyLength);
}

}  // namespace vivevod

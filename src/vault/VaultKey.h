#pragma once

#include "VaultErrors.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>

namespace vivevod {

// The cipher suite every envelope names: AES-256-GCM sealed boxes with 12-byte random nonces and
// 16-byte tags, keys derived with HKDF-SHA256. No other value is accepted on reading.
enum class VaultSuite : std::uint8_t { aes256GcmHkdfSha256 = 1 };

// The library key: one 256-bit key per account (owner scope), from which the document and
// metadata keys are derived. Its external form is exactly 32 raw bytes. No equality on purpose;
// compare raw bytes with constantTimeEqual() where a comparison is needed. The bytes are wiped
// when the last copy goes.
class VaultKey {
  public:
    // A fresh key from the secure random source.
    static std::expected<VaultKey, VaultSealError> generate();
    // Exactly 32 bytes make a key; any other length is invalidKeyLength(32, length).
    static std::expected<VaultKey, VaultCryptoError> fromData(const QByteArray& data);

    const QByteArray& rawBytes() const { return m_bytes->bytes; }

  private:
    struct Holder {
        QByteArray bytes;
        ~Holder();
    };
    explicit VaultKey(QByteArray bytes);
    std::shared_ptr<const Holder> m_bytes;
};

// A document key, derived from the library key, a document id and a key epoch. Never stored;
// derived whenever it is needed.
class DocumentKey {
  public:
    DocumentKey(const VaultKey& vaultKey, const QString& docId, std::uint32_t epoch);
    ~DocumentKey();
    DocumentKey(const DocumentKey&) = default;
    DocumentKey& operator=(const DocumentKey&) = default;

    const QByteArray& key() const { return m_key; }
    const QString& docId() const { return m_docId; }
    std::uint32_t epoch() const { return m_epoch; }

  private:
    QByteArray m_key;
    QString m_docId;
    std::uint32_t m_epoch;
};

// The HKDF info of a label and its parts: "vivevod/vault/v1/" and the label, then for each part
// one zero byte and the part. No terminator, no lengths.
QByteArray vaultInfo(const QString& label, const QList<QByteArray>& parts);

// The metadata key of a document: HKDF-SHA256 of the library key under the "meta" info of the
// document id. It has no epoch.
QByteArray metadataKey(const VaultKey& vaultKey, const QString& docId);

}  // namespace vivevod

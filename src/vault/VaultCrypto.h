#pragma once

#include "VaultErrors.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <expected>

namespace vivevod::vaultcrypto {

// The primitives of the vault over OpenSSL 3 (EVP): AES-256-GCM with 96-bit nonces and 128-bit
// tags (NIST SP 800-38D), HKDF-SHA256 (RFC 5869), SHA-256 (FIPS 180-4) and the system's secure
// random source. Pure functions; any thread.

constexpr int keyLength = 32;
constexpr int nonceLength = 12;
constexpr int tagLength = 16;
constexpr int boxOverhead = nonceLength + tagLength;

// `count` bytes from the secure random source. Fails only when the source fails.
std::expected<QByteArray, VaultSealError> randomBytes(int count);

QByteArray sha256(const QByteArray& message);

// HKDF-SHA256 (extract and expand). An empty salt is the RFC's absent salt (HashLen zero bytes).
QByteArray hkdfSha256(const QByteArray& inputKeyMaterial, const QByteArray& salt,
                      const QByteArray& info, int length);

// One AES-256-GCM encryption with the given 12-byte nonce; returns ciphertext ‖ tag.
std::expected<QByteArray, VaultSealError> aesGcmEncrypt(const QByteArray& key,
                                                        const QByteArray& nonce,
                                                        const QByteArray& plaintext,
                                                        const QByteArray& associatedData);
// The same, writing ciphertext ‖ tag to `out` (plaintext.size() + 16 bytes); false on failure.
bool aesGcmEncryptInto(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                       QByteArrayView associatedData, unsigned char* out);
// Decrypts ciphertext ‖ tag; false when it does not authenticate.
bool aesGcmDecrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertextAndTag,
                   QByteArrayView associatedData, QByteArray* plaintext);

// Overwrites the bytes in place (not optimised away).
void cleanse(QByteArray& bytes);

}  // namespace vivevod::vaultcrypto

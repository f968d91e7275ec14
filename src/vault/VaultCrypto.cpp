/*
 * Wraps OpenSSL's random source, hashing, key derivation and authenticated encryption in calls
 * that take and return Qt byte arrays. The GCM functions each run one chain of EVP steps joined by
 * &&, so the first failing step ends the work, and text passes through the piece helpers because
 * of EVP's int lengths. Sealing and random failures carry OpenSSL's reason, while a failed
 * decryption is a plain false. The one state shared between calls is the replaceable random
 * source, guarded by a mutex.
 */
#include "VaultCrypto.h"
#include "VaultRandomForTesting.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace vivevod::vaultcrypto {
namespace {

// Guards randomOverride; hold it for each access to that function object. Being a local static, it
// is built on first use, so the order in which files initialise their statics doesn't matter.
std::mutex& randomMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(unsigned char*, std::size_t)>& randomOverride() {
    static std::function<void(unsigned char*, std::size_t)> source;
    return source;
}

// Takes the oldest entry of this thread's OpenSSL error queue and drops the rest, so that a later
// failure does not report a leftover. Call it right after the failing step.
QString lastOpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return QStringLiteral("unknown OpenSSL failure");
    }
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP takes int lengths; larger buffers go through in pieces.
constexpr qsizetype kPiece = qsizetype(1) << 30;

// GCM produces as many bytes as it consumes, so the input offset is also the output offset and the
// reported length is not needed. An input of 2.5 GiB goes through as 1, 1 and 0.5 GiB; an empty
// one makes no call at all.
bool encryptPieces(EVP_CIPHER_CTX* context, QByteArrayView in, unsigned char* out) {
    for (qsizetype at = 0; at < in.size(); at += kPiece) {
        int length = 0;
        const qsizetype piece = qMin(kPiece, in.size() - at);
        if (EVP_EncryptUpdate(context, out + at, &length,
                              reinterpret_cast<const unsigned char*>(in.data() + at),
                              static_cast<int>(piece)) != 1) {
            return false;
        }
    }
    return true;
}

bool decryptPieces(EVP_CIPHER_CTX* context, QByteArrayView in, unsigned char* out) {
    for (qsizetype at = 0; at < in.size(); at += kPiece) {
        int length = 0;
        const qsizetype piece = qMin(kPiece, in.size() - at);
        if (EVP_DecryptUpdate(context, out + at, &length,
                              reinterpret_cast<const unsigned char*>(in.data() + at),
                              static_cast<int>(piece)) != 1) {
            return false;
        }
    }
    return true;
}

const unsigned char* bytes(QByteArrayView data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

// A count of 0 gives an empty array without asking OpenSSL.
std::expected<QByteArray, VaultSealError> randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    {
        // The lock covers the call of the replacement source too, so that source must not call
        // randomBytes or setRandomSourceForTesting itself: the mutex is not recursive. It is
        // released before RAND_bytes, so ordinary draws don't wait for one another.
        std::lock_guard lock(randomMutex());
        if (randomOverride()) {
            randomOverride()(reinterpret_cast<unsigned char*>(out.data()),
                             static_cast<std::size_t>(count));
            return out;
        }
    }
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1) {
        return std::unexpected(VaultSealError{lastOpenSslError()});
    }
    return out;
}

// Passing an empty function brings RAND_bytes back, since randomBytes tests whether a source is
// set.
void setRandomSourceForTesting(std::function<void(unsigned char*, std::size_t)> source) {
    std::lock_guard lock(randomMutex());
    randomOverride() = std::move(source);
}

QByteArray sha256(const QByteArray& message) {
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_Digest(message.constData(), static_cast<std::size_t>(message.size()),
               reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha256(), nullptr);
    return digest;
}

// Extract condenses the input key material into prk; expand then chains HMAC blocks until length
// bytes are there. The block counter is a single byte, so length must not exceed 255 * 32 = 8160.
QByteArray hkdfSha256(const QByteArray& inputKeyMaterial, const QByteArray& salt,
                      const QByteArray& info, int length) {
    // RFC 5869 written out over HMAC-SHA256, so that empty input keying material, salt or info
    // (which OpenSSL's KDF refuses or treats specially) all follow the RFC.
    const QByteArray zeroSalt(32, '\0');
    const QByteArray& extractKey = salt.isEmpty() ? zeroSalt : salt;
    unsigned char prk[32];
    unsigned int prkLength = 0;
    HMAC(EVP_sha256(), extractKey.constData(), static_cast<int>(extractKey.size()),
         bytes(inputKeyMaterial), static_cast<std::size_t>(inputKeyMaterial.size()), prk,
         &prkLength);
    QByteArray out;
    out.reserve(length);
    QByteArray block;
    // Each block is the HMAC of the previous block, info and the counter; the first has no
    // predecessor, so block starts empty. For length 42, the first round adds 32 bytes and the
    // second just the 10 still wanted.
    for (unsigned char counter = 1; out.size() < length; ++counter) {
        QByteArray message = block + info;
        message.append(static_cast<char>(counter));
        unsigned char t[32];
        unsigned int tLength = 0;
        HMAC(EVP_sha256(), prk, static_cast<int>(prkLength), bytes(message),
             static_cast<std::size_t>(message.size()), t, &tLength);
        block = QByteArray(reinterpret_cast<const char*>(t), static_cast<int>(tLength));
        OPENSSL_cleanse(t, sizeof t);
        out.append(block.left(length - static_cast<int>(out.size())));
    }
    cleanse(block);
    OPENSSL_cleanse(prk, sizeof prk);
    return out;
}

// The caller provides plaintext.size() + tagLength bytes at out. On false, out may already be
// partly written and must not be used. A nonce must never be used twice with the same key, or GCM
// loses its protection.
bool aesGcmEncryptInto(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                       QByteArrayView associatedData, unsigned char* out) {
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded. Associated data goes in before the text, marked by a null output pointer,
    // and the tag exists only after the final step. That step adds no bytes in GCM, so the tag
    // goes directly after the ciphertext.
    return context && key.size() == keyLength &&
           EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                               static_cast<int>(nonce.size()), nullptr) == 1 &&
           EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
           (associatedData.isEmpty() ||
            EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(associatedData),
                              static_cast<int>(associatedData.size())) == 1) &&
           encryptPieces(context.get(), plaintext, out) &&
           EVP_EncryptFinal_ex(context.get(), out + plaintext.size(), &length) == 1 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength,
                               out + plaintext.size()) == 1;
}

std::expected<QByteArray, VaultSealError> aesGcmEncrypt(const QByteArray& key,
                                                        const QByteArray& nonce,
                                                        const QByteArray& plaintext,
                                                        const QByteArray& associatedData) {
    QByteArray out(plaintext.size() + tagLength, Qt::Uninitialized);
    if (!aesGcmEncryptInto(key, nonce, plaintext, associatedData,
                           reinterpret_cast<unsigned char*>(out.data()))) {
        return std::unexpected(VaultSealError{lastOpenSslError()});
    }
    return out;
}

// On false, *plaintext is left as it was. Input shorter than a tag is refused before the
// subtraction below could go negative; input of exactly 16 bytes is a tag alone and opens to an
// empty plaintext.
bool aesGcmDecrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertextAndTag,
                   QByteArrayView associatedData, QByteArray* plaintext) {
    if (key.size() != keyLength || ciphertextAndTag.size() < tagLength) {
        return false;
    }
    const qsizetype textLength = ciphertextAndTag.size() - tagLength;
    CipherContext context(EVP_CIPHER_CTX_new());
    QByteArray out(textLength, Qt::Uninitialized);
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    // Copied because EVP_CIPHER_CTX_ctrl takes a non-const pointer, while the view is read-only.
    unsigned char tag[tagLength];
    std::memcpy(tag, ciphertextAndTag.data() + textLength, tagLength);
    int length = 0;
    const bool ok =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                            nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        (associatedData.isEmpty() ||
         EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(associatedData),
                           static_cast<int>(associatedData.size())) == 1) &&
        decryptPieces(context.get(), ciphertextAndTag.first(textLength), outBytes) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag) == 1 &&
        EVP_DecryptFinal_ex(context.get(), outBytes + textLength, &length) == 1;
    // Clears what a failed attempt leaves in the thread's error queue, which lastOpenSslError
    // would otherwise report for some later, unrelated failure.
    ERR_clear_error();
    // The text is decrypted before the final step checks the tag, so out can hold unauthenticated
    // bytes here; they are wiped and never reach the caller.
    if (!ok) {
        cleanse(out);
        return false;
    }
    *plaintext = std::move(out);
    return true;
}

// The non-const data() detaches a shared array first, so this wipes the buffer of this array
// alone; other copies keep their bytes. The size stays the same.
void cleanse(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
}

}  // namespace vivevod::vaultcrypto

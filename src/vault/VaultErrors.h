#pragma once

#include <QString>

#include <cstdint>
#include <variant>

namespace vivevod {

// An envelope or share record whose bytes are not in the expected shape. Carries no user-facing
// text; callers word their own messages.
struct VaultFormatError {
    enum class Kind {
        notAnEnvelope,
        unsupportedVersion,
        unsupportedSuite,
        truncated,
        malformedLength
    };
    Kind kind = Kind::truncated;
    // The magic that was expected ("FOLD", "FOLM", "FOLW", "FOLS"), for notAnEnvelope.
    QString expected;
    // The byte found, for unsupportedVersion and unsupportedSuite (a bad key-wrap kind byte is
    // reported as unsupportedSuite too).
    std::uint8_t value = 0;

    static VaultFormatError notAnEnvelope(QString magic) {
        return {Kind::notAnEnvelope, std::move(magic), 0};
    }
    static VaultFormatError unsupportedVersion(std::uint8_t v) {
        return {Kind::unsupportedVersion, {}, v};
    }
    static VaultFormatError unsupportedSuite(std::uint8_t v) {
        return {Kind::unsupportedSuite, {}, v};
    }
    static VaultFormatError truncated() { return {Kind::truncated, {}, 0}; }
    static VaultFormatError malformedLength() { return {Kind::malformedLength, {}, 0}; }
    friend bool operator==(const VaultFormatError&, const VaultFormatError&) = default;
};

// A key of the wrong length, or a sealed box that did not authenticate.
struct VaultCryptoError {
    enum class Kind { invalidKeyLength, authenticationFailed };
    Kind kind = Kind::authenticationFailed;
    int expected = 0;
    int got = 0;

    static VaultCryptoError invalidKeyLength(int gotLength) {
        return {Kind::invalidKeyLength, 32, gotLength};
    }
    static VaultCryptoError authenticationFailed() { return {Kind::authenticationFailed, 0, 0}; }
    friend bool operator==(const VaultCryptoError&, const VaultCryptoError&) = default;
};

// The cryptographic library failed to seal (or to draw random bytes). Never expected; carries the
// library's reason for logs, never key material.
struct VaultSealError {
    QString detail;
    friend bool operator==(const VaultSealError&, const VaultSealError&) = default;
};

// A key-encryption-key source failed (a passkey ceremony cancelled, a prompt dismissed, a key
// without the needed extension). `domain` names the source ("passkey", "recovery-code", ...),
// `code` its own error case. `abortsUnlock` says that the vault manager's unlock ladder must stop
// at this error instead of trying the next wrap; `cancellation` marks a cancelled operation,
// which stops the ladder too.
struct VaultSourceError {
    QString domain;
    int code = 0;
    QString detail;
    bool abortsUnlock = false;
    bool cancellation = false;
    friend bool operator==(const VaultSourceError&, const VaultSourceError&) = default;
};

// Opened bytes that do not decode as the record the caller expected (metadata JSON).
struct VaultDecodeError {
    QString detail;
    friend bool operator==(const VaultDecodeError&, const VaultDecodeError&) = default;
};

using VaultError = std::variant<VaultFormatError, VaultCryptoError, VaultSealError,
                                VaultSourceError, VaultDecodeError>;

// For logs: the case and its payload, never key material.
QString describe(const VaultError& error);

}  // namespace vivevod

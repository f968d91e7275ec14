#pragma once

#include "VaultErrors.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <expected>

namespace vivevod {

struct SecretSharingError {
    enum class Kind {
        invalidParameters,  // threshold, shares
        notEnoughShares,    // needed, got
        duplicateX,         // x
        emptySecret,
        invalidX,
        mismatchedShareLengths,
        mismatchedThresholds,
        noShares,
    };
    Kind kind = Kind::noShares;
    int first = 0;   // threshold (invalidParameters), needed (notEnoughShares), x (duplicateX)
    int second = 0;  // shares (invalidParameters), got (notEnoughShares)
    friend bool operator==(const SecretSharingError&, const SecretSharingError&) = default;
};

// Shamir's threshold scheme over GF(2^8) (the AES field, x^8 + x^4 + x^3 + x + 1): any
// `threshold` shares of one split join to the secret; fewer say nothing about it.
//
// There is NO integrity check: shares of different splits, or a share with a wrong byte, join to
// wrong bytes without any error. A caller that rebuilds a key from shares must verify the result
// itself (for a library key, by opening a wrap or an envelope with it) before using it; nothing in
// this system joins shares yet.
//
// A share travels as a "FOLS" record: "FOLS", version 1, threshold, x, then y to the end (no
// suite, no checksum). Field arithmetic runs the same steps whatever the values. Pure; any thread.
namespace SecretSharing {

struct Share {
    std::uint8_t x = 0;  // 1..255
    std::uint8_t threshold = 0;
    QByteArray y;

    QByteArray encoded() const;
    static std::expected<Share, VaultFormatError> decode(const QByteArray& record);
    friend bool operator==(const Share&, const Share&) = default;
};

std::expected<QList<Share>, std::variant<SecretSharingError, VaultSealError>> split(
    const QByteArray& secret, std::uint8_t threshold, std::uint8_t shares);
std::expected<QByteArray, SecretSharingError> combine(const QList<Share>& shares);

std::uint8_t multiply(std::uint8_t a, std::uint8_t b);
std::uint8_t inverse(std::uint8_t d);

}  // namespace SecretSharing

}  // namespace vivevod

/*
 * Splits a secret byte by byte into shares and joins shares back, in a field where addition is
 * XOR. split makes each secret byte the constant term of its own random polynomial and evaluates
 * these polynomials at x = 1, 2 and so on. combine interpolates the points at x = 0, where the
 * constant term alone remains. Both rest on multiply, and combine on inverse too. encoded and
 * decode turn one share into its record and back, and rules that span several shares are checked
 * in combine.
 */
#include "SecretSharing.h"

#include "EnvelopeBytes.h"
#include "VaultCrypto.h"

#include <cstring>
#include <vector>

namespace vivevod {

// Shift-and-add: bit i of b decides whether a, doubled i times, is XORed into the product. Masks
// of all ones or all zeros take the place of branches. For a = 0x80 and b = 2, bit 0 adds nothing,
// doubling 0x80 overflows and reduces to 0x1b, and bit 1 adds that, giving 0x1b.
std::uint8_t SecretSharing::multiply(std::uint8_t a, std::uint8_t b) {
    unsigned product = 0;
    unsigned multiple = a;
    for (int i = 0; i < 8; ++i) {
        const unsigned bitMask = 0u - ((static_cast<unsigned>(b) >> i) & 1u);
        product ^= multiple & bitMask;
        const unsigned carryMask = 0u - ((multiple >> 7) & 1u);
        multiple = ((multiple << 1) ^ (0x1bu & carryMask)) & 0xffu;
    }
    return static_cast<std::uint8_t>(product);
}

// A nonzero d satisfies d^255 = 1, so d^254 is its inverse. The exponents 2 + 4 + ... + 128 add up
// to 254.
std::uint8_t SecretSharing::inverse(std::uint8_t d) {
    // d^254 = d^2 · d^4 · d^8 · d^16 · d^32 · d^64 · d^128; 0 gives 0.
    std::uint8_t power = multiply(d, d);  // d^2
    std::uint8_t result = power;
    for (int i = 0; i < 6; ++i) {
        power = multiply(power, power);  // d^4 ... d^128
        result = multiply(result, power);
    }
    return result;
}

// The header takes 7 bytes, so a 32-byte y gives a 39-byte record.
QByteArray SecretSharing::Share::encoded() const {
    QByteArray out("FOLS", 4);
    out.append('\x01');
    out.append(static_cast<char>(threshold));
    out.append(static_cast<char>(x));
    out.append(y);
    return out;
}

// Stops at the first field that fails. Threshold and x are taken as found; combine is what refuses
// an x of 0 or a threshold below 2.
std::expected<SecretSharing::Share, VaultFormatError> SecretSharing::Share::decode(
    const QByteArray& record) {
    EnvelopeReader reader{record, 0};
    const auto magic = reader.read(4);
    if (!magic) {
        return std::unexpected(magic.error());
    }
    if (std::memcmp(magic->constData(), "FOLS", 4) != 0) {
        return std::unexpected(VaultFormatError::notAnEnvelope(QStringLiteral("FOLS")));
    }
    const auto version = reader.readByte();
    if (!version) {
        return std::unexpected(version.error());
    }
    if (*version != 1) {
        return std::unexpected(VaultFormatError::unsupportedVersion(*version));
    }
    const auto threshold = reader.readByte();
    if (!threshold) {
        return std::unexpected(threshold.error());
    }
    const auto x = reader.readByte();
    if (!x) {
        return std::unexpected(x.error());
    }
    if (reader.remaining() == 0) {
        return std::unexpected(VaultFormatError::truncated());
    }
    return Share{*x, *threshold, reader.readRest()};
}

std::expected<QList<SecretSharing::Share>, std::variant<SecretSharingError, VaultSealError>>
SecretSharing::split(const QByteArray& secret, std::uint8_t threshold, std::uint8_t shares) {
    if (secret.isEmpty()) {
        return std::unexpected(SecretSharingError{SecretSharingError::Kind::emptySecret, 0, 0});
    }
    // With threshold 1 the polynomial would be its constant term alone, and each share would equal
    // the secret.
    if (threshold < 2 || shares < threshold) {
        return std::unexpected(
            SecretSharingError{SecretSharingError::Kind::invalidParameters, threshold, shares});
    }
    const qsizetype length = secret.size();
    const int degree = threshold - 1;
    // coefficients[k * threshold + j]: coefficient j of the polynomial of byte k.
    auto random = vaultcrypto::randomBytes(static_cast<int>(length * degree));
    if (!random) {
        return std::unexpected(random.error());
    }
    // The random bytes hold no constant terms, hence the two strides: with threshold 3,
    // coefficient 1 of byte 1 comes from random index 2 and lands at index 4.
    std::vector<std::uint8_t> coefficients(static_cast<std::size_t>(length * threshold));
    for (qsizetype k = 0; k < length; ++k) {
        coefficients[static_cast<std::size_t>(k * threshold)] =
            static_cast<std::uint8_t>(secret.at(k));
        for (int j = 1; j < threshold; ++j) {
            coefficients[static_cast<std::size_t>(k * threshold + j)] =
                static_cast<std::uint8_t>(random->at(k * degree + j - 1));
        }
    }
    vaultcrypto::cleanse(*random);
    QList<Share> out;
    // x starts at 1 because the value at 0 is the secret itself. The int counter lets the loop end
    // when shares is 255, where a uint8_t would wrap to 0.
    for (int x = 1; x <= shares; ++x) {
        Share share{static_cast<std::uint8_t>(x), threshold, QByteArray(length, '\0')};
        for (qsizetype k = 0; k < length; ++k) {
            std::uint8_t value = 0;
            // Horner's rule, highest coefficient first. With threshold 2, secret byte 5 and random
            // coefficient 3, x = 1 gives 3 ^ 5 = 6 and x = 2 gives 6 ^ 5 = 3.
            for (int j = threshold - 1; j >= 0; --j) {
                value = multiply(value, static_cast<std::uint8_t>(x)) ^
                        coefficients[static_cast<std::size_t>(k * threshold + j)];
            }
            share.y[k] = static_cast<char>(value);
        }
        out.append(share);
    }
    std::memset(coefficients.data(), 0, coefficients.size());
    return out;
}

// Uses all shares passed in, not just threshold of them; extra shares of the same split lie on the
// same polynomial and leave the result unchanged.
std::expected<QByteArray, SecretSharingError> SecretSharing::combine(const QList<Share>& shares) {
    using Kind = SecretSharingError::Kind;
    if (shares.isEmpty()) {
        return std::unexpected(SecretSharingError{Kind::noShares, 0, 0});
    }
    const int threshold = shares.first().threshold;
    const qsizetype length = shares.first().y.size();
    bool seen[256] = {};
    for (const Share& share : shares) {
        if (share.x == 0) {
            return std::unexpected(SecretSharingError{Kind::invalidX, 0, 0});
        }
        if (share.threshold != threshold) {
            return std::unexpected(SecretSharingError{Kind::mismatchedThresholds, 0, 0});
        }
        if (share.y.size() != length) {
            return std::unexpected(SecretSharingError{Kind::mismatchedShareLengths, 0, 0});
        }
        // Equal x values would put a zero factor into the denominator below, which then has no
        // inverse.
        if (seen[share.x]) {
            return std::unexpected(SecretSharingError{Kind::duplicateX, share.x, 0});
        }
        seen[share.x] = true;
    }
    const int count = static_cast<int>(shares.size());
    if (count < threshold) {
        return std::unexpected(SecretSharingError{Kind::notEnoughShares, threshold, count});
    }
    if (threshold < 2) {
        return std::unexpected(
            SecretSharingError{Kind::invalidParameters, threshold, qMin(count, 255)});
    }
    if (length == 0) {
        return std::unexpected(SecretSharingError{Kind::mismatchedShareLengths, 0, 0});
    }
    QByteArray secret(length, '\0');
    for (int i = 0; i < count; ++i) {
        // Lagrange weight at 0: the product of x_j / (x_i ^ x_j) over the other shares. For x = 1
        // and 2 the weights are 0xf7 and 0xf6, so share bytes 6 and 3 give 4 ^ 1 = 5.
        std::uint8_t numerator = 1;
        std::uint8_t denominator = 1;
        for (int j = 0; j < count; ++j) {
            if (j != i) {
                numerator = multiply(numerator, shares[j].x);
                denominator = multiply(denominator, shares[i].x ^ shares[j].x);
            }
        }
        const std::uint8_t weight = multiply(numerator, inverse(denominator));
        for (qsizetype k = 0; k < length; ++k) {
            secret[k] =
                static_cast<char>(static_cast<std::uint8_t>(secret.at(k)) ^
                                  multiply(static_cast<std::uint8_t>(shares[i].y.at(k)), weight));
        }
    }
    return secret;
}

}  // namespace vivevod
